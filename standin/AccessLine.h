#pragma once
// The stand-in's one line per request, "METHOD /path?query -> outcome", for the demo to show
// requests arriving. Secret query values never reach it: "token=", "k=" and "password=" values
// (also "new_password=" and the like) are replaced by "<redacted>". Form bodies are not part of
// the line.
#include <string>

namespace standin {

// outcome: the status sent, or a word such as "dropped".
std::string accessLine(const std::string& method, const std::string& target, const std::string& outcome);

}  // namespace standin
