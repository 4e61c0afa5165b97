#include "platform/media/PlaybackRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/base/BoundedJoin.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/media/AnnouncedPictureSize.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/BoundedFetch.h"
#include "platform/media/DecodedPictureConverter.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/PlaybackClock.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/net/HostResolver.h"

namespace media {

namespace {

// Longest real-time nap between looks at a manual clock, which moves without waking anyone.
constexpr auto kManualClockNap = std::chrono::milliseconds(5);
// A zero reconnect wait would spin against a server that refuses at once.
constexpr double kShortestReconnectWait = 0.25;
// Fetches an input may make (playlists and segments) before it yields a packet: a playlist
// that names itself would otherwise be fetched again and again until the network deadline.
constexpr int kMostFetchesPerPacket = 64;
// Packets the reading thread may queue before it waits for the playing thread.
constexpr size_t kMostQueuedPackets = 512;
// Live inputs are probed as little as the format allows and what the probe read is not kept:
// the streams' parameters come with the stream itself, and a longer probe only delays the first
// picture and adds its age to the delay behind the source. Streams found later are announced as
// they turn up.
constexpr const char* kLiveProbeSize = "32";
constexpr const char* kLiveAnalyzeMicros = "0";

using SteadyClock = std::chrono::steady_clock;

// How long to wait for a time `remaining` seconds of the clock away: all of it on the real clock
// (a stop or a pause wakes the wait), in naps on a manual clock.
std::chrono::duration<double> wakeAfter(double remaining) {
    const std::chrono::duration<double> wait(remaining);
    return base::Clock::isManual() ? std::min<std::chrono::duration<double>>(wait, kManualClockNap) : wait;
}

void prepareNetwork() {
    static std::once_flag once;
    std::call_once(once, [] {
        ffmpeg::prepare();
        avformat_network_init();
    });
}

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ParametersDeleter {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersDeleter>;

// The address FFmpeg opens: a file path as it is, a network address with a ".localhost" host
// replaced by loopback (the Host header keeps the name for http).
struct InputAddress {
    std::string url;
    std::string authority;  // host[:port] as written; empty for files
    std::string host;
    bool network = false;
};

std::optional<InputAddress> inputAddress(const std::string& address) {
    InputAddress input;
    const size_t scheme = address.find("://");
    if (address.starts_with("file:") || scheme == std::string::npos) {
        input.url = address.starts_with("file://") ? address.substr(7)
                    : address.starts_with("file:") ? address.substr(5)
                                                   : address;
        return input;
    }
    input.network = true;
    const size_t authorityStart = scheme + 3;
    const size_t authorityEnd = std::min(address.find_first_of("/?#", authorityStart), address.size());
    input.authority = address.substr(authorityStart, authorityEnd - authorityStart);
    const size_t hostStart = input.authority.find('@') + 1;  // 0 without user info
    if (input.authority.compare(hostStart, 1, "[") == 0) {    // IPv6 literals need no resolving
        input.url = address;
        input.host = input.authority.substr(hostStart);
        return input;
    }
    const size_t portStart = std::min(input.authority.find(':', hostStart), input.authority.size());
    input.host = input.authority.substr(hostStart, portStart - hostStart);
    const bool local = input.host == "localhost" || input.host.ends_with(".localhost");
    if (!local) {
        input.url = address;  // FFmpeg's own resolver, bounded by the interrupt callback
        return input;
    }
    std::string numeric = net::resolveHost(input.host);
    if (numeric.empty()) return std::nullopt;
    if (numeric.find(':') != std::string::npos) numeric = "[" + numeric + "]";
    input.url = address.substr(0, authorityStart) + input.authority.substr(0, hostStart) + numeric +
                input.authority.substr(portStart) + address.substr(authorityEnd);
    return input;
}

AVDictionary* openOptions(const InputAddress& address, const PlaybackParams& params) {
    AVDictionary* options = nullptr;
    if (params.live) {
        av_dict_set(&options, "rtmp_live", "live", 0);
        av_dict_set(&options, "probesize", kLiveProbeSize, 0);
        av_dict_set(&options, "analyzeduration", kLiveAnalyzeMicros, 0);
        av_dict_set(&options, "fflags", "nobuffer", 0);
    }
    // The HLS demuxer reuses a playlist's connection only through FFmpeg's own fetch, not through
    // the bounded one that stands in for it.
    if (address.network) av_dict_set(&options, "http_persistent", "0", 0);
    return options;
}

// The address is on the input's own origin: the loopback address that stands in for its host name.
bool onInputOrigin(const InputAddress& address, std::string_view url) {
    const std::string_view input = address.url;
    const size_t authorityEnd = std::min(input.find_first_of("/?#", input.find("://") + 3), input.size());
    const std::string_view origin = input.substr(0, authorityEnd);
    return url.starts_with(origin) &&
           (url.size() == origin.size() || std::string_view("/?#").find(url[origin.size()]) != std::string_view::npos);
}

// What every fetch of a network input takes, the input's own and those nested in it (FFmpeg's HLS
// demuxer hands its playlist reloads and segments only a few of the caller's options, none of
// TLS): the network timeout, the input's host name on its own origin, and the certificate checks
// of https, against that name on its own origin.
void addFetchOptions(AVDictionary** options, const InputAddress& address, double networkTimeout, std::string_view url) {
    if (!address.network) return;
    av_dict_set_int(options, "rw_timeout", static_cast<int64_t>(networkTimeout * 1e6), AV_DICT_DONT_OVERWRITE);
    const bool http = url.starts_with("http://") || url.starts_with("https://");
    const bool ownOrigin = onInputOrigin(address, url);
    if (http && ownOrigin) {
        av_dict_set(options, "headers", ("Host: " + address.authority + "\r\n").c_str(), AV_DICT_DONT_OVERWRITE);
    }
    if (!url.starts_with("https://")) return;
    av_dict_set(options, "tls_verify", "1", 0);
    if (ownOrigin) av_dict_set(options, "verifyhost", address.host.c_str(), 0);
    const std::string extraCa = base::Config::shared().string(base::ConfigKey::kExtraCaFile);
    if (!extraCa.empty()) av_dict_set(options, "ca_file", extraCa.c_str(), 0);
}

// What the reading thread hands the playing thread, in order.
struct Item {
    enum class Kind {
        begin,   // an input was opened; `origin` is its start time in seconds (NaN when unknown)
        stream,  // the first packet of a stream to decode follows
        packet,
        end,     // the input is gone; `last` when no other input follows
    };
    Kind kind = Kind::packet;
    double origin = std::nan("");
    int streamIndex = -1;
    AVMediaType mediaType = AVMEDIA_TYPE_UNKNOWN;
    AVRational timeBase{1, 1000};
    ParametersPtr parameters;
    PacketPtr packet;
    bool last = false;
};

// One opened input: the format context, the deadline its blocking calls are bound by and the
// budget of playlist text it may read.
class Input {
public:
    ~Input() {
        avformat_close_input(&format_);
        // Handed to FFmpeg as the caller's own, so closed here.
        if (addressFetch_) BoundedFetch::close(addressFetch_);
    }

    static std::unique_ptr<Input> open(const PlaybackParams& params, const std::atomic<bool>& stopRequested,
                                       std::string& error) {
        prepareNetwork();
        const auto address = inputAddress(params.address);
        if (!address) {
            error = "cannot resolve the host of " + params.address;
            return nullptr;
        }
        auto input = std::unique_ptr<Input>(new Input(stopRequested, address->network ? params.networkTimeout : 0));
        input->address_ = *address;
        input->format_ = avformat_alloc_context();
        input->format_->interrupt_callback = {&Input::isInterrupted, input.get()};
        // Every fetch goes through openChecked and closeChecked, the address's own and the nested
        // ones (playlists, segments).
        input->defaultOpen_ = input->format_->io_open;
        input->defaultClose_ = input->format_->io_close2;
        input->format_->opaque = input.get();
        input->format_->io_open = &Input::openChecked;
        input->format_->io_close2 = &Input::closeChecked;
        AVDictionary* options = openOptions(*address, params);
        input->armDeadline();
        // FFmpeg's own open compares what it opens with the input's address, which
        // avformat_open_input sets only later.
        input->format_->url = av_strdup(address->url.c_str());
        int opened = openChecked(input->format_, &input->addressFetch_, address->url.c_str(), AVIO_FLAG_READ, &options);
        av_freep(&input->format_->url);
        if (opened >= 0) {
            input->format_->pb = input->addressFetch_;
            opened = avformat_open_input(&input->format_, address->url.c_str(), nullptr, &options);
        }
        av_dict_free(&options);
        if (opened < 0) {
            error = input->failure(opened);
            return nullptr;
        }
        // The probe of a live input decodes sound only: a stream's streams appear while it reads,
        // too late for options, and a picture is decoded only once the reader has checked its
        // size.
        if (params.live) input->format_->codec_whitelist = av_strdup(ffmpeg::soundDecoderNames().c_str());
        input->armDeadline();
        if (const int found = input->findStreamInfo(); found < 0) {
            error = input->failure(found);
            return nullptr;
        }
        return input;
    }

    // Seconds; NaN when the input does not say.
    double startTime() const {
        return format_->start_time == AV_NOPTS_VALUE ? std::nan("") : double(format_->start_time) / AV_TIME_BASE;
    }

    // 0, AVERROR_EOF or another error.
    int read(AVPacket* packet) {
        armDeadline();
        const int got = av_read_frame(format_, packet);
        if (got == 0) {
            fetches_ = 0;
            playlistBudget_.renew();
        }
        return got;
    }

    AVStream* stream(int index) const { return format_->streams[index]; }

private:
    // The probe's decoders keep to the players' picture limit too.
    int findStreamInfo() {
        std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
        for (AVDictionary*& streamOptions : options) av_dict_set_int(&streamOptions, "max_pixels", kLargestPlayedPicture, 0);
        const int found = avformat_find_stream_info(format_, options.empty() ? nullptr : options.data());
        for (AVDictionary*& streamOptions : options) av_dict_free(&streamOptions);
        return found;
    }

public:

    std::string failure(int code) const {
        if (playlistBudget_.spent()) return playlistBudget_.refusal();
        if (timedOut_) return "no answer within the network timeout";
        if (fetches_ > kMostFetchesPerPacket) return "more than " + std::to_string(kMostFetchesPerPacket) + " fetches without a packet";
        return ffmpeg::errorText(code);
    }

private:
    Input(const std::atomic<bool>& stopRequested, double timeout) : stopRequested_(stopRequested), timeout_(timeout) {}

    void armDeadline() {
        deadline_ = timeout_ > 0 ? SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                            std::chrono::duration<double>(timeout_))
                                 : SteadyClock::time_point::max();
    }

    static int openChecked(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                           AVDictionary** options) {
        auto* input = static_cast<Input*>(format->opaque);
        if (++input->fetches_ > kMostFetchesPerPacket) return AVERROR(ELOOP);
        AVDictionary* own = nullptr;
        AVDictionary** used = options ? options : &own;
        addFetchOptions(used, input->address_, input->timeout_, url);
        const int opened = input->defaultOpen_(format, pb, url, flags, used);
        av_dict_free(&own);
        if (opened < 0) return opened;
        *pb = BoundedFetch::watch(*pb, input->playlistBudget_);
        return *pb ? 0 : AVERROR(ENOMEM);
    }

    static int closeChecked(AVFormatContext* format, AVIOContext* pb) {
        if (BoundedFetch::isWatched(pb)) return BoundedFetch::close(pb);
        return static_cast<Input*>(format->opaque)->defaultClose_(format, pb);
    }

    static int isInterrupted(void* opaque) {
        auto* input = static_cast<Input*>(opaque);
        if (input->stopRequested_) return 1;
        if (input->playlistBudget_.spent()) return 1;
        // The demuxer takes a failed fetch for a missing segment and goes on: this ends its call.
        if (input->fetches_ > kMostFetchesPerPacket) return 1;
        if (SteadyClock::now() < input->deadline_) return 0;
        input->timedOut_ = true;
        return 1;
    }

    AVFormatContext* format_ = nullptr;
    InputAddress address_;
    int (*defaultOpen_)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    int (*defaultClose_)(AVFormatContext*, AVIOContext*) = nullptr;
    AVIOContext* addressFetch_ = nullptr;
    PlaylistBudget playlistBudget_;
    const std::atomic<bool>& stopRequested_;
    const double timeout_;
    SteadyClock::time_point deadline_ = SteadyClock::time_point::max();
    bool timedOut_ = false;
    int fetches_ = 0;  // since the last packet
};

// Decodes one stream: pictures into NV12 (or, for other layouts, BGRA) buffers of a pool, sound
// into 16-bit PCM of the output's format.
class StreamDecoder {
public:
    ~StreamDecoder() {
        swr_free(&resampler_);
        avcodec_free_context(&codec_);
    }

    // Null when the stream cannot be decoded.
    static std::unique_ptr<StreamDecoder> make(const AVCodecParameters& parameters, AVRational timeBase, bool live) {
        const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
        if (!codec) return nullptr;
        auto decoder = std::unique_ptr<StreamDecoder>(new StreamDecoder(parameters.codec_type, timeBase));
        decoder->codec_ = avcodec_alloc_context3(codec);
        if (!decoder->codec_ || avcodec_parameters_to_context(decoder->codec_, &parameters) < 0) return nullptr;
        decoder->codec_->pkt_timebase = timeBase;
        decoder->codec_->max_pixels = kLargestPlayedPicture;
        if (live) {
            // Frame threads would hold pictures back; a live picture goes out as soon as it is decoded.
            decoder->codec_->thread_count = 1;
            decoder->codec_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        } else {
            decoder->codec_->thread_count = 0;
        }
        if (avcodec_open2(decoder->codec_, codec, nullptr) < 0) return nullptr;
        return decoder;
    }

    AVMediaType type() const { return type_; }

    // False only for a failure that ends decoding; a damaged packet costs its own media.
    bool send(const AVPacket* packet) {
        const int sent = avcodec_send_packet(codec_, packet);
        return sent >= 0 || sent == AVERROR_INVALIDDATA || sent == AVERROR_EOF;
    }
    bool receive(AVFrame* frame) { return avcodec_receive_frame(codec_, frame) == 0; }

    // The frame's time in seconds; frames without one follow the previous frame.
    double timeOf(const AVFrame* frame) {
        const int64_t stamp = frame->best_effort_timestamp;
        const double time = stamp == AV_NOPTS_VALUE ? nextTime_ : double(stamp) * av_q2d(timeBase_);
        timestampsJumped_ = hasTimed_ && std::abs(time - nextTime_) > PlaybackClock::kTimestampJump;
        hasTimed_ = true;
        double duration = 0;
        if (type_ == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0) {
            duration = double(frame->nb_samples) / frame->sample_rate;
        } else if (frame->pkt_duration > 0) {
            duration = double(frame->pkt_duration) * av_q2d(timeBase_);
        }
        nextTime_ = time + duration;
        return time;
    }

    // The last frame's time broke from the frames before it.
    bool timestampsJumped() const { return timestampsJumped_; }

    std::shared_ptr<PixelBuffer> picture(const AVFrame* frame) { return converter_.convert(*frame); }

    // The frame's sound, resampled to the format.
    void sound(const AVFrame* frame, const PcmFormat& format, std::vector<int16_t>& block) {
        block.clear();
        if (!prepareResampler(frame, format)) return;
        const int room = swr_get_out_samples(resampler_, frame->nb_samples);
        if (room <= 0) return;
        block.resize(size_t(room) * size_t(format.channels));
        auto* destination = reinterpret_cast<uint8_t*>(block.data());
        const int converted = swr_convert(resampler_, &destination, room,
                                          const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        block.resize(size_t(std::max(converted, 0)) * size_t(format.channels));
    }

private:
    StreamDecoder(AVMediaType type, AVRational timeBase) : type_(type), timeBase_(timeBase) {}

    // (Re)made whenever the decoded sound's layout, format or rate changes.
    bool prepareResampler(const AVFrame* frame, const PcmFormat& format) {
        const bool same = resampler_ && frame->format == resampledFormat_ && frame->sample_rate == resampledRate_ &&
                          frame->ch_layout.nb_channels == resampledChannels_;
        if (same) return true;
        swr_free(&resampler_);
        AVChannelLayout input;
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&input, frame->ch_layout.nb_channels);
        } else if (av_channel_layout_copy(&input, &frame->ch_layout) < 0) {
            return false;
        }
        AVChannelLayout output;
        av_channel_layout_default(&output, format.channels);
        const int made =
            swr_alloc_set_opts2(&resampler_, &output, AV_SAMPLE_FMT_S16, int(format.sampleRate), &input,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&input);
        av_channel_layout_uninit(&output);
        if (made < 0 || swr_init(resampler_) < 0) {
            swr_free(&resampler_);
            return false;
        }
        resampledFormat_ = frame->format;
        resampledRate_ = frame->sample_rate;
        resampledChannels_ = frame->ch_layout.nb_channels;
        return true;
    }

    const AVMediaType type_;
    const AVRational timeBase_;
    AVCodecContext* codec_ = nullptr;
    double nextTime_ = 0;
    bool hasTimed_ = false;
    bool timestampsJumped_ = false;
    DecodedPictureConverter converter_;
    SwrContext* resampler_ = nullptr;
    int resampledFormat_ = -1;
    int resampledRate_ = 0;
    int resampledChannels_ = 0;
};

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

struct PlaybackRun::State {
    PlaybackParams params;
    std::shared_ptr<VideoSurface> surface;
    std::shared_ptr<AudioOutput> output;
    EventHandler handler;

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> audioEnabled{true};
    std::atomic<double> position{0};

    // Guards the queue and the times of the newest packets queued.
    std::mutex mutex;
    std::condition_variable wake;   // the queue changed, or stop
    std::condition_variable paced;  // pause or stop: what the presenter's waits for a due time heed
    std::deque<Item> queue;
    NewestQueued newestQueued;

    // Held while an event is delivered, so stop() returns only after it; recursive so a handler
    // may stop the run.
    std::recursive_mutex eventMutex;
    // The reader and the player, which hold the state themselves.
    base::BoundedJoin threads;

    void emit(PlaybackEvent event, const std::string& message = {}) {
        std::lock_guard lock(eventMutex);
        if (stopRequested && event != PlaybackEvent::stopped) return;
        if (handler) handler(event, message);
    }

    // Waits until the clock reaches the time; false when stopped first.
    bool napUntil(double time) {
        std::unique_lock lock(mutex);
        while (!stopRequested) {
            const double remaining = time - base::Clock::now();
            if (remaining <= 0) return true;
            wake.wait_for(lock, wakeAfter(remaining));
        }
        return false;
    }

    // False when stopped while waiting for room.
    bool push(Item item) {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopRequested || queue.size() < kMostQueuedPackets; });
        if (stopRequested) return false;
        if (item.kind == Item::Kind::begin) newestQueued = {};
        if (item.kind == Item::Kind::packet) {
            const AVPacket& packet = *item.packet;
            const int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
            if (stamp != AV_NOPTS_VALUE) {
                newestQueued.media = double(stamp) * av_q2d(item.timeBase);
                if (item.mediaType == AVMEDIA_TYPE_VIDEO) newestQueued.picture = newestQueued.media;
            }
        }
        queue.push_back(std::move(item));
        wake.notify_all();
        return true;
    }

    // The next item, or none after `timeout` seconds of real time without one, or on stop.
    std::optional<Item> pop(double timeout, NewestQueued* newest) {
        std::unique_lock lock(mutex);
        const bool ready = wake.wait_for(lock, std::chrono::duration<double>(timeout),
                                         [&] { return stopRequested || !queue.empty(); });
        if (!ready || stopRequested) return std::nullopt;
        Item item = std::move(queue.front());
        queue.pop_front();
        *newest = newestQueued;
        wake.notify_all();
        return item;
    }

    void readInputs();
    // The error text of a failed read, "" at the input's end or on stop.
    std::string readPackets(Input& input);
    void play();
};

namespace {

// The playing thread's side: decoders, the waits the clock asks for and what has been announced.
class Presenter {
public:
    explicit Presenter(PlaybackRun::State& state)
        : state_(state),
          frame_(av_frame_alloc()),
          clock_(state.params.live, state.params.lateTolerance, state.params.maxAhead) {}
    ~Presenter() { av_frame_free(&frame_); }

    void begin(double origin) {
        decoders_.clear();
        clock_.begin(origin);
        announcedPlaying_ = false;
        announcedSize_ = false;
        state_.position = 0;
    }

    void addStream(const Item& item) {
        if (item.parameters->codec_type == AVMEDIA_TYPE_AUDIO && !state_.output) return;
        if (auto decoder = StreamDecoder::make(*item.parameters, item.timeBase, state_.params.live)) {
            if (decoder->type() == AVMEDIA_TYPE_VIDEO) clock_.notePictureStream();
            decoders_[item.streamIndex] = std::move(decoder);
        }
    }

    void decode(const Item& item, const NewestQueued& newest) {
        const auto found = decoders_.find(item.streamIndex);
        if (found == decoders_.end()) return;
        clock_.notePacket(item.mediaType == AVMEDIA_TYPE_VIDEO, newest);
        StreamDecoder& decoder = *found->second;
        if (!decoder.send(item.packet.get())) return;
        presentDecoded(decoder);
    }

    // Plays out what the decoders still hold.
    void drain() {
        for (auto& [index, decoder] : decoders_) {
            decoder->send(nullptr);
            presentDecoded(*decoder);
        }
        decoders_.clear();
        clock_.endStreams();
        announcedPlaying_ = false;
    }

    // Called when no media came for the starved wait.
    void noteStarved() {
        if (!announcedPlaying_) return;
        announcedPlaying_ = false;
        state_.emit(PlaybackEvent::starved);
    }

    // Called between items: media that keeps arriving while the picture stands still (nothing
    // decodable, or pictures that never come due) starves the run all the same.
    void checkPictureFlow() {
        const double stalledAfter = state_.params.pictureStalledAfter;
        if (stalledAfter > 0 && clock_.picturesStoodStillFor(stalledAfter)) noteStarved();
    }

private:
    void presentDecoded(StreamDecoder& decoder) {
        while (!state_.stopRequested && decoder.receive(frame_)) {
            if (decoder.type() == AVMEDIA_TYPE_VIDEO) {
                presentPicture(decoder, frame_);
            } else if (decoder.type() == AVMEDIA_TYPE_AUDIO) {
                presentSound(decoder, frame_);
            }
            av_frame_unref(frame_);
        }
    }

    void presentPicture(StreamDecoder& decoder, const AVFrame* frame) {
        const double time = decoder.timeOf(frame);
        switch (clock_.placePicture(time, decoder.timestampsJumped())) {
            case PlaybackClock::Turn::now: break;
            case PlaybackClock::Turn::whenDue:
                if (!waitFor(time)) return;
                break;
            case PlaybackClock::Turn::skip: return;
        }
        auto picture = decoder.picture(frame);
        if (!picture) return;
        clock_.notePictureShown();
        state_.surface->put(std::move(picture));
        notePresented(time);
        if (!announcedPlaying_) {
            announcedPlaying_ = true;
            state_.emit(PlaybackEvent::playing);
        }
        if (!announcedSize_ || frame->width != width_ || frame->height != height_) {
            announcedSize_ = true;
            width_ = frame->width;
            height_ = frame->height;
            state_.emit(PlaybackEvent::pictureSize, sizeText(width_, height_));
        }
    }

    void presentSound(StreamDecoder& decoder, const AVFrame* frame) {
        const double time = decoder.timeOf(frame);
        const auto handOverAt = clock_.placeSound(time, decoder.timestampsJumped());
        if (!handOverAt || !waitFor(*handOverAt)) return;
        const PcmFormat& format = state_.output->format();
        decoder.sound(frame, format, block_);
        const auto kept = soundToHandOver(format);
        if (state_.audioEnabled && !kept.empty()) state_.output->play(kept);
        notePresented(time);
    }

    // The decoded block less what the clock leaves out of it as it is handed over now.
    std::span<const int16_t> soundToHandOver(const PcmFormat& format) {
        const std::span<const int16_t> block(block_);
        if (format.channels <= 0 || format.sampleRate <= 0 || block.empty()) return {};
        const size_t frames = block.size() / size_t(format.channels);
        const double leftOut = clock_.handOverSound(double(frames) / format.sampleRate);
        const auto skipped = std::min(frames, size_t(std::lround(leftOut * format.sampleRate)));
        return block.subspan(skipped * size_t(format.channels));
    }

    // Waits until the media time is due on the clock; a pause holds the clock. False on stop.
    bool waitFor(double time) {
        std::unique_lock lock(state_.mutex);
        while (!state_.stopRequested) {
            if (state_.paused) {
                const double pausedAt = base::Clock::now();
                state_.paced.wait(lock, [&] { return !state_.paused || state_.stopRequested; });
                clock_.hold(base::Clock::now() - pausedAt);
                continue;
            }
            const double remaining = clock_.dueAt(time) - base::Clock::now();
            if (remaining <= 0) return true;
            state_.paced.wait_for(lock, wakeAfter(remaining));
        }
        return false;
    }

    void notePresented(double time) {
        const double position = clock_.positionOf(time);
        if (position > state_.position) state_.position = position;
    }

    PlaybackRun::State& state_;
    AVFrame* frame_;
    std::map<int, std::unique_ptr<StreamDecoder>> decoders_;
    PlaybackClock clock_;
    std::vector<int16_t> block_;
    bool announcedPlaying_ = false;
    bool announcedSize_ = false;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

void PlaybackRun::State::readInputs() {
    if (!napUntil(base::Clock::now() + std::max(params.connectWait, 0.0))) return;
    while (!stopRequested) {
        emit(PlaybackEvent::opening);
        std::string error;
        if (auto input = Input::open(params, stopRequested, error)) {
            emit(PlaybackEvent::opened);
            Item begin;
            begin.kind = Item::Kind::begin;
            begin.origin = input->startTime();
            if (!push(std::move(begin))) return;
            error = readPackets(*input);
        }
        if (stopRequested) return;
        emit(error.empty() ? PlaybackEvent::ended : PlaybackEvent::failed, error);
        const bool last = !params.live;
        Item end;
        end.kind = Item::Kind::end;
        end.last = last;
        if (!push(std::move(end)) || last) return;
        emit(PlaybackEvent::reconnecting);
        if (!napUntil(base::Clock::now() + std::max(params.reconnectWait, kShortestReconnectWait))) return;
    }
}

std::string PlaybackRun::State::readPackets(Input& input) {
    // The first video and the first sound stream are played, as they turn up.
    int videoStream = -1;
    int soundStream = -1;
    // Until the pictures' size is known: a stream of pictures beyond the limit is refused before
    // anything is decoded.
    std::unique_ptr<AnnouncedPictureSize> pictureSize;
    while (!stopRequested) {
        PacketPtr packet(av_packet_alloc());
        const int read = input.read(packet.get());
        if (read == AVERROR_EOF) return "";
        if (read < 0) return stopRequested ? "" : input.failure(read);
        const AVStream* stream = input.stream(packet->stream_index);
        const AVMediaType type = stream->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        int& chosen = type == AVMEDIA_TYPE_VIDEO ? videoStream : soundStream;
        if (chosen < 0) {
            chosen = stream->index;
            Item announce;
            announce.kind = Item::Kind::stream;
            announce.streamIndex = stream->index;
            announce.timeBase = stream->time_base;
            announce.parameters.reset(avcodec_parameters_alloc());
            if (!announce.parameters || avcodec_parameters_copy(announce.parameters.get(), stream->codecpar) < 0) {
                return "out of memory";
            }
            if (!push(std::move(announce))) return "";
            if (type == AVMEDIA_TYPE_VIDEO) pictureSize = AnnouncedPictureSize::make(*stream->codecpar);
        }
        if (chosen != stream->index) continue;
        if (type == AVMEDIA_TYPE_VIDEO && pictureSize) {
            if (const auto size = pictureSize->look(*packet)) {
                if (size->pixels() > kLargestPlayedPicture) {
                    return "pictures of " + sizeText(size->width, size->height) + " are larger than the player plays";
                }
                pictureSize.reset();
            }
        }
        Item item;
        item.streamIndex = stream->index;
        item.mediaType = type;
        item.timeBase = stream->time_base;
        item.packet = std::move(packet);
        if (!push(std::move(item))) return "";
    }
    return "";
}

void PlaybackRun::State::play() {
    Presenter presenter(*this);
    while (!stopRequested) {
        NewestQueued newest;
        auto item = pop(params.starvedAfter, &newest);
        if (stopRequested) return;
        if (!item) {
            presenter.noteStarved();
            continue;
        }
        presenter.checkPictureFlow();
        switch (item->kind) {
            case Item::Kind::begin:
                presenter.begin(item->origin);
                break;
            case Item::Kind::stream:
                presenter.addStream(*item);
                break;
            case Item::Kind::packet:
                presenter.decode(*item, newest);
                break;
            case Item::Kind::end:
                presenter.drain();
                if (item->last) {
                    finished = true;
                    emit(PlaybackEvent::finished);
                    return;
                }
                break;
        }
    }
}

std::shared_ptr<PlaybackRun> PlaybackRun::start(PlaybackParams params, std::shared_ptr<VideoSurface> surface,
                                                std::shared_ptr<AudioOutput> output, EventHandler handler) {
    auto state = std::make_shared<State>();
    state->params = std::move(params);
    state->surface = std::move(surface);
    state->output = std::move(output);
    state->handler = std::move(handler);
    state->paused = state->params.startPaused;
    state->audioEnabled = state->params.audioEnabled;
    state->threads.start([state] { state->readInputs(); });
    state->threads.start([state] { state->play(); });
    return std::make_shared<PlaybackRun>(std::move(state));
}

PlaybackRun::PlaybackRun(std::shared_ptr<State> state) : state_(std::move(state)) {}

PlaybackRun::~PlaybackRun() { stop(); }

void PlaybackRun::stop() {
    State& state = *state_;
    {
        std::lock_guard lock(state.eventMutex);
        if (state.stopRequested.exchange(true)) return;
    }
    {
        std::lock_guard lock(state.mutex);
        state.wake.notify_all();
        state.paced.notify_all();
    }
    // One still inside the library is let go.
    state.threads.joinWithin(ffmpeg::kLongestStopWait);
    state.emit(PlaybackEvent::stopped);
}

void PlaybackRun::setPaused(bool paused) {
    std::lock_guard lock(state_->mutex);
    state_->paused = paused;
    state_->paced.notify_all();
}

void PlaybackRun::setAudioEnabled(bool enabled) { state_->audioEnabled = enabled; }

double PlaybackRun::position() const { return state_->position; }

bool PlaybackRun::isActive() const { return !state_->stopRequested && !state_->finished; }

}  // namespace media
