// Receive path: frames the stand-in sends reach the host's callbacks whole and in order.
#include "support/ClientFixture.h"

#include <cstring>

using namespace rvtest;

namespace {

class Receive : public ConnectedClient {};

// Reads the word in the machine's own byte order, unlike be32. memcpy avoids an unaligned access.
std::uint32_t host_word(const Bytes& b, std::size_t offset)
{
    std::uint32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

struct FramingCase {
    const char* name;
    std::size_t piece;  // 0: one write
    int frames;
};

TEST_F(Receive, FramesArriveWholeAndInOrderHoweverTheyAreCut)
{
    const Bytes first = make_frame(3, 77, {1, 2, 3, 4, 5});
    const Bytes second = make_frame(6, 2, {});
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    const FramingCase cases[] = {{"one write", 0, 2}, {"byte by byte", 1, 2}, {"odd pieces", 7, 2}};
    // Running totals, because the recorder is not cleared between cases: after the first case 2
    // frames and 3 statuses, after the third 6 and 7.
    std::size_t frames = 0, statuses = 1;  // (7, 0) of the connect
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two frames are 37 and 32 bytes long. Cut into sevens, the piece at offset 35 carries
        // the last 2 bytes of the first frame and the first 5 of the second, so a single read can
        // span both.
        ASSERT_TRUE(c.piece ? scanner->send_in_pieces(both, c.piece) : scanner->send(both));
        frames += 2;
        statuses += 2;
        // Only the statuses are waited for, and the frames are then read at once. This relies on
        // the client calling the data callback before the status callback for the same frame.
        ASSERT_TRUE(wait_until([&] { return rec.status_count() == statuses; }));
        const auto got = rec.frames();
        ASSERT_EQ(got.size(), frames);
        EXPECT_EQ(got[frames - 2].size(), first.size());
        EXPECT_EQ(Bytes(got[frames - 2].begin() + 32, got[frames - 2].end()), (Bytes{1, 2, 3, 4, 5}));
        EXPECT_EQ(got[frames - 1].size(), 32u) << "a frame without payload still reaches the host";
        const auto st = rec.statuses();
        EXPECT_EQ(st[statuses - 2], std::make_pair(3, 77));
        EXPECT_EQ(st[statuses - 1], std::make_pair(6, 2));
    }
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(Receive, HeaderWordsZeroToFourAreInHostOrderTheRestAsReceived)
{
    // The sixth argument gives bytes 20-23 as 00 FF 11 22, then make_frame writes the kind over
    // byte 21, leaving 00 0B 11 22. The FF would show up if the kind were missing.
    const Bytes frame = make_frame(11, -5, {9, 9}, 0x01020304, 0x0A0B0C0D, 0x00FF0000 | 0x1122, 0x33445566,
                                   0x778899AA);
    ASSERT_TRUE(scanner->send(frame));
    ASSERT_TRUE(wait_until([&] { return rec.frame_count() == 1; }));
    const Bytes got = rec.frames()[0];
    EXPECT_EQ(host_word(got, 0), 0x112233FFu);
    EXPECT_EQ(host_word(got, 4), 0x01020304u);
    EXPECT_EQ(host_word(got, 8), 0x0A0B0C0Du);
    EXPECT_EQ(host_word(got, 12), 2u);
    EXPECT_EQ(static_cast<std::int32_t>(host_word(got, 16)), -5);
    // Compared with the bytes as sent, so swapping any word from byte 20 on would fail here.
    EXPECT_TRUE(std::equal(frame.begin() + 20, frame.end(), got.begin() + 20)) << "words 5-7 and payload raw";
    ASSERT_TRUE(wait_until([&] { return rec.status_count() == 2; }));
    EXPECT_EQ(rec.statuses()[1], std::make_pair(11, -5));
}

TEST_F(Receive, MessageKindsLogTheirLines)
{
    struct KindCase {
        int kind;
        int value;
        const char* line;
    };
    const KindCase cases[] = {
        {4, 0, "[MSG] got in holder msg"},
        {5, 0, "[MSG] got in sleep msg"},
        {6, 2, "[MSG] got button trigger event, clicked btn = 2"},
        {10, 3, "[MSG] got fw state ACK, state = 3"},
        {11, 1, "[MSG] got tip change msg, tip state = 1"},
        {3, 8, nullptr},
        {-1, 8, nullptr},
    };
    std::size_t statuses = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Counted before sending, so that the kinds without a line can be shown to add nothing.
        const std::size_t lines_before = docs.log_lines().size();
        ASSERT_TRUE(scanner->send(make_frame(c.kind, c.value)));
        ASSERT_TRUE(wait_until([&] { return rec.status_count() == statuses + 1; }));
        ++statuses;
        EXPECT_EQ(rec.statuses().back(), std::make_pair(c.kind, c.value));
        if (c.line) {
            // The status having arrived does not prove that the log line is already in the file,
            // hence the second wait.
            ASSERT_TRUE(wait_until([&] { return docs.logged(std::string(c.line) + "\r\n"); }, 1s));
        } else {
            // Absence cannot be waited for, so the test allows a short time for a stray line and
            // then compares the counts.
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(docs.log_lines().size(), lines_before) << "no line for this kind";
        }
    }
}

TEST_F(Receive, BadMagicClosesTheConnection)
{
    Bytes frame = make_frame(3, 1);
    // Changes the first word from 0x112233FF to 0x122233FF; the rest of the frame stays valid.
    frame[0] = 0x12;
    ASSERT_TRUE(scanner->send(frame));
    ASSERT_TRUE(wait_until([&] { return !client.IsConnected(); }));
    // The connection flag and the callback are seen separately, so the flag going false does not
    // mean that (9, 0) has been recorded yet.
    ASSERT_TRUE(wait_until([&] { return rec.status_count() == 2; }));
    EXPECT_EQ(rec.statuses()[1], std::make_pair(9, 0));
    EXPECT_EQ(rec.frame_count(), 0u);
    EXPECT_TRUE(docs.logged("Invalid magic number!\r\n"));
    EXPECT_TRUE(wait_until([&] { return scanner->peer_closed(); }));
    EXPECT_EQ(client.CMD_HeartBeat(), 1);
}

TEST_F(Receive, PeerCloseIsReportedOnce)
{
    scanner->close_peer();
    ASSERT_TRUE(wait_until([&] { return !client.IsConnected(); }));
    ASSERT_TRUE(wait_until([&] { return rec.status_count() == 2; }));
    EXPECT_EQ(rec.statuses()[1], std::make_pair(9, 0));
    EXPECT_TRUE(docs.logged("Connection closed\r\n"));
    client.Disconnect();  // a later Disconnect still reports 9
    // The three are (7, 0) from the connect, (9, 0) from the peer's close and (9, 0) from
    // Disconnect. A close reported twice would make four.
    EXPECT_EQ(rec.statuses().size(), 3u);
}

TEST_F(Receive, AFrameLongerThanTheBufferEndsInTheBufferFullClose)
{
    // Claims 4 GiB - 1 of payload: must neither wrap round nor wait for ever.
    Bytes header = make_frame(3, 0);
    // Bytes 12-15 hold the payload length. Adding the 32 header bytes to 0xFFFFFFFF in 32 bits
    // gives 31, which would look like a frame that is already complete.
    header[12] = header[13] = header[14] = header[15] = 0xFF;
    ASSERT_TRUE(scanner->send(header));
    const Bytes filler(64 * 1024, 0x55);
    // Sends at most 40 × 64 KiB = 2.5 MiB, so the client must give up before that. The result of
    // send is ignored because the client may close in the middle of a write.
    for (int i = 0; i < 40 && client.IsConnected(); ++i)
        scanner->send(filler);
    ASSERT_TRUE(wait_until([&] { return !client.IsConnected(); }));
    EXPECT_TRUE(docs.logged("buffer full, closing connection\r\n"));
    EXPECT_EQ(rec.frame_count(), 0u);
}

TEST_F(Receive, ThrowingCallbacksAreCaughtOnTheLoopThread)
{
    // One callback throws a std::exception, whose text must appear in the log; the other throws an
    // int, which has no text and needs a catch-all handler.
    client.Init([](int, int) { throw std::runtime_error("status boom"); },
                [](const unsigned char*, int) { throw 5; });
    ASSERT_TRUE(scanner->send(make_frame(6, 1)));
    ASSERT_TRUE(wait_until([&] { return docs.logged("status callback threw: status boom"); }));
    EXPECT_TRUE(docs.logged("data callback threw"));
    // A throwing callback must not cost the connection.
    EXPECT_TRUE(client.IsConnected());
}

TEST(ReceiveNoStatusCallback, FramesStillReachTheDataCallback)
{
    TestDocuments docs;
    Recorder rec;
    ScannerStandIn scanner;
    RV::RVScannerClient client;
    client.Init(nullptr, [&](const unsigned char* p, int n) { rec.data(p, n); });
    ASSERT_EQ(client.LoopStart(), 0);
    ASSERT_EQ(client.Connect("::1", scanner.port(), RV::RVWorkMode0), 0);
    ASSERT_TRUE(scanner.accept());
    ASSERT_TRUE(scanner.send(make_frame(6, 4, {7})));
    ASSERT_TRUE(wait_until([&] { return rec.frame_count() == 1; }));
    // 32 header bytes plus 1 byte of payload.
    EXPECT_EQ(rec.frames()[0].size(), 33u);
    EXPECT_TRUE(wait_until([&] { return docs.logged("clicked btn = 4"); }));
}

}  // namespace
