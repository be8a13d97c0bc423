/*
 * Stores texture atlases per catalog, paints or inpaints their holes, and writes them as JPEG
 * files. SetTextureImage and StoreViewTexture fill both image maps; UpdateTextureImages later
 * rebuilds each working image from its base, so edits do not pile up. Hole triangles are turned
 * from texture coordinates into pixels in two places: InpaintTextureImage draws them into a mask,
 * while PaintHoleMeshLocked fills them with one colour through FillHoleTriangle. Methods ending in
 * Locked expect the caller to hold mutex_, which is not recursive, so code holding it must not
 * call the public methods that lock.
 */
#include "engine/texture/store/Texture2DImageProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/core/numerics/ColourConversions.h"
#include "engine/core/util/Log.h"
#include "engine/texture/store/AtlasImage.h"
#include "engine/texture/store/CatalogName.h"

namespace quarra {
namespace {

// Truncation of a pixel coordinate to a row or column bound, safe for values far
// outside the image (and for NaN, which gives `low`).
int ClampedTrunc(float value, int low, int high) {
  // The negated test is what sends NaN to `low`. Both bounds are checked before the cast, since
  // converting a float outside int's range is undefined.
  if (!(value > static_cast<float>(low))) return low;
  if (value >= static_cast<float>(high)) return high;
  return static_cast<int>(value);
}

// Face indices are used to address the texture coordinate array, so a face with an index outside
// 0..vertexCount-1 is skipped by both callers.
bool ValidFace(const std::int32_t* f, std::int32_t vertexCount) {
  return f[0] >= 0 && f[0] < vertexCount && f[1] >= 0 && f[1] < vertexCount && f[2] >= 0 &&
         f[2] < vertexCount;
}

}  // namespace

void FillHoleTriangle(ImageRgb& image, const float x[3], const float y[3], Rgb colour) {
  const int width = image.GetDim(0), height = image.GetDim(1);
  Rgb* pixels = image.GetData();
  if (!pixels || width <= 0 || height <= 0) return;
  // Twice the signed area. Its sign cancels in the divisions below, so both windings fill alike.
  const float d = (y[2] - y[0]) * (x[1] - x[0]) - (y[1] - y[0]) * (x[2] - x[0]);
  if (!(std::fabs(d) >= 1e-6f)) return;  // degenerate (or not a number): nothing to fill
  const float minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
  const float minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
  // The end row is exclusive: minY 2.3 and maxY 4.7 give rows 2 to 4. The lower limit of -1 for
  // maxY makes a triangle wholly above the image end at row 0, an empty loop; with 0 it would
  // still visit the first row.
  const int row0 = ClampedTrunc(minY, 0, height), row1 = std::min(ClampedTrunc(maxY, -1, height) + 1, height);
  const int col0 = ClampedTrunc(minX, 0, width), col1 = std::min(ClampedTrunc(maxX, -1, width) + 1, width);
  for (int row = row0; row < row1; ++row) {
    const float py = row + 0.5f;
    for (int col = col0; col < col1; ++col) {
      const float px = col + 0.5f;
      // a and b are the barycentric weights of corners 1 and 2. For corners (0,0), (4,0), (0,4), d
      // is 16: pixel (1,1) with centre 1.5 gets 0.375 for both and is painted, while pixel (2,2)
      // gets 0.625 for both, a sum of 1.25, and is not.
      const float a = ((y[2] - y[0]) * (px - x[0]) - (x[2] - x[0]) * (py - y[0])) / d;
      const float b = ((x[1] - x[0]) * (py - y[0]) - (y[1] - y[0]) * (px - x[0])) / d;
      if (a >= 0 && b >= 0 && a + b <= 1) pixels[static_cast<std::size_t>(row) * width + col] = colour;
    }
  }
}

Texture2DImageProcess::Texture2DImageProcess(std::filesystem::path root) : root_(std::move(root)) {}

Texture2DImageProcess::~Texture2DImageProcess() { ClearAll(); }

void Texture2DImageProcess::SetRootFolder(const std::filesystem::path& root) {
  std::lock_guard lock(mutex_);
  root_ = root;
}

std::filesystem::path Texture2DImageProcess::RootFolder() const {
  std::lock_guard lock(mutex_);
  return root_;
}

void Texture2DImageProcess::ClearAll() {
  std::lock_guard lock(mutex_);
  baseImages_.clear();
  workingImages_.clear();
  holeMeshes_.clear();
}

void Texture2DImageProcess::RemoveCatalog(int catalog) {
  std::lock_guard lock(mutex_);
  baseImages_.erase(catalog);
  workingImages_.erase(catalog);
  holeMeshes_.erase(catalog);
}

// The copy is built first and swapped in, so a failed copy leaves an empty image
// rather than a half-written one.
void Texture2DImageProcess::AssignCopy(ImageMap& map, int catalog, const ImageRgb& image) {
  auto copy = std::make_unique<ImageRgb>();
  if (!CopyImage(image, *copy)) QLOG_WARN("no memory for a {} x {} texture image", image.GetDim(0), image.GetDim(1));
  // Creates the map entry if needed; the previous image ends up in `copy` and is freed on return.
  map[catalog].swap(copy);
}

void Texture2DImageProcess::SetTextureImage(const ImageRgb& image, int catalog) {
  std::lock_guard lock(mutex_);
  // Both maps change under one lock, so no other thread sees a new base beside an old working
  // image.
  AssignCopy(baseImages_, catalog, image);
  AssignCopy(workingImages_, catalog, image);
}

void Texture2DImageProcess::SetHoleMeshLocked(const Mesh& mesh, int catalog) {
  auto copy = std::make_unique<Mesh>(mesh);
  holeMeshes_[catalog].swap(copy);
}

void Texture2DImageProcess::SetHoleMesh(const Mesh& mesh, int catalog) {
  std::lock_guard lock(mutex_);
  SetHoleMeshLocked(mesh, catalog);
}

std::unique_ptr<Mesh> Texture2DImageProcess::GetHoleMesh(int catalog) const {
  std::lock_guard lock(mutex_);
  const auto found = holeMeshes_.find(catalog);
  if (found == holeMeshes_.end() || !found->second) return nullptr;
  return std::make_unique<Mesh>(*found->second);
}

bool Texture2DImageProcess::GetTextureImage(int catalog, ImageRgb& out) const {
  std::lock_guard lock(mutex_);
  const auto found = baseImages_.find(catalog);
  // A missing catalog leaves `out` untouched, whereas a failed copy empties it; both return false.
  if (found == baseImages_.end() || !found->second) return false;
  return CopyImage(*found->second, out);
}

bool Texture2DImageProcess::StoreViewTexture(const ImageRgb* image, const Mesh& mesh, int catalog) {
  ImageRgb copy;
  if (image) CopyImage(*image, copy);
  {
    std::lock_guard lock(mutex_);
    AssignCopy(baseImages_, catalog, copy);
    AssignCopy(workingImages_, catalog, copy);
  }
  {
    std::lock_guard lock(mutex_);
    SetHoleMeshLocked(mesh, catalog);
  }
  // Runs after the locks are released because WriteTextureImage calls RootFolder, which takes
  // mutex_ itself.
  return WriteTextureImage(copy, TextureImageFileName(catalog));
}

std::vector<int> Texture2DImageProcess::CatalogIds() const {
  std::lock_guard lock(mutex_);
  std::vector<int> ids;
  ids.reserve(workingImages_.size());
  for (const auto& entry : workingImages_) ids.push_back(entry.first);
  return ids;
}

std::string Texture2DImageProcess::TextureImageFileName(int catalog) {
  return CatalogName(catalog) + ".jpg";
}

bool Texture2DImageProcess::WriteTextureImage(const ImageRgb& image, const std::string& fileName) const {
  if (!HasPixels(image)) return false;
  return WriteJpegFile(image, RootFolder() / "Output" / fileName);
}

void Texture2DImageProcess::InpaintTextureImage(ImageRgb& image, int catalog, int radius) const {
  cv::Mat bgr = ToBgrMat(image);
  if (bgr.empty()) return;
  const int width = image.GetDim(0), height = image.GetDim(1);
  cv::Mat mask = cv::Mat::zeros(height, width, CV_8UC1);
  {
    // The lock covers only the reading of the hole mesh; the slower image operations run on local
    // matrices after it is released.
    std::lock_guard lock(mutex_);
    const auto found = holeMeshes_.find(catalog);
    const Mesh* holes = found == holeMeshes_.end() ? nullptr : found->second.get();
    if (holes && holes->GetTextureCoordinates()) {
      const float* uv = holes->GetTextureCoordinates();
      const std::int32_t* faces = holes->GetFaces();
      for (std::int32_t t = 0; t < holes->GetFaceCount(); ++t) {
        const std::int32_t* f = faces + 3 * t;
        if (!ValidFace(f, holes->GetVertexCount())) continue;
        cv::Point corners[3];
        bool finite = true;
        for (int k = 0; k < 3; ++k) {
          const float u = uv[2 * f[k]], v = uv[2 * f[k] + 1];
          // v runs upwards while rows run downwards, hence 1 - v. Adding 0.5 before truncation
          // rounds to the nearest pixel: height 1000 and v 0.75 give 250.5, row 250.
          const float col = width * u + 0.5f, row = (1.0f - v) * height + 0.5f;
          // Coordinates are atlas fractions; anything far outside is not a pixel.
          finite &= std::fabs(col) < 1e7f && std::fabs(row) < 1e7f;
          corners[k] = cv::Point(static_cast<int>(col), static_cast<int>(row));
        }
        if (finite) cv::fillConvexPoly(mask, corners, 3, cv::Scalar(255), cv::LINE_8, 0);
      }
    }
  }
  if (cv::countNonZero(mask) == 0) return;
  // The default 3 x 3 kernel grows the mask by one pixel per pass.
  for (int i = 0; i < 3; ++i) cv::dilate(mask, mask, cv::Mat(), cv::Point(-1, -1), 1);
  // Blackening the holes first keeps their old colours from blending into the reduced image.
  bgr.setTo(cv::Scalar::all(0), mask);

  const int smallWidth = width / 4, smallHeight = height / 4;
  // Any side below 4 divides to 0, which resize cannot take. The caller's image is still
  // unchanged, as only `bgr` was edited.
  if (smallWidth == 0 || smallHeight == 0) {
    QLOG_WARN("texture image of {} x {} is too small to inpaint", width, height);
    return;
  }
  cv::Mat smallImage, smallMask, inpainted;
  cv::resize(bgr, smallImage, cv::Size(smallWidth, smallHeight), 0, 0, cv::INTER_LINEAR);
  // Same size and interpolation as the image, so a small pixel darkened by blackened neighbours
  // normally has a nonzero mask too, and inpaint refills nonzero mask pixels.
  cv::resize(mask, smallMask, cv::Size(smallWidth, smallHeight), 0, 0, cv::INTER_LINEAR);
  cv::inpaint(smallImage, smallMask, inpainted, radius, cv::INPAINT_TELEA);
  for (int r = 0; r < height; ++r) {
    const unsigned char* m = mask.ptr<unsigned char>(r);
    auto* row = bgr.ptr<cv::Vec3b>(r);
    // Sides that are not multiples of 4 leave a last full row or column whose quarter
    // lies past the small image: it takes the small image's last one.
    const auto* source = inpainted.ptr<cv::Vec3b>(std::min(r / 4, smallHeight - 1));
    // With width 10, smallWidth is 2: columns 0..3 read 0, columns 4..7 read 1, and columns 8 and
    // 9 would read 2 but are held at 1.
    for (int c = 0; c < width; ++c)
      if (m[c]) row[c] = source[std::min(c / 4, smallWidth - 1)];
  }
  FromBgrMat(bgr, image);
}

bool Texture2DImageProcess::PaintHoleMeshLocked(ImageRgb& image, int catalog, Rgb colour) {
  const auto found = holeMeshes_.find(catalog);
  Mesh* holes = found == holeMeshes_.end() ? nullptr : found->second.get();
  if (!holes || holes->GetVertexCount() <= 0) return true;
  const float* uv = holes->EnsureTextureCoordinates();
  if (!uv) return false;
  const int width = image.GetDim(0), height = image.GetDim(1);
  const std::int32_t* faces = holes->GetFaces();
  for (std::int32_t t = 0; t < holes->GetFaceCount(); ++t) {
    const std::int32_t* f = faces + 3 * t;
    if (!ValidFace(f, holes->GetVertexCount())) continue;
    float x[3], y[3];
    for (int k = 0; k < 3; ++k) {
      // Corners keep their fraction here, unlike in the inpainting mask, because FillHoleTriangle
      // tests pixel centres: width 1000 and u 0.5 give 500.5, the centre of column 500.
      x[k] = uv[2 * f[k]] * width + 0.5f;
      y[k] = (1.0f - uv[2 * f[k] + 1]) * height + 0.5f;
    }
    FillHoleTriangle(image, x, y, colour);
  }
  return true;
}

bool Texture2DImageProcess::PaintHoleMesh(ImageRgb& image, int catalog, Rgb colour) {
  std::lock_guard lock(mutex_);
  return PaintHoleMeshLocked(image, catalog, colour);
}

bool Texture2DImageProcess::UpdateTextureImages(bool keepHoles, Rgb colour, bool greyscale) {
  // Held for the whole run, file writing included, so other users of the store wait until the last
  // catalog is done.
  std::lock_guard lock(mutex_);
  bool written = true;
  for (const auto& entry : workingImages_) {
    const int catalog = entry.first;
    ImageRgb& working = *entry.second;
    const auto base = baseImages_.find(catalog);
    if (base == baseImages_.end() || !base->second || !CopyImage(*base->second, working) ||
        !HasPixels(working)) {
      QLOG_WARN("Image is empty");
      return false;
    }
    if (greyscale) {
      Rgb* pixels = working.GetData();
      const std::size_t count = working.GetElementCount();
      for (std::size_t i = 0; i < count; ++i) {
        ColourTriple yuv;
        RgbToYuv(pixels[i].r, pixels[i].g, pixels[i].b, yuv);
        // Dropping both chroma components and keeping the luminance yields a grey pixel.
        yuv.y = 0;
        yuv.z = 0;
        YuvToRgb(yuv, pixels[i].r, pixels[i].g, pixels[i].b);
      }
    }
    // Painted after the grey conversion so that the holes keep `colour` as given.
    if (!keepHoles) PaintHoleMeshLocked(working, catalog, colour);
    const std::string name = TextureImageFileName(catalog);
    // Reads root_ directly, since RootFolder would lock mutex_ a second time.
    if (!WriteJpegFile(working, root_ / "Output" / name)) {
      QLOG_WARN("failed to write {}", name);
      written = false;
    }
  }
  return written;
}

}  // namespace quarra
