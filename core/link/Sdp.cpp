/*
 * Splits a session description into lines at CRLF and files each line under the session or under
 * the section its latest m= line opened. text() joins the lines back in that order. The section
 * edits work only on the m= line's space-separated fields and on the section's own a=rtpmap and
 * a=fmtp lines, and they match encoding names without regard to case.
 */
#include "core/link/Sdp.h"

#include <algorithm>
#include <map>

#include "platform/base/Text.h"

namespace {

constexpr const char* kLineBreak = "\r\n";
constexpr const char* kRtpmap = "a=rtpmap:";
constexpr const char* kFmtp = "a=fmtp:";

// Every piece between separators, empty ones included.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
        parts.push_back(text.substr(start, at - start));
    }
    // A trailing separator leaves a final empty piece: "v=0\r\nm=audio\r\n" splits into "v=0",
    // "m=audio" and "", and join turns these back into the same text, final CRLF included.
    parts.push_back(text.substr(start));
    return parts;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += separator;
        text += parts[i];
    }
    return text;
}

// "a=rtpmap:102 H264/90000" or "a=fmtp:103 apt=102": the payload type and the value after it, when
// the line has the prefix and a space after the payload type.
std::optional<std::pair<std::string, std::string>> payloadAttribute(const std::string& line, const std::string& prefix) {
    if (!line.starts_with(prefix)) return std::nullopt;
    // The space is looked for only after the prefix, so the payload type is whatever lies between
    // them, and it is empty when the space follows the prefix at once.
    size_t space = line.find(' ', prefix.size());
    if (space == std::string::npos) return std::nullopt;
    return std::pair{line.substr(prefix.size(), space - prefix.size()), line.substr(space + 1)};
}

// The payload type an "apt=" parameter names in a format value's first space-separated field.
std::optional<std::string> associatedPayload(const std::string& formatValue) {
    // "apt=102;x=1 y" keeps "apt=102;x=1", then takes what follows "apt=" up to the next ";",
    // giving "102"; an "apt=" with nothing after it gives none.
    std::string parameters = formatValue.substr(0, formatValue.find(' '));
    size_t apt = parameters.find("apt=");
    if (apt == std::string::npos) return std::nullopt;
    std::string payload = parameters.substr(apt + 4);
    payload = payload.substr(0, payload.find(';'));
    if (payload.empty()) return std::nullopt;
    return payload;
}

}  // namespace

Sdp Sdp::parse(const std::string& text) {
    Sdp sdp;
    for (auto& line : split(text, kLineBreak)) {
        // Lines before the first m= line belong to the session; after it, each line goes to the
        // latest section.
        if (line.starts_with("m=")) {
            sdp.sections_.emplace_back(std::move(line));
        } else if (sdp.sections_.empty()) {
            sdp.sessionLines_.push_back(std::move(line));
        } else {
            sdp.sections_.back().addLine(std::move(line));
        }
    }
    return sdp;
}

std::string Sdp::text() const {
    std::vector<std::string> lines = sessionLines_;
    for (const auto& section : sections_) {
        lines.push_back(section.mediaLine());
        lines.insert(lines.end(), section.lines().begin(), section.lines().end());
    }
    return join(lines, kLineBreak);
}

Sdp::MediaSection* Sdp::firstVideoSection() {
    auto found = std::find_if(sections_.begin(), sections_.end(), [](const auto& section) { return section.isVideo(); });
    return found == sections_.end() ? nullptr : &*found;
}

bool Sdp::MediaSection::isVideo() const { return mediaLine_.starts_with("m=video"); }

std::vector<std::string> Sdp::MediaSection::mediaLineFields() const { return split(mediaLine_, " "); }

std::vector<std::string> Sdp::MediaSection::payloadTypes() const {
    auto fields = mediaLineFields();
    if (fields.size() <= 3) return {};
    return {fields.begin() + 3, fields.end()};
}

std::optional<std::string> Sdp::MediaSection::rtpmapOf(const std::string& payloadType) const {
    for (const auto& line : lines_) {
        auto rtpmap = payloadAttribute(line, kRtpmap);
        if (rtpmap && rtpmap->first == payloadType) return rtpmap->second;
    }
    return std::nullopt;
}

bool Sdp::MediaSection::preferEncoding(const std::string& encodingName) {
    // Appending "/" makes only the whole name match, so "H26" does not pick up "H264/90000".
    const std::string encoding = base::text::upperCased(encodingName) + "/";
    std::vector<std::string> encoded;
    std::map<std::string, std::string> associated;
    for (const auto& line : lines_) {
        if (auto rtpmap = payloadAttribute(line, kRtpmap)) {
            if (base::text::upperCased(rtpmap->second).starts_with(encoding)) encoded.push_back(rtpmap->first);
        } else if (auto fmtp = payloadAttribute(line, kFmtp)) {
            // Maps a retransmission type to the type its apt= names, so 97 with "apt=96" maps to
            // 96; a later fmtp for the same type overwrites the earlier one.
            if (auto payload = associatedPayload(fmtp->second)) associated[fmtp->first] = *payload;
        }
    }
    auto fields = mediaLineFields();
    if (encoded.empty() || fields.size() <= 3) return false;
    auto isEncoded = [&](const std::string& payload) {
        return std::find(encoded.begin(), encoded.end(), payload) != encoded.end();
    };
    // Worked through with fields "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103", where 102 is H264
    // and 103 has apt=102: preferring "h264" gives "m=video 9 UDP/TLS/RTP/SAVPF 102 103 96 97".
    // The first three fields stay in front untouched.
    std::vector<std::string> front(fields.begin(), fields.begin() + 3), back;
    for (size_t i = 3; i < fields.size(); ++i) {
        auto repairs = associated.find(fields[i]);
        // The association is followed one step only: a type whose apt= names another associated
        // type, rather than an encoded one, goes to the back.
        bool first = isEncoded(fields[i]) || (repairs != associated.end() && isEncoded(repairs->second));
        (first ? front : back).push_back(fields[i]);
    }
    front.insert(front.end(), back.begin(), back.end());
    mediaLine_ = join(front, " ");
    return true;
}

bool Sdp::MediaSection::leadsWithEncoding(const std::string& encodingName) const {
    auto payloads = payloadTypes();
    if (payloads.empty()) return false;
    auto rtpmap = rtpmapOf(payloads.front());
    // Both sides get a leading space, so the name must start the rtpmap or follow a space, and a
    // trailing "/", so it must be whole: "h264" finds " H264/90000".
    return rtpmap && base::text::upperCased(" " + *rtpmap).find(" " + base::text::upperCased(encodingName) + "/") != std::string::npos;
}
