/*
 * Turns a catalog id into its file name word; unlisted ids such as 2 or 5 share one fallback,
 * which cannot tell them apart.
 */
#include "engine/texture/store/CatalogName.h"

namespace quarra {

std::string CatalogName(int catalog) {
  switch (catalog) {
    case 0: return "lower";
    case 1: return "upper";
    case 3: return "lower_implant";
    case 4: return "upper_implant";
    case 6: return "lower_arch_post";
    case 7: return "upper_arch_post";
    case 101: return "bite_1";
    case 102: return "bite_2";
    case 103: return "bite_3";
    default: return "UndefinedCatalog";
  }
}

}  // namespace quarra
