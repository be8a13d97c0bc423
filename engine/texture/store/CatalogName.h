#pragma once
// The names catalogs carry in output file names ("upper.jpg", "upper0003").
#include <string>

namespace quarra {

// 0 "lower", 1 "upper", 3 "lower_implant", 4 "upper_implant", 6 "lower_arch_post",
// 7 "upper_arch_post", 101..103 "bite_1".."bite_3"; any other id "UndefinedCatalog".
std::string CatalogName(int catalog);

}  // namespace quarra
