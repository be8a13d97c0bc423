/*
 * Builds the fixed 32-byte headers as big-endian words, leaving the words that are not written at
 * zero.
 */
#include "device/Packet.h"

#include "device/NetFrame.h"

namespace RV::net {

PacketHeader command_packet(std::uint32_t id, std::initializer_list<std::int32_t> args)
{
    PacketHeader h{};
    write_be32(h.data(), kMagic);
    write_be32(h.data() + 4, kPacketCommand);
    write_be32(h.data() + 8, static_cast<std::uint32_t>(4 + 4 * args.size()));
    write_be32(h.data() + 12, id);
    int w = 4;
    for (std::int32_t a : args) {
        // Words 4 to 7 are the last in the header; a write at word 8 would run past its 32 bytes.
        if (w == 8)
            break;
        write_be32(h.data() + 4 * w++, static_cast<std::uint32_t>(a));
    }
    return h;
}

PacketHeader text_packet_header(PacketType type, std::uint32_t total)
{
    PacketHeader h{};
    write_be32(h.data(), kMagic);
    write_be32(h.data() + 4, type);
    write_be32(h.data() + 8, total);
    return h;
}

}  // namespace RV::net
