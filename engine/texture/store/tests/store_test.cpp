/*
 * Checks a store that keeps one texture image and one hole mesh per catalog id and writes the
 * images as JPEG files into an Output folder. The first tests use small synthetic images to pin
 * down copying, naming, triangle painting and inpainting. The fixture tests then run whole updates
 * and read the files back from disk, including cases where an image is empty or a write fails. The
 * last tests use the store from several threads. Colours are compared with tolerances after a JPEG
 * round trip and exactly in memory.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/texture/store/AtlasImage.h"
#include "engine/texture/store/CatalogName.h"
#include "engine/texture/store/Texture2DImageProcess.h"

namespace quarra {
namespace {

namespace fs = std::filesystem;

// The process id keeps parallel test runs apart, so within one process each test needs its own
// tag. Leftovers of an earlier run are deleted first. Output is created here because the store
// does not create it: writes fail when it is missing.
fs::path FreshRoot(const std::string& tag) {
  const fs::path root = fs::temp_directory_path() /
                        ("odx_texture_store_" + tag + "_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Output");
  return root;
}

// A failed ASSERT_TRUE returns from this helper only, and the calling test goes on. The size is
// given as {width, height}, so GetDim(0) is the number of columns.
void Fill(ImageRgb& image, int width, int height, Rgb colour) {
  ASSERT_TRUE(image.Allocate({width, height}, {1.0f, 1.0f}));
  for (std::size_t i = 0; i < image.GetElementCount(); ++i) image.GetData()[i] = colour;
}

// Pixels lie row by row. In an image 8 wide, row 1, column 2 is element 1 * 8 + 2 = 10. Row and
// column are not range-checked.
Rgb At(const ImageRgb& image, int row, int col) {
  return image.GetData()[static_cast<std::size_t>(row) * image.GetDim(0) + col];
}

// A hole mesh of triangles given as (u, v) corners in atlas space.
Mesh HoleMesh(const std::vector<std::array<float, 6>>& triangles) {
  Mesh mesh;
  const auto n = static_cast<std::int32_t>(triangles.size());
  // Each triangle gets three vertices of its own, so triangle 1 uses 3, 4 and 5 and no corner is
  // shared. No positions are passed, since holes are described by their texture coordinates.
  mesh.SetVertices(3 * n, nullptr);
  std::vector<float> uv;
  std::vector<std::int32_t> faces;
  for (std::int32_t t = 0; t < n; ++t) {
    uv.insert(uv.end(), triangles[t].begin(), triangles[t].end());
    faces.insert(faces.end(), {3 * t, 3 * t + 1, 3 * t + 2});
  }
  mesh.SetFaces(n, faces.data());
  // An empty list still gives a mesh, one with no faces, and there are no coordinates to hand
  // over.
  if (n > 0) mesh.SetTextureCoordinates(uv.data());
  return mesh;
}

TEST(TextureStore, ImagesAndMeshesCrossAsCopies) {
  Texture2DImageProcess store(FreshRoot("copies"));
  ImageRgb image;
  Fill(image, 8, 4, Rgb{10, 20, 30});
  // Catalog 1 goes in before catalog 0, so the {0, 1} expected from CatalogIds below shows
  // ascending order and not the order of storing.
  store.SetTextureImage(image, 1);
  store.SetTextureImage(image, 0);
  // Changed after storing: reading back 10 further down shows that the store kept its own pixels
  // and not a reference to this image.
  image.GetData()[0] = Rgb{1, 2, 3};

  ImageRgb out;
  ASSERT_TRUE(store.GetTextureImage(1, out));
  EXPECT_EQ(out.GetDim(0), 8);
  EXPECT_EQ(out.GetDim(1), 4);
  EXPECT_EQ(At(out, 0, 0).r, 10);
  EXPECT_NE(out.GetData(), image.GetData());
  EXPECT_FALSE(store.GetTextureImage(4, out));
  EXPECT_EQ(store.CatalogIds(), (std::vector<int>{0, 1}));

  Mesh holes = HoleMesh({{0.1f, 0.1f, 0.2f, 0.1f, 0.1f, 0.2f}});
  store.SetHoleMesh(holes, 1);
  holes.EnsureTextureCoordinates()[0] = 0.7f;
  std::unique_ptr<Mesh> copy = store.GetHoleMesh(1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetFaceCount(), 1);
  EXPECT_FLOAT_EQ(copy->GetTextureCoordinates()[0], 0.1f);
  // Catalog 0 has an image but no hole mesh, which is reported as null. A stored mesh without
  // faces is different: it comes back as a mesh with a face count of 0.
  EXPECT_EQ(store.GetHoleMesh(0), nullptr);
  // Replacing overwrites; the copy handed out earlier is the caller's own.
  store.SetHoleMesh(HoleMesh({}), 1);
  EXPECT_EQ(store.GetHoleMesh(1)->GetFaceCount(), 0);
  EXPECT_EQ(copy->GetFaceCount(), 1);

  store.RemoveCatalog(7);  // not stored: nothing changes
  EXPECT_EQ(store.CatalogIds(), (std::vector<int>{0, 1}));
  // Removing a catalog drops its image and its hole mesh together, as the next three checks show.
  store.RemoveCatalog(1);
  EXPECT_EQ(store.CatalogIds(), (std::vector<int>{0}));
  EXPECT_EQ(store.GetHoleMesh(1), nullptr);
  EXPECT_FALSE(store.GetTextureImage(1, out));
  store.ClearAll();
  EXPECT_TRUE(store.CatalogIds().empty());
}

TEST(TextureStore, FileNamesFollowTheCatalogNames) {
  // The ids have gaps. Ids such as 2 and 104 fall back to one shared name, and the file name is
  // built from that name in the same way.
  const std::vector<std::pair<int, std::string>> names = {
      {0, "lower"},       {1, "upper"},           {3, "lower_implant"}, {4, "upper_implant"},
      {6, "lower_arch_post"}, {7, "upper_arch_post"}, {101, "bite_1"}, {103, "bite_3"},
      {2, "UndefinedCatalog"}, {104, "UndefinedCatalog"}};
  for (const auto& [id, name] : names) {
    EXPECT_EQ(CatalogName(id), name);
    EXPECT_EQ(Texture2DImageProcess::TextureImageFileName(id), name + ".jpg");
  }
}

// Triangles in pixel coordinates (x = column, y = row) against the pixels they paint.
TEST(TextureStore, HoleTrianglesPaintPixelsWhoseCentresTheyHold) {
  // The two lists are spot checks of single pixels. The count covers the whole image and so also
  // catches stray pixels that neither list names.
  struct Case {
    const char* what;
    float x[3], y[3];
    std::vector<std::pair<int, int>> painted;    // (row, col)
    std::vector<std::pair<int, int>> untouched;
    int paintedCount;  // -1: not checked
  };
  // Pixel (r, c) has its centre at (c + 0.5, r + 0.5). In the first case the slanted edge is x + y
  // = 3, so the centres held are those with c + r <= 2: 3 + 2 + 1 = 6 pixels, edges included. In
  // the clipped case c + r <= 4 gives 5 + 4 + 3 + 2 + 1 = 15.
  const std::vector<Case> cases = {
      // The hypotenuse runs through the centre of (row 1, col 1).
      {"centre on an edge", {0.5f, 2.5f, 0.5f}, {0.5f, 0.5f, 2.5f}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {2, 0}}, {{2, 2}, {1, 2}}, 6},
      {"all corners on one pixel", {3.2f, 3.4f, 3.3f}, {3.2f, 3.25f, 3.3f}, {}, {{3, 3}}, 0},
            // x + y <= 5 from far above and left of the image: the pixels with col + row <= 4.
      {"partly outside is clipped", {-5.0f, 10.0f, -5.0f}, {-5.0f, -5.0f, 10.0f}, {{0, 0}, {4, 0}, {0, 4}}, {{3, 3}, {0, 5}}, 15},
      {"wholly outside", {20.0f, 30.0f, 20.0f}, {20.0f, 20.0f, 30.0f}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    ImageRgb image;
    Fill(image, 8, 8, Rgb{0, 0, 0});
    // Takes pixel coordinates directly, so neither a store nor the mapping from atlas space is
    // involved here.
    FillHoleTriangle(image, c.x, c.y, Rgb{255, 0, 0});
    for (auto [r, col] : c.painted) EXPECT_EQ(At(image, r, col).r, 255) << c.what << " " << r << "," << col;
    for (auto [r, col] : c.untouched) EXPECT_EQ(At(image, r, col).r, 0) << c.what << " " << r << "," << col;
    if (c.paintedCount >= 0) {
      int count = 0;
      for (std::size_t i = 0; i < image.GetElementCount(); ++i) count += image.GetData()[i].r == 255;
      EXPECT_EQ(count, c.paintedCount) << c.what;
    }
  }
}

TEST(TextureStore, PaintHoleMeshMapsAtlasCoordinatesToPixels) {
  Texture2DImageProcess store(FreshRoot("paint"));
  ImageRgb image;
  Fill(image, 16, 8, Rgb{0, 0, 0});
  EXPECT_TRUE(store.PaintHoleMesh(image, 1, Rgb{0, 255, 0}));  // no hole mesh
  for (std::size_t i = 0; i < image.GetElementCount(); ++i) ASSERT_EQ(image.GetData()[i].g, 0);

  // Corners at x = 16u + 0.5, y = 8(1 - v) + 0.5: (0.5, 0.5), (8.5, 0.5), (0.5, 4.5).
  store.SetHoleMesh(HoleMesh({{0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.5f}}), 1);
  EXPECT_TRUE(store.PaintHoleMesh(image, 1, Rgb{0, 255, 0}));
  // The painted pixels are those with col / 8 + row / 4 <= 1. Column 7 of row 0 gives 7/8 and is
  // painted, column 9 gives 9/8 and is not, and (4, 4) gives 1.5. Pixels exactly on the slanted
  // edge are left unchecked.
  EXPECT_EQ(At(image, 0, 0).g, 255);
  EXPECT_EQ(At(image, 0, 7).g, 255);
  EXPECT_EQ(At(image, 3, 0).g, 255);
  EXPECT_EQ(At(image, 0, 9).g, 0);
  EXPECT_EQ(At(image, 5, 0).g, 0);
  EXPECT_EQ(At(image, 4, 4).g, 0);
  EXPECT_EQ(At(image, 7, 15).g, 0);

  // A hole mesh without texture coordinates gets 1.0 for both: every corner on the
  // top-right pixel, nothing painted.
  Mesh bare;
  const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::int32_t face[3] = {0, 1, 2};
  bare.SetVertices(3, xyz);
  bare.SetFaces(1, face);
  store.SetHoleMesh(bare, 2);
  ImageRgb other;
  Fill(other, 16, 8, Rgb{0, 0, 0});
  EXPECT_TRUE(store.PaintHoleMesh(other, 2, Rgb{0, 255, 0}));
  for (std::size_t i = 0; i < other.GetElementCount(); ++i) ASSERT_EQ(other.GetData()[i].g, 0);
}

// A smooth colour field, so an inpainted patch can be compared with what surrounds it.
void Gradient(ImageRgb& image, int width, int height) {
  ASSERT_TRUE(image.Allocate({width, height}, {1.0f, 1.0f}));
  // Red runs from 40 to 189 across the columns and green from 60 to 179 down the rows, with blue
  // fixed at 90. The sum is therefore at least 190 everywhere, which lets the tests below tell a
  // filled pixel from a black one by a sum above 100.
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      image.GetData()[static_cast<std::size_t>(r) * width + c] =
          Rgb{static_cast<std::uint8_t>(40 + c * 150 / width), static_cast<std::uint8_t>(60 + r * 120 / height), 90};
}

TEST(TextureStore, InpaintingFillsTheDilatedHoleFromTheQuarterImage) {
  const int width = 1024, height = 2048;
  Texture2DImageProcess store(FreshRoot("inpaint"));
  ImageRgb image, original;
  Gradient(image, width, height);
  // The hole triangle near the top; the texturer left it black.
  const float u0 = 100.0f / width, u1 = 180.0f / width;
  // v grows upwards while rows grow downwards, hence the 1 - row / height. The corners land on the
  // centres of the pixels (20, 100), (20, 180) and (100, 100), the same triangle that the loop
  // below blackens.
  const float v0 = 1.0f - 20.0f / height, v1 = 1.0f - 100.0f / height;
  for (int r = 20; r <= 100; ++r)
    for (int c = 100; c <= 180; ++c)
      if ((c - 100) + (r - 20) <= 80) image.GetData()[static_cast<std::size_t>(r) * width + c] = Rgb{};
  // Copied after the hole was blackened, so a hole pixel that gets filled counts as changed.
  ASSERT_TRUE(CopyImage(image, original));
  store.SetHoleMesh(HoleMesh({{u0, v0, u1, v0, u0, v1}}), 1);

  store.InpaintTextureImage(image, 2, 3);  // no hole mesh for this catalog
  for (std::size_t i = 0; i < image.GetElementCount(); ++i)
    ASSERT_EQ(image.GetData()[i].r, original.GetData()[i].r);

  store.InpaintTextureImage(image, 1, 3);
  int changed = 0;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const Rgb a = At(image, r, c), b = At(original, r, c);
      const bool same = a.r == b.r && a.g == b.g && a.b == b.b;
      // The mask reaches at most the corners' rounding and three dilations past the triangle.
      const bool nearHole = r >= 20 - 5 && r <= 100 + 5 && c >= 100 - 5 && c <= 180 + 5;
      // Outside this box the pixels must match exactly: the result of the quarter image may be
      // written back only under the mask, without resampling the rest of the texture.
      if (!nearHole) {
        ASSERT_TRUE(same) << r << "," << c;
      }
      changed += !same;
    }
  // The blackened triangle has 81 * 82 / 2 = 3321 pixels, and the bound lies a little below that.
  EXPECT_GT(changed, 3000);
  // The rim of three dilations above the triangle's top edge is filled too.
  int rim = 0;
  // These 3 x 60 = 180 pixels were never black. The bound is low because a filled pixel can come
  // out with the colour it had before.
  for (int r = 17; r < 20; ++r)
    for (int c = 110; c < 170; ++c) {
      const Rgb a = At(image, r, c), b = At(original, r, c);
      rim += a.r != b.r || a.g != b.g || a.b != b.b;
    }
  EXPECT_GT(rim, 20);
  // Inside the triangle: no black left, colours near the surrounding field, and one
  // value per 4 x 4 block of the quarter image.
  for (int r = 24; r < 80; ++r)
    for (int c = 104; c < 160; ++c) {
      // Keeps a margin to the slanted edge, which lies where this sum is 80.
      if ((c - 100) + (r - 20) > 70) continue;
      // The reference pixel lies above the hole, outside the mask, and is (60, 60, 90). The field
      // varies by only a few levels over the tested area, so a tolerance of 30 accepts a good fill
      // and still rejects black.
      const Rgb p = At(image, r, c), q = At(original, 10, 140);
      ASSERT_GT(p.r + p.g + p.b, 100) << r << "," << c;
      EXPECT_NEAR(p.r, q.r, 30) << r << "," << c;
      EXPECT_NEAR(p.g, q.g, 30) << r << "," << c;
      // Pixel (30, 110) is compared with (28, 108), the top-left pixel of its block. The loops
      // start at 24 and 104, both multiples of 4, so that pixel is itself inside the tested area.
      const Rgb block = At(image, r / 4 * 4, c / 4 * 4);
      ASSERT_TRUE(p.r == block.r && p.g == block.g && p.b == block.b) << r << "," << c;
    }
}

TEST(TextureStore, InpaintingReachesTheLastRowsOfSidesThatAreNotMultiplesOfFour) {
  const int width = 1023, height = 1021;
  Texture2DImageProcess store(FreshRoot("inpaint_odd"));
  ImageRgb image;
  Gradient(image, width, height);
  // A hole in the bottom-right corner, down to the last row and column.
  store.SetHoleMesh(HoleMesh({{0.97f, 0.0f, 1.0f, 0.0f, 1.0f, 0.03f}}), 1);
  store.InpaintTextureImage(image, 1, 3);
  // Whole 4 x 4 blocks cover only 1020 rows and 1020 columns here, so this pixel at row 1020,
  // column 1022 belongs to a partial block. It starts as (189, 179, 90), and the check shows that
  // the pass does not turn it black.
  const Rgb corner = At(image, height - 1, width - 1);
  EXPECT_GT(corner.r + corner.g + corner.b, 100);
}

// Gives each test a folder named after the test and deletes it afterwards, even when an assertion
// ended the test early. The folder is made in SetUp, so a store on it can only be built in the
// test body.
class TextureStoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshRoot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(root_); }

  // A missing or unreadable file gives an empty matrix and no exception, so callers check empty()
  // before they read pixels. IMREAD_COLOR yields three channels even for a grey file, which the
  // Vec3b access needs.
  cv::Mat ReadJpeg(const std::string& name) { return cv::imread((root_ / "Output" / name).string(), cv::IMREAD_COLOR); }

  fs::path root_;
};

TEST_F(TextureStoreFiles, UpdatesRestoreGreyAndPaintTheHoles) {
  Texture2DImageProcess store(root_);
  ImageRgb image;
  Fill(image, 64, 64, Rgb{200, 120, 40});
  store.SetTextureImage(image, 0);
  Fill(image, 64, 64, Rgb{30, 160, 220});
  store.SetTextureImage(image, 1);
  // A hole over the left half of the top rows of catalog 1.
  store.SetHoleMesh(HoleMesh({{0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.5f}}), 1);

  struct Case {
    bool keepHoles, grey;
  };
  // All four cases run on the same store. An update that painted or greyed the stored image itself
  // would spoil the colours expected by the cases after it.
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    ASSERT_TRUE(store.UpdateTextureImages(c.keepHoles, Rgb{255, 0, 0}, c.grey));
    const cv::Mat lower = ReadJpeg("lower.jpg"), upper = ReadJpeg("upper.jpg");
    ASSERT_FALSE(lower.empty());
    ASSERT_FALSE(upper.empty());
    // On 64 x 64 pixels the hole covers col + row <= 32. The samples sit well inside and well
    // outside it, so that the 8 x 8 JPEG blocks around them do not mix both colours.
    const cv::Vec3b hole = upper.at<cv::Vec3b>(4, 4), outside = upper.at<cv::Vec3b>(60, 60);
    const cv::Vec3b plain = lower.at<cv::Vec3b>(30, 30);
    if (c.grey) {
      for (const cv::Vec3b& p : {outside, plain}) {
        EXPECT_NEAR(p[0], p[1], 2);
        EXPECT_NEAR(p[1], p[2], 2);
      }
    } else {
      EXPECT_NEAR(outside[2], 30, 6);  // B-G-R: red is channel 2
      EXPECT_NEAR(outside[0], 220, 6);
      EXPECT_NEAR(plain[2], 200, 6);
    }
    if (c.keepHoles) {
      EXPECT_NEAR(hole[2], outside[2], 6);
      EXPECT_NEAR(hole[1], outside[1], 6);
    } else {
      // This holds for the grey case too: the hole colour must reach the file as pure red, so the
      // grey conversion must not touch it.
      EXPECT_GT(hole[2], 240);
      EXPECT_LT(hole[1], 15);
      EXPECT_LT(hole[0], 15);
    }
    // The base images stay as texture mapping made them.
    ImageRgb base;
    ASSERT_TRUE(store.GetTextureImage(1, base));
    EXPECT_EQ(At(base, 4, 4).r, 30);
  }
}

TEST_F(TextureStoreFiles, AnEmptyImageStopsTheUpdate) {
  Texture2DImageProcess store(root_);
  ImageRgb empty, image;
  // An empty image is accepted when it is stored. The update is what rejects it, and catalog 0
  // comes before catalog 1 there.
  store.SetTextureImage(empty, 0);
  Fill(image, 8, 8, Rgb{1, 2, 3});
  store.SetTextureImage(image, 1);
  testing::LogCapture log;
  EXPECT_FALSE(store.UpdateTextureImages(false, Rgb{255, 0, 0}, false));
  EXPECT_EQ(log.Count("Image is empty"), 1);
  EXPECT_FALSE(fs::exists(root_ / "Output" / "upper.jpg"));  // catalogs after it are not done
}

TEST_F(TextureStoreFiles, WriteFailuresAreReportedAndTheOtherCatalogsStillWritten) {
  Texture2DImageProcess store(root_);
  ImageRgb image;
  Fill(image, 8, 8, Rgb{1, 2, 3});
  store.SetTextureImage(image, 0);
  store.SetTextureImage(image, 1);
  // A folder where the lower catalog's file belongs cannot be replaced by a file.
  fs::create_directories(root_ / "Output" / "lower.jpg");
  testing::LogCapture log;
  // One failed write makes the whole result false but does not end the loop, unlike an empty
  // image, which stops the update.
  EXPECT_FALSE(store.UpdateTextureImages(false, Rgb{255, 0, 0}, false));
  EXPECT_EQ(log.Count("failed to write lower.jpg"), 1);
  EXPECT_TRUE(fs::is_regular_file(root_ / "Output" / "upper.jpg"));

  EXPECT_TRUE(store.WriteTextureImage(image, "x.jpg"));
  EXPECT_FALSE(store.WriteTextureImage(ImageRgb{}, "y.jpg"));  // no pixels: nothing written
  EXPECT_FALSE(fs::exists(root_ / "Output" / "y.jpg"));
  // With the folder gone both ways of writing must report failure, which also shows that the store
  // does not recreate Output by itself.
  fs::remove_all(root_ / "Output");
  EXPECT_FALSE(store.WriteTextureImage(image, "x.jpg"));
  EXPECT_FALSE(store.UpdateTextureImages(true, Rgb{}, false));
}

TEST_F(TextureStoreFiles, AViewTextureIsStoredAndWritten) {
  Texture2DImageProcess store(fs::path("/nonexistent"));
  // The store starts on a path that does not exist, so finding the file under root_ below shows
  // that SetRootFolder decides where later writes go.
  store.SetRootFolder(root_);
  ImageRgb image;
  Fill(image, 32, 16, Rgb{0, 0, 250});
  const Mesh holes = HoleMesh({{0.1f, 0.1f, 0.2f, 0.1f, 0.1f, 0.2f}});
  EXPECT_TRUE(store.StoreViewTexture(&image, holes, 4));
  const cv::Mat written = ReadJpeg("upper_implant.jpg");
  ASSERT_EQ(written.cols, 32);
  ASSERT_EQ(written.rows, 16);
  EXPECT_GT(written.at<cv::Vec3b>(8, 8)[0], 240);
  ImageRgb out;
  ASSERT_TRUE(store.GetTextureImage(4, out));
  ASSERT_NE(store.GetHoleMesh(4), nullptr);
  EXPECT_EQ(store.GetHoleMesh(4)->GetFaceCount(), 1);

  // Without an image the catalog gets an empty one, and no file.
  EXPECT_FALSE(store.StoreViewTexture(nullptr, holes, 0));
  EXPECT_EQ(store.CatalogIds(), (std::vector<int>{0, 4}));
  EXPECT_FALSE(fs::exists(root_ / "Output" / "lower.jpg"));
}

TEST(TextureStoreThreads, AHandedOutHoleMeshOutlivesItsReplacement) {
  Texture2DImageProcess store(FreshRoot("outlive"));
  store.SetHoleMesh(HoleMesh({{0.1f, 0.1f, 0.2f, 0.1f, 0.1f, 0.2f}, {0.3f, 0.3f, 0.4f, 0.3f, 0.3f, 0.4f}}), 1);
  std::unique_ptr<Mesh> held = store.GetHoleMesh(1);
  ASSERT_NE(held, nullptr);
  std::thread other([&] {
    store.RemoveCatalog(1);
    store.SetHoleMesh(HoleMesh({}), 1);
  });
  // Joining before the checks means there is no overlap in time. What is tested is ownership: the
  // removal and the replacement on the other thread must not affect the mesh held here.
  other.join();
  ASSERT_EQ(held->GetFaceCount(), 2);
  float sum = 0;
  // Two triangles have 6 vertices and so 12 floats. Summing them reads the whole coordinate
  // buffer, not just the face count.
  for (int i = 0; i < 2 * held->GetVertexCount(); ++i) sum += held->GetTextureCoordinates()[i];
  EXPECT_NEAR(sum, 0.1f + 0.1f + 0.2f + 0.1f + 0.1f + 0.2f + 0.3f + 0.3f + 0.4f + 0.3f + 0.3f + 0.4f, 1e-5f);
}

TEST(TextureStoreThreads, StoresRemovalsAndUpdatesRunTogether) {
  const fs::path root = FreshRoot("stress");
  Texture2DImageProcess store(root);
  std::atomic<bool> done{false};
  std::atomic<int> updates{0};
  std::thread writer([&] {
    // Fixed seeds make the sequence of catalogs repeatable, though not how the threads interleave.
    // Only three ids are in use, so the threads often meet on the same one.
    std::mt19937 random(7);
    ImageRgb image;
    Fill(image, 32, 32, Rgb{90, 90, 90});
    const Mesh holes = HoleMesh({{0.1f, 0.9f, 0.5f, 0.9f, 0.1f, 0.5f}});
    // A descheduled main thread must still overlap some of the writes.
    for (int i = 0; i < 400 || updates < 3; ++i) {
      const int catalog = static_cast<int>(random() % 3);
      // A removal by the other thread can fall between these two calls, as each of them is a
      // separate operation on the store.
      store.SetTextureImage(image, catalog);
      store.SetHoleMesh(holes, catalog);
    }
    // Ends the loops of the other two threads. The main thread keeps updating until it sees this
    // flag, so the writer's wait for three updates comes to an end.
    done = true;
  });
  std::thread remover([&] {
    std::mt19937 random(11);
    while (!done) {
      store.RemoveCatalog(static_cast<int>(random() % 3));
      // The mesh may be missing at any moment, but one that is returned must be complete, with its
      // single face.
      std::unique_ptr<Mesh> mesh = store.GetHoleMesh(static_cast<int>(random() % 3));
      if (mesh) {
        ASSERT_EQ(mesh->GetFaceCount(), 1);
      }
    }
  });
  while (!done) {
    // Alternates between colour and grey output from one update to the next.
    store.UpdateTextureImages(false, Rgb{255, 0, 0}, (updates & 1) != 0);
    ++updates;
  }
  // Both threads must have finished before the final state is read. A std::thread that is still
  // joinable when it is destroyed would also terminate the program.
  writer.join();
  remover.join();
  EXPECT_GT(updates, 0);
  // Which catalogs are left depends on the timing, so the ids are not compared with a fixed list.
  // Each listed one must still give an image of full width.
  for (int id : store.CatalogIds()) {
    ImageRgb out;
    EXPECT_TRUE(store.GetTextureImage(id, out));
    EXPECT_EQ(out.GetDim(0), 32);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace quarra
