#pragma once
// Owners of the six records the engine keeps outside the system parameters, bound
// to the registry in the engine's order.
#include "engine/core/config/LockedRecord.h"
#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"

struct BoundRecords {
  quarra::LockedRecord<quarra::RangeImageParameters> rangeImage;
  quarra::LockedRecord<quarra::RtsMergingCatalogsParameters> rts;
  quarra::LockedRecord<quarra::PointCloudParameters> pointCloud;
  quarra::LockedRecord<quarra::FeatureCloudParameters> featureCloud;
  quarra::LockedRecord<quarra::GroupedViewsParameters> groupedViews;
  quarra::LockedRecord<quarra::RefineParameters> refine;

  // Binds in the engine's order; the algorithm record is the system parameters' one.
  void BindAll() {
    auto& manager = quarra::ParameterManager::Instance();
    manager.Bind(&rangeImage);
    manager.Bind(&rts);
    manager.Bind(&pointCloud);
    manager.Bind(&featureCloud);
    manager.Bind(&groupedViews);
    manager.Bind(&quarra::SystemParameters::Instance().Algorithm());
    manager.Bind(&refine);
  }
};
