// A capture output hands each sample to its delegate on the owner's serial queue. Taking the
// delegate away lets the old queue go; the queue's last owner waits for the deliveries still on
// it, which must not find the output locked by the one waiting for them.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/base/Queue.h"
#include "platform/media/CaptureOutput.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

namespace {

class NullDelegate : public media::CaptureOutputDelegate {
public:
    void didOutputSampleBuffer(media::CaptureOutput*, const std::shared_ptr<media::SampleBuffer>&,
                               const std::shared_ptr<media::CaptureConnection>&) override {}
};

TEST(CaptureOutputTest, LettingTheLastQueueGoWaitsForItsDeliveryWithoutDeadlock) {
    auto output = media::CaptureVideoDataOutput::create();
    auto delegate = std::make_shared<NullDelegate>();
    auto queue = base::SerialQueue::create("test.capture-output");
    const std::weak_ptr<base::SerialQueue> watched = queue;
    output->setSampleBufferDelegate(delegate, queue);

    // The queue stays busy until its last owner has begun letting it go; a delivery waits behind.
    queue->async([watched] {
        while (!watched.expired()) std::this_thread::yield();
    });
    auto picture = std::make_shared<media::PixelBuffer>(media::PixelFormat::BGRA, 16, 16);
    ASSERT_TRUE(output->deliver(media::SampleBuffer::withPixelBuffer(picture, media::Time::make(0, 30),
                                                                     media::Time::make(1, 30)),
                                nullptr));
    queue.reset();

    // On a thread of its own, so that a deadlock fails the test instead of hanging it.
    auto cleared = std::make_shared<std::promise<void>>();
    auto done = cleared->get_future();
    std::thread([output, cleared] {
        output->setSampleBufferDelegate({}, nullptr);
        cleared->set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "taking the delegate away waited for a delivery that waited for the output";
}

}  // namespace
