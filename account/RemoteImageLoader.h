#pragma once
// Loads a picture from an address into an image view: the placeholder shows at once and the
// picture replaces it when it arrives, asking the server afresh rather than any cache. Also turns
// the bytes of a JPEG or PNG reply into an image. The camera list uses it for camera covers.
#include <memory>
#include <string>

namespace ui {
class Image;
class ImageView;
}  // namespace ui

class RemoteImageLoader {
public:
    // Null when the bytes are no picture that can be decoded.
    static std::shared_ptr<ui::Image> imageFromData(const std::string& bytes);
    // The view keeps the placeholder when the request or the decoding fails; a view that is
    // gone by then is left alone.
    static void load(const std::shared_ptr<ui::ImageView>& view, const std::string& address,
                     std::shared_ptr<ui::Image> placeholder);
};
