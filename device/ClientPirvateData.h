// The state behind every RVScannerClient handle: buffers, event loop, connection, callbacks.
#pragma once

#include "device/NetBuffer.h"
#include "device/Packet.h"
#include "device/RVScannerClient.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

struct event;
struct event_base;

namespace RV {

class __attribute__((visibility("hidden"))) RVScannerClient::ClientPirvateData {
public:
    ClientPirvateData();
    virtual ~ClientPirvateData();
    ClientPirvateData(const ClientPirvateData&) = delete;
    ClientPirvateData& operator=(const ClientPirvateData&) = delete;

    // Handles share the state; the last one released stops the loop and frees everything.
    void acquire() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release();

    std::shared_ptr<spdlog::logger> logger() const;

    int init(StatusCallback status, DataCallback data);
    int loop_start();
    int loop_stop();
    int connect(const std::string& host, int port, RVWorkMode mode);
    int disconnect();
    bool connected() const { return connected_.load(); }

    // The work-mode command, also queued by every successful connect.
    int send_work_mode(RVWorkMode mode);

    // Queues one packet: header, then `text` and, when asked, one zero byte, all under
    // one hold of the send mutex. 0 queued; 1 not connected or no room (logged).
    int queue(const net::PacketHeader& header, std::string_view text = {}, bool zero_byte = false);

    // Handlers run by the loop thread.
    void on_readable(int fd);
    void on_writable(int fd);

private:
    struct Callbacks {
        StatusCallback status;
        DataCallback data;
    };

    int tcp_connect_server_v6(const std::string& host, int port);
    // Takes socket and events out under the connection mutex, then removes the events
    // and closes the socket; true when this call was the one that closed the connection.
    bool teardown();
    // A close seen by the loop thread (peer, error, bad bytes): status (9, 0) when it
    // was this call that closed.
    void close_from_loop();
    std::shared_ptr<const Callbacks> callbacks() const;
    void report_from_loop(const Callbacks& cb, int code, int value);
    void run_loop(event_base* base);
    void shut_down();

    net::NetBuffer recv_;
    net::NetBuffer send_;
    event_base* base_ = nullptr;
    event* read_ev_ = nullptr;   // guarded by conn_mutex_
    event* write_ev_ = nullptr;  // guarded by conn_mutex_
    std::shared_ptr<const Callbacks> callbacks_;  // guarded by cb_mutex_
    std::mutex send_mutex_;
    int socket_ = -1;  // guarded by conn_mutex_
    std::atomic<bool> connected_{false};
    std::thread loop_thread_;

    std::mutex conn_mutex_;
    mutable std::mutex cb_mutex_;
    mutable std::mutex log_mutex_;
    std::shared_ptr<spdlog::logger> logger_;
    bool file_logger_ = false;
    // Changes with every connect and close: a handler that ran host callbacks checks it
    // to see whether the host closed or replaced the connection meanwhile.
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> refs_{1};
    std::atomic<bool> orphaned_{false};
};

}  // namespace RV
