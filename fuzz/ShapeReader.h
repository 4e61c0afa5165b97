#pragma once
// For targets that write their input's shape themselves (a valid file or text that reaches the slow
// paths, instead of a syntax error): the fuzzer's bytes read as choices, a byte at a time, zeros
// once they run out.
#include <cstddef>
#include <cstdint>

class ShapeReader {
public:
    ShapeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned word() { return byte() << 8 | byte(); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};
