#pragma once
// The real transport: one worker thread drives every transfer through libcurl's multi interface,
// so requests never block the caller and connections are reused. Redirects are followed here, hop
// by hop, as RedirectPolicy allows (at most ten); the idle timeout is a connect limit plus "no
// byte moved for that long", the total timeout a hard limit over all hops. A reply body is counted
// as it is decoded and stops at the request's limit; a file download streams to a DownloadFile.
// Results and upload progress hop to the caller's queue.
// Transfers still running when the process ends are dropped without a completion.
#include <memory>

#include "Transport.h"

namespace net {

class CurlTransport : public Transport {
public:
    // The process-wide instance with its worker thread.
    static std::shared_ptr<CurlTransport> shared();

    CurlTransport();
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    std::shared_ptr<TransportTask> start(TransportRequest request, std::shared_ptr<base::Queue> queue,
                                         TransportProgress progress, TransportCompletion completion) override;

private:
    class Worker;
    std::shared_ptr<Worker> worker_;
};

}  // namespace net
