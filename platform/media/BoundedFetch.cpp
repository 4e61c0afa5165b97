/*
 * Wraps each FFmpeg fetch of an input in an AVIOContext that hands reads through to the inner
 * fetch and, once the first bytes show playlist text, measures every later chunk and spends it
 * from the input's shared PlaylistBudget. watch() builds the wrapper, isWatched() recognises it by
 * its read callback, and close() frees the wrapper with the fetch it owns. The budget adds up
 * across all fetches until renew(). The first bound crossed records a refusal, and from then on
 * every read of every watched fetch fails with EFBIG.
 */
#include "platform/media/BoundedFetch.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace media {

// Totals grow before the checks, so a chunk that crosses a bound is still counted. The refusal
// names the first bound crossed, checked in the order bytes, entries, variants. For example, 4,000
// entries read so far plus a chunk of 100 gives 4,100, which is over 4,096, so spend() returns
// false.
bool PlaylistBudget::spend(const PlaylistText& text) {
    // Nothing more is added once spent, so the recorded refusal stays the first one.
    if (spent()) return false;
    read_.bytes += text.bytes;
    read_.entries += text.entries;
    read_.variants += text.variants;
    if (read_.bytes > kMaxBytes) {
        refusal_ = "playlist text over " + std::to_string(kMaxBytes) + " bytes";
    } else if (read_.entries > kMaxEntries) {
        refusal_ = "playlists of more than " + std::to_string(kMaxEntries) + " entries";
    } else if (read_.variants > kMaxVariants) {
        refusal_ = "playlists of more than " + std::to_string(kMaxVariants) + " variants and renditions";
    }
    return !spent();
}

// Clearing the refusal is what makes spent() false again.
void PlaylistBudget::renew() {
    read_ = {};
    refusal_.clear();
}

namespace {

// FFmpeg's own buffer size for a fetch.
constexpr int kFetchBufferSize = 32768;
constexpr std::string_view kPlaylistMark = "#EXTM3U";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Enough of a line's start to tell its tag.
constexpr size_t kLineStartKept = 20;

// One fetch's reading: the fetch it reads through, and whether (and how far) it is playlist text.
class WatchedFetch {
public:
    WatchedFetch(AVIOContext* fetch, PlaylistBudget& budget) : fetch_(fetch), budget_(budget) {}

    AVIOContext* fetch() const { return fetch_; }

    // A custom reader reports the end of stream as AVERROR_EOF, not 0. A spent budget fails the
    // read before the inner fetch is touched.
    static int read(void* opaque, uint8_t* buffer, int size) {
        auto& watched = *static_cast<WatchedFetch*>(opaque);
        if (watched.budget_.spent()) return AVERROR(EFBIG);
        const int got = avio_read_partial(watched.fetch_, buffer, size);
        if (got == 0) return AVERROR_EOF;
        if (got < 0) return got;
        // Bytes already read but over the budget are not delivered: the whole read fails.
        if (!watched.take(std::string_view(reinterpret_cast<const char*>(buffer), size_t(got)))) return AVERROR(EFBIG);
        return got;
    }

    // AVSEEK_SIZE asks for the length, which comes from the inner fetch. A seek leaves the kind
    // and the partial line as they were.
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto& watched = *static_cast<WatchedFetch*>(opaque);
        if (whence & AVSEEK_SIZE) return avio_size(watched.fetch_);
        return avio_seek(watched.fetch_, offset, whence & ~AVSEEK_FORCE);
    }

private:
    enum class Kind { undecided, playlist, other };

    // False once the input's budget is spent.
    bool take(std::string_view bytes) {
        if (kind_ == Kind::other) return true;
        if (kind_ == Kind::playlist) return budget_.spend(measure(bytes));
        head_.append(bytes);
        if (head_.size() < kByteOrderMark.size() + kPlaylistMark.size()) return true;
        const size_t markAt = head_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
        kind_ = std::string_view(head_).substr(markAt).starts_with(kPlaylistMark) ? Kind::playlist : Kind::other;
        // head_ is emptied before the recursive call, so the replayed bytes are not appended to it
        // a second time.
        const std::string head = std::move(head_);
        head_.clear();
        return take(head);
    }

    // What the lines that end within the bytes name.
    PlaylistText measure(std::string_view bytes) {
        PlaylistText text{.bytes = bytes.size()};
        for (const char c : bytes) {
            // The demuxer ends a line at a NUL too.
            if (c != '\n' && c != '\r' && c != '\0') {
                if (lineStart_.size() < kLineStartKept) lineStart_ += c;
                continue;
            }
            count(lineStart_, text);
            lineStart_.clear();
        }
        return text;
    }

    // A "#EXT-X-STREAM-INF:" line counts as a variant only; the address line after it is the
    // entry. "#EXT-X-MEDIA:" counts as both. "#EXTINF:" counts as nothing.
    static void count(std::string_view line, PlaylistText& text) {
        if (line.empty()) return;
        const bool rendition = line.starts_with("#EXT-X-MEDIA:");
        if (rendition || line.starts_with("#EXT-X-STREAM-INF:")) ++text.variants;
        // An address (a segment's, a variant's), a rendition or an init section.
        if (line.front() != '#' || rendition || line.starts_with("#EXT-X-MAP:")) ++text.entries;
    }

    AVIOContext* const fetch_;
    PlaylistBudget& budget_;
    Kind kind_ = Kind::undecided;
    std::string head_;       // the first bytes, until the kind is known
    std::string lineStart_;  // of the line being read
};

}  // namespace

// The context is read-only (write flag 0, no write callback). On failure the fetch is closed here,
// because the caller has handed over ownership.
AVIOContext* BoundedFetch::watch(AVIOContext* fetch, PlaylistBudget& budget) {
    auto* watched = new WatchedFetch(fetch, budget);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kFetchBufferSize));
    AVIOContext* context = buffer ? avio_alloc_context(buffer, kFetchBufferSize, 0, watched, &WatchedFetch::read,
                                                       nullptr, &WatchedFetch::seek)
                                  : nullptr;
    if (!context) {
        av_free(buffer);
        delete watched;
        avio_close(fetch);
        return nullptr;
    }
    // The inner fetch's seekability is passed on, so FFmpeg seeks the wrapper only as the fetch
    // allows.
    context->seekable = fetch->seekable;
    return context;
}

bool BoundedFetch::isWatched(const AVIOContext* context) {
    // Only WatchedFetch::read marks a watched context, so a null or foreign context gives false.
    return context && context->read_packet == &WatchedFetch::read;
}

int BoundedFetch::close(AVIOContext* context) {
    // opaque is taken before the context is freed. The context's current buffer is freed, since
    // FFmpeg may have replaced the one watch() allocated.
    auto* watched = static_cast<WatchedFetch*>(context->opaque);
    av_freep(&context->buffer);
    avio_context_free(&context);
    const int closed = avio_close(watched->fetch());
    delete watched;
    return closed;
}

}  // namespace media
