#pragma once
// The stages the texture driver runs for one catalog, behind small interfaces: the
// segmentation into structures, the per-structure texturer, the simplification and
// clean-up of a structure, the texture-coordinate transfer back to the full structure
// and the refine's stop check. The refine supplies the real stages; the driver only
// orders them, sizes the images and assembles the atlas.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

class CalibrationParameters;
// The catalog's views (colour images, poses, regions). The driver only hands them on.
class GroupedViews;

// A catalog mesh split into structures.
class StructureSegmentation {
 public:
  virtual ~StructureSegmentation() = default;
  virtual int SegmentCount() const = 0;
  // `segment` becomes the faces of segment i as a mesh of its own and `vertexMap` one
  // catalog vertex index per segment vertex. True when the segment holds scan-body
  // vertices.
  virtual bool ExtractSegment(int i, std::vector<std::int32_t>& vertexMap, Mesh& segment) = 0;
};

// Textures one structure: which faces are holes, then the structure image and the
// mesh's texture coordinates in that image's space.
class StructureTexturer {
 public:
  virtual ~StructureTexturer() = default;
  // Faces whose three vertex colours equal the hole-filling colour (R, G, B in 0..1).
  virtual void CollectHoleFaces(const Mesh& mesh, const float holeColour[3]) = 0;
  // Draws into `image` (shares its pixels with the caller's matrix) and replaces the
  // mesh by its parameterised copy; false when the structure cannot be textured.
  virtual bool Run(const GroupedViews* views, Mesh& mesh, cv::Mat image) = 0;
  // The faces left untextured, with their texture coordinates, as a mesh of their own.
  virtual void ExtractUntexturedFaces(const Mesh& mesh, Mesh& holeMesh) = 0;
};

class TextureStages {
 public:
  virtual ~TextureStages() = default;
  // True when the refine asks to stop; the place of the check is for the log.
  virtual bool IsStopRequested(const char* file, int line) = 0;
  // Splits the catalog mesh; implant catalogs may regroup the mesh itself.
  virtual std::unique_ptr<StructureSegmentation> Segment(Mesh& mesh, bool implant) = 0;
  // Simplifies the mesh within the error bound; vertices flagged 1 stay in place.
  virtual void Simplify(Mesh& mesh, float errorBound, const std::vector<std::uint8_t>& locked) = 0;
  // Removes islands; negative on failure.
  virtual int MeshIslandProcess(Mesh& mesh) = 0;
  // Hole filling with the fill colour and clean-up, at most `rounds` rounds.
  virtual bool SolveDefects(Mesh& mesh, const GroupedViews* views, const std::uint8_t fillColour[3],
                            int rounds) = 0;
  // A texturer for one structure.
  virtual std::unique_ptr<StructureTexturer> MakeTexturer(
      const std::shared_ptr<CalibrationParameters>& calibration, const std::string& root) = 0;
  // Carries the texture coordinates of the textured (simplified) mesh to the full one.
  virtual void TransferUV(Mesh& source, Mesh& target) = 0;
};

}  // namespace quarra
