/*
 * Converts the upper-left 3x3 block through Eigen and writes w first; translation is ignored, and
 * a zero quaternion is left unnormalised.
 */
#include "engine/registration/imu/MatrixToQuaternion.h"

#include <Eigen/Geometry>

namespace quarra {

void MatrixToQuaternion(const Matrix4x4& m, double out[4]) {
  Eigen::Matrix3d r;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r(row, col) = m(row, col);
  Eigen::Quaterniond q(r);
  if (q.squaredNorm() > 0.0) q.normalize();
  out[0] = q.w();
  out[1] = q.x();
  out[2] = q.y();
  out[3] = q.z();
}

}  // namespace quarra
