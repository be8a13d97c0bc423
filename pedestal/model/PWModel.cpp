/*
 * Gives each model its id from one atomic counter, so construction on several threads cannot
 * collide.
 */
#include "pedestal/model/PWModel.h"

namespace {
std::atomic<std::uint64_t> gNextModelId{0};
}

std::uint64_t NextModelId()
{
    std::uint64_t id = gNextModelId.fetch_add(1);
    while (id == 0) {  // first use, or after a wrap-around
        id = gNextModelId.fetch_add(1);
    }
    return id;
}

PWModel::PWModel() : id(NextModelId()) {}
