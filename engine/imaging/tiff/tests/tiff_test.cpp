/*
 * Checks the TIFF reader and writer from both sides. The reader tests start from a small file in
 * memory, built by the fixtures or by hand; some patch bytes of its directory to alter or spoil a
 * field, then compare the pixels or expect a refusal. The writer tests work in a fresh folder on
 * disk and read good results back with libtiff, so the writer is not judged by the reader beside
 * it. Pixels mostly follow simple ramps, so a shifted row shows up in a plain vector comparison.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <numeric>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/tiff/ReadTiff.h"
#include "engine/imaging/tiff/WriteTiff.h"
#include "engine/imaging/tests/support/TiffFixtures.h"

namespace quarra {
namespace {

using testing::MakeTiff;
using testing::TiffSpec;

// The mask keeps each sample within a byte, so the same vector also serves as the expected 8-bit
// pixels. With the default factor 7, sample 37 is 259 & 0xFF = 3; as 7 is odd, the values repeat
// only after 256 samples.
std::vector<std::uint16_t> Ramp(int n, int mul = 7) {
  std::vector<std::uint16_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = std::uint16_t((i * mul) & 0xFF);
  return v;
}

std::vector<unsigned char> Pixels(const TImage<unsigned char, 2>& img) {
  return {img.GetData(), img.GetData() + img.GetElementCount()};
}

TEST(ReadTiff, BothByteOrdersInPlaceAndCopied) {
  const int w = 37, h = 5;
  const auto samples = Ramp(w * h);
  const std::vector<unsigned char> expected(samples.begin(), samples.end());
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    auto file = MakeTiff({w, h, big}, samples);
    ASSERT_FALSE(file.empty());
    Image2c view;
    ASSERT_TRUE(ReadTiffImage(file.data(), file.size(), view, true));
    EXPECT_EQ(view.GetDim(0), w);
    EXPECT_EQ(view.GetDim(1), h);
    EXPECT_EQ(view.GetSpacing()[0], 1.0f);
    EXPECT_TRUE(view.IsExternal());
    // The two bounds together show that the view lies inside the file buffer, which therefore has
    // to outlive it.
    EXPECT_GE(view.GetData(), file.data());
    EXPECT_LE(view.GetData() + w * h, file.data() + file.size());
    EXPECT_EQ(Pixels(view), expected);

    Imagechar_pool copy;
    ASSERT_TRUE(ReadTiffImage(file.data(), file.size(), copy, false));
    EXPECT_EQ(Pixels(copy), expected);

    int rw = 0, rh = 0;
    ASSERT_TRUE(ReadTiffSize(file.data(), file.size(), rw, rh));
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
  }
}

TEST(ReadTiff, LongWidthReadsLikeShort) {
  const auto samples = Ramp(300 * 2);
  auto file = MakeTiff({300, 2, false}, samples);
  const long e = testing::FindEntryLE(file, 256);
  ASSERT_GT(e, 0);
  // A directory entry holds the tag in bytes 0-1, the type in 2-3, the count in 4-7 and the value
  // in 8-11, hence the offsets from e.
  ASSERT_EQ(file[e + 2], 3);  // libtiff wrote a SHORT
  file[e + 2] = 4;            // LONG, value in all four bytes
  const std::uint32_t width = 300;
  // memcpy stores the host's byte order, which agrees with this II file on a little-endian host.
  std::memcpy(&file[e + 8], &width, 4);
  Image2c img;
  ASSERT_TRUE(ReadTiffImage(file.data(), file.size(), img, false));
  EXPECT_EQ(img.GetDim(0), 300);
  EXPECT_EQ(Pixels(img), std::vector<unsigned char>(samples.begin(), samples.end()));
}

TEST(ReadTiff, SixteenBitCopyTakesLowByte) {
  // 0xFF00 has to become 0x00 and 0x00FF has to become 0xFF, which tells dropping the high byte
  // apart from scaling to 8 bits.
  std::vector<std::uint16_t> samples{0x1234, 0xABCD, 0x00FF, 0xFF00};
  for (bool big : {false, true}) {
    auto file = MakeTiff({2, 2, big, 16}, samples);
    Image2c img;
    ASSERT_TRUE(ReadTiffImage(file.data(), file.size(), img, false));
    EXPECT_EQ(Pixels(img), (std::vector<unsigned char>{0x34, 0xCD, 0xFF, 0x00})) << big;
  }
}

TEST(ReadTiff, RefusesWhatItCannotRead) {
  const auto good = MakeTiff({8, 4, false}, Ramp(32));
  struct Case {
    const char* name;
    std::vector<unsigned char> file;
    bool inPlace;
  };
  std::vector<Case> cases;
  // Edits a fresh copy of the good file, so no case inherits the defect of another.
  auto edited = [&](auto edit) {
    auto f = good;
    edit(f);
    return f;
  };
  cases.push_back({"IM", edited([](auto& f) { f[1] = 'M'; }), false});
  cases.push_back({"width 0", edited([](auto& f) { f[testing::FindEntryLE(f, 256) + 8] = 0; }), false});
  // Tag 273 is 0x0111, stored low byte first; the patch makes it 0x0199, so a search for the strip
  // offsets finds no entry.
  cases.push_back({"no strip offsets", edited([](auto& f) { f[testing::FindEntryLE(f, 273)] = 0x99; }), false});
  // Bytes 4 to 7 hold the directory offset; 0x7F in the top byte puts it at 2,130,706,432 or
  // beyond.
  cases.push_back({"directory past end", edited([](auto& f) { f[7] = 0x7F; }), false});
  // Third byte of the value: in a LONG offset, 0x10 here means at least 1,048,576, far past these
  // 32 pixels.
  cases.push_back({"pixels past end", edited([](auto& f) { f[testing::FindEntryLE(f, 273) + 10] = 0x10; }), false});
  cases.push_back({"several strips", MakeTiff({8, 4, false, 8, 1}, Ramp(32)), false});
  // The file is intact here. The refusal comes from the combination, since the first test reads
  // into the same image type by copying.
  cases.push_back({"pooled image in place", good, true});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    Imagechar_pool img;
    EXPECT_FALSE(ReadTiffImage(c.file.data(), c.file.size(), img, c.inPlace));
    EXPECT_EQ(img.GetData(), nullptr);
    EXPECT_GE(log.Count("tiff"), 1);
  }
  Image2c img;
  EXPECT_FALSE(ReadTiffImage(nullptr, 100, img, true));
  auto copy = good;
  EXPECT_FALSE(ReadTiffImage(copy.data(), 0, img, true));
}

TEST(ReadTiff, BitsPerSampleWithThreeValuesPrintsTheMessage) {
  auto file = MakeTiff({8, 4, false}, Ramp(32));
  const long e = testing::FindEntryLE(file, 258);
  file[e + 4] = 3;  // three values
  Image2c img;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadTiffImage(file.data(), file.size(), img, true));
  // The whole output is compared, so a trailing newline or a second message would fail too.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "image read error!");
}

// The camera's layout: header, directory, then the pixels (a big-endian file).
std::vector<unsigned char> DirectoryFirst(int w, int h) {
  std::vector<unsigned char> f{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 4};
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    const unsigned char e[12] = {std::uint8_t(tag >> 8), std::uint8_t(tag), 0, std::uint8_t(type), 0, 0, 0, 1,
                                 std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
                                 std::uint8_t(value)};
    f.insert(f.end(), e, e + 12);
  };
  // Ten bytes of header and entry count, four 12-byte entries and the 4-byte link to the next
  // directory: the pixels start at byte 62.
  const std::uint32_t pixels = 10 + 4 * 12 + 4;
  entry(256, 4, std::uint32_t(w));
  entry(257, 4, std::uint32_t(h));
  entry(258, 3, 8u << 16);  // SHORT: the first two bytes of the value field
  entry(273, 4, pixels);
  f.insert(f.end(), 4, 0);  // no further directory
  for (int i = 0; i < w * h; ++i) f.push_back(std::uint8_t(i));
  return f;
}

// Every prefix sits in a buffer of exactly its length, so a read past the end is
// caught by the address sanitizer.
TEST(ReadTiff, EveryTruncationIsRefused) {
  const auto file = DirectoryFirst(9, 3);
  Image2c whole;
  auto copy = file;
  ASSERT_TRUE(ReadTiffImage(copy.data(), copy.size(), whole, false));
  EXPECT_EQ(whole.GetData()[26], 26);
  // The size needs the directory, but neither the link after it nor the pixels: a prefix of 58
  // bytes yields width and height and one of 57 does not, while the image needs all 89 bytes.
  const std::size_t directoryEnd = 10 + 4 * 12;
  for (std::size_t n = 1; n < file.size(); ++n) {
    std::vector<unsigned char> cut(file.begin(), file.begin() + n);
    Image2c img;
    EXPECT_FALSE(ReadTiffImage(cut.data(), n, img, true)) << n;
    EXPECT_FALSE(ReadTiffImage(cut.data(), n, img, false)) << n;
    int w = -1, h = -1;
    EXPECT_EQ(ReadTiffSize(cut.data(), n, w, h), n >= directoryEnd) << n;
    if (n < directoryEnd) {
      // A failed size read must leave the caller's outputs untouched.
      EXPECT_EQ(w, -1) << n;
    }
  }
}

TEST(WriteTiff, RoundTripThroughLibtiff) {
  const auto dir = testing::FreshFolder("roundtrip");
  Image2c gray;
  ASSERT_TRUE(gray.Allocate({13, 4}, {1, 1}));
  std::iota(gray.GetData(), gray.GetData() + 52, 100);
  ImageRgb color;
  ASSERT_TRUE(color.Allocate({5, 3}, {1, 1}));
  // Relies on Rgb being three bytes without padding: 5 x 3 pixels give the 45 bytes filled and
  // compared below.
  auto* bytes = reinterpret_cast<unsigned char*>(color.GetData());
  std::iota(bytes, bytes + 45, 1);

  ASSERT_TRUE(WriteGrayTiff(gray, dir / "g.tif"));
  ASSERT_TRUE(WriteColorTiff(color, dir / "c.tif"));
  const auto g = testing::ReadWithLibtiff(dir / "g.tif");
  const auto c = testing::ReadWithLibtiff(dir / "c.tif");
  ASSERT_TRUE(g.ok && c.ok);
  // Orientation 1 is top-left, photometric 1 is black-is-zero (2 for the colour file is RGB) and
  // planar 1 is contiguous.
  EXPECT_EQ(std::make_tuple(g.width, g.height, g.samplesPerPixel, g.bitsPerSample, g.orientation, g.photometric, g.planar),
            std::make_tuple(13u, 4u, 1, 8, 1, 1, 1));
  EXPECT_EQ(std::make_tuple(c.width, c.height, c.samplesPerPixel, c.bitsPerSample, c.orientation, c.photometric, c.planar),
            std::make_tuple(5u, 3u, 3, 8, 1, 2, 1));
  EXPECT_EQ(g.pixels, std::vector<unsigned char>(gray.GetData(), gray.GetData() + 52));
  EXPECT_EQ(c.pixels, std::vector<unsigned char>(bytes, bytes + 45));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2) << "no temporaries left";
  std::filesystem::remove_all(dir);
}

TEST(WriteTiff, FailuresLeaveTheExistingFile) {
  const auto dir = testing::FreshFolder("failures");
  const auto target = dir / "view.tif";
  testing::WriteFileBytes(target, "previous contents");
  // A regular file, used below as if it were a folder, so that the open fails whatever the user's
  // permissions.
  testing::WriteFileBytes(dir / "plain", "x");
  testing::LogCapture log;

  Image2c empty;
  EXPECT_FALSE(WriteGrayTiff(empty, target));
  Image2c gray;
  ASSERT_TRUE(gray.Allocate({400, 400}, {1, 1}));
  EXPECT_FALSE(WriteGrayTiff(gray, ""));
  EXPECT_FALSE(WriteGrayTiff(gray, dir / "plain" / "under-a-file.tif"));
  EXPECT_FALSE(WriteGrayTiff(gray, dir / "missing" / "x.tif"));

  // A disk that fills up in the middle of the rows: the write is a failure and the
  // old file survives.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Exceeding the file size limit raises SIGXFSZ, which by default ends the process; ignored, it
  // lets the write return an error instead.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit drops, so it can be raised again afterwards. The 160,000 bytes of pixels
  // cannot fit into 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after the limit and the signal handler are restored, so
  // that reporting a failure is not itself subject to the limit.
  const bool written = WriteGrayTiff(gray, target);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);

  EXPECT_EQ(testing::ReadFileBytes(target), "previous contents");
  // The two entries are the target and the plain file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2) << "no temporaries left";
  EXPECT_GE(log.Count("WriteGrayTiff"), 4);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarra
