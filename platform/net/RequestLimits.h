#pragma once
// Bounds every request carries. Reply sizes by kind: service replies are small texts and pictures
// held in memory; files stream to disk and stop at a size no recording comes near. A service
// request ends after its total time however steadily its bytes trickle in.
#include <cstdint>

namespace net {

inline constexpr int64_t kServiceReplyLimit = 4 << 20;
inline constexpr int64_t kFileReplyLimit = int64_t{1} << 30;
inline constexpr double kServiceTotalTimeout = 120;  // seconds
inline constexpr double kFileTotalTimeout = 1800;    // seconds

}  // namespace net
