#pragma once
// The accumulated plane error of a vertex for quadric-error edge collapse: for a plane
// a·x + b·y + c·z + d = 0 of weight w the entries w·a², w·ab, w·ac, w·ad, w·b², w·bc,
// w·bd, w·c², w·cd, w·d², w; sums add entry by entry.
namespace quarra {

struct Quadric {
  double q[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

  Quadric() = default;
  static Quadric FromPlane(double a, double b, double c, double d, double weight);

  Quadric& operator+=(const Quadric& other);
  friend Quadric operator+(Quadric left, const Quadric& right) { return left += right; }

  double Weight() const { return q[10]; }
  // The squared distance to the planes averaged over the weight (not a number for
  // weight 0).
  double Evaluate(const float p[3]) const;
  // Divides by the weight, which becomes 1; weight 0 leaves the quadric unchanged.
  void Normalize();
  // The point of least error: the 3×3 block solved by LU with implicit row scaling
  // and partial pivoting. False for a row of zeros or a zero pivot.
  bool OptimalPoint(float out[3]) const;
};

}  // namespace quarra
