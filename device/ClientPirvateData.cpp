/*
 * Runs one IPv6 TCP connection on a libevent loop thread. Host calls append packets to a send
 * buffer that the write event drains; the read event fills a receive buffer, from which frames are
 * cut and passed to the callbacks. conn_mutex_ guards the events and the socket, send_mutex_ the
 * send buffer, and where both are held conn_mutex_ comes first. generation_ changes with every
 * connection made or torn down, which tells a running read handler that its connection is gone.
 * The loop must have been started before connect, which needs its event base.
 */
#include "device/ClientPirvateData.h"

#include "device/ClientLog.h"
#include "device/NetFrame.h"

#include <event2/event.h>
#include <event2/thread.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace RV {

namespace {

// The most that one recv takes, and also the free room on_readable demands before it reads.
constexpr int kReadChunk = 16383;
constexpr int kConnectWaitMs = 2000;

// These errors mean "try again later", so the connection is kept.
bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

void readable_cb(evutil_socket_t fd, short, void* arg)
{
    static_cast<RVScannerClient::ClientPirvateData*>(arg)->on_readable(fd);
}

void writable_cb(evutil_socket_t fd, short, void* arg)
{
    static_cast<RVScannerClient::ClientPirvateData*>(arg)->on_writable(fd);
}

void enable_event_threads()
{
    // libevent wants its locking set up before an event base exists. The constructor comes here
    // and loop_start creates the base later, so the order holds; once is enough for all clients in
    // the process.
    static std::once_flag once;
    std::call_once(once, [] { evthread_use_pthreads(); });
}

}  // namespace

using Self = RVScannerClient::ClientPirvateData;

// callbacks_ starts as an empty set, not as null, so the handlers can look at cb->status before
// init was ever called.
Self::ClientPirvateData()
    : recv_(net::kNetBufferCapacity),
      send_(net::kNetBufferCapacity),
      callbacks_(std::make_shared<const Callbacks>()),
      logger_(make_console_logger())
{
    // Acts on the whole process: the host's own output to stdout becomes unbuffered too.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Events are added and removed from host threads while the loop thread runs.
    enable_event_threads();
}

// Frees neither the events nor the base, and a thread that is still joinable here would end the
// process. shut_down has to come first, as release and run_loop see to.
Self::~ClientPirvateData() = default;

// Hands out a shared copy, so a logger in use stays alive while init replaces it.
std::shared_ptr<spdlog::logger> Self::logger() const
{
    std::lock_guard lock(log_mutex_);
    return logger_;
}

// The caller gets a snapshot: a handler keeps the set it started with even when init installs
// another one meanwhile.
std::shared_ptr<const Self::Callbacks> Self::callbacks() const
{
    std::lock_guard lock(cb_mutex_);
    return callbacks_;
}

int Self::init(StatusCallback status, DataCallback data)
{
    {
        std::lock_guard lock(log_mutex_);
        // A second Init keeps writing into the file it opened.
        if (!file_logger_) {
            try {
                logger_ = make_file_logger(client_log_path());
                file_logger_ = true;
            } catch (const std::exception&) {
                // No log file: messages keep going to the console logger.
            }
        }
    }
    // The new set is swapped in whole, so a reader never pairs the status callback of one init
    // with the data callback of another.
    auto cb = std::make_shared<const Callbacks>(Callbacks{std::move(status), std::move(data)});
    std::lock_guard lock(cb_mutex_);
    callbacks_ = std::move(cb);
    return kResultOk;
}

void Self::run_loop(event_base* base)
{
    // Without this flag the loop would end at once when no connection has added an event yet.
    event_base_loop(base, EVLOOP_NO_EXIT_ON_EMPTY);
    if (orphaned_.load()) {
        // The last handle went away inside a callback: finish the release here.
        shut_down();
        // loop_thread_ is already detached on this path, so shut_down did not try to join it.
        // Nothing may touch a member after this line.
        delete this;
    }
}

int Self::loop_start()
{
    if (loop_thread_.joinable())
        return kResultOk;  // already running
    // The base outlives LoopStop: a connection's events stay on it and work again
    // once the loop runs.
    if (!base_)
        base_ = event_base_new();
    if (!base_) {
        RV_LOG(*this, "event base could not be created");
        return kResultSocketLayer;
    }
    event_base* base = base_;
    loop_thread_ = std::thread([this, base] { run_loop(base); });
    return kResultOk;
}

int Self::loop_stop()
{
    // An exit asked of a loop that does not run would end the next one early.
    if (base_ && loop_thread_.joinable()) {
        // The loop goes on for one more second, in which queued packets can still leave; the join
        // below takes about that long.
        const timeval one_second{1, 0};
        event_base_loopexit(base_, &one_second);
        loop_thread_.join();
    }
    RV_LOG(*this, "[NET] event loop finished, closing");
    return kResultOk;
}

// The order matters: first the loop ends, then the connection's events are freed, and last the
// base they belong to.
void Self::shut_down()
{
    if (base_ && loop_thread_.joinable()) {
        event_base_loopexit(base_, nullptr);  // also ends a loop that has not started yet
        loop_thread_.join();
    }
    teardown();
    if (base_) {
        event_base_free(base_);
        base_ = nullptr;
    }
}

void Self::release()
{
    // fetch_sub returns the count before the decrement, so 1 marks the last handle: with two
    // handles the first release sees 2 and returns, the second sees 1 and frees the state.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (loop_thread_.joinable() && loop_thread_.get_id() == std::this_thread::get_id()) {
        // Released from a callback on the loop thread, which cannot join itself.
        // The loop ends after this handler and frees the state itself.
        orphaned_.store(true);
        event_base_loopexit(base_, nullptr);
        loop_thread_.detach();
        return;
    }
    shut_down();
    delete this;
}

// Returns a connected, non-blocking socket that the caller must close, or -1.
int Self::tcp_connect_server_v6(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // Literal IPv6 addresses only: nothing is looked up; "addr%iface" gives the scope.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return -1;
    sockaddr_in6 addr{};
    // The hints allow only AF_INET6, so the result has this type; the copy also carries the scope
    // of the address.
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    freeaddrinfo(found);
    // Only the low 16 bits of the port count: 65616 becomes 80.
    addr.sin6_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
    addr.sin6_flowinfo = 0;

    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return -1;
    const timeval two_seconds{2, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &two_seconds, sizeof two_seconds) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &two_seconds, sizeof two_seconds) != 0)
        RV_LOG(*this, "setsockopt failed");

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    // Only "in progress" is worth waiting for; any other error is final.
    bool ok = errno == EINPROGRESS || errno == EINTR;
    if (ok) {
        // A fixed deadline keeps signals from stretching the wait: after an interruption at 500
        // ms, poll gets the remaining 1500 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
        int ready = -1;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLOUT, 0};
            ready = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (ready < 0 && errno == EINTR)
                continue;
            break;
        }
        // A socket also becomes ready when the connection attempt fails, so the outcome has to be
        // read from SO_ERROR.
        int err = 0;
        socklen_t len = sizeof err;
        ok = ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (!ok) {
        RV_LOG(*this, "Unable to connect to server!");
        ::close(fd);
        return -1;
    }
    return fd;
}

int Self::connect(const std::string& host, int port, RVWorkMode mode)
{
    // A connection still open would leave its socket and events behind.
    if (teardown()) {
        if (auto cb = callbacks(); cb->status)
            cb->status(kStatusClosed, 0);
    }
    // Without an event base there is nothing to attach the socket to, so this counts as a failed
    // connection and no socket is opened.
    const int fd = base_ ? tcp_connect_server_v6(host, port) : -1;
    bool ok = fd >= 0;
    if (ok) {
        std::lock_guard lock(conn_mutex_);
        // Cleared before the events are added, because the loop thread can call on_readable as
        // soon as the read event is in.
        recv_.clear();
        {
            std::lock_guard send_lock(send_mutex_);
            send_.clear();
        }
        read_ev_ = event_new(base_, fd, EV_READ | EV_PERSIST, readable_cb, this);
        // Unlike the read event this one fires once per event_add. A socket is writable most of
        // the time, and a persistent event would keep the loop spinning with nothing to send.
        write_ev_ = event_new(base_, fd, EV_WRITE, writable_cb, this);
        ok = read_ev_ && write_ev_ && event_add(read_ev_, nullptr) == 0 && event_add(write_ev_, nullptr) == 0;
        if (ok) {
            socket_ = fd;
            generation_.fetch_add(1);
            connected_.store(true);
        } else {
            if (read_ev_)
                event_free(read_ev_);
            if (write_ev_)
                event_free(write_ev_);
            read_ev_ = write_ev_ = nullptr;
            ::close(fd);
        }
    }
    // Both locks are released by now, so the status callback may call back into this object.
    const auto cb = callbacks();
    if (!ok) {
        if (cb->status) {
            RV_LOG(*this, "Connection error, code: {}", 1);
            cb->status(kStatusConnectFailed, 1);
        }
        return kResultConnectFailed;
    }
    if (cb->status)
        cb->status(kStatusConnected, 0);
    send_work_mode(mode);
    return kResultOk;
}

// Returns true only to the caller that took over an open socket. connect and close_from_loop
// report "closed" on that answer, so when they compete for one connection only one of them reports
// it.
bool Self::teardown()
{
    event* rd;
    event* wr;
    int fd;
    {
        std::lock_guard lock(conn_mutex_);
        rd = read_ev_;
        wr = write_ev_;
        fd = socket_;
        read_ev_ = write_ev_ = nullptr;
        socket_ = -1;
        connected_.store(false);
        if (fd < 0)
            return false;
        // Tells an on_readable that is in the middle of its frames to stop.
        generation_.fetch_add(1);
        std::lock_guard send_lock(send_mutex_);
        send_.clear();
    }
    // Removing an event waits for its handler when that runs on the loop thread, so the
    // socket is closed only once no handler can use it any more.
    if (rd) {
        // conn_mutex_ is no longer held here: event_del may wait for a handler that wants this
        // very lock in order to add its write event again, and neither would get any further.
        event_del(rd);
        event_free(rd);
    }
    if (wr) {
        event_del(wr);
        event_free(wr);
    }
    ::close(fd);
    recv_.clear();
    return true;
}

int Self::disconnect()
{
    teardown();
    if (auto cb = callbacks(); cb->status)
        cb->status(kStatusClosed, 0);
    return kResultOk;
}

// Host callbacks run below libevent's C code, which an exception must not pass through, so
// whatever they throw ends here as a log line.
void Self::report_from_loop(const Callbacks& cb, int code, int value)
{
    if (!cb.status)
        return;
    try {
        cb.status(code, value);
    } catch (const std::exception& e) {
        RV_LOG(*this, "status callback threw: {}", e.what());
    } catch (...) {
        RV_LOG(*this, "status callback threw");
    }
}

void Self::close_from_loop()
{
    if (teardown())
        report_from_loop(*callbacks(), kStatusClosed, 0);
}

int Self::send_work_mode(RVWorkMode mode)
{
    if (!connected())
        return kResultNotConnected;
    RV_LOG(*this, "CMD_SetWorkMode ");
    std::uint32_t id = 0;
    // The id in the packet is not the mode number: mode 2 is sent as 9, mode 3 as 10000, and a
    // value outside 1 to 3 as 0.
    switch (static_cast<int>(mode)) {
    case 1: id = 1; break;
    case 2: id = 9; break;
    case 3: id = 10000; break;
    default: id = 0; break;
    }
    return queue(net::command_packet(id));
}

// Appends header, text and the optional zero byte as one unit or not at all, so the stream never
// holds part of a packet. Success means buffered, not yet sent.
int Self::queue(const net::PacketHeader& header, std::string_view text, bool zero_byte)
{
    const std::size_t size = header.size() + text.size() + (zero_byte ? 1 : 0);
    std::lock_guard lock(conn_mutex_);
    if (!connected_.load() || !write_ev_)
        return kResultNotConnected;
    {
        std::lock_guard send_lock(send_mutex_);
        auto room = [&] { return static_cast<std::size_t>(send_.capacity - send_.used); };
        // With capacity 100, used 90, done 60 and a packet of 20, only 10 bytes are free; moving
        // the 30 unsent bytes to the front leaves room for 70.
        if (room() < size && send_.done > 0) {
            // Move the unsent tail to the front to make room behind it.
            std::memmove(send_.data.get(), send_.data.get() + send_.done,
                         static_cast<std::size_t>(send_.used - send_.done));
            send_.used -= send_.done;
            send_.done = 0;
        }
        if (room() < size) {
            RV_LOG(*this, "send queue full: {} bytes", size);
            return kResultNotConnected;
        }
        std::uint8_t* at = send_.data.get() + send_.used;
        std::memcpy(at, header.data(), header.size());
        at += header.size();
        if (!text.empty())
            std::memcpy(at, text.data(), text.size());
        if (zero_byte)
            at[text.size()] = 0;
        send_.used += static_cast<std::int32_t>(size);
    }
    // Still under conn_mutex_, so teardown cannot free the event in between. Adding an event that
    // is already pending does no harm.
    event_add(write_ev_, nullptr);
    return kResultOk;
}

void Self::on_writable(int fd)
{
    bool again = false;
    int error = 0;
    {
        std::lock_guard lock(send_mutex_);
        if (send_.used > send_.done) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error code; otherwise
            // SIGPIPE could end the host process.
            const ssize_t n = ::send(fd, send_.data.get() + send_.done,
                                     static_cast<std::size_t>(send_.used - send_.done), MSG_NOSIGNAL);
            if (n < 0 && !would_block(errno)) {
                error = errno;
            } else {
                if (n > 0)
                    send_.done += static_cast<std::int32_t>(n);
                if (send_.done == send_.used)
                    send_.clear();
                else
                    again = true;  // the rest goes out at the next write readiness
            }
        }
    }
    // Handled only after send_mutex_ is released, because teardown locks it itself.
    if (error != 0) {
        RV_LOG(*this, "send failed: {}", error);
        close_from_loop();
        return;
    }
    if (again) {
        // Another thread may have closed or replaced the connection since the send, so the event
        // is added again only if it still belongs to this socket.
        std::lock_guard lock(conn_mutex_);
        if (write_ev_ && socket_ == fd)
            event_add(write_ev_, nullptr);
    }
}

void Self::on_readable(int fd)
{
    // Demanding room for a full chunk keeps recv from writing past the end of the buffer.
    if (recv_.capacity - recv_.used < kReadChunk) {
        RV_LOG(*this, "buffer full, closing connection");
        RV_LOG(*this, "Connection closed");
        close_from_loop();
        return;
    }
    const ssize_t n = ::recv(fd, recv_.data.get() + recv_.used, kReadChunk, 0);
    if (n == 0) {
        RV_LOG(*this, "Connection closed");
        close_from_loop();
        return;
    }
    if (n < 0) {
        const int err = errno;
        if (would_block(err))
            return;
        RV_LOG(*this, "client recv error, code = {}", err);
        close_from_loop();
        return;
    }
    recv_.used += static_cast<std::int32_t>(n);

    // Taken before any callback runs; once it differs, recv_ has been cleared or serves another
    // connection, and the loop below must leave it alone.
    const std::uint64_t generation = generation_.load();
    const auto cb = callbacks();
    // One read may bring several frames or only part of one. Complete frames are handled in turn,
    // and an unfinished rest stays in recv_ until more bytes arrive.
    while (recv_.used >= 4) {
        net::NetFrame frame;
        const int r = net::extract_frame(recv_, frame);
        if (r == net::kBadMagic) {
            RV_LOG(*this, "Invalid magic number!");
            close_from_loop();
            return;
        }
        if (r == net::kIncomplete)
            return;
        if (cb->data && frame.data && frame.length > 0) {
            try {
                cb->data(frame.data.get(), frame.length);
            } catch (const std::exception& e) {
                RV_LOG(*this, "data callback threw: {}", e.what());
            } catch (...) {
                RV_LOG(*this, "data callback threw");
            }
        }
        // The payload is released here, so a data callback has to copy whatever it wants to keep.
        frame.data.reset();
        const int kind = frame.kind();
        const int value = frame.value();
        // Every frame is reported through the status callback, whatever its kind; the switch below
        // only adds log lines for some of them.
        report_from_loop(*cb, kind, value);
        switch (kind) {
        case 4: RV_LOG(*this, "[MSG] got in holder msg"); break;
        case 5: RV_LOG(*this, "[MSG] got in sleep msg"); break;
        case 6: RV_LOG(*this, "[MSG] got button trigger event, clicked btn = {}", value); break;
        case 10: RV_LOG(*this, "[MSG] got fw state ACK, state = {}", value); break;
        case 11: RV_LOG(*this, "[MSG] got tip change msg, tip state = {}", value); break;
        default: break;
        }
        // The host may have closed or replaced the connection from a callback.
        if (generation_.load() != generation)
            return;
    }
}

}  // namespace RV
