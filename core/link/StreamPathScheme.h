#pragma once
// The one rule by which every phone forms a media stream's address from the stream bases and a
// camera's connect code. A camera and its monitors never exchange addresses: each side forms the
// same one on its own, so these forms are the contract between them. The camera's picture lives
// under the code, talk-back under the code and "_talk"; RTMP appends the stream name to the RTMP
// base, WHIP and WHEP append it and "/whip" or "/whep" to the WebRTC base, HLS inserts "/live/".
// Bases are read at the moment an address is formed, never cached. No address is formed without
// a code or without the base its transport needs.
#include <optional>
#include <string>

class StreamPathScheme {
public:
    // The phone's own code ("oneCodePerDevice"), read afresh; empty when none is stored.
    static std::string ownCode();

    static std::string talkStreamName(const std::string& code);

    // Camera picture: published by the camera, played by monitors.
    static std::optional<std::string> rtmpURL(const std::string& code);
    static std::optional<std::string> whipURL(const std::string& code);
    static std::optional<std::string> whepURL(const std::string& code);
    static std::optional<std::string> hlsURL(const std::string& code);

    // Talk-back: published by the monitor, played by the camera.
    static std::optional<std::string> talkRtmpURL(const std::string& code);
    static std::optional<std::string> talkWhipURL(const std::string& code);
    static std::optional<std::string> talkWhepURL(const std::string& code);

    // Seconds granted to the WebRTC start that goes with each address.
    static constexpr double kCameraWhipDeadline = 8;
    static constexpr double kCameraTalkWhepDeadline = 12;
};
