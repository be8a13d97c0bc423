// Feeds bytes to the frame extractor in pieces cut where the fuzzer says, as reads would
// bring them, and takes frames out the way the read handler does.
#include "device/NetFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace RV::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A small buffer keeps the buffer-full case within reach.
    static NetBuffer buffer(64 * 1024);
    buffer.clear();
    std::size_t at = 0;
    while (at < size) {
        // First byte of each piece: its length (1-256).
        const std::size_t piece = std::min<std::size_t>(std::size_t(data[at]) + 1, size - at - 1);
        ++at;
        if (buffer.capacity - buffer.used < static_cast<std::int32_t>(piece))
            return 0;  // the read handler closes the connection here
        std::memcpy(buffer.data.get() + buffer.used, data + at, piece);
        buffer.used += static_cast<std::int32_t>(piece);
        at += piece;
        while (buffer.used >= 4) {
            NetFrame frame;
            const int r = extract_frame(buffer, frame);
            if (r == kBadMagic)
                return 0;
            if (r == kIncomplete)
                break;
            std::uint32_t magic;
            std::memcpy(&magic, frame.header, 4);
            std::uint32_t payload;
            std::memcpy(&payload, frame.header + 12, 4);
            if (magic != kMagic || std::uint64_t(payload) + kHeaderSize != std::uint64_t(frame.length) ||
                buffer.used < 0 || std::memcmp(frame.data.get(), frame.header, kHeaderSize) != 0)
                std::abort();
        }
    }
    return 0;
}
