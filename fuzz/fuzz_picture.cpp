// Picture files come from wherever a material's texture points: whatever the bytes, decoding
// must either refuse them or give a picture within the side limit and the budget, with four
// bytes for every pixel, each of them decoded from the file: decoding while the heap hands
// out blocks of zeros gives what it gives while they are full of ones (checked where the
// build can fill the heap's blocks, under AddressSanitizer). The budget holds whether or not
// the header tells the size: one byte less than the picture needs refuses it. The engine's
// image of the same file holds the same pixels, bottom row first.
#include <QCoreApplication>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/image_buffer.h"
#include "fuzz/scratch_folder.h"
#include "platform/picture.h"
#include "tests/support/heap_watch.h"

namespace {

using fuzz::Check;

// Pictures of at most 65536 pixels: a run decodes many of them, and Qt converts them on the
// calling thread. Larger ones it converts on threads of its own, which the leak check at
// exit cannot always cope with.
const uint64_t kBudget = picture::DecodingBytes(256, 256);

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

std::unique_ptr<picture::RgbaPicture> DecodeOnHeapOf(unsigned char fill, const std::u16string& path) {
  const heap_watch::Fill scope(fill);
  return picture::DecodeFile(path, kBudget);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  // The program decodes with its application object made, which is where the reader looks
  // for its format plugins; it gets the program's name alone, as libFuzzer's options are not
  // the application's. Corrupt pictures make the decoders warn, which is only noise here.
  static int appArgc = 1;
  static char* appArgv[] = {(*argv)[0], nullptr};
  static QCoreApplication app(appArgc, appArgv);
  qInstallMessageHandler(Quiet);
  if (!heap_watch::Available()) {
    std::fprintf(stderr,
                 "fuzz_picture: this build has no heap watch (it needs AddressSanitizer): pixels left as "
                 "the heap held them are not looked for, every other check is made\n");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFolder folder("fuzz_picture");
  folder.Write("input", data, size);
  const std::u16string path = folder.File("input");
  const std::unique_ptr<picture::RgbaPicture> decoded = DecodeOnHeapOf(0x00, path);
  if (heap_watch::Available()) {
    const std::unique_ptr<picture::RgbaPicture> again = DecodeOnHeapOf(0xFF, path);
    Check((decoded == nullptr) == (again == nullptr));
    Check(decoded == nullptr || (again->width == decoded->width && again->height == decoded->height &&
                                 again->rgba == decoded->rgba));
  }
  if (decoded == nullptr) return 0;
  const uint32_t width = decoded->width;
  const uint32_t height = decoded->height;
  Check(width >= 1 && height >= 1 && width <= picture::kMaxSide && height <= picture::kMaxSide);
  Check(decoded->rgba.size() == uint64_t(width) * height * 4);
  const uint64_t needs = picture::DecodingBytes(width, height);
  Check(needs <= kBudget);
  Check(picture::DecodeFile(path, needs - 1) == nullptr);

  T_ImageBuffer* image = Image_LoadFile(path.c_str(), 2.2f);
  Check(image != nullptr);
  T_ImageDesc desc;
  Check(Image_GetDesc(image, &desc) == kStatusOk && desc.width == width && desc.height == height);
  std::vector<uint8_t> pixels(decoded->rgba.size());
  Check(Image_ReadPixels(image, pixels.data(), 0, 0) == kStatusOk);
  Check(pixels == decoded->rgba);
  Image_Destroy(image);
  return 0;
}
