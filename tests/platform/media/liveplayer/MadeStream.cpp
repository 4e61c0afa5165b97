#include "tests/platform/media/liveplayer/MadeStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/base/Paths.h"

namespace playertest {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// FLV written by hand: libavformat's muxer refuses packets stamped before the first one, which a
// stream whose sound runs behind its pictures has.
class FlvWriter {
public:
    explicit FlvWriter(int fd) : fd_(fd) {}

    bool header() { return put({'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}); }

    // One tag: 8 sound, 9 picture; the time in milliseconds.
    bool tag(uint8_t type, uint32_t time, const std::vector<uint8_t>& prefix, const uint8_t* data, size_t size) {
        const auto length = uint32_t(prefix.size() + size);
        std::vector<uint8_t> bytes{type};
        put24(bytes, length);
        put24(bytes, time & 0xFFFFFF);
        bytes.push_back(uint8_t(time >> 24));
        put24(bytes, 0);
        bytes.insert(bytes.end(), prefix.begin(), prefix.end());
        bytes.insert(bytes.end(), data, data + size);
        const uint32_t tagSize = 11 + length;
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(tagSize >> shift));
        return put(bytes);
    }

private:
    static void put24(std::vector<uint8_t>& bytes, uint32_t value) {
        for (int shift = 16; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
    }
    // Fails once the reader has gone.
    bool put(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) return false;
            done += size_t(wrote);
        }
        return true;
    }

    int fd_;
};

// Copies the clip's H.264 and AAC packets to `path` as FLV, re-stamped by the scenario; at the
// clip's pace (as the scenario sends it) when `stopping` is given (and until it is set), noting in
// `writtenUpTo` the clip's time of each packet written; else as fast as they can be written.
bool writeStream(const std::string& clip, const Scenario& scenario, const std::string& path,
                 const std::atomic<bool>* stopping, std::atomic<double>* writtenUpTo) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, clip.c_str(), nullptr, nullptr) < 0) return false;
    std::unique_ptr<AVFormatContext, InputCloser> input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return false;

    // A named pipe opens once its reader does.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    FlvWriter flv(fd);
    bool written = flv.header();
    for (unsigned index = 0; written && index < input->nb_streams; ++index) {
        const AVCodecParameters* parameters = input->streams[index]->codecpar;
        if (parameters->codec_id == AV_CODEC_ID_H264) {
            written = flv.tag(9, 0, {0x17, 0, 0, 0, 0}, parameters->extradata, size_t(parameters->extradata_size));
        } else if (parameters->codec_id == AV_CODEC_ID_AAC) {
            written = flv.tag(8, 0, {0xAF, 0}, parameters->extradata, size_t(parameters->extradata_size));
        }
    }

    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    while (written && av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* from = input->streams[packet->stream_index];
        const double time = double(packet->pts) * av_q2d(from->time_base);
        if (stopping) {
            const auto due = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(scenario.sentAt(time)));
            while (!*stopping && std::chrono::steady_clock::now() < due) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (*stopping) break;
        }
        const AVCodecID codec = from->codecpar->codec_id;
        const bool picture = codec == AV_CODEC_ID_H264;
        const auto stamped = picture || codec == AV_CODEC_ID_AAC ? (picture ? scenario.picture : scenario.sound)(time)
                                                                  : std::nullopt;
        if (stamped) {
            const auto at = uint32_t(std::llround(*stamped * 1000));
            const bool key = packet->flags & AV_PKT_FLAG_KEY;
            written = picture ? flv.tag(9, at, {uint8_t(key ? 0x17 : 0x27), 1, 0, 0, 0}, packet->data, size_t(packet->size))
                              : flv.tag(8, at, {0xAF, 1}, packet->data, size_t(packet->size));
        }
        if (written && stamped && writtenUpTo) *writtenUpTo = time;
        av_packet_unref(packet.get());
    }
    close(fd);
    return written;
}

}  // namespace

std::unique_ptr<MadeStream> MadeStream::live(const std::string& clip, Scenario scenario) {
    static std::atomic<int> made{0};
    const std::string path = base::Paths::temporary() + "/made-stream-" + std::to_string(getpid()) + "-" +
                             std::to_string(made++) + ".flv";
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) return nullptr;
    std::unique_ptr<MadeStream> stream(new MadeStream(path));
    stream->writer_ = std::thread([stream = stream.get(), clip, scenario = std::move(scenario)] {
        writeStream(clip, scenario, stream->path_, &stream->stopping_, &stream->writtenUpTo_);
        stream->finished_ = true;
    });
    return stream;
}

bool MadeStream::writeFile(const std::string& clip, const Scenario& scenario, const std::string& path) {
    return writeStream(clip, scenario, path, nullptr, nullptr);
}

MadeStream::~MadeStream() {
    stopping_ = true;
    // A writer still waiting for its reader is let through by one that comes and goes.
    while (!finished_) {
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writer_.join();
    unlink(path_.c_str());
}

}  // namespace playertest
