// Packets the client sends: one 32-byte big-endian header, for text packets followed by the text.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace RV::net {

enum PacketType : std::uint32_t {
    kPacketCommand = 1,
    kPacketCalibration = 2,
    kPacketSerialNumber = 5,
};

using PacketHeader = std::array<std::uint8_t, 32>;

// A command packet: id and up to four argument words; the length word counts id and arguments.
PacketHeader command_packet(std::uint32_t id, std::initializer_list<std::int32_t> args = {});

// The header of a text packet; total is the whole packet's length, header included.
PacketHeader text_packet_header(PacketType type, std::uint32_t total);

}  // namespace RV::net
