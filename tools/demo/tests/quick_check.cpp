// The quick demo run end to end: exit status 0, its four lines, and the mesh file it
// names holding the printed counts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "engine/frame/Odontex.h"

namespace fs = std::filesystem;

TEST(DemoQuick, RunsPrintsItsLinesAndWritesTheMesh) {
  const fs::path root = DEMO_ROOT;
  // Kept beside the root, not in it: the shell creates this file before the program starts, and
  // the program refuses a root that holds files but no marker.
  const fs::path out = root.string() + ".out";
  const std::string command = std::string(DEMO_PROGRAM) + " --quick --root '" + root.string() + "' --max-mean " +
                              DEMO_MAX_MEAN + " --max-dist " + DEMO_MAX_DIST + " > '" + out.string() + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(out);
  std::ostringstream printed;
  printed << in.rdbuf();
  // The match results below point into this string, so it has to outlive them.
  const std::string text = printed.str();
  std::printf("%s", text.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(scan: (\d+) frames, (\d+) poses, ([0-9.]+) frames/s\n)")));
  EXPECT_EQ(std::stoi(m[1]), 40);
  // The first frame has no earlier frame to answer for, so 40 frames give at most 39 or 40 counted
  // results, and one may be missing.
  EXPECT_GE(std::stoi(m[2]), 39);
  EXPECT_GT(std::stod(m[3]), 0.0);
  // With output going to a file, progress comes as whole lines instead of a bar redrawn in place;
  // 100 / 5 gives the 20 marks.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(refine: 100% \[#{20}\]\n)")));
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(refined mesh: (\d+) vertices, (\d+) triangles, Output/lower\.ply\n)")));
  // Copied out now because the next search overwrites the match.
  const int vertices = std::stoi(m[1]), triangles = std::stoi(m[2]);
  EXPECT_GT(vertices, 1000);
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(distance to ground truth: mean ([0-9.]+), max ([0-9.]+)\n)")));
  EXPECT_LE(std::stod(m[1]), std::stod(DEMO_MAX_MEAN));
  EXPECT_LE(std::stod(m[2]), std::stod(DEMO_MAX_DIST));

  KXMesh* mesh = nullptr;
  KXDebugAPI_ReadMesh((root / "Output" / "lower.ply").c_str(), &mesh);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->vertex_count, vertices);
  EXPECT_EQ(mesh->face_count, triangles);
  KXDeleteSurface(mesh);
}
