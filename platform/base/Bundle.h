#pragma once
// Resource bundles: a folder of resources with per-language string tables in "<lang>.lproj"
// subfolders ("en.lproj/Localizable.strings"). The main bundle is the application's resource root
// (base::InstallLayout::resourceRoot of Config "resource_root"); it reads its
// texts from the language folder that best matches the user's preferred languages ("AppleLanguages"
// in the user defaults, else the environment's locale), else from English, as the phone does. A
// bundle made from an ".lproj" folder reads that folder's tables directly. A table the language
// folder lacks (the info dictionary's "InfoPlist") is read from English. Tables are parsed once
// per bundle and kept. Also holds the parser of the ".strings" table format.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

using StringsTable = std::map<std::string, std::string>;

// Parses a ".strings" table: `"key" = "value";` pairs (quotes optional for plain words; `"key";`
// alone maps the key to itself), C and C++ comments, the escapes \n \t \r \" \\ \a \b \f \v, octal
// \ooo and \Uxxxx (UTF-16 units; surrogate pairs join). The bytes are UTF-8 (a BOM is skipped) or
// UTF-16 with a byte-order mark. A later duplicate key wins. nullopt on a syntax error, with a
// description in *error when asked.
std::optional<StringsTable> parseStrings(std::string_view bytes, std::string* error = nullptr);

class Bundle {
public:
    static constexpr const char* kDevelopmentRegion = "en";
    static constexpr const char* kDefaultTable = "Localizable";

    // The application's resources; made on first use with the languages preferred at that moment.
    static std::shared_ptr<Bundle> main();
    // The next main() reads the configuration and the preferred languages again (tests).
    static void resetMainForTesting();
    // The bundle of a folder; nullptr when the path is not a folder.
    static std::shared_ptr<Bundle> withPath(const std::string& path);

    // The user's languages, best first: "AppleLanguages" of the standard user defaults when it holds
    // any text, else the one language of the environment's locale.
    static std::vector<std::string> preferredLanguages();
    // From LC_ALL, LC_MESSAGES or LANG (first one set): "de_DE.UTF-8" gives "de-DE"; "en" for C or POSIX.
    static std::string languageFromEnvironment();
    // The localisation of `available` that serves `preferred` best: for each preferred language in
    // order, an exact match, then its shorter forms (zh-Hant-TW, zh-Hant, zh; zh-TW also tries
    // zh-Hant), then any variant of its base language; else the development region when available,
    // else "". Case and "_" / "-" do not matter.
    static std::string bestLocalization(const std::vector<std::string>& available,
                                        const std::vector<std::string>& preferred);

    const std::string& bundlePath() const { return path_; }
    // "<bundle>/<name>.<type>" when that file or folder exists, else "".
    std::string pathForResource(const std::string& name, const std::string& type) const;
    // The names of the bundle's language folders, sorted ("de", "en", "zh-Hant").
    std::vector<std::string> localizations() const;
    // The language folder this bundle reads its texts from ("" for none: the bundle's own top level).
    const std::string& localization() const { return localization_; }

    // The text of the key in the table ("Localizable" when empty). A missing key gives the value
    // when it is not empty, else the key itself.
    std::string localizedStringForKey(const std::string& key, const std::string& value,
                                      const std::string& table = "") const;

    Bundle(std::string path, std::string localization);
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

private:
    const StringsTable& table(const std::string& name) const;
    std::string tablePath(const std::string& name) const;

    std::string path_;
    std::string localization_;
    mutable std::mutex tablesMutex_;
    mutable std::map<std::string, StringsTable> tables_;
};

}  // namespace base
