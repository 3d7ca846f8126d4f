#pragma once
// The receiver's camera: where a light spot on the screen lands in camera
// coordinates (u, v). A projective view of the screen (the four screen
// corners as the camera sees them), then radial lens distortion about the
// optical centre, then seeded noise. docs/camera-model.md derives the formula.
//
// Self-contained (standard library only) so that tools can use it alone.
#include <array>
#include <cstdint>
#include <optional>
#include <random>

namespace wb::receiver {

struct CameraPoint {
  double u = 0;
  double v = 0;
};

struct CameraParameters {
  // Screen in pixels; (0, 0) is the top-left pixel corner.
  double screenWidth = 1024;
  double screenHeight = 768;
  // Undistorted camera position of the screen corners: top-left, top-right,
  // bottom-right, bottom-left. A slight keystone, the way a unit mounted
  // above the board sees it, and a margin at every edge of the sensor: a
  // well-aimed installation on the 1014 x 600 sensor of a type 0x41 board.
  std::array<CameraPoint, 4> corners{{{150, 60}, {880, 50}, {905, 560}, {120, 550}}};
  // Radial distortion: factor 1 + k1 r^2 + k2 r^4 with r the distance from
  // the optical centre divided by distortionRadius. Negative k1 is barrel.
  CameraPoint opticalCentre{507, 300};
  double distortionRadius = 507;
  double k1 = -0.05;
  double k2 = 0.0;
  // Standard deviation of the Gaussian noise added per sample, camera units.
  double noiseSigma = 0.25;
  // The sensor: spots outside 0 <= u < sensorWidth, 0 <= v < sensorHeight are
  // not seen at all.
  double sensorWidth = 1014;
  double sensorHeight = 600;
};

// The same well-aimed installation on a sensor of another size: the default
// corners, optical centre and distortion radius scaled to it, so the screen
// keeps the same share of the view and the same margins in per cent.
CameraParameters AimedCamera(double sensorWidth, double sensorHeight);

// A camera aimed too wide for a type 0x41 board: a 1024 x 768 sensor whose
// view puts the screen's bottom corners at v 670..690, below the 600 rows the
// driver's tables cover. For the tests of samples that fall off the tables.
CameraParameters BeyondGridCamera();

// The projective map of the unit square onto the corner quadrilateral:
// u' = (a s + b t + c) / (g s + h t + 1), v' = (d s + e t + f) / (g s + h t + 1).
struct ProjectiveView {
  double a, b, c, d, e, f, g, h;
};
ProjectiveView ViewFromCorners(const std::array<CameraPoint, 4>& corners);

// Sample words as the board forms them before masking: X = u * 32, Y = v * 16.
struct CameraWords {
  uint16_t x = 0;
  uint16_t y = 0;
};
CameraWords WordsOf(CameraPoint point);

class CameraModel {
 public:
  explicit CameraModel(const CameraParameters& parameters = {}, uint64_t noiseSeed = 1);

  const CameraParameters& Parameters() const { return parameters_; }
  // Noise-free camera position of a screen point in pixels.
  CameraPoint Project(double x, double y) const;
  // Project plus noise; nullopt when the spot falls outside the sensor.
  std::optional<CameraPoint> Observe(double x, double y);
  bool OnSensor(CameraPoint point) const;

 private:
  double Gaussian();

  CameraParameters parameters_;
  ProjectiveView view_;
  std::mt19937_64 random_;
  std::optional<double> spareGaussian_;
};

}  // namespace wb::receiver
