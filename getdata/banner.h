#pragma once
// The banner across the top of the add-in's windows, drawn rather than read from a file.
#include <cstdint>
#include <string>

#include "platform/forms/forms.h"

namespace qip {

// The add-in's name in bold over the window's purpose in one line, on white, with the shadow of
// an etched line along the bottom, as the classic wizard headers show them: a bitmap picture of
// widthPx x heightPx that owns its bitmap.
runtime::Ref<forms::StdPicture> MakeBanner(int32_t widthPx, int32_t heightPx,
                                           const std::string& purpose);

}  // namespace qip
