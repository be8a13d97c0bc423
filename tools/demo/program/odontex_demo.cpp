// A host of the engine's C interface: a synthetic crown row scanned frame by frame,
// refined, and the refined mesh measured against the surface the frames show.
//   odontex_demo [--root DIR] [--frames N] [--quick] [--max-mean D] [--max-dist D]
// Exit status 0 on success, 1 when an export fails, the scan fails or a distance
// exceeds its bound, 2 on a bad invocation.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/frame/Odontex.h"
#include "tools/demo/SurfaceDistance.h"
#include "tools/frame_driver/FrameDriver.h"

namespace fs = std::filesystem;
using namespace quarra;

namespace {

// Marks a folder this program made, so that a later run may empty it.
constexpr const char* kMarker = ".odontex-demo-root";
constexpr int kQuickFrames = 40;

struct Options {
  fs::path root = "build/demo-root";
  int frames = 120;
  bool framesGiven = false;
  bool quick = false;
  double maxMean = std::numeric_limits<double>::infinity();
  double maxDist = std::numeric_limits<double>::infinity();
};

int Usage(const std::string& problem) {
  std::fprintf(stderr,
               "odontex_demo: %s\n"
               "usage: odontex_demo [--root DIR] [--frames N >= 2] [--quick] [--max-mean D > 0] [--max-dist D > 0]\n",
               problem.c_str());
  return 2;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

// Empty problem on success.
std::string Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--quick") {
      o.quick = true;
      continue;
    }
    if (arg != "--root" && arg != "--frames" && arg != "--max-mean" && arg != "--max-dist")
      return "unknown option " + std::string(arg);
    if (i + 1 == argc) return std::string(arg) + " needs a value";
    const std::string_view value = argv[++i];
    if (arg == "--root") {
      if (value.empty()) return "--root needs a folder";
      o.root = std::string(value);
    } else if (arg == "--frames") {
      if (!ParseNumber(value, o.frames) || o.frames < 2) return "bad frame count " + std::string(value);
      o.framesGiven = true;
    } else {
      double d = 0.0;
      if (!ParseNumber(value, d) || !(d > 0.0) || !std::isfinite(d)) return "bad distance " + std::string(value);
      (arg == "--max-mean" ? o.maxMean : o.maxDist) = d;
    }
  }
  if (o.quick && !o.framesGiven) o.frames = kQuickFrames;
  return {};
}

// A fresh root: an existing folder is emptied only when it is empty or carries the
// marker, so nothing else is ever deleted.
std::string PrepareRoot(const fs::path& root, const fs::path& data) {
  std::error_code error;
  if (fs::exists(root, error)) {
    if (!fs::is_directory(root, error)) return root.string() + " is not a folder";
    if (!fs::is_empty(root, error) && !fs::exists(root / kMarker, error))
      return root.string() + " is neither empty nor an earlier demo root";
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) fs::remove_all(entry.path(), error);
  }
  fs::create_directories(root, error);
  std::ofstream(root / kMarker) << "made by odontex_demo\n";
  fs::copy(data / "Calib", root / "Calib", fs::copy_options::recursive, error);
  if (error) return "cannot prepare " + root.string() + ": " + error.message();
  return {};
}

int Failed(const char* what, int result) {
  std::fprintf(stderr, "%s returned %d\n", what, result);
  KXRelease();
  return 1;
}

// The refine's progress, on the engine's progress thread: a bar redrawn in place on a
// terminal, one line per tenth otherwise.
std::mutex gOutput;
bool gTerminal = false;
int gShownTenth = -1;
void ShowProgress(int percent) {
  std::lock_guard<std::mutex> guard(gOutput);
  percent = std::clamp(percent, 0, 100);
  if (!gTerminal && percent / 10 <= gShownTenth) return;
  gShownTenth = percent / 10;
  const std::string bar = std::string(percent / 5, '#') + std::string(20 - percent / 5, '.');
  std::printf(gTerminal ? "\rrefine: %3d%% [%s]" : "refine: %3d%% [%s]\n", percent, bar.c_str());
  std::fflush(stdout);
}

// A mesh read through the engine, as core triangles.
bool ReadMesh(const fs::path& file, Mesh& mesh) {
  KXMesh* read = nullptr;
  KXDebugAPI_ReadMesh(file.c_str(), &read);
  if (read == nullptr || read->face_count == 0) {
    KXDeleteSurface(read);
    return false;
  }
  mesh.SetVertices(read->vertex_count, read->vertices);
  mesh.SetFaces(read->face_count, read->faces);
  KXDeleteSurface(read);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::string problem = Parse(argc, argv, options); !problem.empty()) return Usage(problem);
  const fs::path data = ODONTEX_DEMO_DATA;
  std::error_code error;
  if (!fs::exists(data / "tooth.ply", error) || !fs::exists(data / "Calib" / "calibration.txt", error))
    return Usage("no demo data in " + data.string());
  const std::vector<Matrix4x4> path = scanharness::ScanPath();
  if (options.frames > static_cast<int>(path.size()))
    return Usage("at most " + std::to_string(path.size()) + " frames");
  if (const std::string problem = PrepareRoot(options.root, data); !problem.empty()) return Usage(problem);

  // The generator renders through the camera model the engine loads.
  CalibrationParameters calibration;
  if (!calibration.Read(options.root / "Calib" / "calibration.txt")) {
    std::fprintf(stderr, "the demo calibration cannot be read\n");
    return 1;
  }
  const int initialized = KXInitialize(options.root.c_str(), KX_LIBRARY_VERSION, true);
  if (initialized != KX_SUCCESS) return Failed("KXInitialize", initialized);
  // The stand-in networks know nothing of generated images: range imaging keeps every pixel.
  KXSetAIMode(2);
  Mesh tooth;
  if (!ReadMesh(data / "tooth.ply", tooth)) {
    std::fprintf(stderr, "%s cannot be read\n", (data / "tooth.ply").c_str());
    KXRelease();
    return 1;
  }

  // All frames first, so that generation is not timed.
  std::vector<framegen::Frame> frames(static_cast<std::size_t>(options.frames));
  {
    std::vector<char> rendered(frames.size(), 0);
    const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> team;
    for (int t = 0; t < workers; ++t)
      team.emplace_back([&, t] {
        for (std::size_t k = static_cast<std::size_t>(t); k < frames.size(); k += static_cast<std::size_t>(workers))
          rendered[k] = framedriver::RenderDriverFrame(tooth, path[k], calibration, framegen::FrameOptions{}, frames[k]);
      });
    for (std::thread& t : team) t.join();
    if (std::count(rendered.begin(), rendered.end(), 0) > 0) {
      std::fprintf(stderr, "a frame could not be rendered\n");
      KXRelease();
      return 1;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  KXStartScan(KX_CATALOG_LOWER_ARCH);
  int poses = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    KXImage images[KX_FRAME_IMAGE_COUNT];
    for (int i = 0; i < KX_FRAME_IMAGE_COUNT; ++i)
      images[i] = {static_cast<int>(frames[k].entries[i].size()), frames[k].entries[i].data()};
    const KXFrameInfo info{0, KX_CATALOG_LOWER_ARCH, KX_FRAME_IMAGE_COUNT};
    float pose[16];
    const int result = KXScan(images, &info, pose);
    if (result == KX_ERR_LOW_MEMORY) std::fprintf(stderr, "frame %zu: KXScan reports low memory\n", k);
    else if (result < 0) return Failed("KXScan", result);
    // The pipeline answers for the frame before; the first frame has none to answer for.
    poses += result == KX_SUCCESS || result == KX_ERR_LOW_MEMORY ? 1 : 0;
  }
  KXStopScan(KX_CATALOG_LOWER_ARCH);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("scan: %d frames, %d poses, %.1f frames/s\n", options.frames, poses, options.frames / seconds);
  std::fflush(stdout);
  if (2 * poses < options.frames) {
    std::fprintf(stderr, "scan failed\n");
    KXRelease();
    return 1;
  }

  const int init = KXInitRefine();
  if (init != 1) return Failed("KXInitRefine", init);
  gTerminal = isatty(STDOUT_FILENO) != 0;
  const KXCatalog catalogs[] = {KX_CATALOG_LOWER_ARCH};
  const KXRefineType types[] = {0};
  const int refined = KXStartRefine(catalogs, types, 1, &ShowProgress, 0, 100);
  {
    std::lock_guard<std::mutex> guard(gOutput);
    if (gTerminal) std::printf("\n");
  }
  if (refined != 1) return Failed("KXStartRefine", refined);
  KXMesh* mesh = nullptr;
  const int got = KXGetRefinedMesh(KX_CATALOG_LOWER_ARCH, &mesh);
  if (got != 1 || mesh == nullptr) return Failed("KXGetRefinedMesh", got);
  std::printf("refined mesh: %d vertices, %d triangles, Output/lower.ply\n", mesh->vertex_count, mesh->face_count);
  KXDeleteSurface(mesh);

  // The file holds the mesh in the catalog's coordinates, the first camera's.
  KXMesh* written = nullptr;
  KXDebugAPI_ReadMesh((options.root / "Output" / "lower.ply").c_str(), &written);
  if (written == nullptr) return Failed("KXDebugAPI_ReadMesh", 0);
  Matrix4x4 toWorld = framedriver::WorldToCatalog(path[0]);
  toWorld.Invert();
  const demo::DistanceSummary d = demo::DistancesToTriangles(tooth, written->vertices, written->vertex_count, toWorld);
  KXDeleteSurface(written);
  KXRelease();
  std::printf("distance to ground truth: mean %.4f, max %.4f\n", d.mean, d.max);
  if (d.mean > options.maxMean || d.max > options.maxDist) {
    std::fprintf(stderr, "distances exceed the bounds (mean %g, max %g)\n", options.maxMean, options.maxDist);
    return 1;
  }
  return 0;
}
