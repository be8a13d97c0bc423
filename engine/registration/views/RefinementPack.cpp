/*
 * Keeps copies of refinement results (refined mesh, hole mesh, texture) together with parameters
 * and regions, tells whether a new request differs from them, and saves and loads the pack as a
 * binary stream. The setters fill the members, and the two comparison methods check a request
 * against the stored parameters. The stream has no field tags, so Write and Read must agree in
 * order and size: mesh flag and mesh, texture flag, width, height, pixels and hole mesh, then
 * parameter flag and parameters. The regions are not part of the stream.
 */
#include "engine/registration/views/RefinementPack.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>

#include "engine/core/mesh/MeshBlock.h"
#include "engine/core/util/Log.h"
#include "engine/core/util/StreamBytes.h"
#include "engine/registration/views/CacheValues.h"

namespace quarra {
namespace {

using cache::Get;
using cache::Put;

// A flag takes exactly one byte, so the stream does not depend on the size of bool. GetFlag
// accepts any non-zero byte as true.
bool PutFlag(bool value, std::FILE* file) { return Put(static_cast<std::uint8_t>(value ? 1 : 0), file); }

bool GetFlag(bool& value, std::FILE* file) {
  std::uint8_t byte = 0;
  if (!Get(byte, file)) return false;
  value = byte != 0;
  return true;
}

// Written as a negated "less than" so that NaN on either side counts as a difference. A gap equal
// to the tolerance counts as one too.
bool Differs(float a, float b, float tolerance) { return !(std::fabs(a - b) < tolerance); }

// Whether two regions of interest differ in anything that places them: every vertex
// in x and y, the projection and the exclusive flag.
bool RegionMoved(const PolygonRegion3D& a, const PolygonRegion3D& b) {
  // The sizes are compared first because the loop below indexes both polygons with the same i.
  if (a.polygon.size() != b.polygon.size() || a.exclusive != b.exclusive) return true;
  // The tolerance is absolute. Neighbouring floats from 1 upward are at least FLT_EPSILON apart,
  // so for coordinates of that size any change counts as a move; only smaller values have some
  // slack.
  for (std::size_t i = 0; i < a.polygon.size(); ++i)
    if (Differs(a.polygon[i].x, b.polygon[i].x, FLT_EPSILON) || Differs(a.polygon[i].y, b.polygon[i].y, FLT_EPSILON))
      return true;
  for (int i = 0; i < 16; ++i)
    if (Differs(a.projection[i], b.projection[i], FLT_EPSILON)) return true;
  return false;
}

// Returns null when either the image object or its pixels cannot be allocated, so the caller can
// keep what it has.
std::unique_ptr<ImageRgb> CopyImage(const TImage<Rgb, 2>& image) {
  auto copy = std::unique_ptr<ImageRgb>(new (std::nothrow) ImageRgb());
  if (!copy || !copy->Allocate(image.GetDims(), image.GetSpacing())) return nullptr;
  const std::size_t count = image.GetElementCount();
  for (std::size_t i = 0; i < count; ++i) copy->GetData()[i] = image.GetData()[i];
  return copy;
}

}  // namespace

RefinementPack::RefinementPack() = default;
RefinementPack::~RefinementPack() = default;

// refineParameters_ is kept, so later comparisons still have stored values to work with, while the
// stored region count falls to 0.
void RefinementPack::Release() {
  refinedMesh_.reset();
  holeMesh_.reset();
  textureImage_.reset();
  refineRoi_.reset();
}

// Merges rather than replaces: a part the other pack lacks keeps its present value here, and
// refineRoi_ is not taken over. Null and self are ignored.
void RefinementPack::CopyFrom(const RefinementPack* other) {
  if (!other || other == this) return;
  if (other->refineParameters_) SetRefineParameters(*other->refineParameters_);
  if (other->refinedMesh_) SetRefinedMesh(*other->refinedMesh_);
  if (other->holeMesh_) SetHoleMesh(*other->holeMesh_);
  if (other->textureImage_) SetTextureImage(*other->textureImage_);
}

// The copy is complete before the old mesh is released, so the argument may even be the stored
// mesh itself. The other setters build their copy first as well.
void RefinementPack::SetRefinedMesh(const Mesh& mesh) { refinedMesh_ = std::make_unique<Mesh>(mesh); }
void RefinementPack::SetHoleMesh(const Mesh& mesh) { holeMesh_ = std::make_unique<Mesh>(mesh); }

void RefinementPack::SetRefineParameters(const RefineParameters& parameters) {
  refineParameters_ = std::make_unique<RefineParameters>(parameters);
}

void RefinementPack::SetRefineRoi(const std::vector<PolygonRegion3D>& regions) {
  refineRoi_ = std::make_unique<std::vector<PolygonRegion3D>>(regions);
}

bool RefinementPack::SetTextureImage(const TImage<Rgb, 2>& image) {
  auto copy = CopyImage(image);
  if (!copy) {
    QLOG_ERROR("RefinementPack: no memory for a {} x {} texture", image.GetDim(0), image.GetDim(1));
    return false;
  }
  // Replaced only after the copy succeeded; on failure the previous texture stays.
  textureImage_ = std::move(copy);
  return true;
}

// True as soon as one difference is found, and also when nothing is stored or the request forces
// an update. A different hole colour does not count here; isHoleColorChanged reports it
// separately.
bool RefinementPack::areRefineParamtersChanged(const RefineParameters& request,
                                               const std::vector<PolygonRegion3D>& roi) const {
  if (!refineParameters_ || request.forceUpdate) return true;
  const RefineParameters& stored = *refineParameters_;
  if (Differs(request.resolution, stored.resolution, 1e-6f) ||
      Differs(request.simplificationDistance, stored.simplificationDistance, 1e-6f))
    return true;
  if (request.modelBoundaryCleaning != stored.modelBoundaryCleaning ||
      request.removeSmallHandles != stored.removeSmallHandles ||
      request.skipEraseUnconnectedComponentsInRegion != stored.skipEraseUnconnectedComponentsInRegion ||
      request.skipHoleCleanerInRegion != stored.skipHoleCleanerInRegion ||
      request.skipHoleFillingInRegion != stored.skipHoleFillingInRegion)
    return true;
  // A missing list counts as zero regions, so it matches a request without any. Once the sizes
  // agree, a non-empty request implies that refineRoi_ exists, which makes the dereference in the
  // loop valid.
  const std::size_t storedCount = refineRoi_ ? refineRoi_->size() : 0;
  if (storedCount != roi.size()) {
    QLOG_INFO("RefinementPack: refineRoi size from {} to {}.", storedCount, roi.size());
    return true;
  }
  // Regions are compared by position, so the same regions in another order count as a change.
  for (std::size_t i = 0; i < roi.size(); ++i) {
    if (RegionMoved((*refineRoi_)[i], roi[i])) {
      QLOG_INFO("RefinementPack: refineRoi is changed.");
      return true;
    }
  }
  return false;
}

// Without stored parameters the answer is false, the opposite of areRefineParamtersChanged, so
// false does not prove that two colours were compared.
bool RefinementPack::isHoleColorChanged(const RefineParameters& request) const {
  if (!refineParameters_) {
    QLOG_WARN("RefinementPack: refineParameters is empty.");
    return false;
  }
  return request.holeFillingColor != refineParameters_->holeFillingColor;
}

// Missing parameters write nothing and still succeed; the flag that Write puts in front tells the
// reader whether the fields follow. Their order must match ReadRefineParameters.
bool RefinementPack::WriteRefineParameters(std::FILE* file) const {
  if (!file) return false;
  if (!refineParameters_) return true;
  const RefineParameters& p = *refineParameters_;
  return Put(p.resolution, file) && Put(p.simplificationDistance, file) &&
         PutFlag(p.skipEraseUnconnectedComponentsInRegion, file) && PutFlag(p.skipHoleCleanerInRegion, file) &&
         PutFlag(p.skipHoleFillingInRegion, file) && PutFlag(p.removeSmallHandles, file) &&
         PutFlag(p.modelBoundaryCleaning, file) && PutFlag(p.textureMapping, file) &&
         PutFlag(p.forceUpdate, file) &&
         std::fwrite(p.holeFillingColor.data(), 1, 3, file) == 3;
}

bool RefinementPack::Write(std::FILE* file) {
  if (!file) return false;
  if (!PutFlag(refinedMesh_ != nullptr, file)) return false;
  if (refinedMesh_ && !WriteMeshBlock(file, *refinedMesh_)) return false;
  const bool hasTexture = textureImage_ != nullptr;
  // Width and height go out even without a texture, as 0 and 0, because Read takes both before it
  // looks at the flag.
  const std::int32_t width = hasTexture ? textureImage_->GetDim(0) : 0;
  const std::int32_t height = hasTexture ? textureImage_->GetDim(1) : 0;
  if (!PutFlag(hasTexture, file) || !Put(width, file) || !Put(height, file)) return false;
  if (hasTexture) {
    // Read takes 3 bytes for each pixel, so the two agree only while Rgb is three bytes without
    // padding.
    const std::size_t bytes = textureImage_->GetElementCount() * sizeof(Rgb);
    // On any false return from here on, the stream already holds the earlier fields, so the output
    // is incomplete and cannot be read back.
    if (std::fwrite(textureImage_->GetData(), 1, bytes, file) != bytes) return false;
    // The texture is useless without the mesh that carries its coordinates.
    if (!holeMesh_ || !WriteMeshBlock(file, *holeMesh_)) return false;
  }
  return PutFlag(refineParameters_ != nullptr, file) && WriteRefineParameters(file);
}

bool RefinementPack::ReadRefineParameters(std::FILE* file) {
  if (!file) return false;
  // The old parameters are dropped before the first field is read. After a failure, the fields
  // from the failing one on have not been loaded.
  refineParameters_ = std::make_unique<RefineParameters>();
  RefineParameters& p = *refineParameters_;
  const auto fail = [](const char* message) {
    QLOG_ERROR("{}", message);
    return false;
  };
  if (!Get(p.resolution, file)) return fail("failed to load resolution");
  if (!Get(p.simplificationDistance, file)) return fail("failed to load simplificationDistance");
  if (!GetFlag(p.skipEraseUnconnectedComponentsInRegion, file))
    return fail("failed to load skipEraseUnconnectedComponentsInRegion");
  if (!GetFlag(p.skipHoleCleanerInRegion, file)) return fail("failed to load skipHoleCleanerInRegion");
  if (!GetFlag(p.skipHoleFillingInRegion, file)) return fail("failed to load skipHoleFillingInRegion");
  if (!GetFlag(p.removeSmallHandles, file)) return fail("failed to load removeSmallHandles");
  if (!GetFlag(p.modelBoundaryCleaning, file)) return fail("failed to load modelBoundaryCleaning");
  if (!GetFlag(p.textureMapping, file)) return fail("failed to load textureMapping");
  if (!GetFlag(p.forceUpdate, file)) return fail("failed to load forceUpdate");
  // Read into a local array first, so a short read leaves the colour in the parameters untouched.
  std::array<std::uint8_t, 3> colour{};
  if (std::fread(colour.data(), 1, 3, file) != 3) return fail("failed to load holeFillingColor");
  p.holeFillingColor = colour;
  return true;
}

// Loads the parts in the order Write stores them and stops at the first failure, leaving the parts
// read so far in place. A part whose flag is clear is not reset, so a pack that was already filled
// keeps its old one.
bool RefinementPack::Read(std::FILE* file) {
  if (!file) return false;
  const auto fail = [](const char* message) {
    QLOG_ERROR("{}", message);
    return false;
  };
  bool hasMergedMesh = false;
  if (!GetFlag(hasMergedMesh, file)) return fail("failed to get hasMergedMesh");
  if (hasMergedMesh) {
    refinedMesh_ = std::make_unique<Mesh>();
    if (!ReadMeshBlock(file, *refinedMesh_)) return fail("failed to load refined mesh");
  }
  bool hasTexture = false;
  if (!GetFlag(hasTexture, file)) return fail("failed to get hasTexture");
  std::int32_t width = 0, height = 0;
  if (!Get(width, file) || !Get(height, file)) return fail("failed to get size");
  if (hasTexture) {
    // The size comes from the file: checked against what it still holds before any
    // memory is taken for it.
    const long long left = RemainingBytes(file);
    const long long pixels = static_cast<long long>(width) * height;  // below 2^62: no overflow
    // A 100 x 50 texture has 5000 pixels and needs 15000 bytes; with 14999 left the limit is 4999
    // and it is refused. Dividing what is left avoids multiplying the untested pixel count. The
    // signs need their own test, since -2 x -3 would pass as 6 pixels.
    if (width < 0 || height < 0 || left < 0 || pixels > left / 3) {
      QLOG_ERROR("failed to load texture image: {} x {} pixels do not fit in the {} bytes left", width, height, left);
      return false;
    }
    auto image = std::unique_ptr<ImageRgb>(new (std::nothrow) ImageRgb());
    if (!image || !image->Allocate({width, height}, {1.0f, 1.0f})) {
      QLOG_ERROR("failed to load texture image: no memory for {} x {} pixels", width, height);
      return false;
    }
    textureImage_ = std::move(image);
    // Cannot overflow: the check above bounds this product by the bytes left in the file.
    const std::size_t count = static_cast<std::size_t>(pixels) * 3;
    if (std::fread(textureImage_->GetData(), 1, count, file) != count) return fail("failed to load texture image");
    holeMesh_ = std::make_unique<Mesh>();
    if (!ReadMeshBlock(file, *holeMesh_)) return fail("failed to load hole mesh");
  }
  bool hasRefineParameters = false;
  if (!GetFlag(hasRefineParameters, file)) return fail("failed to get hasRefineParameters");
  // ReadRefineParameters logs the field that failed, and this adds a second message for the whole
  // block.
  if (hasRefineParameters && !ReadRefineParameters(file)) return fail("failed to load refine parameters");
  QLOG_INFO("load refine packs successfully");
  return true;
}

}  // namespace quarra
