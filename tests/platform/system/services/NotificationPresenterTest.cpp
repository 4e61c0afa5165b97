#include <gtest/gtest.h>

#include "platform/system/NotificationPresenter.h"
#include "tests/support/ManualClockTest.h"

using sys::NotificationPresenter;
using sys::UserNotification;
namespace Option = sys::PresentationOption;

namespace {

// Answers with its options, as many times as asked; or keeps the completion to answer later.
class ScriptedDelegate : public sys::NotificationPresenterDelegate {
public:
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
    void SetUp() override {
        ManualClockTest::SetUp();
        presenter().resetForTesting();
    }
    void TearDown() override {
        presenter().resetForTesting();
        ManualClockTest::TearDown();
    }
    static NotificationPresenter& presenter() { return NotificationPresenter::shared(); }
    static UserNotification notification(const std::string& id) { return {id, "Title", "Body", {{"push_type", 6}}}; }
};

TEST_F(NotificationPresenterTest, TheDelegatesAnswerIsWhatShowsOnceEvenIfGivenTwice) {
    auto delegate = std::make_shared<ScriptedDelegate>();
    delegate->answers = 2;
    presenter().setDelegate(delegate);

    presenter().presentInForeground(notification("a"));
    EXPECT_TRUE(delegate->asked.empty());
    loop().runUntilIdle();

    ASSERT_EQ(presenter().presentations().size(), 1u);
    EXPECT_EQ(presenter().presentations()[0].notification.identifier, "a");
    EXPECT_EQ(presenter().presentations()[0].options, Option::banner | Option::list | Option::sound);
}

TEST_F(NotificationPresenterTest, WithoutADelegateNothingShows) {
    auto delegate = std::make_shared<ScriptedDelegate>();
    presenter().setDelegate(delegate);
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
    EXPECT_TRUE(presenter().presentations().empty());

    delegate->pending(Option::alert);
    EXPECT_EQ(presenter().presentations().size(), 1u);

    presenter().presentInForeground(notification("b"));
    loop().runUntilIdle();
    presenter().resetForTesting();
    delegate->pending(Option::alert);
    EXPECT_TRUE(presenter().presentations().empty());
}

}  // namespace
