#pragma once
// Reads bits out of one H.264 NAL unit the way the syntax is coded: the one-byte header is
// skipped, emulation-prevention bytes (the 03 after two zero bytes) are dropped, bits come most
// significant first, and unsigned Exp-Golomb values decode as 2^k - 1 + b. Reading past the end
// gives zero bits; an Exp-Golomb prefix of 32 zero bits or more (a value beyond 32 bits) gives 0.
#include <cstddef>
#include <cstdint>

class YMNALUnit {
public:
    YMNALUnit(const uint8_t* start, size_t size);
    virtual ~YMNALUnit() = default;

    int type() const { return size_ > 0 ? start_[0] & 0x1F : 0; }
    uint32_t getBit();
    uint32_t getBits(int count);
    uint32_t getUE();

private:
    uint8_t nextByte();

    const uint8_t* start_;
    const uint8_t* payload_;
    int32_t size_;
    int32_t index_ = 0;
    int32_t bitsLeft_ = 0;
    uint8_t byte_ = 0;
    int32_t zeros_ = 0;
};
