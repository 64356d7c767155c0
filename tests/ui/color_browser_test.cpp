/*
 * Checks the colour browser's two free conversion functions between RGB and HSV, with every
 * component in 0..1. They are tested against tables of known colours, by round trips around the
 * hue circle, and on inputs that are nearly equal or out of range. RgbToHsv gives red a hue of 1,
 * not 0, and HsvToRgb treats hue 0 and hue 1 alike.
 */
#include "ui/color_browser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Holds either an HSV or an RGB colour; each Case's field name says which.
struct Triple {
  float a, b, c;
};

// Used for the tabled cases; the round-trip test sets its own, looser bound for hue.
constexpr float kTolerance = 1e-5f;

TEST(ColorBrowserModel, HsvToRgbFollowsTheSineRamps) {
  // Hue 0 and hue 1 both give pure red; saturation 0 gives a grey at the value, whatever the hue.
  struct Case {
    Triple hsv, rgb;
  } cases[] = {{{0, 1, 1}, {1, 0, 0}},
               {{1.0f / 6, 1, 1}, {1, 1, 0}},
               {{1.0f / 12, 1, 1}, {1, 0.5f, 0}},
               {{1.0f / 3, 1, 1}, {0, 1, 0}},
               {{2.0f / 3, 1, 1}, {0, 0, 1}},
               {{0.5f, 1, 0.5f}, {0, 0.5f, 0.5f}},
               {{0.3f, 0, 0.7f}, {0.7f, 0.7f, 0.7f}},
               {{0.9f, 0, 0.25f}, {0.25f, 0.25f, 0.25f}},
               {{0, 0.5f, 1}, {1, 0.5f, 0.5f}},
               {{1, 1, 1}, {1, 0, 0}}};
  for (const Case& c : cases) {
    float r, g, b;
    ColorBrowser_HsvToRgb(c.hsv.a, c.hsv.b, c.hsv.c, &r, &g, &b);
    EXPECT_NEAR(r, c.rgb.a, kTolerance) << c.hsv.a;
    EXPECT_NEAR(g, c.rgb.b, kTolerance) << c.hsv.a;
    EXPECT_NEAR(b, c.rgb.c, kTolerance) << c.hsv.a;
  }
}

TEST(ColorBrowserModel, RgbToHsvInvertsTheRamps) {
  // Saturation is (max − min) / max and value is max: for (0.8, 0.2, 0.2) that is 0.6 / 0.8 = 0.75
  // and 0.8, with hue 1 because red is the largest. Black and grey give hue 0.
  struct Case {
    Triple rgb, hsv;
  } cases[] = {{{1, 0.5f, 0}, {1.0f / 12, 1, 1}},
               {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
               {{0, 0, 0}, {0, 0, 0}},
               {{1, 0, 0}, {1, 1, 1}},
               {{0, 1, 0}, {1.0f / 3, 1, 1}},
               {{0, 0, 1}, {2.0f / 3, 1, 1}},
               {{1, 1, 0}, {1.0f / 6, 1, 1}},
               {{0, 1, 1}, {0.5f, 1, 1}},
               {{1, 0, 1}, {5.0f / 6, 1, 1}},
               {{0.8f, 0.2f, 0.2f}, {1, 0.75f, 0.8f}}};
  for (const Case& c : cases) {
    float h, s, v;
    ColorBrowser_RgbToHsv(c.rgb.a, c.rgb.b, c.rgb.c, &h, &s, &v);
    EXPECT_NEAR(h, c.hsv.a, kTolerance) << c.rgb.a << " " << c.rgb.b << " " << c.rgb.c;
    EXPECT_NEAR(s, c.hsv.b, kTolerance);
    EXPECT_NEAR(v, c.hsv.c, kTolerance);
  }
}

TEST(ColorBrowserModel, RoundTripsAroundTheWholeCircle) {
  // Hues run from 1/400 to 399/400 and skip 0, which would come back as 1 because red converts to
  // hue 1.
  for (int i = 1; i < 400; ++i) {
    const float h = float(i) / 400.0f;
    for (const float s : {0.25f, 0.6f, 1.0f}) {
      float r, g, b, h2, s2, v2;
      ColorBrowser_HsvToRgb(h, s, 0.8f, &r, &g, &b);
      ColorBrowser_RgbToHsv(r, g, b, &h2, &s2, &v2);
      // Hue is allowed 2e-3, while saturation and value are held to 1e-5 and 1e-6.
      EXPECT_NEAR(h2, h, 2e-3f) << h << " " << s;
      EXPECT_NEAR(s2, s, 1e-5f);
      EXPECT_NEAR(v2, 0.8f, 1e-6f);
    }
  }
}

TEST(ColorBrowserModel, NearlyEqualChannelsNeverGiveNaN) {
  // The cases cover channels differing only in their last bits, values near the smallest normal
  // float, values near the float limit, and values outside 0..1; each must give numbers, with a
  // hue within 0..1.
  const float tiny = 1e-38f;
  const Triple colours[] = {{1, 1 - 1e-7f, 1 - 2e-7f},
                            {tiny, 2 * tiny, 0},
                            {0.3f, 0.3f + 1e-8f, 0.3f - 3e-8f},
                            {1e30f, 1e30f * 0.999999f, 0},
                            {-1, 0.5f, 2}};
  for (const Triple& c : colours) {
    float h, s, v;
    ColorBrowser_RgbToHsv(c.a, c.b, c.c, &h, &s, &v);
    EXPECT_FALSE(std::isnan(h) || std::isnan(s) || std::isnan(v)) << c.a << " " << c.b << " " << c.c;
    EXPECT_GE(h, 0.0f);
    EXPECT_LE(h, 1.0f);
  }
}

}  // namespace
