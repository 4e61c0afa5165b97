#pragma once
// An https server for tests (cpp-httplib) on 127.0.0.1 and an ephemeral port, with a throw-away
// CA of its own and a server certificate for 127.0.0.1, "localhost" and the test host names
// (made with openssl at start). It serves the files of a folder under "/", and scripted replies
// (a status, header fields and a body) for single paths. Clients that trust caFile() accept it;
// to any other client it is a server with a certificate nobody signed.
#include <map>
#include <memory>
#include <string>

class LoopbackHttpsServer {
public:
    struct Reply {
        int status = 200;
        std::map<std::string, std::string> headers;
        std::string body;
    };

    // folder: served under "/"; empty: only scripted replies.
    explicit LoopbackHttpsServer(std::string folder = {});
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    // Makes the certificates, binds and serves on a thread; false when any of it failed.
    bool start();
    void reply(const std::string& path, Reply reply);
    // How many requests asked for `path` so far.
    int requests(const std::string& path) const;

    int port() const;
    // "https://<host>:<port><path>"
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
    // The CA that signed the server certificate (PEM).
    std::string caFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
