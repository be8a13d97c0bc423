// The machine's shared documents folder, base of the client's log folder.
#pragma once

#include <filesystem>

namespace RV {

// $ODONTEX_COMMON_DOCUMENTS, else $XDG_DATA_HOME, else ~/.local/share (empty values count as unset).
std::filesystem::path common_documents_folder();

}  // namespace RV
