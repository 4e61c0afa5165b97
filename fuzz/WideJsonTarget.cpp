// Wide JSON as a hostile service, broker or push network could send it: a text as large as its
// kind may be (4 MiB for a reply), made of one element the input chooses, repeated side by side
// in a list, as an object's members or standing alone. The element may be objects of many or long
// keys, arrays, long strings of plain text, escapes or multi-byte characters, long numbers, or
// nesting up to and just past the depth limit, and a container repeats one child's shape. The
// input only chooses the shape, so every input brings the parser megabytes of valid JSON. Reading
// the text (or refusing it) and letting the value go may take the thread a second per 4 MiB; a
// text within every limit must be read.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "fuzz/FuzzTargets.h"
#include "fuzz/ShapeReader.h"
#include "platform/base/OutsideJson.h"
#include "tests/support/ThreadCpuTime.h"

namespace {

using base::OutsideJson::Kind;

constexpr double kSecondsPer4MiB = 1.0;
// Small texts get a floor: a page fault or two is not a slow shape.
constexpr double kLeastBudgetSeconds = 0.05;
// The JSON library is headers, compiled here with the sanitizers' checks on every access when they
// are on (clang names them only through __has_feature): ten to forty times slower. The fuzzers'
// tree then writes a sixteenth of the size, whose time a slow shape still shows, against the budget
// for that size (the time a 4 MiB text is read in, at full size, is checked where the corpus is
// replayed without the sanitizers).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVIK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZORVIK_ADDRESS_SANITIZER)
constexpr size_t kShrink = 16;
#if defined(__OPTIMIZE__)
constexpr double kSlowdown = 10;  // the fuzzers' tree, at -O1
#else
// Unoptimised: the sanitizer tree, and the fuzzers' tree as the replay builds it (coverage counters
// on every branch as well): deep pairs there take up to twice the sanitizer tree's time.
constexpr double kSlowdown = 40;
#endif
#else
constexpr size_t kShrink = 1;
constexpr double kSlowdown = 1;
#endif

// A JSON value as text, with what the depth and element limits count in it.
struct Piece {
    std::string text;
    int depth = 0;  // arrays and objects open at once, at most
    size_t elements = 0;  // arrays, objects and commas
    bool inRange = true;  // false when a number is beyond a double's range, which the library refuses
};

// An object's member names: one stem, alike or numbered so that none repeats.
struct Keys {
    std::string stem;
    bool numbered = false;
};

// `count` copies of `part`, in doublings.
std::string copies(std::string_view part, size_t count) {
    const size_t size = part.size() * count;
    std::string text;
    text.reserve(size);
    if (count > 0) text = part;
    while (text.size() < size) text.append(text, 0, std::min(text.size(), size - text.size()));
    return text;
}

// Writes values of the shape the input chooses into at most `room` bytes (a few bytes a level
// more when even the smallest value does not fit), so what is written stays valid JSON. A
// container writes its child once, in its share of the room, and repeats the copy (a number on each
// key where the keys are numbered) until its count or its room runs out: the text takes time
// linear in its size to write.
class WideJsonWriter {
public:
    explicit WideJsonWriter(ShapeReader& shape) : shape_(shape) {}

    // A list of copies of one element between `open` and `close` until the room is full; with
    // keys, an object whose members are numbered so that none repeats.
    Piece repeated(std::string_view open, std::string_view close, bool keyed, int depthLeft, size_t room) {
        const Keys keys{"k", true};
        return container(open, close, keyed ? &keys : nullptr, depthLeft, room, SIZE_MAX);
    }

    Piece value(int depthLeft, size_t room) {
        if (room < 2) return {"0"};
        switch (shape_.byte() % 6) {
            case 0: {
                // Up to 255 members with keys of one stem up to 4095 bytes long, numbered or all alike.
                const size_t members = depthLeft > 0 ? shape_.byte() : 0;
                Keys keys{std::string(shape_.word() % 4096, 'k')};
                keys.numbered = shape_.byte() & 1;
                return container("{", "}", &keys, depthLeft, room, members);
            }
            case 1: return container("[", "]", nullptr, depthLeft, room, depthLeft > 0 ? shape_.word() : 0);
            case 2: return string(room);
            case 3: return number(room);
            case 4: return {std::array{"true", "false", "null"}[shape_.byte() % 3]};
            default: return {"[]", 1, 1};
        }
    }

private:
    // Members (with keys) or elements, all of one shape.
    Piece container(std::string_view open, std::string_view close, const Keys* keys, int depthLeft, size_t room,
                    size_t count) {
        const int levels = static_cast<int>(std::count(open.begin(), open.end(), '[') + std::count(open.begin(), open.end(), '{'));
        Piece piece{std::string(open), levels, static_cast<size_t>(levels)};
        const size_t closing = close.size();
        if (count == 0 || room < piece.text.size() + closing + 1) {
            piece.text += close;
            return piece;
        }
        // A counted container shares its room among its children; an uncounted one holds copies of
        // whatever size its child takes.
        const size_t keyRoom = keys ? keys->stem.size() + 3 + 20 : 0;
        const size_t childRoom = (room - piece.text.size() - closing) / (count == SIZE_MAX ? 1 : count);
        const Piece child = value(depthLeft - 1, childRoom - std::min(childRoom, keyRoom));
        piece.depth += child.depth;
        piece.inRange = child.inRange;
        for (size_t i = 0; i < count; ++i) {
            std::string key;
            if (keys) key = "\"" + keys->stem + (keys->numbered ? std::to_string(i) : "") + "\":";
            if (piece.text.size() + key.size() + child.text.size() + 1 + closing > room && i > 0) break;
            if (i > 0) piece.text += ',';
            piece.text += key;
            piece.text += child.text;
            piece.elements += child.elements + (i > 0 ? 1 : 0);
        }
        piece.text += close;
        return piece;
    }

    // Up to two million pieces of one kind: plain letters, escapes, UTF-8 or surrogate pairs.
    Piece string(size_t room) {
        static constexpr std::array<std::string_view, 9> kPieces = {
            "a", "\\u00e9", "\\n", "\u00e9", "\\ud83d\\ude00", "\U0001F600", "\\\"", "\\\\", "\\/"};
        const size_t wanted = static_cast<size_t>(shape_.word()) << (shape_.byte() % 6);
        const std::string_view part = kPieces[shape_.byte() % kPieces.size()];
        return {"\"" + copies(part, std::min(wanted, (room - 2) / part.size())) + "\""};
    }

    // Up to two million digits: an integer, a fraction, an exponent or both.
    Piece number(size_t room) {
        const size_t wanted = static_cast<size_t>(shape_.word()) << (shape_.byte() % 6);
        const unsigned form = shape_.byte();
        std::string text = form & 0x80 ? "-" : "";
        text += std::array{"1", "0.", "1e", "1.5e-"}[form % 4];
        text += '1';
        const size_t digits = std::min(wanted, room - std::min(room, text.size()));
        // Past 1.8e308: an integer of 310 digits or more, an exponent of 1000 or more.
        const bool inRange = !(form % 4 == 0 && digits >= 308) && !(form % 4 == 2 && digits >= 3);
        return {text + std::string(digits, static_cast<char>('0' + (form >> 2) % 10)), 0, 0, inRange};
    }

    ShapeReader& shape_;
};

}  // namespace

void fuzzWideJson(const uint8_t* data, size_t size) {
    ShapeReader shape(data, size);
    const Kind kind = std::array{Kind::serviceReply, Kind::mqttPayload, Kind::push}[shape.byte() % 3];
    const size_t maxBytes = base::OutsideJson::maxBytes(kind);
    WideJsonWriter writer(shape);
    const unsigned layout = shape.byte();
    // Up to three levels past the limit, so that both sides of it are met.
    const int depthLeft = static_cast<int>(shape.byte() % (base::OutsideJson::kMaxDepth + 4));
    // Room for what closes the text when the smallest values do not fit: a few bytes a level.
    const size_t written = maxBytes / kShrink;
    const size_t room = written - std::min<size_t>(written / 8, 512);
    Piece json;
    switch (layout % 4) {
        case 0: json = writer.repeated("{\"data\":[", "]}", false, depthLeft, room); break;
        case 1: json = writer.repeated("[", "]", false, depthLeft, room); break;
        case 2: json = writer.repeated("{", "}", true, depthLeft, room); break;
        default: json = writer.value(depthLeft, room); break;
    }
    const std::string& text = json.text;

    const double started = test::threadCpuSeconds();
    const bool accepted = !base::OutsideJson::parse(text, kind).is_discarded();
    const double spent = test::threadCpuSeconds() - started;
    const double budget =
        std::max(kLeastBudgetSeconds, kSecondsPer4MiB * static_cast<double>(text.size()) / (4 << 20)) * kSlowdown;
    if (spent > budget) fuzzCheckFailed("a wide JSON text took over a second per 4 MiB to read");
    const bool withinLimits = json.inRange && text.size() <= maxBytes && json.depth <= base::OutsideJson::kMaxDepth &&
                              json.elements <= base::OutsideJson::maxElements(kind);
    if (withinLimits && !accepted) fuzzCheckFailed("a valid JSON text within every limit was refused");
}
