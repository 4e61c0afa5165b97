#pragma once
// Connect codes: the eight symbols that name a camera phone. A phone makes its own code from a
// 32-symbol alphabet without the look-alikes I, L, O and 0; a code that comes from outside (a
// service reply, a push, a link) is upper-cased and accepted only as eight of A-Z and 0-9, since
// it goes into addresses, MQTT topics, file names and queries.
#include <optional>
#include <string>

namespace ConnectCode {

inline constexpr size_t kLength = 8;
inline constexpr const char* kAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ123456789";

// Eight symbols drawn at random from kAlphabet.
std::string generate();
// The text upper-cased when it is then eight of A-Z and 0-9; else nothing.
std::optional<std::string> normalized(const std::string& text);

}  // namespace ConnectCode
