#pragma once
// What start-up takes from the parts of the application that sit above this library: the pairing
// screens' rule for reading a connect code out of a link, and the live link's hooks into the
// diagnostics and the audio session. The executable's wiring fills them (app/); a missing one
// leaves links without codes or the live link on its silent defaults.
#include <functional>
#include <optional>
#include <string>

struct AppHooks {
    std::function<std::optional<std::string>(const std::string& text)> connectCodeFromText;
    // Called once per launch, once the diagnostics journal is open.
    std::function<void()> installLinkHooks;
};
