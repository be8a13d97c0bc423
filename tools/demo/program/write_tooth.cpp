// Writes the demo's ground truth: the scan harness surface on a 0.2 grid as a binary
// PLY of vertices and triangles.
//   demo_write_tooth <file>
#include <cstdio>

#include "engine/core/mesh/MeshWriter.h"
#include "tools/frame_driver/FrameDriver.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_write_tooth <file>\n");
    return 2;
  }
  quarra::Mesh tooth = quarra::framedriver::HarnessSurfaceGrid(0.2f);
  return quarra::MeshWriter::WritePly(argv[1], tooth, true, 0) ? 0 : 1;
}
