#pragma once
// The sparse normal matrix of the least-squares system and its dense vectors.
// A row keeps its (column, value) pairs in insertion order, which is the order the
// product sums them in, and a hash index for look-ups by column.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarra {

class SparseRow {
 public:
  SparseRow();

  // Adds `value` to the entry of `column`, appending it when the row has none. The
  // pair list is searched from its start: rows of the texture systems hold a few tens.
  void Add(std::int32_t column, float value);
  // The value of `column`'s entry; a missing entry is inserted as 0 first.
  float Get(std::int32_t column);
  const std::vector<std::pair<std::int32_t, float>>& Pairs() const { return pairs_; }
  std::size_t Size() const { return pairs_.size(); }

 private:
  std::vector<std::pair<std::int32_t, float>> pairs_;
  std::unordered_map<std::int32_t, float> index_;
};

class SparseMatrix {
 public:
  explicit SparseMatrix(std::int32_t rows = 0) : rows_(rows < 0 ? 0 : rows) {}
  std::int32_t RowCount() const { return static_cast<std::int32_t>(rows_.size()); }
  SparseRow& Row(std::int32_t r) { return rows_[r]; }
  const SparseRow& Row(std::int32_t r) const { return rows_[r]; }

 private:
  std::vector<SparseRow> rows_;
};

struct DenseVector {
  explicit DenseVector(std::int32_t count = 0) : values(count < 0 ? 0 : count, 0.0f) {}
  std::int32_t Count() const { return static_cast<std::int32_t>(values.size()); }
  float& operator[](std::int32_t i) { return values[i]; }
  float operator[](std::int32_t i) const { return values[i]; }
  float* Data() { return values.data(); }
  const float* Data() const { return values.data(); }

  std::vector<float> values;
};

}  // namespace quarra
