/*
 * Feeds a text to a callback one code point at a time, upper-casing single-byte code points for
 * allCharacters.
 */
#include "TextInput.h"

#include <cctype>

#include "platform/ui/text/Utf8.h"

namespace ui::detail {

void forEachKeystroke(const std::string& text, AutocapitalizationType capitalization,
                      const std::function<void(const std::string& key)>& press) {
    for (auto key : codePoints(text)) {
        // Multibyte code points such as "é" pass unchanged.
        if (capitalization == AutocapitalizationType::allCharacters && key.size() == 1) {
            key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        }
        press(key);
    }
}

}  // namespace ui::detail
