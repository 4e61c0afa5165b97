#pragma once
// User-defaults keys that several parts of the application share.
namespace DefaultsKey {
inline constexpr const char* kUserLoggedIn = "userLoggedIn";
inline constexpr const char* kUserID = "userID";
inline constexpr const char* kUserEmail = "userEmail";
inline constexpr const char* kIsFBUser = "isFBUser";
inline constexpr const char* kOneCodePerDevice = "oneCodePerDevice";
inline constexpr const char* kCurrentLanguage = "currentLanguage";
}  // namespace DefaultsKey
