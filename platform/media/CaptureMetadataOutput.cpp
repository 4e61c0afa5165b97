// Reads QR codes from camera pictures and hands their texts to a delegate on the delegate's queue.
// The output is its own sample delegate on a private serial queue, so each picture the session
// delivers reaches didOutputSampleBuffer. There the delegate and its queue are copied under the
// mutex, the picture is decoded outside it, and a non-empty result is posted to the delegate
// queue. Pictures are skipped until setMetadataObjectTypes includes the QR type and a delegate
// queue has been set.
#define ZX_USE_UTF8 1
#include "platform/media/CaptureMetadataOutput.h"

#include <algorithm>

#include <ZXing/ReadBarcode.h>

#include "platform/base/Queue.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

namespace media {

std::shared_ptr<CaptureMetadataOutput> CaptureMetadataOutput::create() {
    auto output = std::make_shared<CaptureMetadataOutput>();
    // The output reads the pictures itself, on a queue of its own.
    output->setSampleBufferDelegate(output, base::SerialQueue::create("media.metadataOutput"));
    return output;
}

void CaptureMetadataOutput::setMetadataObjectsDelegate(std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate,
                                                       std::shared_ptr<base::Queue> queue) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    delegateQueue_ = std::move(queue);
}

void CaptureMetadataOutput::setMetadataObjectTypes(const std::vector<std::string>& types) {
    std::lock_guard lock(mutex_);
    // Other types in the list are ignored; a list without the QR type turns reading off again.
    readsQR_ = std::find(types.begin(), types.end(), kMetadataObjectTypeQRCode) != types.end();
}

std::vector<std::string> CaptureMetadataOutput::readQRCodes(const PixelBuffer& picture) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    // An NV12 picture's luma plane is all the reader looks at.
    const bool planar = picture.format() == PixelFormat::NV12;
    // The row stride is passed so padding at row ends is skipped; BGRX makes the reader ignore
    // each pixel's fourth byte.
    const ZXing::ImageView image(picture.baseAddressOfPlane(0), picture.width(), picture.height(),
                                 planar ? ZXing::ImageFormat::Lum : ZXing::ImageFormat::BGRX,
                                 static_cast<int>(picture.bytesPerRow()));
    std::vector<std::string> texts;
    for (const auto& result : ZXing::ReadBarcodes(image, hints)) {
        // Results that did not decode are left out, so only readable texts are returned.
        if (result.isValid()) texts.push_back(result.text());
    }
    return texts;
}

void CaptureMetadataOutput::didOutputSampleBuffer(CaptureOutput*, const std::shared_ptr<SampleBuffer>& sampleBuffer,
                                                  const std::shared_ptr<CaptureConnection>&) {
    std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate;
    std::shared_ptr<base::Queue> queue;
    {
        std::lock_guard lock(mutex_);
        // With reading off or no delegate queue, the picture is not decoded at all.
        if (!readsQR_ || !delegateQueue_) return;
        delegate = delegate_;
        queue = delegateQueue_;
    }
    const auto& picture = sampleBuffer ? sampleBuffer->imageBuffer() : nullptr;
    if (!picture) return;
    std::vector<MetadataMachineReadableCodeObject> objects;
    for (auto& text : readQRCodes(*picture)) objects.push_back({kMetadataObjectTypeQRCode, std::move(text)});
    // The delegate hears only of pictures holding at least one code.
    if (objects.empty()) return;
    queue->async(weakly([delegate, objects = std::move(objects)](CaptureMetadataOutput& self) {
        // The weak delegate is locked only when the call runs on its queue, so one released by
        // then gets nothing.
        if (auto receiver = delegate.lock()) receiver->didOutputMetadataObjects(&self, objects);
    }));
}

}  // namespace media
