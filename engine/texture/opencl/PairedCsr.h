#pragma once
// Compressed sparse rows of the normal matrix, and the paired form the device product
// reads: rows 2p and 2p + 1 (the u and v rows of one free vertex) share one list of
// columns with a (row 2p, row 2p + 1) value pair per entry.
#include <cstdint>
#include <vector>

#include "engine/texture/lscm/SparseMatrix.h"

namespace quarra {

struct CsrMatrix {
  std::vector<float> values;
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> rowStarts;  // rows + 1, from 0
};

struct ValuePair {
  float first;   // row 2p
  float second;  // row 2p + 1
};

struct PairedCsrMatrix {
  std::vector<ValuePair> values;
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> rowStarts;  // pairs + 1, from 0
};

// Row by row, each row's entries sorted by column (then by value).
CsrMatrix BuildCsr(const SparseMatrix& A);
// The entry count BuildPairedCsr will make, or -1 when a pair's rows differ in length.
std::int64_t CountPairedEntries(const CsrMatrix& csr, std::int32_t pairs);
// For every pair p, the j-th entries of rows 2p and 2p + 1 give one entry when their
// columns are equal, else two (the smaller column first), each with 0 for the other row.
// Rows of unequal length print "i=<p> bug, not same row count" to standard error and
// fail.
bool BuildPairedCsr(const CsrMatrix& csr, std::int32_t pairs, PairedCsrMatrix& paired);

}  // namespace quarra
