/*
 * Turns a screen point into what the camera reports. ViewFromCorners builds the projective map
 * once from the four corner positions. Project applies that map and then radial distortion about
 * the optical centre, and Observe adds seeded Gaussian noise and drops points that fall off the
 * sensor. AimedCamera and BeyondGridCamera build parameter sets, and WordsOf turns a camera point
 * into 16-bit sample words.
 */
#include "sim/receiver/camera_model.h"

#include <algorithm>
#include <cmath>

namespace wb::receiver {

// The square-to-quadrilateral mapping of projective texture mapping: unit
// square corners (0,0), (1,0), (1,1), (0,1) go to the four given corners.
ProjectiveView ViewFromCorners(const std::array<CameraPoint, 4>& corners) {
  const CameraPoint& p0 = corners[0];
  const CameraPoint& p1 = corners[1];
  const CameraPoint& p2 = corners[2];
  const CameraPoint& p3 = corners[3];
  // sumU and sumV are zero for a parallelogram, which gives g = h = 0 and an affine map. For the
  // unit square itself, det is -1, a = e = 1 and every other coefficient is 0, which is the
  // identity. det is zero when p1, p2 and p3 are collinear.
  const double sumU = p0.u - p1.u + p2.u - p3.u;
  const double sumV = p0.v - p1.v + p2.v - p3.v;
  const double du1 = p1.u - p2.u, du2 = p3.u - p2.u;
  const double dv1 = p1.v - p2.v, dv2 = p3.v - p2.v;
  const double det = du1 * dv2 - du2 * dv1;
  ProjectiveView view{};
  view.g = (sumU * dv2 - sumV * du2) / det;
  view.h = (du1 * sumV - dv1 * sumU) / det;
  view.a = p1.u - p0.u + view.g * p1.u;
  view.b = p3.u - p0.u + view.h * p3.u;
  view.c = p0.u;
  view.d = p1.v - p0.v + view.g * p1.v;
  view.e = p3.v - p0.v + view.h * p3.v;
  view.f = p0.v;
  return view;
}

CameraParameters AimedCamera(double sensorWidth, double sensorHeight) {
  CameraParameters camera;
  // Scales from the defaults. A 2028 x 1200 sensor doubles both axes, so the top-left corner (150,
  // 60) goes to (300, 120). The distortion radius follows the width scale only.
  const double scaleU = sensorWidth / camera.sensorWidth;
  const double scaleV = sensorHeight / camera.sensorHeight;
  for (CameraPoint& corner : camera.corners) corner = {corner.u * scaleU, corner.v * scaleV};
  camera.opticalCentre = {camera.opticalCentre.u * scaleU, camera.opticalCentre.v * scaleV};
  camera.distortionRadius *= scaleU;
  camera.sensorWidth = sensorWidth;
  camera.sensorHeight = sensorHeight;
  return camera;
}

CameraParameters BeyondGridCamera() {
  CameraParameters camera;
  camera.corners = {{{150, 110}, {880, 95}, {905, 690}, {120, 670}}};
  camera.opticalCentre = {512, 384};
  camera.distortionRadius = 512;
  camera.sensorWidth = 1024;
  camera.sensorHeight = 768;
  return camera;
}

CameraWords WordsOf(CameraPoint point) {
  // Rounds, then clamps to the 16-bit range. For example, u 100.3 gives 3209.6, which is stored as
  // 3210, and any negative value is stored as 0.
  const auto word = [](double value) { return static_cast<uint16_t>(std::clamp(std::lround(value), 0L, 65535L)); };
  return {word(point.u * 32.0), word(point.v * 16.0)};
}

CameraModel::CameraModel(const CameraParameters& parameters, uint64_t noiseSeed)
    : parameters_(parameters), view_(ViewFromCorners(parameters.corners)), random_(noiseSeed) {}

CameraPoint CameraModel::Project(double x, double y) const {
  const double s = x / parameters_.screenWidth;
  const double t = y / parameters_.screenHeight;
  const double w = view_.g * s + view_.h * t + 1.0;
  const double ideal_u = (view_.a * s + view_.b * t + view_.c) / w;
  const double ideal_v = (view_.d * s + view_.e * t + view_.f) / w;

  const double du = ideal_u - parameters_.opticalCentre.u;
  const double dv = ideal_v - parameters_.opticalCentre.v;
  // r2 is the squared distance measured in units of distortionRadius. At r = 1, with the default
  // k1 of -0.05 and k2 of 0, the factor is 0.95, which moves the point 5% toward the centre.
  const double r2 = (du * du + dv * dv) / (parameters_.distortionRadius * parameters_.distortionRadius);
  const double factor = 1.0 + parameters_.k1 * r2 + parameters_.k2 * r2 * r2;
  return {parameters_.opticalCentre.u + du * factor, parameters_.opticalCentre.v + dv * factor};
}

bool CameraModel::OnSensor(CameraPoint point) const {
  return point.u >= 0 && point.u < parameters_.sensorWidth && point.v >= 0 && point.v < parameters_.sensorHeight;
}

std::optional<CameraPoint> CameraModel::Observe(double x, double y) {
  CameraPoint point = Project(x, y);
  // With noiseSigma 0 no random numbers are drawn. Noise is added before the sensor test, so a
  // spot near an edge may be seen in one sample and missed in the next.
  if (parameters_.noiseSigma > 0) {
    point.u += parameters_.noiseSigma * Gaussian();
    point.v += parameters_.noiseSigma * Gaussian();
  }
  if (!OnSensor(point)) return std::nullopt;
  return point;
}

// Box-Muller on the generator's raw output: std::normal_distribution differs
// between standard libraries, and a seed must mean the same noise everywhere.
double CameraModel::Gaussian() {
  if (spareGaussian_) {
    const double value = *spareGaussian_;
    spareGaussian_.reset();
    return value;
  }
  // Takes the top 53 bits, offset by half a step, so the value lies strictly between 0 and 1 and
  // log never sees 0. Each fresh pair of draws yields two values, and the second is kept for the
  // next call.
  const auto uniform = [this] { return (static_cast<double>(random_() >> 11) + 0.5) * 0x1.0p-53; };
  const double radius = std::sqrt(-2.0 * std::log(uniform()));
  const double angle = 6.283185307179586 * uniform();
  spareGaussian_ = radius * std::sin(angle);
  return radius * std::cos(angle);
}

}  // namespace wb::receiver
