#include "platform/system/DefaultApplication.h"

#include "platform/base/Config.h"
#include "platform/system/DesktopProgram.h"

namespace sys {

bool DefaultApplication::open(const std::string& pathOrAddress) {
    const auto command = base::Config::shared().string(base::ConfigKey::kOpenCommand, "xdg-open");
    return DesktopProgram::run({command, pathOrAddress}, "", DesktopProgram::Wait::no);
}

}  // namespace sys
