/*
 * Cuts complete frames off the front of the receive buffer. extract_frame() checks the magic and
 * the full length before it changes a byte, so an incomplete frame stays as received and can be
 * tried again when more bytes arrive.
 */
#include "device/NetFrame.h"

#include <cstring>
#include <new>

namespace RV::net {

std::uint32_t read_be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

void write_be32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

std::int32_t NetFrame::value() const
{
    // extract_frame() has already put this word in host order, so it is copied without swapping.
    std::uint32_t v;
    std::memcpy(&v, header + 16, 4);
    return static_cast<std::int32_t>(v);
}

int NetFrame::kind() const { return static_cast<std::int8_t>(header[21]); }

int extract_frame(NetBuffer& buffer, NetFrame& frame)
{
    if (buffer.used < 4)
        return kIncomplete;
    std::uint8_t* p = buffer.data.get();
    // Four bytes are enough to reject a stream that is out of step, before a whole header has
    // come.
    if (read_be32(p) != kMagic)
        return kBadMagic;
    if (buffer.used < kHeaderSize)
        return kIncomplete;
    // 64-bit sum: a length word near 4 GiB must not wrap round to a small frame.
    const std::uint64_t total = std::uint64_t(kHeaderSize) + read_be32(p + 12);
    if (std::uint64_t(buffer.used) < total)
        return kIncomplete;

    for (int w = 0; w < 5; ++w) {
        const std::uint32_t host = read_be32(p + 4 * w);
        std::memcpy(p + 4 * w, &host, 4);
    }
    std::memcpy(frame.header, p, kHeaderSize);
    const auto length = static_cast<std::int32_t>(total);  // total <= used <= capacity
    frame.data.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)]);
    if (frame.data)
        std::memcpy(frame.data.get(), p, static_cast<std::size_t>(length));
    frame.length = length;

    // The next frame must start at offset 0; memmove because the two ranges may overlap.
    std::memmove(p, p + length, static_cast<std::size_t>(buffer.used - length));
    buffer.used -= length;
    buffer.done = 0;
    return kFrameTaken;
}

}  // namespace RV::net
