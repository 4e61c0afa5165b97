#pragma once
// Records what an HttpClient handed back, counting calls so a second completion shows, and on
// which thread it ran.
#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"

struct HttpOutcome {
    int successes = 0;
    int failures = 0;
    bool onMainThread = true;
    net::HttpTask task;
    net::Reply reply;
    net::HttpError error;

    net::HttpClient::Success success() {
        return [this](const net::HttpTask& t, const net::Reply& r) {
            record(t);
            ++successes;
            reply = r;
        };
    }
    net::HttpClient::Failure failure() {
        return [this](const net::HttpTask& t, const net::HttpError& e) {
            record(t);
            ++failures;
            error = e;
        };
    }
    int calls() const { return successes + failures; }

private:
    void record(const net::HttpTask& t) {
        task = t;
        onMainThread = onMainThread && base::RunLoop::isMainThread();
    }
};
