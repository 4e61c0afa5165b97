/*
 * Tests the shared NotificationPresenter. A foreground presentation asks the delegate on a later
 * loop turn and records only the first options it answers, or Option::none when no delegate is
 * left. A background presentation is recorded with banner, list and sound, and the centre caps
 * what it keeps per thread and in all. In ShownNotificationTest, PushService is initialized with
 * an opened handler, so opening a shown notification hands its custom "a" data over once, on the
 * loop.
 */
#include <gtest/gtest.h>

#include "platform/base/Paths.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/system/PushService.h"
#include "tests/support/ManualClockTest.h"

using sys::NotificationPresenter;
using sys::UserNotification;
namespace Option = sys::PresentationOption;

namespace {

// Answers with its options, as many times as asked; or keeps the completion to answer later.
class ScriptedDelegate : public sys::NotificationPresenterDelegate {
public:
    // Records every identifier it is asked about. It then either keeps the completion for the test
    // to call, or calls it answers times so the presenter can be given a duplicate answer.
    void willPresentNotification(NotificationPresenter&, const UserNotification& notification,
                                 std::function<void(unsigned)> completion) override {
        asked.push_back(notification.identifier);
        if (answerLater) {
            pending = completion;
            return;
        }
        for (int i = 0; i < answers; ++i) completion(options);
    }
    unsigned options = Option::banner | Option::list | Option::sound;
    int answers = 1;
    bool answerLater = false;
    std::function<void(unsigned)> pending;
    std::vector<std::string> asked;
};

class NotificationPresenterTest : public ManualClockTest {
protected:
    static NotificationPresenter& presenter() { return NotificationPresenter::shared(); }
    // Each test notification carries push_type 6 in its data; only the identifier varies.
    static UserNotification notification(const std::string& id) { return {id, "Title", "Body", {{"push_type", 6}}}; }
};

TEST_F(NotificationPresenterTest, TheDelegatesAnswerIsWhatShowsOnceEvenIfGivenTwice) {
    auto delegate = std::make_shared<ScriptedDelegate>();
    delegate->answers = 2;
    presenter().setDelegate(delegate);

    presenter().presentInForeground(notification("a"));
    // The delegate is asked on a later loop turn, not inside presentInForeground.
    EXPECT_TRUE(delegate->asked.empty());
    loop().runUntilIdle();

    // The delegate answered twice, yet there is one presentation with the first answer's options.
    ASSERT_EQ(presenter().presentations().size(), 1u);
    EXPECT_EQ(presenter().presentations()[0].notification.identifier, "a");
    EXPECT_EQ(presenter().presentations()[0].options, Option::banner | Option::list | Option::sound);
}

TEST_F(NotificationPresenterTest, WithoutADelegateNothingShows) {
    auto delegate = std::make_shared<ScriptedDelegate>();
    presenter().setDelegate(delegate);
    // Drops the test's reference. The test then expects the presenter to behave as if it had no
    // delegate and record Option::none.
    delegate.reset();

    presenter().presentInForeground(notification("a"));
    loop().runUntilIdle();

    ASSERT_EQ(presenter().presentations().size(), 1u);
    EXPECT_EQ(presenter().presentations()[0].options, Option::none);
}

TEST_F(NotificationPresenterTest, ALateAnswerCountsUnlessTheTestWasReset) {
    auto delegate = std::make_shared<ScriptedDelegate>();
    delegate->answerLater = true;
    presenter().setDelegate(delegate);
    presenter().presentInForeground(notification("a"));
    loop().runUntilIdle();
    // While the completion is held, nothing is recorded.
    EXPECT_TRUE(presenter().presentations().empty());

    // The kept completion still counts when it is called after the loop went idle, and it records
    // synchronously.
    delegate->pending(Option::alert);
    EXPECT_EQ(presenter().presentations().size(), 1u);

    presenter().presentInForeground(notification("b"));
    loop().runUntilIdle();
    // The completion kept for "b" predates this reset, so calling it must not put anything into
    // the cleared list.
    presenter().resetForTesting();
    delegate->pending(Option::alert);
    EXPECT_TRUE(presenter().presentations().empty());
}

// 62,000 visible pushes kept every notification shown: the centre keeps the newest 8 of each
// sender (its thread; no thread is the application's own) and the newest 64 of all.
TEST_F(NotificationPresenterTest, TheCentreKeepsTheNewestFewOfEachSender) {
    struct Case {
        const char* name;
        int count;
        int senders;  // 0: no thread
        std::vector<std::string> kept;
    };
    auto ids = [](int from, int to) {
        std::vector<std::string> made;
        for (int i = from; i < to; ++i) made.push_back("n" + std::to_string(i));
        return made;
    };
    // With no thread all 1000 share one group, so n992..n999 stay. Two alternating threads over 30
    // pushes keep their newest 8 each, which is n14..n29 together. With a thread per push each
    // group holds one, so the overall cap of 64 leaves n936..n999.
    const Case cases[] = {
        {"a few stay whole", 5, 0, ids(0, 5)},
        {"one sender's flood", 1000, 0, ids(992, 1000)},
        {"two senders in turn", 30, 2, ids(14, 30)},
        {"a sender on each push", 1000, 1000, ids(936, 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty centre.
        presenter().resetForTesting();
        for (int i = 0; i < c.count; ++i) {
            auto shown = notification("n" + std::to_string(i));
            // i % senders spreads the pushes round-robin over the threads.
            if (c.senders > 0) shown.threadIdentifier = "camera-" + std::to_string(i % c.senders);
            presenter().presentInBackground(shown);
        }
        std::vector<std::string> kept;
        for (const auto& presentation : presenter().presentations()) kept.push_back(presentation.notification.identifier);
        EXPECT_EQ(kept, c.kept);
    }
    // These check the last case's centre, where n0 was dropped and n999 kept.
    EXPECT_FALSE(presenter().openNotification("n0")) << "dropped from the centre";
    EXPECT_TRUE(presenter().openNotification("n999"));
}

}  // namespace

namespace {

class ShownNotificationTest : public NotificationPresenterTest {
protected:
    void SetUp() override {
        NotificationPresenterTest::SetUp();
        // The opened handler collects each notification's additionalData so taps can be checked.
        // autoPrompt is off.
        sys::PushService::shared().initialize("app-id", nlohmann::json::object(),
                                              [this](const sys::OpenedNotification& opened) { this->opened.push_back(opened.additionalData); },
                                              {.autoPrompt = false});
    }
    static UserNotification alert(const std::string& id, const nlohmann::json& data) {
        // The object under custom.a is what the opened handler is expected to receive back as
        // additionalData.
        return {id, "Zorvik", "Motion detected", {{"custom", {{"a", data}}}}};
    }
    std::vector<nlohmann::json> opened;
};

TEST_F(ShownNotificationTest, ATapOpensAShownNotificationOnceWithItsCustomData) {
    std::vector<std::string> shown;
    presenter().setShownObserver([&](const NotificationPresenter::Presentation& presentation) {
        shown.push_back(presentation.notification.identifier);
    });
    // No delegate is set here, and a background presentation is recorded with banner, list and
    // sound and reported to the shown observer.
    presenter().presentInBackground(alert("push-1", {{"translationID", "ABCD2345"}, {"push_type", "1"}}));
    loop().runUntilIdle();
    ASSERT_EQ(presenter().presentations().size(), 1u);
    EXPECT_EQ(presenter().presentations()[0].options, Option::banner | Option::list | Option::sound);
    EXPECT_EQ(shown, std::vector<std::string>{"push-1"});

    EXPECT_TRUE(presenter().openNotification("push-1"));
    // Opening works once per shown notification; an unknown identifier is refused as well.
    EXPECT_FALSE(presenter().openNotification("push-1")) << "opened already";
    EXPECT_FALSE(presenter().openNotification("push-2")) << "never shown";
    // The opened handler runs on the loop, so opened is checked only after it turns.
    loop().runUntilIdle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], nlohmann::json({{"translationID", "ABCD2345"}, {"push_type", "1"}}));
}

TEST_F(ShownNotificationTest, ANotificationThatDidNotShowCannotBeTapped) {
    auto delegate = std::make_shared<ScriptedDelegate>();
    // With Option::none the notification is still recorded, but it did not show, so
    // openNotification refuses it and the handler gets nothing.
    delegate->options = Option::none;
    presenter().setDelegate(delegate);
    presenter().presentInForeground(alert("push-3", {{"translationID", "ABCD2345"}}));
    loop().runUntilIdle();
    ASSERT_EQ(presenter().presentations().size(), 1u);
    EXPECT_FALSE(presenter().openNotification("push-3"));
    loop().runUntilIdle();
    EXPECT_TRUE(opened.empty());
}

}  // namespace
