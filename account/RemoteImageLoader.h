#pragma once
// Loads a picture from an address into an image view: the placeholder shows at once and the
// picture replaces it when it has arrived and been decoded (off the main thread), asking the server afresh rather than any cache. The camera
// list uses it for camera covers.
#include <memory>
#include <string>

namespace ui {
class Image;
class ImageView;
}  // namespace ui

class RemoteImageLoader {
public:
    // The placeholder stands in only while the picture is on its way: when the request or the
    // decoding fails, the view goes back to what it showed before, so no one takes the
    // placeholder for a picture. A view that is gone by then is left alone.
    static void load(const std::shared_ptr<ui::ImageView>& view, const std::string& address,
                     std::shared_ptr<ui::Image> placeholder);
};
