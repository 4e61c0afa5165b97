#include "MediaProbe.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

bool isNetworkAddress(const std::string& input) { return input.find("://") != std::string::npos; }

// Runs the command line and returns what it printed on stdout; ok is false when it failed.
std::string run(const std::string& command, bool* ok) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *ok = false;
        return output;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    *ok = pclose(pipe) == 0;
    return output;
}

std::string ffprobe(const std::string& input, double timeoutSeconds, const std::string& options) {
    std::ostringstream command;
    command << "timeout -k 2 " << timeoutSeconds << " ffprobe -v error -of json ";
    // Microseconds. A live stream is judged on its first three seconds rather than the default five:
    // the server starts a joining reader's picture at the next key picture (up to 2 s away) and its
    // sound at once, so a shorter look can end on the sound alone, and a reader that retries about
    // as often as key pictures come can keep missing them.
    if (isNetworkAddress(input)) command << "-rw_timeout 5000000 -analyzeduration 3000000 ";
    command << options << " -i " << quoted(input) << " 2>/dev/null";
    bool ok = false;
    std::string output = run(command.str(), &ok);
    return ok ? output : std::string();
}

}  // namespace

nlohmann::json MediaProbe::streams(const std::string& input, bool countFrames, double timeoutSeconds) {
    std::string output = ffprobe(input, timeoutSeconds, countFrames ? "-show_streams -count_frames" : "-show_streams");
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("streams")) return nullptr;
    return parsed["streams"];
}

nlohmann::json MediaProbe::format(const std::string& input, double timeoutSeconds) {
    auto parsed = nlohmann::json::parse(ffprobe(input, timeoutSeconds, "-show_format"), nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("format")) return nullptr;
    return parsed["format"];
}

std::vector<MediaProbe::Packet> MediaProbe::packets(const std::string& input, double seconds, double timeoutSeconds) {
    std::string options = "-show_entries packet=codec_type,pts_time,flags";
    if (seconds > 0) options += " -read_intervals %+" + std::to_string(static_cast<int>(seconds));
    std::string output = ffprobe(input, timeoutSeconds, options);
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    std::vector<Packet> packets;
    if (parsed.is_discarded() || !parsed.contains("packets")) return packets;
    for (const auto& entry : parsed["packets"]) {
        Packet packet;
        packet.kind = entry.value("codec_type", "");
        packet.time = std::stod(entry.value("pts_time", "0"));
        packet.key = entry.value("flags", "").find('K') != std::string::npos;
        packets.push_back(packet);
    }
    return packets;
}

std::optional<double> MediaProbe::soundMinusPicture(const std::vector<Packet>& packets) {
    std::optional<double> picture;
    std::vector<double> offsets;
    for (const auto& packet : packets) {
        if (packet.kind == "video") picture = packet.time;
        if (packet.kind == "audio" && picture) offsets.push_back(packet.time - *picture);
    }
    if (offsets.empty()) return std::nullopt;
    std::nth_element(offsets.begin(), offsets.begin() + std::ptrdiff_t(offsets.size() / 2), offsets.end());
    return offsets[offsets.size() / 2];
}

std::vector<std::string> MediaProbe::decodeErrors(const std::string& input, double timeoutSeconds) {
    // ffprobe decodes every frame and writes only the decoders' complaints; a transcode through
    // ffmpeg would add its muxer's own about capture timestamps that do not fit a frame rate.
    std::ostringstream command;
    command << "timeout -k 2 " << timeoutSeconds << " ffprobe -v error -count_frames -show_entries stream=nb_read_frames"
            << " -of compact -i " << quoted(input) << " 2>&1 >/dev/null";
    bool ok = false;
    std::string output = run(command.str(), &ok);
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    if (!ok) lines.push_back("ffprobe did not decode " + input);
    return lines;
}

nlohmann::json MediaProbe::firstOfKind(const nlohmann::json& streams, const std::string& kind) {
    if (!streams.is_array()) return nullptr;
    for (const auto& stream : streams) {
        if (stream.value("codec_type", "") == kind) return stream;
    }
    return nullptr;
}
