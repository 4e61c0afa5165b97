/*
 * Reads MP4 boxes in place with pread: each atom is a payload position and length in the caller's
 * file, and nextChild walks its children by parsing big-endian size and type headers.
 */
#include "camera/publish/YMMP4Atom.h"

#include <unistd.h>

namespace {

uint64_t bigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

std::shared_ptr<YMMP4Atom> YMMP4Atom::atomAt(int64_t offset, int64_t size, uint32_t type, int file) {
    return std::make_shared<YMMP4Atom>(file, offset, size, type);
}

std::vector<uint8_t> YMMP4Atom::readAt(int64_t offset, int64_t size) const {
    if (offset < 0 || size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Offsets are relative to the payload; a failed read gives an empty vector.
    ssize_t got = pread(file_, bytes.data(), bytes.size(), offset_ + offset);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

std::shared_ptr<YMMP4Atom> YMMP4Atom::nextChild() {
    if (nextChild_ > length_ - 8) return nullptr;
    auto header = readAt(nextChild_, 8);
    if (header.size() < 8) return nullptr;
    int64_t size = static_cast<int64_t>(bigEndian(header.data(), 4));
    uint32_t type = static_cast<uint32_t>(bigEndian(header.data() + 4, 4));
    int64_t headerLength = 8;
    // Size 0 runs to the parent's end; size 1 takes a 64-bit size after the type, with a 16-byte
    // header.
    if (size == 0) {
        size = length_ - nextChild_;
    } else if (size == 1) {
        auto large = readAt(nextChild_ + 8, 8);
        if (large.size() < 8) return nullptr;
        size = static_cast<int64_t>(bigEndian(large.data(), 8));
        headerLength = 16;
    }
    if (type == fourCC("uuid")) headerLength += 16;
    if (size < headerLength || nextChild_ + size > length_) return nullptr;
    // Example: a 24-byte child with a plain header at cursor 0 gets payload offset_+8, length 16,
    // and the cursor moves to 24.
    auto child = atomAt(offset_ + nextChild_ + headerLength, size - headerLength, type, file_);
    nextChild_ += size;
    return child;
}

std::shared_ptr<YMMP4Atom> YMMP4Atom::childOfType(uint32_t type, int64_t startAt) {
    setChildOffset(startAt);
    while (auto child = nextChild()) {
        if (child->type() == type) return child;
    }
    return nullptr;
}
