#pragma once
// Picture files in place of the imaging component. Decoding goes through Qt's image reader
// (PNG, JPEG, BMP, GIF, TIFF and what else its plugins read); encoding writes BMP, PNG, JPEG
// and TIFF through Qt's image writer and GIF through giflib. Nothing here throws: a file
// that cannot be read or written gives null or false.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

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

// Null when the path names nothing, names something that is not a regular file (links are
// followed), or a picture that is too large or cannot be decoded. A path written on Windows
// that names nothing as it stands is tried with its backslashes as slashes. Animated
// pictures give their first frame.
std::unique_ptr<RgbaPicture> DecodeFile(std::u16string_view path);

// The imaging component's codes of the formats a rendered image can be saved in.
enum class Format : int { Bmp = 0, Png = 1, Jpeg = 2, Gif = 3, Tiff = 4 };

// Writes width x height pixels given as 32-bit words in the DIB layout (bytes blue, green,
// red, fourth byte ignored: the picture is opaque), row 0 at the top, rows back to back.
// The file is written beside the target and renamed over it, so a failed save leaves an
// existing file as it was. Encoders keep their default settings (JPEG quality 75; GIF with
// giflib's median-cut palette of at most 256 colours, each entry the mean of the pixels that
// chose it). False on any failure.
bool EncodeFile(std::u16string_view path, Format format, uint32_t width, uint32_t height,
                const uint32_t* pixels);

}  // namespace picture
