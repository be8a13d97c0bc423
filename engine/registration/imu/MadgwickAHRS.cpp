/*
 * Advances an orientation quaternion by one sample: the gyroscope gives its rate of change, and a
 * usable accelerometer reading subtracts a normalised gradient step scaled by beta. The sum is
 * integrated over 1 / sampleFreq seconds and brought back to about unit length. The state is
 * carried from call to call, so samples must come in time order and sampleFreq must be nonzero.
 */
#include "engine/registration/imu/MadgwickAHRS.h"

#include <cstdint>
#include <cstring>

namespace quarra {

float FastInverseSqrt(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = 0x5F3759DFu - (bits >> 1);
  float y;
  std::memcpy(&y, &bits, sizeof y);
  // For x = 0 the product vanishes and the result is a large finite number, not infinity.
  return y * (1.5f - 0.5f * x * y * y);
}

void MadgwickAHRS::updateIMU(float gx, float gy, float gz, float ax, float ay, float az) {
  // Rate of change of the quaternion: half of q times the pure quaternion of the rates.
  float qDot0 = 0.5f * (-q1 * gx - q2 * gy - q3 * gz);
  float qDot1 = 0.5f * (q0 * gx + q2 * gz - q3 * gy);
  float qDot2 = 0.5f * (q0 * gy - q1 * gz + q3 * gx);
  float qDot3 = 0.5f * (q0 * gz + q1 * gy - q2 * gx);

  if (!(ax == 0.0f && ay == 0.0f && az == 0.0f)) {
    const float an = FastInverseSqrt(ax * ax + ay * ay + az * az);
    ax *= an;
    ay *= an;
    az *= an;
    const float _2q0 = 2.0f * q0, _2q1 = 2.0f * q1, _2q2 = 2.0f * q2, _2q3 = 2.0f * q3;
    const float _4q0 = 4.0f * q0, _4q1 = 4.0f * q1, _4q2 = 4.0f * q2;
    const float _8q1 = 8.0f * q1, _8q2 = 8.0f * q2;
    const float q0q0 = q0 * q0, q1q1 = q1 * q1, q2q2 = q2 * q2, q3q3 = q3 * q3;
    // Gradient of the squared misfit between predicted and measured gravity.
    float s0 = _4q0 * q2q2 + _2q2 * ax + _4q0 * q1q1 - _2q1 * ay;
    float s1 = _4q1 * q3q3 - _2q3 * ax + 4.0f * q0q0 * q1 - _2q0 * ay - _4q1 + _8q1 * q1q1 + _8q1 * q2q2 + _4q1 * az;
    float s2 = 4.0f * q0q0 * q2 + _2q0 * ax + _4q2 * q3q3 - _2q3 * ay - _4q2 + _8q2 * q1q1 + _8q2 * q2q2 + _4q2 * az;
    float s3 = 4.0f * q1q1 * q3 - _2q1 * ax + 4.0f * q2q2 * q3 - _2q2 * ay;
    // A gradient of exactly zero therefore stays zero here; an infinite factor would turn the
    // quaternion into NaN.
    const float sn = FastInverseSqrt(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
    s0 *= sn;
    s1 *= sn;
    s2 *= sn;
    s3 *= sn;
    qDot0 -= beta * s0;
    qDot1 -= beta * s1;
    qDot2 -= beta * s2;
    qDot3 -= beta * s3;
  }

  q0 += qDot0 / sampleFreq;
  q1 += qDot1 / sampleFreq;
  q2 += qDot2 / sampleFreq;
  q3 += qDot3 / sampleFreq;
  const float qn = FastInverseSqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
  q0 *= qn;
  q1 *= qn;
  q2 *= qn;
  q3 *= qn;
}

}  // namespace quarra
