// View images: the image files and who keeps them, the entry file, brightness.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/tiff/WriteTiff.h"
#include "engine/registration/tests/support/FeatureFixtures.h"
#include "engine/registration/views/ViewImages.h"

namespace quarra {
namespace {

namespace fs = std::filesystem;

// The generator is seeded, so the same seed gives the same pixels. The braces fix the order of the
// three draws as left to right.
void FillImage(ImageRgb& image, int w, int h, std::uint32_t seed) {
  image.Allocate({w, h}, {1.0f, 1.0f});
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < image.GetElementCount(); ++i)
    image.GetData()[i] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                          static_cast<std::uint8_t>(rng())};
}

// Gives each test its own directory with a Cache folder. The image registry is shared by the whole
// process and is not reset here, so tests work with ids relative to the first one they add and
// clear their catalogs at the end.
class ViewImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second writer can be null because AddThree passes no second image.
    SetViewImageWriters(&WriteColorTiff, nullptr);
    // The process id and test name keep test processes running at the same time out of each
    // other's files.
    dir = fs::temp_directory_path() / ("view_images_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by an earlier run under the same name would upset the existence checks.
    fs::remove_all(dir);
    fs::create_directories(dir / "Cache");
    FillImage(image, 64, 48, 3);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Looks the id up with find, so asking for an unknown id gives 0 and adds no record to the
  // registry.
  std::int32_t Count(std::int32_t id) const {
    const auto& r = ImageRegistry::Instance().records;
    const auto it = r.find(id);
    return it == r.end() ? 0 : it->second.count;
  }
  // Two images for view 1, one for view 4; returns the first new id.
  std::int32_t AddThree(ViewImages& images) {
    // Read before the first AddImage, since each call takes the next id: view 1 gets first and
    // first + 1, view 4 gets first + 2.
    const std::int32_t first = ImageRegistry::Instance().nextImageId;
    images.AddImage(1, &image, nullptr, testing::Motion(10.0f, {0, 0, 1}, {1, 2, 3}));
    images.AddImage(1, &image, nullptr, Matrix4x4());
    images.AddImage(4, &image, nullptr, Matrix4x4());
    return first;
  }
  std::vector<char> EntryFile(std::int32_t catalog) const {
    const fs::path p = dir / "Cache" / ("ViewImages_" + std::to_string(catalog) + ".bin");
    std::vector<char> b(static_cast<std::size_t>(fs::file_size(p)));
    std::FILE* f = std::fopen(p.c_str(), "rb");
    EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
    return b;
  }
  // Mode "wb" empties an existing file first, so a shorter image of the file leaves no old bytes
  // behind its end.
  void PutEntryFile(std::int32_t catalog, const std::vector<char>& b) const {
    std::FILE* f = std::fopen((dir / "Cache" / ("ViewImages_" + std::to_string(catalog) + ".bin")).c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }

  fs::path dir;
  ImageRgb image;
};

TEST_F(ViewImagesTest, WrittenImagesReadBackThroughLibtiff) {
  ViewImages images(dir);
  const std::int32_t id = AddThree(images);
  const std::string path = images.ImagePath(id);
  EXPECT_EQ(path, (dir / "Cache" / ("image_" + std::to_string(id) + ".tif")).string());
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  std::uint32_t w = 0, h = 0;
  std::uint16_t samples = 0, bits = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  ASSERT_EQ(std::make_tuple(w, h, samples, bits), std::make_tuple(64u, 48u, std::uint16_t{3}, std::uint16_t{8}));
  std::vector<unsigned char> row(TIFFScanlineSize(tiff));
  for (std::uint32_t y = 0; y < h; ++y) {
    ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y), 1);
    // The image pointer advances in pixels and the comparison counts bytes: row y starts at pixel
    // y * 64 and spans 192 bytes.
    ASSERT_EQ(std::memcmp(row.data(), image.GetData() + y * w, w * 3), 0) << y;
  }
  TIFFClose(tiff);
  const ViewImageEntry& e = images.Entries().at(1).front();
  EXPECT_EQ(std::make_tuple(e.imageId, e.width, e.height), std::make_tuple(id, 64, 48));
  EXPECT_EQ(Count(id), 1);
  EXPECT_EQ(ViewImages().ImagePath(id), "");  // no directory, no path
  images.Clear();
}

TEST_F(ViewImagesTest, SharedImagesKeepTheirFilesUntilTheLastHolderClears) {
  ViewImages base(dir), copy(dir);
  const std::int32_t id = AddThree(base);
  // A reference adds a holder for an image that already has its file, so every id ends up with a
  // count of 2.
  for (const auto& [view, list] : base.Entries())
    for (const ViewImageEntry& e : list) copy.AddImageRef(view, e);
  EXPECT_EQ(Count(id), 2);
  base.Clear();
  EXPECT_TRUE(fs::exists(base.ImagePath(id)));
  EXPECT_EQ(Count(id), 1);
  copy.Clear();
  // The second Clear drops the last holder, and with it the files of all three ids go.
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(fs::exists(base.ImagePath(id + k))) << k;
  EXPECT_EQ(Count(id), 0);

  // Erase with deleteFiles deletes although another catalog still refers to it.
  ViewImages a(dir), b(dir);
  const std::int32_t next = AddThree(a);
  b.AddImageRef(4, a.Entries().at(4).front());
  // View 4's only image is first + 2. Its file goes at once, while the count falls just from 2 to
  // 1 because b still holds its reference.
  a.Erase(4, true);
  EXPECT_FALSE(fs::exists(a.ImagePath(next + 2)));
  EXPECT_EQ(Count(next + 2), 1);
  a.Erase(1, false);  // a plain release keeps the files
  EXPECT_TRUE(fs::exists(a.ImagePath(next)));
  EXPECT_EQ(a.Entries().size(), 0u);
  b.Clear();
}

TEST_F(ViewImagesTest, SavedImagesSurviveEveryRelease) {
  // The catalog lives only inside the lambda, so its entries are released and the object destroyed
  // before the files are checked.
  const std::int32_t id = [&] {
    ViewImages images(dir);
    const std::int32_t first = AddThree(images);
    // Writing the entry file is what makes the difference: without it, the Clear below would be
    // the last release and delete the files.
    EXPECT_TRUE(images.Write(7, {}));
    images.Clear();  // as the catalog's destruction does
    return first;
  }();
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(fs::exists(ViewImages(dir).ImagePath(id + k))) << k;
  ViewImages back(dir);
  ASSERT_TRUE(back.Read(7));
  // A catalog that was read back must also leave saved files alone when it lets go.
  back.Clear();
  EXPECT_TRUE(fs::exists(back.ImagePath(id)));
}

TEST_F(ViewImagesTest, EntryFileRoundTripAndLayout) {
  ViewImages images(dir);
  const std::int32_t id = AddThree(images);
  auto cloud = std::make_shared<PtCloud>(PtCloudParameters{1.0f, 5});
  cloud->Insert(Point(1, 2, 3));
  cloud->Insert(Point(4, 5, 6));
  ViewImageEntry withPoints = images.Entries().at(4).front();
  withPoints.cloud = cloud;
  // The copied entry only supplies the image id here. The points reach the written file through
  // the registry record, as the catalog's own entry was not changed.
  ImageRegistry::Instance().records[withPoints.imageId].cloud = cloud;
  ASSERT_TRUE(images.Write(2, {}));
  const std::vector<char> b = EntryFile(2);
  // The first 28 bytes of the 256-byte header, seen as seven 32-bit integers.
  std::int32_t head[7];
  std::memcpy(head, b.data(), sizeof head);
  EXPECT_EQ(head[1], 2);    // view records
  EXPECT_EQ(head[6], 256);  // their offset
  // Header, two view records of 8 bytes, three image entries of 84 and two points of 12 (three
  // floats each): 256 + 16 + 252 + 24 = 548.
  EXPECT_EQ(b.size(), 256u + 2 * 8 + 3 * 84 + 2 * 12);

  ViewImages back(dir);
  ASSERT_TRUE(back.Read(2));
  ASSERT_EQ(back.Entries().size(), 2u);
  ASSERT_EQ(back.Entries().at(1).size(), 2u);
  const ViewImageEntry& e = back.Entries().at(1).front();
  EXPECT_EQ(e.imageId, id);
  EXPECT_EQ(e.pose, images.Entries().at(1).front().pose);
  EXPECT_EQ(e.brightness, images.Entries().at(1).front().brightness);
  EXPECT_EQ(std::make_pair(e.width, e.height), std::make_pair(64, 48));
  // This compares pointers, so reading must take the cloud the registry already has and not build
  // a second one from the stored points.
  EXPECT_EQ(back.Entries().at(4).front().cloud, cloud);  // the registry's shared cloud
  EXPECT_EQ(Count(id), 2);

  // Read again: entries and counts double; the next id stays above every id read.
  ASSERT_TRUE(back.Read(2));
  EXPECT_EQ(back.Entries().at(1).size(), 4u);
  // One holder from the writing catalog and two from the catalog that read the file twice.
  EXPECT_EQ(Count(id), 3);
  EXPECT_GT(ImageRegistry::Instance().nextImageId, id + 2);

  // All views left out: a header with no record; views without images left out do
  // not disturb the count.
  ASSERT_TRUE(images.Write(3, {1, 4}));
  EXPECT_EQ(EntryFile(3).size(), 256u);
  std::memcpy(head, EntryFile(3).data(), sizeof head);
  EXPECT_EQ(head[1], 0);
  // View 99 has no images, so the header must say 2 - 1 = 1 record, not 2 - 2 = 0.
  ASSERT_TRUE(images.Write(3, {4, 99}));
  std::memcpy(head, EntryFile(3).data(), sizeof head);
  EXPECT_EQ(head[1], 1);
  ViewImages one(dir);
  ASSERT_TRUE(one.Read(3));
  EXPECT_EQ(one.Entries().size(), 1u);

  // Records at another offset are read from there.
  std::vector<char> moved(b.begin(), b.begin() + 256);
  // Puts 44 zero bytes between the header and the records, which now start at 300 instead of 256.
  moved.resize(300, 0);
  moved.insert(moved.end(), b.begin() + 256, b.end());
  const std::int32_t offset = 300;
  // Byte 24 is the seventh header integer, the record offset checked above as head[6].
  std::memcpy(moved.data() + 24, &offset, 4);
  PutEntryFile(5, moved);
  ViewImages shifted(dir);
  ASSERT_TRUE(shifted.Read(5));
  EXPECT_EQ(shifted.Entries().at(1).size(), 2u);
  // Releases all holders, so that no counts from this test stay in the shared registry.
  for (ViewImages* v : {&back, &one, &shifted, &images}) v->Clear();
  EXPECT_FALSE(ViewImages().Read(2));  // no directory
}

// A file cut inside any field: false, and the entries before the cut are kept.
TEST_F(ViewImagesTest, TruncatedEntryFileKeepsWhatWasRead) {
  ViewImages images(dir);
  AddThree(images);
  ASSERT_TRUE(images.Write(2, {}));
  const std::vector<char> b = EntryFile(2);
  images.Clear();
  // After the first record's two entries (256 + 8 + 2 * 84) comes view 4's record.
  const std::size_t firstRecordEnd = 256 + 8 + 2 * 84;
  // The whole file has 524 bytes and the cuts run from 433 to 523. Each falls in view 4's 8-byte
  // record or its 84-byte entry, so view 1's two entries are complete every time and view 4 must
  // not appear.
  for (std::size_t cut = firstRecordEnd + 1; cut < b.size(); cut += 3) {
    SCOPED_TRACE(cut);
    PutEntryFile(6, std::vector<char>(b.begin(), b.begin() + cut));
    ViewImages back(dir);
    EXPECT_FALSE(back.Read(6));
    ASSERT_EQ(back.Entries().size(), 1u);
    EXPECT_EQ(back.Entries().at(1).size(), 2u);
    back.Clear();
  }
  std::vector<char> huge = b;
  // 2^28 entries of 84 bytes would take about 22.5 GB, more than a 32-bit size can express. The
  // count has to be refused against the real file length before anything is read on the strength
  // of it.
  const std::int32_t many = 1 << 28;
  std::memcpy(huge.data() + 256 + 4, &many, 4);  // entry count of the first record
  PutEntryFile(6, huge);
  testing::LogCapture log;
  ViewImages back(dir);
  EXPECT_FALSE(back.Read(6));
  EXPECT_EQ(log.Count("image entries do not fit"), 1);
  // The bad count is in the first record, so there is nothing before it to keep.
  EXPECT_TRUE(back.Entries().empty());
}

TEST(ViewImageBrightness, MeanOfTheCentreOverItsPixelCount) {
  // Only red is set, yet a red of 255 is expected to give exactly 1, so green and blue do not
  // lower the result.
  auto uniform = [](int w, int h, std::uint8_t red) {
    ImageRgb image;
    image.Allocate({w, h}, {1.0f, 1.0f});
    for (std::size_t i = 0; i < image.GetElementCount(); ++i) image.GetData()[i] = {red, 0, 0};
    return ViewImages::ImageBrightness(image);
  };
  EXPECT_EQ(uniform(640, 480, 255), 1.0f);
  EXPECT_FLOAT_EQ(uniform(2, 2, 200), 200.0f / 255.0f);
  // A mean of 99 gives the floor value 0.0001, whereas 100 gives 100 / 255, about 0.392: dark
  // images are not scaled down gradually but drop to the floor.
  EXPECT_EQ(uniform(640, 480, 99), 0.0001f);
  EXPECT_FLOAT_EQ(uniform(640, 480, 100), 100.0f / 255.0f);
  EXPECT_EQ(uniform(0, 0, 255), 0.0001f);  // no centre pixel

  // A dark centre in a bright frame.
  ImageRgb image;
  image.Allocate({8, 8}, {1.0f, 1.0f});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The middle half along each axis, columns and rows 2 to 5, is 16 of the 64 pixels. Over the
      // full frame the mean red would be 193.75, or about 0.76; only a mean limited to the centre,
      // here 10, ends at the floor.
      const bool centre = x >= 2 && x < 6 && y >= 2 && y < 6;
      image.GetData()[x + 8 * y] = {static_cast<std::uint8_t>(centre ? 10 : 255), 0, 0};
    }
  EXPECT_EQ(ViewImages::ImageBrightness(image), 0.0001f);
}

}  // namespace
}  // namespace quarra
