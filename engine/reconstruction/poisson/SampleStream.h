#pragma once
// The oriented samples the octree is built from, read in as many passes as needed.
// The refine stage's point stream has exactly these operations; until it is in the
// tree the reconstruction reads samples through this interface of its own, and the
// entry will hand that stream in through a thin adapter.
#include <functional>

namespace quarra::poisson {

class SampleStream {
 public:
  virtual ~SampleStream() = default;
  // Back to the first sample.
  virtual void Rewind() = 0;
  // The next sample's position and its normal scaled by the sample's confidence;
  // false after the last one.
  virtual bool NextPoint(double position[3], double normal[3]) = 0;
  // Whether the position (as read from the stream) lies in a region of interest.
  virtual bool IsInRegion(const double position[3]) const {
    (void)position;
    return false;
  }
};

// The refine run's stop check, asked between the stages of the reconstruction; the
// default never stops.
using StopCheck = std::function<bool()>;

}  // namespace quarra::poisson
