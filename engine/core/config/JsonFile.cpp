#include "engine/core/config/JsonFile.h"

#include <fstream>
#include <ios>
#include <stdexcept>

#include "engine/core/util/Log.h"

namespace quarra {

bool JsonFile::Load(nlohmann::json& document, const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    QLOG_ERROR("Cannot open configuration file: {}", path.string());
    return false;
  }
  try {
    file.exceptions(std::ios::badbit);
    document.clear();
    nlohmann::json parsed;
    file >> parsed;
    document = std::move(parsed);
    file.close();
    return true;
  } catch (const nlohmann::json::parse_error& error) {
    QLOG_ERROR("JSON parse error: {}", error.what());
  } catch (const std::ios_base::failure& error) {
    QLOG_ERROR("Exception {} file", error.what());
  } catch (const std::exception& error) {
    QLOG_ERROR("{}", error.what());
  }
  return false;
}

}  // namespace quarra
