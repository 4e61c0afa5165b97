#pragma once
// Where a new phone window opens, so that two phones (two processes) are seen at once: where no
// other Zorvik window stands. The first free place is taken, in this order: centred on the
// display's usable area, then beside each other Zorvik window (to its right, then to its left,
// tops aligned), each whole on the usable area; when none is free, a step down and to the right of
// the first of them. The other windows are asked of the X server: those the window manager lists
// (else the display's top-level windows) whose class is Zorvik's, measured with the frames the
// window manager gives them; a new window's frame is taken to be like theirs. Under another video
// driver the window system places the window. Main thread.
#include <optional>
#include <vector>

struct SDL_Window;

namespace desktop {

class WindowPlace {
public:
    // The window class every phone window carries, by which the others are found.
    static constexpr const char* kWindowClass = "Zorvik";

    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    struct Corner {
        int x = 0;
        int y = 0;
    };
    // What the window manager adds around a window, in pixels.
    struct Frame {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };

    // The top-left corner (the frame's) for a new window of width x height pixels on the usable
    // area; nothing when no other Zorvik window stands on the display (or it is none of X's): the
    // window system's own place, centred, is free.
    static std::optional<Corner> forNewWindow(int width, int height, Area usable);
    // The first free place by the order above, for a window of width x height pixels in `frame`,
    // among the other windows' areas (frames included).
    static Corner firstFree(int width, int height, const Frame& frame, const Area& usable, const std::vector<Area>& others);
    // Gives the SDL window the class the others are found by (before it is shown).
    static void markAsZorvik(SDL_Window* window);
};

}  // namespace desktop
