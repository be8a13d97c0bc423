// meshing_input in.ply out.ply [--cell 0.05]
// Runs the refine's meshing input on the vertices of a PLY file (weight 1 each,
// normals from the triangles when there are any) and writes the downsampled points
// with their colours. Prints the point count after each step.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/mesh/MeshReader.h"
#include "engine/core/mesh/MeshWriter.h"
#include "engine/refine/input/MeshingPoints.h"
#include "tools/meshing_input/MeshVertices.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: meshing_input in.ply out.ply [--cell 0.05]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return Usage();
  float cell = 0.05f;
  if (argc == 5) {
    if (std::strcmp(argv[3], "--cell") != 0) return Usage();
    char* end = nullptr;
    cell = std::strtof(argv[4], &end);
    if (end == argv[4] || *end != '\0') return Usage();
  }
  quarra::Mesh mesh;
  if (!quarra::MeshReader::ReadPly(argv[1], mesh)) {
    std::fprintf(stderr, "meshing_input: cannot read %s\n", argv[1]);
    return 1;
  }
  std::printf("read %d\n", mesh.GetVertexCount());
  quarra::tools::MeshVertices views(mesh);
  quarra::MeshingPoints set;
  set.CollectFromViews(&views);
  std::printf("collected %d\n", set.Size());
  set.RemoveOutliers();
  std::printf("outliers removed %d\n", set.Size());
  set.VoxelDownsample(cell);
  std::printf("downsampled %d\n", set.Size());

  std::vector<float> positions, colours;
  for (std::int32_t i = 0; i < set.Size(); ++i) {
    for (int a = 0; a < 3; ++a) positions.push_back(set.points[6 * i + a]);
    for (int a = 0; a < 3; ++a) colours.push_back(set.colors[3 * i + a] / 255.0f);
  }
  quarra::PlyArrays arrays;
  arrays.vertexCount = set.Size();
  arrays.vertices = positions.data();
  arrays.colors = colours.data();
  arrays.writeColors = true;
  if (!quarra::WritePlyArrays(argv[2], arrays, true)) {
    std::fprintf(stderr, "meshing_input: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
