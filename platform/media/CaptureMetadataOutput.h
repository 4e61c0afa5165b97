#pragma once
// The capture session's machine-readable-code output: it looks at every picture the camera
// delivers and reports the QR codes it finds in it, as code objects with their text, to a
// delegate on the queue the owner names (the main queue, for screens). The whole picture is
// searched; the codes are read with zxing-cpp. Only the QR type is offered, and nothing is read
// until the owner asks for it with setMetadataObjectTypes(). The delegate is held weakly.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/WeakCalls.h"
#include "platform/media/CaptureOutput.h"

namespace base {
class Queue;
}

namespace media {

inline constexpr const char* kMetadataObjectTypeQRCode = "org.iso.QRCode";

struct MetadataMachineReadableCodeObject {
    std::string type;
    std::string stringValue;
};

class CaptureMetadataOutput;

class CaptureMetadataOutputObjectsDelegate {
public:
    virtual ~CaptureMetadataOutputObjectsDelegate() = default;
    virtual void didOutputMetadataObjects(CaptureMetadataOutput* output,
                                          const std::vector<MetadataMachineReadableCodeObject>& objects) {}
};

class CaptureMetadataOutput : public CaptureOutput,
                              public CaptureOutputDelegate,
                              public base::WeakCalls<CaptureMetadataOutput> {
public:
    static std::shared_ptr<CaptureMetadataOutput> create();
    CaptureMetadataOutput() : CaptureOutput(MediaType::video) {}

    void setMetadataObjectsDelegate(std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate,
                                    std::shared_ptr<base::Queue> queue);
    std::vector<std::string> availableMetadataObjectTypes() const { return {kMetadataObjectTypeQRCode}; }
    // Types the output does not offer are left out.
    void setMetadataObjectTypes(const std::vector<std::string>& types);

    // The texts of the QR codes in a BGRA or NV12 picture, in the reader's order.
    static std::vector<std::string> readQRCodes(const PixelBuffer& picture);

    void didOutputSampleBuffer(CaptureOutput* output, const std::shared_ptr<SampleBuffer>& sampleBuffer,
                               const std::shared_ptr<CaptureConnection>& connection) override;

protected:
    // Reading takes a while: pictures that come meanwhile are dropped.
    int deliveryLimit() const override { return 1; }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate_;
    std::shared_ptr<base::Queue> delegateQueue_;
    bool readsQR_ = false;
};

}  // namespace media
