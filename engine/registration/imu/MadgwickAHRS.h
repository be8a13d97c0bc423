#pragma once
// Gradient-descent orientation filter on gyroscope and accelerometer readings: the
// gyroscope rates advance the orientation quaternion, and a step along the gradient
// that turns the predicted gravity direction onto the measured one corrects drift.
namespace quarra {

class MadgwickAHRS {
 public:
  // Gyroscope in rad/s; an all-zero accelerometer reading integrates the gyroscope alone.
  void updateIMU(float gx, float gy, float gz, float ax, float ay, float az);

  float sampleFreq = 20.0f;  // Hz
  float beta = 0.1f;         // gain of the gradient step
  float q0 = 1.0f, q1 = 0.0f, q2 = 0.0f, q3 = 0.0f;  // w, x, y, z
};

// 1 / sqrt(x) from the float's bits and one Newton step.
float FastInverseSqrt(float x);

}  // namespace quarra
