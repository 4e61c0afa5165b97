#pragma once
// What a launched `zorvik` phone says on its console that tests and benches read back. Header only.
#include <string>

#include "platform/base/RunLoop.h"
#include "tests/support/ChildProcess.h"

// The connect code the phone made at launch; empty when it said none within `seconds`. Runs the
// main run loop meanwhile.
inline std::string launchedCode(const ChildProcess& phone, double seconds) {
    const std::string mark = "Launch: phone code ";
    if (!base::RunLoop::main().runUntil([&] { return phone.output().find(mark) != std::string::npos; }, seconds)) {
        return "";
    }
    const auto output = phone.output();
    return output.substr(output.find(mark) + mark.size(), 8);
}
