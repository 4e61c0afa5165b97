// The movie writer over libavformat. Each input is a track: its stream is described once its
// format is known (H.264 parameter sets from the first encoded picture, the AAC config from the
// converter), the file header is written when every track is described, and packets that come
// earlier wait in their track. Packets are written unbuffered and flushed one by one.
#include "platform/media/MovieWriter.h"

#include <atomic>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
}

#include "platform/base/Queue.h"
#include "platform/media/AudioConverter.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/H264Records.h"

namespace media {

namespace {

// FFmpeg muxer names: QuickTime files use mov, M4A uses the ipod muxer, and every other type falls
// to mp4.
const char* muxerName(FileType type) {
    switch (type) {
    case FileType::quickTimeMovie:
        return "mov";
    case FileType::m4a:
        return "ipod";
    default:
        return "mp4";
    }
}

// More pictures than this waiting in the encoder make a real-time input "not ready".
constexpr int kMaxPendingPictures = 4;

// One input's state. Its settings pick the path: video is encoded through a session, audio through
// the AAC converter, and an input with neither passes already-encoded samples through. The stream
// is filled in once the track is described.
struct Track {
    std::shared_ptr<MovieWriterInput> input;
    MediaType mediaType = MediaType::video;
    std::optional<VideoOutputSettings> video;
    std::optional<AudioOutputSettings> audio;
    std::shared_ptr<VideoCompressionSession> session;
    std::shared_ptr<AudioConverter> converter;
    // Raised before a picture goes to the session and lowered when its output arrives or the
    // encode call fails, so it counts pictures still inside the encoder.
    std::atomic<int> pendingPictures{0};
    bool finished = false;

    AVStream* stream = nullptr;
    // Set once describeStream has filled in the stream's codec parameters; the header waits until
    // every track has it.
    bool described = false;
    std::vector<std::shared_ptr<SampleBuffer>> waiting;  // encoded, before the header

    // PCM to AAC: bytes not yet encoded, and the running sample count for packet times.
    std::vector<uint8_t> pcm;
    std::optional<Time> pcmStart;
    // AAC packets written so far; each one moves the next packet's time on by 1024 samples.
    int64_t aacPackets = 0;
};

}  // namespace

// Shared state under one mutex. The status goes from unknown to writing in startWriting, then to
// failed, completed or cancelled; cancelling also works from unknown.
struct MovieWriter::Impl {
    FileType fileType;
    mutable std::mutex mutex;
    WriterStatus status = WriterStatus::unknown;
    std::string error;
    std::vector<std::unique_ptr<Track>> tracks;
    AVFormatContext* format = nullptr;
    bool headerWritten = false;
    std::optional<Time> sessionStart;
    // Serial queue on which finishWriting's work runs, off the caller's thread.
    std::shared_ptr<base::SerialQueue> queue;

    // Only a writer that is writing can fail, and the first reason given is the one kept.
    void fail(const std::string& reason) {
        if (status == WriterStatus::writing) status = WriterStatus::failed;
        if (error.empty()) error = reason;
    }
    // The rest run with the mutex held.
    Track* addTrack(std::weak_ptr<MovieWriter> writer, MediaType mediaType);
    void writeEncoded(Track& track, const std::shared_ptr<SampleBuffer>& sample);
    bool appendPcm(Track& track, const SampleBuffer& sample);
    void encodePcm(Track& track, bool endOfInput);
    void writeHeaderIfReady();
    void writePacket(Track& track, const SampleBuffer& sample);

    // The trailer is written only when asked for and only if the header went out. The context is
    // freed either way, and format is reset so a second call does nothing.
    void closeFile(bool writeTrailer) {
        if (!format) return;
        if (writeTrailer && headerWritten && av_write_trailer(format) < 0) fail("trailer");
        if (format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
        format = nullptr;
    }
};

// Inputs hold the writer weakly: once it is gone they report not ready, refuse samples and ignore
// finishing.
bool MovieWriterInput::isReadyForMoreMediaData() const {
    auto writer = writer_.lock();
    return writer && writer->isReady(index_);
}

bool MovieWriterInput::appendSampleBuffer(const std::shared_ptr<SampleBuffer>& sample) {
    auto writer = writer_.lock();
    return writer && sample && writer->append(index_, sample);
}

void MovieWriterInput::markAsFinished() {
    if (auto writer = writer_.lock()) writer->finishInput(index_);
}

// No writer is made for an empty path or an existing file; the error_code form keeps exists from
// throwing.
std::shared_ptr<MovieWriter> MovieWriter::create(const std::string& path, FileType fileType) {
    std::error_code error;
    if (path.empty() || std::filesystem::exists(path, error)) return nullptr;
    ffmpeg::prepare();
    return std::make_shared<MovieWriter>(path, fileType);
}

MovieWriter::MovieWriter(std::string path, FileType fileType) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
    impl_->fileType = fileType;
    impl_->queue = base::SerialQueue::create("media.movie.writer");
}

// Sessions are collected under the lock and invalidated outside it, since their outputs take the
// same lock; the file is then closed without a trailer.
MovieWriter::~MovieWriter() {
    std::vector<std::shared_ptr<VideoCompressionSession>> sessions;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& track : impl_->tracks) {
            if (track->session) sessions.push_back(track->session);
        }
    }
    for (auto& session : sessions) session->invalidate();
    std::lock_guard lock(impl_->mutex);
    impl_->closeFile(false);
}

std::shared_ptr<MovieWriterInput> MovieWriter::addVideoInput(std::optional<VideoOutputSettings> settings) {
    std::lock_guard lock(impl_->mutex);
    Track* track = impl_->addTrack(weak_from_this(), MediaType::video);
    if (track) track->video = settings;
    return track ? track->input : nullptr;
}

std::shared_ptr<MovieWriterInput> MovieWriter::addAudioInput(std::optional<AudioOutputSettings> settings) {
    std::lock_guard lock(impl_->mutex);
    Track* track = impl_->addTrack(weak_from_this(), MediaType::audio);
    if (track) track->audio = settings;
    return track ? track->input : nullptr;
}

// Tracks are added only before startWriting; a track's position in tracks is the index its input
// passes back on every call.
Track* MovieWriter::Impl::addTrack(std::weak_ptr<MovieWriter> writer, MediaType mediaType) {
    if (status != WriterStatus::unknown) return nullptr;
    auto track = std::make_unique<Track>();
    track->mediaType = mediaType;
    track->input = std::make_shared<MovieWriterInput>(std::move(writer), tracks.size(), mediaType);
    tracks.push_back(std::move(track));
    return tracks.back().get();
}

namespace {

// Builds a real-time session from the settings. A bit rate of 0 or less leaves the session's
// default, and a failure to prepare gives no session.
std::shared_ptr<VideoCompressionSession> makeVideoSession(const VideoOutputSettings& settings,
                                                          VideoCompressionSession::OutputCallback output) {
    CompressionSessionParams params;
    params.width = settings.width;
    params.height = settings.height;
    auto session = VideoCompressionSession::create(params, std::move(output));
    if (!session) return nullptr;
    session->setMaxKeyFrameInterval(settings.maxKeyFrameInterval);
    if (settings.averageBitRate > 0) session->setAverageBitRate(settings.averageBitRate);
    session->setRealTime(true);
    session->setProfileLevel(settings.profileLevel);
    session->setAllowFrameReordering(settings.allowFrameReordering);
    if (session->prepareToEncodeFrames() != kStatusOk) return nullptr;
    return session;
}

// Stream parameters for a track whose format is known.
bool describeStream(AVStream* stream, const FormatDescription& format, int rotation) {
    AVCodecParameters* parameters = stream->codecpar;
    std::vector<uint8_t> extradata;
    // H.264 needs the first two parameter sets, SPS at 0 and PPS at 1, to build the AVC decoder
    // configuration record that goes into extradata.
    if (format.codec == Codec::h264) {
        auto sps = format.h264ParameterSetAtIndex(0);
        auto pps = format.h264ParameterSetAtIndex(1);
        if (!sps || !pps) return false;
        extradata = makeAvcDecoderConfigurationRecord(*sps, *pps, format.nalUnitHeaderLength);
        if (extradata.empty()) return false;
        parameters->codec_type = AVMEDIA_TYPE_VIDEO;
        parameters->codec_id = AV_CODEC_ID_H264;
        parameters->width = format.width;
        parameters->height = format.height;
        // Video packets are timed on a 90 kHz clock.
        stream->time_base = AVRational{1, 90000};
        // The rotation is stored as a display matrix only when it is not a whole turn, so 0 and
        // 360 add no side data.
        if (rotation % 360 != 0) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
            if (!matrix) return false;
            // Takes the clockwise angle (reading it back gives the counter-clockwise one).
            av_display_rotation_set(matrix, double(rotation));
        }
    } else if (format.codec == Codec::aac) {
        extradata = format.audioSpecificConfig;
        if (extradata.empty()) return false;
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = AV_CODEC_ID_AAC;
        parameters->sample_rate = format.sampleRate;
        av_channel_layout_default(&parameters->ch_layout, format.channels);
        // AAC frames hold 1024 samples, and audio packets are timed on the sample rate itself.
        parameters->frame_size = 1024;
        stream->time_base = AVRational{1, format.sampleRate};
    } else {
        return false;
    }
    // FFmpeg expects zeroed padding past the extradata; from here the codec parameters own the
    // copy.
    parameters->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata) return false;
    std::copy(extradata.begin(), extradata.end(), parameters->extradata);
    parameters->extradata_size = static_cast<int>(extradata.size());
    return true;
}

// Rescales a Time to a stream's time base: 10 s given as 600000 on 60000 becomes 900000 on
// 1/90000.
int64_t toStreamTime(Time time, AVRational timeBase) {
    return av_rescale_q(time.value, AVRational{1, time.timescale}, timeBase);
}

}  // namespace

// Opens the file and makes a stream for each track. Audio tracks are described at once from the
// converter's config, while video tracks are described only when the first encoded picture brings
// its parameter sets. The status becomes writing before any check, so each failure below is
// recorded by fail.
bool MovieWriter::startWriting() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->status != WriterStatus::unknown) return false;
    impl_->status = WriterStatus::writing;
    if (impl_->tracks.empty()) {
        impl_->fail("no inputs");
        return false;
    }
    if (avformat_alloc_output_context2(&impl_->format, nullptr, muxerName(impl_->fileType), path_.c_str()) < 0 ||
        avio_open(&impl_->format->pb, path_.c_str(), AVIO_FLAG_WRITE) < 0) {
        impl_->fail("cannot open " + path_);
        impl_->closeFile(false);
        return false;
    }
    for (size_t index = 0; index < impl_->tracks.size(); ++index) {
        Track& track = *impl_->tracks[index];
        track.stream = avformat_new_stream(impl_->format, nullptr);
        if (!track.stream) {
            impl_->fail("stream");
            return false;
        }
        if (track.video) {
            // The output callback reaches the writer through weakly and finds its track by index.
            // It lowers the pending count whatever the status, and writes only successful output.
            track.session = makeVideoSession(*track.video, weakly([index](MovieWriter& writer, Status status, const std::any&,
                                                                          std::shared_ptr<SampleBuffer> sample) {
                std::lock_guard lock(writer.impl_->mutex);
                Track& encoded = *writer.impl_->tracks[index];
                --encoded.pendingPictures;
                if (status == kStatusOk && sample) writer.impl_->writeEncoded(encoded, sample);
            }));
            if (!track.session) {
                impl_->fail("video encoder");
                return false;
            }
        }
        if (track.audio) {
            track.converter = AudioConverter::createAacEncoder({track.audio->sampleRate, track.audio->channels});
            if (!track.converter) {
                impl_->fail("audio encoder");
                return false;
            }
            track.converter->setEncodeBitRate(static_cast<uint32_t>(track.audio->bitRate));
            auto format = FormatDescription::forAac(track.audio->sampleRate, track.audio->channels,
                                                    track.converter->magicCookie());
            if (!describeStream(track.stream, *format, 0)) {
                impl_->fail("audio stream");
                return false;
            }
            track.described = true;
        }
    }
    return true;
}

void MovieWriter::startSessionAtSourceTime(Time time) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->sessionStart) impl_->sessionStart = time;
}

// A track is ready when the writer is writing, the track is not finished and fewer than
// kMaxPendingPictures pictures are in the encoder. Audio and pass-through tracks never raise the
// count.
bool MovieWriter::isReady(size_t index) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->status != WriterStatus::writing || index >= impl_->tracks.size()) return false;
    const Track& track = *impl_->tracks[index];
    return !track.finished && track.pendingPictures < kMaxPendingPictures;
}

bool MovieWriter::append(size_t index, const std::shared_ptr<SampleBuffer>& sample) {
    std::shared_ptr<VideoCompressionSession> session;
    {
        std::lock_guard lock(impl_->mutex);
        // Nothing is taken before startSessionAtSourceTime, because packet times are measured from
        // the session start.
        if (impl_->status != WriterStatus::writing || index >= impl_->tracks.size() || !impl_->sessionStart) return false;
        Track& track = *impl_->tracks[index];
        if (track.finished || !sample->dataIsReady()) return false;
        if (track.video) {
            if (!sample->imageBuffer()) return false;
            // The picture is counted before the lock is released, so isReady sees it at once; the
            // output or the failure branch below lowers the count again.
            ++track.pendingPictures;
            session = track.session;
        } else if (track.audio) {
            return impl_->appendPcm(track, *sample);
        } else {
            // Already-encoded samples are written as they are; the return value tells whether that
            // write failed the writer.
            impl_->writeEncoded(track, sample);
            return impl_->status == WriterStatus::writing;
        }
    }
    // Outside the lock: the session's output takes it.
    Status status = session->encodeFrame(sample->imageBuffer(), sample->presentationTime(), sample->duration(), {}, {});
    if (status != kStatusOk) {
        std::lock_guard lock(impl_->mutex);
        --impl_->tracks[index]->pendingPictures;
        impl_->fail("video encoding");
        return false;
    }
    return true;
}

// The first sample of an undescribed track describes its stream from the sample's own format and
// the input's rotation. Until the header is out, samples queue in waiting.
void MovieWriter::Impl::writeEncoded(Track& track, const std::shared_ptr<SampleBuffer>& sample) {
    if (status != WriterStatus::writing) return;
    const auto& format = sample->formatDescription();
    if (!track.described) {
        if (!format || !describeStream(track.stream, *format, track.input->rotation())) {
            fail("unusable format");
            return;
        }
        track.described = true;
    }
    if (!headerWritten) {
        track.waiting.push_back(sample);
        writeHeaderIfReady();
        return;
    }
    writePacket(track, *sample);
}

// The header waits for every track to be described. Once it is written, each track's waiting
// samples are written in track order and then cleared.
void MovieWriter::Impl::writeHeaderIfReady() {
    for (const auto& track : tracks) {
        if (!track->described) return;
    }
    if (avformat_write_header(format, nullptr) < 0) {
        fail("header");
        return;
    }
    headerWritten = true;
    for (auto& track : tracks) {
        for (const auto& sample : track->waiting) writePacket(*track, *sample);
        track->waiting.clear();
    }
}

void MovieWriter::Impl::writePacket(Track& track, const SampleBuffer& sample) {
    if (status != WriterStatus::writing) return;
    Time presentation = sample.presentationTime();
    if (!presentation.isValid() || !sessionStart) return;
    AVRational timeBase = track.stream->time_base;
    // Times are made relative to the session start in the stream's own time base. Example: a
    // session at 10 s and a picture at 10.5 s on 1/90000 give pts 45000.
    int64_t start = toStreamTime(*sessionStart, timeBase);
    int64_t pts = toStreamTime(presentation, timeBase) - start;
    // Audio keeps negative times, so its priming packet lands before 0.
    if (track.mediaType == MediaType::video && pts < 0) return;  // before the session
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, static_cast<int>(sample.dataBuffer().size())) < 0) {
        av_packet_free(&packet);
        fail("out of memory");
        return;
    }
    std::copy(sample.dataBuffer().begin(), sample.dataBuffer().end(), packet->data);
    packet->stream_index = track.stream->index;
    packet->pts = pts;
    // Without a decode time, decoding order is taken to match presentation order.
    packet->dts = sample.decodeTime().isValid() ? toStreamTime(sample.decodeTime(), timeBase) - start : pts;
    if (sample.duration().isValid()) packet->duration = toStreamTime(sample.duration(), timeBase);
    if (sample.isSync()) packet->flags |= AV_PKT_FLAG_KEY;
    int written = av_write_frame(format, packet);
    av_packet_free(&packet);
    if (written < 0) {
        fail("write");
        return;
    }
    // Whoever follows the growing file sees each packet at once.
    avio_flush(format->pb);
}

bool MovieWriter::Impl::appendPcm(Track& track, const SampleBuffer& sample) {
    const auto& format = sample.formatDescription();
    // Only 16-bit PCM with the track's channel count is taken; the first accepted sample's time
    // anchors every AAC packet time.
    if (!format || format->codec != Codec::pcmS16 || format->channels != track.audio->channels) return false;
    if (!track.pcmStart) track.pcmStart = sample.presentationTime();
    track.pcm.insert(track.pcm.end(), sample.dataBuffer().begin(), sample.dataBuffer().end());
    encodePcm(track, false);
    return status == WriterStatus::writing;
}

// Feeds whole frames of PCM to the converter (all that is held at the end of the input) and
// writes each AAC packet, timed by its position in the stream. The converter's priming frame
// is placed before time 0, where the file's edit list hides it.
void MovieWriter::Impl::encodePcm(Track& track, bool endOfInput) {
    // One AAC frame of 16-bit PCM is 1024 samples per channel, so 4096 bytes for stereo.
    const size_t frameBytes = size_t(1024) * size_t(track.audio->channels) * 2;
    size_t offset = 0;
    bool handed = false;
    // The converter pulls input through this lambda. It hands one whole frame at a time while more
    // PCM can come, and everything left at the end of the input. Once the held PCM is used up, it
    // gives no more packets.
    auto input = [&](uint32_t& ioPackets, ConverterBuffer& buffer) -> Status {
        size_t remaining = track.pcm.size() - offset;
        if (handed || (remaining < frameBytes && !endOfInput)) {
            ioPackets = 0;
            return endOfInput ? kStatusOk : 1;  // 1: wait for more PCM
        }
        size_t bytes = endOfInput ? remaining : frameBytes;
        buffer.data = track.pcm.data() + offset;
        buffer.byteSize = bytes;
        ioPackets = static_cast<uint32_t>(bytes / (size_t(track.audio->channels) * 2));
        offset += bytes;
        // handed marks the held PCM as fully passed on, so the next pull stops instead of handing
        // the same bytes twice.
        handed = remaining == bytes;
        return kStatusOk;
    };
    // Room for one encoded packet per call, since packets starts at 1.
    std::vector<uint8_t> output(size_t(8192) * size_t(track.audio->channels));
    for (;;) {
        uint32_t packets = 1;
        size_t bytes = output.size();
        Status result = track.converter->fillComplexBuffer(input, packets, output.data(), bytes);
        if (packets == 0 || bytes == 0) break;
        Time start = *track.pcmStart;
        // Counting from one frame back makes the first packet the priming frame: at 48 kHz with
        // PCM starting at 0, packets are timed -1024, 0, 1024 and so on.
        int64_t position = start.valueOnTimescale(track.audio->sampleRate) + (track.aacPackets - 1) * 1024;
        ++track.aacPackets;
        auto format = FormatDescription::forAac(track.audio->sampleRate, track.audio->channels,
                                                track.converter->magicCookie());
        auto packet = SampleBuffer::withData({output.begin(), output.begin() + static_cast<std::ptrdiff_t>(bytes)},
                                             format, Time::make(position, track.audio->sampleRate),
                                             Time::make(1024, track.audio->sampleRate));
        writeEncoded(track, packet);
        // Any status other than OK ends the loop, after whatever came out has been written.
        if (result != kStatusOk) break;
    }
    // Bytes handed over are dropped, and a partial frame stays for the next call. Example: 10000
    // stereo bytes can hand two frames and keep 1808.
    track.pcm.erase(track.pcm.begin(), track.pcm.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Finishing an input only stops it taking samples; its encoder and held PCM are flushed by
// finishWriting.
void MovieWriter::finishInput(size_t index) {
    std::lock_guard lock(impl_->mutex);
    if (index < impl_->tracks.size()) impl_->tracks[index]->finished = true;
}

// Runs on the writer's serial queue and keeps self alive throughout. It marks every track
// finished, drains the encoders outside the lock, encodes the held PCM to the end and releases the
// sessions. It then closes the file, writing the trailer only if still writing. A writer whose
// header never went out fails with nothing written. The completion runs on the queue.
void MovieWriter::finishWriting(std::function<void()> completion) {
    auto self = shared_from_this();
    impl_->queue->async([self, completion = std::move(completion)] {
        Impl& impl = *self->impl_;
        std::vector<std::shared_ptr<VideoCompressionSession>> sessions;
        {
            std::lock_guard lock(impl.mutex);
            for (auto& track : impl.tracks) {
                track->finished = true;
                if (track->session) sessions.push_back(track->session);
            }
        }
        // Pending pictures come out through the sessions' outputs, which take the lock.
        for (auto& session : sessions) session->completeFrames(Time::invalid());
        {
            std::lock_guard lock(impl.mutex);
            if (impl.status == WriterStatus::writing) {
                for (auto& track : impl.tracks) {
                    if (track->audio && track->pcmStart) impl.encodePcm(*track, true);
                }
            }
        }
        for (auto& session : sessions) session->invalidate();
        {
            std::lock_guard lock(impl.mutex);
            if (impl.status == WriterStatus::writing && !impl.headerWritten) impl.fail("nothing was written");
            impl.closeFile(impl.status == WriterStatus::writing);
            if (impl.status == WriterStatus::writing) impl.status = WriterStatus::completed;
        }
        if (completion) completion();
    });
}

void MovieWriter::cancelWriting() {
    std::vector<std::shared_ptr<VideoCompressionSession>> sessions;
    {
        std::lock_guard lock(impl_->mutex);
        // Cancelling works only before or during writing; a completed, failed or already cancelled
        // writer is left alone.
        if (impl_->status != WriterStatus::writing && impl_->status != WriterStatus::unknown) return;
        impl_->status = WriterStatus::cancelled;
        for (auto& track : impl_->tracks) {
            if (track->session) sessions.push_back(track->session);
        }
    }
    // Sessions are invalidated outside the lock, since their outputs take it; then the file is
    // closed without a trailer and removed, with any error ignored.
    for (auto& session : sessions) session->invalidate();
    std::lock_guard lock(impl_->mutex);
    impl_->closeFile(false);
    std::error_code error;
    std::filesystem::remove(path_, error);
}

WriterStatus MovieWriter::status() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

std::string MovieWriter::error() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->error;
}

}  // namespace media
