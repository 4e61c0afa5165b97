/*
 * Tests redirectStep, which decides for one redirect whether to follow it, follow it as a GET, or
 * refuse it with a reason. It judges from the status, the method, whether the request has a body,
 * and the two URLs.
 */
#include <gtest/gtest.h>

#include "platform/net/RedirectPolicy.h"

using net::RedirectStep;
using Action = RedirectStep::Action;

TEST(RedirectPolicyTest, DowngradesAndBodiesForOtherOriginsAreRefused) {
    struct Case {
        int status;
        const char* method;
        bool body;
        const char* from;
        const char* to;
        Action action;
    };
    // HTTPS to HTTP is refused, even in upper case. A body under 307 or 308 is refused on any
    // change of origin, including a new port or an upgrade to https. Host case and an explicit :80
    // do not count as a change. 302 or 303 with a body becomes a GET, 301 with one is refused, and
    // schemes other than http(s) are refused.
    const Case cases[] = {
        {302, "GET", false, "https://a.test/x", "http://a.test/y", Action::refuse},
        {301, "GET", false, "https://a.test/x", "HTTP://a.test/y", Action::refuse},
        {307, "POST", true, "https://a.test/x", "http://a.test/x", Action::refuse},
        {302, "GET", false, "https://a.test/x", "https://b.test/y", Action::follow},
        {302, "GET", false, "http://a.test/x", "https://a.test/x", Action::follow},
        {307, "POST", true, "http://a.test/x", "http://b.test/x", Action::refuse},
        {308, "PUT", true, "http://a.test/x", "http://a.test:8080/x", Action::refuse},
        {307, "POST", true, "http://a.test/x", "https://a.test/x", Action::refuse},
        {307, "POST", true, "http://A.test:80/x", "http://a.test/y", Action::follow},
        {307, "POST", false, "http://a.test/x", "http://b.test/x", Action::follow},
        {302, "POST", true, "http://a.test/x", "http://b.test/x", Action::followAsGet},
        {303, "PUT", true, "http://a.test/x", "http://b.test/x", Action::followAsGet},
        {301, "PUT", true, "http://a.test/x", "http://b.test/x", Action::refuse},
        {302, "GET", false, "http://a.test/x", "ftp://a.test/x", Action::refuse},
        {302, "GET", false, "http://a.test/x", "file:///etc/passwd", Action::refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.method + " " + c.from + " -> " + c.to);
        const auto step = net::redirectStep(c.status, c.method, c.body, c.from, c.to);
        EXPECT_EQ(step.action, c.action);
        // A reason is given exactly when the redirect is refused.
        EXPECT_EQ(step.reason.empty(), c.action != Action::refuse);
    }
}
