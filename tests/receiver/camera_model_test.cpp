/*
 * Checks the camera model that maps screen pixels to camera coordinates. With distortion and noise
 * off, the screen's corners land exactly on the configured quadrilateral and the screen centre
 * lands where its diagonals cross. Radial distortion scales each offset from the optical centre by
 * 1 + k1 r² + k2 r⁴, with r measured in units of distortionRadius. Noise repeats for a given seed
 * and has the configured spread. Points off the sensor give no observation, and WordsOf turns u·32
 * and v·16 into rounded 16-bit words, clamped at 0 and 65535.
 */
#include "sim/receiver/camera_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wb::receiver {
namespace {

// Zeroes both radial coefficients and the noise, so Project is a pure projective map and results
// can be checked to 1e-9.
CameraParameters Undistorted() {
  CameraParameters p;
  p.k1 = 0;
  p.k2 = 0;
  p.noiseSigma = 0;
  return p;
}

TEST(CameraModel, ScreenCornersLandOnTheConfiguredCorners) {
  const CameraModel camera(Undistorted());
  const CameraParameters& p = camera.Parameters();
  // Corner i of the screen must pair with p.corners[i]: top-left, top-right, bottom-right,
  // bottom-left.
  const double corners[4][2] = {{0, 0}, {p.screenWidth, 0}, {p.screenWidth, p.screenHeight}, {0, p.screenHeight}};
  for (int i = 0; i < 4; ++i) {
    const CameraPoint c = camera.Project(corners[i][0], corners[i][1]);
    EXPECT_NEAR(c.u, p.corners[i].u, 1e-9) << "corner " << i;
    EXPECT_NEAR(c.v, p.corners[i].v, 1e-9) << "corner " << i;
  }
}

// A projective view keeps straight lines straight: the screen centre, where
// the screen's diagonals cross, lands where the quadrilateral's diagonals cross.
TEST(CameraModel, ScreenCentreLandsOnTheCrossingOfTheDiagonals) {
  const CameraModel camera(Undistorted());
  const auto& q = camera.Parameters().corners;
  // Solve q0 + s (q2 - q0) = q1 + t (q3 - q1) for s.
  const double ax = q[2].u - q[0].u, ay = q[2].v - q[0].v;
  const double bx = q[3].u - q[1].u, by = q[3].v - q[1].v;
  const double cx = q[1].u - q[0].u, cy = q[1].v - q[0].v;
  // Cross products give s = (c × b) / (a × b), the fraction along the diagonal from q0 to q2 where
  // the two diagonals meet.
  const double s = (cx * by - cy * bx) / (ax * by - ay * bx);
  // Presumes the default screen is 1024 by 768, so (512, 384) is its centre.
  const CameraPoint centre = camera.Project(512, 384);
  EXPECT_NEAR(centre.u, q[0].u + s * ax, 1e-9);
  EXPECT_NEAR(centre.v, q[0].v + s * ay, 1e-9);
}

TEST(CameraModel, RadialDistortionScalesTheOffsetFromTheOpticalCentre) {
  CameraParameters p = Undistorted();
  // The identity view: camera units equal screen pixels.
  p.corners = {{{0, 0}, {1024, 0}, {1024, 768}, {0, 768}}};
  p.opticalCentre = {512, 384};
  p.distortionRadius = 512;
  p.k1 = -0.05;
  p.k2 = 0.01;
  const CameraModel camera(p);

  // (1000, 700): offset (488, 316), r^2 = (488^2 + 316^2) / 512^2 = 1.28937,
  // factor 1 - 0.05 r^2 + 0.01 r^4 = 0.952156.
  const double r2 = (488.0 * 488.0 + 316.0 * 316.0) / (512.0 * 512.0);
  const double factor = 1 - 0.05 * r2 + 0.01 * r2 * r2;
  const CameraPoint c = camera.Project(1000, 700);
  EXPECT_NEAR(c.u, 512 + 488 * factor, 1e-9);
  EXPECT_NEAR(c.v, 384 + 316 * factor, 1e-9);
  // Worked by hand: 512 + 488 × 0.952156 ≈ 976.652 and 384 + 316 × 0.952156 ≈ 684.881.
  EXPECT_NEAR(c.u, 976.6523, 1e-4);  // the same, worked by hand
  EXPECT_NEAR(c.v, 684.8814, 1e-4);

  // With a zero offset the factor has nothing to scale, so the optical centre maps onto itself
  // exactly.
  const CameraPoint centre = camera.Project(512, 384);
  EXPECT_DOUBLE_EQ(centre.u, 512);
  EXPECT_DOUBLE_EQ(centre.v, 384);
}

TEST(CameraModel, NoiseIsSeededAndOfTheConfiguredSize) {
  CameraParameters p;
  p.noiseSigma = 0.5;
  // a and b share seed 42 and must draw the same noise; c uses seed 43 and must differ at least
  // once.
  CameraModel a(p, 42), b(p, 42), c(p, 43);
  // Project adds no noise, so this point is the exact reference for the samples.
  const CameraPoint exact = a.Project(300, 200);
  double sum = 0, sumSquares = 0;
  bool differs = false;
  constexpr int kSamples = 4000;
  for (int i = 0; i < kSamples; ++i) {
    const auto pa = a.Observe(300, 200);
    const auto pb = b.Observe(300, 200);
    const auto pc = c.Observe(300, 200);
    ASSERT_TRUE(pa && pb && pc);
    EXPECT_EQ(pa->u, pb->u);
    differs = differs || pa->u != pc->u;
    sum += pa->u - exact.u;
    sumSquares += (pa->u - exact.u) * (pa->u - exact.u);
  }
  EXPECT_TRUE(differs);
  // With 4000 samples the standard error of the mean is about 0.5 / √4000 ≈ 0.008, so these
  // tolerances leave a wide margin.
  EXPECT_NEAR(sum / kSamples, 0.0, 0.05);
  EXPECT_NEAR(std::sqrt(sumSquares / kSamples), 0.5, 0.05);
}

TEST(CameraModel, SpotsOffTheSensorAreNotSeen) {
  CameraParameters p = Undistorted();
  // Shifting the quad left sends screen x = 0 to u = -100, so points near the left edge fall off
  // the sensor.
  p.corners = {{{-100, 0}, {900, 0}, {900, 700}, {-100, 700}}};
  CameraModel camera(p);
  EXPECT_FALSE(camera.Observe(10, 300));  // u < 0
  EXPECT_TRUE(camera.Observe(500, 300));
}

TEST(CameraModel, WordsAreUTimes32AndVTimes16Rounded) {
  const CameraWords w = WordsOf({600.3, 400.03});
  // 600.3 × 32 = 19209.6 rounds up; 400.03 × 16 = 6400.48 rounds down.
  EXPECT_EQ(w.x, 19210);  // 19209.6
  EXPECT_EQ(w.y, 6400);   // 6400.48
  EXPECT_EQ(WordsOf({-3, 5000}).x, 0);
  EXPECT_EQ(WordsOf({-3, 5000}).y, 65535);
}

}  // namespace
}  // namespace wb::receiver
