#pragma once
// How much a seekable stream still holds: readers of outside bytes check the counts
// they are given against it before they allocate anything.
#include <cstdio>

namespace quarra {

// Bytes from the current position to the end; -1 when the stream cannot seek.
inline long long RemainingBytes(std::FILE* stream) {
  const long long here = ftello(stream);
  if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
  const long long end = ftello(stream);
  if (end < 0 || fseeko(stream, here, SEEK_SET) != 0) return -1;
  return end - here;
}

}  // namespace quarra
