#include "platform/media/AudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Queue.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/PcmFormat.h"
#include "platform/net/HostResolver.h"

namespace media {

namespace {

// How far ahead of the clock decoded sound may be handed to the output.
constexpr double kLead = 0.1;
constexpr auto kLongestNap = std::chrono::milliseconds(10);
// The containers a phone's audio player plays. A sound file only: what a voice message holds is
// whatever a monitor uploaded, and a playlist would make FFmpeg keep every entry it names and
// fetch further addresses.
constexpr const char* kSoundFileFormats = "mov,mp4,m4a,wav,aac,mp3,caf,aiff,flac,ogg";
// What each kind of source needs (https is tls over tcp), so no answer can lead the player to a
// local file or another scheme.
constexpr const char* kFileProtocols = "file";
constexpr const char* kNetworkProtocols = "http,https,tcp,tls";

int isInterrupted(void* stopRequested) { return static_cast<std::atomic<bool>*>(stopRequested)->load() ? 1 : 0; }

// An address whose host name has been replaced by the numeric address it stands for, with what
// FFmpeg must be told so the server still sees (and TLS still checks) the name.
struct NetworkAddress {
    std::string url;
    std::string authority;  // host[:port] as written
    std::string host;
    bool secure = false;
};

bool isNetworkAddress(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

// Nothing when the host does not resolve.
std::optional<NetworkAddress> resolvedAddress(const std::string& url) {
    NetworkAddress address;
    address.secure = url.starts_with("https://");
    const size_t authorityStart = url.find("://") + 3;
    const size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    address.authority = url.substr(authorityStart, authorityEnd - authorityStart);
    const size_t hostStart = address.authority.find('@') + 1;  // 0 without user info
    if (address.authority.compare(hostStart, 1, "[") == 0) {   // an IPv6 literal needs no resolving
        address.url = url;
        address.host = address.authority.substr(hostStart);
        return address;
    }
    const size_t portStart = std::min(address.authority.find(':', hostStart), address.authority.size());
    address.host = address.authority.substr(hostStart, portStart - hostStart);
    std::string numeric = net::resolveHost(address.host);
    if (numeric.empty()) return std::nullopt;
    if (numeric.find(':') != std::string::npos) numeric = "[" + numeric + "]";
    address.url = url.substr(0, authorityStart) + address.authority.substr(0, hostStart) + numeric +
                  address.authority.substr(portStart) + url.substr(authorityEnd);
    return address;
}

AVDictionary* networkOptions(const NetworkAddress& address) {
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "rw_timeout", static_cast<int64_t>(AudioPlayer::kNetworkTimeout * 1e6), 0);
    av_dict_set(&options, "headers", ("Host: " + address.authority + "\r\n").c_str(), 0);
    if (address.secure) {
        av_dict_set(&options, "tls_verify", "1", 0);
        av_dict_set(&options, "verifyhost", address.host.c_str(), 0);
        const std::string extraCa = base::Config::shared().string(base::ConfigKey::kExtraCaFile);
        if (!extraCa.empty()) av_dict_set(&options, "ca_file", extraCa.c_str(), 0);
    }
    return options;
}

}  // namespace

// The sound of one file or address as blocks of 16-bit stereo at the output rate.
struct AudioPlayer::Decoder {
    enum class Step { samples, end, failed };

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;
    bool inputDone = false;
    bool drained = false;

    ~Decoder() {
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // stopRequested aborts a blocking open or read; it must outlive the decoder.
    static std::unique_ptr<Decoder> open(const std::string& location, std::atomic<bool>& stopRequested,
                                         std::string* error) {
        ffmpeg::prepare();
        auto fail = [error](std::string reason) -> std::unique_ptr<Decoder> {
            if (error) *error = std::move(reason);
            return nullptr;
        };
        AVDictionary* options = nullptr;
        std::string target = location;
        const bool network = isNetworkAddress(location);
        if (network) {
            const auto address = resolvedAddress(location);
            if (!address) return fail("cannot resolve the host of " + location);
            target = address->url;
            options = networkOptions(*address);
        }
        auto decoder = std::make_unique<Decoder>();
        decoder->format = avformat_alloc_context();
        decoder->format->interrupt_callback = {&isInterrupted, &stopRequested};
        decoder->format->format_whitelist = av_strdup(kSoundFileFormats);
        decoder->format->codec_whitelist = av_strdup(ffmpeg::soundDecoderNames().c_str());
        decoder->format->protocol_whitelist = av_strdup(network ? kNetworkProtocols : kFileProtocols);
        const int opened = avformat_open_input(&decoder->format, target.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) return fail("cannot be opened as a sound file: " + ffmpeg::errorText(opened));
        if (const int found = avformat_find_stream_info(decoder->format, nullptr); found < 0) {
            return fail(ffmpeg::errorText(found));
        }
        if (!decoder->openCodec()) return fail("no sound that can be decoded");
        return decoder;
    }

    Step next(std::vector<int16_t>& block) {
        block.clear();
        while (true) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                convert(frame, block);
                av_frame_unref(frame);
                if (!block.empty()) return Step::samples;
                continue;
            }
            if (received == AVERROR_EOF) return drain(block);
            if (received != AVERROR(EAGAIN)) return Step::failed;
            if (!feed()) return Step::failed;
        }
    }

private:
    bool openCodec() {
        const AVCodec* decoderCodec = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);
        if (stream < 0 || !decoderCodec) return false;
        codec = avcodec_alloc_context3(decoderCodec);
        if (!codec || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0) return false;
        if (avcodec_open2(codec, decoderCodec, nullptr) < 0) return false;
        AVChannelLayout input;
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&input, codec->ch_layout.nb_channels);
        } else if (av_channel_layout_copy(&input, &codec->ch_layout) < 0) {
            return false;
        }
        AVChannelLayout output = AV_CHANNEL_LAYOUT_STEREO;
        const int made = swr_alloc_set_opts2(&resampler, &output, AV_SAMPLE_FMT_S16, int(kOutputSampleRate), &input,
                                             codec->sample_fmt, codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&input);
        return made >= 0 && swr_init(resampler) >= 0;
    }

    // Hands the decoder the next packet of the sound, or the end. False on a read error.
    bool feed() {
        if (inputDone) return false;
        const int read = av_read_frame(format, packet);
        if (read == AVERROR_EOF) {
            inputDone = true;
            return avcodec_send_packet(codec, nullptr) >= 0;
        }
        if (read < 0) return false;
        int sent = 0;
        if (packet->stream_index == stream) sent = avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        // A damaged packet costs its own sound only.
        return sent >= 0 || sent == AVERROR_INVALIDDATA;
    }

    Step drain(std::vector<int16_t>& block) {
        if (drained) return Step::end;
        drained = true;
        convert(nullptr, block);
        return block.empty() ? Step::end : Step::samples;
    }

    // Appends the frame's sound (or, without a frame, what the resampler still holds).
    void convert(const AVFrame* decoded, std::vector<int16_t>& block) {
        const int inputSamples = decoded ? decoded->nb_samples : 0;
        const int room = swr_get_out_samples(resampler, inputSamples);
        if (room <= 0) return;
        const size_t offset = block.size();
        block.resize(offset + size_t(room) * kOutputChannels);
        auto* destination = reinterpret_cast<uint8_t*>(block.data() + offset);
        const int converted =
            swr_convert(resampler, &destination, room,
                        decoded ? const_cast<const uint8_t**>(decoded->extended_data) : nullptr, inputSamples);
        block.resize(offset + size_t(std::max(converted, 0)) * kOutputChannels);
    }
};

struct AudioPlayer::Playback {
    std::string source;
    std::unique_ptr<Decoder> decoder;  // made on the playing thread for an address
    std::shared_ptr<AudioOutput> output;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> playing{false};
    Completion completion;

    // Waits until the clock reaches the time; false when stopped first.
    bool waitUntil(double time) const {
        while (!stopRequested) {
            const double remaining = time - base::Clock::now();
            if (remaining <= 0) return true;
            std::this_thread::sleep_for(std::min<std::chrono::duration<double>>(
                std::chrono::duration<double>(remaining), kLongestNap));
        }
        return false;
    }

    void finish(const std::shared_ptr<Playback>& self, bool finished) {
        playing = false;
        if (stopRequested || !completion) return;
        base::Queue::main()->async([self, finished] {
            if (!self->stopRequested) self->completion(finished);
        });
    }
};

std::shared_ptr<AudioPlayer> AudioPlayer::withContentsOfFile(const std::string& path, std::string* error) {
    auto playback = std::make_shared<Playback>();
    playback->source = path;
    playback->decoder = Decoder::open(path, playback->stopRequested, error);
    if (!playback->decoder) return nullptr;
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(std::move(playback)));
}

std::shared_ptr<AudioPlayer> AudioPlayer::withURL(const std::string& url) {
    auto playback = std::make_shared<Playback>();
    playback->source = url;
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(std::move(playback)));
}

AudioPlayer::AudioPlayer(std::shared_ptr<Playback> playback)
    : source_(playback->source),
      output_(std::make_shared<AudioOutput>(PcmFormat{kOutputSampleRate, kOutputChannels})),
      playback_(std::move(playback)) {
    playback_->output = output_;
}

AudioPlayer::~AudioPlayer() {
    stop();
    // Whoever lets go of the player (the main thread) goes on; the thread holds its playback.
    playingThread_.joinWithin(ffmpeg::kLongestStopWait);
}

bool AudioPlayer::play() {
    if (started_) return false;
    started_ = true;
    playback_->playing = true;
    playingThread_.start([playback = playback_] { run(playback); });
    return true;
}

void AudioPlayer::stop() {
    started_ = true;
    playback_->stopRequested = true;
    playback_->playing = false;
}

bool AudioPlayer::isPlaying() const { return playback_->playing; }

void AudioPlayer::setCompletion(Completion completion) { playback_->completion = std::move(completion); }

void AudioPlayer::run(const std::shared_ptr<Playback>& playback) {
    if (!playback->decoder) playback->decoder = Decoder::open(playback->source, playback->stopRequested, nullptr);
    if (!playback->decoder) return playback->finish(playback, false);
    std::vector<int16_t> block;
    const double start = base::Clock::now();
    double played = 0;
    while (!playback->stopRequested) {
        const auto step = playback->decoder->next(block);
        if (step == Decoder::Step::failed) return playback->finish(playback, false);
        if (step == Decoder::Step::end) {
            // Playing lasts until the last sound has been heard.
            if (playback->waitUntil(start + played)) playback->finish(playback, true);
            return;
        }
        if (!playback->waitUntil(start + played - kLead)) return;
        playback->output->play(block);
        played += double(block.size() / kOutputChannels) / kOutputSampleRate;
    }
}

}  // namespace media
