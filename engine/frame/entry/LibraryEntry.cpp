// Load and unload of libOdontex.so.
#include "engine/texture/opencl/OclSolverState.h"
#include "platform/Heap.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() { odx::heap::Attach(); }

// The texture solver's OpenCL objects go while the OpenCL loader is still there.
__attribute__((destructor)) void OnLibraryUnload() {
  quarra::ReleaseOclSolverState();
  odx::heap::Detach();
}

}  // namespace
