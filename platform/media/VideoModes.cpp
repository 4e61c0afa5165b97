/*
 * Turns a camera's GStreamer caps into a flat list of modes it can read, and picks the mode to
 * request. readable expands each structure into every combination of format, width span and height
 * span. It keeps only JPEG and the formats in rawFormats, clips sizes to the largest allowed, and
 * drops duplicate modes. choose clamps the wanted size into each mode and ranks the results.
 * ChosenMode::caps and request then write the choice back as a caps string.
 */
#include "platform/media/VideoModes.h"

#include <gst/gst.h>

#include <algorithm>
#include <tuple>

namespace media {

namespace {

// Values of an integer field: one, a range, or a list of them.
std::vector<std::pair<int, int>> integerSpans(const GValue* value) {
    if (!value) return {};
    // A fixed integer becomes a span of one value. Lists are expanded recursively, and any other
    // value type gives no spans.
    if (G_VALUE_HOLDS_INT(value)) return {{g_value_get_int(value), g_value_get_int(value)}};
    if (GST_VALUE_HOLDS_INT_RANGE(value)) return {{gst_value_get_int_range_min(value), gst_value_get_int_range_max(value)}};
    std::vector<std::pair<int, int>> spans;
    if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            auto more = integerSpans(gst_value_list_get_value(value, i));
            spans.insert(spans.end(), more.begin(), more.end());
        }
    }
    return spans;
}

std::vector<std::string> formatsOf(const GstStructure* structure) {
    // A JPEG structure yields the single JPEG format, ignoring any format field. Media types other
    // than JPEG and raw video yield nothing, so readable skips them.
    if (gst_structure_has_name(structure, "image/jpeg")) return {VideoMode::kJpeg};
    if (!gst_structure_has_name(structure, "video/x-raw")) return {};
    const GValue* value = gst_structure_get_value(structure, "format");
    std::vector<std::string> formats;
    if (value && G_VALUE_HOLDS_STRING(value)) formats.push_back(g_value_get_string(value));
    if (value && GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const GValue* item = gst_value_list_get_value(value, i);
            if (G_VALUE_HOLDS_STRING(item)) formats.push_back(g_value_get_string(item));
        }
    }
    const auto& readable = VideoModes::rawFormats();
    // Drops format names outside rawFormats, so a structure offering only unknown formats is
    // skipped.
    std::erase_if(formats, [&](const std::string& format) {
        return std::find(readable.begin(), readable.end(), format) == readable.end();
    });
    return formats;
}

// A structure's sizes within the largest; nothing when all lie beyond it.
std::optional<VideoSizeRange> clipped(std::pair<int, int> widths, std::pair<int, int> heights) {
    // A span whose minimum already exceeds the largest size is dropped. One that straddles it is
    // cut off at the largest size.
    if (widths.first > VideoModes::kLargestWidth || heights.first > VideoModes::kLargestHeight) return std::nullopt;
    return VideoSizeRange{widths.first, std::min(widths.second, VideoModes::kLargestWidth), heights.first,
                          std::min(heights.second, VideoModes::kLargestHeight)};
}

// The size of the mode nearest to width x height.
std::pair<int, int> nearestSize(const VideoSizeRange& size, int width, int height) {
    // For example, asking for 1280 x 720 from a mode spanning 320 to 640 by 240 to 480 gives 640 x
    // 480.
    return {std::clamp(width, size.minWidth, size.maxWidth), std::clamp(height, size.minHeight, size.maxHeight)};
}

}  // namespace

std::string ChosenMode::caps() const {
    const std::string size = ",width=" + std::to_string(width) + ",height=" + std::to_string(height);
    return (isJpeg() ? std::string("image/jpeg") : VideoModes::rawCaps()) + size;
}

namespace VideoModes {

const std::vector<std::string>& rawFormats() {
    static const std::vector<std::string> formats{"YUY2", "UYVY", "NV12", "NV21", "I420", "YV12", "Y42B", "Y444", "BGRA", "GRAY8"};
    return formats;
}

std::string rawCaps() {
    std::string formats;
    // Gives a list such as video/x-raw,format={YUY2,UYVY,...}, separating the names with commas
    // and no spaces.
    for (const auto& format : rawFormats()) formats += (formats.empty() ? "" : ",") + format;
    return "video/x-raw,format={" + formats + "}";
}

std::string request(const ChosenMode& mode) {
    const std::string largest = ",width=[1," + std::to_string(kLargestWidth) + "],height=[1," + std::to_string(kLargestHeight) + "]";
    // Two structures separated by ';'. The first is the chosen mode at its exact size. The second
    // is the same kind, JPEG or raw, at any size up to the largest.
    return mode.caps() + ";" + (mode.isJpeg() ? std::string("image/jpeg") : rawCaps()) + largest;
}

std::vector<VideoMode> readable(const GstCaps* caps) {
    std::vector<VideoMode> modes;
    // Null or ANY caps give no modes, since neither lists formats or sizes to expand.
    if (!caps || gst_caps_is_any(caps)) return modes;
    for (guint index = 0; index < gst_caps_get_size(caps); ++index) {
        const GstStructure* structure = gst_caps_get_structure(caps, index);
        const auto formats = formatsOf(structure);
        if (formats.empty()) continue;
        for (const auto& widths : integerSpans(gst_structure_get_value(structure, "width"))) {
            for (const auto& heights : integerSpans(gst_structure_get_value(structure, "height"))) {
                const auto size = clipped(widths, heights);
                if (!size) continue;
                for (const auto& format : formats) {
                    VideoMode mode{format, *size};
                    // A mode is kept only if no equal mode is already in the list.
                    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(std::move(mode));
                }
            }
        }
    }
    return modes;
}

std::vector<VideoMode> readable(const std::string& caps) {
    // GStreamer is initialised before parsing. A string that does not parse gives null, and so no
    // modes.
    gst_init(nullptr, nullptr);
    GstCaps* parsed = gst_caps_from_string(caps.c_str());
    auto modes = readable(parsed);
    if (parsed) gst_caps_unref(parsed);
    return modes;
}

std::vector<VideoMode> anyRaw() { return {{VideoMode::kAnyRaw, {1, kLargestWidth, 1, kLargestHeight}}}; }

std::optional<ChosenMode> choose(const std::vector<VideoMode>& modes, int width, int height) {
    std::optional<ChosenMode> best;
    // Sizes that give the whole picture come first, the smallest of them; else the largest; raw
    // before JPEG at one size.
    const auto rank = [width, height](const ChosenMode& mode) {
        // A mode covers the request when it is at least as large in both directions.
        const bool covers = mode.width >= width && mode.height >= height;
        const long area = long(mode.width) * mode.height;
        // Tuples compare in order. Covering modes come first, and among them the smallest area
        // wins. Otherwise the largest area wins, through its negated area. At equal rank, raw
        // beats JPEG because false sorts before true. For example, for 640 x 480, a 800 x 600 mode
        // beats both 1920 x 1080 and 320 x 240.
        return std::make_tuple(!covers, covers ? area : -area, mode.format == VideoMode::kJpeg);
    };
    for (const auto& mode : modes) {
        const auto [modeWidth, modeHeight] = nearestSize(mode.size, width, height);
        ChosenMode candidate{mode.format, modeWidth, modeHeight};
        // Only a strictly better rank replaces the best, so among equal ranks the earliest mode is
        // kept. An empty list gives no mode.
        if (!best || rank(candidate) < rank(*best)) best = candidate;
    }
    return best;
}

}  // namespace VideoModes

}  // namespace media
