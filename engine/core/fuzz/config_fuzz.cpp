// Configuration files of any content: loading must log and keep going, never crash.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engine/core/LockedRecord.h"
#include "engine/core/ParameterManager.h"
#include "engine/core/SystemParameters.h"

namespace {

struct Owners {
  quarra::LockedRecord<quarra::RangeImageParameters> rangeImage;
  quarra::LockedRecord<quarra::RtsMergingCatalogsParameters> rts;
  quarra::LockedRecord<quarra::PointCloudParameters> pointCloud;
  quarra::LockedRecord<quarra::FeatureCloudParameters> featureCloud;
  quarra::LockedRecord<quarra::GroupedViewsParameters> groupedViews;
  quarra::LockedRecord<quarra::RefineParameters> refine;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("odx_config_fuzz_" + std::to_string(::getpid()) + ".json");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static Owners owners;
  auto& manager = quarra::ParameterManager::Instance();
  quarra::ParameterSubject::Instance().Clear();
  manager.Bind(&owners.rangeImage);
  manager.Bind(&owners.rts);
  manager.Bind(&owners.pointCloud);
  manager.Bind(&owners.featureCloud);
  manager.Bind(&owners.groupedViews);
  manager.Bind(&quarra::SystemParameters::Instance().Algorithm());
  manager.Bind(&owners.refine);
  manager.LoadConfigFile(path);
  manager.UpdateParamsForRangeImage(manager.Environment().apertureType);
  manager.VerifyPublished();
  return 0;
}
