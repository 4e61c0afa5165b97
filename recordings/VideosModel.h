#pragma once
// One recording as the service lists it: its file name (also its identity for the watched and
// saved marks), the service's time stamp, the code of the camera that uploaded it and the title
// the user gave that camera. Absent values read as empty texts.
#include <nlohmann/json_fwd.hpp>
#include <string>

struct VideosModel {
    std::string filename;
    std::string created;
    std::string code;
    std::string camTitle;

    // From one item of the list reply; members that are not texts stay empty.
    static VideosModel fromReplyItem(const nlohmann::json& item);
    // The folder the recording belongs to: its camera's code, else the code its file name starts
    // with ("<code>_<time>.mp4"), else "—".
    std::string folderKey() const;
};
