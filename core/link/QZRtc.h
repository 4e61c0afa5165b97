#pragma once
// WebRTC entry points: whether WebRTC, and WebRTC video, can run in this process. The answers are
// constant for the life of the process. The stack is not part of this build yet, so both are
// false and every WebRTC choice of the application takes its RTMP or HLS path.
class QZRtc {
public:
    static bool available();
    static bool videoAvailable();
};
