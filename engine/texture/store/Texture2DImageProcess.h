#pragma once
// The engine's one store of texture results: per catalog the atlas as texture mapping
// made it (base), the atlas as last shown to the host (working) and the merged hole
// mesh (texture coordinates in atlas space). Refine tasks of several catalogs, the
// engine's catalog clearing and the host's re-render request reach it from different
// threads; one mutex guards every map and the root folder. Images and meshes cross the
// store's boundary only as deep copies, so nothing a caller holds changes under it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra {

class Texture2DImageProcess {
 public:
  // Files go to root/"Output".
  explicit Texture2DImageProcess(std::filesystem::path root);
  ~Texture2DImageProcess();
  Texture2DImageProcess(const Texture2DImageProcess&) = delete;
  Texture2DImageProcess& operator=(const Texture2DImageProcess&) = delete;

  void SetRootFolder(const std::filesystem::path& root);
  std::filesystem::path RootFolder() const;

  // Empties all three maps.
  void ClearAll();
  // Drops the catalog's images and hole mesh; a catalog that is not stored is skipped.
  void RemoveCatalog(int catalog);
  // Base and working image of the catalog become copies of the image.
  void SetTextureImage(const ImageRgb& image, int catalog);
  // The catalog's hole mesh becomes a copy of the mesh.
  void SetHoleMesh(const Mesh& mesh, int catalog);
  // A copy of the catalog's hole mesh, made under the lock; null when there is none.
  std::unique_ptr<Mesh> GetHoleMesh(int catalog) const;
  // `out` becomes a copy of the catalog's base image; false when there is none.
  bool GetTextureImage(int catalog, ImageRgb& out) const;
  // A texture that came with the catalog's views: its image (an empty one when null)
  // becomes base and working image, a copy of its mesh the hole mesh, and the image is
  // written under the catalog's file name. False when that write fails.
  bool StoreViewTexture(const ImageRgb* image, const Mesh& mesh, int catalog);
  // Catalogs with a working image, ascending.
  std::vector<int> CatalogIds() const;
  // Catalog name + ".jpg".
  static std::string TextureImageFileName(int catalog);
  // The image as a JPEG (default encoder settings) at root/"Output"/fileName, replaced
  // atomically. False for an image without pixels or when the file is not written.
  bool WriteTextureImage(const ImageRgb& image, const std::string& fileName) const;
  // Fills the atlas under the catalog's hole mesh (dilated by three pixels) from a
  // quarter-size Telea inpainting with the given radius; other pixels stay. Without a
  // hole mesh nothing changes.
  void InpaintTextureImage(ImageRgb& image, int catalog, int radius) const;
  // Re-renders every catalog's working image from its base image: optionally grey,
  // hole triangles painted in `colour` unless keepHoles, then rewrites its JPEG. False
  // ("Image is empty") at the first catalog without pixels, whose followers are then
  // left as they were; false too when a file could not be written (the later catalogs
  // are still done).
  bool UpdateTextureImages(bool keepHoles, Rgb colour, bool greyscale);
  // Paints the catalog's hole triangles into the image; true also without a hole mesh.
  bool PaintHoleMesh(ImageRgb& image, int catalog, Rgb colour);

 private:
  using ImageMap = std::map<int, std::unique_ptr<ImageRgb>>;
  static void AssignCopy(ImageMap& map, int catalog, const ImageRgb& image);
  void SetHoleMeshLocked(const Mesh& mesh, int catalog);
  bool PaintHoleMeshLocked(ImageRgb& image, int catalog, Rgb colour);

  mutable std::mutex mutex_;
  ImageMap baseImages_;
  ImageMap workingImages_;
  std::map<int, std::unique_ptr<Mesh>> holeMeshes_;
  std::filesystem::path root_;
};

// Fills the triangle (x, y corners in pixel units) into the image: a pixel whose centre
// lies inside or on an edge takes the colour; a triangle with |2·area| < 1e-6 paints
// nothing. Corners outside the image are clipped.
void FillHoleTriangle(ImageRgb& image, const float x[3], const float y[3], Rgb colour);

}  // namespace quarra
