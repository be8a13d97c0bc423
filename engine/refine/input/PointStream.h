#pragma once
// The oriented samples a surface reconstruction reads, one at a time, as many passes
// as it needs.
namespace quarra {

class PointStream {
 public:
  virtual ~PointStream() = default;
  // Back to the first sample.
  virtual void Rewind() = 0;
  // The next sample's position and its normal scaled by the sample's confidence;
  // false, with nothing written, after the last one.
  virtual bool NextPoint(double position[3], double normal[3]) = 0;
  // Whether the position lies in the region of interest that is reconstructed at the
  // finer depth; a stream without regions has none.
  virtual bool IsInRegion(const double position[3]) const {
    (void)position;
    return false;
  }
};

}  // namespace quarra
