#pragma once
// The two OLE services the drawing code needs: colour translation and picture objects that own
// their bitmap or icon.
#include <cstdint>

#include "platform/forms/forms.h"
#include "platform/gdi/gdi.h"

namespace qip::ole {

// An OLE colour as RGB: a system colour (high bit set) through the system colour table, an RGB
// value unchanged, a palette-relative value by its RGB part. False, and *rgb untouched, for a
// value that is none of these. The palette has no effect on a true-colour screen.
bool OleTranslateColor(uint32_t color, win::HPALETTE palette, win::COLORREF* rgb);

// A picture object of a bitmap (vbPicTypeBitmap) or an icon (vbPicTypeIcon) that deletes the
// handle when it goes; nothing for a handle of 0.
runtime::Ref<forms::StdPicture> CreateOwningPicture(int16_t type, uintptr_t handle);

}  // namespace qip::ole
