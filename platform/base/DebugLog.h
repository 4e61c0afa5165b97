#pragma once
// Developer's lines: what only helps a developer follow the program (a counter, a statistic each
// second, a line per detection, the journal echoed), beside base::Log's lines for the person
// running it (its code, its devices, failures). They reach the console only while verbose
// (`--verbose`, ZORVIK_VERBOSE=1), as the ecosystem's tools do; tests capture them as Log's lines.
#include <string>

namespace base::DebugLog {

void log(const std::string& line);
// Off at the start.
void setVerbose(bool verbose);
bool isVerbose();

}  // namespace base::DebugLog
