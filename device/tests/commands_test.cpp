// Command senders: the exact bytes each one puts on the wire.
#include "support/ClientFixture.h"

#include <functional>

using namespace rvtest;
using RV::RVScannerClient;

namespace {

// One row of the sender table: the call, the header words it must produce and the log line it must
// leave. `length` is 4 for the id plus 4 for each entry in `args`.
struct CommandCase {
    const char* name;
    std::function<int(RVScannerClient&)> send;
    std::uint32_t id;
    std::uint32_t length;
    std::vector<std::uint32_t> args;  // words 4 onwards; the rest must be 0
    const char* log;                  // nullptr: no line
};

// Both the connected and the unconnected test walk this table, so a new sender added here is
// checked for its packet and for its refusal. The work-mode rows pin the mapping to ids 0, 1, 9
// and 10000, with the unknown mode 7 going out as id 0. The catalog row sends -3 to check that a
// negative argument travels as its two's complement, 0xFFFFFFFD.
const std::vector<CommandCase>& command_cases()
{
    static const std::vector<CommandCase> cases = {
        {"work mode 0", [](auto& c) { return c.CMD_SetWorkMode(RV::RVWorkMode0); }, 0, 4, {}, "CMD_SetWorkMode "},
        {"work mode 1", [](auto& c) { return c.CMD_SetWorkMode(RV::RVWorkMode1); }, 1, 4, {}, "CMD_SetWorkMode "},
        {"work mode 2", [](auto& c) { return c.CMD_SetWorkMode(RV::RVWorkMode2); }, 9, 4, {}, "CMD_SetWorkMode "},
        {"work mode 3", [](auto& c) { return c.CMD_SetWorkMode(RV::RVWorkMode3); }, 10000, 4, {}, "CMD_SetWorkMode "},
        {"work mode 7", [](auto& c) { return c.CMD_SetWorkMode(static_cast<RV::RVWorkMode>(7)); }, 0, 4, {},
         "CMD_SetWorkMode "},
        {"fps", [](auto& c) { return c.CMD_SetFps(25); }, 2, 8, {25}, "CMD_SetFps "},
        {"catalog", [](auto& c) { return c.CMD_SetCatalog(-3); }, 3, 8, {0xFFFFFFFDu}, "CMD_SetCatalog "},
        {"fw status", [](auto& c) { return c.CMD_GetFWStatus(); }, 4, 4, {}, "CMD_GetFWStatus "},
        {"fw info", [](auto& c) { return c.CMD_GetFWInfo(); }, 5, 4, {}, "CMD_GetFWInfo "},
        {"ajx env", [](auto& c) { return c.CMD_SetAjxEnv(42); }, 6, 8, {42}, "CMD_SetAjxEnv = 42"},
        {"sensor direction", [](auto& c) { return c.CMD_SetSensorDirection(1); }, 7, 8, {1},
         "CMD_SetSensorDirection "},
        {"dlpc direction", [](auto& c) { return c.CMD_SetDlpcDirection(2); }, 8, 8, {2}, "CMD_SetDlpcDirection "},
        {"fw upgrade", [](auto& c) { return c.CMD_MFG_PerformFwUpgrade(RV::kFwUpgradeConfirmation); }, 10, 4, {},
         "CMD_MFG_PerformFwUpgrade "},
        {"fw version", [](auto& c) { return c.CMD_GetFWVersion(); }, 11, 4, {}, "CMD_GetFWInfo "},
        {"heart beat", [](auto& c) { return c.CMD_HeartBeat(); }, 12, 4, {}, nullptr},
        {"capture one view", [](auto& c) { return c.CMD_MFG_CaptureOneView(); }, 10001, 4, {}, nullptr},
        {"color exposure", [](auto& c) { return c.CMD_MFG_SetColorExposure(1, 2, 3, true); }, 10002, 20,
         {1, 2, 3, 1}, nullptr},
        {"pattern exposure", [](auto& c) { return c.CMD_MFG_SetPatternExposure(700, false); }, 10003, 12, {700, 0},
         "CMD_MFG_SetPatternExposure for val 700"},
        {"preview exposure", [](auto& c) { return c.CMD_MFG_SetMfgPreviewExposure(9, true); }, 10004, 12, {9, 1},
         "CMD_MFG_SetMfgPreviewExposure for val 9"},
    };
    return cases;
}

class Commands : public ConnectedClient {};

TEST_F(Commands, FirstPacketAfterConnectIsTheWorkMode)
{
    ASSERT_TRUE(scanner->wait_for(32));
    // Gives a surplus packet time to arrive; without the pause the exact size check below could
    // pass too early.
    std::this_thread::sleep_for(50ms);
    const Bytes got = scanner->received();
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(be32(got, 0), 0x112233FFu);
    EXPECT_EQ(be32(got, 4), 1u);
    EXPECT_EQ(be32(got, 8), 4u);
    EXPECT_EQ(be32(got, 12), 1u);  // mode 1
    // Exactly one status is expected, so a repeated or additional report fails as well.
    EXPECT_EQ(rec.statuses(), (std::vector<std::pair<int, int>>{{7, 0}}));
}

TEST_F(Commands, EverySenderPutsItsExactPacketOnTheWire)
{
    skip_work_mode();
    for (const auto& c : command_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.send(client), 0);
        const Bytes got = next_bytes(32);
        ASSERT_EQ(got.size(), 32u) << "a command packet is always 32 bytes";
        EXPECT_EQ(be32(got, 0), 0x112233FFu);
        EXPECT_EQ(be32(got, 4), 1u);
        EXPECT_EQ(be32(got, 8), c.length);
        EXPECT_EQ(be32(got, 12), c.id);
        // Looks at offsets 16, 20, 24 and 28, so argument words that a command does not use are
        // checked to be zero.
        for (std::size_t w = 0; w < 4; ++w)
            EXPECT_EQ(be32(got, 16 + 4 * w), w < c.args.size() ? c.args[w] : 0u) << "word " << 4 + w;
        if (c.log) {
            // The line ending is part of the match, so "CMD_SetAjxEnv = 42" would not be satisfied
            // by a line ending in 420.
            EXPECT_TRUE(docs.logged(std::string(c.log) + "\r\n")) << c.log;
        }
        // Moves the starting point past this packet, so that the next row is compared with its own
        // bytes.
        sent_before += 32;
    }
    // Senders without a line of their own leave none.
    EXPECT_FALSE(docs.logged("HeartBeat"));
    EXPECT_FALSE(docs.logged("CaptureOneView"));
    EXPECT_FALSE(docs.logged("ColorExposure"));
}

// In text packets the length word covers the whole packet, header included, while in command
// packets it counts only the id and arguments. 100 characters therefore give 132.
TEST_F(Commands, TextPacketsCarryTheirTextAndLength)
{
    skip_work_mode();
    const std::string calibration(100, 'c');
    ASSERT_EQ(client.CMD_MFG_Set3DCalibration(calibration), 0);
    Bytes got = next_bytes(132);
    ASSERT_EQ(got.size(), 132u);
    EXPECT_EQ(be32(got, 4), 2u);
    EXPECT_EQ(be32(got, 8), 132u);
    // Words 3 to 7 carry nothing in a text packet and must be zero.
    for (std::size_t o = 12; o < 32; o += 4)
        EXPECT_EQ(be32(got, o), 0u);
    EXPECT_EQ(std::string(got.begin() + 32, got.end()), calibration);
    EXPECT_TRUE(docs.logged("CMD_MFG_Set3DCalibration, file size =  100 bytes\r\n"));
    sent_before += 132;

    // The packet is 36 bytes because a zero byte follows the text, yet the log line counts only
    // the 3 characters.
    ASSERT_EQ(client.CMD_MFG_SetSerialNumber("abc"), 0);
    got = next_bytes(36);
    ASSERT_EQ(got.size(), 36u);
    EXPECT_EQ(be32(got, 4), 5u);
    EXPECT_EQ(be32(got, 8), 36u);
    EXPECT_EQ(Bytes(got.begin() + 32, got.end()), (Bytes{'a', 'b', 'c', 0}));
    EXPECT_TRUE(docs.logged("CMD_MFG_SetSerialNumber, SN size =  3 bytes\r\n"));
}

TEST_F(Commands, WrongUpgradeConfirmationSendsNothing)
{
    skip_work_mode();
    EXPECT_EQ(client.CMD_MFG_PerformFwUpgrade(RV::kFwUpgradeConfirmation + 1), 16);
    EXPECT_TRUE(docs.logged("CMD_MFG_PerformFwUpgrade \r\n"));
    // The heart beat serves as a marker: packets leave in the order they were queued, so an
    // upgrade packet sent by mistake would show up here with id 10 instead of 12.
    ASSERT_EQ(client.CMD_HeartBeat(), 0);
    const Bytes got = next_bytes(32);
    EXPECT_EQ(got.size(), 32u);
    EXPECT_EQ(be32(got, 12), 12u) << "the heart beat is the next packet";
}

TEST_F(Commands, UnsupportedMembersKeepTheirResultsAndSendNothing)
{
    skip_work_mode();
    bool called = false;
    // Given a value beforehand so that any write to the output argument would be noticed.
    std::wstring calibration = L"as before";
    EXPECT_EQ(client.CMD_RestartScanner(), 0);
    EXPECT_EQ(client.CMD_Upgrade(L"fw.bin", [&](int) { called = true; }), 0);
    EXPECT_EQ(client.CMD_GetCalibration(calibration), 0);
    EXPECT_FALSE(called);
    EXPECT_EQ(calibration, L"as before");
    EXPECT_TRUE(docs.logged("CMD_RestartScanner is not supported, nothing sent"));
    // Had one of the three calls queued something, that packet would arrive ahead of this one.
    ASSERT_EQ(client.CMD_HeartBeat(), 0);
    EXPECT_EQ(be32(next_bytes(32), 12), 12u);
}

// The loop runs but Connect is never called. CMD_Upgrade and CMD_GetCalibration are not among the
// calls, since they return 0 and write a line without a connection.
TEST(CommandsNotConnected, EverySenderReturnsOneAndLogsNothing)
{
    TestDocuments docs;
    RVScannerClient client;
    client.Init(nullptr, nullptr);
    ASSERT_EQ(client.LoopStart(), 0);
    for (const auto& c : command_cases())
        EXPECT_EQ(c.send(client), 1) << c.name;
    EXPECT_EQ(client.CMD_MFG_Set3DCalibration("x"), 1);
    EXPECT_EQ(client.CMD_MFG_SetSerialNumber("x"), 1);
    EXPECT_EQ(client.CMD_RestartScanner(), 1);
    // 0 is also a wrong confirmation, so the result 1 shows that the connection is tested before
    // the value.
    EXPECT_EQ(client.CMD_MFG_PerformFwUpgrade(0), 1);
    EXPECT_EQ(docs.log_text(), "");
}

TEST_F(Commands, AFullQueueRefusesThePacketAndKeepsWhatWasQueued)
{
    skip_work_mode();
    // Stop the loop so nothing drains the queue while it fills.
    ASSERT_EQ(client.LoopStop(), 0);
    // With its header this takes 1,500,032 of the 2,097,152 bytes. The second packet would bring
    // the total to 2,100,064, which is 2,912 too many.
    const std::string big(1500000, 'a');
    ASSERT_EQ(client.CMD_MFG_Set3DCalibration(big), 0);
    const std::string more(600000, 'b');  // 1,500,032 + 600,032 > 2 MiB
    EXPECT_EQ(client.CMD_MFG_Set3DCalibration(more), 1);
    EXPECT_TRUE(docs.logged("send queue full: 600032 bytes\r\n"));
    // A 32-byte packet still fits, which shows that the refusal neither closed the connection nor
    // blocked the queue.
    ASSERT_EQ(client.CMD_HeartBeat(), 0);

    // Stopping the loop leaves the connection and the queued bytes in place, so a restart has to
    // send both accepted packets.
    ASSERT_EQ(client.LoopStart(), 0);
    const Bytes got = next_bytes(1500032 + 32);
    ASSERT_EQ(got.size(), 1500032u + 32u);
    EXPECT_EQ(be32(got, 8), 1500032u);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin() + 32));
    // The second packet starts right after the first, with its id 12 bytes in; a piece of the
    // refused text between them would shift it.
    EXPECT_EQ(be32(got, 1500032 + 12), 12u);
}

class SlowReader : public ConnectedClient {
protected:
    // A small receive buffer leaves less room for unread data, so the client's writes stall
    // sooner.
    int receive_buffer() const override { return 8192; }
};

TEST_F(SlowReader, LargeCalibrationsArriveWholeWithNoLaterCommand)
{
    skip_work_mode();
    // Packets of 2 MB cannot all fit the socket buffers while the reader holds off:
    // one goes out in parts, and nothing is queued after the last one.
    scanner->hold_reading(true);
    // With its header each packet is 2,000,032 bytes, leaving 97,120 free in the queue, so two can
    // never be held there at once.
    std::string calibration(2000 * 1000, '\0');
    // i * 131 alone repeats every 256 bytes, so a lost or doubled block of that size would go
    // unseen. The second term adds 1 every 2048 bytes and makes such a shift visible.
    for (std::size_t i = 0; i < calibration.size(); ++i)
        calibration[i] = static_cast<char>(i * 131 + (i >> 11));
    // A refused packet leaves nothing behind, so the same call can simply be retried. Counting
    // ends at three packets or after one second without room.
    std::size_t queued = 0;
    // The queue takes the next packet once the loop has handed the last one on.
    while (queued < 3 && wait_until([&] { return client.CMD_MFG_Set3DCalibration(calibration) == 0; }, 1s))
        ++queued;
    // At least two are needed, so that one packet is queued behind another that the loop had to
    // work through.
    ASSERT_GE(queued, 2u);
    std::this_thread::sleep_for(100ms);
    scanner->read_slowly(16384, 1ms);
    scanner->hold_reading(false);
    const std::size_t packet = 32 + calibration.size();
    const Bytes got = next_bytes(queued * packet);
    ASSERT_EQ(got.size(), queued * packet);
    for (std::size_t k = 0; k < queued; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(be32(got, k * packet + 8), packet);
        // Compared as unsigned bytes, because where char is signed a value such as 0x83 would be
        // negative and never equal the received 131.
        EXPECT_TRUE(std::equal(calibration.begin(), calibration.end(), got.begin() + long(k * packet + 32),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    }
}

}  // namespace
