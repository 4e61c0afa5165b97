/*
 * Judges one redirect hop: both addresses go through originOf first, then the scheme rules are
 * checked before the method rule, so a refused scheme or an https-to-http step is refused even for
 * a hop that would otherwise become a GET.
 */
#include "RedirectPolicy.h"

#include "Origin.h"

namespace net {
namespace {

RedirectStep refused(std::string reason) { return {RedirectStep::Action::refuse, std::move(reason)}; }

}  // namespace

bool isFollowedRedirect(int statusCode) {
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

RedirectStep redirectStep(int statusCode, const std::string& method, bool hasBody, const std::string& from,
                          const std::string& to) {
    const auto source = originOf(from);
    const auto target = originOf(to);
    if (!source || !target) return refused("unreadable address " + to);
    if (target->scheme != "http" && target->scheme != "https") return refused("scheme " + target->scheme);
    if (source->scheme == "https" && target->scheme == "http") return refused("https to http");
    // A HEAD answered with 303 stays a HEAD, and a PUT answered with 302 keeps its method and
    // body, so it meets the origin check below.
    const bool asGet = (statusCode == 303 && method != "HEAD") ||
                       ((statusCode == 301 || statusCode == 302) && method == "POST");
    if (asGet) return {RedirectStep::Action::followAsGet, {}};
    if (hasBody && !(*source == *target)) return refused("the body would go to another origin");
    return {RedirectStep::Action::follow, {}};
}

}  // namespace net
