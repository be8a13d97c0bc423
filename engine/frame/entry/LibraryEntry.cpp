// Load and unload of libOdontex.so.
#include "platform/Heap.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() { odx::heap::Attach(); }

__attribute__((destructor)) void OnLibraryUnload() { odx::heap::Detach(); }

}  // namespace
