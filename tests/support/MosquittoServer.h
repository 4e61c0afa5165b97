#pragma once
// A mosquitto broker for tests: TLS only, on 127.0.0.1 and an ephemeral port, in a folder of its
// own with a throw-away CA and server certificate (made with openssl at start), no anonymous
// logins, a password file and an ACL that lets each user read and write "cam/<user>/#" and the
// service user "svc" all of "cam/#". Credentials can be added while it runs (the password file
// is rewritten and the broker reloads it on SIGHUP). It can be killed and started again on the
// same port. Stopped by its pid; the folder is removed with the object.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class MosquittoServer {
public:
    static constexpr const char* kServiceUser = "svc";
    // Names the server certificate carries besides 127.0.0.1.
    static std::vector<std::string> defaultHostNames();

    MosquittoServer();
    ~MosquittoServer();
    MosquittoServer(const MosquittoServer&) = delete;
    MosquittoServer& operator=(const MosquittoServer&) = delete;

    // Makes the certificates and files, starts the broker and waits until it accepts connections.
    bool start();
    // SIGTERM and wait.
    void stop();
    // SIGKILL and wait: the broker gets no chance to say goodbye.
    void kill();
    // Starts again on the same port with the same files.
    bool restart();
    bool isRunning() const { return pid_ > 0; }

    int port() const { return port_; }
    // The CA that signed the server certificate (PEM).
    std::string caFile() const;
    // Another CA (PEM) that signed nothing this broker shows.
    std::string unrelatedCaFile() const;
    std::string directory() const { return directory_; }
    std::string servicePassword() const { return "svc-test-password"; }
    // The broker's log so far, for failure messages.
    std::string log() const;

    // Adds or replaces a login while the broker runs; returns once the broker accepts it.
    bool addUser(const std::string& user, const std::string& password);
    // A camera's login: user = code, password = lower-case hex SHA-1 of code + salt.
    bool addCameraCode(const std::string& code, const std::string& salt);

    // Points this process's MQTT clients at the broker (the configuration's host
    // "mqtt.zorvik.localhost", port, CA and the salt of the camera logins).
    void configureClients(const std::string& passwordSalt) const;

    // Publishes as the service user through mosquitto_pub, a message of any size up to the broker's
    // limit; true when it went out.
    bool publishAsService(const std::string& topic, const std::string& message, bool retained);
    // The message retained on the topic, read as the service user through mosquitto_sub; none when
    // there is none or it could not be read.
    std::optional<std::string> retainedMessage(const std::string& topic) const;

private:
    bool makeCertificates();
    bool writeConfiguration();
    bool launch();
    bool waitUntilAccepting(double seconds) const;
    bool loginWorks(const std::string& user, const std::string& password) const;
    std::string path(const std::string& name) const;

    std::string directory_;
    int port_ = 0;
    pid_t pid_ = -1;
};
