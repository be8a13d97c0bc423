/*
 * Runs the text and binary calibration readers on small files and compares the resulting model,
 * the standard output and the log with exact expectations. Many rejection cases take a complete
 * text or record and alter one detail, so a failure points at that detail. The fixture supplies a
 * directory and a log capture, and its read helpers leave what was printed in out_, which holds
 * the latest read only. One test reads under a lowered memory limit in a child process, and
 * another reads without privileges, because neither condition can be set up reliably in the test
 * process itself.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/core/calibration/CalibrationModel.h"
#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/tests/support/CalibrationFixtures.h"
#include "engine/core/tests/support/LogCapture.h"
#include "platform/tests/support/Unprivileged.h"

namespace fs = std::filesystem;
using quarra::CalibrationParameters;
using quarra::Point3f;
using quarra::testing::CalibrationRecord;
using quarra::testing::FullCalibrationText;
using quarra::testing::LogCapture;
using quarra::testing::WriteFile;

namespace {

// Every stored field of a model, so "nothing changed" compares all of them.
std::string Snapshot(const CalibrationParameters::Pimpl& m) {
  const auto& t = m.lut;
  // Formatting to one string lets a mismatch print both models in full. The derived values are not
  // part of it, so tests that care about them check them separately.
  return fmt::format(
      "colour {} {} {} | lut {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} | cam {}x{} proj {}x{} | "
      "{} {} {} {} {} | dist {} | centre {} {} pc {} {} tilt {} | '{}' | work {}x{} {} {} | '{}' '{}' '{}'",
      m.colourMatrix, m.colourCorrectionPresent, m.colourCorrectionMatrix, t.values, t.nx, t.ny, t.nz, t.ox, t.oy,
      t.oz, t.gx, t.gy, t.gz, t.vx, t.vy, t.vz, t.kx, t.ky, t.kz, m.cameraWidth, m.cameraHeight, m.projectorWidth,
      m.projectorHeight, m.cameraDistance, m.projectorDistance, m.tanAngle, m.cameraMagnification,
      m.projectorMagnification, m.distortion, m.cx, m.cy, m.px, m.py, m.theta, m.opticalEngineName, m.workingWidth,
      m.workingHeight, m.scaleX, m.scaleY, m.systemParameterVersion, m.systemParameterVersion2, m.calibrationDate);
}

// The optics in file order, then the tilt; the table's sizes, offsets and scales.
auto Optics(const CalibrationParameters::Pimpl& m) {
  // The order here must match the expected tuples written out in the tests. The projector centre
  // px, py is left out because it is computed from the resolution and compared on its own.
  return std::make_tuple(m.cameraWidth, m.cameraHeight, m.projectorWidth, m.projectorHeight, m.cx, m.cy,
                         m.cameraDistance, m.projectorDistance, m.tanAngle, m.cameraMagnification,
                         m.projectorMagnification, m.distortion, m.theta);
}
auto TableShape(const quarra::LutTable& t) {
  return std::make_tuple(t.nx, t.ny, t.nz, t.ox, t.oy, t.oz, t.gx, t.gy, t.gz, t.vx, t.vy, t.vz, t.kx, t.ky, t.kz);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced. A pattern that is not there fails the test and returns
  // the text unchanged, so a case cannot quietly run on unmodified input after the fixture text
  // changes.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class CalibrationFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests that run in parallel out of each other's files. The
    // directory is cleared first because an aborted run with the same id may have left one behind.
    dir_ = fs::temp_directory_path() /
           ("odx-calib-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& bytes, const char* name = "calibration.txt") {
    WriteFile(dir_ / name, bytes);
    // The default name gives the same path on every call, so a loop over cases reuses one file and
    // must read it before writing the next.
    return dir_ / name;
  }
  // Reads with standard output captured into out_.
  bool ReadText(CalibrationParameters& c, const fs::path& path) {
    ::testing::internal::CaptureStdout();
    const bool ok = c.Read(path);
    // Fetching the output also ends the capture. GoogleTest allows one stdout capture at a time,
    // so this has to happen before the next read starts another.
    out_ = ::testing::internal::GetCapturedStdout();
    return ok;
  }
  // Binary counterpart of ReadText; it replaces out_ in the same way.
  bool ReadBinary(CalibrationParameters& c, const fs::path& path) {
    ::testing::internal::CaptureStdout();
    const bool ok = c.ReadBinary(path);
    out_ = ::testing::internal::GetCapturedStdout();
    return ok;
  }

  fs::path dir_;
  std::string out_;
  LogCapture log_;
};

TEST_F(CalibrationFiles, FullTextFileSetsEveryField) {
  CalibrationParameters c;
  ASSERT_TRUE(ReadText(c, Write(FullCalibrationText())));
  EXPECT_EQ(out_, "");
  EXPECT_EQ(log_.Lines().size(), 0u);
  const auto& m = c.Model();
  EXPECT_EQ(Optics(m), std::make_tuple(544, 480, 250, 200, 270.5f, 238.25f, 3500.5f, 1650.25f, 0.15f, 0.03f, 0.5f,
                                       std::array<float, 4>{1e-4f, -2e-5f, 3.5e-6f, 0.0f}, 0.01f));
  EXPECT_EQ(TableShape(m.lut), std::make_tuple(2, 2, 2, -8.0f, -6.0f, -8.0f, 8.0f, 6.0f, 8.0f, 0.1f, 0.2f, 0.3f, 0.002f,
                                               0.002f, 0.002f));
  ASSERT_EQ(m.lut.values.size(), 24u);
  // Two samples per axis give 8 per block, and three blocks give 24. Distinct values 0 to 23 would
  // expose a swapped block or index order.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(m.lut.values[i], static_cast<float>(i));
  // No Refresh is called here, so this also checks that the read itself brings the derived values
  // up to date. A tilt below a quarter turn enters with its sign reversed.
  EXPECT_FLOAT_EQ(m.derived.s, std::sin(-0.01f));
  EXPECT_EQ(m.colourMatrix, (std::array<float, 9>{256, 0, 0, 0, 256, 0, 0, 0, 256}));
  EXPECT_TRUE(m.colourCorrectionPresent);
  EXPECT_EQ(m.colourCorrectionMatrix, (std::array<int, 9>{1, -2, 3, 4, 5, 6, 7, 8, 9}));
  // The centre is (size + 1) / 2 of the projector resolution: (250 + 1) / 2 = 125.5 and (200 + 1)
  // / 2 = 100.5.
  EXPECT_EQ(std::make_pair(m.px, m.py), std::make_pair(125.5f, 100.5f));
  // The read leaves the working height at half the camera's 480 rows, hence the vertical scale 480
  // / 240 = 2 below.
  EXPECT_EQ(c.WorkingSize(), std::make_pair(544, 240));
  EXPECT_EQ(m.scaleY, 2.0f);
  // The serial number is read past, not kept; the version strings are the binary's.
  EXPECT_EQ(m.opticalEngineName, "");
  EXPECT_EQ(m.systemParameterVersion, "");
}

TEST_F(CalibrationFiles, VersionTbdReadsOnlyTheColourCorrection) {
  CalibrationParameters c;
  c.Model().projectorWidth = 250;  // the centre follows the resolution on a read
  // Copied after projectorWidth is set, so the snapshots can differ only by what the read does.
  // The camera resolution and line tilt in the file below must leave no trace, while the centre,
  // working height and scale are still recomputed.
  CalibrationParameters::Pimpl expected = c.Model();
  expected.colourCorrectionPresent = true;
  expected.colourCorrectionMatrix = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  expected.px = 125.5f;
  expected.workingHeight = 240;
  expected.scaleY = 2.0f;
  ASSERT_TRUE(ReadText(c, Write("Optical_Engine_SN: X System_Parameter_Version: TBD\n"
                                "Camera_Resolution: 100 100\nLine_Tilt: 1.0\nCCM: 9 8 7 6 5 4 3 2 1\n")));
  EXPECT_EQ(Snapshot(c.Model()), Snapshot(expected));
}

TEST_F(CalibrationFiles, MalformedTextNamesTheGroupThatFailed) {
  const std::string full = FullCalibrationText();
  // These three lines differ in their prefix, which is how a case tells whether the optics, the
  // table or the tilt was rejected. The strings are compared exactly, including the newline.
  const char* optics = "CalibPara: Read file failed. Data format error.\n";
  const char* table = "LutTable: Read file failed. Data format error.\n";
  const char* tilt = "CalPara: Read file failed. Data format error.\n";
  // Several sizes are picked to defeat a weaker check. -2 * -2 * 2 is a positive 8, so each size
  // must be tested and not just the product. Three times 2147483647 multiplies to about 2^93,
  // beyond 64 bits. 4294967298 is 2^32 + 2 and would become a valid 2 if cut to 32 bits. Dropping
  // the value 23 leaves 23 samples where 24 are needed.
  struct Case {
    const char* name;
    std::string text;
    const char* out;  // the group's line on standard output ("" for none)
  } cases[] = {
      {"projector before camera",
       Replace(Replace(full, "Projector_Resolution: 250 200\n", ""), "Camera_Resolution:",
               "Projector_Resolution: 250 200\nCamera_Resolution:"),
       optics},
      {"trailing junk on a real", Replace(full, "0.15", "0.15x"), optics},
      {"real where an int goes", Replace(full, "544 480", "544.0 480"), optics},
      {"infinity", Replace(full, "0.03", "inf"), optics},
      {"optics cut short", Replace(full, "Distortion: 1e-4 -2E-5 +3.5e-6", "Distortion: 1e-4 -2E-5"), optics},
      {"size 0 4 4", Replace(full, "Lut_Size: 2 2 2", "Lut_Size: 0 4 4"), table},
      {"negative sizes", Replace(full, "Lut_Size: 2 2 2", "Lut_Size: -2 -2 2"), table},
      {"sizes beyond the file", Replace(full, "Lut_Size: 2 2 2", "Lut_Size: 1000 1000 1000"), table},
      {"sizes whose product overflows",
       Replace(full, "Lut_Size: 2 2 2", "Lut_Size: 2147483647 2147483647 2147483647"), table},
      {"size beyond int", Replace(full, "Lut_Size: 2 2 2", "Lut_Size: 2 2 4294967298"), table},
      {"one value short", Replace(full, " 23\n", "\n"), table},
      {"no line tilt", Replace(full, "Line_Tilt: 0.01", ""), tilt},
      {"version V3", Replace(full, "V1", "V3"), ""},
      {"no version", Replace(full, "System_Parameter_Version: V1", ""), ""},
      {"empty file", "", ""},
  };
  for (const Case& k : cases) {
    // The log capture lives as long as the fixture, so lines from the previous case would
    // otherwise be counted in this one.
    log_.Clear();
    CalibrationParameters c;
    const fs::path path = Write(k.text);
    EXPECT_FALSE(ReadText(c, path)) << k.name;
    EXPECT_EQ(out_, k.out) << k.name;
    // Exactly one log line is expected for each failure, whichever group failed; a version or key
    // problem gives this line and nothing on standard output.
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{"CalibPara: Failed to read file " + path.string()}) << k.name;
  }
}

TEST_F(CalibrationFiles, ColourCorrectionFollowsTheLineTilt) {
  const std::string full = FullCalibrationText();
  // Must match the fixture's CCM line character for character, since Replace searches for it. The
  // +9 also checks that an explicit plus sign is accepted.
  const std::string ccm = "CCM: 1 -2 3 4 5 6 7 8 +9\n";
  struct Case {
    const char* name;
    std::string text;
    bool present;
    std::array<int, 9> matrix;
  } cases[] = {
      {"after the tilt", full, true, {1, -2, 3, 4, 5, 6, 7, 8, 9}},
      {"before the tilt", Replace(Replace(full, ccm, ""), "Camera_Resolution:", ccm + "Camera_Resolution:"), false, {}},
      {"cut short", Replace(full, ccm, "CCM: 1 2 x 4 5 6 7 8 9"), false, {1, 2}},
      {"absent", Replace(full, ccm, ""), false, {}},
  };
  // The matrix is optional, so each of these reads succeeds. The search for its key only moves
  // forward from the tilt, which is why an earlier CCM is not found. In the cut short case the
  // numbers before the bad token stay, giving {1, 2, 0, ...}, but the matrix is not marked
  // present.
  for (const Case& k : cases) {
    CalibrationParameters c;
    EXPECT_TRUE(ReadText(c, Write(k.text))) << k.name;
    EXPECT_EQ(c.Model().colourCorrectionPresent, k.present) << k.name;
    EXPECT_EQ(c.Model().colourCorrectionMatrix, k.matrix) << k.name;
  }
}

TEST_F(CalibrationFiles, RunsLongerThanATokenSplit) {
  // 255 characters make one token, so a key glued behind them is still found; an
  // over-long serial number is simply several tokens.
  const std::string text = std::string(255, 'x') + "Optical_Engine_SN: " + std::string(600, 'y') +
                           " System_Parameter_Version: TBD CCM: 1 2 3 4 5 6 7 8 9";
  CalibrationParameters c;
  EXPECT_TRUE(ReadText(c, Write(text)));
  EXPECT_TRUE(c.Model().colourCorrectionPresent);
  // With 256 characters the first token takes 255 and the second begins with the leftover x, so it
  // reads xOptical_Engine_SN: and no longer equals the key.
  EXPECT_FALSE(ReadText(c, Write(std::string(256, 'x') + "Optical_Engine_SN: A System_Parameter_Version: TBD")));
}

TEST_F(CalibrationFiles, UnopenableTextFilePrintsTheOpenMessage) {
  // The second path is the test directory itself: it exists but is not a regular file, and is
  // reported just like a missing one.
  for (const fs::path& path : {dir_ / "missing.txt", dir_}) {
    CalibrationParameters c;
    EXPECT_FALSE(ReadText(c, path));
    EXPECT_EQ(out_, "CalibPara: Failed to open file " + path.string() + "\n");
    EXPECT_EQ(log_.Lines().size(), 0u);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. That call needs its own
// nested #if, because a preprocessor that lacks __has_feature cannot parse it.
#define ODX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ODX_ADDRESS_SANITIZER 1
#endif
#endif

TEST_F(CalibrationFiles, HugeTableSizeFailsWithoutAllocating) {
#ifdef ODX_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  const fs::path path = Write(Replace(FullCalibrationText(), "Lut_Size: 2 2 2", "Lut_Size: 1000 1000 1000"));
  // 12 GB of table would not fit in 256 MB more than the process maps already.
  auto readUnderLimit = [&path] {
    // The first number in statm is the total size of the process's address space in pages, which
    // is the quantity RLIMIT_AS restricts.
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (256u << 20);
    // Lowering the hard limit as well cannot be undone by an ordinary process, one reason this
    // runs in the child that EXPECT_EXIT creates.
    const rlimit lim{limit, limit};
    if (::setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(3);
    bool ok = true;
    try {
      CalibrationParameters c;
      ok = c.Read(path);
    } catch (...) {
      // The exit code tells the outcomes apart: 0 for a read that returned false, 1 for one that
      // returned true, 2 for an exception such as a failed allocation, 3 when the limit could not
      // be set.
      std::_Exit(2);
    }
    // _Exit does not flush stdio buffers, so anything the reader printed would be lost without
    // this.
    std::fflush(nullptr);
    std::_Exit(ok ? 1 : 0);
  };
  EXPECT_EXIT(readUnderLimit(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(CalibrationFiles, TriangulatesWithTheFilesOptics) {
  // tilt 0 (c = 1, s = 0), K = Dc * Mc = 10, R = Dp * Mp * T / K = 5, px = 126,
  // working scale (1, 2). Sample (300, 100, 150):
  //   du = 300 - 272 + 1 = 29, dv = 240 - 201 - 1 = 38
  //   a = -29 / 1000 = -0.029, b = (150 - 126 + 1) / 500 = 0.05
  //   e = (T a b + b R - a) / (T ((b - a) / T + 1 + a b)) = 0.278275 / 0.578275 = 0.4812157
  //   X' = -K a (1 - e) = 0.1504475, Y' = K dv / Dc (1 - e) = 0.1971380, z = -K e = -4.812157
  // and the table's constant blocks add 0.1, -0.2 and 0.3 before the flip of x and z.
  const std::string text =
      "Optical_Engine_SN: K System_Parameter_Version: V1\n"
      "Camera_Resolution: 544 480 Projector_Resolution: 251 201 Image_Center: 272 240\n"
      "Camera_Image_Distance: 1000 Projector_Image_Distance: 500 Tangent_of_Angle: 0.5\n"
      "Camera_Magnification: 0.01 Projector_Magnification: 0.2 Distortion: 0 0 0\n"
      "Lut_Size: 2 2 2 Lut_Index_Offset: -10 -10 -10 Lut_Index_Scale: 20 20 20\n"
      "Lut_Value_Offset: 0 0 0 Lut_Value_Scale: 0.001 0.001 0.001\n"
      "Lut_Value: 100 100 100 100 100 100 100 100 -200 -200 -200 -200 -200 -200 -200 -200\n"
      "300 300 300 300 300 300 300 300\nLine_Tilt: 0\n";
  CalibrationParameters c;
  ASSERT_TRUE(ReadText(c, Write(text)));
  Point3f p;
  c.Triangulate(300.0f, 100.0f, 150.0f, p);
  // The point lies in cell (0, 0, 0), e.g. (0.1504 + 10) / 20 = 0.508 in x. The z block's furthest
  // neighbour is then sample 16 + 4 + 2 + 1 = 23 of 24, so all three corrections apply. x is
  // -(0.1504475 + 0.1), y is 0.1971380 - 0.2, z is -(-4.812157 + 0.3).
  EXPECT_NEAR(p.x, -0.2504475f, 1e-5f);
  EXPECT_NEAR(p.y, -0.0028620f, 1e-5f);
  EXPECT_NEAR(p.z, 4.5121568f, 1e-5f);
}

TEST_F(CalibrationFiles, BinaryRecordSetsEveryField) {
  CalibrationParameters c;
  ASSERT_TRUE(ReadBinary(c, Write(CalibrationRecord().Bytes(), "calibration.bin")));
  EXPECT_EQ(out_, "");
  const auto& m = c.Model();
  EXPECT_EQ(m.opticalEngineName, "Optical_Engine_SN: TEST");
  EXPECT_EQ(m.systemParameterVersion, "V1");
  EXPECT_EQ(m.systemParameterVersion2, "V1");
  EXPECT_EQ(m.calibrationDate, "2023-5-7 9:3");
  EXPECT_EQ(Optics(m), std::make_tuple(544, 480, 250, 200, 270.5f, 239.5f, 3400.5f, 1600.25f, 0.145f, 0.03f, 0.52f,
                                       std::array<float, 4>{1e-4f, -2e-5f, 3e-6f, 7.0f}, 0.02f));
  EXPECT_EQ(std::make_pair(m.px, m.py), std::make_pair(125.5f, 100.5f));
  EXPECT_EQ(TableShape(m.lut), std::make_tuple(4, 4, 4, -9.0f, -7.0f, -9.0f, 6.0f, 5.0f, 6.0f, 0.01f, 0.02f, 0.03f, 0.001f,
                                               0.001f, 0.001f));
  ASSERT_EQ(m.lut.values.size(), 192u);
  // The record's samples are their index times 0.5, so the last of 3 * 64 = 192 is 191 * 0.5 =
  // 95.5.
  EXPECT_EQ(m.lut.values[191], 95.5f);
  EXPECT_TRUE(m.colourCorrectionPresent);
  EXPECT_EQ(m.colourCorrectionMatrix, (std::array<int, 9>{11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(c.WorkingSize(), std::make_pair(544, 240));
  EXPECT_FLOAT_EQ(m.derived.K, 3400.5f * 0.03f);
}

TEST_F(CalibrationFiles, RejectedBinaryRecordsChangeNothing) {
  // The sizes again target single checks: 5 * 5 * 5 * 3 = 375 samples exceed the record's 192, -4
  // * -4 * 4 is an acceptable-looking 64, and 65536 * 65536 is 2^32, which wraps to 0 in 32 bits.
  // Only size errors are expected to log this message.
  struct Case {
    const char* name;
    std::string bytes;
    bool logged;
  } cases[] = {
      {"500 bytes", CalibrationRecord().Bytes(500), false},
      {"start marker", CalibrationRecord().Int(0, 101).Bytes(), false},
      {"end marker", CalibrationRecord().Int(964, 0).Bytes(), false},
      {"table 5 x 5 x 5", CalibrationRecord().Int(96, 5).Int(100, 5).Int(104, 5).Bytes(), true},
      {"table 0 x 4 x 4", CalibrationRecord().Int(96, 0).Bytes(), true},
      {"table -4 x -4 x 4", CalibrationRecord().Int(96, -4).Int(100, -4).Bytes(), true},
      {"table 65536 x 65536 x 1", CalibrationRecord().Int(96, 65536).Int(100, 65536).Int(104, 1).Bytes(), true},
  };
  for (const Case& k : cases) {
    log_.Clear();
    CalibrationParameters c;
    // Taken before the read, so a record rejected late, for instance by its end marker, is shown
    // not to have been partly stored.
    const std::string before = Snapshot(c.Model());
    EXPECT_FALSE(ReadBinary(c, Write(k.bytes, "calibration.bin"))) << k.name;
    EXPECT_EQ(Snapshot(c.Model()), before) << k.name;
    EXPECT_EQ(out_, "") << k.name;
    EXPECT_EQ(log_.Count("unsupported correction table size"), k.logged ? 1 : 0) << k.name;
  }
  CalibrationParameters c;
  EXPECT_FALSE(ReadBinary(c, dir_ / "missing.bin"));
  EXPECT_EQ(out_, "Cannot open file !\n");
}

TEST_F(CalibrationFiles, BinaryIdsAndTableSizes) {
  // Ids without a known name give empty strings and do not fail the read. The 1 x 1 x 64 table is
  // accepted although one axis exceeds 4, because its product is still 64.
  struct Case {
    int engineId, versionId, nx, ny, nz;
    const char* name;
    const char* version;
  } cases[] = {
      {7, 2, 4, 4, 4, "", "V2"},
      {1, 1, 2, 2, 2, "Optical_Engine_SN: TEST", "V1"},
      {0, 3, 1, 1, 64, "", ""},
  };
  for (const Case& k : cases) {
    CalibrationParameters c;
    CalibrationRecord record;
    record.Int(4, k.engineId).Int(8, k.versionId).Int(96, k.nx).Int(100, k.ny).Int(104, k.nz);
    ASSERT_TRUE(ReadBinary(c, Write(record.Bytes(), "calibration.bin")));
    const auto& m = c.Model();
    EXPECT_EQ(m.opticalEngineName, k.name);
    EXPECT_EQ(m.systemParameterVersion, k.version);
    EXPECT_EQ(m.systemParameterVersion2, k.version);
    const std::size_t count = static_cast<std::size_t>(k.nx * k.ny * k.nz) * 3;
    ASSERT_EQ(m.lut.values.size(), count);
    // The table's values are the record's first ones, in order.
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(m.lut.values[i], static_cast<float>(i) * 0.5f);
  }
}

TEST_F(CalibrationFiles, ReadOnlyBinaryRecordIsRead) {
  const fs::path path = Write(CalibrationRecord().Bytes(), "calibration.bin");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // A superuser bypasses permission bits, so only an unprivileged reader shows that the file is
  // opened without asking for write access.
  const int result = quarra::testing::RunUnprivileged([&path] {
    CalibrationParameters c;
    return c.ReadBinary(path) && c.Model().cameraDistance == 3400.5f ? 0 : 1;
  });
  // A negative result means the callback could not be run that way, which is different from the 1
  // it returns when the read fails.
  if (result < 0) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(result, 0);
}

}  // namespace
