#pragma once
// Pictures from outside (camera covers) decoded off the main thread: a picture within the decoding
// budget can still take a noticeable time, and the screens go on drawing meanwhile. Decodes run in
// order on a worker thread of their own; each result comes back on the main queue, null when the
// bytes are no picture or over a limit.
#include <functional>
#include <memory>
#include <string>

#include "Geometry.h"

namespace base {
class Queue;
}

namespace ui {

class Image;

class ImageDecoding {
public:
    using Completion = std::function<void(std::shared_ptr<Image>)>;

    // Main thread: the picture is decoded for the size it is shown at on the main screen.
    static void decode(std::string bytes, Size shownAt, Completion completion);
    // Where decodes run; null puts the worker back. Tests hand the main queue, so the loop's
    // runUntilIdle() takes each decode in turn, or a worker they hold.
    static void setQueueForTesting(std::shared_ptr<base::Queue> queue);
};

}  // namespace ui
