#pragma once
// What text fields and text views share: the range an edit replaces (byte offsets into the
// UTF-8 text), the keyboard's traits, and the keyboard driver that tests type with. Typing
// sends one edit per character at the end of the text, pasting one edit for the whole text,
// deleting one edit for the last character; the owner asks its delegate about each edit and
// applies the accepted ones.
#include <cstddef>
#include <functional>
#include <string>

namespace ui {

struct TextRange {
    size_t location = 0;
    size_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

enum class KeyboardType { standard, asciiCapable, numberPad, decimalPad, phonePad, emailAddress, url };
enum class ReturnKeyType { standard, go, done, next, search, send, join };
// allCharacters: the keyboard types capitals, as it does with its shift locked.
enum class AutocapitalizationType { none, words, sentences, allCharacters };

namespace detail {

// Calls `press` with each key a person would press to type `text`.
void forEachKeystroke(const std::string& text, AutocapitalizationType capitalization,
                      const std::function<void(const std::string& key)>& press);

}  // namespace detail
}  // namespace ui
