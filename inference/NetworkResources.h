#pragma once
// The network blobs linked into the library, found by numeric id:
// 888 / 2222 classification for CPU / GPU, 999 / 1111 segmentation for CPU / GPU.
#include <cstddef>
#include <functional>
#include <span>

namespace quarra::synaptor {

struct EmbeddedNetwork {
    int id;
    const unsigned char* data;
    std::size_t size;
};

// Defined by the source generated at build time from the ONNX files.
extern const EmbeddedNetwork kEmbeddedNetworks[];
extern const std::size_t kEmbeddedNetworkCount;

using NetworkLookup = std::function<std::span<const unsigned char>(int id)>;

// The blob with this id through the current lookup; empty when there is none.
std::span<const unsigned char> FindNetworkResource(int id);
// The blob with this id in the linked table; empty when there is none.
std::span<const unsigned char> FindEmbeddedNetwork(int id);
// Replaces the lookup (tests); an empty function restores the linked table.
void SetNetworkLookup(NetworkLookup lookup);

}  // namespace quarra::synaptor
