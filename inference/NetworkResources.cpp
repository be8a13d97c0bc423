/*
 * Resolves a network id to its bytes, through the installed lookup if there is one, otherwise by
 * scanning the linked table, where the first match wins.
 */
#include "inference/NetworkResources.h"

#include <utility>

namespace quarra::synaptor {
namespace {

NetworkLookup& CurrentLookup() {
    static NetworkLookup lookup;
    return lookup;
}

}  // namespace

std::span<const unsigned char> FindEmbeddedNetwork(int id) {
    for (std::size_t i = 0; i < kEmbeddedNetworkCount; ++i) {
        if (kEmbeddedNetworks[i].id == id) {
            return {kEmbeddedNetworks[i].data, kEmbeddedNetworks[i].size};
        }
    }
    return {};
}

// An installed lookup answers alone: its empty result does not fall back to the table.
std::span<const unsigned char> FindNetworkResource(int id) {
    const NetworkLookup& lookup = CurrentLookup();
    return lookup ? lookup(id) : FindEmbeddedNetwork(id);
}

void SetNetworkLookup(NetworkLookup lookup) {
    CurrentLookup() = std::move(lookup);
}

}  // namespace quarra::synaptor
