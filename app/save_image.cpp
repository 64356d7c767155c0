// File > Save Rendered Image.

#include "app/save_image.h"

#include <cmath>
#include <vector>

#include <QFileInfo>

#include "app/app_state.h"
#include "app/main_form.h"
#include "core/bytes.h"
#include "core/channel.h"
#include "core/color.h"
#include "render/render_manager.h"
#include "scene/mem_stream.h"

namespace {

// 1/2.2 as the nearest float.
constexpr float kPictureExponent = 0.45454544f;

// Maps a lower-case extension to its picture format; the caller lowers the extension before the
// lookup.
struct ExtensionFormat {
  const char* extension;
  picture::Format format;
};

// jpg and jpeg give the same format, as do tif and tiff. rfb is absent because it never reaches
// the picture encoder.
constexpr ExtensionFormat kFormats[] = {
    {"bmp", picture::Format::Bmp},   {"png", picture::Format::Png}, {"jpg", picture::Format::Jpeg},
    {"jpeg", picture::Format::Jpeg}, {"gif", picture::Format::Gif}, {"tif", picture::Format::Tiff},
    {"tiff", picture::Format::Tiff},
};

// Filter index n, counted from 1, takes entry n-1: index 2 gives png and index 8 gives rfb.
constexpr const char* kFilterExtensions[] = {"bmp", "png", "jpg", "jpeg", "tif", "tiff", "gif", "rfb"};

}  // namespace

QString SaveFailureReason(filesave::Status status) {
  return QString::fromUtf8(filesave::FailureReason(status));
}

QString SaveFailureReason(T_EngineStatus streamStatus) {
  // The stream's save statuses stand for the file layer's (MemStream_SaveFile); running out
  // of memory while the bytes are put together is the stream's own.
  switch (streamStatus) {
    case kStatusOk: return QString();
    case kStreamStatusNoMemory: return "There is not enough memory.";
    case kStreamStatusNotAFile: return SaveFailureReason(filesave::Status::NotRegularFile);
    case kStreamStatusReadOnly: return SaveFailureReason(filesave::Status::ReadOnly);
    case kStreamStatusWriteError: return SaveFailureReason(filesave::Status::WriteFailed);
    default: return SaveFailureReason(filesave::Status::CannotCreate);
  }
}

// Any index outside 1..8, index 0 included, gives jpg.
QString SaveImage_ExtensionForFilter(int filterIndex) {
  if (filterIndex >= 1 && filterIndex <= int(std::size(kFilterExtensions)))
    return kFilterExtensions[filterIndex - 1];
  return "jpg";
}

// Any other extension, such as webp, gives JPEG, so the file is JPEG-encoded under the name the
// user typed.
picture::Format SaveImage_FormatForExtension(const QString& extension) {
  for (const ExtensionFormat& entry : kFormats) {
    if (extension == QLatin1String(entry.extension)) return entry.format;
  }
  return picture::Format::Jpeg;
}

// Makes display values with the exponent 1/2.2, alpha included (1 stays 1), packs them, then
// reorders them to source channels 2, 1, 0, 3, which swaps the first and third.
uint32_t SaveImage_PictureWord(const T_Vector4f& linear) {
  const T_Vector4f display{std::pow(linear.x, kPictureExponent), std::pow(linear.y, kPictureExponent),
                           std::pow(linear.z, kPictureExponent), std::pow(linear.w, kPictureExponent)};
  const T_ColorPacked rgba = Color_Float4ToPacked(&display);
  return Color_SwizzlePacked(rgba, kChannelSource + 2, kChannelSource + 1, kChannelSource + 0,
                             kChannelSource + 3);
}

// RFB layout: width and height as two int32 in an 8-byte header, then height rows of width pixels,
// four floats (16 bytes) each. A 256x128 image takes 8 + 128 × 4096 = 524296 bytes.
bool SaveImage_WriteRfb(const T_RenderManager& manager, int width, int height, std::u16string_view path,
                        QString* reason) {
  if (reason != nullptr) reason->clear();
  // A non-positive size fails with the reason left empty.
  if (width <= 0 || height <= 0) return false;
  // One row and its byte buffer are reused for every row.
  std::vector<T_Vector4f> row(static_cast<size_t>(width));
  std::vector<uint8_t> bytes(row.size() * 16);
  T_MemStream* stream = nullptr;
  T_EngineStatus status = MemStream_Create(&stream);
  if (status != kStatusOk) {
    // Any failure to create the stream is reported as lack of memory.
    if (reason != nullptr) *reason = SaveFailureReason(kStreamStatusNoMemory);
    return false;
  }
  uint8_t header[8];
  Bytes_StoreAt<int32_t>(header, 0, width);
  Bytes_StoreAt<int32_t>(header, 4, height);
  status = MemStream_Write(stream, header, sizeof header);
  // The loop stops at the first failed write or row read.
  bool rowsRead = true;
  for (int y = 0; status == kStatusOk && rowsRead && y < height; ++y) {
    // The row is read at the width asked for, never at the image's current width, so a render
    // that resized the image meanwhile fails the read instead of overrunning the row.
    rowsRead = manager.GetImageRow(row.data(), y, 0, width) != nullptr;
    for (size_t x = 0; rowsRead && x < row.size(); ++x) {
      Bytes_StoreAt<float>(bytes.data(), x * 16 + 0, row[x].x);
      Bytes_StoreAt<float>(bytes.data(), x * 16 + 4, row[x].y);
      Bytes_StoreAt<float>(bytes.data(), x * 16 + 8, row[x].z);
      Bytes_StoreAt<float>(bytes.data(), x * 16 + 12, row[x].w);
    }
    if (rowsRead) status = MemStream_Write(stream, bytes.data(), bytes.size());
  }
  // The file is written only once every row is in memory, so a failure part-way writes nothing
  // from this call.
  if (status == kStatusOk && rowsRead) status = MemStream_SaveFile(stream, path);
  MemStream_Destroy(stream);
  // A failed row read leaves the status OK, so the reason then stays empty.
  if (reason != nullptr) *reason = SaveFailureReason(status);
  return status == kStatusOk && rowsRead;
}

bool SaveImage_WritePicture(const T_RenderManager& manager, int width, int height, picture::Format format,
                            std::u16string_view path, QString* reason) {
  if (reason != nullptr) reason->clear();
  if (width <= 0 || height <= 0) return false;
  std::vector<T_Vector4f> row(static_cast<size_t>(width));
  // The whole image is held as one 32-bit word per pixel before encoding.
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    // A failed row read returns with the reason cleared and nothing encoded.
    if (manager.GetImageRow(row.data(), y, 0, width) == nullptr) return false;
    uint32_t* out = pixels.data() + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) out[x] = SaveImage_PictureWord(row[size_t(x)]);
  }
  filesave::Status status = filesave::Status::Ok;
  const bool saved =
      picture::EncodeFile(path, format, uint32_t(width), uint32_t(height), pixels.data(), &status);
  if (reason != nullptr) *reason = SaveFailureReason(status);
  return saved;
}

void TFormMain::Save_Rendered_ImageClick() {
  dialogs::FileAnswer answer;
  // A cancelled dialog does nothing. An accepted one remembers its filter and name for next time,
  // even when no image can be saved.
  if (!dialogs::SaveFile(this, SaveDialog1, &answer)) return;
  SaveDialog1.filterIndex = answer.filterIndex;
  SaveDialog1.fileName = answer.path;
  if (MainRenderManager == nullptr) return;

  const int width = MainRenderManager->GetImageWidth();
  const int height = MainRenderManager->GetImageHeight();
  // A dimension of 0 means nothing has been rendered into the manager yet.
  if (width == 0 || height == 0) {
    dialogs::MessageBox(this,
                        "Image has not bin updated yet. Dimension:\n" + QString::number(width) + " x " +
                            QString::number(height),
                        QString(), dialogs::MB_OK);
    return;
  }

  // The extension is what follows the last dot of the file name; a name without one (or
  // ending in a bare dot) gets the selected filter's.
  QString path = answer.path;
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  QString extension;
  // "out.PNG" gives png, and ".png" gives png too; "out" with filter index 2 becomes "out.png".
  if (dot >= 0 && name.size() - dot >= 2) {
    extension = name.mid(dot + 1).toLower();
  } else {
    extension = SaveImage_ExtensionForFilter(answer.filterIndex);
    path += "." + extension;
  }

  const std::u16string target = path.toStdU16String();
  QString reason;
  // Only an extension that lowers to exactly rfb takes the raw float writer; any other extension
  // goes through the picture encoder.
  const bool saved = extension == QLatin1String("rfb")
                         ? SaveImage_WriteRfb(*MainRenderManager, width, height, target, &reason)
                         : SaveImage_WritePicture(*MainRenderManager, width, height,
                                                  SaveImage_FormatForExtension(extension), target, &reason);
  if (!saved) {
    QString text = "The rendered image could not be saved to\n" + path;
    // The reason is added only when the writer gave one.
    if (!reason.isEmpty()) text += "\n" + reason;
    dialogs::MessageBox(this, text, QString(), dialogs::MB_OK | dialogs::MB_ICONERROR);
  }
}
