#pragma once
// The names of the catalogs in the exports' log lines.
namespace quarra {

// "Lower arch", "upper arch", ... "Bite 3"; "Unkonwn arch" for any other id.
const char* CatalogDisplayName(int catalog);

}  // namespace quarra
