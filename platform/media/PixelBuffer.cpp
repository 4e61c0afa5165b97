#include "platform/media/PixelBuffer.h"

#include <stdexcept>

namespace media {

namespace {

constexpr size_t kRowAlignment = 64;

size_t alignedRow(size_t bytes) {
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

}  // namespace

std::shared_ptr<PixelBuffer> PixelBuffer::create(PixelFormat format, int width, int height) {
    return std::make_shared<PixelBuffer>(format, width, height);
}

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height) : format_(format), width_(width), height_(height) {
    if (width <= 0 || height <= 0 || (format == PixelFormat::NV12 && (width % 2 || height % 2))) {
        throw std::invalid_argument("pixel buffer size");
    }
    size_t offset = 0;
    auto addPlane = [&](int planeWidth, int planeHeight, size_t bytesPerSample) {
        size_t bytesPerRow = alignedRow(size_t(planeWidth) * bytesPerSample);
        planes_.push_back(Plane{planeWidth, planeHeight, bytesPerRow, offset});
        offset += bytesPerRow * size_t(planeHeight);
    };
    if (format == PixelFormat::BGRA) {
        addPlane(width, height, 4);
    } else {
        addPlane(width, height, 1);
        addPlane(width / 2, height / 2, 2);
    }
    // Room after the last row for readers that load whole vectors.
    memory_.assign(offset + kRowAlignment, 0);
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
    return memory_.data() + planes_.at(plane).offset;
}

const uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) const {
    return memory_.data() + planes_.at(plane).offset;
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
    if (idle_.size() < kMostIdle) idle_.push_back(std::move(returned));
}

size_t PixelBufferPool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace media
