// RVScannerClient: the host's one connection to the intra-oral scanner over TCP/IPv6.
//
// Calling order: construct; Init; LoopStart; Connect; commands; Disconnect; LoopStop.
// Status and data callbacks run on the client's event-loop thread, except the status
// codes 7 and 8 (on the thread calling Connect) and 9 from Disconnect (on its caller).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#if defined(__GNUC__)
#define RV_SCANNER_API __attribute__((visibility("default")))
#else
#define RV_SCANNER_API
#endif

namespace RV {

// Work modes the scanner knows; any other value is sent as mode 0.
enum RVWorkMode : int {
    RVWorkMode0 = 0,
    RVWorkMode1 = 1,
    RVWorkMode2 = 2,
    RVWorkMode3 = 3,
};

// Results of the client's operations.
inline constexpr int kResultOk = 0;
inline constexpr int kResultNotConnected = 1;   // also: the packet could not be queued
inline constexpr int kResultConnectFailed = 8;
inline constexpr int kResultWrongConfirmation = 16;
inline constexpr int kResultSocketLayer = -1;

// Status codes the client reports itself (besides the message kinds of received frames).
inline constexpr int kStatusConnected = 7;      // value 0
inline constexpr int kStatusConnectFailed = 8;  // value 1
inline constexpr int kStatusClosed = 9;         // value 0

// A host passes this value to CMD_MFG_PerformFwUpgrade to really ask for the upgrade.
inline constexpr std::int32_t kFwUpgradeConfirmation = 0x2F1A6B3D;

// Where the scanner usually answers; Connect never falls back to it.
inline constexpr const char* kDefaultDeviceAddress = "fe80::1";

using StatusCallback = std::function<void(int code, int value)>;
// The bytes are valid only during the call: a 32-byte header (words 0-4 in host
// byte order, words 5-7 as received) followed by the payload.
using DataCallback = std::function<void(const unsigned char* data, int length)>;
using ProgressCallback = std::function<void(int percent)>;

class RV_SCANNER_API RVScannerClient {
public:
    class ClientPirvateData;

    RVScannerClient();
    virtual ~RVScannerClient();
    RVScannerClient(const RVScannerClient&) = delete;
    RVScannerClient& operator=(const RVScannerClient&) = delete;
    // Source and target share one state afterwards.
    RVScannerClient(RVScannerClient&& other) noexcept;
    RVScannerClient& operator=(RVScannerClient&& other) noexcept;

    int Init(StatusCallback status, DataCallback data);
    int LoopStart();
    int LoopStop();
    int Connect(const std::string& host, int port, RVWorkMode mode);
    int Disconnect();
    bool IsConnected() const;
    bool IsConnecting() const;

    int CMD_SetWorkMode(RVWorkMode mode);
    int CMD_SetFps(int fps);
    int CMD_SetCatalog(int catalog);
    int CMD_GetFWStatus();
    int CMD_GetFWInfo();
    int CMD_GetFWVersion();
    int CMD_SetAjxEnv(int value);
    int CMD_SetSensorDirection(int direction);
    int CMD_SetDlpcDirection(int direction);
    int CMD_HeartBeat();
    int CMD_RestartScanner();
    int CMD_Upgrade(const std::wstring& file, ProgressCallback progress);
    int CMD_GetCalibration(std::wstring& calibration);

    int CMD_MFG_PerformFwUpgrade(int confirmation);
    int CMD_MFG_CaptureOneView();
    int CMD_MFG_SetColorExposure(int a, int b, int c, bool flag);
    int CMD_MFG_SetPatternExposure(int value, bool flag);
    int CMD_MFG_SetMfgPreviewExposure(int value, bool flag);
    int CMD_MFG_Set3DCalibration(const std::string& calibration);
    int CMD_MFG_SetSerialNumber(const std::string& serial);

private:
    ClientPirvateData* d_;
};

}  // namespace RV
