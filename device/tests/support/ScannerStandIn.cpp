#include "ScannerStandIn.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rvtest {

ScannerStandIn::ScannerStandIn(const std::string& address, int receive_buffer)
{
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    // Accepts only a literal address, so no name lookup takes place. A scope such as "%lo" is
    // still understood.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0)
        throw std::runtime_error("stand-in: bad address " + address);
    sockaddr_in6 addr{};
    // The whole structure is copied because it also carries the scope id, without which a
    // link-local address cannot be bound.
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    freeaddrinfo(found);
    // Port 0 lets the kernel choose a free port; getsockname below reads back which one it was.
    addr.sin6_port = 0;
    listen_fd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set on the listening socket before any client connects, because accepted sockets inherit the
    // size.
    if (receive_buffer > 0)
        setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 4) != 0)
        throw std::runtime_error(std::string("stand-in: cannot listen: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin6_port);
}

// The reader is stopped and joined before the descriptors are closed. Closing first could leave it
// polling a number that has since been given to another file.
ScannerStandIn::~ScannerStandIn()
{
    stop_.store(true);
    if (reader_.joinable())
        reader_.join();
    if (conn_fd_ >= 0)
        ::close(conn_fd_);
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}

bool ScannerStandIn::accept(std::chrono::milliseconds timeout)
{
    pollfd p{listen_fd_, POLLIN, 0};
    // accept4 alone would block without limit, so poll supplies the deadline; a timeout and an
    // error both return false.
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1)
        return false;
    conn_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn_fd_ < 0)
        return false;
    reader_ = std::thread([this] { read_loop(); });
    return true;
}

// The reader loads both values on each pass, so a change also takes effect in the middle of a
// connection.
void ScannerStandIn::read_slowly(std::size_t chunk, std::chrono::milliseconds pause)
{
    chunk_.store(chunk);
    pause_ms_.store(pause.count());
}

void ScannerStandIn::read_loop()
{
    std::vector<std::uint8_t> buf(65536);
    while (!stop_.load()) {
        if (held_.load()) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        pollfd p{conn_fd_, POLLIN, 0};
        // The 20 ms limit is what lets the loop notice stop_ and held_ while the client sends
        // nothing.
        const int r = poll(&p, 1, 20);
        if (r <= 0)
            continue;
        const ssize_t n = ::recv(conn_fd_, buf.data(), std::min(buf.size(), chunk_.load()), 0);
        // Zero means the client closed its end, a negative value a failed read. Both count as
        // closed and end the thread.
        if (n <= 0) {
            peer_closed_.store(true);
            cv_.notify_all();
            return;
        }
        {
            // The lock covers only the append, so the pause of a slow reader further down never
            // keeps a test from looking at the bytes.
            std::lock_guard lock(mutex_);
            received_.insert(received_.end(), buf.begin(), buf.begin() + n);
        }
        cv_.notify_all();
        if (long ms = pause_ms_.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

bool ScannerStandIn::send(const Bytes& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The kernel may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL
        // turns a write to a closed connection into an error instead of a SIGPIPE that would end
        // the test process.
        const ssize_t n = ::send(conn_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ScannerStandIn::send_in_pieces(const Bytes& bytes, std::size_t chunk)
{
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        // The last piece may be shorter: 69 bytes in sevens make nine full pieces and one of 6.
        Bytes piece(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + chunk));
        if (!send(piece))
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void ScannerStandIn::close_peer()
{
    // Shuts the connection down but keeps the descriptor, which the reader thread may be using.
    // The reader then sees the end of the stream, and the destructor closes the descriptor.
    if (conn_fd_ >= 0)
        shutdown(conn_fd_, SHUT_RDWR);
}

bool ScannerStandIn::wait_for(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // n counts from the start of the connection, not from this call, so bytes that are already
    // there satisfy it at once.
    return cv_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
}

Bytes ScannerStandIn::received() const
{
    // Returns a copy taken under the lock, since the reader may grow the vector at any moment.
    std::lock_guard lock(mutex_);
    return received_;
}

Bytes make_frame(int kind, std::int32_t value, const Bytes& payload, std::uint32_t w1, std::uint32_t w2,
                 std::uint32_t w5, std::uint32_t w6, std::uint32_t w7)
{
    Bytes f(32 + payload.size());
    auto put = [&](std::size_t at, std::uint32_t v) {
        f[at] = std::uint8_t(v >> 24);
        f[at + 1] = std::uint8_t(v >> 16);
        f[at + 2] = std::uint8_t(v >> 8);
        f[at + 3] = std::uint8_t(v);
    };
    put(0, 0x112233FF);
    put(4, w1);
    put(8, w2);
    put(12, static_cast<std::uint32_t>(payload.size()));
    // Negative values go out in two's complement: -5 becomes FF FF FF FB.
    put(16, static_cast<std::uint32_t>(value));
    put(20, w5);
    put(24, w6);
    put(28, w7);
    // Must come after put(20, w5), which would overwrite it. The kind replaces the second byte of
    // w5 and is cut to 8 bits, so -1 is sent as FF.
    f[21] = static_cast<std::uint8_t>(kind);
    std::copy(payload.begin(), payload.end(), f.begin() + 32);
    return f;
}

std::uint32_t be32(const Bytes& b, std::size_t o)
{
    // at() throws when fewer than four bytes follow the offset, so a short packet fails the test
    // instead of reading past the end.
    return (std::uint32_t(b.at(o)) << 24) | (std::uint32_t(b.at(o + 1)) << 16) | (std::uint32_t(b.at(o + 2)) << 8) |
           std::uint32_t(b.at(o + 3));
}

RefusingPort::RefusingPort()
{
    fd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot bind a port on [::1]");
    port_ = ntohs(addr.sin6_port);
}

RefusingPort::~RefusingPort()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // pred runs at least once, even with a zero timeout. The deadline is checked only between
    // calls, so a pred that blocks can overrun it.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TestDocuments::TestDocuments()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "rvdocs-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, which is why it needs a string it can
    // modify.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a test folder");
    root_ = tmpl;
    // The variable applies to the whole process, so the tests create this object before their
    // client and keep one at a time.
    setenv("ODONTEX_COMMON_DOCUMENTS", root_.c_str(), 1);
}

TestDocuments::~TestDocuments()
{
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(root_, ec);
}

std::string TestDocuments::log_file() const { return root_ + "/Corvane/Talvex/log/talvex_net.log"; }

std::string TestDocuments::log_text() const
{
    std::ifstream in(log_file(), std::ios::binary);
    std::stringstream s;
    // If the file does not exist yet, nothing is copied and the result is empty, so callers can
    // poll before the first line is written.
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> TestDocuments::log_lines() const
{
    std::vector<std::string> lines;
    const std::string text = log_text();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        // Text after the last line end still counts as a line: "a\r\nb" gives "a" and "b". Then at
        // moves past the end and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

bool TestDocuments::logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }

// Callbacks arrive on the client's loop thread while the test reads from its own, so each access
// takes the lock.
void Recorder::status(int code, int value)
{
    std::lock_guard lock(mutex_);
    statuses_.emplace_back(code, value);
}

void Recorder::data(const unsigned char* p, int n)
{
    std::lock_guard lock(mutex_);
    // Copies the bytes, so the record does not depend on how long the client keeps its buffer.
    frames_.emplace_back(p, p + n);
}

std::vector<std::pair<int, int>> Recorder::statuses() const
{
    std::lock_guard lock(mutex_);
    return statuses_;
}

std::vector<Bytes> Recorder::frames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

std::size_t Recorder::status_count() const
{
    std::lock_guard lock(mutex_);
    return statuses_.size();
}

std::size_t Recorder::frame_count() const
{
    std::lock_guard lock(mutex_);
    return frames_.size();
}

}  // namespace rvtest
