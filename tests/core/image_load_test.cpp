/*
 * Checks Image_LoadFile against fixture pictures written to a temporary directory: a hand-built
 * 24-bit BMP, a PNG and a TIFF saved with Qt, a GIF from picture::EncodeFile, and a JPEG. Each
 * lossless loader must give a 3 × 2 Rgba8 image stored bottom row first as R, G, B, A bytes, with
 * the given gamma as a tag and a border whose alpha is 1. The JPEG is checked for orientation
 * only, within colour margins. Unreadable inputs, from a missing file to a directory, must give
 * null.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <fstream>
#include <vector>

#include "core/image_buffer.h"
#include "platform/picture.h"
#include "tests/platform/temp_dir.h"

namespace {

struct Rgb {
  int r, g, b;
};

// The 3 x 2 fixture: top row red, green, blue; bottom row two greys and white.
constexpr Rgb kTop[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
constexpr Rgb kBottom[3] = {{16, 32, 48}, {64, 80, 96}, {255, 255, 255}};

// What Image_LoadFile must store: the bottom row first, bytes R, G, B, A.
std::vector<uint8_t> ExpectedRgba() {
  // Loops over the bottom row then the top, matching the image's bottom-up storage. Alpha is 255
  // because no fixture carries transparency.
  std::vector<uint8_t> out;
  for (const Rgb* row : {kBottom, kTop}) {
    for (int x = 0; x < 3; ++x)
      out.insert(out.end(), {uint8_t(row[x].r), uint8_t(row[x].g), uint8_t(row[x].b), 255});
  }
  return out;
}

QImage FixtureImage() {
  QImage image(3, 2, QImage::Format_RGB32);
  for (int x = 0; x < 3; ++x) {
    image.setPixel(x, 0, qRgb(kTop[x].r, kTop[x].g, kTop[x].b));
    image.setPixel(x, 1, qRgb(kBottom[x].r, kBottom[x].g, kBottom[x].b));
  }
  return image;
}

// A 24-bit BMP written byte by byte: its rows are stored bottom-up and padded to 4 bytes.
std::string FixtureBmp() {
  const auto le32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(v >> (8 * i) & 0xFF);
  };
  std::string bmp = "BM";
  // File size is 54 header bytes plus two rows of 12, since each row of 3 pixels × 3 bytes = 9 is
  // padded to 12.
  le32(bmp, 54 + 2 * 12);
  le32(bmp, 0);
  le32(bmp, 54);
  le32(bmp, 40);
  // Width 3 and a positive height of 2, which in BMP means rows are stored bottom-up.
  le32(bmp, 3);
  le32(bmp, 2);
  // One plane and 24 bits per pixel, as two little-endian 16-bit fields.
  bmp += std::string{1, 0, 24, 0};
  // Six zero fields complete the 40-byte info header.
  for (int i = 0; i < 6; ++i) le32(bmp, 0);
  for (const Rgb* row : {kBottom, kTop}) {
    // BMP stores each pixel as blue, green, red.
    for (int x = 0; x < 3; ++x) bmp += std::string{char(row[x].b), char(row[x].g), char(row[x].r)};
    bmp += std::string(3, '\0');
  }
  return bmp;
}

std::vector<uint8_t> Pixels(const T_ImageBuffer* image) {
  T_ImageDesc desc;
  EXPECT_EQ(Image_GetDesc(image, &desc), kStatusOk);
  std::vector<uint8_t> out(size_t(desc.width) * desc.height * 4);
  EXPECT_EQ(Image_ReadPixels(image, out.data(), 0, 0), kStatusOk);
  return out;
}

TEST(ImageLoad, EveryLosslessFormatLoadsBottomUpAsRgba) {
  TempDir dir;
  std::ofstream(dir.path() / "a.bmp", std::ios::binary) << FixtureBmp();
  const QImage fixture = FixtureImage();
  ASSERT_TRUE(fixture.save(QString::fromStdString((dir.path() / "a.png").string()), "png"));
  ASSERT_TRUE(fixture.save(QString::fromStdString((dir.path() / "a.tiff").string()), "tiff"));
  // Qt writes no GIF: the giflib encoder does (exact for a picture of six colours).
  std::vector<uint32_t> words;
  for (const Rgb* row : {kTop, kBottom}) {
    for (int x = 0; x < 3; ++x)
      words.push_back(uint32_t(row[x].r) << 16 | uint32_t(row[x].g) << 8 | uint32_t(row[x].b));
  }
  ASSERT_TRUE(picture::EncodeFile(dir.File(u"a.gif"), picture::Format::Gif, 3, 2, words.data()));

  for (const char16_t* name : {u"a.bmp", u"a.png", u"a.tiff", u"a.gif"}) {
    const std::u16string path = dir.File(name);
    T_ImageBuffer* image = Image_LoadFile(path.c_str(), 2.2f);
    ASSERT_NE(image, nullptr) << std::string(path.begin(), path.end());
    T_ImageDesc desc;
    Image_GetDesc(image, &desc);
    EXPECT_EQ(desc.width, 3u);
    EXPECT_EQ(desc.height, 2u);
    EXPECT_EQ(desc.format, kPixelRgba8);
    for (uint32_t g : desc.gamma) EXPECT_EQ(g, 22000u);
    EXPECT_EQ(desc.border[0], 0.0f);
    EXPECT_EQ(desc.border[2], 0.0f);
    EXPECT_EQ(desc.border[3], 1.0f);
    EXPECT_EQ(Pixels(image), ExpectedRgba()) << std::string(path.begin(), path.end());

    // v = 0 addresses the bottom of the picture, v near 1 its top.
    T_Vector4f c;
    ASSERT_NE(Image_Sample(image, &c, 0.9f, 0.99f, kWrapRepeat, kWrapRepeat, kFilterNearest), nullptr);
    EXPECT_EQ(c.x, 0.0f);
    // u = 0.9 and v = 0.99 pick texel (2, 1), the top-right blue pixel, since row 1 is the
    // picture's top. 255 through the 2.2 table is 1.0000001.
    EXPECT_EQ(c.z, 1.0000001f);  // blue 255 through the 2.2 table
    Image_Destroy(image);
  }
}

TEST(ImageLoad, JpegLoadsTheRightWayUp) {
  TempDir dir;
  QImage image(16, 32, QImage::Format_RGB32);
  image.fill(qRgb(230, 20, 20));
  // Rows 16 to 31 of the QImage, its lower half, turn blue, and the upper half stays red.
  for (int y = 16; y < 32; ++y) {
    for (int x = 0; x < 16; ++x) image.setPixel(x, y, qRgb(20, 20, 230));
  }
  ASSERT_TRUE(image.save(QString::fromStdString((dir.path() / "a.jpg").string()), "jpeg"));
  T_ImageBuffer* loaded = Image_LoadFile(dir.File(u"a.jpg").c_str(), 1.8f);
  ASSERT_NE(loaded, nullptr);
  T_ImageDesc desc;
  Image_GetDesc(loaded, &desc);
  EXPECT_EQ(desc.gamma[0], 17999u);  // 1.8 in single precision is 1.7999999523
  const std::vector<uint8_t> px = Pixels(loaded);
  const uint8_t* bottom = px.data() + (2 * 16 + 8) * 4;  // image row 2: the picture's blue part
  const uint8_t* top = px.data() + (29 * 16 + 8) * 4;    // image row 29: its red part
  // JPEG is lossy, so colours are checked with margins rather than exactly.
  EXPECT_GT(bottom[2], 200);
  EXPECT_LT(bottom[0], 50);
  EXPECT_GT(top[0], 200);
  EXPECT_LT(top[2], 50);
  EXPECT_EQ(top[3], 255);
  Image_Destroy(loaded);
}

TEST(ImageLoad, WhatCannotBeLoadedGivesNull) {
  TempDir dir;
  std::ofstream(dir.path() / "noise.png", std::ios::binary) << std::string(300, '\x11');
  // Only the first 40 bytes of the BMP remain, which cuts its header short.
  std::ofstream(dir.path() / "cut.bmp", std::ios::binary) << FixtureBmp().substr(0, 40);
  std::filesystem::create_directory(dir.path() / "dir.png");
  for (const char16_t* name : {u"missing.png", u"noise.png", u"cut.bmp", u"dir.png"}) {
    EXPECT_EQ(Image_LoadFile(dir.File(name).c_str(), 2.2f), nullptr);
  }
  EXPECT_EQ(Image_LoadFile(nullptr, 2.2f), nullptr);
  EXPECT_EQ(Image_LoadFile(u"", 2.2f), nullptr);
}

}  // namespace
