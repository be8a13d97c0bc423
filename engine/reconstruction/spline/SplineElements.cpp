/*
 * Represents a spline function as integer weights of canonical pieces per cell. The constructor
 * places the function, adds its mirror images and then clears the margins. UpSample and
 * DifferentiateElements derive new weights from the result without changing it.
 */
#include "engine/reconstruction/spline/SplineElements.h"

namespace quarra::poisson {
namespace {
// Adds b to the pieces of the function of offset o that fall inside the cells;
// true when any did.
bool Place(std::vector<std::array<std::int32_t, 3>>& cells, int o, int b) {
  const int r = static_cast<int>(cells.size());
  bool reached = false;
  for (int k = 0; k < 3; ++k) {
    // Piece 0 rises in the cell before o, piece 1 covers o itself and piece 2 falls in the cell
    // after.
    const int cell = o - 1 + k;
    if (cell < 0 || cell >= r) continue;
    cells[static_cast<std::size_t>(cell)][static_cast<std::size_t>(k)] += b;
    reached = true;
  }
  return reached;
}
}  // namespace

SplineElements::SplineElements(int r, int o, int b, int clear) {
  cells.assign(r > 0 ? static_cast<std::size_t>(r) : 0, {0, 0, 0});
  denominator = 1;
  Place(cells, o, 1);
  if (b != 0) {
    // The first two calls add whole-period translates, the last two the images mirrored at the low
    // and high face. With r = 4, o = 0 the image at -1 reaches cell 0 through its piece 2.
    AddLeftReflection(o - 2 * r, b);
    AddRightReflection(o + 2 * r, b);
    AddLeftReflection(-o - 1, b);
    AddRightReflection(2 * r - o - 1, b);
  }
  for (int i = 0; i < clear && i < r; ++i) {
    cells[static_cast<std::size_t>(i)] = {0, 0, 0};
    cells[static_cast<std::size_t>(r - 1 - i)] = {0, 0, 0};
  }
}

void SplineElements::AddLeftReflection(int o, int b) {
  const int r = Resolution();
  if (r <= 0) return;
  while (Place(cells, o, b)) o -= 2 * r;
}

void SplineElements::AddRightReflection(int o, int b) {
  const int r = Resolution();
  if (r <= 0) return;
  while (Place(cells, o, b)) o += 2 * r;
}

SplineElements SplineElements::UpSample() const {
  SplineElements fine;
  fine.cells.assign(2 * cells.size(), {0, 0, 0});
  fine.denominator = denominator * 4;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::int32_t c0 = cells[i][0], c1 = cells[i][1], c2 = cells[i][2];
    auto& a = fine.cells[2 * i];
    auto& b = fine.cells[2 * i + 1];
    // Each half of a coarse piece is a combination of fine pieces in quarters, hence the
    // denominator. Weights {1, 1, 1} become 4 everywhere, which over 4 is still 1.
    a[0] += c0 + 3 * c1;
    a[1] += 3 * c1 + c2;
    a[2] += c1 + 3 * c2;
    b[0] += 3 * c0 + c1;
    b[1] += c0 + 3 * c1;
    b[2] += 3 * c1 + c2;
  }
  return fine;
}

SplineDerivativeElements DifferentiateElements(const SplineElements& e) {
  SplineDerivativeElements d;
  d.denominator = e.denominator;
  d.cells.resize(e.cells.size());
  for (std::size_t i = 0; i < e.cells.size(); ++i)
    d.cells[i] = {e.cells[i][0] - e.cells[i][1], e.cells[i][1] - e.cells[i][2]};
  return d;
}

}  // namespace quarra::poisson
