// Configuration files of any content: loading must log and keep going, never crash.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engine/core/config/tests/bound_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The process id keeps fuzzers running in parallel from overwriting each other's file.
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("odx_config_fuzz_" + std::to_string(::getpid()) + ".json");
  {
    // The inner block closes the stream, so the bytes are on file before loading starts.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Static, so the records outlive the bindings that stay registered between runs.
  static BoundRecords owners;
  auto& manager = quarra::ParameterManager::Instance();
  quarra::ParameterSubject::Instance().Clear();
  owners.BindAll();
  manager.LoadConfigFile(path);
  manager.UpdateParamsForRangeImage(manager.Environment().apertureType);
  manager.VerifyPublished();
  return 0;
}
