#pragma once
// Many monitors of one live stream on two cores: how many players each kind holds at full frame
// rate, and what each costs. The ffmpeg command line publishes a 720p30 clip (the camera's x264
// settings, its AAC) to nginx in real time, on the cores the bench was started on; then, pinned
// to the player cores, first N of our media::RtmpPlayer (buffer and maximum buffer 500 ms, as the
// monitor sets them) in this process, then N plain ffmpeg low-delay players (`-fflags nobuffer
// -flags low_delay`, pictures converted to BGRA and sound to 48 kHz stereo as ours are, then
// dropped by the null muxer), each side alone on those cores. For each N it prints the slowest
// and median player's pictures a second (ours counted on their surfaces over the window; an ffmpeg
// player's from the picture counts and times of its first and last progress report inside the
// window) and the processor each player takes (this process's time over N; the ffmpeg processes'
// own times), then the most players each side held at full rate, and the processor per player of
// both sides at one count (--processor-count, else the first count).
#include <string>

struct ManyPlayersOptions {
    std::string counts;          // "8,12,16": the player counts measured, in order
    std::string cores = "6,7";   // the players' cores
    double seconds = 10;
    double warmUp = 3;
    int processorCount = 0;      // the count the processor per player is compared at; 0: the first
};

// The exit code.
int runManyPlayers(const ManyPlayersOptions& options);
