// Fixed-size byte queue of the scanner connection, allocated once per client.
#pragma once

#include <cstdint>
#include <memory>

namespace RV::net {

inline constexpr std::int32_t kNetBufferCapacity = 2 * 1024 * 1024;

struct NetBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t capacity = 0;
    std::int32_t used = 0;  // bytes held
    std::int32_t done = 0;  // receive: bytes of the frame being taken out; send: bytes already sent

    explicit NetBuffer(std::int32_t cap)
        : data(new std::uint8_t[static_cast<std::size_t>(cap)]), capacity(cap) {}
    void clear() { used = 0; done = 0; }
};

}  // namespace RV::net
