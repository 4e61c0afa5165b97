#pragma once
// A TCP relay on loopback that stands for a network delivering in bursts: what the client sends
// goes on at once, what the server sends back is held and handed over all at once every `period`
// seconds (a period of 0 passes it on at once: a steady network), once the connection has settled
// (its first seconds, the handshake and the start of the stream, pass at once: a player gives up
// an open that takes longer than its network timeout). One thread per connection; header only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

class BurstingProxy {
public:
    static constexpr std::chrono::seconds kSettling{3};

    BurstingProxy(int serverPort, double period) : serverPort_(serverPort), period_(period) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener_, 8) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        accepter_ = std::thread([this] { accept(); });
    }
    ~BurstingProxy() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        accepter_.join();
        for (auto& relay : relays_) relay.join();
    }
    BurstingProxy(const BurstingProxy&) = delete;
    BurstingProxy& operator=(const BurstingProxy&) = delete;

    int port() const { return port_; }

private:
    void accept() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            relays_.emplace_back([this, client] { relay(client); });
        }
    }

    void relay(int client) {
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(serverPort_));
        if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(server);
            close(client);
            return;
        }
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period_));
        const auto settled = Clock::now() + kSettling;
        auto release = settled;
        std::vector<char> held;
        char block[65536];
        while (!stopping_) {
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(ends, 2, 10) < 0) break;
            if (ends[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t got = read(client, block, sizeof block);
                if (got <= 0 || !sendAll(server, block, size_t(got))) break;
            }
            if (ends[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t got = read(server, block, sizeof block);
                if (got <= 0) break;
                held.insert(held.end(), block, block + got);
            }
            const auto now = Clock::now();
            if (now < settled || now >= release) {
                if (!sendAll(client, held.data(), held.size())) break;
                held.clear();
                if (now >= release) release += period;
            }
        }
        close(server);
        close(client);
    }

    static bool sendAll(int socket, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            size -= size_t(sent);
        }
        return true;
    }

    const int serverPort_;
    const double period_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accepter_;
    std::vector<std::thread> relays_;
};
