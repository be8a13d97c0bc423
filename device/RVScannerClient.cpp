/*
 * Turns each public call into work on a shared, reference-counted state object, to which the
 * handle holds only a pointer. Senders build a packet header and pass it to queue(), which puts it
 * in the send buffer for the event loop to write, so a result of 0 means queued and not yet
 * delivered. Most senders first test the connection and return 1 without one.
 */
#include "device/RVScannerClient.h"

#include "device/ClientLog.h"
#include "device/ClientPirvateData.h"
#include "device/NetFrame.h"

namespace RV {

using net::command_packet;

// A new state starts with one reference, which belongs to this handle, so no acquire() is needed
// here.
RVScannerClient::RVScannerClient() : d_(new ClientPirvateData) {}

RVScannerClient::~RVScannerClient()
{
    if (d_)
        d_->release();
}

// Unlike a usual move, the source keeps its pointer and stays usable, so the shared state gains a
// reference that each handle's destructor gives back.
RVScannerClient::RVScannerClient(RVScannerClient&& other) noexcept : d_(other.d_)
{
    if (d_)
        d_->acquire();
}

RVScannerClient& RVScannerClient::operator=(RVScannerClient&& other) noexcept
{
    // Handles that already share a state, self-assignment included, need no change in the count.
    // Otherwise the new state is acquired before the old one is released, because that release may
    // be the last one and tear the old state down.
    if (d_ != other.d_) {
        if (other.d_)
            other.d_->acquire();
        if (d_)
            d_->release();
        d_ = other.d_;
    }
    return *this;
}

int RVScannerClient::Init(StatusCallback status, DataCallback data)
{
    return d_->init(std::move(status), std::move(data));
}

int RVScannerClient::LoopStart() { return d_->loop_start(); }
int RVScannerClient::LoopStop() { return d_->loop_stop(); }

int RVScannerClient::Connect(const std::string& host, int port, RVWorkMode mode)
{
    return d_->connect(host, port, mode);
}

int RVScannerClient::Disconnect() { return d_->disconnect(); }
bool RVScannerClient::IsConnected() const { return d_->connected(); }
bool RVScannerClient::IsConnecting() const { return false; }

int RVScannerClient::CMD_SetWorkMode(RVWorkMode mode) { return d_->send_work_mode(mode); }

// Each sender: not connected -> 1 without a log line; else its line, then the packet.
#define RV_SEND(line, ...)                                                                                   \
    do {                                                                                                     \
        if (!d_->connected())                                                                                \
            return kResultNotConnected;                                                                      \
        RV_LOG(*d_, line);                                                                                   \
        return d_->queue(__VA_ARGS__);                                                                       \
    } while (0)

// CMD_SetFps(25) gives the words magic, 1, 8, 2, 25 and three zeros: the 8 counts the id and one
// argument, four bytes each.
int RVScannerClient::CMD_SetFps(int fps) { RV_SEND("CMD_SetFps ", command_packet(2, {fps})); }
int RVScannerClient::CMD_SetCatalog(int catalog) { RV_SEND("CMD_SetCatalog ", command_packet(3, {catalog})); }
int RVScannerClient::CMD_GetFWStatus() { RV_SEND("CMD_GetFWStatus ", command_packet(4)); }
int RVScannerClient::CMD_GetFWInfo() { RV_SEND("CMD_GetFWInfo ", command_packet(5)); }
int RVScannerClient::CMD_GetFWVersion() { RV_SEND("CMD_GetFWInfo ", command_packet(11)); }

int RVScannerClient::CMD_SetAjxEnv(int value)
{
    // queue() checks the connection too; testing it here first keeps the log line out when nothing
    // can be sent.
    if (!d_->connected())
        return kResultNotConnected;
    RV_LOG(*d_, "CMD_SetAjxEnv = {}", value);
    return d_->queue(command_packet(6, {value}));
}

int RVScannerClient::CMD_SetSensorDirection(int direction)
{
    RV_SEND("CMD_SetSensorDirection ", command_packet(7, {direction}));
}

int RVScannerClient::CMD_SetDlpcDirection(int direction)
{
    RV_SEND("CMD_SetDlpcDirection ", command_packet(8, {direction}));
}

int RVScannerClient::CMD_HeartBeat()
{
    if (!d_->connected())
        return kResultNotConnected;
    return d_->queue(command_packet(12));
}

// Without a connection the result is still 1, as for the real senders; with one it is 0 although
// no packet goes out.
int RVScannerClient::CMD_RestartScanner()
{
    if (!d_->connected())
        return kResultNotConnected;
    RV_LOG(*d_, "{} is not supported, nothing sent", "CMD_RestartScanner");
    return kResultOk;
}

// Does not look at the connection, so it gives 0 even when there is none.
int RVScannerClient::CMD_Upgrade(const std::wstring&, ProgressCallback progress)
{
    RV_LOG(*d_, "{} is not supported, nothing sent", "CMD_Upgrade");
    progress = nullptr;  // released without being called
    return kResultOk;
}

int RVScannerClient::CMD_GetCalibration(std::wstring&)
{
    RV_LOG(*d_, "{} is not supported, nothing sent", "CMD_GetCalibration");
    return kResultOk;
}

int RVScannerClient::CMD_MFG_PerformFwUpgrade(int confirmation)
{
    if (!d_->connected())
        return kResultNotConnected;
    RV_LOG(*d_, "CMD_MFG_PerformFwUpgrade ");
    // The connection is tested first, so a wrong value gives 1 when disconnected and 16 when
    // connected. In the second case the log line has already been written, but nothing is queued.
    if (confirmation != kFwUpgradeConfirmation)
        return kResultWrongConfirmation;
    return d_->queue(command_packet(10));
}

int RVScannerClient::CMD_MFG_CaptureOneView()
{
    if (!d_->connected())
        return kResultNotConnected;
    return d_->queue(command_packet(10001));
}

int RVScannerClient::CMD_MFG_SetColorExposure(int a, int b, int c, bool flag)
{
    if (!d_->connected())
        return kResultNotConnected;
    // Four arguments fill words 4 to 7 completely, the most a command header can carry; the length
    // word becomes 4 + 4 * 4 = 20.
    return d_->queue(command_packet(10002, {a, b, c, flag ? 1 : 0}));
}

int RVScannerClient::CMD_MFG_SetPatternExposure(int value, bool flag)
{
    if (!d_->connected())
        return kResultNotConnected;
    RV_LOG(*d_, "CMD_MFG_SetPatternExposure for val {}", value);
    return d_->queue(command_packet(10003, {value, flag ? 1 : 0}));
}

int RVScannerClient::CMD_MFG_SetMfgPreviewExposure(int value, bool flag)
{
    if (!d_->connected())
        return kResultNotConnected;
    RV_LOG(*d_, "CMD_MFG_SetMfgPreviewExposure for val {}", value);
    return d_->queue(command_packet(10004, {value, flag ? 1 : 0}));
}

namespace {
// Whole packet length; anything past 32 bits can never fit the queue either.
std::uint32_t text_packet_length(std::size_t text, std::size_t extra)
{
    // Added in 64 bits so that a huge text cannot wrap round to a small length. A 100-byte text
    // with no extra byte gives 132.
    const std::uint64_t total = std::uint64_t(net::kHeaderSize) + text + extra;
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(total);
}
}  // namespace

int RVScannerClient::CMD_MFG_Set3DCalibration(const std::string& calibration)
{
    if (!d_->connected())
        return kResultNotConnected;
    RV_LOG(*d_, "CMD_MFG_Set3DCalibration, file size =  {} bytes", calibration.size());
    return d_->queue(net::text_packet_header(net::kPacketCalibration, text_packet_length(calibration.size(), 0)),
                     calibration);
}

int RVScannerClient::CMD_MFG_SetSerialNumber(const std::string& serial)
{
    if (!d_->connected())
        return kResultNotConnected;
    RV_LOG(*d_, "CMD_MFG_SetSerialNumber, SN size =  {} bytes", serial.size());
    // The extra 1 in the length and the `true` passed to queue() belong together: both stand for
    // the zero byte after the text. "abc" makes a packet of 32 + 3 + 1 = 36 bytes.
    return d_->queue(net::text_packet_header(net::kPacketSerialNumber, text_packet_length(serial.size(), 1)),
                     serial, true);
}

}  // namespace RV
