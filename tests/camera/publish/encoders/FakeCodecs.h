#pragma once
// Fakes behind the platform codec interfaces: a compression session that records what the
// encoder asks of it and emits samples when the test says so, and an AAC converter that records
// the PCM it is handed and writes packets of a chosen size.
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/AudioConverter.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/VideoCompressionSession.h"

class FakeCompressionSession : public media::VideoCompressionSession {
public:
    struct Encode {
        media::Time presentationTime;
        media::Time duration;
        bool forceKeyFrame;
        std::any refcon;
    };

    FakeCompressionSession(media::CompressionSessionParams params, OutputCallback output)
        : params(std::move(params)), output(std::move(output)) {}

    media::Status setMaxKeyFrameInterval(int64_t frames) override { return note("MaxKeyFrameInterval", frames); }
    media::Status setMaxKeyFrameIntervalDuration(double seconds) override {
        return note("MaxKeyFrameIntervalDuration", seconds);
    }
    media::Status setExpectedFrameRate(double rate) override { return note("ExpectedFrameRate", rate); }
    media::Status setAverageBitRate(int64_t bitRate) override { return note("AverageBitRate", bitRate); }
    media::Status setDataRateLimits(double bytes, double seconds) override {
        return note("DataRateLimits", std::to_string(bytes) + "/" + std::to_string(seconds));
    }
    media::Status setRealTime(bool realTime) override { return note("RealTime", realTime); }
    media::Status setProfileLevel(media::H264ProfileLevel level) override {
        return note("ProfileLevel", level == media::H264ProfileLevel::high40 ? "High_4_0" : "other");
    }
    media::Status setAllowFrameReordering(bool allow) override { return note("AllowFrameReordering", allow); }
    media::Status setEntropyMode(media::H264EntropyMode mode) override {
        return note("H264EntropyMode", mode == media::H264EntropyMode::cabac ? "CABAC" : "CAVLC");
    }
    media::Status prepareToEncodeFrames() override { return note("Prepare", ""); }
    media::Status encodeFrame(const std::shared_ptr<media::PixelBuffer>&, media::Time presentationTime,
                              media::Time duration, media::EncodeFrameOptions options, std::any refcon) override {
        encodes.push_back({presentationTime, duration, options.forceKeyFrame, std::move(refcon)});
        return encodeStatus;
    }
    media::Status completeFrames(media::Time) override {
        ++completions;
        return media::kStatusOk;
    }
    void invalidate() override { invalidated = true; }

    // Hands a sample to the encoder's output callback as the platform would.
    void emit(std::shared_ptr<media::SampleBuffer> sample, int64_t timestamp, media::Status status = media::kStatusOk) {
        output(status, std::any(timestamp), std::move(sample));
    }

    media::CompressionSessionParams params;
    OutputCallback output;
    std::vector<std::string> properties;
    std::vector<Encode> encodes;
    media::Status encodeStatus = media::kStatusOk;
    int completions = 0;
    bool invalidated = false;

private:
    template <class Value>
    media::Status note(const std::string& name, const Value& value) {
        if constexpr (std::is_convertible_v<Value, std::string>) {
            properties.push_back(name + "=" + std::string(value));
        } else {
            properties.push_back(name + "=" + std::to_string(value));
        }
        return media::kStatusOk;
    }
};

// Makes fake sessions and keeps them; `failCreation` makes the next ones fail.
struct FakeSessionFactory {
    std::vector<std::shared_ptr<FakeCompressionSession>> made;
    int attempts = 0;
    bool failCreation = false;

    media::VideoCompressionSession::Factory factory() {
        return [this](const media::CompressionSessionParams& params, media::VideoCompressionSession::OutputCallback out)
                   -> std::shared_ptr<media::VideoCompressionSession> {
            ++attempts;
            if (failCreation) return nullptr;
            made.push_back(std::make_shared<FakeCompressionSession>(params, std::move(out)));
            return made.back();
        };
    }
    FakeCompressionSession& last() { return *made.back(); }
};

// A length-prefixed sample of the given NAL units, with these parameter sets in its format.
std::shared_ptr<media::SampleBuffer> makeH264Sample(const std::vector<std::vector<uint8_t>>& units, bool keyFrame,
                                                    std::vector<uint8_t> sps = {0x67, 0x64, 0x00, 0x28, 0xAC},
                                                    std::vector<uint8_t> pps = {0x68, 0xEE, 0x3C, 0x80});

class FakeAudioConverter : public media::AudioConverter {
public:
    media::Status setEncodeBitRate(uint32_t bitsPerSecond) override {
        bitRate = bitsPerSecond;
        return bitRateStatus;
    }
    uint32_t encodeBitRate() const override { return bitRate; }
    media::Status fillComplexBuffer(const InputProc& input, uint32_t& ioOutputPackets, uint8_t* output,
                                    size_t& ioOutputBytes, std::vector<size_t>* packetSizes) override;
    std::vector<uint8_t> magicCookie() const override { return {0x12, 0x10}; }

    // PCM handed over by each pull, in order.
    std::vector<std::vector<uint8_t>> pulls;
    // Pulls tried per call: a converter that still wants input after one chunk asks again.
    int pullsPerCall = 1;
    size_t packetBytes = 100;
    media::Status fillStatus = media::kStatusOk;
    media::Status bitRateStatus = media::kStatusOk;
    uint32_t bitRate = 0;
    uint8_t nextByte = 1;
};
