#include "platform/picture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <gif_lib.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/temp_dir.h"
#include "tests/support/heap_watch.h"

namespace {

using picture::Format;

struct Rgb {
  int r, g, b;
};

// Pixel (x, y), y from the top, of a decoded picture (stored bottom row first).
Rgb At(const picture::RgbaPicture& p, uint32_t x, uint32_t y) {
  const uint8_t* px = p.rgba.data() + (size_t(p.height - 1 - y) * p.width + x) * 4;
  return {px[0], px[1], px[2]};
}

uint8_t AlphaAt(const picture::RgbaPicture& p, uint32_t x, uint32_t y) {
  return p.rgba[(size_t(p.height - 1 - y) * p.width + x) * 4 + 3];
}

// Words in the DIB layout, 0xXXRRGGBB, with a fourth byte the encoders must ignore.
uint32_t Word(Rgb c, uint8_t fourth = 0x5A) {
  return uint32_t(fourth) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Big-endian 32 bits and the CRC of PNG chunks, for pictures made byte by byte.
std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A 7 x 5 picture: every pixel differs, including pure white and black.
std::vector<uint32_t> Pattern(std::vector<Rgb>* colors) {
  std::vector<uint32_t> words;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      Rgb c{(x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * 101 + y * 3) % 256};
      if (x == 0 && y == 0) c = {255, 255, 255};
      if (x == 6 && y == 4) c = {0, 0, 0};
      colors->push_back(c);
      words.push_back(Word(c, uint8_t(x * 30)));
    }
  }
  return words;
}

TEST(PictureEncode, LosslessFormatsRoundTripExactly) {
  TempDir dir;
  std::vector<Rgb> colors;
  const std::vector<uint32_t> words = Pattern(&colors);
  struct Case {
    Format format;
    const char16_t* name;
  };
  // GIF is exact here: the picture has fewer than 256 colours and each palette entry is the
  // mean of the pixels that chose it.
  for (const Case c : {Case{Format::Bmp, u"a.bmp"}, Case{Format::Png, u"a.png"}, Case{Format::Tiff, u"a.tif"},
                       Case{Format::Gif, u"a.gif"}}) {
    ASSERT_TRUE(picture::EncodeFile(dir.File(c.name), c.format, 7, 5, words.data()));
    const auto decoded = picture::DecodeFile(dir.File(c.name));
    ASSERT_NE(decoded, nullptr) << int(c.format);
    ASSERT_EQ(decoded->width, 7u);
    ASSERT_EQ(decoded->height, 5u);
    for (uint32_t y = 0; y < 5; ++y) {
      for (uint32_t x = 0; x < 7; ++x) {
        const Rgb got = At(*decoded, x, y);
        const Rgb want = colors[y * 7 + x];
        EXPECT_EQ(got.r, want.r) << int(c.format) << " at " << x << "," << y;
        EXPECT_EQ(got.g, want.g) << int(c.format) << " at " << x << "," << y;
        EXPECT_EQ(got.b, want.b) << int(c.format) << " at " << x << "," << y;
        EXPECT_EQ(AlphaAt(*decoded, x, y), 255) << "saved pictures are opaque";
      }
    }
  }
}

TEST(PictureEncode, JpegKeepsFlatQuadrantsAndTheirPlaces) {
  TempDir dir;
  // 32 x 32 in four flat 16 x 16 quadrants: every JPEG block, luma and subsampled chroma,
  // is flat, so only quantisation of the block averages remains, and the decoder's smooth
  // chroma upsampling near the quadrants' edges, which the check leaves out.
  const Rgb quadrant[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {230, 230, 120}};
  std::vector<uint32_t> words(32 * 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) words[y * 32 + x] = Word(quadrant[(y / 16) * 2 + x / 16]);
  }
  ASSERT_TRUE(picture::EncodeFile(dir.File(u"q.jpg"), Format::Jpeg, 32, 32, words.data()));
  EXPECT_EQ(ReadBytes(dir.path() / "q.jpg").substr(0, 2), "\xFF\xD8");
  const auto decoded = picture::DecodeFile(dir.File(u"q.jpg"));
  ASSERT_NE(decoded, nullptr);
  const auto inner = [](int c) { return c % 16 >= 3 && c % 16 <= 12; };
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (!inner(x) || !inner(y)) continue;
      const Rgb got = At(*decoded, x, y);
      const Rgb want = quadrant[(y / 16) * 2 + x / 16];
      EXPECT_NEAR(got.r, want.r, 6) << x << "," << y;
      EXPECT_NEAR(got.g, want.g, 6) << x << "," << y;
      EXPECT_NEAR(got.b, want.b, 6) << x << "," << y;
    }
  }
}

TEST(PictureEncode, GifWithManyColoursStaysClose) {
  TempDir dir;
  std::vector<uint32_t> words(64 * 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) words[y * 64 + x] = Word({x * 4, y * 4, (x + y) * 2});
  }
  ASSERT_TRUE(picture::EncodeFile(dir.File(u"g.gif"), Format::Gif, 64, 64, words.data()));
  EXPECT_EQ(ReadBytes(dir.path() / "g.gif").substr(0, 3), "GIF");
  const auto decoded = picture::DecodeFile(dir.File(u"g.gif"));
  ASSERT_NE(decoded, nullptr);
  double error = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Rgb got = At(*decoded, x, y);
      error += std::abs(got.r - x * 4) + std::abs(got.g - y * 4) + std::abs(got.b - (x + y) * 2);
    }
  }
  EXPECT_LT(error / (64 * 64 * 3), 8.0);  // 4096 colours in a palette of 256
}

TEST(PictureEncode, ReplacesTheTargetWithoutLeavingTemporaryFiles) {
  TempDir dir;
  const uint32_t white = Word({255, 255, 255});
  WriteBytes(dir.path() / "t.png", "old contents");
  ASSERT_TRUE(picture::EncodeFile(dir.File(u"t.png"), Format::Png, 1, 1, &white));
  EXPECT_EQ(ReadBytes(dir.path() / "t.png").substr(1, 3), "PNG");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PictureEncode, RefusesWhatCannotBeWritten) {
  TempDir dir;
  const uint32_t pixel = 0;
  WriteBytes(dir.path() / "keep.png", "old contents");
  std::filesystem::create_directory(dir.path() / "folder");
  struct Case {
    std::u16string path;
    uint32_t w, h;
    const uint32_t* pixels;
  };
  const Case cases[] = {
      {dir.File(u"keep.png"), 1, 1, nullptr},
      {dir.File(u"keep.png"), 0, 1, &pixel},
      {dir.File(u"keep.png"), 1, 0, &pixel},
      {dir.File(u"keep.png"), picture::kMaxSide + 1, 1, &pixel},
      {dir.File(u"missing/x.png"), 1, 1, &pixel},
      {dir.File(u"folder"), 1, 1, &pixel},
      {u"", 1, 1, &pixel},
      {dir.File(u"keep.png") + u'\0' + u"x", 1, 1, &pixel},
  };
  for (const Case& c : cases) {
    for (Format f : {Format::Bmp, Format::Png, Format::Jpeg, Format::Gif, Format::Tiff}) {
      EXPECT_FALSE(picture::EncodeFile(c.path, f, c.w, c.h, c.pixels));
    }
  }
  EXPECT_EQ(ReadBytes(dir.path() / "keep.png"), "old contents");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

constexpr Format kAllFormats[] = {Format::Bmp, Format::Png, Format::Jpeg, Format::Gif, Format::Tiff};

// A disk that fills up (a file-size limit, which binds root too) at every format and at
// small sizes, where the whole picture sits in a writer's buffer until the end: the save
// fails, the old file is whole and nothing is left beside it.
TEST(PictureEncode, AFullDiskFailsTheSaveAndKeepsTheOldFile) {
  TempDir dir;
  const std::vector<uint32_t> words(64 * 64, Word({10, 200, 30}));
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  for (Format f : kAllFormats) {
    for (rlim_t limit : {rlim_t{0}, rlim_t{20}}) {
      SCOPED_TRACE(int(f) * 100 + int(limit));
      WriteBytes(dir.path() / "old.pic", "old contents");
      struct rlimit limited = saved;
      limited.rlim_cur = limit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
      filesave::Status status = filesave::Status::Ok;
      const bool ok = picture::EncodeFile(dir.File(u"old.pic"), f, 64, 64, words.data(), &status);
      setrlimit(RLIMIT_FSIZE, &saved);
      EXPECT_FALSE(ok);
      EXPECT_EQ(status, filesave::Status::WriteFailed);
      EXPECT_EQ(ReadBytes(dir.path() / "old.pic"), "old contents");
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
  }
  signal(SIGXFSZ, previous);
}

// The save rule every save shares: a pipe is not replaced (nor waited on), a read-only file
// is kept, and a link gets the picture in the file it names.
TEST(PictureEncode, FollowsTheSaveRuleForPipesLinksAndReadOnlyFiles) {
  TempDir dir;
  const uint32_t pixel = Word({1, 2, 3});
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  WriteBytes(dir.path() / "locked.png", "locked");
  ASSERT_EQ(chmod((dir.path() / "locked.png").c_str(), 0444), 0);
  WriteBytes(dir.path() / "user.png", "old");
  std::filesystem::create_symlink("user.png", dir.path() / "link.png");
  for (Format f : kAllFormats) {
    filesave::Status status = filesave::Status::Ok;
    EXPECT_FALSE(picture::EncodeFile(dir.File(u"pipe"), f, 1, 1, &pixel, &status));
    EXPECT_EQ(status, filesave::Status::NotRegularFile);
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "pipe"));
    EXPECT_FALSE(picture::EncodeFile(dir.File(u"locked.png"), f, 1, 1, &pixel, &status));
    EXPECT_EQ(status, filesave::Status::ReadOnly);
    EXPECT_EQ(ReadBytes(dir.path() / "locked.png"), "locked");
    std::filesystem::remove(dir.path() / "user.png");
    WriteBytes(dir.path() / "user.png", "old");
    EXPECT_TRUE(picture::EncodeFile(dir.File(u"link.png"), f, 1, 1, &pixel, &status));
    EXPECT_EQ(status, filesave::Status::Ok);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.png"));
    const auto decoded = picture::DecodeFile(dir.File(u"user.png"));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width, 1u);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

// The header decides: a picture whose decoding would pass the budget is refused before a
// pixel is decoded, whatever its file size.
TEST(PictureDecode, RefusesPicturesOverTheBudgetFromTheHeader) {
  TempDir dir;
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(qRgb(9, 8, 7));
  ASSERT_TRUE(image.save(QString::fromStdString((dir.path() / "p.png").string()), "png"));
  const uint64_t needed = picture::DecodingBytes(300, 200);
  EXPECT_EQ(picture::DecodeFile(dir.File(u"p.png"), needed - 1), nullptr);
  EXPECT_NE(picture::DecodeFile(dir.File(u"p.png"), needed), nullptr);
  // A size no count can hold reads as more than any budget.
  EXPECT_EQ(picture::DecodingBytes(UINT32_MAX, UINT32_MAX), UINT64_MAX);

  // A 57-byte PNG whose header claims 30000 x 30000 (3.6 GB decoded): refused at once,
  // without the reader's allocation. Peak memory shows it.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const auto chunk = [&](const char* type, const std::string& data) {
    const std::string body = std::string(type, 4) + data;
    png += Be32(uint32_t(data.size())) + body + Be32(Crc32(body));
  };
  chunk("IHDR", Be32(30000) + Be32(30000) + std::string("\x08\x06\x00\x00\x00", 5));
  chunk("IEND", "");
  WriteBytes(dir.path() / "claims.png", png);
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(picture::DecodeFile(dir.File(u"claims.png")), nullptr);
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // kB
}

// A reader that cannot tell the size before decoding (MNG) keeps to the budget too: a
// hundred bytes announcing 3 x 167772162 pixels are refused before the reader makes a
// picture of nearly 2 GB and fills it.
TEST(PictureDecode, ReadersThatCannotTellTheSizeKeepToTheBudget) {
  if (!heap_watch::Available()) GTEST_SKIP() << "needs AddressSanitizer's allocation hooks";
  TempDir dir;
  const uint32_t pixels[6] = {};
  ASSERT_TRUE(picture::EncodeFile(dir.File(u"p.png"), Format::Png, 3, 2, pixels));
  std::string mng = ReadBytes(dir.path() / "p.png");
  mng.replace(0, 8, "\x8AMNG\r\n\x1A\n", 8);  // a PNG stream in an MNG file
  mng.replace(20, 4, Be32(167772162));        // IHDR's height
  mng.replace(29, 4, Be32(Crc32(mng.substr(12, 17))));
  WriteBytes(dir.path() / "tall.mng", mng);
  const heap_watch::Largest largest;
  EXPECT_EQ(picture::DecodeFile(dir.File(u"tall.mng"), uint64_t{64} << 20), nullptr);
  EXPECT_LT(largest.Bytes(), size_t{64} << 20);
}

TEST(PictureDecode, KeepsAlphaAndPutsTheTopRowLast) {
  TempDir dir;
  // Written by Qt's own writer, independent of the encoder above.
  QImage image(2, 2, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(255, 0, 0, 255));
  image.setPixel(1, 0, qRgba(0, 255, 0, 128));
  image.setPixel(0, 1, qRgba(0, 0, 255, 0));
  image.setPixel(1, 1, qRgba(10, 20, 30, 40));
  ASSERT_TRUE(image.save(QString::fromStdString((dir.path() / "a.png").string()), "png"));
  const auto decoded = picture::DecodeFile(dir.File(u"a.png"));
  ASSERT_NE(decoded, nullptr);
  const std::vector<uint8_t> expected = {0,   0, 255, 0,   10, 20,  30, 40,  // the picture's bottom row
                                         255, 0, 0,   255, 0,  255, 0,  128};
  EXPECT_EQ(decoded->rgba, expected);
}

TEST(PictureDecode, FindsTheFormatByContentAndReadsNonAsciiNames) {
  TempDir dir;
  const uint32_t red = Word({255, 0, 0});
  const std::u16string name = dir.File(u"t\u00EBxture \u6F22.bmp");
  ASSERT_TRUE(picture::EncodeFile(name, Format::Png, 1, 1, &red));  // PNG bytes, .bmp name
  const auto decoded = picture::DecodeFile(name);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->rgba, (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / std::filesystem::path(u8"t\u00EBxture \u6F22.bmp")));
}

TEST(PictureDecode, LargePicturesWithinTheSideLimitLoad) {
  // Above Qt's default decoding limit of 128 MB, far below the side limit.
  TempDir dir;
  QImage image(8200, 4100, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  image.setPixel(8199, 0, qRgb(250, 0, 0));
  ASSERT_TRUE(image.save(QString::fromStdString((dir.path() / "large.png").string()), "png", 100));
  const auto decoded = picture::DecodeFile(dir.File(u"large.png"));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->width, 8200u);
  EXPECT_EQ(At(*decoded, 8199, 0).r, 250);
  EXPECT_EQ(At(*decoded, 0, 4099).b, 3);
}

TEST(PictureDecode, TriesWindowsPathsWithSlashes) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "maps");
  const uint32_t blue = Word({0, 0, 255});
  ASSERT_TRUE(picture::EncodeFile(dir.File(u"maps/wood.png"), Format::Png, 1, 1, &blue));
  const auto decoded = picture::DecodeFile(dir.File(u"maps\\wood.png"));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->rgba, (std::vector<uint8_t>{0, 0, 255, 255}));
  // A file whose name holds a backslash is taken as it stands.
  const uint32_t red = Word({255, 0, 0});
  ASSERT_TRUE(picture::EncodeFile(dir.File(u"maps\\wood.png"), Format::Png, 1, 1, &red));
  EXPECT_EQ(picture::DecodeFile(dir.File(u"maps\\wood.png"))->rgba, (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(picture::DecodeFile(dir.File(u"maps\\none.png")), nullptr);
}

// A BMP whose height is negated stores its rows top first.
std::string TopDown(std::string bmp) {
  int32_t height = 0;
  std::memcpy(&height, bmp.data() + 22, 4);
  height = -height;
  std::memcpy(bmp.data() + 22, &height, 4);
  return bmp;
}

// A BMP cut short after its first rows is read by Qt without complaint; the rows it lacks
// must not show whatever the heap held: they read as opaque black, the same on every heap.
TEST(PictureDecode, RowsMissingFromACutBmpAreBlack) {
  if (!heap_watch::Available()) GTEST_SKIP() << "needs AddressSanitizer's allocation hooks";
  TempDir dir;
  constexpr uint32_t kSide = 40;
  const std::vector<uint32_t> words(kSide * kSide, Word({200, 100, 50}));
  ASSERT_TRUE(picture::EncodeFile(dir.File(u"whole.bmp"), Format::Bmp, kSide, kSide, words.data()));
  const std::string bmp = ReadBytes(dir.path() / "whole.bmp");
  for (const bool topDown : {false, true}) {
    // Rows of 120 bytes: the first 10 stored and half of the 11th are kept.
    WriteBytes(dir.path() / "cut.bmp", (topDown ? TopDown(bmp) : bmp).substr(0, 54 + 10 * 120 + 60));
    for (const unsigned char fill : {0x00, 0xFF, 0x5A}) {
      SCOPED_TRACE(int(fill) + 1000 * topDown);
      std::unique_ptr<picture::RgbaPicture> decoded;
      {
        const heap_watch::Fill scope(fill);
        decoded = picture::DecodeFile(dir.File(u"cut.bmp"));
      }
      ASSERT_NE(decoded, nullptr);
      ASSERT_EQ(decoded->width, kSide);
      ASSERT_EQ(decoded->height, kSide);
      for (uint32_t y = 0; y < kSide; ++y) {
        const uint32_t stored = topDown ? y : kSide - 1 - y;  // the row's place in the file
        if (stored == 10) continue;                           // the half row: whatever the reader makes of it
        const Rgb want = stored < 10 ? Rgb{200, 100, 50} : Rgb{0, 0, 0};
        for (uint32_t x = 0; x < kSide; ++x) {
          const Rgb got = At(*decoded, x, y);
          ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && AlphaAt(*decoded, x, y) == 255)
              << x << "," << y << ": " << got.r << " " << got.g << " " << got.b;
        }
      }
    }
  }
}

// A top-down BMP announces its height negated; the budget still decides from the header,
// before the reader makes the picture.
TEST(PictureDecode, TopDownBmpsAreBudgetedFromTheHeader) {
  if (!heap_watch::Available()) GTEST_SKIP() << "needs AddressSanitizer's allocation hooks";
  TempDir dir;
  std::vector<uint32_t> words(600 * 400);
  for (size_t i = 0; i < words.size(); ++i) words[i] = Word({int(i % 251), int(i / 600 % 256), 7});
  ASSERT_TRUE(picture::EncodeFile(dir.File(u"up.bmp"), Format::Bmp, 600, 400, words.data()));
  WriteBytes(dir.path() / "down.bmp", TopDown(ReadBytes(dir.path() / "up.bmp")));
  const uint64_t needed = picture::DecodingBytes(600, 400);
  {
    const heap_watch::Largest largest;
    EXPECT_EQ(picture::DecodeFile(dir.File(u"down.bmp"), needed - 1), nullptr);
    EXPECT_LT(largest.Bytes(), 600u * 400u) << "a block the size of the picture was made";
  }
  const auto up = picture::DecodeFile(dir.File(u"up.bmp"), needed);
  const auto down = picture::DecodeFile(dir.File(u"down.bmp"), needed);
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);
  ASSERT_EQ(down->height, 400u);
  for (uint32_t y = 0; y < 400; ++y) {
    const Rgb a = At(*up, 17, y);
    const Rgb b = At(*down, 17, 399 - y);
    EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << y;
  }
}

// A GIF of one frame with its own four-colour table (red, green, blue, white), written with
// giflib; `indices` holds the frame's rows top-down, stored interlaced when asked.
struct GifFrame {
  int left, top, width, height;
  bool interlace;
  int transparent;  // -1: none
  std::vector<GifPixelType> indices;
};

bool WriteGif(const std::filesystem::path& path, int screenWidth, int screenHeight, GifFrame frame) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) return false;
  const GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  bool ok = EGifPutScreenDesc(gif, screenWidth, screenHeight, 2, 0, nullptr) == GIF_OK;
  if (ok && frame.transparent >= 0) {
    const GifByteType control[4] = {0x01, 0, 0, GifByteType(frame.transparent)};
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, map) ==
                 GIF_OK;
  std::vector<int> order;
  for (const auto& [first, step] : frame.interlace
                                       ? std::vector<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                                       : std::vector<std::pair<int, int>>{{0, 1}})
    for (int row = first; row < frame.height; row += step) order.push_back(row);
  for (int row : order)
    ok = ok &&
         EGifPutLine(gif, frame.indices.data() + size_t(row) * size_t(frame.width), frame.width) == GIF_OK;
  GifFreeMapObject(map);
  return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// Every pixel of a GIF is decided: what the first frame does not cover (smaller than the
// screen, partly outside it) and its transparent colour read as transparent black, never as
// leftover memory; interlaced rows land in place.
TEST(PictureDecode, GifPixelsTheFirstFrameLeavesAreTransparent) {
  TempDir dir;
  const Rgb kColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const struct Case {
    const char* name;
    int screenWidth, screenHeight;
    GifFrame frame;
  } cases[] = {
      {"inside", 5, 4, {1, 1, 2, 2, false, -1, {0, 1, 2, 3}}},
      {"past the edges", 4, 3, {2, 1, 3, 3, false, -1, {0, 1, 2, 3, 0, 1, 2, 3, 0}}},
      {"transparent colour", 3, 2, {0, 0, 3, 2, false, 1, {0, 1, 2, 1, 3, 1}}},
      {"interlaced", 2, 11, {0, 0, 1, 11, true, -1, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const heap_watch::Fill fill(0xA5);
    ASSERT_TRUE(WriteGif(dir.path() / "f.gif", c.screenWidth, c.screenHeight, c.frame));
    const auto decoded = picture::DecodeFile(dir.File(u"f.gif"));
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->width, uint32_t(c.screenWidth));
    ASSERT_EQ(decoded->height, uint32_t(c.screenHeight));
    for (int y = 0; y < c.screenHeight; ++y) {
      for (int x = 0; x < c.screenWidth; ++x) {
        const int fx = x - c.frame.left, fy = y - c.frame.top;
        const bool covered = fx >= 0 && fy >= 0 && fx < c.frame.width && fy < c.frame.height;
        const int index = covered ? c.frame.indices[size_t(fy * c.frame.width + fx)] : -1;
        const bool shown = covered && index != c.frame.transparent;
        const Rgb want = shown ? kColours[index] : Rgb{0, 0, 0};
        const Rgb got = At(*decoded, uint32_t(x), uint32_t(y));
        EXPECT_EQ(got.r, want.r) << x << "," << y;
        EXPECT_EQ(got.g, want.g) << x << "," << y;
        EXPECT_EQ(got.b, want.b) << x << "," << y;
        EXPECT_EQ(AlphaAt(*decoded, uint32_t(x), uint32_t(y)), shown ? 255 : 0) << x << "," << y;
      }
    }
  }
  // A first frame with no pixels at all (0 x 5, its own colour table, a clear code and the
  // end code) says nothing: refused like an undecodable file.
  WriteBytes(dir.path() / "empty.gif", std::string("GIF89a\x05\x00\x03\x00\x00\x00\x00"
                                                   "\x2C\x00\x00\x00\x00\x00\x00\x05\x00\x81"
                                                   "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF"
                                                   "\x02\x01\x2C\x00\x3B",
                                                   40));
  EXPECT_EQ(picture::DecodeFile(dir.File(u"empty.gif")), nullptr);
}

// A GIF whose screen has a two-colour table and one frame at (left, top), of which only the
// first `pixels` pixels are stored, all of colour 0 (10, 200, 30), in LZW at its best ratio:
// each code one pixel longer than the one before, up to the longest the 12-bit table holds,
// then that one again and again. 65535 x 65535 pixels take 1.6 MB. Written by hand: giflib's
// encoder clears its table when it is full, which doubles the bytes, and takes the pixels
// one by one.
std::string SingleColourGif(int screenWidth, int screenHeight, int left, int top, int width, int height,
                            bool interlace, uint64_t pixels) {
  const auto le16 = [](int v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  std::string gif = "GIF89a" + le16(screenWidth) + le16(screenHeight) + std::string("\x80\x00\x00", 3) +
                    std::string("\x0A\xC8\x1E\xFF\xFF\xFF", 6);
  gif += "\x2C" + le16(left) + le16(top) + le16(width) + le16(height) + char(interlace ? 0x40 : 0) + '\x02';
  // Codes of 2-bit pixels: 4 clears the table, 5 ends the data, 6 onwards are runs the table
  // learns; the code width grows with the table as giflib's decoder widens it.
  std::string data;
  uint64_t bits = 0;
  int held = 0, codeBits = 3, nextCode = 6, widenAbove = 8;
  const auto put = [&](int code) {
    bits |= uint64_t(code) << held;
    for (held += codeBits; held >= 8; held -= 8, bits >>= 8) data += char(bits & 0xFF);
    if (nextCode < 4097 && ++nextCode > widenAbove && codeBits < 12) widenAbove <<= 1, ++codeBits;
  };
  put(4);
  codeBits = 3, nextCode = 6, widenAbove = 8;
  // The k-th code stands for k + 1 pixels: code 0 for one, code n + 4 for a run of n, which
  // the table learns as the code is read; 4095, a run of 4091, is its last.
  for (uint64_t k = 0, rest = pixels; rest > 0; ++k) {
    const uint64_t run = std::min<uint64_t>({k + 1, 4091, rest});
    put(run == 1 ? 0 : int(run) + 4);
    rest -= run;
  }
  put(5);
  if (held > 0) data += char(bits & 0xFF);
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    gif += char(n) + data.substr(i, n);
  }
  return gif + std::string("\x00\x3B", 2);
}

// A frame larger than the screen is read only down to the last row the screen shows, in the
// order it is stored: the files hold nothing after that row, and they decode. What must be
// read to get there is held to the budget like a picture of that size.
TEST(PictureDecode, AGifFrameIsReadOnlyDownToTheLastRowTheScreenShows) {
  TempDir dir;
  constexpr int kWidth = 40, kHeight = 30;
  const struct Case {
    const char* name;
    int screenWidth, screenHeight, left, top;
    bool interlace;
    int rowsStored;
  } cases[] = {
      {"rows in order", 3, 2, 0, 0, false, 2},
      {"in order, from row 1 of the screen", 3, 4, 1, 1, false, 3},
      {"interlaced, first row only", 3, 1, 0, 0, true, 1},
      // Three passes whole (rows 0, 8, .. 24; 4, 12, .. 28; 2, 6, .. 26), then row 1.
      {"interlaced, down to row 1", 3, 2, 0, 0, true, 16},
      {"below the screen", 3, 2, 0, 2, false, 0},
      {"right of the screen", 3, 2, 3, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.path() / "f.gif", SingleColourGif(c.screenWidth, c.screenHeight, c.left, c.top, kWidth,
                                                     kHeight, c.interlace, uint64_t(c.rowsStored) * kWidth));
    const auto decoded = picture::DecodeFile(dir.File(u"f.gif"));
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->width, uint32_t(c.screenWidth));
    ASSERT_EQ(decoded->height, uint32_t(c.screenHeight));
    for (int y = 0; y < c.screenHeight; ++y) {
      for (int x = 0; x < c.screenWidth; ++x) {
        const bool covered = x >= c.left && y >= c.top;
        const Rgb got = At(*decoded, uint32_t(x), uint32_t(y));
        const Rgb want = covered ? Rgb{10, 200, 30} : Rgb{0, 0, 0};
        EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
        EXPECT_EQ(AlphaAt(*decoded, uint32_t(x), uint32_t(y)), covered ? 255 : 0) << x << "," << y;
      }
    }
    if (c.rowsStored == 0) continue;
    const uint64_t needed = picture::DecodingBytes(kWidth, uint32_t(c.rowsStored));
    EXPECT_EQ(picture::DecodeFile(dir.File(u"f.gif"), needed - 1), nullptr);
    EXPECT_NE(picture::DecodeFile(dir.File(u"f.gif"), needed), nullptr);
  }
}

// 1.6 MB holding a frame of 65535 x 65535 pixels over a screen of one or two: it costs what
// the screen shows, or is refused when an interlaced frame would have to be read through
// its first three passes (half its rows) to reach the second row.
TEST(PictureDecode, AHugeGifFrameOverATinyScreenCostsLittle) {
  TempDir dir;
  const struct Case {
    bool interlace;
    int screenHeight;
    bool decodes;
  } cases[] = {{false, 1, true}, {false, 2, true}, {true, 1, true}, {true, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.interlace) * 10 + c.screenHeight);
    const std::string gif =
        SingleColourGif(1, c.screenHeight, 0, 0, 65535, 65535, c.interlace, 65535ull * 65535);
    ASSERT_LT(gif.size(), 1700000u);
    WriteBytes(dir.path() / "huge.gif", gif);
    const auto start = std::chrono::steady_clock::now();
    const auto decoded = picture::DecodeFile(dir.File(u"huge.gif"));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), 2.0);
    ASSERT_EQ(decoded != nullptr, c.decodes);
    if (!c.decodes) continue;
    ASSERT_EQ(decoded->rgba.size(), size_t(c.screenHeight) * 4);
    for (int y = 0; y < c.screenHeight; ++y) {
      const Rgb got = At(*decoded, 0, uint32_t(y));
      EXPECT_TRUE(got.r == 10 && got.g == 200 && got.b == 30 && AlphaAt(*decoded, 0, uint32_t(y)) == 255)
          << y;
    }
  }
}

TEST(PictureDecode, GivesNullForWhatIsNotAPicture) {
  TempDir dir;
  const uint32_t pixel = 0;
  ASSERT_TRUE(picture::EncodeFile(dir.File(u"whole.png"), Format::Png, 1, 1, &pixel));
  const std::string png = ReadBytes(dir.path() / "whole.png");
  WriteBytes(dir.path() / "half.png", png.substr(0, png.size() / 2));
  WriteBytes(dir.path() / "empty.png", "");
  WriteBytes(dir.path() / "noise.jpg", std::string(1000, '\x5A'));
  std::filesystem::create_directory(dir.path() / "folder.png");
  ASSERT_EQ(mkfifo((dir.path() / "fifo.png").c_str(), 0600), 0);  // would block a reader
  // Pictures beyond the side limit, by header and in full.
  QImage wide(int(picture::kMaxSide) + 1, 1, QImage::Format_RGB32);
  wide.fill(0);
  ASSERT_TRUE(wide.save(QString::fromStdString((dir.path() / "wide.png").string()), "png"));
  std::string bmp(54, '\0');
  bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40, bmp[26] = 1, bmp[28] = 24;
  bmp[18] = char(0x40), bmp[19] = char(0x9C);  // 40000 x 40000, no pixel data
  bmp[22] = char(0x40), bmp[23] = char(0x9C);
  WriteBytes(dir.path() / "huge.bmp", bmp);

  for (const char16_t* name : {u"missing.png", u"half.png", u"empty.png", u"noise.jpg", u"folder.png",
                               u"fifo.png", u"wide.png", u"huge.bmp"}) {
    EXPECT_EQ(picture::DecodeFile(dir.File(name)), nullptr)
        << std::string(name, name + std::char_traits<char16_t>::length(name));
  }
  EXPECT_EQ(picture::DecodeFile(u""), nullptr);
  EXPECT_EQ(picture::DecodeFile(dir.File(u"whole.png") + u'\0' + u"x"), nullptr);
  EXPECT_NE(picture::DecodeFile(dir.File(u"whole.png")), nullptr);
}

}  // namespace
