#pragma once
// The way into the monitor role from outside the screens (the command line), from whatever screen
// tops the window's navigation stack: from the home screen the person's road through the camera
// list, whose "OpenTranslation" segue opens the monitor screen for the code with what the list
// knows of it; from the camera list that segue; over any other screen the monitor screen pushed
// for the code. A code that is not eight of A-Z and 0-9 after upper-casing is refused and journalled.
#include <memory>
#include <string>

namespace ui {
class Window;
}
class WatchVC;

// The pushed screen, or null when the code was refused or the window holds no navigation stack.
std::shared_ptr<WatchVC> openMonitorScreen(const std::shared_ptr<ui::Window>& window, const std::string& code);

// What a monitor process shows, as a console line every `interval` seconds while the window lives:
// the monitor screen its navigation stack holds (the newest one: a tapped alert opens a new screen
// for its camera in place of the one opened at the start; none, no line).
// "[monitor] frames=N size=WxH via=rtmp|webrtc|hls moving=0|1 color=R,G,B sound=DB live=0|1 offline=0|1
// reconnect=0|1 mqtt=0|1 title=... status=...": frames the transport in use (the HLS fallback while
// it plays) delivered so far, its last picture's size (0x0 before any), whether its picture moves
// (media::PictureFlow: at least 5 new pictures in each of the last 5 seconds, read four times a
// second; a new screen starts over), that picture's average
// colour in a fixed region (columns 85-95 %, rows 40-60 %; "-" before any), the peak level in whole
// dBFS of the last sound it played (-160 before any and for silence; "-" over RTMP, whose player
// keeps its output to itself), whether the picture is shown, the
// offline plate, the Reconnect button, whether the MQTT link is up, and the header's title and
// status line.
void reportMonitorStatus(const std::shared_ptr<ui::Window>& window, double interval);
std::string monitorStatusLine(const WatchVC& screen, bool moving);
