#pragma once
// The first start of the application: over once the person has skipped the tutorial (video or
// pages), or once a connect link brought a code on the very first start. Kept in the user
// defaults key "firstStart" as the text "NO"; absent (or anything else) means first start.
namespace FirstStart {

inline constexpr const char* kKey = "firstStart";
inline constexpr const char* kOverValue = "NO";

bool isOver();
// Stores "NO" and writes the defaults out, unless it is stored already.
void markOver();

}  // namespace FirstStart
