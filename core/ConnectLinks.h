#pragma once
// Connect links opened from other applications or the web (an https address with "/c/?x=<code>",
// or the same under the application's own scheme): the code they carry is stored for the
// code-entry screen ("qzPendingConnectCode") and "QZPendingConnectCode" is posted. Links without
// a code belong to the Facebook SDK. Which texts carry a code is the pairing screens' rule, handed
// in by whoever makes this object, since it lives above this library. Main thread.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// What the system hands over when the application continues something the person did elsewhere.
struct UserActivity {
    // An address the person opened in a browser: the only kind that carries a connect link.
    static constexpr const char* kBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

    std::string activityType;
    std::optional<std::string> webpageURL;
};

// Keys of the options that come with an opened URL.
namespace OpenURLOption {
inline constexpr const char* kSourceApplication = "UIApplicationOpenURLOptionsSourceApplicationKey";
inline constexpr const char* kAnnotation = "UIApplicationOpenURLOptionsAnnotationKey";
}  // namespace OpenURLOption

class ConnectLinks {
public:
    // The connect code a text carries, upper-cased, if any.
    using CodeReader = std::function<std::optional<std::string>(const std::string& text)>;

    explicit ConnectLinks(CodeReader codeFromText) : codeFromText_(std::move(codeFromText)) {}

    // True when the link carried a code or the Facebook SDK took it.
    bool openURL(const std::string& url, const nlohmann::json& options);
    // True only for a web page whose address carries a code.
    bool continueUserActivity(const UserActivity& activity);

private:
    // True when the text carried a code, which is then waiting for the code-entry screen.
    bool takeCode(const std::string& text);

    CodeReader codeFromText_;
};
