#pragma once
// The phones' logins in the password file of a broker that runs beside the stand-in binary (the
// demo): each code the service confirms gets the line "<code>:<hash>", where the hash is that of
// the code's password (lower-case hex SHA-1 of the code and the shared salt, as the phones derive
// it) in mosquitto's PBKDF2-SHA512 form, and the broker is told to read the file again (SIGHUP).
// The file is rewritten whole and renamed into place; an older line of the same code is replaced.
// Request threads add codes at the same time. No password is kept or written in clear.
#include <sys/types.h>

#include <mutex>
#include <string>

namespace standin {

class BrokerPasswordFile {
public:
    // Throws std::invalid_argument for a broker pid that is no single process (0 or less).
    BrokerPasswordFile(std::string path, pid_t brokerPid, std::string passwordSalt);

    // Throws std::runtime_error when the file cannot be written or the broker cannot be signalled.
    void addCode(const std::string& code);

private:
    std::string path_;
    pid_t brokerPid_;
    std::string salt_;
    std::mutex mutex_;
};

}  // namespace standin
