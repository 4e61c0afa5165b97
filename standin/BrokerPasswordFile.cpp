/*
 * Adds a broker login per connect code to a mosquitto password file and makes the running broker
 * reload it. addCode derives the code's password from the code and the salt, hashes it with
 * PBKDF2-SHA512 into a "$7$" line, rewrites the file without older lines for that code, swaps it
 * in by rename and sends SIGHUP to the broker pid.
 */
#include "standin/BrokerPasswordFile.h"

#include <openssl/evp.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/base/Crypto.h"

namespace standin {

namespace {

// What mosquitto_passwd writes: "$7$<iterations>$<salt>$<hash>", both in base64.
constexpr int kIterations = 101;
constexpr size_t kSaltBytes = 12;
constexpr size_t kHashBytes = 64;

std::string base64(const unsigned char* bytes, size_t count) {
    // Base64 needs 4 characters per started group of 3 bytes: 12 salt bytes give 16, 64 hash bytes
    // give 88.
    std::string text(4 * ((count + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(count));
    text.resize(static_cast<size_t>(written));
    return text;
}

std::string hashedPassword(const std::string& password) {
    const std::vector<uint8_t> salt = base::crypto::randomBytes(kSaltBytes);
    unsigned char hash[kHashBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), kIterations, EVP_sha512(), sizeof(hash), hash) != 1) {
        throw std::runtime_error("standin broker logins: cannot hash a password");
    }
    return "$7$" + std::to_string(kIterations) + "$" + base64(salt.data(), salt.size()) + "$" +
           base64(hash, sizeof(hash));
}

}  // namespace

BrokerPasswordFile::BrokerPasswordFile(std::string path, pid_t brokerPid, std::string passwordSalt)
    : path_(std::move(path)), brokerPid_(brokerPid), salt_(std::move(passwordSalt)) {
    // kill() with 0 or a negative pid would signal a process group rather than the broker.
    if (brokerPid_ <= 0) throw std::invalid_argument("standin broker logins: no broker pid");
}

void BrokerPasswordFile::addCode(const std::string& code) {
    // The hash is computed before taking the lock, so concurrent calls only serialize on the file
    // rewrite.
    const std::string line = code + ":" + hashedPassword(base::crypto::sha1Hex(code + salt_));
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    {
        std::ifstream current(path_);
        for (std::string kept; std::getline(current, kept);) {
            // Lines for this code are dropped, so adding a code twice leaves one line with a new
            // salt.
            if (!kept.starts_with(code + ":")) lines.push_back(kept);
        }
    }
    lines.push_back(line);

    const std::string partial = path_ + ".partial";
    {
        std::ofstream file(partial, std::ios::trunc);
        for (const auto& kept : lines) file << kept << "\n";
        if (!file.flush()) throw std::runtime_error("standin broker logins: cannot write " + partial);
    }
    std::error_code error;
    std::filesystem::permissions(partial, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 error);
    // Writing a separate file and renaming it over the old one keeps the broker from reading a
    // half-written file.
    std::filesystem::rename(partial, path_, error);
    if (error) throw std::runtime_error("standin broker logins: cannot write " + path_ + ": " + error.message());
    // SIGHUP makes the broker reload its password file, so the new login works without a restart.
    if (kill(brokerPid_, SIGHUP) != 0) throw std::runtime_error("standin broker logins: cannot signal the broker");
}

}  // namespace standin
