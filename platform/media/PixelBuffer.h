#pragma once
// A picture in memory, shared between the capture, the encoders, the writers and the screens:
// BGRA (one plane), NV12 (a luma plane and an interleaved chroma plane) or I420 (a luma plane and
// two chroma planes, what a decoder gives), each plane with its own stride. Shared ownership
// (std::shared_ptr); a pool hands out buffers of one size and format and takes their memory back
// when the last holder lets go. A buffer may also lie in memory another owner holds (a decoder's
// picture), kept alive for the buffer's life. Locking marks the base address as in use the way
// the platform asks for; memory here is always mapped, so it only keeps count.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

enum class PixelFormat { BGRA, NV12, I420 };

class PixelBuffer {
public:
    // Rows are padded to a multiple of 64 bytes. Width and height must be positive (NV12: even).
    static std::shared_ptr<PixelBuffer> create(PixelFormat format, int width, int height);

    // One plane of memory the buffer does not own.
    struct HeldPlane {
        uint8_t* data;
        size_t bytesPerRow;
    };
    // The picture where it lies, one plane each as the format has them: `holder` keeps the memory
    // alive and goes with the buffer's last holder. Null when the planes do not fit the format.
    static std::shared_ptr<PixelBuffer> wrap(PixelFormat format, int width, int height,
                                             const std::vector<HeldPlane>& planes, std::shared_ptr<const void> holder);

    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }

    size_t planeCount() const { return planes_.size(); }
    int widthOfPlane(size_t plane) const;
    int heightOfPlane(size_t plane) const;
    size_t bytesPerRowOfPlane(size_t plane) const;
    uint8_t* baseAddressOfPlane(size_t plane);
    const uint8_t* baseAddressOfPlane(size_t plane) const;
    // Plane 0.
    uint8_t* baseAddress() { return baseAddressOfPlane(0); }
    size_t bytesPerRow() const { return bytesPerRowOfPlane(0); }

    void lockBaseAddress() { ++locks_; }
    void unlockBaseAddress() { --locks_; }
    bool isLocked() const { return locks_ > 0; }

    PixelBuffer(PixelFormat format, int width, int height);
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

private:
    struct Plane {
        int width;   // in samples of the plane (NV12 chroma: pairs)
        int height;
        size_t bytesPerRow;
        uint8_t* data;
    };
    PixelBuffer(PixelFormat format, int width, int height, const std::vector<HeldPlane>& planes,
                std::shared_ptr<const void> holder);
    // Each plane's size in samples and the bytes one sample takes.
    template <typename Add>
    static void layOut(PixelFormat format, int width, int height, Add add);

    PixelFormat format_;
    int width_;
    int height_;
    std::vector<Plane> planes_;
    std::vector<uint8_t> memory_;
    std::shared_ptr<const void> holder_;
    std::atomic<int> locks_{0};
};

// Buffers of one format and size, recycled: a buffer whose last holder lets go returns to the
// pool (while the pool lives) and is handed out again. The pool keeps one idle buffer, the one a
// pipeline that makes a picture while it shows or sends the last takes back; more (left by a
// burst or a slow consumer) are freed as they come back. Any thread may take buffers.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static std::shared_ptr<PixelBufferPool> create(PixelFormat format, int width, int height);

    std::shared_ptr<PixelBuffer> createPixelBuffer();
    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Buffers waiting to be handed out again.
    size_t idleCount() const;

    PixelBufferPool(PixelFormat format, int width, int height);

private:
    void recycle(PixelBuffer* buffer);

    PixelFormat format_;
    int width_;
    int height_;
    static constexpr size_t kMostIdle = 1;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<PixelBuffer>> idle_;
};

}  // namespace media
