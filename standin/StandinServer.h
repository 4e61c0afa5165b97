#pragma once
// The stand-in of the makers' HTTP service: a loopback server (cpp-httplib) on an ephemeral port with
// a small record store (SQLite) and a files folder served under "/uploads/". Tests start it
// in-process; scripts/run starts it as a binary. It keeps each camera's record, which monitors
// change with commands, and publishes it on the MQTT broker as the real service does (when a
// broker is configured); it keeps detection events, uploads, and what monitors send to camera
// phones. It records every request for assertions, can script faults per path and hands an access
// line per request to an observer.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// The configuration's secret that the service logs in to the broker with, as the user "svc"
// (also from the environment as ZORVIK_MQTT_SERVICE_PASSWORD).
inline constexpr const char* kMqttServicePasswordKey = "mqtt_service_password";

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string data;
};

struct RecordedRequest {
    std::string method;
    std::string path;                            // e.g. "/api/check_code.php"
    std::string target;                          // path with the raw query as sent
    std::map<std::string, std::string> query;    // decoded
    std::map<std::string, std::string> form;     // decoded url-encoded form fields, or multipart text fields
    nlohmann::json json;                         // JSON body, or null
    std::vector<RecordedPart> parts;             // multipart file parts
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

// What a scripted path answers instead of its endpoint.
struct Fault {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;  // e.g. {"Location", "/api/check_code.php"}
    double delaySeconds = 0;                     // wait before answering (past a client's timeout)
    bool dropConnection = false;                 // close without any reply
    // > 0: the body goes out one byte per this many seconds (chunked), and an empty body is an
    // endless run of spaces: a server that never stalls and never ends.
    double trickleInterval = 0;
};

struct Options {
    // Loaded into the process configuration (base::Config) before the server reads its web domain
    // and token salt from it. Empty: the configuration as it stands, which tests share with the
    // application they run (loading would drop the values a test has set).
    std::string configPath;
    std::string databasePath;                       // empty: in memory
    // The files served under "/uploads/". Empty: "uploads" beside the database file, or a temporary
    // folder (removed when the server goes) while the records are in memory.
    std::string uploadsDirectory;
    std::string host = "127.0.0.1";
    int port = 0;                                   // 0: ephemeral
    // The MQTT broker the service publishes on. Empty or 0: the configuration's "mqtt_host" (else
    // "stream_host"), "mqtt_port", "extra_ca_file" and the secret kMqttServicePasswordKey. Without
    // a port or a password the service publishes nothing.
    std::string mqttHost;
    int mqttPort = 0;
    std::string mqttCaFile;
    std::string mqttServicePassword;
    // The RTMP server (rtmp://host:port/application) that the WebRTC peer publishes each WHIP
    // stream's pictures to (see WebRtcPeer::feedRtmp); empty: none.
    std::string rtmpFeedBase;
};

class StandinServer {
public:
    // Reads the web domain, the token salt and the report key now and starts connecting to the
    // broker; throws std::runtime_error when the database or the uploads folder cannot be opened.
    explicit StandinServer(Options options = {});
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Binds and serves on a thread; false when the port cannot be bound (a taken port included).
    bool start();
    // Ends a pending fault delay at once and returns when the serving threads are done.
    void stop();
    int port() const;  // -1 while stopped
    // "http://zorvik.localhost:<port>": the configured web domain, which resolves to loopback.
    std::string baseUrl() const;
    std::string apiBase() const;    // baseUrl() + "/api"
    std::string filesBase() const;  // baseUrl() + "/uploads"
    // WebRTC media peer (WebRtcPeer), started with the server on its own port: the WHIP/WHEP base
    // "http://<stream host>:<peer port>/rtc" for a camera record's "webrtc_base" (the configured
    // stream host, else the web domain), also while the operator has the peer stopped
    // (POST /operator/webrtc_peer); empty when the peer never started (GStreamer's WebRTC
    // elements missing).
    std::string webrtcBase() const;
    // The push network (PushApi), started with the server on its own port: "http://<web
    // domain>:<push port>/push", the phones' "push_network" setting.
    std::string pushBase() const;
    class PushApi& pushNetwork();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    void clearRequests();

    // The next `times` requests to `path` (or all, when times < 0) get the fault.
    void scriptFault(const std::string& path, Fault fault, int times = -1);
    void clearFaults();

    // The next check_code request is answered with this code (registered to the caller) instead of
    // the one it asks for. Throws std::invalid_argument when it is not eight of A-Z and 0-9.
    void replaceNextCheckedCode(const std::string& code);
    // Called on a request thread with every code that check_code hands out, before the phone gets
    // the answer: the place to make the broker's login for the code; nullptr stops it.
    void setCodeRegisteredObserver(std::function<void(const std::string& code)> observer);

    // The camera's record as get_info.php answers it. Throws std::invalid_argument for a code that
    // is not eight of A-Z and 0-9.
    nlohmann::json cameraRecord(const std::string& code);
    // Sets fields of the camera's record (online, last seen, stream bases, transport, ...) and
    // publishes it, as a command does. Throws std::invalid_argument for a bad code or fields that
    // are no JSON object.
    void updateCameraRecord(const std::string& code, const nlohmann::json& fields);
    // Whether the service's broker connection is up (false without a broker).
    bool isBrokerConnected() const;
    // "host:port" of the broker the service publishes on; empty without one.
    std::string brokerAddress() const;

    // The record store, for tests that seed or inspect it.
    class Store& store();

    // Puts a file where "/uploads/<name>" serves it. Throws std::invalid_argument when the name is
    // not a plain file name.
    void putUpload(const std::string& name, const std::string& bytes);
    std::string uploadsDirectory() const;

    // Called on a request thread with "METHOD /path?query -> status" (secret values redacted) once
    // each request's answer is decided; nullptr stops it.
    void setAccessObserver(std::function<void(const std::string& line)> observer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace standin
