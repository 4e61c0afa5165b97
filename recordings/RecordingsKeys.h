#pragma once
// Names the recordings list and the event history share with the rest of the application: their
// stored keys, the reuse identifiers of their rows and the service's list endpoints.
namespace RecordingsKey {
inline constexpr const char* kWatchedVideoFilenames = "watchedVideoFilenames";
inline constexpr const char* kDownloadedVideoFilenames = "downloadedVideoFilenames";

inline constexpr const char* kFolderCell = "QZFolderCell";
inline constexpr const char* kVideosCell = "VideosCell";
inline constexpr const char* kEventLogCell = "EventLogCell";

inline constexpr const char* kVideosListEndpoint = "get_videos_list.php";
inline constexpr const char* kPushHistoryEndpoint = "get_push_history.php";
}  // namespace RecordingsKey
