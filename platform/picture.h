#pragma once
// Picture files in place of the imaging component. Decoding goes through Qt's image reader
// (PNG, JPEG, BMP, TIFF and what else its plugins read) and through giflib for GIF; encoding
// writes BMP, PNG, JPEG and TIFF through Qt's image writer and GIF through giflib. Nothing
// here throws: a file that cannot be read or written gives null or false.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/file_save.h"

namespace picture {

// Pictures larger than this on a side are refused before they are decoded.
inline constexpr uint32_t kMaxSide = 32768;

// A decoded picture: width x height pixels of four bytes R, G, B, A (alpha as the file has
// it, 255 for formats without), rows back to back, the picture's bottom row first.
struct RgbaPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// A decoded picture may take at most this much (4 bytes a pixel), whatever memory is free.
inline constexpr uint64_t kMaxPictureBytes = uint64_t{2} << 30;

// The memory a decode of a width x height picture works with at its peak, the result
// included; what the budget of DecodeFile is compared with.
uint64_t DecodingBytes(uint32_t width, uint32_t height);
inline constexpr uint64_t kMaxDecodingBytes = kMaxPictureBytes / 4 * 12;

// Null when the path names nothing, names something that is not a regular file (links are
// followed), or a picture that is too large or cannot be decoded. A picture is too large
// when its header says that decoding it would take more than `budget` bytes (pass the
// memory available now) or more than kMaxPictureBytes for the result; it is refused then
// before any pixel is decoded. A GIF's first frame is read only as far as the picture shows
// it, and that part, as wide as the frame, is held to the budget too. A path written on
// Windows that names nothing as it stands is tried with its backslashes as slashes. Animated
// pictures give their first frame.
std::unique_ptr<RgbaPicture> DecodeFile(std::u16string_view path, uint64_t budget = kMaxDecodingBytes);

// The imaging component's codes of the formats a rendered image can be saved in.
enum class Format : int { Bmp = 0, Png = 1, Jpeg = 2, Gif = 3, Tiff = 4 };

// Writes width x height pixels given as 32-bit words in the DIB layout (bytes blue, green,
// red, fourth byte ignored: the picture is opaque), row 0 at the top, rows back to back.
// The picture is encoded in memory and saved by filesave::SaveBytes (file_save.h: a
// temporary file renamed over the target, links followed, devices, pipes, folders and
// read-only files refused), so a failed save leaves an existing file as it was. Encoders
// keep their default settings (JPEG quality 75; GIF with giflib's median-cut palette of at
// most 256 colours, each entry the mean of the pixels that chose it). False on any failure,
// with the reason in *outStatus when given.
bool EncodeFile(std::u16string_view path, Format format, uint32_t width, uint32_t height,
                const uint32_t* pixels, filesave::Status* outStatus = nullptr);

}  // namespace picture
