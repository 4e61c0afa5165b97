#pragma once
// Reads media the way a player would, through ffprobe and ffmpeg, for tests that check what a
// server received or recorded: the streams (codec, profile, size, sound format, decoded frame
// count), the packets (kind, timestamp, key flag) and the decoder's complaints. Every run is
// wrapped in `timeout`; network addresses also get ffprobe's own read timeout.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class MediaProbe {
public:
    struct Packet {
        std::string kind;  // "video" or "audio"
        double time = 0;   // seconds
        bool key = false;
    };

    // ffprobe's "streams" array; with countFrames each stream also has nb_read_frames (decodes
    // the whole input: files only). Null when ffprobe fails.
    static nlohmann::json streams(const std::string& input, bool countFrames = false, double timeoutSeconds = 20);
    // ffprobe's "format" object (container, duration, tags such as those of onMetaData).
    static nlohmann::json format(const std::string& input, double timeoutSeconds = 20);
    // Packets of the whole input, or of its first `seconds` when positive (live addresses).
    static std::vector<Packet> packets(const std::string& input, double seconds = 0, double timeoutSeconds = 20);
    // How far the sound runs ahead of the picture: each sound packet's time minus the time of the
    // newest picture before it, in arrival order, the median; nothing without such a sound packet.
    static std::optional<double> soundMinusPicture(const std::vector<Packet>& packets);
    // Lines the demuxer and decoders report as errors while decoding every frame of the input; a
    // failed run gives one line saying so.
    static std::vector<std::string> decodeErrors(const std::string& input, double timeoutSeconds = 60);

    // The first stream of a kind ("video", "audio"); null when there is none.
    static nlohmann::json firstOfKind(const nlohmann::json& streams, const std::string& kind);
};
