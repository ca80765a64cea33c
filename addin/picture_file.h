#pragma once
// Reading a picture file for the toolbar face (uncompressed BMP, 1 to 32 bits a pixel).
#include <string>

#include "platform/system/system.h"

namespace qip {

// The picture in the BMP file at path; raises 53 when the file cannot be read and 481
// ("Invalid picture") when it is not a picture this reader knows.
sys::Bitmap LoadPicture(const std::string& path);

}  // namespace qip
