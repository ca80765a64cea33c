#pragma once
// A control's font as the pictures of forms make it, for the tests that measure or draw captions.
#include "platform/forms/control.h"
#include "platform/gdi/gdi.h"

namespace qiptest {

// The face, size (points at 96 pixels an inch) and weight of `font`; the caller deletes it.
win::HFONT CreateFontOf(const forms::StdFont& font);

}  // namespace qiptest
