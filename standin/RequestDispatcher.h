#pragma once
// Answers every request that reaches the stand-in: records it, lets a scripted fault answer it
// instead, serves files under "/uploads/", checks the token of the others, hands them to the
// endpoint that serves them, and answers 404 otherwise. Then it tells the access observer. Runs on
// cpp-httplib's request threads. A fault's delay ends early when the server stops.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "standin/FaultScript.h"
#include "standin/RequestLog.h"
#include "standin/RequestToken.h"
#include "standin/ServiceApi.h"
#include "standin/UploadsFolder.h"

namespace standin {

class RequestDispatcher {
public:
    // Gets the access line of every request once its answer is decided.
    using AccessObserver = std::function<void(const std::string& line)>;

    RequestDispatcher(std::shared_ptr<ServiceApi> api, RequestToken token, std::shared_ptr<UploadsFolder> uploads);

    void serve(const httplib::Request& request, httplib::Response& response);
    void setAccessObserver(AccessObserver observer);

    // Ends the waits of delayed faults (stopping) or lets them wait again (starting).
    void setStopping(bool stopping);

    RequestLog& log() { return log_; }
    FaultScript& faults() { return faults_; }

private:
    // The outcome for the access line: the status sent, or "dropped".
    std::string answer(const RecordedRequest& record, const httplib::Request& request, httplib::Response& response);
    Reply replyFor(const RecordedRequest& request);
    int serveUpload(const RecordedRequest& request, httplib::Response& response) const;
    bool tokenIsRight(const RecordedRequest& request) const;
    std::string answerWithFault(const Fault& fault, const httplib::Request& request, httplib::Response& response);
    void tellObserver(const RecordedRequest& request, const std::string& outcome);
    // True when the server is stopping.
    bool waitUnlessStopping(double seconds);
    void trickle(const Fault& fault, const std::string& contentType, httplib::Response& response);

    RequestLog log_;
    FaultScript faults_;
    RequestToken token_;
    std::shared_ptr<ServiceApi> api_;
    std::shared_ptr<UploadsFolder> uploads_;

    std::mutex observerMutex_;
    AccessObserver observer_;

    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
};

}  // namespace standin
