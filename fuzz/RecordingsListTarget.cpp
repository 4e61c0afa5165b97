// A list reply's text as the recordings list and the event history read it: every item into a
// recording (its folder, and the address its file name is fetched from) and into an event entry.
// A file name from the service also names local files: any name it gets an address for must be a
// plain file name.
#include <string>

#include "fuzz/FuzzTargets.h"
#include "recordings/RecordingDownload.h"
#include "recordings/ServiceList.h"
#include "recordings/VideosModel.h"

void fuzzRecordingsList(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (const auto& item : ServiceList::dataList(body)) {
        const auto recording = VideosModel::fromReplyItem(item);
        (void)recording.folderKey();
        const auto address = RecordingDownload::urlForFilename(recording.filename);
        const auto& name = recording.filename;
        if (address && (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
                        name.find('\0') != std::string::npos)) {
            fuzzCheckFailed("an address for a file name that is no plain file name");
        }
        (void)ServiceList::textMember(item, "push_type");
        (void)ServiceList::textMember(item, "date");
    }
}
