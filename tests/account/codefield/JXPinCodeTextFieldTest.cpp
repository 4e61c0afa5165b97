/*
 * Drives a JXPinCodeTextField of eight boxes inside a phone-sized window through taps, typing,
 * pastes, deletions and direct setter calls. Each test checks the text the field keeps, the colour
 * of each box's bar, the bars' frames and the kerning that places characters in their boxes. SetUp
 * builds and lays out a fresh field for every test, so frames are already computed when a test
 * reads them. barStates folds the bars' colours into one string so that a whole row can be
 * compared at once.
 */
#include <gtest/gtest.h>

#include "account/JXPinCodeTextField.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"

namespace {

class JXPinCodeTextFieldTest : public ManualClockTest {
protected:
    // The field on a phone's screen, where a person taps it before typing.
    void SetUp() override {
        // At 340 points wide, with 20 free on each side and 10 between bars, eight boxes leave
        // (300 - 7 * 10) / 8 = 28.75 points per bar, the width the layout test expects.
        field = std::make_shared<JXPinCodeTextField>(ui::Rect{25, 200, 340, 60});
        field->setDigitsCount(8);
        window->addSubview(field);
        window->makeKeyAndVisible();
        field->layoutIfNeeded();
    }

    // A person's paste: a tap on the field, then the keyboard's paste.
    bool pasteInto(const std::string& text) { return press(*field) && field->paste(text); }

    // The colour of every bar, as a string of 'F' (filled) and 'E' (empty).
    std::string barStates() const {
        std::string states;
        for (const auto& bar : field->borders()) {
            // A colour matching neither the filled nor the empty colour shows as '?', so a bar
            // left in a third state fails every comparison against an F/E string.
            states += bar->borderColor() == field->filledDigitBorderColor() ? 'F'
                      : bar->borderColor() == field->emptyDigitBorderColor() ? 'E'
                                                                              : '?';
        }
        return states;
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    std::shared_ptr<JXPinCodeTextField> field;
};

TEST_F(JXPinCodeTextFieldTest, TypedKeysAreCheckedAgainstTheTypedAlphabet) {
    struct Case {
        const char* key;
        bool taken;
    };
    // The refused keys are O, I, L and 0, lower-case o and l, a dash and a non-ASCII long s. A
    // lower-case a is taken and kept as typed.
    for (const Case& c : {Case{"O", false}, Case{"I", false}, Case{"L", false}, Case{"0", false}, Case{"o", false},
                          Case{"l", false}, Case{"-", false}, Case{"\u017f", false}, Case{"a", true},
                          Case{"Z", true}, Case{"7", true}}) {
        SCOPED_TRACE(c.key);
        // Clearing before each key makes every case start from eight empty bars, so a key taken
        // earlier cannot hide the result of the next.
        field->clearText();
        field->setAutocapitalizationType(ui::AutocapitalizationType::none);
        ASSERT_TRUE(typeInto(*field, c.key));
        EXPECT_EQ(field->text(), c.taken ? c.key : "");
        EXPECT_EQ(barStates(), c.taken ? "FEEEEEEE" : "EEEEEEEE");
    }
}

TEST_F(JXPinCodeTextFieldTest, TypingStopsAtTheLastBoxAndDeletingEmptiesItsBar) {
    // Nine keys go into eight boxes, and the ninth, J, is dropped instead of pushing out an
    // earlier character.
    ASSERT_TRUE(typeInto(*field, "ABCDEFGHJ"));
    EXPECT_EQ(field->text(), "ABCDEFGH");
    EXPECT_EQ(barStates(), "FFFFFFFF");

    // Each deletion removes the last character and turns its bar back to the empty colour, working
    // from the right end.
    field->deleteBackward();
    field->deleteBackward();
    EXPECT_EQ(field->text(), "ABCDEF");
    EXPECT_EQ(barStates(), "FFFFFFEE");
    ASSERT_TRUE(typeInto(*field, "K"));
    EXPECT_EQ(field->text(), "ABCDEFK");
}

TEST_F(JXPinCodeTextFieldTest, APasteReplacesTheWholeTextWithItsUpperCaseLettersAndDigits) {
    struct Case {
        const char* pasted;
        const char* expected;
    };
    // Worked case: ab-cd 12ef9xyz loses its dash and space and is upper-cased to ABCD12EF9XYZ,
    // then cut at eight to ABCD12EF. A paste with nothing usable, such as --, leaves the earlier
    // ZZ in place. IL0O1234 is kept whole even though those keys are refused when typed. The
    // accented e is dropped.
    for (const Case& c : {Case{"ab-cd 12ef9xyz", "ABCD12EF"}, Case{"--", "ZZ"}, Case{"IL0O1234", "IL0O1234"},
                          Case{"x\u00e9y", "XY"}}) {
        SCOPED_TRACE(c.pasted);
        field->clearText();
        // Typing ZZ first shows that a paste replaces the text rather than appending to it.
        ASSERT_TRUE(typeInto(*field, "ZZ"));
        ASSERT_TRUE(pasteInto(c.pasted));
        EXPECT_EQ(field->text(), c.expected);
        EXPECT_EQ(barStates(), std::string(std::string(c.expected).size(), 'F') +
                                   std::string(8 - std::string(c.expected).size(), 'E'));
    }
}

TEST_F(JXPinCodeTextFieldTest, ChangingTheBoxCountClearsTheTextAndRebuildsTheBars) {
    ASSERT_TRUE(typeInto(*field, "ABC"));
    field->setDigitsCount(6);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(barStates(), "EEEEEE");
    // The layer holds one sublayer per bar plus one for the left inset view, so the old bars are
    // removed and not merely added to.
    EXPECT_EQ(field->layer().sublayers().size(), 6u + 1u);  // the bars and the left inset view

    ASSERT_TRUE(typeInto(*field, "ABC"));
    field->setDigitsCount(0);
    // A count of zero is not kept, and the field falls back to four boxes.
    EXPECT_EQ(field->digitsCount(), 4u);
    EXPECT_EQ(barStates(), "EEEE");
}

TEST_F(JXPinCodeTextFieldTest, BarsSitUnderTheirBoxesWithTwentyPointsFreeOnEachSide) {
    EXPECT_DOUBLE_EQ(field->borderWidth(), 28.75);
    ASSERT_EQ(field->borders().size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const ui::Rect frame = field->borders()[i]->frame();
        // 38.75 is a bar's 28.75 width plus the 10 points between bars. y = 56 puts the 4-point
        // bar at the bottom of the 60-point field.
        EXPECT_DOUBLE_EQ(frame.origin.x, 20 + static_cast<double>(i) * 38.75);
        EXPECT_DOUBLE_EQ(frame.origin.y, 56);
        EXPECT_DOUBLE_EQ(frame.width(), 28.75);
        EXPECT_DOUBLE_EQ(frame.height(), 4);
        EXPECT_EQ(field->borders()[i]->borderWidth(), 4);
    }
    // The last bar ends at 20 + 7 * 38.75 + 28.75 = 320, leaving the same 20 points free on the
    // right.
    EXPECT_DOUBLE_EQ(field->borders()[7]->frame().maxX(), 320);

    field->setBorderHeight(6);
    field->setBordersSpacing(20);
    field->layoutIfNeeded();
    // With spacing 20 the width becomes (300 - 140) / 8 = 20, so the second bar starts at 20 + 20
    // + 20 = 60. A 6-point bar then sits at y = 54.
    EXPECT_DOUBLE_EQ(field->borderWidth(), (300 - 7 * 20) / 8.0);
    EXPECT_DOUBLE_EQ(field->borders()[1]->frame().origin.x, 20 + 20 + (300 - 7 * 20) / 8.0);
    EXPECT_DOUBLE_EQ(field->borders()[1]->frame().origin.y, 54);
    EXPECT_DOUBLE_EQ(field->intrinsicContentSize().height, field->sizeThatFits({}).height + 2 * 6 + 10);
}

TEST_F(JXPinCodeTextFieldTest, CharactersAreSpreadToTheMiddleOfTheirBoxes) {
    // When the field is empty, the inset equals the 20 free points before the first bar. Typing A
    // grows it to 27.
    EXPECT_DOUBLE_EQ(field->leftView()->frame().width(), 20);
    ASSERT_TRUE(typeInto(*field, "A"));
    EXPECT_DOUBLE_EQ(field->leftView()->frame().width(), 27);
    ASSERT_TRUE(typeInto(*field, "W"));

    const double halfRoomA = (28.75 - field->font().width("A")) / 2;
    const double halfRoomW = (28.75 - field->font().width("W")) / 2;
    ASSERT_EQ(field->characterKerning().size(), 2u);
    // The kerning after A spans the rest of A's box, the 10-point gap and the lead-in of W's box.
    // The last typed character gets its own half room plus the gap.
    EXPECT_DOUBLE_EQ(field->characterKerning()[0], halfRoomA + halfRoomW + 10);
    EXPECT_DOUBLE_EQ(field->characterKerning()[1], halfRoomW + 10);

    ASSERT_TRUE(typeInto(*field, "BCDEFG"));
    // In the eighth box no gap or next box follows, so its kerning is only G's half room.
    EXPECT_DOUBLE_EQ(field->characterKerning()[7], (28.75 - field->font().width("G")) / 2);  // no box follows
}

TEST_F(JXPinCodeTextFieldTest, ACodePastedWholeKeepsTheInsetItHad) {
    // Unlike typing a single A, which moved the inset to 27, a full paste leaves it at 20.
    // Clearing the text keeps it there.
    ASSERT_TRUE(pasteInto("abcd1234"));
    EXPECT_EQ(field->text(), "ABCD1234");
    EXPECT_DOUBLE_EQ(field->leftView()->frame().width(), 20);
    field->clearText();
    EXPECT_DOUBLE_EQ(field->leftView()->frame().width(), 20);
    EXPECT_EQ(barStates(), "EEEEEEEE");
}

TEST_F(JXPinCodeTextFieldTest, TextSetInCodeFollowsOnTheEditingChangedEvent) {
    // setText alone leaves the bars untouched. The field catches up only when editingChanged is
    // sent, and then trims the text to eight and recomputes the bars and the kerning.
    field->setText("QRSTUVWXYZ");
    EXPECT_EQ(barStates(), "EEEEEEEE");
    field->sendActions(ui::ControlEvent::editingChanged);
    EXPECT_EQ(field->text(), "QRSTUVWX");
    EXPECT_EQ(barStates(), "FFFFFFFF");
    EXPECT_EQ(field->characterKerning().size(), 8u);
}

TEST_F(JXPinCodeTextFieldTest, SystemSettingsArePinnedWhenEditingBegins) {
    class AcceptEverything : public ui::TextFieldDelegate {};
    auto other = std::make_shared<AcceptEverything>();
    field->setDelegate(other);
    field->setKeyboardType(ui::KeyboardType::numberPad);
    field->setTextAlignment(ui::TextAlignment::center);
    field->setBorderStyle(ui::TextBorderStyle::roundedRect);

    // Beginning to edit puts the field back as its own delegate and resets the keyboard,
    // alignment, border and capitalisation. The refused OO shows that its filtering is back in
    // force.
    ASSERT_TRUE(typeInto(*field, "OO"));
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->delegate(), field);
    EXPECT_EQ(field->keyboardType(), ui::KeyboardType::asciiCapable);
    EXPECT_EQ(field->textAlignment(), ui::TextAlignment::left);
    EXPECT_EQ(field->borderStyle(), ui::TextBorderStyle::none);
    EXPECT_EQ(field->autocapitalizationType(), ui::AutocapitalizationType::allCharacters);
}

}  // namespace
