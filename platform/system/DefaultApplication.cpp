/*
 * Hands a path or an address to the opening program named in the configuration, which is read
 * again on each call. The program is started without waiting, so open reports only that it
 * started.
 */
#include "platform/system/DefaultApplication.h"

#include "platform/base/Config.h"
#include "platform/system/DesktopProgram.h"

namespace sys {

namespace {

std::string openCommand() { return base::Config::shared().string(base::ConfigKey::kOpenCommand, "xdg-open"); }

}  // namespace

bool DefaultApplication::available() { return DesktopProgram::found(openCommand()); }

bool DefaultApplication::open(const std::string& pathOrAddress) {
    return DesktopProgram::run({openCommand(), pathOrAddress}, "", DesktopProgram::Wait::no);
}

}  // namespace sys
