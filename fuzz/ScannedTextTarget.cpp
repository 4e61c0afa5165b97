// The text of a scanned QR code (at most what a QR code holds), and a typed or linked code,
// through the readers that take a connect code out of them. Whatever the text, a code taken is
// eight of A-Z and 0-9: it goes into addresses, topics and file names.
#include <algorithm>
#include <optional>
#include <string>

#include "core/ConnectCode.h"
#include "core/widgets/QZQRKit.h"
#include "fuzz/FuzzTargets.h"

namespace {

constexpr size_t kLargestQrText = 7089;  // a version 40 code of digits

void checkCode(const std::optional<std::string>& code) {
    if (!code) return;
    if (code->size() != 8 ||
        !std::all_of(code->begin(), code->end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
        fuzzCheckFailed("a connect code that is not eight of A-Z and 0-9");
    }
}

}  // namespace

void fuzzScannedText(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), std::min(size, kLargestQrText));
    checkCode(QZQRKit::codeFromScannedString(text));
    checkCode(ConnectCode::normalized(text));
}
