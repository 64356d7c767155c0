#include "platform/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <gif_lib.h>

#include "platform/file_save.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>

namespace picture {

namespace {

// Null for a path with a zero inside: the file system would see a different, shorter name.
std::optional<QString> ToQString(std::u16string_view path) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  return QString::fromUtf16(path.data(), qsizetype(path.size()));
}

bool IsRegularFile(const QString& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                          error);
}

bool SideFits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// The file a stored path names: as it stands, or, for a path written on Windows that does
// not exist as it stands, with its backslashes turned into slashes.
std::optional<QString> ExistingFile(std::u16string_view path) {
  std::optional<QString> name = ToQString(path);
  if (!name) return std::nullopt;
  if (IsRegularFile(*name)) return name;
  if (!name->contains(u'\\')) return std::nullopt;
  name->replace(u'\\', u'/');
  return IsRegularFile(*name) ? name : std::nullopt;
}

// Qt refuses by default to decode pictures above 128 MB (about 5800 x 5800). Here the
// reader's picture may take what the budget leaves it (8 of the 12 bytes a pixel that
// DecodingBytes counts), at most the per-picture limit. That also bounds, before they fill a
// picture, formats whose size is only known once the reader allocates (MNG).
int QtAllocationLimitMb(uint64_t budget) {
  const uint64_t readerBytes = std::min(budget, kMaxDecodingBytes) / 12 * 8;
  return int(std::clamp<uint64_t>(readerBytes >> 20, 1, kMaxPictureBytes >> 20));
}

// Qt's allocation limit is one setting for the whole process: decodes take turns.
std::mutex decodeMutex;

// The size the header announces, when the reader can tell it. A top-down BMP announces its
// height negated.
std::optional<QSize> AnnouncedSize(const QImageReader& reader) {
  const QSize size = reader.size();
  if (size.width() < 0) return std::nullopt;
  const int64_t height = std::abs(int64_t(size.height()));
  return QSize(size.width(), int(std::min<int64_t>(height, INT_MAX)));
}

// GIFs are decoded here with giflib rather than by Qt's reader, which leaves the pixels that
// a first frame does not cover (a frame smaller than the screen, outside it, or empty) as the
// memory held them. The picture is the logical screen: the first frame drawn over transparent
// black, clipped to the screen, its transparent colour left out, interlaced rows in place.
// A file that giflib cannot read down to the last row of the first frame that the screen
// shows is refused.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// Interlaced frames store every eighth row from 0, every eighth from 4, every fourth from 2,
// then every second from 1; the others store their rows in order.
struct RowPass {
  int first, step;
};
constexpr RowPass kInterlacedPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
constexpr RowPass kSequentialPass[] = {{0, 1}};

// How many of the pass's rows lie above row `end`.
int RowsAbove(RowPass pass, int end) {
  return end > pass.first ? (end - pass.first + pass.step - 1) / pass.step : 0;
}

// The transparent colour index of a graphic control extension, -1 when it sets none.
int TransparentIndex(const GifByteType* block) {
  return block[0] >= 4 && (block[1] & 0x01) != 0 ? block[4] : -1;
}

std::unique_ptr<RgbaPicture> DecodeGif(const QString& name, uint64_t budget) {
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(QFile::encodeName(name).constData(), &error));
  if (!gif || !SideFits(gif->SWidth, gif->SHeight) ||
      DecodingBytes(uint32_t(gif->SWidth), uint32_t(gif->SHeight)) > std::min(budget, kMaxDecodingBytes)) {
    return nullptr;
  }
  int transparent = -1;
  GifRecordType record;
  for (;;) {
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK || record == TERMINATE_RECORD_TYPE) return nullptr;
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return nullptr;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) transparent = TransparentIndex(block);
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return nullptr;
    }
  }
  if (DGifGetImageDesc(gif.get()) != GIF_OK) return nullptr;
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr || frame.Width <= 0 || frame.Height <= 0) return nullptr;

  // A frame may be far larger than the screen (65535 x 65535 pixels fit in 1.6 MB), and its
  // rows can only be decoded whole and in the order they are stored. So it is read only down
  // to the last row the screen shows (in an interlaced frame, the passes before the last one
  // that shows a row are read whole), and what that reads is held to the budget like a
  // picture of that size.
  const std::span<const RowPass> passes = frame.Interlace ? std::span<const RowPass>(kInterlacedPasses)
                                                          : std::span<const RowPass>(kSequentialPass);
  const int shown = frame.Left < gif->SWidth ? std::clamp(gif->SHeight - frame.Top, 0, frame.Height) : 0;
  int rowsToRead[std::size(kInterlacedPasses)] = {};
  uint32_t rowsRead = 0;
  bool laterPassShows = false;
  for (size_t pass = passes.size(); pass-- > 0;) {
    rowsToRead[pass] = RowsAbove(passes[pass], laterPassShows ? frame.Height : shown);
    laterPassShows = laterPassShows || rowsToRead[pass] > 0;
    rowsRead += uint32_t(rowsToRead[pass]);
  }
  if (DecodingBytes(uint32_t(frame.Width), rowsRead) > std::min(budget, kMaxDecodingBytes)) return nullptr;

  auto picture = std::make_unique<RgbaPicture>();
  picture->width = uint32_t(gif->SWidth);
  picture->height = uint32_t(gif->SHeight);
  const size_t rowBytes = size_t(picture->width) * 4;
  picture->rgba.assign(rowBytes * picture->height, 0);
  std::vector<GifPixelType> line(size_t(frame.Width));
  for (size_t pass = 0; pass < passes.size(); ++pass) {
    for (int i = 0; i < rowsToRead[pass]; ++i) {
      const int row = passes[pass].first + i * passes[pass].step;
      if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) return nullptr;
      const int64_t y = int64_t(frame.Top) + row;
      if (y >= gif->SHeight) continue;
      // The picture's top row is stored last.
      uint8_t* out = picture->rgba.data() + size_t(picture->height - 1 - uint32_t(y)) * rowBytes;
      for (int x = 0; x < frame.Width; ++x) {
        const int64_t column = int64_t(frame.Left) + x;
        if (column >= gif->SWidth) break;
        const int index = line[size_t(x)];
        if (index == transparent) continue;
        uint8_t* pixel = out + size_t(column) * 4;
        // An index past the colour table reads as black.
        if (index < map->ColorCount) {
          pixel[0] = map->Colors[index].Red;
          pixel[1] = map->Colors[index].Green;
          pixel[2] = map->Colors[index].Blue;
        }
        pixel[3] = 255;
      }
    }
  }
  return picture;
}

std::unique_ptr<RgbaPicture> Decode(std::u16string_view path, uint64_t budget) {
  const std::optional<QString> name = ExistingFile(path);
  if (!name) return nullptr;
  const std::lock_guard<std::mutex> lock(decodeMutex);
  QImageReader::setAllocationLimit(QtAllocationLimitMb(budget));
  QImageReader reader(*name);
  // The header decides before a pixel is decoded: a picture over the budget is refused as
  // if it could not be read.
  const std::optional<QSize> announced = AnnouncedSize(reader);
  if (announced && (!SideFits(announced->width(), announced->height()) ||
                    DecodingBytes(uint32_t(announced->width()), uint32_t(announced->height())) >
                        std::min(budget, kMaxDecodingBytes))) {
    return nullptr;
  }
  if (reader.format() == "gif") return DecodeGif(*name, budget);
  // Some readers (BMP) take a file cut short and leave the rows it lacks as the memory held
  // them. They decode into the picture they are given when it has the header's size and
  // format, so they get one of zeros, and those rows read as black.
  QImage image;
  if (announced && reader.imageFormat() != QImage::Format_Invalid) {
    image = QImage(*announced, reader.imageFormat());
    image.fill(0);
  }
  if (!reader.read(&image)) return nullptr;
  if (image.isNull() || !SideFits(image.width(), image.height()) ||
      DecodingBytes(uint32_t(image.width()), uint32_t(image.height())) >
          std::min(budget, kMaxDecodingBytes)) {
    return nullptr;
  }
  // In place where Qt can (same depth), so the conversion costs no second picture.
  image = std::move(image).convertToFormat(QImage::Format_RGBA8888);
  if (image.isNull()) return nullptr;

  auto picture = std::make_unique<RgbaPicture>();
  picture->width = uint32_t(image.width());
  picture->height = uint32_t(image.height());
  const size_t rowBytes = size_t(picture->width) * 4;
  picture->rgba.resize(rowBytes * picture->height);
  for (uint32_t r = 0; r < picture->height; ++r) {
    // The picture's top row is stored last.
    std::memcpy(picture->rgba.data() + size_t(picture->height - 1 - r) * rowBytes,
                image.constScanLine(int(r)), rowBytes);
  }
  return picture;
}

int AppendToByteArray(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
  return length;
}

// giflib's median cut keeps 5 bits of each channel, so white would come back as 248.
// Setting each entry to the mean of the pixels that chose it restores the full 8 bits.
void RefinePalette(const std::vector<GifByteType>& red, const std::vector<GifByteType>& green,
                   const std::vector<GifByteType>& blue, const std::vector<GifByteType>& indices,
                   GifColorType* palette) {
  struct Sum {
    uint64_t r = 0, g = 0, b = 0, n = 0;
  };
  std::vector<Sum> sums(256);
  for (size_t i = 0; i < indices.size(); ++i) {
    Sum& s = sums[indices[i]];
    s.r += red[i];
    s.g += green[i];
    s.b += blue[i];
    ++s.n;
  }
  for (size_t k = 0; k < sums.size(); ++k) {
    const Sum& s = sums[k];
    if (s.n == 0) continue;
    palette[k] = {GifByteType((s.r + s.n / 2) / s.n), GifByteType((s.g + s.n / 2) / s.n),
                  GifByteType((s.b + s.n / 2) / s.n)};
  }
}

// One frame, one global palette of 256 colours chosen by giflib's median cut.
bool EncodeGif(const QImage& image, QByteArray* out) {
  const auto width = unsigned(image.width());
  const auto height = unsigned(image.height());
  const size_t count = size_t(width) * height;
  std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
  for (unsigned y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(int(y)));
    for (unsigned x = 0; x < width; ++x) {
      const size_t i = size_t(y) * width + x;
      red[i] = GifByteType(qRed(row[x]));
      green[i] = GifByteType(qGreen(row[x]));
      blue[i] = GifByteType(qBlue(row[x]));
    }
  }
  GifColorType palette[256] = {};
  int paletteSize = 256;
  if (GifQuantizeBuffer(width, height, &paletteSize, red.data(), green.data(), blue.data(), indices.data(),
                        palette) != GIF_OK) {
    return false;
  }
  RefinePalette(red, green, blue, indices, palette);
  ColorMapObject* map = GifMakeMapObject(256, palette);
  int error = 0;
  GifFileType* gif = map != nullptr ? EGifOpen(out, AppendToByteArray, &error) : nullptr;
  bool ok = gif != nullptr && EGifPutScreenDesc(gif, int(width), int(height), 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, int(width), int(height), false, nullptr) == GIF_OK;
  for (unsigned y = 0; ok && y < height; ++y) {
    ok = EGifPutLine(gif, indices.data() + size_t(y) * width, int(width)) == GIF_OK;
  }
  if (gif != nullptr && EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  return ok;
}

bool EncodeWithQt(const QImage& image, const char* format, QByteArray* out) {
  QBuffer buffer(out);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&buffer, format);
  return writer.write(image.convertToFormat(QImage::Format_RGB888));
}

// The encoded bytes are made whole in memory before the file is touched; the target rule and
// the temporary file are file_save.h's, shared with every other save.
filesave::Status Encode(std::u16string_view path, Format format, uint32_t width, uint32_t height,
                        const uint32_t* pixels) {
  const std::optional<QString> name = ToQString(path);
  if (!name) return filesave::Status::BadPath;
  if (pixels == nullptr || !SideFits(width, height)) return filesave::Status::WriteFailed;
  // A read-only view of the caller's words: Format_RGB32 is the DIB layout.
  const QImage image(reinterpret_cast<const uchar*>(pixels), int(width), int(height), qsizetype(width) * 4,
                     QImage::Format_RGB32);
  QByteArray bytes;
  bool encoded = false;
  switch (format) {
    case Format::Bmp: encoded = EncodeWithQt(image, "bmp", &bytes); break;
    case Format::Png: encoded = EncodeWithQt(image, "png", &bytes); break;
    case Format::Jpeg: encoded = EncodeWithQt(image, "jpeg", &bytes); break;
    case Format::Tiff: encoded = EncodeWithQt(image, "tiff", &bytes); break;
    case Format::Gif: encoded = EncodeGif(image, &bytes); break;
  }
  if (!encoded) return filesave::Status::WriteFailed;
  return filesave::SaveBytes(QFile::encodeName(*name).toStdString(), bytes.constData(),
                             uint64_t(bytes.size()));
}

}  // namespace

uint64_t DecodingBytes(uint32_t width, uint32_t height) {
  // The reader's picture (at most 8 bytes a pixel for 16-bit channels, converted in place
  // or into a 4-byte copy) and the result's 4 bytes a pixel.
  // Saturating: a size whose count would wrap reads as more than any budget.
  const uint64_t pixels = uint64_t(width) * height;
  return pixels > UINT64_MAX / 12 ? UINT64_MAX : pixels * 12;
}

std::unique_ptr<RgbaPicture> DecodeFile(std::u16string_view path, uint64_t budget) {
  try {
    return Decode(path, budget);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool EncodeFile(std::u16string_view path, Format format, uint32_t width, uint32_t height,
                const uint32_t* pixels, filesave::Status* outStatus) {
  filesave::Status status = filesave::Status::WriteFailed;
  try {
    status = Encode(path, format, width, height, pixels);
  } catch (const std::bad_alloc&) {
  }
  if (outStatus != nullptr) *outStatus = status;
  return status == filesave::Status::Ok;
}

}  // namespace picture
