#pragma once
// Which press of each control is its latest. Answers to a control's commands may come after the
// person pressed it again: an older press's failure must not redraw what the later one drew.
#include <cstdint>
#include <map>

class LatestPresses {
public:
    // Counts a press of the control; the number names it.
    uint64_t press(const void* control);
    bool isLatest(const void* control, uint64_t press) const;

private:
    std::map<const void*, uint64_t> latest_;
    uint64_t next_ = 0;
};
