#include "recordings/VideosModel.h"

#include <nlohmann/json.hpp>

#include "recordings/ServiceList.h"

namespace {

constexpr const char* kNoFolderKey = "\u2014";
// A camera's file name has its connect code before the first "_"; shorter prefixes are not codes.
constexpr size_t kShortestCodePrefix = 6;

}  // namespace

VideosModel VideosModel::fromReplyItem(const nlohmann::json& item) {
    return {ServiceList::textMember(item, "filename"), ServiceList::textMember(item, "created"),
            ServiceList::textMember(item, "code"), ServiceList::textMember(item, "title")};
}

std::string VideosModel::folderKey() const {
    if (!code.empty()) return code;
    const auto underscore = filename.find('_');
    if (underscore != std::string::npos && underscore >= kShortestCodePrefix) return filename.substr(0, underscore);
    return kNoFolderKey;
}
