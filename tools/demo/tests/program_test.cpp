// The demo's distance code on meshes of known distance, and invocations it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/demo/SurfaceDistance.h"

namespace fs = std::filesystem;

namespace quarra::demo {
namespace {

// A latitude-longitude sphere about `centre`.
Mesh Sphere(float radius, float cx = 0.0f, float cy = 0.0f, float cz = 0.0f) {
  constexpr int kRings = 60, kSegments = 120;
  constexpr float kPi = 3.14159265f;
  std::vector<float> v{cx, cy, cz + radius};
  std::vector<std::int32_t> f;
  // Rings 1 to 59 hold 120 vertices each; the poles stay single vertices outside this loop, first
  // and last in the list, 2 + 59 * 120 = 7082 in all.
  for (int r = 1; r < kRings; ++r)
    for (int s = 0; s < kSegments; ++s) {
      const float t = kPi * r / kRings, p = 2.0f * kPi * s / kSegments;
      v.insert(v.end(), {cx + radius * std::sin(t) * std::cos(p), cy + radius * std::sin(t) * std::sin(p),
                         cz + radius * std::cos(t)});
    }
  v.insert(v.end(), {cx, cy, cz - radius});
  const int south = static_cast<int>(v.size() / 3) - 1;
  // Index of segment s on ring r, after the north pole at 0: at(1, 0) is 1 and at(2, 0) is 121.
  // The modulo closes the ring, so at(1, 120) is 1 again.
  auto at = [](int r, int s) { return 1 + (r - 1) * kSegments + s % kSegments; };
  for (int s = 0; s < kSegments; ++s) {
    f.insert(f.end(), {0, at(1, s), at(1, s + 1)});
    f.insert(f.end(), {south, at(kRings - 1, s + 1), at(kRings - 1, s)});
    for (int r = 1; r + 1 < kRings; ++r)
      f.insert(f.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r, s + 1)});
  }
  Mesh m;
  m.SetVertices(static_cast<std::int32_t>(v.size() / 3), v.data());
  m.SetFaces(static_cast<std::int32_t>(f.size() / 3), f.data());
  return m;
}

TEST(DemoDistance, KnownPairs) {
  const Mesh truth = Sphere(10.0f);
  Matrix4x4 back;
  // Cancels the (1, -2, 3) centre of the moved spheres below.
  back.Translate(-1.0f, 2.0f, -3.0f);
  const struct {
    const char* name;
    Mesh points;
    Matrix4x4 toTruth;
    double expected;
  } cases[] = {
      {"outer sphere", Sphere(10.1f), Matrix4x4(), 0.1},
      {"itself", Sphere(10.0f), Matrix4x4(), 0.0},
      {"itself, moved and moved back", Sphere(10.0f, 1.0f, -2.0f, 3.0f), back, 0.0},
      {"inner sphere, moved back", Sphere(9.8f, 1.0f, -2.0f, 3.0f), back, 0.2},
  };
  for (const auto& c : cases) {
    const DistanceSummary d = DistancesToTriangles(truth, c.points.GetVertices(), c.points.GetVertexCount(), c.toTruth);
    // Mean and maximum share one expected value because the spheres are concentric after the move.
    // The facets cost little: a vertex 0.2 inside a truth vertex lies about 0.1999 from the
    // nearest triangle plane, well within the tolerance.
    EXPECT_NEAR(d.mean, c.expected, 1e-3) << c.name;
    EXPECT_NEAR(d.max, c.expected, 1e-3) << c.name;
  }
  // The null pointer is never read, since a count of 0 returns first.
  const DistanceSummary none = DistancesToTriangles(truth, nullptr, 0, Matrix4x4());
  EXPECT_EQ(none.mean, 0.0);
  EXPECT_EQ(none.max, 0.0);
}

// A file that cannot be opened reads as an empty string.
std::string Read(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DemoProgram, BadInvocationsPrintUsageAndExitTwo) {
  const fs::path work = fs::temp_directory_path() / ("demo_program_" + std::to_string(::getpid()));
  fs::create_directories(work / "foreign");
  std::ofstream(work / "foreign" / "keep.txt") << "not the demo's\n";
  const std::string foreign = (work / "foreign").string();
  // "12x" checks that a number must use up its whole argument, and "inf" and "nan" that a parsed
  // value must still be finite and positive. "100000" gets through option parsing and is refused
  // against the length of the scan path.
  const char* cases[] = {"--bogus", "--frames 1", "--frames x", "--frames 12x", "--frames", "--max-mean -1",
                         "--max-dist 0", "--max-mean inf", "--max-dist nan", "--root", "--frames 100000"};
  std::vector<std::string> invocations(std::begin(cases), std::end(cases));
  // This one is refused last, while the root is prepared: the folder is not empty and has no
  // marker file.
  invocations.push_back("--root '" + foreign + "'");
  for (const std::string& args : invocations) {
    const std::string command =
        std::string(DEMO_PROGRAM) + " " + args + " > '" + (work / "out").string() + "' 2> '" + (work / "err").string() + "'";
    const int status = std::system(command.c_str());
    // The exit code can only be taken from the status of a process that exited by itself, so a
    // failure here ends the test.
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), 2) << args;
    EXPECT_NE(Read(work / "err").find("usage: odontex_demo"), std::string::npos) << args;
    EXPECT_EQ(Read(work / "out"), "") << args;
  }
  EXPECT_EQ(Read(work / "foreign" / "keep.txt"), "not the demo's\n") << "a foreign folder is left alone";
  fs::remove_all(work);
}

}  // namespace
}  // namespace quarra::demo
