/*
 * Converts the sparse matrix to compressed rows and then joins each two neighbouring rows into one
 * list of value pairs. BuildCsr comes first, since the pairing compares columns position by
 * position and counts on sorted rows. CountPairedEntries applies the same comparison without
 * storing anything.
 */
#include "engine/texture/opencl/PairedCsr.h"

#include <algorithm>
#include <cstdio>

namespace quarra {

CsrMatrix BuildCsr(const SparseMatrix& A) {
  CsrMatrix csr;
  csr.rowStarts.reserve(static_cast<std::size_t>(A.RowCount()) + 1);
  csr.rowStarts.push_back(0);
  std::vector<std::pair<std::int32_t, float>> row;
  for (std::int32_t r = 0; r < A.RowCount(); ++r) {
    row = A.Row(r).Pairs();
    // Sorting acts on the local vector, so the matrix keeps its own entry order.
    std::sort(row.begin(), row.end());
    for (const auto& [c, v] : row) {
      csr.columns.push_back(c);
      csr.values.push_back(v);
    }
    csr.rowStarts.push_back(static_cast<std::int32_t>(csr.columns.size()));
  }
  return csr;
}

std::int64_t CountPairedEntries(const CsrMatrix& csr, std::int32_t pairs) {
  std::int64_t count = 0;
  for (std::int32_t p = 0; p < pairs; ++p) {
    const std::int32_t a = csr.rowStarts[2 * p], b = csr.rowStarts[2 * p + 1];
    const std::int32_t k = b - a;
    if (csr.rowStarts[2 * p + 2] - b != k) return -1;
    count += k;
    // Each position gives one entry, counted above, and a second where the columns differ.
    for (std::int32_t j = 0; j < k; ++j) count += csr.columns[a + j] != csr.columns[b + j] ? 1 : 0;
  }
  return count;
}

bool BuildPairedCsr(const CsrMatrix& csr, std::int32_t pairs, PairedCsrMatrix& paired) {
  paired = PairedCsrMatrix{};
  paired.rowStarts.reserve(static_cast<std::size_t>(pairs) + 1);
  paired.rowStarts.push_back(0);
  for (std::int32_t p = 0; p < pairs; ++p) {
    const std::int32_t a = csr.rowStarts[2 * p], b = csr.rowStarts[2 * p + 1];
    const std::int32_t k = b - a;
    if (csr.rowStarts[2 * p + 2] - b != k) {
      std::fprintf(stderr, "i=%d bug, not same row count\n", p);
      return false;
    }
    // Positions are matched, not columns. Columns {2, 5} and {5, 7} give 2, 5, 5, 7: column 5
    // appears twice, each time with a zero for the other row, and the product still adds up
    // correctly.
    for (std::int32_t j = 0; j < k; ++j) {
      const std::int32_t ca = csr.columns[a + j], cb = csr.columns[b + j];
      const float va = csr.values[a + j], vb = csr.values[b + j];
      if (ca == cb) {
        paired.columns.push_back(ca);
        paired.values.push_back({va, vb});
      } else if (ca < cb) {
        paired.columns.insert(paired.columns.end(), {ca, cb});
        paired.values.insert(paired.values.end(), {ValuePair{va, 0.0f}, ValuePair{0.0f, vb}});
      } else {
        paired.columns.insert(paired.columns.end(), {cb, ca});
        paired.values.insert(paired.values.end(), {ValuePair{0.0f, vb}, ValuePair{va, 0.0f}});
      }
    }
    paired.rowStarts.push_back(static_cast<std::int32_t>(paired.columns.size()));
  }
  return true;
}

}  // namespace quarra
