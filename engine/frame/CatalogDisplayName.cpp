/*
 * Maps a catalog id to a string literal, which the caller must not free; ids without a case, such
 * as 2 or 5, get the default text.
 */
#include "engine/frame/CatalogDisplayName.h"

namespace quarra {

const char* CatalogDisplayName(int catalog) {
  switch (catalog) {
    case 0: return "Lower arch";
    case 1: return "upper arch";
    case 3: return "Lower arch implant";
    case 4: return "Upper arch implant";
    case 6: return "Lower arch post";
    case 7: return "Upper arch post";
    case 101: return "Bite 1";
    case 102: return "Bite 2";
    case 103: return "Bite 3";
    default: return "Unkonwn arch";
  }
}

}  // namespace quarra
