// poisson_cli in.ply out.ply --cpu|--gpu [--resolution r]
// Reconstructs the surface of the vertices of a PLY mesh (normals from its triangles,
// colours from the file) with the CPU reconstruction of a refine, or with the refine's
// choice that tries the GPU reconstruction first (--gpu), and writes the coloured,
// trimmed triangle mesh. Prints the output's counts; the engine log (standard error)
// says which reconstruction ran.
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/mesh/MeshReader.h"
#include "engine/core/mesh/MeshWriter.h"
#include "engine/reconstruction/driver/SurfaceReconstruction.h"
#include "engine/reconstruction/poisson/PoissonRecon.h"
#include "engine/refine/input/MeshingPoints.h"
#include "tools/meshing_input/MeshVertices.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: poisson_cli in.ply out.ply --cpu|--gpu [--resolution r]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) return Usage();
  const bool gpu = std::strcmp(argv[3], "--gpu") == 0;
  if (!gpu && std::strcmp(argv[3], "--cpu") != 0) return Usage();
  float resolution = 0.1f;
  if (argc == 6) {
    if (std::strcmp(argv[4], "--resolution") != 0) return Usage();
    char* end = nullptr;
    resolution = std::strtof(argv[5], &end);
    if (end == argv[5] || *end != '\0' || !std::isfinite(resolution) || resolution <= 0) return Usage();
  }
  quarra::Mesh input;
  if (!quarra::MeshReader::ReadPly(argv[1], input)) {
    std::fprintf(stderr, "poisson_cli: cannot read %s\n", argv[1]);
    return 1;
  }
  if (input.GetFaceCount() == 0) {
    std::fprintf(stderr, "poisson_cli: %s has no triangles to take normals from\n", argv[1]);
    return 1;
  }
  quarra::tools::MeshVertices views(input);
  quarra::MeshingPoints points;
  points.CollectFromViews(&views);
  const int threads = omp_get_num_procs();
  quarra::Mesh mesh;
  quarra::RefineParameters parameters;
  parameters.resolution = resolution;
  parameters.roiResolution = resolution;
  parameters.isGPUPoisson = true;
  const bool done = gpu ? quarra::ReconstructSurface(&threads, points, parameters, {}, mesh) == 1
                        : quarra::poisson::PoissonMeshReconCPU(&threads, points, resolution, mesh, nullptr, resolution);
  if (!done) {
    std::fprintf(stderr, "poisson_cli: the reconstruction failed\n");
    return 1;
  }
  std::printf("vertices %d faces %d\n", mesh.GetVertexCount(), mesh.GetFaceCount());
  if (!quarra::MeshWriter::WritePly(argv[2], mesh, true, quarra::kPlyColors)) {
    std::fprintf(stderr, "poisson_cli: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
