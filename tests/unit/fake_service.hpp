#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "disk_fixture.hpp"

// A scripted HTTP(S) service on 127.0.0.1 for the online check's tests. It
// serves each connection on a thread of its own, records each request's bytes
// exactly as they arrive (the body up to a bound the test may set), and
// answers with what the test's handler returns.
namespace vantrel::testing {

struct ReceivedRequest {
    std::string head;  // request line and headers, up to and with the blank line
    std::string body;  // as far as the service keeps it
    std::uint64_t body_size = 0;  // every byte that arrived

    // The value of the first header named `name` (compared without letter
    // case), or nullopt.
    std::optional<std::string> header(std::string_view name) const {
        std::size_t start = head.find("\r\n") + 2;
        while (start < head.size()) {
            const std::size_t end = head.find("\r\n", start);
            if (end == std::string::npos || end == start) break;
            const std::string line = head.substr(start, end - start);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos && colon == name.size() &&
                strncasecmp(line.data(), name.data(), name.size()) == 0) {
                std::size_t value = colon + 1;
                while (value < line.size() && line[value] == ' ') ++value;
                return line.substr(value);
            }
            start = end + 2;
        }
        return std::nullopt;
    }
    std::string request_line() const { return head.substr(0, head.find("\r\n")); }

    // Every header name as sent, in order.
    std::vector<std::string> header_names() const {
        std::vector<std::string> names;
        std::size_t start = head.find("\r\n") + 2;
        for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos && end > start;
             start = end + 2) {
            names.push_back(head.substr(start, head.find(':', start) - start));
        }
        return names;
    }
};

// A complete response that closes the connection.
inline std::string http_response(int status, std::string_view reason, std::string_view body,
                                 std::string_view extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
}

// Sends bytes on the connection: false once the client is gone or the service
// stops, so a streaming reply knows when to end.
using Send = std::function<bool(std::string_view)>;

// What the handler tells the service to do with one request.
struct Reply {
    std::string bytes;   // sent as they are
    bool stall = false;  // send nothing and hold the connection until the service stops
    // Then, when set, called to go on sending for as long as it likes.
    std::function<void(const Send&)> stream{};
};

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made with the openssl command in a temporary folder.
class TestCertificates {
  public:
    TestCertificates() {
        const std::string d = dir_.path();
        const std::string quiet = " >/dev/null 2>&1";
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        run("openssl req -x509" + key + " -keyout " + d + "/ca.key -out " + d +
            "/ca.pem -days 2 -subj /CN=Vantrel-Test-CA -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign" +
            quiet);
        run("openssl req" + key + " -keyout " + d + "/server.key -out " + d +
            "/server.csr -subj /CN=localhost" + quiet);
        write_file(d + "/ext.cnf",
                   "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
            "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem" +
            quiet);
    }
    std::string ca_file() const { return dir_ / "ca.pem"; }
    std::string cert_file() const { return dir_ / "server.pem"; }
    std::string key_file() const { return dir_ / "server.key"; }

  private:
    static void run(const std::string& command) {
        if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    }
    static void write_file(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    TempDir dir_;
};

class FakeService {
  public:
    using Handler = std::function<Reply(const ReceivedRequest&)>;

    explicit FakeService(Handler handler, const TestCertificates* tls = nullptr,
                         std::size_t kept_body_bytes = SIZE_MAX)
        : handler_(std::move(handler)), kept_body_bytes_(kept_body_bytes) {
        if (tls != nullptr) {
            ssl_ = SSL_CTX_new(TLS_server_method());
            if (ssl_ == nullptr ||
                SSL_CTX_use_certificate_chain_file(ssl_, tls->cert_file().c_str()) != 1 ||
                SSL_CTX_use_PrivateKey_file(ssl_, tls->key_file().c_str(), SSL_FILETYPE_PEM) != 1) {
                throw std::runtime_error("TLS set-up of the fake service failed");
            }
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            throw std::runtime_error("fake service cannot listen");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeService() {
        stop_ = true;
        thread_.join();
        for (auto& worker : workers_) worker.join();
        ::close(listener_);
        if (ssl_ != nullptr) SSL_CTX_free(ssl_);
    }
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    std::string base_url() const {
        return std::string(ssl_ != nullptr ? "https" : "http") +
               "://127.0.0.1:" + std::to_string(port_);
    }
    std::vector<ReceivedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // One accepted connection, plain or TLS.
    struct Connection {
        int fd;
        SSL* ssl = nullptr;
        long read(char* buffer, int size) {
            return ssl != nullptr ? SSL_read(ssl, buffer, size) : ::read(fd, buffer, size);
        }
        // MSG_NOSIGNAL: a client that has gone away ends the write, not the test.
        bool write(std::string_view bytes) {
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                const long n =
                    ssl != nullptr
                        ? SSL_write(ssl, bytes.data() + sent, int(bytes.size() - sent))
                        : ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return false;
                sent += std::size_t(n);
            }
            return true;
        }
    };

    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            workers_.emplace_back([this, fd] { serve_connection(fd); });
        }
    }

    void serve_connection(int fd) {
        timeval limit{10, 0};  // a misbehaving client never holds the service for good
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        Connection connection{fd};
        if (ssl_ != nullptr) {
            connection.ssl = SSL_new(ssl_);
            SSL_set_fd(connection.ssl, fd);
            if (SSL_accept(connection.ssl) != 1) {
                SSL_free(connection.ssl);
                ::close(fd);
                return;
            }
        }
        handle(connection);
        if (connection.ssl != nullptr) {
            SSL_shutdown(connection.ssl);
            SSL_free(connection.ssl);
        }
        ::close(fd);
    }

    void handle(Connection& connection) {
        std::string data;
        char buffer[65536];
        std::size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            const long n = connection.read(buffer, sizeof buffer);
            if (n <= 0) return;
            data.append(buffer, std::size_t(n));
        }
        ReceivedRequest request;
        request.head = data.substr(0, head_end + 4);
        const std::uint64_t length = std::stoull(request.header("content-length").value_or("0"));
        auto take = [&](std::string_view bytes) {
            request.body_size += bytes.size();
            request.body.append(bytes.substr(
                0, std::min(bytes.size(), kept_body_bytes_ - std::min(kept_body_bytes_,
                                                                       request.body.size()))));
        };
        take(std::string_view(data).substr(head_end + 4));
        while (request.body_size < length) {
            const long n = connection.read(buffer, sizeof buffer);
            if (n <= 0) break;
            take(std::string_view(buffer, std::size_t(n)));
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const Reply reply = handler_(request);
        if (reply.stall) {
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        if (!connection.write(reply.bytes) || !reply.stream) return;
        reply.stream([&](std::string_view bytes) { return !stop_ && connection.write(bytes); });
    }

    Handler handler_;
    std::size_t kept_body_bytes_;
    SSL_CTX* ssl_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::thread thread_;
    std::vector<std::thread> workers_;  // only the accepting thread adds to it
};

// A loopback port where nothing listens.
inline int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace vantrel::testing
