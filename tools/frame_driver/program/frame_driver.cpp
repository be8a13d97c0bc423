// Scans the harness path through the C interface: frames rendered by the frame
// generator, fed to KXScan between KXStartScan and KXStopScan on catalog 0, then the
// finished surfaces and the whole live surface are fetched.
//   frame_driver <root folder> [frames] [max mm] [max degrees]
// The root needs a calibration in Calib/ (one that keeps the default optics is
// written when there is none). Exit status 1 when a frame did not register, a pose
// error exceeds its bound or fewer than 95 % of the surface lies within 0.15.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/config/SystemParameters.h"
#include "engine/frame/Odontex.h"
#include "tools/frame_driver/FrameDriver.h"

namespace fs = std::filesystem;
using namespace quarra;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: frame_driver <root folder> [frames] [max mm] [max degrees]\n");
    return 2;
  }
  const fs::path root = argv[1];
  const int frames = argc > 2 ? std::stoi(argv[2]) : 150;
  const float maxMm = argc > 3 ? std::stof(argv[3]) : 0.1f;
  const float maxDeg = argc > 4 ? std::stof(argv[4]) : 0.3f;
  std::error_code error;
  if (!fs::exists(root / "Calib", error)) {
    fs::create_directories(root / "Calib");
    std::ofstream(root / "Calib" / "calibration.txt") << "Optical_Engine_SN: TEST\nSystem_Parameter_Version: TBD\n";
  }
  if (KXInitialize(root.string().c_str(), "1.5", true) != 1) {
    std::fprintf(stderr, "KXInitialize failed\n");
    return 1;
  }
  KXSetAIMode(2);
  const std::vector<Matrix4x4> path = scanharness::ScanPath();
  if (frames < 2 || frames > static_cast<int>(path.size())) {
    std::fprintf(stderr, "frames: 2 to %zu\n", path.size());
    return 2;
  }
  KXStartScan(0);
  int failed = 0;
  float worstMm = 0.0f, worstDeg = 0.0f;
  for (int k = 0; k < frames; ++k) {
    framegen::Frame frame;
    if (!framedriver::RenderDriverFrame(path[static_cast<std::size_t>(k)], SystemParameters::Instance().Calibration(),
                                        framegen::FrameOptions{}, frame)) {
      std::fprintf(stderr, "frame %d could not be rendered\n", k);
      return 1;
    }
    std::array<KXImage, KX_FRAME_IMAGE_COUNT> images{};
    for (int i = 0; i < KX_FRAME_IMAGE_COUNT; ++i)
      images[i] = {static_cast<int>(frame.entries[i].size()), frame.entries[i].data()};
    const KXFrameInfo info{0, 0, KX_FRAME_IMAGE_COUNT};
    float pose[16];
    const int result = KXScan(images.data(), &info, pose);
    if (k == 0) continue;  // the pipeline answers frame k - 1
    if (result != 1) {
      std::printf("frame %d: result %d\n", k - 1, result);
      ++failed;
      continue;
    }
    const scanharness::PoseError e =
        framedriver::DriverPoseError(Matrix4x4(pose), path[0], path[static_cast<std::size_t>(k - 1)]);
    worstMm = std::max(worstMm, e.translation);
    worstDeg = std::max(worstDeg, e.degrees);
  }
  KXStopScan(0);
  int finished = 0;
  for (KXMesh* mesh = nullptr;;) {
    KXRefreshSurface(0, &mesh);
    if (mesh == nullptr) break;
    ++finished;
    KXDeleteSurface(mesh);
    mesh = nullptr;
  }
  KXMesh* whole = nullptr;
  double share = 0.0;
  int vertices = 0;
  if (KXDebugAPI_GetCompleteMesh(0, &whole) == 1 && whole != nullptr) {
    Mesh m;
    m.SetVertices(whole->vertex_count, whole->vertices);
    vertices = whole->vertex_count;
    share = framedriver::ShareOnSurface(m, path[0], 0.15f);
  }
  KXDeleteSurface(whole);
  KXRelease();
  std::printf("frames %d, unregistered %d, worst %.4f mm %.4f deg, surfaces handed %d, whole surface %d vertices, "
              "%.4f within 0.15\n",
              frames, failed, worstMm, worstDeg, finished, vertices, share);
  return failed == 0 && worstMm <= maxMm && worstDeg <= maxDeg && share >= 0.95 ? 0 : 1;
}
