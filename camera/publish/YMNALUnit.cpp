/*
 * Reads a NAL unit's payload bit by bit, skipping the one-byte header and dropping an 0x03 byte
 * after two zero bytes; reads past the end give zeros.
 */
#include "camera/publish/YMNALUnit.h"

YMNALUnit::YMNALUnit(const uint8_t* start, size_t size)
    : start_(start), payload_(size > 0 ? start + 1 : start), size_(size > 0 ? static_cast<int32_t>(size - 1) : 0) {}

uint8_t YMNALUnit::nextByte() {
    while (index_ < size_) {
        uint8_t byte = payload_[index_++];
        if (byte == 0x03 && zeros_ >= 2) {
            zeros_ = 0;
            continue;
        }
        zeros_ = byte == 0 ? zeros_ + 1 : 0;
        return byte;
    }
    return 0;
}

uint32_t YMNALUnit::getBit() {
    if (bitsLeft_ == 0) {
        byte_ = nextByte();
        bitsLeft_ = 8;
    }
    --bitsLeft_;
    return (byte_ >> bitsLeft_) & 1;
}

uint32_t YMNALUnit::getBits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | getBit();
    return value;
}

uint32_t YMNALUnit::getUE() {
    // From 32 leading zeros on the value no longer fits 32 bits: such input is rejected.
    int zeros = 0;
    while (getBit() == 0) {
        if (++zeros >= 32) return 0;
    }
    // Exp-Golomb: bits 00111 give two zeros, then 11 is 3, so (4-1)+3 = 6.
    return ((1u << zeros) - 1) + getBits(zeros);
}
