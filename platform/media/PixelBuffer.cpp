/*
 * Lays out picture planes for BGRA, NV12 and I420, and either allocates them in one zeroed block
 * with 64-byte-aligned rows or wraps planes held elsewhere. A pool hands out buffers whose deleter
 * returns them while the pool lives, keeping a bounded stack of idle ones reusable from any
 * thread.
 */
#include "platform/media/PixelBuffer.h"

#include <stdexcept>

namespace media {

namespace {

constexpr size_t kRowAlignment = 64;

size_t alignedRow(size_t bytes) {
    // Rounds up to a multiple of 64: 100 bytes become (163 / 64) * 64 = 128.
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

}  // namespace

std::shared_ptr<PixelBuffer> PixelBuffer::create(PixelFormat format, int width, int height) {
    return std::make_shared<PixelBuffer>(format, width, height);
}

// Calls add once per plane, in plane order, with its size in samples and bytes per sample;
// allocation and wrap share it so both agree on the layout.
template <typename Add>
void PixelBuffer::layOut(PixelFormat format, int width, int height, Add add) {
    switch (format) {
        case PixelFormat::BGRA:
            add(width, height, 4);
            return;
        case PixelFormat::NV12:
            add(width, height, 1);
            // The second plane holds interleaved chroma pairs at half size, hence the even-size
            // checks.
            add(width / 2, height / 2, 2);
            return;
        case PixelFormat::I420:
            add(width, height, 1);
            // Chroma planes round up, so odd sizes pass; a 5x3 picture gets 3x2 chroma planes.
            add((width + 1) / 2, (height + 1) / 2, 1);
            add((width + 1) / 2, (height + 1) / 2, 1);
            return;
    }
}

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height) : format_(format), width_(width), height_(height) {
    if (width <= 0 || height <= 0 || (format == PixelFormat::NV12 && (width % 2 || height % 2))) {
        throw std::invalid_argument("pixel buffer size");
    }
    std::vector<size_t> offsets;
    size_t offset = 0;
    layOut(format, width, height, [&](int planeWidth, int planeHeight, size_t bytesPerSample) {
        size_t bytesPerRow = alignedRow(size_t(planeWidth) * bytesPerSample);
        planes_.push_back(Plane{planeWidth, planeHeight, bytesPerRow, nullptr});
        offsets.push_back(offset);
        offset += bytesPerRow * size_t(planeHeight);
    });
    // Room after the last row for readers that load whole vectors.
    memory_.assign(offset + kRowAlignment, 0);
    // Pointers are taken only once memory_ has its final size; BGRA 100x2 has 448-byte rows and
    // 896 + 64 bytes in all.
    for (size_t plane = 0; plane < planes_.size(); ++plane) planes_[plane].data = memory_.data() + offsets[plane];
}

std::shared_ptr<PixelBuffer> PixelBuffer::wrap(PixelFormat format, int width, int height,
                                               const std::vector<HeldPlane>& planes, std::shared_ptr<const void> holder) {
    if (width <= 0 || height <= 0 || (format == PixelFormat::NV12 && (width % 2 || height % 2))) return nullptr;
    size_t count = 0;
    bool fits = true;
    layOut(format, width, height, [&](int planeWidth, int, size_t bytesPerSample) {
        // Each plane the layout needs must be supplied, non-null and wide enough; the count check
        // then also rejects extra planes.
        fits = fits && count < planes.size() && planes[count].data &&
               planes[count].bytesPerRow >= size_t(planeWidth) * bytesPerSample;
        ++count;
    });
    if (!fits || count != planes.size()) return nullptr;
    // holder keeps the wrapped memory alive as long as the buffer; the planes are used in place.
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(format, width, height, planes, std::move(holder)));
}

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height, const std::vector<HeldPlane>& planes,
                         std::shared_ptr<const void> holder)
    : format_(format), width_(width), height_(height), holder_(std::move(holder)) {
    size_t plane = 0;
    layOut(format, width, height, [&](int planeWidth, int planeHeight, size_t) {
        planes_.push_back(Plane{planeWidth, planeHeight, planes[plane].bytesPerRow, planes[plane].data});
        ++plane;
    });
}

int PixelBuffer::widthOfPlane(size_t plane) const {
    return planes_.at(plane).width;
}

int PixelBuffer::heightOfPlane(size_t plane) const {
    return planes_.at(plane).height;
}

size_t PixelBuffer::bytesPerRowOfPlane(size_t plane) const {
    return planes_.at(plane).bytesPerRow;
}

uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) {
    return planes_.at(plane).data;
}

const uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) const {
    return planes_.at(plane).data;
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(PixelFormat format, int width, int height) {
    return std::make_shared<PixelBufferPool>(format, width, height);
}

PixelBufferPool::PixelBufferPool(PixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height) {}

std::shared_ptr<PixelBuffer> PixelBufferPool::createPixelBuffer() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            buffer = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    // A new buffer is made outside the lock; a reused one keeps the pixels it last held, since
    // recycle does not clear it.
    if (!buffer) buffer = std::make_unique<PixelBuffer>(format_, width_, height_);
    // Held by hand: once the pool is gone the buffer is deleted instead of coming back.
    std::weak_ptr<PixelBufferPool> pool = weak_from_this();
    return std::shared_ptr<PixelBuffer>(buffer.release(), [pool](PixelBuffer* released) {
        if (auto owner = pool.lock()) {
            owner->recycle(released);
        } else {
            delete released;
        }
    });
}

void PixelBufferPool::recycle(PixelBuffer* buffer) {
    std::unique_ptr<PixelBuffer> returned(buffer);
    std::lock_guard lock(mutex_);
    // Past kMostIdle idle buffers, the returned one is deleted as returned goes out of scope.
    if (idle_.size() < kMostIdle) idle_.push_back(std::move(returned));
}

size_t PixelBufferPool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace media
