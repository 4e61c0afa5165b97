/*
 * Runs HTTP requests on one background thread through libcurl's multi interface. start wraps each
 * request in a Transfer and queues it on the Worker. The worker thread configures an easy handle
 * for it, drives all handles with perform and poll, and on completion either re-arms the same
 * handle for a permitted redirect or builds the result and finishes the task. The libcurl
 * callbacks receive the Transfer as user data and record body bytes, headers, progress and
 * failures in it; errorFor later turns those into an HttpError. Only the worker thread touches
 * active transfers, while the incoming list and the stop flag are shared under a mutex.
 */
#include "CurlTransport.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "DownloadFile.h"
#include "RedirectPolicy.h"
#include "platform/base/Config.h"
#include "platform/base/Queue.h"
#include "platform/base/Text.h"

namespace net {
namespace {

// Counts followed hops per request; followRedirect fails the eleventh with the same text errorFor
// uses for CURLE_TOO_MANY_REDIRECTS.
constexpr int kMaxRedirects = 10;

using SteadyClock = std::chrono::steady_clock;

// One request on the worker: the easy handle, what it sends and what has come back so far.
struct Transfer {
    // reader is declared after request, so it is built from the body already moved in. The
    // Transfer's address is libcurl's callback data, so copies are deleted, and a unique_ptr keeps
    // that address fixed as it moves from incoming to active.
    Transfer(std::shared_ptr<TransportTask> task, TransportRequest request)
        : task(std::move(task)), request(std::move(request)), reader(this->request.body) {}
    // Also owns the header list; curl_slist_free_all does nothing for the null list of a transfer
    // that never got headers.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    std::shared_ptr<TransportTask> task;
    TransportRequest request;
    BodyReader reader;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    Response response;
    std::unique_ptr<DownloadFile> file;  // with bodyToFile
    int64_t received = 0;                // body bytes of this hop, decoded
    int redirects = 0;
    std::string extraCaFile;
    bool sendsBody = !request.body.empty();  // false once a redirect turned the request into a GET
    std::optional<SteadyClock::time_point> deadline;  // of the total timeout
    bool tooLarge = false;
    bool fileFailed = false;
    std::optional<HttpError> failure;  // decided by the worker rather than libcurl
    bool readFailed = false;
    // Starts at -1 so the first positive count is always reported.
    curl_off_t lastReportedSent = -1;
    char errorText[CURL_ERROR_SIZE] = {};
};

// Returning less than it was given stops the transfer.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    // Counts before storing. With a limit of 1000, 900 bytes received and a 200-byte chunk, the
    // total of 1100 is over, so nothing of the chunk is kept and errorFor reports too large rather
    // than a write error.
    if (transfer.received + static_cast<int64_t>(length) > transfer.request.maxReplyBytes) {
        transfer.tooLarge = true;
        return 0;
    }
    transfer.received += static_cast<int64_t>(length);
    if (!transfer.file) {
        transfer.response.data.append(data, length);
    } else if (!transfer.file->write(data, length)) {
        transfer.fileFailed = true;
        return 0;
    }
    return length;
}

// Keeps the header fields of the last response only: each status line (a redirect, a 100
// Continue) starts a new set. Repeated fields are joined with ", ".
size_t writeHeader(char* data, size_t size, size_t count, void* user) {
    auto& headers = static_cast<Transfer*>(user)->response.headerFields;
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        auto name = base::text::trimmed(line.substr(0, colon));
        auto value = base::text::trimmed(line.substr(colon + 1));
        auto [it, inserted] = headers.emplace(name, value);
        if (!inserted) it->second += ", " + value;
    }
    return size * count;
}

// Feeds the request body from reader. A failed read aborts the transfer, and errorFor then names
// the file the reader could not read.
size_t readBody(char* buffer, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    auto got = transfer.reader.read(buffer, size * count);
    if (!got) {
        transfer.readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return *got;
}

// libcurl calls this when it must send the body again. Only absolute positions are supported; any
// other origin reports that the body cannot be rewound.
int seekBody(void* user, curl_off_t offset, int origin) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    return transfer.reader.seek(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Reports only bytes sent, against the body's full size, and skips calls where the count has not
// moved. Returning 0 lets the transfer go on.
int reportUpload(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (sent > 0 && sent != transfer.lastReportedSent) {
        transfer.lastReportedSent = sent;
        transfer.task->reportProgress(sent, transfer.request.body.size());
    }
    return 0;
}

// The configuration's extra CA joins the system's, as for every TLS client of ours.
CURLcode addExtraCa(CURL*, void* context, void* user) {
    // A file that fails to load fails the TLS setup with CURLE_SSL_CACERT_BADFILE, which errorFor
    // reports as an SSL error.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    return X509_STORE_load_file(store, static_cast<const std::string*>(user)->c_str()) == 1 ? CURLE_OK
                                                                                            : CURLE_SSL_CACERT_BADFILE;
}

// Failures recorded by the callbacks win over libcurl's code, since an aborting callback shows up
// there only as a generic read or write error. For unmapped codes, libcurl's detailed text is used
// when it filled the buffer.
HttpError errorFor(const Transfer& transfer, CURLcode code) {
    if (transfer.readFailed) return HttpError::file(transfer.reader.failedPath(), transfer.reader.failedErrno());
    if (transfer.fileFailed) return HttpError::file(transfer.file->path(), transfer.file->lastErrno());
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return HttpError::tooLarge(transfer.request.maxReplyBytes);
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::timeout();
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpError::transport("A server with the specified hostname could not be found.");
    case CURLE_COULDNT_CONNECT:
        return HttpError::transport("Could not connect to the server.");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return HttpError::transport("The network connection was lost.");
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::transport("too many HTTP redirects");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError::transport("unsupported URL");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return HttpError::transport("An SSL error has occurred and a secure connection to the server cannot be made.");
    default:
        return HttpError::transport(transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code));
    }
}

}  // namespace

// Owns the multi handle and the thread that alone drives it; other threads only queue transfers
// and wake the poll.
class CurlTransport::Worker {
public:
    Worker() {
        static std::once_flag globalInit;
        // libcurl's global init must run once per process before any handle is made.
        std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "net.http");
    }

    // Stops the loop at its next turn, waits for it, then detaches whatever is still running;
    // those tasks get no completion.
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        thread_.join();
        for (auto& [easy, transfer] : active_) curl_multi_remove_handle(multi_, easy);
        active_.clear();
        curl_multi_cleanup(multi_);
    }

    void add(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(transfer));
        }
        wake();
    }

    // Breaks the worker thread out of curl_multi_poll; it can be called from any thread.
    void wake() { curl_multi_wakeup(multi_); }

private:
    // Each turn takes new transfers under the lock, drops finished tasks, lets libcurl move data
    // and hands out finished results. It then sleeps until socket activity, a wake, or one second
    // at most.
    void run() {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> incoming;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                incoming.swap(incoming_);
            }
            for (auto& transfer : incoming) adopt(std::move(transfer));
            dropCancelled();
            int running = 0;
            curl_multi_perform(multi_, &running);
            collectFinished();
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    void adopt(std::unique_ptr<Transfer> transfer) {
        if (transfer->task->isFinished()) return;  // cancelled before it started
        // On failure the Transfer is destroyed here, which also cleans up any easy handle
        // configure already made.
        if (!configure(*transfer) || curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
            transfer->task->finish({{}, HttpError::transport("The request could not be started.")});
            return;
        }
        CURL* easy = transfer->easy;
        // Keyed by the easy handle, because that is all collectFinished gets back from libcurl.
        active_.emplace(easy, std::move(transfer));
    }

    // Returns false when the easy handle or the download file cannot be made.
    static bool configure(Transfer& transfer) {
        CURL* easy = transfer.easy = curl_easy_init();
        if (!easy) return false;
        const auto& request = transfer.request;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        // Keeps libcurl from using signals, as required when it runs in a multithreaded program.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // libcurl writes its detailed message into errorText, which lives as long as the handle.
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed by the worker, which checks each step (followRedirect).
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // An empty string offers every encoding libcurl supports and decodes the reply, so
        // writeBody counts decoded bytes.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        // Refuses at once a reply that announces a larger body; writeBody counts the rest.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxReplyBytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, writeHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        // Stored in the Transfer because libcurl keeps only a pointer to it for addExtraCa.
        transfer.extraCaFile = base::Config::shared().string(base::ConfigKey::kExtraCaFile);
        if (!transfer.extraCaFile.empty()) {
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, addExtraCa);
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &transfer.extraCaFile);
        }

        // With an idle timeout of 2.5 s, connecting may take 2500 ms, and less than 1 byte per
        // second for ceil(2.5) = 3 seconds aborts; the max keeps tiny timeouts at one second.
        if (request.idleTimeout > 0) {
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.idleTimeout * 1000));
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, std::lround(std::ceil(request.idleTimeout))));
        }
        if (request.totalTimeout > 0) {
            // The deadline lets followRedirect give each later hop only what is left of the total.
            transfer.deadline = SteadyClock::now() + std::chrono::milliseconds(std::lround(request.totalTimeout * 1000));
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout * 1000));
        }
        if (request.bodyToFile && !(transfer.file = DownloadFile::create())) return false;

        configureMethod(transfer);

        for (const auto& [name, value] : request.headers) {
            // "Name;" is how libcurl sends a field with an empty value.
            auto line = value.empty() ? name + ";" : name + ": " + value;
            transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
        }
        // libcurl would otherwise wait for "100 Continue" before a large body.
        transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);

        // Progress goes through reportUpload only for tasks that want it.
        if (transfer.task->wantsProgress()) {
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, reportUpload);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        }
        return true;
    }

    // GET and HEAD send no body. Any other method except POST goes out under its own name. POST,
    // or any method with a body such as PUT, uses libcurl's POST machinery, with the size
    // announced up front and the body streamed from reader; the custom verb still goes on the
    // request line.
    static void configureMethod(Transfer& transfer) {
        CURL* easy = transfer.easy;
        const auto& request = transfer.request;
        if (request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            return;
        }
        if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            return;
        }
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, readBody);
            curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
            curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, seekBody);
            curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
        }
    }

    // A cancelled task has already delivered its result; its transfer just stops.
    void dropCancelled() {
        // The handle leaves the multi handle before its owning Transfer, and with it the easy
        // handle, is destroyed.
        for (auto it = active_.begin(); it != active_.end();) {
            if (it->second->task->isFinished()) {
                curl_multi_remove_handle(multi_, it->first);
                it = active_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Handles must leave the multi handle before they are reused or destroyed. Redirected handles
    // are re-added only after the message queue is drained and start their next hop in the next
    // perform; a handle that cannot be re-added finishes with a start error.
    void collectFinished() {
        std::vector<CURL*> nextHops;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto it = active_.find(message->easy_handle);
            // A message for a handle already dropped as cancelled is ignored.
            if (it == active_.end()) continue;
            CURLcode code = message->data.result;
            curl_multi_remove_handle(multi_, it->first);
            if (code == CURLE_OK && followRedirect(*it->second)) {
                nextHops.push_back(it->first);
                continue;
            }
            finish(*it->second, code);
            active_.erase(it);
        }
        for (CURL* easy : nextHops) {
            if (curl_multi_add_handle(multi_, easy) == CURLM_OK) continue;
            auto it = active_.find(easy);
            it->second->task->finish({{}, HttpError::transport("The request could not be started.")});
            active_.erase(it);
        }
    }

    // When the reply is a redirect the policy allows, sets the transfer up for the next hop and
    // returns true; otherwise the reply (or a refusal) is the transfer's result.
    static bool followRedirect(Transfer& transfer) {
        long status = 0;
        // CURLINFO_REDIRECT_URL gives the absolute target even though libcurl does not follow
        // redirects itself here.
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location);
        // A status that is not followed, or a redirect without a target, ends the transfer with
        // that reply as its result.
        if (!isFollowedRedirect(static_cast<int>(status)) || !location) return false;
        char* current = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &current);
        auto& request = transfer.request;
        const std::string target = location;
        // The effective URL is the address of this hop, so the policy judges the step from the hop
        // that answered, not from the first address.
        const auto step = redirectStep(static_cast<int>(status), request.method, transfer.sendsBody,
                                       current ? current : request.url, target);
        if (step.action == RedirectStep::Action::refuse) {
            transfer.failure = HttpError::redirectRefused(static_cast<int>(status), step.reason);
            return false;
        }
        // Counted only once the policy allows the step; with a limit of 10, the eleventh allowed
        // redirect fails.
        if (++transfer.redirects > kMaxRedirects) {
            transfer.failure = HttpError::transport("too many HTTP redirects");
            return false;
        }
        if (transfer.deadline) {
            // For a 30 s total with 12.4 s left, the next hop gets a 12400 ms limit; at zero or
            // less it fails as a timeout without starting.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*transfer.deadline - SteadyClock::now());
            if (left.count() <= 0) {
                transfer.failure = HttpError::timeout();
                return false;
            }
            curl_easy_setopt(transfer.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        // Switching to GET clears the custom verb and the body. Otherwise the same body is sent
        // again and must be rewound to its start.
        if (step.action == RedirectStep::Action::followAsGet) {
            request.method = "GET";
            transfer.sendsBody = false;
            curl_easy_setopt(transfer.easy, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(transfer.easy, CURLOPT_HTTPGET, 1L);
        } else if (transfer.sendsBody && !transfer.reader.seek(0)) {
            transfer.failure = HttpError::transport("The request body could not be sent again.");
            return false;
        }
        // The file holds the redirect's own body; it is emptied so that only the final reply's
        // body remains.
        if (transfer.file && !transfer.file->truncate()) {
            transfer.fileFailed = true;
            transfer.failure = HttpError::file(transfer.file->path(), transfer.file->lastErrno());
            return false;
        }
        // Reset so that the next hop's headers, size count and progress start fresh.
        transfer.response = {};
        transfer.received = 0;
        transfer.lastReportedSent = -1;
        curl_easy_setopt(transfer.easy, CURLOPT_URL, target.c_str());
        return true;
    }

    // Status and final URL are filled in even for failures, so an error result still shows how far
    // the request got. A failure decided by the worker wins over libcurl's code.
    static void finish(Transfer& transfer, CURLcode code) {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        char* finalUrl = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &finalUrl);
        transfer.response.statusCode = static_cast<int>(status);
        transfer.response.finalUrl = finalUrl ? finalUrl : transfer.request.url;
        if (code != CURLE_OK || transfer.failure) {
            auto error = transfer.failure ? *transfer.failure : errorFor(transfer, code);
            transfer.task->finish({std::move(transfer.response), std::move(error)});
            return;
        }
        // The progress callback may not have seen the last bytes go out.
        curl_off_t sent = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        if (transfer.task->wantsProgress() && sent > 0 && sent != transfer.lastReportedSent) {
            transfer.task->reportProgress(sent, transfer.request.body.size());
        }
        TransportResult result{std::move(transfer.response), std::nullopt};
        // release closes the file and makes it the receiver's. The path is copied first because
        // result is then moved into finish.
        if (transfer.file) result.bodyFile = transfer.file->release();
        const std::string bodyFile = result.bodyFile;
        // Lost to a cancel: nobody takes the file.
        if (!transfer.task->finish(std::move(result)) && !bodyFile.empty()) std::remove(bodyFile.c_str());
    }

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    // Guarded by mutex_, together with stopping_.
    std::vector<std::unique_ptr<Transfer>> incoming_;
    bool stopping_ = false;
    std::map<CURL*, std::unique_ptr<Transfer>> active_;  // worker thread only
};

std::shared_ptr<CurlTransport> CurlTransport::shared() {
    // Made on first use and kept until the process exits.
    static auto transport = std::make_shared<CurlTransport>();
    return transport;
}

CurlTransport::CurlTransport() : worker_(std::make_shared<Worker>()) {}

CurlTransport::~CurlTransport() = default;

std::shared_ptr<TransportTask> CurlTransport::start(TransportRequest request, std::shared_ptr<base::Queue> queue,
                                                    TransportProgress progress, TransportCompletion completion) {
    // Held by hand: the worker is a thread's state, not an object with a main-loop step.
    std::weak_ptr<Worker> weakWorker = worker_;
    // Without a queue, results go to the main queue. The callback given to the task only wakes the
    // worker, which then drops finished tasks in dropCancelled. It holds the worker weakly, so a
    // task that outlives the transport neither keeps the thread alive nor reaches a destroyed
    // worker.
    auto task = std::make_shared<TransportTask>(queue ? std::move(queue) : base::Queue::main(), std::move(progress),
                                                std::move(completion), [weakWorker] {
                                                    if (auto worker = weakWorker.lock()) worker->wake();
                                                });
    // The task is returned once queued; its completion arrives later on the queue.
    worker_->add(std::make_unique<Transfer>(task, std::move(request)));
    return task;
}

}  // namespace net
