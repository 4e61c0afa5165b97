#pragma once
// One box of an MP4/QuickTime file, read in place: its payload position and length in the file,
// its type, and a walk over its child boxes (64-bit sizes, "to the end" sizes and 'uuid' boxes
// handled). A child that claims more than its parent holds, or less than its own header, ends
// the walk. The file descriptor belongs to the caller and must outlive the atoms.
#include <cstdint>
#include <memory>
#include <vector>

class YMMP4Atom {
public:
    static constexpr uint32_t fourCC(const char (&code)[5]) {
        return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
               (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
    }

    static std::shared_ptr<YMMP4Atom> atomAt(int64_t offset, int64_t size, uint32_t type, int file);

    // Bytes at a position within the payload; fewer when the file ends first.
    std::vector<uint8_t> readAt(int64_t offset, int64_t size) const;
    void setChildOffset(int64_t offset) { nextChild_ = offset; }
    std::shared_ptr<YMMP4Atom> nextChild();
    std::shared_ptr<YMMP4Atom> childOfType(uint32_t type, int64_t startAt);

    uint32_t type() const { return type_; }
    int64_t length() const { return length_; }
    int64_t offset() const { return offset_; }

    YMMP4Atom(int file, int64_t offset, int64_t length, uint32_t type)
        : file_(file), offset_(offset), length_(length), type_(type) {}

private:
    int file_;
    int64_t offset_;
    int64_t length_;
    uint32_t type_;
    int64_t nextChild_ = 0;
};
