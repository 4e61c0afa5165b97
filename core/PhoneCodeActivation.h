#pragma once
// The phone's own connect code. On the first run of an installation a code is made, stored
// before anything else happens, and confirmed with the service ("check_code.php"), which may hand
// back another code that then replaces it. A replacement is taken only when it is a valid connect
// code; anything else keeps the local code (a refused one is journaled). The push service hears
// the replacement as the "streamID" tag at once; start-up sends the tag for the stored code on
// every launch. Main thread; the reply arrives on the main queue.
#include <memory>
#include <string>

namespace net {
struct HttpError;
struct HttpTask;
struct Reply;
}  // namespace net

class PhoneCodeActivation : public std::enable_shared_from_this<PhoneCodeActivation> {
public:
    static constexpr double kCheckTimeout = 20;

    static std::shared_ptr<PhoneCodeActivation> create();

    // True when this installation made its code before.
    static bool isActivated();
    // Makes and stores the code, then asks the service to confirm it. Returns the new code.
    std::string activate();

private:
    PhoneCodeActivation() = default;
    void confirmWithService(const std::string& code);
    void takeReply(const std::string& localCode, const net::Reply& reply);
    static void replaceCode(const std::string& code);
};
