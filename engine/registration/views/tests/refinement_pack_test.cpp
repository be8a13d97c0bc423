// The refinement pack: what counts as a changed request, and its file section.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/views/RefinementPack.h"

namespace quarra {
namespace {

// A unit square with its lower corner at (x0, y0); all other fields of the region keep their
// defaults.
PolygonRegion3D Square(float x0, float y0) {
  PolygonRegion3D r;
  r.polygon = {{x0, y0}, {x0 + 1, y0}, {x0 + 1, y0 + 1}, {x0, y0 + 1}};
  return r;
}

// One face at height z. The z of its first vertex, element 2 of the vertex array, tells the tests
// which mesh they got back.
Mesh Triangle(float z) {
  Mesh m;
  const float v[9] = {0, 0, z, 1, 0, z, 0, 1, z};
  const std::int32_t f[3] = {0, 1, 2};
  m.SetVertices(3, v);
  m.SetFaces(1, f);
  return m;
}

TEST(RefinementPackChange, RequestsThatShapeTheSurface) {
  RefinementPack pack;
  RefineParameters stored;
  const std::vector<PolygonRegion3D> roi = {Square(0, 0), Square(5, 5)};
  EXPECT_TRUE(pack.areRefineParamtersChanged(stored, roi));  // nothing stored
  // With nothing stored the two queries differ: the parameters count as changed, the hole colour
  // does not.
  EXPECT_FALSE(pack.isHoleColorChanged(stored));
  pack.SetRefineParameters(stored);
  // Parameters and regions are stored separately, and both must match the request for it to count
  // as unchanged.
  pack.SetRefineRoi(roi);
  EXPECT_FALSE(pack.areRefineParamtersChanged(stored, roi));

  struct Case {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    void (*edit)(RefineParameters&);
    bool changed;
  };
  // The rows marked false are fields the comparison leaves out, plus a resolution shift of 1e-7,
  // which is too small to count; a shift of 1e-5 does count.
  const Case cases[] = {
      {"textureMapping", [](RefineParameters& p) { p.textureMapping = !p.textureMapping; }, false},
      {"hole colour", [](RefineParameters& p) { p.holeFillingColor[1] = 7; }, false},
      {"roiResolution", [](RefineParameters& p) { p.roiResolution += 1.0f; }, false},
      {"isGPUPoisson", [](RefineParameters& p) { p.isGPUPoisson = !p.isGPUPoisson; }, false},
      {"resolution + 1e-7", [](RefineParameters& p) { p.resolution += 1e-7f; }, false},
      {"resolution + 1e-5", [](RefineParameters& p) { p.resolution += 1e-5f; }, true},
      {"simplificationDistance", [](RefineParameters& p) { p.simplificationDistance += 1e-5f; }, true},
      {"forceUpdate", [](RefineParameters& p) { p.forceUpdate = true; }, true},
      {"modelBoundaryCleaning", [](RefineParameters& p) { p.modelBoundaryCleaning = false; }, true},
      {"removeSmallHandles", [](RefineParameters& p) { p.removeSmallHandles = false; }, true},
      {"skipErase", [](RefineParameters& p) { p.skipEraseUnconnectedComponentsInRegion = true; }, true},
      {"skipHoleCleaner", [](RefineParameters& p) { p.skipHoleCleanerInRegion = true; }, true},
      {"region skip flag", [](RefineParameters& p) { p.skipHoleFillingInRegion = true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits a fresh copy of the stored record, so a single field differs at a time.
    RefineParameters request = stored;
    c.edit(request);
    EXPECT_EQ(pack.areRefineParamtersChanged(request, roi), c.changed);
  }
  // A new hole colour is reported by its own query only; the table above shows that it leaves the
  // other one false.
  RefineParameters recoloured = stored;
  recoloured.holeFillingColor[2] = 1;
  EXPECT_TRUE(pack.isHoleColorChanged(recoloured));
  EXPECT_FALSE(pack.isHoleColorChanged(stored));
}

TEST(RefinementPackChange, RegionsCompareInEverythingThatPlacesThem) {
  RefinementPack pack;
  // The same default parameters are stored and requested, so any change reported below comes from
  // the regions.
  pack.SetRefineParameters(RefineParameters());
  const std::vector<PolygonRegion3D> roi = {Square(0, 0)};
  pack.SetRefineRoi(roi);
  struct Case {
    const char* name;
    void (*edit)(PolygonRegion3D&);
    bool changed;
  };
  // Vertex 2 moves in y alone, which a comparison of x would miss. The last row drops a vertex and
  // leaves three that equal the stored ones, so the counts have to be compared as well.
  const Case cases[] = {
      {"same", [](PolygonRegion3D&) {}, false},
      {"x below epsilon", [](PolygonRegion3D& r) { r.polygon[1].x += 5e-8f; }, false},
      {"x moved", [](PolygonRegion3D& r) { r.polygon[1].x += 1e-3f; }, true},
      {"y moved only", [](PolygonRegion3D& r) { r.polygon[2].y += 0.5f; }, true},
      {"projection", [](PolygonRegion3D& r) { r.projection[3] = 2.0f; }, true},
      {"exclusive flag", [](PolygonRegion3D& r) { r.exclusive = true; }, true},
      {"vertex count", [](PolygonRegion3D& r) { r.polygon.pop_back(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PolygonRegion3D> request = roi;
    c.edit(request[0]);
    testing::LogCapture log;
    EXPECT_EQ(pack.areRefineParamtersChanged(RefineParameters(), request), c.changed);
    // The message must appear exactly once for a changed region and not at all for an equal one.
    EXPECT_EQ(log.Count("RefinementPack: refineRoi is changed."), c.changed ? 1 : 0);
  }
  testing::LogCapture log;
  // A different number of regions is found before any polygon is compared and has its own message
  // with both sizes.
  EXPECT_TRUE(pack.areRefineParamtersChanged(RefineParameters(), {}));
  EXPECT_EQ(log.Count("RefinementPack: refineRoi size from 1 to 0."), 1);
}

class RefinementPackSection : public ::testing::Test {
 protected:
  // tmpfile opens for binary reading and writing and removes the file when TearDown closes it.
  void SetUp() override { file = std::tmpfile(); }
  void TearDown() override { std::fclose(file); }
  std::vector<char> Bytes() {
    std::fflush(file);
    // The write position serves as the size, so this has to follow the write directly, before
    // anything else moves the position.
    std::vector<char> b(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(b.data(), 1, b.size(), file), b.size());
    return b;
  }
  // The stream reads the vector's memory in place: the vector must outlive it and must not be
  // resized while it is open.
  static std::FILE* Open(std::vector<char>& b) { return fmemopen(b.data(), b.size(), "rb"); }
  std::FILE* file = nullptr;
};

TEST_F(RefinementPackSection, RoundTrip) {
  RefinementPack pack;
  RefineParameters p;
  p.resolution = 0.25f;
  p.textureMapping = true;
  p.holeFillingColor = {1, 2, 3};
  p.roiResolution = 0.5f;  // not saved
  pack.SetRefineParameters(p);
  pack.SetRefinedMesh(Triangle(1.0f));
  // The hole mesh is needed for the texture below, as a pack with a texture and no hole mesh is
  // not written.
  pack.SetHoleMesh(Triangle(2.0f));
  ImageRgb texture;
  texture.Allocate({3, 2}, {0.5f, 0.5f});
  // The channels start at 0, 10 and 20, so swapped channels or shifted pixels would show in the
  // byte comparison.
  for (int i = 0; i < 6; ++i) texture.GetData()[i] = {std::uint8_t(i), std::uint8_t(10 + i), std::uint8_t(20 + i)};
  ASSERT_TRUE(pack.SetTextureImage(texture));
  ASSERT_TRUE(pack.Write(file));
  std::vector<char> b = Bytes();

  RefinementPack back;
  std::FILE* in = Open(b);
  testing::LogCapture log;
  ASSERT_TRUE(back.Read(in));
  std::fclose(in);
  EXPECT_EQ(log.Count("load refine packs successfully"), 1);
  ASSERT_NE(back.GetRefinedMesh(), nullptr);
  EXPECT_EQ(back.GetRefinedMesh()->GetVertices()[2], 1.0f);
  ASSERT_NE(back.GetHoleMesh(), nullptr);
  EXPECT_EQ(back.GetHoleMesh()->GetVertices()[2], 2.0f);
  ASSERT_NE(back.GetTextureImage(), nullptr);
  EXPECT_EQ(back.GetTextureImage()->GetDim(0), 3);
  // 3 x 2 pixels of three bytes make 18.
  EXPECT_EQ(std::memcmp(back.GetTextureImage()->GetData(), texture.GetData(), 18), 0);
  ASSERT_NE(back.GetRefineParameters(), nullptr);
  EXPECT_EQ(back.GetRefineParameters()->resolution, 0.25f);
  EXPECT_TRUE(back.GetRefineParameters()->textureMapping);
  EXPECT_EQ(back.GetRefineParameters()->holeFillingColor, p.holeFillingColor);
  // The field is not in the section, so the reader leaves it at the default instead of the 0.5 set
  // above.
  EXPECT_EQ(back.GetRefineParameters()->roiResolution, RefineParameters().roiResolution);

  // CopyFrom takes what the other holds, not the regions.
  RefinementPack copy;
  // Set on the source only now, so that the copy has regions it could take over by mistake.
  pack.SetRefineRoi({Square(0, 0)});
  copy.CopyFrom(&pack);
  EXPECT_NE(copy.GetRefinedMesh(), nullptr);
  EXPECT_NE(copy.GetTextureImage(), nullptr);
  EXPECT_EQ(copy.GetRefineRoi(), nullptr);
  copy.Release();
  EXPECT_EQ(copy.GetRefinedMesh(), nullptr);
  EXPECT_NE(copy.GetRefineParameters(), nullptr);  // Release keeps the parameters
}

TEST_F(RefinementPackSection, TextureWithoutHoleMeshIsNotWritten) {
  RefinementPack pack;
  ImageRgb texture;
  texture.Allocate({2, 2}, {1.0f, 1.0f});
  pack.SetTextureImage(texture);
  EXPECT_FALSE(pack.Write(file));
  // A null file is answered with false as well.
  EXPECT_FALSE(RefinementPack().Write(nullptr));
}

TEST_F(RefinementPackSection, NoMergedMeshKeepsTheHeldOne) {
  RefinementPack empty;
  ASSERT_TRUE(empty.Write(file));
  std::vector<char> b = Bytes();
  // Three flags of one byte and a size of eight bytes: 3 + 8 = 11.
  EXPECT_EQ(b.size(), 11u);  // three flags and the zero size
  RefinementPack pack;
  pack.SetRefinedMesh(Triangle(4.0f));
  std::FILE* in = Open(b);
  ASSERT_TRUE(pack.Read(in));
  std::fclose(in);
  ASSERT_NE(pack.GetRefinedMesh(), nullptr);
  // A size of 0 means that the section has no merged mesh, and reading it does not clear the one
  // already held.
  EXPECT_EQ(pack.GetRefinedMesh()->GetVertices()[2], 4.0f);
  // Without stored parameters no block is written, and reading does not create a record.
  EXPECT_EQ(pack.GetRefineParameters(), nullptr);
}

TEST_F(RefinementPackSection, ParameterBlockCutAfterRemoveSmallHandles) {
  RefinementPack pack;
  RefineParameters p;
  p.resolution = 0.3f;
  p.removeSmallHandles = false;
  p.modelBoundaryCleaning = false;
  p.textureMapping = true;
  p.holeFillingColor = {9, 9, 9};
  pack.SetRefineParameters(p);
  ASSERT_TRUE(pack.Write(file));
  std::vector<char> b = Bytes();
  // The parameter block is 18 bytes and follows the 11 bytes of an otherwise empty section.
  ASSERT_EQ(b.size(), 11u + 18);
  // Keeps 4 + 4 + 3 + 1 = 12 of the 18 bytes, so the next field, modelBoundaryCleaning, is the
  // first that cannot be read.
  b.resize(11 + 4 + 4 + 3 + 1);  // resolution, simplification, three region flags, removeSmallHandles
  RefinementPack back;
  RefineParameters held;  // replaced by a fresh record, not read over
  held.textureMapping = true;
  held.holeFillingColor = {1, 2, 3};
  back.SetRefineParameters(held);
  std::FILE* in = Open(b);
  testing::LogCapture log;
  // Reading fails, but the fields that came before the cut stay in the pack, as checked below.
  EXPECT_FALSE(back.Read(in));
  std::fclose(in);
  EXPECT_EQ(log.Count("failed to load modelBoundaryCleaning"), 1);
  EXPECT_EQ(log.Count("failed to load refine parameters"), 1);
  ASSERT_NE(back.GetRefineParameters(), nullptr);
  const RefineParameters& r = *back.GetRefineParameters();
  // The resolution and removeSmallHandles come from the file. The fields after the cut show the
  // defaults, neither the written values such as the colour 9, 9, 9 nor those held before.
  EXPECT_EQ(r.resolution, 0.3f);
  EXPECT_FALSE(r.removeSmallHandles);
  EXPECT_TRUE(r.modelBoundaryCleaning);
  EXPECT_FALSE(r.textureMapping);
  EXPECT_EQ(r.holeFillingColor, (std::array<std::uint8_t, 3>{190, 190, 190}));
}

// A texture size beyond the bytes left is refused before anything is allocated: a
// child with a small address-space limit would fail to allocate 3 GB otherwise.
TEST_F(RefinementPackSection, TextureSizeBeyondTheBytesLeftIsRefused) {
#ifdef ODONTEX_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  // The second flag announces a texture; its width and height follow as four-byte integers at
  // offsets 2 and 6.
  std::vector<char> b = {0, 1};
  const std::int32_t w = 32768, h = 32768;
  b.resize(10);
  std::memcpy(b.data() + 2, &w, 4);
  std::memcpy(b.data() + 6, &h, 4);
  // 64 - 10 = 54 bytes are left for pixels, while 32768 x 32768 x 3 asks for 3221225472.
  b.resize(64, 0);
  // The limit is set in a child process, so it ends with the child and does not bind the remaining
  // tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 512 MiB as both the soft and the hard limit.
    rlimit limit{512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    RefinementPack pack;
    std::FILE* in = Open(b);
    testing::LogCapture log;
    const bool read = pack.Read(in);
    // A failed expectation in the child would not reach the parent's test result, so the outcome
    // is passed on as the exit status, 0 for success.
    const bool logged = log.Count("do not fit in the") == 1;
    ::_exit(!read && logged && pack.GetTextureImage() == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // False when a signal ended the child, for example after an abort on a failed allocation.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Negative sizes, and sizes whose byte count overflows 64 bits, are refused the same way.
  for (std::int32_t side : {-5, 0x7fffffff}) {
    SCOPED_TRACE(side);
    // For -5 the product of the sides is a positive 25, so the sign does not show in the byte
    // count. 2147483647 squared is just below 2^62, and three bytes per pixel take it past the
    // signed 64-bit limit.
    std::memcpy(b.data() + 2, &side, 4);
    std::memcpy(b.data() + 6, &side, 4);
    std::FILE* in = Open(b);
    RefinementPack pack;
    EXPECT_FALSE(pack.Read(in));
    EXPECT_EQ(pack.GetTextureImage(), nullptr);
    std::fclose(in);
  }
}

}  // namespace
}  // namespace quarra
