/*
 * Drives a text field and a text view the way a keyboard would. Each keystroke, paste or backward
 * delete is first offered to the delegate as a range and its replacement. Only the edits the
 * delegate accepts change the text and fire the editingChanged action. Text set from code asks
 * nobody and fires nothing. Typing also makes the view first responder, taking focus from the
 * field that held it, unless the delegate refuses to let editing begin.
 */
#include <gtest/gtest.h>

#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

// Takes at most eight characters, as a code entry does, and notes what it was asked.
class CodeDelegate : public TextFieldDelegate {
public:
    bool textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
    bool shouldChangeCharacters(TextField& field, TextRange range, const std::string& replacement) override {
        asked.push_back({range, replacement});
        // Length after the edit, counted in bytes of the UTF-8 string: with "ABCD2345" and the
        // keystroke "X" at {8, 0}, 8 - 0 + 1 = 9, so the ninth character is refused.
        return field.text().size() - range.length + replacement.size() <= 8;
    }
    bool textFieldShouldReturn(TextField&) override {
        ++returns;
        return true;
    }
    void textFieldDidEndEditing(TextField&) override { ++ended; }

    bool allowBegin = true;
    std::vector<std::pair<TextRange, std::string>> asked;
    int returns = 0;
    int ended = 0;
};

class TextInputTest : public ManualClockTest {
protected:
    void SetUp() override {
        field = std::make_shared<TextField>(Rect{0, 0, 200, 30});
        field->setDelegate(delegate);
        field->addAction(ControlEvent::editingChanged, [this] { ++changes; });
    }
    void TearDown() override {
        field->resignFirstResponder();
        ManualClockTest::TearDown();
    }

    std::shared_ptr<CodeDelegate> delegate = std::make_shared<CodeDelegate>();
    std::shared_ptr<TextField> field;
    int changes = 0;
};

TEST_F(TextInputTest, TypingOffersEachKeystrokeToTheDelegate) {
    // All ten keystrokes are offered and the last two are refused, yet type still returns true;
    // the action fires only for the eight that were accepted.
    EXPECT_TRUE(field->type("ABCD2345XY"));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "ABCD2345");
    EXPECT_EQ(delegate->asked.size(), 10u);
    EXPECT_EQ(delegate->asked[3].first, (TextRange{3, 0}));
    EXPECT_EQ(delegate->asked[3].second, "D");
    EXPECT_EQ(changes, 8);

    EXPECT_TRUE(field->deleteBackward());
    // A backward delete is offered as the one-character range just before the end, {7, 1}.
    EXPECT_EQ(delegate->asked.back().first, (TextRange{7, 1}));
    EXPECT_EQ(field->text(), "ABCD234");
}

TEST_F(TextInputTest, APasteIsOneEditAndCodeChangesAskNobody) {
    field->setText("AB");
    EXPECT_TRUE(delegate->asked.empty());
    EXPECT_EQ(changes, 0);
    field->paste("CDEFGHIJ");  // would make ten characters: refused whole
    EXPECT_EQ(field->text(), "AB");
    field->paste("CDEFGH");
    EXPECT_EQ(field->text(), "ABCDEFGH");
    // Each paste was asked about once, as a whole, and only the accepted paste fired the action.
    EXPECT_EQ(delegate->asked.size(), 2u);
    EXPECT_EQ(changes, 1);
}

TEST_F(TextInputTest, CharactersAreNeverCutInHalf) {
    // With no delegate nothing limits the length; each backward delete removes a whole character,
    // so the two-byte ß goes in a single step.
    field->setDelegate({});
    field->type("Grüße");
    EXPECT_EQ(field->text(), "Grüße");
    field->deleteBackward();
    field->deleteBackward();
    EXPECT_EQ(field->text(), "Grü");
}

TEST_F(TextInputTest, AnAllCapitalsKeyboardTypesCapitals) {
    // Letters are upper-cased as they are typed; digits pass through unchanged.
    field->setAutocapitalizationType(AutocapitalizationType::allCharacters);
    field->type("ab12");
    EXPECT_EQ(field->text(), "AB12");
}

TEST_F(TextInputTest, AFieldThatMayNotBeginTakesNoKeys) {
    delegate->allowBegin = false;
    EXPECT_FALSE(field->type("A"));
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(TextInputTest, FocusMovesBetweenFieldsAndReturnEndsOnExit) {
    int endedOnExit = 0;
    field->addAction(ControlEvent::editingDidEndOnExit, [&] { ++endedOnExit; });
    field->type("A");
    // Return asks the delegate and fires editingDidEndOnExit once.
    EXPECT_TRUE(field->pressReturn());
    EXPECT_EQ(delegate->returns, 1);
    EXPECT_EQ(endedOnExit, 1);

    auto other = std::make_shared<TextField>();
    // Typing into a second field moves the focus to it, and the first field's delegate hears that
    // its editing ended.
    other->type("B");
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_TRUE(other->isFirstResponder());
    EXPECT_EQ(delegate->ended, 1);
    other->resignFirstResponder();
    EXPECT_EQ(View::firstResponder(), nullptr);
}

class MessageDelegate : public TextViewDelegate {
public:
    // Refuses only a replacement that is exactly "!", so typing "hi!" keeps "hi" and reports two
    // changes.
    bool shouldChangeText(TextView&, TextRange, const std::string& replacement) override { return replacement != "!"; }
    void textViewDidChange(TextView&) override { ++changes; }
    int changes = 0;
};

TEST_F(TextInputTest, TextViewsAskTheirDelegateToo) {
    auto view = std::make_shared<TextView>();
    auto messages = std::make_shared<MessageDelegate>();
    view->setDelegate(messages);
    view->type("hi!");
    EXPECT_EQ(view->text(), "hi");
    EXPECT_EQ(messages->changes, 2);
    // Once the view can't be edited and has lost focus, typing is refused and returns false.
    view->setEditable(false);
    view->resignFirstResponder();
    EXPECT_FALSE(view->type("x"));
}

}  // namespace
}  // namespace ui
