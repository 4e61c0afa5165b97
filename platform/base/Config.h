#pragma once
// The process's configuration: one JSON file plus environment overrides. The file is named by
// $ZORVIK_CONFIG (default: the one InstallLayout finds, from the executable's tree or its install
// prefix before the working folder); every key can be
// overridden by ZORVIK_<KEY in upper case>, e.g. ZORVIK_API_BASE. Tests set values directly.
// Secrets (the salts, the report key) are read only through secret(): never logged or printed.
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace base {

namespace ConfigKey {
inline constexpr const char* kApiBase = "api_base";              // e.g. "http://zorvik.localhost:8080/api"
inline constexpr const char* kFilesBase = "files_base";          // e.g. "http://zorvik.localhost:8080/uploads"
inline constexpr const char* kWebDomain = "web_domain";          // e.g. "zorvik.localhost"
inline constexpr const char* kStreamHost = "stream_host";        // e.g. "stream.zorvik.localhost"
inline constexpr const char* kMqttHost = "mqtt_host";
inline constexpr const char* kMqttPort = "mqtt_port";
inline constexpr const char* kExtraCaFile = "extra_ca_file";     // PEM added to the system CAs
inline constexpr const char* kRequestTokenSalt = "request_token_salt";
inline constexpr const char* kGuestAccountSalt = "guest_account_salt";
inline constexpr const char* kMqttPasswordSalt = "mqtt_password_salt";
inline constexpr const char* kDiagnosticsReportKey = "diagnostics_report_key";
inline constexpr const char* kResourceRoot = "resource_root";
inline constexpr const char* kDataRoot = "data_root";            // default: $XDG_DATA_HOME/zorvik
inline constexpr const char* kDeviceDir = "device_dir";          // the phone's own facts (vendor id)
inline constexpr const char* kSystemVersion = "system_version";  // e.g. "16.4"
inline constexpr const char* kDevice = "device";                 // object: model, machine, region, ...
inline constexpr const char* kSysRoot = "sys_root";              // the kernel's device tree, default "/sys"
// The program that opens a file or an address with the desktop's default application, default
// "xdg-open"; tests name a stand-in of their own.
inline constexpr const char* kOpenCommand = "open_command";
// The machine's devices: "auto" (the default: the machine's own when it has any, else synthetic),
// "synthetic", or a device's name; the camera also takes "pipeline:<GStreamer source description>",
// a source standing in for a camera (e.g. "pipeline:videotestsrc pattern=ball").
inline constexpr const char* kCamera = "camera";
inline constexpr const char* kSoundInput = "sound_input";        // a PulseAudio source's name
inline constexpr const char* kSoundOutput = "sound_output";      // a PulseAudio sink's name
// The sink of the receiver route (the earpiece); absent: the same as sound_output.
inline constexpr const char* kSoundReceiver = "sound_receiver";
}  // namespace ConfigKey

class Config {
public:
    static Config& shared();

    // Reads the file (if any) and applies environment overrides; called on first use.
    void load(const std::string& path);
    // Text value, or the fallback when absent. Never use for secrets.
    std::string string(const std::string& key, const std::string& fallback = "") const;
    int integer(const std::string& key, int fallback = 0) const;
    // The whole value (objects such as "device"); null when absent.
    nlohmann::json value(const std::string& key) const;
    // A secret; empty when not configured.
    std::string secret(const std::string& key) const;
    bool has(const std::string& key) const;

    // Tests and the demo driver.
    void set(const std::string& key, const nlohmann::json& value);
    void remove(const std::string& key);

private:
    Config();
};

}  // namespace base
