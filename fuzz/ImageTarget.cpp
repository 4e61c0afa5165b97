// Image bytes as a camera cover arrives from the service, through the toolkit's decoder at the size
// the cover is shown at (the only way outside pictures are decoded).
#include "fuzz/FuzzTargets.h"
#include "platform/ui/ImageCodec.h"

void fuzzImage(const uint8_t* data, size_t size) {
    auto decoded = ui::detail::decodeImage({data, size}, {kLargestCoverWidth, kLargestCoverHeight});
    if (decoded.ok() && decoded.pixels.size() != static_cast<size_t>(decoded.width) * decoded.height * 4) {
        fuzzCheckFailed("decoded pixels do not fill the picture");
    }
}
