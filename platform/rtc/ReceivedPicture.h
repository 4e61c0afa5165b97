#pragma once
// A decoded picture of a received track, as the renderers get it: the decoder's I420 planes where
// they lie. The sample stays mapped and referenced until the picture's last holder lets go, so
// nothing is converted or copied on the way to the screen; the planes are the decoder's, and
// readers only read them.
#include <memory>

typedef struct _GstSample GstSample;

namespace media {
class PixelBuffer;
}

namespace rtc {

// Null unless the sample holds a mappable I420 picture.
std::shared_ptr<media::PixelBuffer> receivedPicture(GstSample* sample);

}  // namespace rtc
