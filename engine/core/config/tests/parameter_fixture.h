#pragma once
// Owners of the seven parameter records, bound to a freshly cleared registry, and
// a scratch folder for configuration files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/core/config/tests/bound_records.h"

class ParameterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quarra::ParameterSubject::Instance().Clear();
    quarra::SystemParameters::Instance().Algorithm().Set(quarra::AlgorithmParameters{});
    folder_ = std::filesystem::temp_directory_path() /
              ("odx_params_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    quarra::ParameterSubject::Instance().Clear();
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path Write(const std::string& text) {
    auto path = folder_ / "config.json";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A document of the current version with every section present and disabled.
  static nlohmann::json Document() {
    nlohmann::json doc = {{"Version", {{"major", 1}, {"minor", 1}}}};
    for (const char* s : {"ExternalParameters", "RangeImageParameters", "RtsMergingCatalogsParameters",
                          "GroupedViewsParameters", "FeatureCloudParameters", "PointCloudParameters",
                          "AlgorithmParameters", "RefineParameters"})
      doc[s] = {{"enable", false}};
    return doc;
  }

  BoundRecords records_;
  std::filesystem::path folder_;
};
