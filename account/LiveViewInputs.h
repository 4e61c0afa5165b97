#pragma once
// What the screens of this folder hand to the monitor's live view when one of their segues opens
// it: the camera's code and what the camera list already knows of it. The live view lives in a
// folder above this one, so the application's storyboard table installs the one function that
// copies these inputs into it; the screens here only fill the inputs in.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ui {
class ViewController;
}

struct LiveViewInputs {
    std::string codeValue;
    bool isNeedToStartRecording = false;
    // Unknown (nullopt) unless the camera list has heard from the service.
    std::optional<bool> qzKnownOnline;
    int64_t qzKnownAgo = -1;
    std::string qzKnownNetwork;
    std::optional<double> qzKnownBattery;
    std::string qzKnownName;

    // Copies the inputs into the destination; false when it is not the live view.
    using HandOver = std::function<bool(ui::ViewController& destination, const LiveViewInputs& inputs)>;
    static void setHandOver(HandOver handOver);
    // False (logged) when no hand-over is installed or it refuses the destination.
    static bool handOver(ui::ViewController& destination, const LiveViewInputs& inputs);
};
