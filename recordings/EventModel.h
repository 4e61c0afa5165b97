#pragma once
// One entry of the event history as the screen keeps it: the camera's connect code, the event
// type ("1" motion, "2" sound, "3" low battery, "5" no video) and the service's time stamp.
#include <string>

struct EventModel {
    std::string code;
    std::string type;
    std::string date;
};
