/*
 * Finds the program's resources and their localized texts. Bundle::main builds one shared bundle
 * at the resource root and picks its localization by matching the preferred languages against the
 * .lproj folders found there. Those languages come from the stored AppleLanguages list, or else
 * from the locale environment. Each named .strings table is read once per bundle, from the chosen
 * language's folder, the development region's folder or the root. It is then cached, and it stays
 * empty when missing or unparsable. The parser takes UTF-16 with a byte-order mark or UTF-8,
 * comments, quoted and bare strings, escapes and surrogate pairs, and reports the line of the
 * first error.
 */
#include "Bundle.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Config.h"
#include "InstallLayout.h"
#include "Log.h"
#include "UserDefaults.h"

namespace base {
namespace {

constexpr const char* kAppleLanguagesKey = "AppleLanguages";
constexpr const char* kLanguageFolderExtension = "lproj";
constexpr char32_t kReplacementCharacter = 0xFFFD;

void appendUtf8(std::string& out, char32_t codePoint) {
    // Values past U+10FFFF and lone surrogate values cannot be encoded, so they are written as
    // U+FFFD.
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) codePoint = kReplacementCharacter;
    // For example, U+00E9 is under 0x800 and takes two bytes: 0xC0|0x03 = 0xC3, then 0x80|0x29 =
    // 0xA9.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// For example, D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
char32_t joinSurrogates(char32_t high, char32_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }

// UTF-16 (after its byte-order mark) to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    auto unitAt = [&](size_t i) -> char32_t {
        auto first = static_cast<unsigned char>(bytes[i]);
        auto second = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    // An odd trailing byte is dropped, since each unit needs two bytes.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = unitAt(i);
        // A high surrogate is joined only when a whole next unit follows and it is a low
        // surrogate. Otherwise appendUtf8 writes U+FFFD for it.
        if (isHighSurrogate(unit) && i + 3 < bytes.size() && isLowSurrogate(unitAt(i + 2))) {
            appendUtf8(out, joinSurrogates(unit, unitAt(i + 2)));
            i += 2;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::string textOfTable(std::string_view bytes) {
    // A byte-order mark selects UTF-16 and its byte order, and a UTF-8 mark is dropped. Anything
    // else passes through as UTF-8 bytes as they are.
    if (bytes.starts_with("\xFF\xFE")) return utf16ToUtf8(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return utf16ToUtf8(bytes.substr(2), true);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
}

class StringsParser {
public:
    explicit StringsParser(std::string text) : text_(std::move(text)) {}

    // Each entry is a key, an optional '=' and value, then ';'. A key without a value maps to
    // itself, so "OK"; gives OK = OK.
    std::optional<StringsTable> parse(std::string* error) {
        StringsTable table;
        while (skipSpaceAndComments() && pos_ < text_.size()) {
            auto key = readString();
            if (!key) return fail(error, "a key");
            if (!skipSpaceAndComments()) return fail(error, "the end of a comment");
            std::string value = *key;
            if (peek() == '=') {
                ++pos_;
                if (!skipSpaceAndComments()) return fail(error, "the end of a comment");
                auto text = readString();
                if (!text) return fail(error, "a value");
                value = std::move(*text);
                if (!skipSpaceAndComments()) return fail(error, "the end of a comment");
            }
            if (peek() != ';') return fail(error, "';'");
            ++pos_;
            // A duplicate key overwrites the earlier entry, so the last one wins.
            table[std::move(*key)] = std::move(value);
        }
        // Reached only when skipSpaceAndComments stopped at an unclosed block comment, since
        // otherwise the loop runs to the end of the text.
        if (pos_ < text_.size()) return fail(error, "the end of a comment");
        return table;
    }

private:
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    std::optional<StringsTable> fail(std::string* error, const char* expected) const {
        if (error) {
            auto line = 1 + std::count(text_.begin(), text_.begin() + std::min(pos_, text_.size()), '\n');
            *error = "line " + std::to_string(line) + ": expected " + expected;
        }
        return std::nullopt;
    }

    // False when a block comment does not end.
    bool skipSpaceAndComments() {
        while (pos_ < text_.size()) {
            if (std::isspace(static_cast<unsigned char>(text_[pos_]))) {
                ++pos_;
            } else if (text_.compare(pos_, 2, "//") == 0) {
                auto end = text_.find('\n', pos_);
                // A line comment runs to the end of its line; with no newline, it ends the text.
                pos_ = end == std::string::npos ? text_.size() : end + 1;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                auto end = text_.find("*/", pos_ + 2);
                if (end == std::string::npos) return false;
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    static bool isPlainCharacter(char c) {
        // Bare strings take letters, digits and these marks, so a key like app.title or a/b needs
        // no quotes.
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_$+/:.-").find(c) != std::string_view::npos;
    }

    std::optional<std::string> readString() {
        if (peek() == '"') return readQuoted();
        auto start = pos_;
        while (pos_ < text_.size() && isPlainCharacter(text_[pos_])) ++pos_;
        // Nothing readable here, such as '=' where a key should be, means a missing string.
        if (pos_ == start) return std::nullopt;
        return text_.substr(start, pos_ - start);
    }

    std::optional<std::string> readQuoted() {
        ++pos_;  // opening quote
        std::string out;
        char32_t pendingHigh = 0;  // a high surrogate waiting for its partner
        auto flushPending = [&] {
            if (pendingHigh) appendUtf8(out, kReplacementCharacter);
            pendingHigh = 0;
        };
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') {
                flushPending();
                return out;
            }
            if (c != '\\') {
                flushPending();
                out += c;
                continue;
            }
            // A backslash as the last character leaves the string unclosed, which is reported as a
            // failure.
            if (pos_ >= text_.size()) break;
            char escaped = text_[pos_++];
            if (escaped == 'U' || escaped == 'u') {
                char32_t unit = readDigits(16, 4);
                if (isHighSurrogate(unit)) {
                    flushPending();
                    pendingHigh = unit;
                } else if (isLowSurrogate(unit) && pendingHigh) {
                    appendUtf8(out, joinSurrogates(pendingHigh, unit));
                    pendingHigh = 0;
                } else {
                    flushPending();
                    appendUtf8(out, unit);
                }
                continue;
            }
            flushPending();
            if (escaped >= '0' && escaped <= '7') {
                // Steps back so the first digit is read as part of the number: \101 is U+0041 and
                // \0 is U+0000.
                --pos_;
                appendUtf8(out, readDigits(8, 3));
                continue;
            }
            out += simpleEscape(escaped);
        }
        return std::nullopt;  // no closing quote
    }

    char32_t readDigits(int base, int maxDigits) {
        char32_t value = 0;
        for (int i = 0; i < maxDigits && pos_ < text_.size(); ++i) {
            char c = text_[pos_];
            // Non-digits get 99, so they fail the base test and end the number; 8 and 9 end an
            // octal number the same way.
            int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                         : 99;
            if (digit >= base) break;
            value = value * base + digit;
            ++pos_;
        }
        return value;
    }

    static char simpleEscape(char escaped) {
        switch (escaped) {
            case 'n': return '\n';
            case 't': return '\t';
            case 'r': return '\r';
            case 'a': return '\a';
            case 'b': return '\b';
            case 'f': return '\f';
            case 'v': return '\v';
            default: return escaped;  // \" \\ \' and any other character stand for themselves
        }
    }

    std::string text_;
    size_t pos_ = 0;
};

// Makes tags compare case-blind with '-' as the separator: "zh_Hant" becomes "zh-hant".
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

// "zh-Hant-TW" -> zh-Hant-TW, zh-Hant, zh; the traditional and simplified regions of Chinese also
// try their script.
std::vector<std::string> candidatesFor(const std::string& language) {
    auto tag = lowered(language);
    std::vector<std::string> candidates;
    for (auto form = tag; !form.empty();) {
        candidates.push_back(form);
        auto dash = form.rfind('-');
        form = dash == std::string::npos ? "" : form.substr(0, dash);
    }
    static const std::map<std::string, std::string> chineseScripts = {
        {"zh-tw", "zh-hant"}, {"zh-hk", "zh-hant"}, {"zh-mo", "zh-hant"},
        {"zh-cn", "zh-hans"}, {"zh-sg", "zh-hans"}};
    // Only a whole language-and-region tag matches here. zh-TW gives zh-tw, zh-hant, zh, with the
    // script second so that it beats the bare language.
    if (auto script = chineseScripts.find(tag); script != chineseScripts.end()) {
        candidates.insert(candidates.begin() + 1, script->second);
    }
    return candidates;
}

// The part before the first '-' or '_', lowered: "en_GB" gives "en".
std::string baseLanguage(const std::string& tag) { return lowered(tag.substr(0, tag.find_first_of("-_"))); }

std::string resourceRoot() { return InstallLayout::resourceRoot(Config::shared().string(ConfigKey::kResourceRoot)); }

std::mutex mainMutex;
std::shared_ptr<Bundle>& mainBundleSlot() {
    static auto* slot = new std::shared_ptr<Bundle>();  // never destroyed: texts are read during exit
    return *slot;
}

}  // namespace

std::optional<StringsTable> parseStrings(std::string_view bytes, std::string* error) {
    return StringsParser(textOfTable(bytes)).parse(error);
}

Bundle::Bundle(std::string path, std::string localization)
    : path_(std::move(path)), localization_(std::move(localization)) {}

// Built once under the lock. A probe bundle lists the .lproj folders, so the localization is
// chosen before the real bundle is made.
std::shared_ptr<Bundle> Bundle::main() {
    std::lock_guard lock(mainMutex);
    auto& slot = mainBundleSlot();
    if (!slot) {
        auto root = resourceRoot();
        Bundle probe(root, "");
        slot = std::make_shared<Bundle>(root, bestLocalization(probe.localizations(), preferredLanguages()));
    }
    return slot;
}

// The next main() chooses again; a shared_ptr already handed out keeps its own bundle.
void Bundle::resetMainForTesting() {
    std::lock_guard lock(mainMutex);
    mainBundleSlot().reset();
}

std::shared_ptr<Bundle> Bundle::withPath(const std::string& path) {
    std::error_code error;
    // Only an existing directory makes a bundle. It has no localization, so its tables come from
    // its root alone.
    if (path.empty() || !std::filesystem::is_directory(path, error)) return nullptr;
    return std::make_shared<Bundle>(path, "");
}

std::vector<std::string> Bundle::preferredLanguages() {
    // Empty and non-text entries are skipped. With nothing usable, the environment's locale is the
    // only language.
    auto stored = UserDefaults::standard().arrayForKey(kAppleLanguagesKey);
    std::vector<std::string> languages;
    if (stored.is_array()) {
        for (const auto& language : stored) {
            if (language.is_string() && !language.get<std::string>().empty()) {
                languages.push_back(language.get<std::string>());
            }
        }
    }
    if (languages.empty()) languages.push_back(languageFromEnvironment());
    return languages;
}

std::string Bundle::languageFromEnvironment() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // The codeset and modifier are cut, so "de_DE.UTF-8@euro" gives "de-DE". Unset, C and POSIX
    // fall back to the development region.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return kDevelopmentRegion;
    std::replace(locale.begin(), locale.end(), '_', '-');
    return locale;
}

std::string Bundle::bestLocalization(const std::vector<std::string>& available,
                                     const std::vector<std::string>& preferred) {
    // Matches case- and separator-blind, but returns the folder's own spelling.
    auto find = [&](const std::string& wanted) -> std::optional<std::string> {
        for (const auto& localization : available) {
            if (lowered(localization) == wanted) return localization;
        }
        return std::nullopt;
    };
    // Each preferred language is tried in full before the next: first its candidates exactly, then
    // any folder with the same base language. With en-AU wanted and only en-GB present, en-GB is
    // chosen before the second preference is looked at.
    for (const auto& language : preferred) {
        for (const auto& candidate : candidatesFor(language)) {
            if (auto match = find(candidate)) return *match;
        }
        for (const auto& localization : available) {
            if (baseLanguage(localization) == baseLanguage(language)) return localization;
        }
    }
    // With no match at all, the development region's folder is used if present. Otherwise the
    // localization is empty, and tables are then read from the root only.
    return find(kDevelopmentRegion).value_or("");
}

std::string Bundle::pathForResource(const std::string& name, const std::string& type) const {
    if (name.empty()) return "";
    // The type is added as an extension only when given. A path that does not exist gives the
    // empty string.
    auto path = path_ + "/" + name + (type.empty() ? "" : "." + type);
    std::error_code error;
    return std::filesystem::exists(path, error) ? path : "";
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> names;
    std::error_code error;
    // A listing error ends the scan with what was found so far. Sorting makes the first
    // base-language match in bestLocalization the same whatever the directory order.
    for (std::filesystem::directory_iterator entry(path_, error), end; !error && entry != end; entry.increment(error)) {
        auto file = entry->path();
        if (file.extension() == std::string(".") + kLanguageFolderExtension && entry->is_directory(error)) {
            // The stem is the folder name without its extension: "en.lproj" gives "en".
            names.push_back(file.stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Bundle::localizedStringForKey(const std::string& key, const std::string& value,
                                          const std::string& table) const {
    const auto& entries = this->table(table.empty() ? kDefaultTable : table);
    if (auto found = entries.find(key); found != entries.end()) return found->second;
    // A missing key shows the given default, or the key itself when the default is empty.
    return value.empty() ? key : value;
}

std::string Bundle::tablePath(const std::string& name) const {
    auto file = name + ".strings";
    std::vector<std::string> candidates;
    // Looked for in this order: the chosen language's folder, then the development region's
    // folder, then the root.
    if (!localization_.empty()) candidates.push_back(path_ + "/" + localization_ + "." + kLanguageFolderExtension + "/" + file);
    // A table the language has none of (its info dictionary's names) is the development region's.
    if (!localization_.empty() && localization_ != kDevelopmentRegion) {
        candidates.push_back(path_ + "/" + kDevelopmentRegion + "." + kLanguageFolderExtension + "/" + file);
    }
    candidates.push_back(path_ + "/" + file);
    std::error_code error;
    for (const auto& candidate : candidates) {
        // The first regular file wins; with none, the table is cached empty.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return "";
}

const StringsTable& Bundle::table(const std::string& name) const {
    // The lock covers both lookup and load, so a table is read and parsed only once even when
    // several threads ask for it together.
    std::lock_guard lock(tablesMutex_);
    if (auto cached = tables_.find(name); cached != tables_.end()) return cached->second;
    StringsTable entries;
    if (auto path = tablePath(name); !path.empty()) {
        std::ifstream file(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string error;
        if (auto parsed = parseStrings(bytes, &error)) {
            entries = std::move(*parsed);
        } else {
            // A bad table is cached empty, so the error is logged once and every lookup falls back
            // to its default.
            Log::log("Bundle: " + path + " is not a valid strings table (" + error + "); no texts read from it");
        }
    }
    return tables_.emplace(name, std::move(entries)).first->second;
}

}  // namespace base
