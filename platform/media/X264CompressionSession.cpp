// The H.264 compression session over libx264. An NV12 picture of the encoder's size goes in as it
// is (x264 keeps 4:2:0 as NV12 and copies it in); libyuv brings BGRA pictures, and pictures of
// other sizes, to I420 planes of the session's own. Every call takes the session's mutex; encoded samples go to the
// output callback on the thread that handed the picture in, once that mutex is released: a hop to a
// thread of the session's own would cost every picture a wake-up and gain nothing.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

extern "C" {
#include <x264.h>
}

#include "platform/base/Log.h"
#include "platform/media/I420Converter.h"
#include "platform/media/KeyFrameInterval.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/VideoCompressionSession.h"

namespace media {

namespace {

// What travels through x264 with a picture (x264_picture_t::opaque).
struct PendingPicture {
    std::any refcon;
    Time presentationTime;
    Time duration;
};

const char* profileName(H264ProfileLevel level) {
    switch (level) {
    case H264ProfileLevel::baseline31:
        return "baseline";
    case H264ProfileLevel::main31:
        return "main";
    default:
        return "high";
    }
}

int levelIdc(H264ProfileLevel level) {
    switch (level) {
    case H264ProfileLevel::high40:
        return 40;
    case H264ProfileLevel::high41:
        return 41;
    default:
        return 31;
    }
}

// An encoded picture on its way to the output callback.
struct EncodedOutput {
    Status status;
    std::any refcon;
    std::shared_ptr<SampleBuffer> sample;
};

class X264CompressionSession final : public VideoCompressionSession {
public:
    X264CompressionSession(const CompressionSessionParams& params, OutputCallback output)
        : params_(params), output_(std::move(output)) {}

    ~X264CompressionSession() override { invalidate(); }

    Status setMaxKeyFrameInterval(int64_t frames) override {
        return update([&] { keyFrames_.setMaxFrames(frames); });
    }
    Status setMaxKeyFrameIntervalDuration(double seconds) override {
        return update([&] { keyFrames_.setMaxDuration(seconds); });
    }
    Status setExpectedFrameRate(double framesPerSecond) override {
        return configureBeforeOpen([&] { expectedFrameRate_ = framesPerSecond; });
    }
    Status setAverageBitRate(int64_t bitsPerSecond) override {
        if (bitsPerSecond < 0) return kStatusParameterError;
        return update([&] { averageBitRate_ = bitsPerSecond; });
    }
    Status setDataRateLimits(double bytes, double seconds) override {
        if (bytes < 0 || seconds <= 0) return kStatusParameterError;
        return update([&] { dataRateLimit_ = std::pair{bytes, seconds}; });
    }
    Status setRealTime(bool realTime) override {
        // The zero-latency tune already makes x264 real-time; there is nothing else to switch.
        return configureBeforeOpen([] {});
    }
    Status setProfileLevel(H264ProfileLevel level) override {
        return configureBeforeOpen([&] { profileLevel_ = level; });
    }
    Status setAllowFrameReordering(bool allow) override {
        return configureBeforeOpen([&] { allowFrameReordering_ = allow; });
    }
    Status setEntropyMode(H264EntropyMode mode) override {
        return configureBeforeOpen([&] { entropyMode_ = mode; });
    }

    Status prepareToEncodeFrames() override {
        std::lock_guard lock(mutex_);
        if (!valid_) return kStatusInvalidSession;
        return openEncoder();
    }

    Status encodeFrame(const std::shared_ptr<PixelBuffer>& image, Time presentationTime, Time duration,
                       EncodeFrameOptions options, std::any sourceFrameRefcon) override {
        if (!image) return kStatusParameterError;
        std::vector<EncodedOutput> encoded;
        Status status;
        {
            std::lock_guard lock(mutex_);
            if (!valid_) return kStatusInvalidSession;
            if (status = openEncoder(); status != kStatusOk) return status;
            if (!takeIntoPicture(*image)) return kStatusEncoderFailed;

            const bool key = keyFrames_.keyFrameAt(presentationTime.seconds(), options.forceKeyFrame);
            picture_.i_type = key ? X264_TYPE_IDR : X264_TYPE_AUTO;
            picture_.i_pts = nextPts_++;
            picture_.opaque = new PendingPicture{std::move(sourceFrameRefcon), presentationTime, duration};
            status = encode(&picture_, encoded);
        }
        deliver(encoded);
        return status;
    }

    Status completeFrames(Time) override {
        std::vector<EncodedOutput> encoded;
        {
            std::lock_guard lock(mutex_);
            while (encoder_ && x264_encoder_delayed_frames(encoder_) > 0) {
                if (encode(nullptr, encoded) != kStatusOk) break;
            }
        }
        deliver(encoded);
        // A callback under way on another thread has run when this returns.
        std::lock_guard delivered(delivering_);
        return kStatusOk;
    }

    void invalidate() override {
        {
            std::lock_guard lock(mutex_);
            if (!valid_.exchange(false)) return;
            closeEncoder();
        }
        std::lock_guard delivered(delivering_);
    }

private:
    template <class Change>
    Status configureBeforeOpen(Change change) {
        std::lock_guard lock(mutex_);
        if (!valid_) return kStatusInvalidSession;
        if (encoder_) return kStatusParameterError;
        change();
        return kStatusOk;
    }

    // Rate and key-frame settings may change while encoding.
    template <class Change>
    Status update(Change change) {
        std::lock_guard lock(mutex_);
        if (!valid_) return kStatusInvalidSession;
        change();
        if (!encoder_) return kStatusOk;
        x264_param_t param;
        x264_encoder_parameters(encoder_, &param);
        applyRate(param);
        return x264_encoder_reconfig(encoder_, &param) < 0 ? kStatusParameterError : kStatusOk;
    }

    void applyRate(x264_param_t& param) const {
        if (averageBitRate_ > 0) {
            int kbps = std::max<int>(1, static_cast<int>(averageBitRate_ / 1000));
            param.rc.i_rc_method = X264_RC_ABR;
            param.rc.i_bitrate = kbps;
            // The cap: the data-rate limit when given, else the average; the buffer holds one second.
            int capKbps = kbps;
            if (dataRateLimit_) {
                capKbps = std::max(1, static_cast<int>(dataRateLimit_->first * 8 / dataRateLimit_->second / 1000));
            }
            param.rc.i_vbv_max_bitrate = capKbps;
            param.rc.i_vbv_buffer_size = capKbps;
        }
    }

    Status openEncoder() {
        if (encoder_) return kStatusOk;
        x264_param_t param;
        if (x264_param_default_preset(&param, params_.preset.c_str(), params_.tune.c_str()) < 0) {
            return kStatusParameterError;
        }
        param.i_log_level = X264_LOG_ERROR;
        param.i_threads = 1;
        param.b_sliced_threads = 0;
        param.i_width = params_.width;
        param.i_height = params_.height;
        param.i_csp = X264_CSP_I420;
        if (expectedFrameRate_ > 0) {
            param.i_fps_num = static_cast<uint32_t>(std::llround(expectedFrameRate_ * 1000));
            param.i_fps_den = 1000;
        }
        param.b_vfr_input = 0;
        // Key frames come from the session's interval and the caller's requests alone: x264 neither
        // counts its own nor cuts at scene changes.
        param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
        param.i_scenecut_threshold = 0;
        if (!allowFrameReordering_) param.i_bframe = 0;
        param.b_cabac = entropyMode_ == H264EntropyMode::cabac;
        param.i_level_idc = levelIdc(profileLevel_);
        param.b_annexb = 0;
        param.b_repeat_headers = 0;
        applyRate(param);
        if (x264_param_apply_profile(&param, profileName(profileLevel_)) < 0) return kStatusParameterError;

        encoder_ = x264_encoder_open(&param);
        if (!encoder_) return kStatusEncoderFailed;
        preparePicture();
        return readParameterSets();
    }

    // I420 planes with strides and tail padded for vector writes.
    void preparePicture() {
        x264_picture_init(&picture_);
        converted_.i_csp = X264_CSP_I420;
        converted_.i_plane = 3;
        const int lumaStride = (params_.width + 63) / 64 * 64;
        const int chromaStride = (params_.width / 2 + 63) / 64 * 64;
        const size_t lumaBytes = size_t(lumaStride) * size_t(params_.height);
        const size_t chromaBytes = size_t(chromaStride) * size_t(params_.height / 2);
        pictureMemory_.assign(lumaBytes + 2 * chromaBytes + 64, 0);
        converted_.plane[0] = pictureMemory_.data();
        converted_.plane[1] = pictureMemory_.data() + lumaBytes;
        converted_.plane[2] = pictureMemory_.data() + lumaBytes + chromaBytes;
        converted_.i_stride[0] = lumaStride;
        converted_.i_stride[1] = chromaStride;
        converted_.i_stride[2] = chromaStride;
    }

    Status readParameterSets() {
        x264_nal_t* nals = nullptr;
        int count = 0;
        if (x264_encoder_headers(encoder_, &nals, &count) < 0) {
            closeEncoder();
            return kStatusEncoderFailed;
        }
        std::vector<uint8_t> sps, pps;
        for (int i = 0; i < count; ++i) {
            // Payloads carry a 4-byte length in front (b_annexb = 0); x264's version SEI is left out.
            std::vector<uint8_t> unit(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
            if (nals[i].i_type == NAL_SPS) sps = std::move(unit);
            if (nals[i].i_type == NAL_PPS) pps = std::move(unit);
        }
        format_ = FormatDescription::forH264({std::move(sps), std::move(pps)}, params_.width, params_.height, 4);
        return kStatusOk;
    }

    void closeEncoder() {
        if (encoder_) {
            // Pictures still inside x264 carry their pending records; flush to free them.
            x264_nal_t* nals = nullptr;
            int count = 0;
            x264_picture_t out;
            while (x264_encoder_delayed_frames(encoder_) > 0 &&
                   x264_encoder_encode(encoder_, &nals, &count, nullptr, &out) >= 0) {
                if (count > 0) delete static_cast<PendingPicture*>(out.opaque);
            }
            x264_encoder_close(encoder_);
            encoder_ = nullptr;
        }
    }

    // Points the picture at the image's own planes when x264 can read them, else converts.
    bool takeIntoPicture(PixelBuffer& image) {
        if (image.format() == PixelFormat::NV12 && image.width() == params_.width &&
            image.height() == params_.height) {
            x264_image_t& img = picture_.img;
            img.i_csp = X264_CSP_NV12;
            img.i_plane = 2;
            for (int plane = 0; plane < 2; ++plane) {
                img.plane[plane] = image.baseAddressOfPlane(size_t(plane));
                img.i_stride[plane] = int(image.bytesPerRowOfPlane(size_t(plane)));
            }
            return true;
        }
        picture_.img = converted_;
        return converter_.convert(image, {params_.width, params_.height, converted_.plane[0], converted_.plane[1],
                                          converted_.plane[2], converted_.i_stride[0], converted_.i_stride[1],
                                          converted_.i_stride[2]});
    }

    // Called with the mutex held; `input` null flushes one delayed picture. What comes out is
    // added to `encoded`, for delivery once the mutex is released.
    Status encode(x264_picture_t* input, std::vector<EncodedOutput>& encoded) {
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t output;
        int bytes = x264_encoder_encode(encoder_, &nals, &count, input, &output);
        if (bytes < 0) {
            if (input) delete static_cast<PendingPicture*>(input->opaque);
            return kStatusEncoderFailed;
        }
        if (bytes == 0) return kStatusOk;  // held back by x264; comes with a later call
        std::unique_ptr<PendingPicture> pending(static_cast<PendingPicture*>(output.opaque));
        std::vector<uint8_t> data;
        data.reserve(static_cast<size_t>(bytes));
        for (int i = 0; i < count; ++i) data.insert(data.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
        SampleAttachments attachments;
        if (!output.b_keyframe) attachments[kSampleAttachmentNotSync] = true;
        auto sample = SampleBuffer::withData(std::move(data), format_, pending->presentationTime, pending->duration,
                                             {attachments});
        encoded.push_back({kStatusOk, std::move(pending->refcon), std::move(sample)});
        return kStatusOk;
    }

    // Outside the mutex: a callback may call back into the session, even invalidate it.
    void deliver(const std::vector<EncodedOutput>& encoded) {
        if (encoded.empty()) return;
        std::lock_guard running(delivering_);
        for (const auto& output : encoded) {
            if (valid_) output_(output.status, output.refcon, output.sample);
        }
    }

    const CompressionSessionParams params_;
    const OutputCallback output_;
    std::atomic<bool> valid_{true};
    // Held while callbacks run, so invalidate() can wait for one under way on another thread;
    // recursive, so a callback that invalidates its own session does not wait for itself.
    std::recursive_mutex delivering_;

    std::mutex mutex_;
    x264_t* encoder_ = nullptr;
    x264_picture_t picture_{};
    // The session's own I420 planes, for pictures x264 cannot take as they are.
    x264_image_t converted_{};
    std::vector<uint8_t> pictureMemory_;
    I420Converter converter_;
    std::shared_ptr<const FormatDescription> format_;
    int64_t nextPts_ = 0;

    KeyFrameInterval keyFrames_;
    double expectedFrameRate_ = 0;
    int64_t averageBitRate_ = 0;
    std::optional<std::pair<double, double>> dataRateLimit_;
    H264ProfileLevel profileLevel_ = H264ProfileLevel::high40;
    bool allowFrameReordering_ = true;
    H264EntropyMode entropyMode_ = H264EntropyMode::cabac;
};

}  // namespace

std::shared_ptr<VideoCompressionSession> VideoCompressionSession::create(const CompressionSessionParams& params,
                                                                         OutputCallback output) {
    if (params.width <= 0 || params.height <= 0 || params.width % 2 || params.height % 2 || !output) return nullptr;
    return std::make_shared<X264CompressionSession>(params, std::move(output));
}

VideoCompressionSession::Factory VideoCompressionSession::defaultFactory() {
    return [](const CompressionSessionParams& params, OutputCallback output) { return create(params, std::move(output)); };
}

}  // namespace media
