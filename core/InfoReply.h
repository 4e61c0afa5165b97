#pragma once
// What a "get_info.php" reply says about a camera, for the camera and the monitor alike: its
// "data" when the service answered with it. A reply that is not JSON, a refusal (a "code" present
// and other than "0", whatever "data" it carries) or one without "data" says nothing: null.
#include <string>

#include <nlohmann/json.hpp>

namespace InfoReply {

nlohmann::json data(const std::string& body);

}  // namespace InfoReply
