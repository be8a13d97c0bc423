// Receive throughput of the client against a plain recv loop, and heap use of queueing.
#include "../tests/support/ScannerStandIn.h"
#include "device/RVScannerClient.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Shared by all threads, so a difference between two readings also includes what the event loop
// allocated in between.
std::atomic<long> g_allocations{0};

// Size of the whole frame: 32 bytes of header and 65,504 of payload.
constexpr std::size_t kFrameBytes = 64 * 1024;
constexpr int kFramesPerRound = 64;

// One round is 64 frames of 64 KiB, 4 MiB in all. That is twice the capacity of a NetBuffer, so
// the client has to take frames out while the burst is still coming in.
rvtest::Bytes burst()
{
    const rvtest::Bytes frame = rvtest::make_frame(3, 0, rvtest::Bytes(kFrameBytes - 32, 0x5A));
    rvtest::Bytes all;
    for (int i = 0; i < kFramesPerRound; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

void BM_ClientReceive(benchmark::State& state)
{
    rvtest::TestDocuments docs;
    rvtest::ScannerStandIn scanner;
    // Declared before the client, so it is destroyed after it and the callback never adds to a
    // dead counter.
    std::atomic<std::size_t> received{0};
    RV::RVScannerClient client;
    client.Init(nullptr, [&](const unsigned char*, int n) { received.fetch_add(std::size_t(n)); });
    client.LoopStart();
    if (client.Connect("::1", scanner.port(), RV::RVWorkMode0) != 0 || !scanner.accept()) {
        state.SkipWithError("no connection");
        return;
    }
    const rvtest::Bytes bytes = burst();
    std::size_t expected = 0;
    for (auto _ : state) {
        scanner.send(bytes);
        expected += bytes.size();
        // The callback's length includes the header, so the sum can be compared with the bytes
        // sent. Waiting here puts the delivery of the whole burst inside the timed round.
        while (received.load() < expected)
            std::this_thread::yield();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(expected));
}
// Wall time, because the receiving is done on the client's loop thread and not on the thread being
// timed.
BENCHMARK(BM_ClientReceive)->UseRealTime();

// The same bytes read by a bare blocking recv loop: the yardstick for the client.
void BM_PlainRecv(benchmark::State& state)
{
    rvtest::ScannerStandIn scanner;
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(static_cast<std::uint16_t>(scanner.port()));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !scanner.accept()) {
        state.SkipWithError("no connection");
        close(fd);
        return;
    }
    const rvtest::Bytes bytes = burst();
    std::vector<std::uint8_t> buf(16383);
    std::size_t total = 0;
    for (auto _ : state) {
        // Sent from a second thread because the burst may exceed what the socket buffers hold; a
        // blocking send on this thread could then wait for a recv that never starts.
        std::thread sender([&] { scanner.send(bytes); });
        std::size_t got = 0;
        // A stream may hand over any part of the burst per call, so reading goes on until the full
        // count is reached.
        while (got < bytes.size()) {
            const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        sender.join();
        total += got;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    close(fd);
}
BENCHMARK(BM_PlainRecv)->UseRealTime();

// Uses the heart beat because that sender writes no log line, which would add its own allocations
// to the figure.
void BM_QueueCommand(benchmark::State& state)
{
    rvtest::TestDocuments docs;
    rvtest::ScannerStandIn scanner;
    RV::RVScannerClient client;
    client.Init(nullptr, nullptr);
    client.LoopStart();
    if (client.Connect("::1", scanner.port(), RV::RVWorkMode0) != 0 || !scanner.accept()) {
        state.SkipWithError("no connection");
        return;
    }
    long commands = 0;
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations.load();
        if (client.CMD_HeartBeat() != 0) {
            state.SkipWithError("queue refused a command");
            break;
        }
        allocations += g_allocations.load() - before;
        ++commands;
    }
    state.counters["allocs_per_cmd"] = commands ? double(allocations) / double(commands) : 0.0;
}
// The fixed count keeps the queue from filling: 20,000 packets of 32 bytes are 640,000 bytes,
// below the 2 MiB capacity even if the loop drained nothing.
BENCHMARK(BM_QueueCommand)->Iterations(20000);

}  // namespace

// Counts every heap allocation of the process, the library's included.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure, so at least one byte is
    // requested.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete have to hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
