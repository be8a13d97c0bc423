#pragma once
// Handle of the scanner's optical model: turns a decoded camera sample (column,
// row, projector code) into a 3D point and back. Handles share one model; Assign
// replaces the model's contents in place so every holder sees a new calibration.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace quarra {

struct Point3f {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

class CalibrationParameters {
 public:
  struct Pimpl;  // the model, defined in CalibrationModel.h

  CalibrationParameters();
  // A new model holding a deep copy of the source's (the loaded text stays empty).
  CalibrationParameters(const CalibrationParameters& other);
  CalibrationParameters& operator=(const CalibrationParameters&) = delete;
  CalibrationParameters(CalibrationParameters&&) noexcept = default;
  ~CalibrationParameters();

  // Another handle of this same model (a copy construction makes a new model).
  CalibrationParameters Share() const;

  // Exchanges the contents of this model and the other's (the loaded calibration
  // text stays where it was), recomputes the derived values and drops the other.
  void Assign(CalibrationParameters other);

  // Fill this model from a text calibration file or from the 968-byte binary
  // record, field by field; false (with a line on standard output) on failure.
  // A binary record with wrong markers or an unusable table size changes nothing.
  bool Read(const std::filesystem::path& path);
  bool ReadBinary(const std::filesystem::path& path);

  // 0 when already at this working size, 1 when switched to a known size, -1 for
  // an unknown size (nothing changes).
  int SelectResolution(int width, int height);

  void Triangulate(float column, float row, float code, Point3f& point) const;
  void Project(const Point3f& point, float& column, float& row, float& code) const;

  std::pair<int, int> WorkingSize() const;
  std::pair<int, int> CameraResolution() const;
  float CameraMagnification() const;
  float ProjectorMagnification() const;
  float TangentOfAngle() const;
  std::string& LoadedCalibrationText();

  // The model itself, for the calibration readers; call Refresh after changing it.
  Pimpl& Model() { return *model_; }
  const Pimpl& Model() const { return *model_; }
  void Refresh();

 private:
  explicit CalibrationParameters(std::shared_ptr<Pimpl> model);
  // The end of both readers: projector centre from the projector resolution, the
  // half-height working size for a 544 x 480 camera, derived values.
  void FinishRead();
  std::shared_ptr<Pimpl> model_;
};

}  // namespace quarra
