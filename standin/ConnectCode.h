#pragma once
// Connect codes as the service keys them: eight of A-Z and 0-9, upper-cased on the way in. Codes the
// service makes itself come from a 32-symbol alphabet without the look-alikes 0, O, I, L.
#include <optional>
#include <string>

namespace standin::ConnectCode {

// The upper-cased code, or nothing when it is not eight of A-Z and 0-9.
std::optional<std::string> normalized(const std::string& text);

// A fresh random code from "ABCDEFGHJKMNPQRSTUVWXYZ123456789".
std::string make();

}  // namespace standin::ConnectCode
