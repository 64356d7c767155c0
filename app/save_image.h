#pragma once
// Saving the render manager's last image: BMP, PNG, JPEG, TIFF or GIF with the display
// exponent applied, or the raw float bitmap ".rfb" with the linear values.
//
// ".rfb", little-endian, no magic, no padding: int32 width W, int32 height H, then H rows
// from the top, each W pixels of four 32-bit floats red, green, blue, alpha; 8 + 16 x W x H
// bytes in all.

#include <cstdint>
#include <string_view>

#include <QString>

#include "core/engine_object.h"
#include "core/vector.h"
#include "platform/file_save.h"
#include "platform/picture.h"

class T_RenderManager;

// The extension a name without one gets from the filter the dialog was left on (1 "bmp" ...
// 8 "rfb"; anything else "jpg").
QString SaveImage_ExtensionForFilter(int filterIndex);
// The encoder for a lower-case extension other than "rfb"; unknown ones write JPEG.
picture::Format SaveImage_FormatForExtension(const QString& extension);
// A linear pixel as the picture's word in the DIB layout (blue, green, red, alpha from the low
// byte): every channel, alpha too, raised to 1/2.2 in single precision, clamped to [0, 1],
// times 255.99998 and truncated.
uint32_t SaveImage_PictureWord(const T_Vector4f& linear);

// Why a save failed, in the user's words, from the memory stream's status (scene files and
// ".rfb") or the file layer's (pictures): the same sentence for the same cause.
QString SaveFailureReason(T_EngineStatus streamStatus);
QString SaveFailureReason(filesave::Status status);

// Write the manager's W x H image (both above 0); false when a row cannot be read (a new
// render resized the image meanwhile) or the file cannot be written, with the reason in
// *reason when given (empty when the image itself was at fault). A failed write leaves an
// existing file as it was.
bool SaveImage_WriteRfb(const T_RenderManager& manager, int width, int height, std::u16string_view path,
                        QString* reason = nullptr);
bool SaveImage_WritePicture(const T_RenderManager& manager, int width, int height, picture::Format format,
                            std::u16string_view path, QString* reason = nullptr);
