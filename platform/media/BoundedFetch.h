#pragma once
// The fetches of one player input (its address, and every playlist and segment FFmpeg opens for
// it), each watched for playlist text. FFmpeg's HLS demuxer keeps every segment, variant and
// rendition of a playlist it reads (hundreds of bytes a segment, about 17 KB a variant), however
// many the playlist names: a playlist of a million segments held hundreds of megabytes, a master
// of 200,000 variants gigabytes. A fetch whose first bytes are "#EXTM3U" (after a byte-order
// mark, if any: the only text that demuxer takes for a playlist) is playlist text, spent from the
// input's PlaylistBudget; once the budget is spent its reads fail. Any other fetch (a segment, a
// movie file, an RTMP stream) passes as it comes.
//
// Not thread-safe: FFmpeg calls it on the thread that reads the input.
#include <cstddef>
#include <string>
#include <string_view>

struct AVIOContext;

namespace media {

// What playlist text names: each line that names a segment or a variant, and each rendition and
// init section, is an entry; variants and renditions, which the demuxer keeps at about 17 KB each,
// are counted apart too.
struct PlaylistText {
    size_t bytes = 0;
    size_t entries = 0;
    size_t variants = 0;
};

// What an input may read as playlist text before it yields a packet: kMaxBytes bytes, kMaxEntries
// entries of which at most kMaxVariants variants and renditions; far above a live playlist (a few
// segments), an hour of two-second segments (1,800) or a master playlist (a few dozen variants).
class PlaylistBudget {
public:
    static constexpr size_t kMaxBytes = 1 << 20;
    static constexpr size_t kMaxEntries = 4096;
    static constexpr size_t kMaxVariants = 256;

    // False once a bound is passed, and from then on until renew().
    bool spend(const PlaylistText& text);
    bool spent() const { return !refusal_.empty(); }
    // Why the budget is spent: "playlist text over ..."; empty while it is not.
    const std::string& refusal() const { return refusal_; }
    // A packet came: what is read from now on counts afresh (a live playlist is read again and
    // again, each reading replacing the last).
    void renew();

private:
    PlaylistText read_;
    std::string refusal_;
};

namespace BoundedFetch {

// An AVIOContext that reads through `fetch` (opened by FFmpeg's own io_open) and spends its
// playlist text from `budget`; it owns `fetch`. Null when out of memory (`fetch` is then closed).
AVIOContext* watch(AVIOContext* fetch, PlaylistBudget& budget);
// Whether `context` is one made by watch().
bool isWatched(const AVIOContext* context);
// Closes a context made by watch() and the fetch it reads through.
int close(AVIOContext* context);

}  // namespace BoundedFetch

}  // namespace media
