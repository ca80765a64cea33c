/*
 * Builds a GDI font from a form font's face, bold flag and point size.
 */
#include "tests/support/control_font.h"

#include <cmath>

namespace qiptest {

win::HFONT CreateFontOf(const forms::StdFont& font) {
    win::LOGFONT lf;
    // 12 points times 96/72 gives 16 pixels, stored negated.
    lf.lfHeight = -win::LONG(std::lround(font.Size * 96 / 72));
    lf.lfWeight = font.Bold ? win::FW_BOLD : win::FW_NORMAL;
    win::SetFaceName(&lf, font.Name);
    return win::CreateFontIndirect(&lf);
}

}  // namespace qiptest
