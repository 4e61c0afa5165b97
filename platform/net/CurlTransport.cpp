#include "CurlTransport.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "platform/base/Queue.h"

namespace net {
namespace {

constexpr long kMaxRedirects = 10;

// One request on the worker: the easy handle, what it sends and what has come back so far.
struct Transfer {
    Transfer(std::shared_ptr<TransportTask> task, TransportRequest request)
        : task(std::move(task)), request(std::move(request)), reader(this->request.body) {}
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
    bool readFailed = false;
    curl_off_t lastReportedSent = -1;
    char errorText[CURL_ERROR_SIZE] = {};
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->response.data.append(data, size * count);
    return size * count;
}

std::string trimmed(std::string_view text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(start, end - start + 1));
}

// Keeps the header fields of the last response only: each status line (a redirect, a 100
// Continue) starts a new set. Repeated fields are joined with ", ".
size_t writeHeader(char* data, size_t size, size_t count, void* user) {
    auto& headers = static_cast<Transfer*>(user)->response.headerFields;
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        auto name = trimmed(line.substr(0, colon));
        auto value = trimmed(line.substr(colon + 1));
        auto [it, inserted] = headers.emplace(name, value);
        if (!inserted) it->second += ", " + value;
    }
    return size * count;
}

size_t readBody(char* buffer, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    auto got = transfer.reader.read(buffer, size * count);
    if (!got) {
        transfer.readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return *got;
}

int seekBody(void* user, curl_off_t offset, int origin) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    return transfer.reader.seek(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int reportUpload(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (sent > 0 && sent != transfer.lastReportedSent) {
        transfer.lastReportedSent = sent;
        transfer.task->reportProgress(sent, transfer.request.body.size());
    }
    return 0;
}

HttpError errorFor(const Transfer& transfer, CURLcode code) {
    if (transfer.readFailed) return HttpError::file(transfer.reader.failedPath(), transfer.reader.failedErrno());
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

class CurlTransport::Worker {
public:
    Worker() {
        static std::once_flag globalInit;
        std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "net.http");
    }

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

    void wake() { curl_multi_wakeup(multi_); }

private:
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
        if (!configure(*transfer) || curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
            transfer->task->finish({{}, HttpError::transport("The request could not be started.")});
            return;
        }
        CURL* easy = transfer->easy;
        active_.emplace(easy, std::move(transfer));
    }

    static bool configure(Transfer& transfer) {
        CURL* easy = transfer.easy = curl_easy_init();
        if (!easy) return false;
        const auto& request = transfer.request;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, writeHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);

        if (request.idleTimeout > 0) {
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.idleTimeout * 1000));
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, std::lround(std::ceil(request.idleTimeout))));
        }
        if (request.totalTimeout > 0) {
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout * 1000));
        }

        configureMethod(transfer);

        for (const auto& [name, value] : request.headers) {
            // "Name;" is how libcurl sends a field with an empty value.
            auto line = value.empty() ? name + ";" : name + ": " + value;
            transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
        }
        // libcurl would otherwise wait for "100 Continue" before a large body.
        transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);

        if (transfer.task->wantsProgress()) {
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, reportUpload);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        }
        return true;
    }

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
        for (auto it = active_.begin(); it != active_.end();) {
            if (it->second->task->isFinished()) {
                curl_multi_remove_handle(multi_, it->first);
                it = active_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void collectFinished() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto it = active_.find(message->easy_handle);
            if (it == active_.end()) continue;
            CURLcode code = message->data.result;
            curl_multi_remove_handle(multi_, it->first);
            finish(*it->second, code);
            active_.erase(it);
        }
    }

    static void finish(Transfer& transfer, CURLcode code) {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        char* finalUrl = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &finalUrl);
        transfer.response.statusCode = static_cast<int>(status);
        transfer.response.finalUrl = finalUrl ? finalUrl : transfer.request.url;
        if (code != CURLE_OK) {
            transfer.task->finish({std::move(transfer.response), errorFor(transfer, code)});
            return;
        }
        // The progress callback may not have seen the last bytes go out.
        curl_off_t sent = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        if (transfer.task->wantsProgress() && sent > 0 && sent != transfer.lastReportedSent) {
            transfer.task->reportProgress(sent, transfer.request.body.size());
        }
        transfer.task->finish({std::move(transfer.response), std::nullopt});
    }

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> incoming_;
    bool stopping_ = false;
    std::map<CURL*, std::unique_ptr<Transfer>> active_;  // worker thread only
};

std::shared_ptr<CurlTransport> CurlTransport::shared() {
    static auto transport = std::make_shared<CurlTransport>();
    return transport;
}

CurlTransport::CurlTransport() : worker_(std::make_shared<Worker>()) {}

CurlTransport::~CurlTransport() = default;

std::shared_ptr<TransportTask> CurlTransport::start(TransportRequest request, std::shared_ptr<base::Queue> queue,
                                                    TransportProgress progress, TransportCompletion completion) {
    std::weak_ptr<Worker> weakWorker = worker_;
    auto task = std::make_shared<TransportTask>(queue ? std::move(queue) : base::Queue::main(), std::move(progress),
                                                std::move(completion), [weakWorker] {
                                                    if (auto worker = weakWorker.lock()) worker->wake();
                                                });
    worker_->add(std::make_unique<Transfer>(task, std::move(request)));
    return task;
}

}  // namespace net
