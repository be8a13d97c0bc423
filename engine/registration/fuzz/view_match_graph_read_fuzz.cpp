// View match files of any content: reading must refuse or take what is sound, never
// crash or loop by an untrusted count; a graph read must write and count again.
#include <cstdint>
#include <cstdio>

#include "engine/registration/graph/ViewMatchGraph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  quarra::ViewMatchGraph graph;
  graph.ReadFrom(file);
  std::fclose(file);
  std::int32_t matched = 0, failed = 0;
  graph.CountEdges(matched, failed);
  std::size_t edges = 0;
  for (const auto& [a, node] : graph.Nodes()) edges += node.size();
  if (static_cast<std::size_t>(matched) + static_cast<std::size_t>(failed) != edges) __builtin_trap();
  graph.RemoveFailedEdges();
  std::FILE* out = std::tmpfile();
  if (out) {
    graph.WriteTo(out);
    std::fclose(out);
  }
  return 0;
}
