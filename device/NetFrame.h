// Framing of the bytes the scanner sends: a 32-byte big-endian header, then the payload.
#pragma once

#include "device/NetBuffer.h"

#include <cstdint>
#include <memory>

namespace RV::net {

inline constexpr std::uint32_t kMagic = 0x112233FF;
inline constexpr int kHeaderSize = 32;

enum ExtractResult : int {
    kFrameTaken = 0,
    kBadMagic = 1,
    kIncomplete = 4,
};

struct NetFrame {
    // Words 0-4 in host byte order, words 5-7 as received.
    std::uint8_t header[kHeaderSize] = {};
    // Header (same form) followed by the payload; empty when no memory could be had.
    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t length = 0;

    std::int32_t value() const;  // word 4
    int kind() const;            // byte 21, signed
};

// Takes the first complete frame out of the receive buffer.
int extract_frame(NetBuffer& buffer, NetFrame& frame);

std::uint32_t read_be32(const std::uint8_t* p);
void write_be32(std::uint8_t* p, std::uint32_t v);

}  // namespace RV::net
