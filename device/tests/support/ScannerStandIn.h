// A scanner stand-in for the client's tests: listens on a loopback address, records what
// the client sends, sends scripted bytes back, can read slowly or close. Every wait has
// a deadline.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rvtest {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class ScannerStandIn {
public:
    // Listens on [address] (default ::1) at an ephemeral port.
    explicit ScannerStandIn(const std::string& address = "::1", int receive_buffer = 0);
    ~ScannerStandIn();
    ScannerStandIn(const ScannerStandIn&) = delete;
    ScannerStandIn& operator=(const ScannerStandIn&) = delete;

    int port() const { return port_; }

    // Waits for the client; then a reader thread records everything it sends.
    bool accept(std::chrono::milliseconds timeout = 3s);
    // Reads at most `chunk` bytes at a time with a pause after each (a slow reader).
    void read_slowly(std::size_t chunk, std::chrono::milliseconds pause);
    // While held, nothing is read: the client's socket buffers fill up.
    void hold_reading(bool held) { held_.store(held); }

    bool send(const Bytes& bytes);
    // Sends in pieces of `chunk` bytes with a short pause between them.
    bool send_in_pieces(const Bytes& bytes, std::size_t chunk);
    void close_peer();

    // Waits until at least n bytes were received; false at the deadline.
    bool wait_for(std::size_t n, std::chrono::milliseconds timeout = 5s);
    Bytes received() const;
    bool peer_closed() const { return peer_closed_.load(); }

private:
    void read_loop();

    int listen_fd_ = -1;
    int conn_fd_ = -1;
    int port_ = 0;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> peer_closed_{false};
    std::atomic<std::size_t> chunk_{65536};
    std::atomic<long> pause_ms_{0};
    std::atomic<bool> held_{false};
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Bytes received_;
};

// A frame as the scanner sends it: big-endian header words, kind in byte 21.
Bytes make_frame(int kind, std::int32_t value, const Bytes& payload = {}, std::uint32_t w1 = 0,
                 std::uint32_t w2 = 0, std::uint32_t w5 = 0, std::uint32_t w6 = 0, std::uint32_t w7 = 0);
std::uint32_t be32(const Bytes& b, std::size_t offset);

// A port on [::1] that is bound but never listened on: connects to it are refused, and no
// other test can take it while this object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Calls pred every few milliseconds until it is true or the deadline passes.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s);

// Points the client's log folder at a fresh folder of this test process.
class TestDocuments {
public:
    TestDocuments();
    ~TestDocuments();
    TestDocuments(const TestDocuments&) = delete;
    TestDocuments& operator=(const TestDocuments&) = delete;
    std::string log_file() const;
    std::string log_text() const;
    std::vector<std::string> log_lines() const;  // without the line end
    bool logged(const std::string& text) const;

private:
    std::string root_;
};

// Records the client's callbacks.
class Recorder {
public:
    void status(int code, int value);
    void data(const unsigned char* p, int n);
    std::vector<std::pair<int, int>> statuses() const;
    std::vector<Bytes> frames() const;
    std::size_t status_count() const;
    std::size_t frame_count() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, int>> statuses_;
    std::vector<Bytes> frames_;
};

}  // namespace rvtest
