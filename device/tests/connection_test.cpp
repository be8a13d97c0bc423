// Connecting, closing, the loop thread, shared state and the log file.
#include "support/ClientFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>

using namespace rvtest;
using RV::RVScannerClient;

namespace {

// Connect must return 8 and deliver exactly one status, (8, 1), in each case, however far the
// attempt got. The recorder keeps growing across the loop, so each round compares against the
// count taken just before its own Connect.
TEST(Connect, FailuresReturnEightAndReportEightOne)
{
    struct Case {
        const char* name;
        std::string host;
        int port;
    };
    // The port stays bound for the whole test, so no other process can start listening on it and
    // turn the refusal into a successful connect.
    const RefusingPort refusing;
    const Case cases[] = {
        {"nothing listens", "::1", refusing.port()},
        {"IPv4 address", "127.0.0.1", 1},
        {"host name", "localhost", 1},
        {"unknown interface", "fe80::1%nosuch", 1},
        {"empty", "", 1},
    };
    TestDocuments docs;
    Recorder rec;
    RVScannerClient client;
    client.Init([&](int c, int v) { rec.status(c, v); }, nullptr);
    ASSERT_EQ(client.LoopStart(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const std::size_t before = rec.status_count();
        EXPECT_EQ(client.Connect(c.host, c.port, RV::RVWorkMode0), 8);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        // This has to be an ASSERT: back() on the next line is undefined on an empty vector, and
        // with no new status it would show the previous case's pair.
        ASSERT_EQ(rec.status_count(), before + 1);
        EXPECT_EQ(rec.statuses().back(), std::make_pair(8, 1));
        EXPECT_FALSE(client.IsConnected());
        EXPECT_FALSE(client.IsConnecting());
    }
    EXPECT_TRUE(docs.logged("Connection error, code: 1\r\n"));
    EXPECT_TRUE(docs.logged("Unable to connect to server!\r\n")) << "the refused connect";
}

// With a null status callback the return value is the only sign of failure: still 8, but the
// "Connection error" line stays out of the log.
TEST(Connect, WithoutStatusCallbackFailsQuietly)
{
    TestDocuments docs;
    RVScannerClient client;
    client.Init(nullptr, nullptr);
    ASSERT_EQ(client.LoopStart(), 0);
    const RefusingPort refusing;
    EXPECT_EQ(client.Connect("::1", refusing.port(), RV::RVWorkMode0), 8);
    EXPECT_FALSE(docs.logged("Connection error"));
}

TEST(Connect, BeforeLoopStartFails)
{
    TestDocuments docs;
    ScannerStandIn scanner;
    Recorder rec;
    RVScannerClient client;
    client.Init([&](int c, int v) { rec.status(c, v); }, nullptr);
    EXPECT_EQ(client.Connect("::1", scanner.port(), RV::RVWorkMode0), 8);
    EXPECT_EQ(rec.statuses(), (std::vector<std::pair<int, int>>{{8, 1}}));
    EXPECT_FALSE(client.IsConnected());
}

// Brings lo up in a fresh network namespace and gives it fe80::1/64.
bool set_up_private_link_local()
{
    // From here on the calling process sees only the new namespace, whose lo starts down. This
    // must therefore run in a process that can be thrown away.
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    const int s4 = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    if (s4 < 0 || ioctl(s4, SIOCGIFFLAGS, &ifr) != 0)
        return false;
    // The current flags were read first so that IFF_UP is added to them; writing IFF_UP alone
    // would clear the others.
    ifr.ifr_flags |= IFF_UP;
    if (ioctl(s4, SIOCSIFFLAGS, &ifr) != 0)
        return false;
    close(s4);
    // The ioctl reads these bytes by position, so the order and width of the fields must not
    // change.
    struct {  // the kernel's IPv6 address request
        in6_addr addr;
        std::uint32_t prefixlen;
        int ifindex;
    } req{};
    inet_pton(AF_INET6, "fe80::1", &req.addr);
    req.prefixlen = 64;
    // Looked up after unshare, because the index must belong to the lo of the new namespace.
    req.ifindex = static_cast<int>(if_nametoindex("lo"));
    // An IPv6 address is set through an AF_INET6 socket; the same request on the AF_INET socket
    // above would expect an IPv4 ifreq.
    const int s6 = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool ok = s6 >= 0 && ioctl(s6, SIOCSIFADDR, &req) == 0;
    close(s6);
    return ok;
}

// The child reports through its exit code: 0 is a pass, 2 means no namespace and becomes a skip,
// and 3 to 6 name the step that failed. Running it in a fork keeps the parent's network as it was
// for the other tests.
TEST(Connect, LinkLocalWithScopeInAPrivateNamespace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private network namespace";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only this child lives in the namespace; its exit code is the verdict.
        if (!set_up_private_link_local())
            _exit(2);
        // The work sits in a lambda so that its locals are destroyed on return, which removes the
        // test folder. _exit runs no destructors, so code placed directly in this block would
        // leave them undone.
        const int code = []() -> int {
            TestDocuments docs;
            // The new address may not take a bind for a moment after it was added.
            std::unique_ptr<ScannerStandIn> listening;
            wait_until([&] {
                try {
                    listening = std::make_unique<ScannerStandIn>("fe80::1%lo");
                } catch (const std::exception&) {
                }
                return listening != nullptr;
            }, 3s);
            if (!listening)
                return 6;
            ScannerStandIn& scanner = *listening;
            RVScannerClient client;
            client.Init(nullptr, nullptr);
            if (client.LoopStart() != 0)
                return 3;
            if (client.Connect("fe80::1", scanner.port(), RV::RVWorkMode0) != 8)
                return 4;  // link-local without a scope cannot connect
            // The order of the conditions matters: be32 throws on a short buffer, so the 32 bytes
            // must have arrived first. Mode 2 is expected to put 9 in the word at byte 12.
            if (client.Connect("fe80::1%lo", scanner.port(), RV::RVWorkMode2) != 0 || !scanner.accept() ||
                !scanner.wait_for(32) || be32(scanner.received(), 12) != 9)
                return 5;
            return 0;
        }();
        // _exit rather than exit, so that the child does not run the exit handlers or flush the
        // buffered output it inherited from the parent.
        _exit(code);
    }
    int status = 0;
    bool done = false;
    for (int i = 0; i < 1000 && !done; ++i) {  // at most 10 s
        // WNOHANG keeps the parent in control, so a child that hangs is killed below instead of
        // blocking the whole run.
        done = waitpid(child, &status, WNOHANG) == child;
        if (!done)
            std::this_thread::sleep_for(10ms);
    }
    if (!done) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "child did not finish";
    }
    // A child ended by a signal has no exit code, so a crash must fail here before WEXITSTATUS is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

class Connection : public ConnectedClient {};

TEST_F(Connection, DisconnectClosesAndReportsNine)
{
    skip_work_mode();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.Disconnect(), 0);
    EXPECT_FALSE(client.IsConnected());
    // The (7, 0) comes from the fixture's own connect, the (9, 0) from Disconnect.
    EXPECT_EQ(rec.statuses(), (std::vector<std::pair<int, int>>{{7, 0}, {9, 0}}));
    EXPECT_TRUE(wait_until([&] { return scanner->peer_closed(); }));
    // A command without a connection returns 1 and leaves no line in the log.
    EXPECT_EQ(client.CMD_SetFps(3), 1);
    EXPECT_FALSE(docs.logged("CMD_SetFps "));
    EXPECT_EQ(client.Disconnect(), 0);  // without a connection it still reports 9
    EXPECT_EQ(rec.statuses().back(), std::make_pair(9, 0));
}

TEST_F(Connection, MovedFromClientActsOnTheSameState)
{
    skip_work_mode();
    RVScannerClient moved(std::move(client));
    EXPECT_TRUE(moved.IsConnected());
    EXPECT_TRUE(client.IsConnected());
    // skip_work_mode has set the offset to 32, so next_bytes returns the heartbeat packet alone;
    // the word at its byte 12 is 12.
    ASSERT_EQ(client.CMD_HeartBeat(), 0);  // the moved-from one still sends
    EXPECT_EQ(be32(next_bytes(32), 12), 12u);
    RVScannerClient assigned;
    // The assigned client started with a state of its own. Its Disconnect ending the first
    // connection shows that the assignment switched it to the shared one.
    assigned = std::move(moved);
    assigned.Disconnect();
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(Connection, SecondInitKeepsTheFileAndReplacesTheCallbacks)
{
    skip_work_mode();
    Recorder second;
    client.Init([&](int c, int v) { second.status(c, v); }, nullptr);
    ASSERT_TRUE(scanner->send(make_frame(5, 0)));
    ASSERT_TRUE(wait_until([&] { return second.status_count() == 1; }));
    EXPECT_EQ(rec.status_count(), 1u) << "the first status callback is gone";
    // The second Init passed a null data callback, so the frame must not reach the first recorder
    // either.
    EXPECT_EQ(rec.frame_count(), 0u);
    EXPECT_TRUE(wait_until([&] { return docs.logged("[MSG] got in sleep msg"); }));
}

TEST_F(Connection, LogLinesFollowThePatternAndEndInCrLf)
{
    skip_work_mode();
    client.CMD_SetAjxEnv(7);
    const std::string text = docs.log_text();
    // On an empty log, size() - 2 would wrap round and substr would throw, so the test has to stop
    // here.
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    // After the time comes "I", then a number padded to five places, as in "I    42 text", then at
    // least one character of text.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} I [ \d]{4}\d .+)");
    const auto lines = docs.log_lines();
    for (const auto& l : lines)
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_NE(text.find("CMD_SetAjxEnv = 7\r\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));
}

TEST(Loop, LoopStopReturnsWithinABoundedWait)
{
    TestDocuments docs;
    RVScannerClient client;
    client.Init(nullptr, nullptr);
    ASSERT_EQ(client.LoopStart(), 0);
    // Gives the loop thread time to get going, so that the stop has to end a running loop.
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.LoopStop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_TRUE(docs.logged("[NET] event loop finished, closing\r\n"));
    EXPECT_EQ(client.LoopStop(), 0) << "a second stop finds nothing to join";
    // The loop starts again on the same base.
    ScannerStandIn scanner;
    ASSERT_EQ(client.LoopStart(), 0);
    ASSERT_EQ(client.Connect("::1", scanner.port(), RV::RVWorkMode0), 0);
    ASSERT_TRUE(scanner.accept());
    EXPECT_TRUE(scanner.wait_for(32));
}

TEST(Loop, ClientReleasedFromItsOwnCallbackFinishesCleanly)
{
    TestDocuments docs;
    ScannerStandIn scanner;
    std::atomic<bool> released{false};
    auto* client = new RVScannerClient;
    client->Init(
        [&](int code, int) {
            // The connect itself reports status 7 through this callback, so only code 6 may delete
            // the client.
            if (code == 6) {
                delete client;  // the last handle, on the loop thread
                released.store(true);
            }
        },
        nullptr);
    ASSERT_EQ(client->LoopStart(), 0);
    ASSERT_EQ(client->Connect("::1", scanner.port(), RV::RVWorkMode0), 0);
    ASSERT_TRUE(scanner.accept());
    ASSERT_TRUE(scanner.send(make_frame(6, 1)));
    ASSERT_TRUE(wait_until([&] { return released.load(); }));
    EXPECT_TRUE(wait_until([&] { return scanner.peer_closed(); })) << "the socket is closed";
}

// The peer's close and the client's Disconnect meet at a slightly different moment in each round;
// whichever side wins, the socket may be closed only once.
TEST(Race, DisconnectRacingAPeerCloseClosesOnce)
{
    TestDocuments docs;
    Recorder rec;
    RVScannerClient client;
    client.Init([&](int c, int v) { rec.status(c, v); }, nullptr);
    ASSERT_EQ(client.LoopStart(), 0);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ScannerStandIn scanner;
        ASSERT_EQ(client.Connect("::1", scanner.port(), RV::RVWorkMode0), 0);
        ASSERT_TRUE(scanner.accept());
        std::thread peer([&] {
            scanner.send(make_frame(3, round));
            scanner.close_peer();
        });
        // Even rounds disconnect at once. Odd rounds wait 50 µs per round number, from 50 µs in
        // round 1 to 1950 µs in round 39, which moves the overlap along.
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
        client.Disconnect();
        // The canary most likely takes the socket's freed number: a second close of
        // that number by the loop thread would close it.
        const int canary = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(canary, 0);
        // The thread uses this round's scanner by reference, so it must end before the scanner is
        // destroyed.
        peer.join();
        // Leaves the loop thread time for a late close, which the canary check would otherwise
        // miss.
        std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(client.IsConnected());
        EXPECT_NE(fcntl(canary, F_GETFD), -1) << "the canary descriptor was closed";
        close(canary);
    }
}

}  // namespace
