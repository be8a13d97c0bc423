#pragma once
// Shared helpers of the octree tests: random adaptive trees, a lookup of nodes by
// depth and offsets for brute-force comparisons, and a capture of console lines.
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/reconstruction/poisson/Console.h"
#include "engine/refine/tests/support/SampleListStream.h"
#include "engine/reconstruction/poisson/NodeAllocator.h"
#include "engine/reconstruction/poisson/OctNode.h"

namespace quarra::poisson::testing {

using Key = std::tuple<int, int, int, int>;  // depth, x, y, z

inline Key KeyOf(const OctNode& n) { return {n.Depth(), n.Offset(0), n.Offset(1), n.Offset(2)}; }

inline std::map<Key, OctNode*> IndexTree(OctNode& root) {
  std::map<Key, OctNode*> index;
  for (OctNode* n = NextNode(&root, nullptr); n; n = NextNode(&root, n)) index[KeyOf(*n)] = n;
  return index;
}

inline OctNode* Find(const std::map<Key, OctNode*>& index, int d, int x, int y, int z) {
  auto it = index.find({d, x, y, z});
  return it == index.end() ? nullptr : it->second;
}

// Splits leaves at random: every node above `maxDepth` gets children with probability p.
inline void GrowRandomTree(OctNode& root, int maxDepth, double p, unsigned seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution split(p);
  std::vector<OctNode*> stack{&root};
  while (!stack.empty()) {
    OctNode* n = stack.back();
    stack.pop_back();
    if (n->Depth() >= maxDepth || !(n->Depth() == 0 || split(rng))) continue;
    n->initChildren();
    for (int c = 0; c < 8; ++c) stack.push_back(&n->children[c]);
  }
}

// Collects console lines while alive.
class ConsoleLines {
 public:
  ConsoleLines() {
    SetConsoleCaptureForTesting([this](ConsoleStream s, const std::string& text) { lines.emplace_back(s, text); });
  }
  ~ConsoleLines() { SetConsoleCaptureForTesting(nullptr); }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& [s, t] : lines) n += t == text;
    return n;
  }
  std::vector<std::pair<ConsoleStream, std::string>> lines;
};

// Each test starts with heap children, a fresh allocator and counter 0.
struct FreshAllocator {
  FreshAllocator() { Reset(); }
  ~FreshAllocator() { Reset(); }
  static void Reset() {
    useNodeAllocator = false;
    nodeAllocator.FailBlockAllocationForTesting(0);
    nodeAllocator.ResetAllocator();
    SetNodeCounter(0);
  }
};

// Oriented samples on a sphere of radius 10 about the origin, normals outwards.
class SphereSamples : public quarra::testing::SampleListStream {
 public:
  SphereSamples(int count, unsigned seed) : SampleListStream(quarra::testing::SphereSampleList(count, 10, seed)) {}
};

}  // namespace quarra::poisson::testing
