/*
 * Stores each row entry twice, in an insertion-ordered list and a hash index, and changes both
 * together.
 */
#include "engine/texture/lscm/SparseMatrix.h"

namespace quarra {

SparseRow::SparseRow() : index_(8) { index_.max_load_factor(1.0f); }

void SparseRow::Add(std::int32_t column, float value) {
  for (auto& pair : pairs_)
    if (pair.first == column) {
      pair.second += value;
      index_[column] += value;
      return;
    }
  pairs_.emplace_back(column, value);
  index_.emplace(column, value);
}

float SparseRow::Get(std::int32_t column) {
  const auto found = index_.find(column);
  if (found != index_.end()) return found->second;
  // Reading an absent column inserts a zero entry, so Get can lengthen the row.
  pairs_.emplace_back(column, 0.0f);
  index_.emplace(column, 0.0f);
  return 0.0f;
}

}  // namespace quarra
