#pragma once
// The quality level as the monitor shows it and as the camera last confirmed it (a record, or a
// step the service took). Each step of the person is numbered: its answer may come after a later
// step's, so an answer only ever changes what a later step has not decided. A step that failed puts
// back the confirmed level when no later step is still under way or taken; a step that was taken
// is the confirmed level unless a later one was taken first.
#include <cstdint>
#include <map>

class QualityLevelPresses {
public:
    int32_t level() const { return level_; }
    // Wall time of the change that the shown level stands on (0: none of the person's).
    double touchedAt() const { return touchedAt_; }

    // The camera's own level (a record, or what this monitor stored): shown at once.
    void confirm(int32_t level);
    // The person's step; the number names it for its answer.
    uint64_t press(int32_t level, double wallTime);
    // False when the shown level stays as it was.
    bool accepted(uint64_t press);
    bool refused(uint64_t press);

private:
    struct Step {
        int32_t level;
        double touchedAt;
    };
    bool laterStepStands(uint64_t press) const;
    bool show(const Step& step);

    int32_t level_ = 2;
    double touchedAt_ = 0;
    Step confirmed_{2, 0};
    uint64_t lastPress_ = 0;
    uint64_t lastTaken_ = 0;
    std::map<uint64_t, Step> underWay_;
};
