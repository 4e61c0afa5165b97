#pragma once
// A private nginx with the RTMP module for tests, benchmarks and the demo: its own folder,
// configuration and ephemeral ports on 127.0.0.1, started as a child process and stopped by its
// pid. Application "live" takes publishers (live, idle streams off, idle publishers dropped after
// 5 s, the publisher's metadata passed on to players as it came), records every stream into rec/ (one file per publish) and writes HLS under hls/live/;
// the HTTP port serves the playlists at /live/<name>/index.m3u8 and the statistics at /stat.
// Waits run the main run loop, so call it from the main thread.
#include <sys/types.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class NginxRtmpServer {
public:
    // Starts a server in a fresh folder under the process's temporary folder (removed again when
    // the server is destroyed), or in `folder` when given (kept). Returns null when nginx cannot
    // be started; the reason goes to stderr.
    static std::unique_ptr<NginxRtmpServer> start(const std::string& folder = "");
    ~NginxRtmpServer();
    NginxRtmpServer(const NginxRtmpServer&) = delete;
    NginxRtmpServer& operator=(const NginxRtmpServer&) = delete;

    int rtmpPort() const { return rtmpPort_; }
    int httpPort() const { return httpPort_; }
    pid_t pid() const { return pid_; }
    bool isRunning() const { return pid_ > 0; }
    const std::string& folder() const { return folder_; }

    // rtmp://127.0.0.1:<port>/live
    std::string rtmpBase() const;
    // rtmp://127.0.0.1:<port>/live/<stream>
    std::string rtmpUrl(const std::string& stream) const;
    // http://127.0.0.1:<http port>/live/<stream>/index.m3u8
    std::string hlsUrl(const std::string& stream) const;
    // A camera record's "rtmp_base" and "hls_base" for this server under `host` (a stream host
    // under the phones' web domain that resolves to loopback), so that phones can fall back to HLS.
    nlohmann::json streamBases(const std::string& host) const;
    // http://127.0.0.1:<http port>/stat
    std::string statUrl() const;
    // Recordings of one stream, oldest first (full paths).
    std::vector<std::string> recordings(const std::string& stream) const;
    // Tail of nginx's error log, for failure messages.
    std::string errorLog() const;

    // Stops (SIGSTOP) or resumes the master and its workers: a server that takes connections and
    // then answers nothing.
    void freeze();
    void thaw();

    // Stops the process (graceful, then forced) and waits for it; true when it is gone.
    bool stop();
    // Goes away at once, as a crashed or rebooted server does, then starts again on the same
    // ports and folder.
    bool restart();

private:
    NginxRtmpServer(std::string folder, bool ownsFolder);
    bool launch();
    bool writeConfig() const;
    bool waitUntilListening(double seconds);
    bool waitForExit(double seconds);
    bool stopWith(std::initializer_list<int> signals);
    void signalAll(int signal);

    std::string folder_;
    bool ownsFolder_ = false;
    int rtmpPort_ = 0;
    int httpPort_ = 0;
    pid_t pid_ = -1;
};
