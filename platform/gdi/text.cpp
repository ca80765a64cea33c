// Fonts and text: the built-in test font, DejaVu and the classic faces through FreeType.
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>

#include "platform/gdi/internal.h"

namespace win {
namespace gdi {
namespace {

// strcasecmp compares ASCII letters without regard to case, so "tahoma" and "TAHOMA" both match.
bool IEq(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// Classic: the dialog or title face from its own font, in pictures for people.
enum class Face { Test, Marlett, Wingdings, Real, Classic };

// Marlett and Wingdings 3 are the symbol faces. MS Sans Serif, Tahoma, System and an empty name
// are drawn by the test font. Every other name is a real face, which MetricsOf draws with DejaVu.
Face FaceOf(const LOGFONT& lf) {
    const char* n = lf.lfFaceName;
    if (IEq(n, "Marlett")) return Face::Marlett;
    if (IEq(n, "Wingdings 3")) return Face::Wingdings;
    for (const char* t : {"MS Sans Serif", "Tahoma", "System", ""})
        if (IEq(n, t)) return Face::Test;
    return Face::Real;
}

bool IsDialogFace(const LOGFONT& lf) {
    return IEq(lf.lfFaceName, "MS Sans Serif");
}

bool IsTitleFace(const LOGFONT& lf) {
    return IEq(lf.lfFaceName, "Tahoma");
}

bool Bold(const LOGFONT& lf) {
    // The test is for weight 600 and up, so a semibold request also counts as bold.
    return lf.lfWeight >= 600;
}

// The metrics that come from the logical font as asked, whatever face draws it.
void SetLogicalFields(TEXTMETRIC* tm, const LOGFONT& lf) {
    // A weight of 0 reports FW_NORMAL. The character range is space to tilde whatever glyphs the
    // face has, and both aspects are the display's dpi.
    tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    tm->tmCharSet = lf.lfCharSet;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = GetDisplayFacts().dpi;
    tm->tmFirstChar = ' ';
    tm->tmLastChar = '~';
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
}

// ---- FreeType -----------------------------------------------------------------------------------

// kDialog and after: the dialog face's bitmap sizes, smallest first, one face each.
enum FontFile {
    // Each bold file follows its regular one, so clearing the low bit maps a bold file to its
    // regular: kSansBold to kSans, kMonoBold to kMono and kTitleBold to kTitle. kFiles is 10, the
    // size of the face table.
    kSans,
    kSansBold,
    kMono,
    kMonoBold,
    kTitle,
    kTitleBold,
    kDialog,
    kFiles = kDialog + 4
};
// Tahoma and the dialog bitmap font are looked for only here. Unlike the DejaVu directory, no
// environment variable moves this one.
constexpr const char* kClassicFontDir = "/usr/share/wine/fonts";

struct Glyph {
    // left and top place the bitmap against the pen position on the baseline, with top counted
    // upward. advance is in whole pixels.
    int left = 0, top = 0, w = 0, h = 0, advance = 0;
    std::vector<uint8_t> bits;  // one byte per pixel: 0 or 1, or the coverage 0 to 255 when smooth
    bool smooth = false;
};

// FreeType's calls, from the library loaded when the first real font is measured or drawn, so
// that a process that draws no text does not load it. A library that does not load is as FreeType
// failing to start: the test font stands in.
struct FreeTypeCalls {
    // Load is all or nothing: it succeeds only when every call resolves. The library handle is
    // never closed.
    decltype(&::FT_Init_FreeType) FT_Init_FreeType = nullptr;
    decltype(&::FT_New_Face) FT_New_Face = nullptr;
    decltype(&::FT_Set_Pixel_Sizes) FT_Set_Pixel_Sizes = nullptr;
    decltype(&::FT_Load_Char) FT_Load_Char = nullptr;
    decltype(&::FT_Select_Size) FT_Select_Size = nullptr;
    decltype(&::FT_Set_Charmap) FT_Set_Charmap = nullptr;
    decltype(&::FT_Get_Sfnt_Table) FT_Get_Sfnt_Table = nullptr;
    decltype(&::FT_Done_Face) FT_Done_Face = nullptr;

    bool Load() {
        void* h = dlopen(QIP_FREETYPE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!h) return false;
        auto get = [h](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
            return fn != nullptr;
        };
        return get(FT_Init_FreeType, "FT_Init_FreeType") && get(FT_New_Face, "FT_New_Face") &&
               get(FT_Set_Pixel_Sizes, "FT_Set_Pixel_Sizes") && get(FT_Load_Char, "FT_Load_Char") &&
               get(FT_Select_Size, "FT_Select_Size") && get(FT_Set_Charmap, "FT_Set_Charmap") &&
               get(FT_Get_Sfnt_Table, "FT_Get_Sfnt_Table") && get(FT_Done_Face, "FT_Done_Face");
    }
};

struct FreeType : FreeTypeCalls {
    // lib stays null when FreeType fails to load or start. Every face is then null, so Get returns
    // null and MetricsOf falls back to the test font. The glyph and size caches are kept for the
    // life of the object.
    FT_Library lib = nullptr;
    FT_Face faces[kFiles] = {};
    std::map<uint64_t, Glyph> glyphs;
    struct Sized {
        int ascent = 0, descent = 0;
    };
    std::map<uint64_t, Sized> sizes;

    FreeType() {
        if (!Load() || FT_Init_FreeType(&lib)) {
            lib = nullptr;
            return;
        }
        // QIP_FONT_DIR, when set and not empty, replaces the DejaVu directory. A file that does
        // not open leaves its slot null.
        const char* dir = std::getenv("QIP_FONT_DIR");
        std::string base = dir && *dir ? dir : "/usr/share/fonts/truetype/dejavu";
        // The names array has kTitle entries, so it fills kSans through kMonoBold.
        const char* names[kTitle] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                     "DejaVuSansMono-Bold.ttf"};
        for (int i = 0; i < kTitle; ++i)
            if (FT_New_Face(lib, (base + "/" + names[i]).c_str(), 0, &faces[i])) faces[i] = nullptr;
        std::string classic = kClassicFontDir;
        for (int i : {kTitle, kTitleBold})
            if (FT_New_Face(lib,
                            (classic + (i == kTitle ? "/tahoma.ttf" : "/tahomabd.ttf")).c_str(), 0,
                            &faces[i]))
                faces[i] = nullptr;
        // The dialog face is a bitmap font: one face a size, its characters in Windows-1252.
        for (int i = kDialog; i < kFiles; ++i) {
            // Face i - kDialog of the file is one size. Loading stops at the first face that
            // fails, so the loaded dialog sizes form a run from kDialog with no gaps, which
            // DialogFile's loop relies on. Each face keeps its first fixed size and first charmap
            // from here on.
            FT_Face f = nullptr;
            if (FT_New_Face(lib, (classic + "/sserife.fon").c_str(), i - kDialog, &f)) break;
            if (f->num_fixed_sizes < 1 || f->num_charmaps < 1 || FT_Select_Size(f, 0) ||
                FT_Set_Charmap(f, f->charmaps[0])) {
                FT_Done_Face(f);
                break;
            }
            faces[i] = f;
        }
    }
    // A bold file that is missing is drawn by its regular one.
    FT_Face Get(int file) {
        // The dialog sizes have no bold file and no fallback, so a missing one stays null.
        if (faces[file] || file >= kDialog) return faces[file];
        return faces[file & ~1];
    }
    // Only the dialog bitmap faces count as fixed. They keep the size chosen at load and are never
    // sized by pixels.
    static bool Fixed(int file) { return file >= kDialog; }

    Sized SizeOf(int file, int px) {
        // Results are cached per file and pixel size, including the zeros of a size that could not
        // be set.
        uint64_t key = (uint64_t(file) << 32) | uint32_t(px);
        auto it = sizes.find(key);
        if (it != sizes.end()) return it->second;
        Sized s;
        FT_Face f = Get(file);
        if (f && Fixed(file)) {
            // The bitmap face's ascent is its ascender in 26.6 units, cut down to whole pixels.
            // Its descent is whatever remains of the bitmap's height.
            s.ascent = int(f->size->metrics.ascender >> 6);
            s.descent = f->available_sizes[0].height - s.ascent;
        } else if (f && !FT_Set_Pixel_Sizes(f, 0, FT_UInt(px))) {
            // Outline metrics are in 26.6 units and are rounded up to whole pixels: an ascender of
            // 592 (9.25 px) gives 10. The descender is negative, hence the sign.
            s.ascent = int((f->size->metrics.ascender + 63) >> 6);
            s.descent = int((-f->size->metrics.descender + 63) >> 6);
            // The title face's cell is the one the system gives it, from its Windows ascent and
            // descent.
            auto* os2 = file == kTitle || file == kTitleBold
                            ? static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2))
                            : nullptr;
            // Example: usWinAscent 1800 on a 2048-unit em at 16 pixels gives lround(14.06) = 14. A
            // face with no OS/2 table, or a zero usWinAscent, keeps the rounded-up metrics.
            if (os2 && os2->usWinAscent && f->units_per_EM) {
                s.ascent = int(std::lround(double(os2->usWinAscent) * px / f->units_per_EM));
                s.descent = int(std::lround(double(os2->usWinDescent) * px / f->units_per_EM));
            }
        }
        return sizes[key] = s;
    }

    // smooth: grey levels for pictures that people look at, else one bit a pixel. bold: made
    // bold as the system makes a face bold that has no bold of its own, one pixel wider.
    const Glyph* GlyphOf(int file, int px, char32_t c, bool smooth = false, bool bold = false) {
        // px is masked to 15 bits so it stays clear of the bold bit at 47. The character takes the
        // low 32 bits, and file, smooth and bold each have their own bits.
        uint64_t key = (uint64_t(file) << 56) | (uint64_t(smooth) << 48) | (uint64_t(bold) << 47) |
                       (uint64_t(px & 0x7FFF) << 32) | c;
        auto it = glyphs.find(key);
        if (it != glyphs.end()) return &it->second;
        FT_Face f = Get(file);
        // A missing face returns nullptr without caching. A face that fails to size or load the
        // character caches an empty glyph (no bits, advance 0), so the failure is not retried.
        // Returned pointers stay valid because std::map never moves its entries.
        if (!f) return nullptr;
        Glyph g;
        g.smooth = smooth;
        // FT_LOAD_TARGET_MONO with rendering gives one bit a pixel; the normal target gives 8-bit
        // grey coverage.
        FT_Int32 load = FT_LOAD_RENDER | (smooth ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
        // A bitmap face has its one size; its characters outside Latin-1 show its default one.
        FT_ULong code = Fixed(file) ? (c <= 0xFF ? c : 0) : c;
        // Outline faces are sized again before each load, because SizeOf and loads at other sizes
        // change the face's pixel size in between.
        if ((Fixed(file) || !FT_Set_Pixel_Sizes(f, 0, FT_UInt(px))) &&
            !FT_Load_Char(f, code, load)) {
            FT_GlyphSlot s = f->glyph;
            g.left = s->bitmap_left;
            g.top = s->bitmap_top;
            g.w = int(s->bitmap.width);
            g.h = int(s->bitmap.rows);
            // The advance, in 26.6 units, is rounded to the nearest pixel: 486 (7.59 px) gives
            // (486 + 32) >> 6 = 8.
            g.advance = int((s->advance.x + 32) >> 6);
            g.bits.resize(size_t(g.w) * size_t(g.h));
            // A mono bitmap packs eight pixels a byte, leftmost in the high bit. When smooth was
            // asked for but the bitmap is mono, each set bit becomes 255 so it draws as full
            // coverage.
            bool grey = s->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x) {
                    // Rows are found through the pitch, which may be wider than the bitmap's
                    // width.
                    const unsigned char* row = s->bitmap.buffer + y * s->bitmap.pitch;
                    g.bits[size_t(y * g.w + x)] =
                        grey ? row[x]
                             : uint8_t(((row[x / 8] >> (7 - x % 8)) & 1) * (smooth ? 255 : 1));
                }
            if (bold) Embolden(g);
        }
        return &(glyphs[key] = std::move(g));
    }

    // Each pixel of ink also inks the one to its right.
    static void Embolden(Glyph& g) {
        // The glyph grows by one column and one pixel of advance: a row 0110 becomes 01110. Grey
        // values take the larger of a pixel and its left neighbour.
        std::vector<uint8_t> wide(size_t(g.w + 1) * size_t(g.h));
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x <= g.w; ++x) {
                uint8_t here = x < g.w ? g.bits[size_t(y * g.w + x)] : 0;
                uint8_t left = x > 0 ? g.bits[size_t(y * g.w + x - 1)] : 0;
                wide[size_t(y * (g.w + 1) + x)] = std::max(here, left);
            }
        g.bits = std::move(wide);
        ++g.w;
        ++g.advance;
    }

    // The largest pixel size up to em at which the mono face's letters advance no more than
    // adv: its letters then fit the test font's cells whole.
    int FittedSize(int file, int em, int adv) {
        uint64_t key =
            (uint64_t(file) << 40) | (uint64_t(em & 0xFFFF) << 20) | uint32_t(adv & 0xFFFF);
        auto it = fitted.find(key);
        if (it != fitted.end()) return it->second;
        // Sizes are tried from em downward, and the first whose 'M' advances no more than adv
        // wins. If 'M' advances more than 6 at 13, 12 and 11 pixels and exactly 6 at 10, em 13
        // with adv 6 gives 10. If nothing fits, or em is below 1, the result is 1.
        int px = std::max(1, em);
        for (; px > 1; --px) {
            const Glyph* m = GlyphOf(file, px, 'M');
            if (m && m->advance <= adv) break;
        }
        return fitted[key] = px;
    }
    std::map<uint64_t, int> fitted;
};

FreeType& FT() {
    // Built on first use. If FreeType is missing, the object still exists with every face null.
    static auto* ft = new FreeType();  // never destroyed: libraries may draw at exit
    return *ft;
}

// Set by SetTestFontLetters and cleared by ResetText. When true, test-font text is drawn with real
// letters fitted to its cells, the classic faces stand in for the dialog and title names, and
// glyphs are drawn smooth.
bool gLetters = false;

// ---- fonts as drawn -----------------------------------------------------------------------------

struct FaceMetrics {
    Face face = Face::Test;
    TEXTMETRIC tm;
    // em is the pixel size glyphs are loaded at. For the test font, file is the mono face, whose
    // letters fill its cells when gLetters is set.
    int em = 11;
    int file = kSans;
    // Only DialogMetrics sets this; outline faces pick a bold file instead.
    bool bold = false;  // made bold from the regular face
};

// The dialog face's size for a logical height: the largest one no taller, else the smallest
// (-1: the face is not installed).
int DialogFile(const LOGFONT& lf) {
    // A positive height asks for a cell height and is matched against each bitmap's full height. A
    // negative one asks for a character height and is matched against its em. Zero asks for 11.
    int want = lf.lfHeight > 0 ? lf.lfHeight : lf.lfHeight < 0 ? -lf.lfHeight : 11;
    int best = -1;
    for (int file = kDialog; file < kFiles && FT().Get(file); ++file) {
        const FT_Bitmap_Size& size = FT().Get(file)->available_sizes[0];
        int height = lf.lfHeight > 0 ? size.height : int(size.y_ppem >> 6);
        // Sizes run smallest first, so the last one that fits is the largest. If the ems were 8,
        // 10, 13 and 16 and lfHeight were -11, then 8 and 10 fit and the file of 10 is chosen;
        // with -6 nothing fits and the first, smallest, stays.
        if (best < 0 || height <= want) best = file;
    }
    return best;
}

FaceMetrics DialogMetrics(const LOGFONT& lf, int file) {
    FaceMetrics f;
    f.face = Face::Classic;
    f.file = file;
    f.bold = Bold(lf);
    FT_Face face = FT().Get(file);
    // The face's one size gives the em, cut from 26.6 units to whole pixels. Bold adds one pixel
    // to both widths, as Embolden widens each glyph.
    f.em = int(face->available_sizes[0].y_ppem >> 6);
    auto sz = FT().SizeOf(file, f.em);
    TEXTMETRIC& tm = f.tm;
    tm.tmAscent = sz.ascent;
    tm.tmDescent = sz.descent;
    tm.tmHeight = sz.ascent + sz.descent;
    // Internal leading is whatever part of the cell lies above the em, and never negative.
    tm.tmInternalLeading = std::max(0, tm.tmHeight - f.em);
    tm.tmAveCharWidth = face->available_sizes[0].width + (f.bold ? 1 : 0);
    tm.tmMaxCharWidth = int(face->size->metrics.max_advance >> 6) + (f.bold ? 1 : 0);
    SetLogicalFields(&tm, lf);
    tm.tmPitchAndFamily = 0x21;
    return f;
}

FaceMetrics MetricsOf(const LOGFONT& lf) {
    FaceMetrics f;
    f.face = FaceOf(lf);
    // Pictures for people show the classic faces where their fonts are installed.
    if (gLetters && f.face == Face::Test) {
        int dialog = IsDialogFace(lf) ? DialogFile(lf) : -1;
        if (dialog >= 0) return DialogMetrics(lf, dialog);
        if (IsTitleFace(lf) && FT().Get(kTitle)) {
            f.face = Face::Classic;
            f.file = Bold(lf) ? kTitleBold : kTitle;
        }
    }
    // Every real name is drawn with DejaVu Sans, in bold from weight 600.
    if (f.face == Face::Real) f.file = Bold(lf) ? kSansBold : kSans;
    // Symbol faces, test faces, and file faces whose file is missing take the test font's metrics.
    // A real face becomes a test face here, and the mono file is set so that letters can be fitted
    // into the cells later.
    if ((f.face != Face::Real && f.face != Face::Classic) || !FT().Get(f.file)) {
        if (f.face == Face::Real) f.face = Face::Test;
        f.tm = TestFontMetrics(lf);
        f.em = f.tm.tmHeight - f.tm.tmInternalLeading;
        f.file = Bold(lf) ? kMonoBold : kMono;
        return f;
    }
    // A negative height is the character height itself; zero asks for 12 pixels.
    int em = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight > 0 ? lf.lfHeight : 12;
    auto sz = FT().SizeOf(f.file, em);
    if (lf.lfHeight > 0 && sz.ascent + sz.descent > 0) {
        // A positive height is the cell height: scale the character height to fit.
        em = std::max(1, lf.lfHeight * em / (sz.ascent + sz.descent));
        sz = FT().SizeOf(f.file, em);
    }
    f.em = em;
    TEXTMETRIC& tm = f.tm;
    tm.tmAscent = sz.ascent;
    tm.tmDescent = sz.descent;
    tm.tmHeight = sz.ascent + sz.descent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - em);
    // The average width is the advance of 'x' and the maximum width that of 'W'. When a glyph
    // cannot be had, em / 2 and em are used instead.
    const Glyph* x = FT().GlyphOf(f.file, em, 'x');
    const Glyph* w = FT().GlyphOf(f.file, em, 'W');
    tm.tmAveCharWidth = x ? x->advance : em / 2;
    tm.tmMaxCharWidth = w ? w->advance : em;
    SetLogicalFields(&tm, lf);
    tm.tmPitchAndFamily = 0x26;
    return f;
}

// The symbol a letter of a symbol face stands for (0: none).
char32_t Symbol(Face face, char32_t c) {
    // Only the letters listed have symbols. Any other gives 0, and DrawChar then draws it as any
    // other character of the cell.
    if (face == Face::Marlett) {
        switch (c) {
            case 'a':
            case 'b':
                return U'\u2713';
            case 'h':
                return U'\u2022';
            case '3':
                return U'\u25C0';
            case '4':
                return U'\u25B6';
            case '5':
                return U'\u25B2';
            case '6':
                return U'\u25BC';
            case '8':
                return U'\u25B8';
            case 'r':
                return U'\u2715';
            default:
                return 0;
        }
    }
    if (face == Face::Wingdings) {
        switch (c) {
            case 'f':
                return U'\u2190';
            case 'g':
                return U'\u2192';
            case 'h':
                return U'\u2191';
            case 'i':
                return U'\u2193';
            case 'H':
                return U'\u21E6';
            case 'I':
                return U'\u21E8';
            default:
                return 0;
        }
    }
    return 0;
}

bool FromFile(const FaceMetrics& f) {
    // Real and classic faces draw their own glyphs from files. The test and symbol faces draw into
    // fixed cells.
    return f.face == Face::Real || f.face == Face::Classic;
}

// A Wingdings 3 arrow as DejaVu Sans draws it at the font's size and weight, so that a 12-point
// bold arrow is as large and heavy as the face's own (nullptr: no such symbol, or no FreeType).
const Glyph* ArrowGlyph(const FaceMetrics& f, char32_t c, bool smooth) {
    // Only Wingdings 3 arrows come through here; DrawChar draws Marlett's symbols as fitted
    // glyphs. An empty glyph, such as a cached load failure, counts as none.
    char32_t sym = f.face == Face::Wingdings ? Symbol(f.face, c) : 0;
    if (!sym) return nullptr;
    const Glyph* g = FT().GlyphOf(f.tm.tmWeight >= 600 ? kSansBold : kSans, f.em, sym, smooth);
    return g && g->w > 0 ? g : nullptr;
}

int Advance(const FaceMetrics& f, char32_t c) {
    // Test and symbol faces give every character the same cell width. An arrow is the exception:
    // it is as wide as it advances.
    if (const Glyph* arrow = ArrowGlyph(f, c, false)) return arrow->advance;
    if (!FromFile(f)) return f.tm.tmAveCharWidth;
    // File faces advance glyph by glyph, one pixel more when made bold. A missing glyph takes the
    // average width.
    const Glyph* g = FT().GlyphOf(f.file, f.em, c, false, f.bold);
    return g ? g->advance : f.tm.tmAveCharWidth;
}

std::vector<char32_t> Decode(const char* text, int count) {
    std::vector<char32_t> out;
    if (!text) return out;
    // A negative count reads up to the terminating zero. Otherwise exactly count bytes are read,
    // and these may include zeros.
    size_t n = count < 0 ? std::strlen(text) : size_t(count);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < n;) {
        unsigned char b = s[i];
        // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3 and
        // 11110xxx 4. Any other byte, or a sequence running past n, becomes U+FFFD and one byte is
        // skipped.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + size_t(len) > n) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        // The lead keeps its low 7 - len bits. For bytes C3 A9, len 2 gives 0x03, then (0x03 << 6)
        // | 0x29 = 0xE9.
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            if ((s[i + size_t(k)] & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (s[i + size_t(k)] & 0x3F);
        }
        // A bad continuation byte turns the whole sequence into U+FFFD and moves on by one byte
        // only, so the bad byte is read again as a lead.
        out.push_back(ok ? c : U'\uFFFD');
        i += ok ? size_t(len) : 1;
    }
    return out;
}

int Width(const FaceMetrics& f, const std::vector<char32_t>& s, size_t a, size_t b) {
    // The advances over [a, b) are summed, so an empty range is 0 wide.
    int w = 0;
    for (size_t i = a; i < b; ++i) w += Advance(f, s[i]);
    return w;
}

// v over the pixel p by the coverage a (0 to 255), channel by channel.
uint32_t Blend(uint32_t p, uint32_t v, uint32_t a) {
    // Only the low three bytes are blended, and the top byte of the result is always zero. With d
    // 0, s 255 and a 128, a channel comes out (0 + 32640 + 127) / 255 = 128.
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t d = (p >> shift) & 0xFF, s = (v >> shift) & 0xFF;
        out |= ((d * (255 - a) + s * a + 127) / 255) << shift;
    }
    return out;
}

// Draws a glyph bitmap with its origin (pen position on the baseline) at (x, base).
void DrawBits(Target& t, const Glyph& g, int x, int base, uint32_t v) {
    // r is the glyph's box: its left edge is left pixels from x and its top is top pixels above
    // the baseline. Each row y and run [x0, x1) that Spans passes in is read from the bits at its
    // offset from r's top-left corner.
    RECT r{x + g.left, base - g.top, x + g.left + g.w, base - g.top + g.h};
    bool blend = g.smooth && t.s->bpp == 32;
    t.Spans(r, [&](int y, int x0, int x1) {
        const uint8_t* bits = g.bits.data() + size_t(y - r.top) * size_t(g.w);
        uint32_t* row = t.s->Row(y);
        for (int px = x0; px < x1; ++px) {
            uint32_t a = bits[px - r.left];
            if (!a) continue;
            // Full coverage and one-bit glyphs set the pixel. Partial coverage is blended on
            // 32-bit surfaces; on other surfaces it sets the pixel only from 128 up, so grey edges
            // become hard ones.
            if (!g.smooth || a == 255)
                row[px] = v;
            else if (blend)
                row[px] = Blend(row[px], v, a);
            else if (a >= 128)
                row[px] = v;
        }
    });
}

// One character cell with its top-left corner at (x, y).
void DrawChar(Target& t, const FaceMetrics& f, char32_t c, int x, int y, int adv, uint32_t v) {
    const TEXTMETRIC& tm = f.tm;
    // base is the baseline, tmAscent below the cell's top.
    int base = y + tm.tmAscent;
    // File faces draw their glyph or nothing, so a missing glyph leaves the cell blank.
    if (FromFile(f)) {
        if (const Glyph* g = FT().GlyphOf(f.file, f.em, c, gLetters, f.bold))
            DrawBits(t, *g, x, base, v);
        return;
    }
    if (const Glyph* arrow = ArrowGlyph(f, c, gLetters)) {
        // The arrow centred in its cell, which is as wide as the arrow advances.
        DrawBits(t, *arrow, x + (adv - arrow->w) / 2 - arrow->left, base, v);
        return;
    }
    char32_t sym = Symbol(f.face, c);
    if (sym || (gLetters && c != ' ')) {
        // A real glyph fitted into the test cell: a letter at the size whose advance the cell
        // holds, so that none loses a side.
        int px = sym ? f.em : FT().FittedSize(f.file, f.em, adv);
        const Glyph* g = FT().GlyphOf(sym ? kSans : f.file, px, sym ? sym : c, gLetters);
        if (g && g->w > 0) {
            // cell is a copy of the target whose clip is cut to this character's cell, so the
            // glyph cannot draw into its neighbours.
            Target cell = t;
            cell.clip.clear();
            for (const RECT& k : t.clip) {
                RECT i{std::max(k.left, x), std::max(k.top, y), std::min(k.right, x + adv),
                       std::min(k.bottom, y + tm.tmHeight)};
                if (i.left < i.right && i.top < i.bottom) cell.clip.push_back(i);
            }
            int gx = sym ? x + (adv - g->w) / 2 - g->left : x + (adv - g->advance) / 2;
            if (!sym) {
                // A letter whose ink spills over its advance moves left while there is room.
                int over = gx + g->left + g->w - (x + adv);
                if (over > 0) gx -= std::min(over, std::max(0, gx + g->left - x));
            }
            DrawBits(cell, *g, gx, base, v);
            return;
        }
    }
    // Without a glyph, spaces and tabs stay blank. Any other character is a solid box from the
    // internal leading down to the baseline, one pixel narrower than its cell so that neighbours
    // stay apart.
    if (c == ' ' || c == '\t') return;
    t.Fill(RECT{x, y + tm.tmInternalLeading, x + adv - 1, base}, v);
}

// A run of text with the cell's top-left corner at (x, y); underlined characters by index.
void DrawRun(Target& t, const FaceMetrics& f, const std::vector<char32_t>& s, size_t a, size_t b,
             int x, int y, const std::vector<bool>* marks, const int* dx) {
    const TEXTMETRIC& tm = f.tm;
    uint32_t v = t.s->FromPixel(Swap(t.dc->text));
    int total = 0;
    std::vector<int> adv;
    for (size_t i = a; i < b; ++i) {
        // dx, when given, is indexed from the start of the run; otherwise the advances come from
        // the face.
        adv.push_back(dx ? dx[i - a] : Advance(f, s[i]));
        total += adv.back();
    }
    // The opaque background covers the whole run, one cell high, before any character is drawn.
    if (t.dc->bkMode == OPAQUE)
        t.Fill(RECT{x, y, x + total, y + tm.tmHeight}, t.s->FromPixel(Swap(t.dc->bk)));
    // The underline lies one row below the baseline, but never below the cell's last row: ascent
    // 10 in a 13-pixel cell gives row y + 11.
    int under = y + std::min(tm.tmAscent + 1, tm.tmHeight - 1);
    int cx = x;
    for (size_t i = a; i < b; ++i) {
        int w = adv[i - a];
        DrawChar(t, f, s[i], cx, y, w, v);
        // marks is indexed by position in the whole string, not in the run, so DrawTextEx can pass
        // one list for all its lines.
        if (tm.tmUnderlined || (marks && (*marks)[i]))
            t.Fill(RECT{cx, under, cx + w, under + 1}, v);
        if (tm.tmStruckOut) {
            // The strike-out row is halfway between the internal leading and the baseline.
            int row = y + tm.tmInternalLeading + (tm.tmAscent - tm.tmInternalLeading) / 2;
            t.Fill(RECT{cx, row, cx + w, row + 1}, v);
        }
        cx += w;
    }
}

void ClipTo(Target& t, const RECT& r) {
    // Each clip rectangle is cut to r and dropped if nothing is left, so an r outside every clip
    // leaves nothing drawable.
    std::vector<RECT> out;
    for (const RECT& c : t.clip) {
        RECT i{std::max(c.left, r.left), std::max(c.top, r.top), std::min(c.right, r.right),
               std::min(c.bottom, r.bottom)};
        if (i.left < i.right && i.top < i.bottom) out.push_back(i);
    }
    t.clip = std::move(out);
}

// Who hears the texts drawn (SetTextListener).
TextListener& Listener() {
    // Never destroyed. An empty listener means nothing hears the text.
    static TextListener* listener = new TextListener();
    return *listener;
}

void Heard(const char* text, int count) {
    // The listener gets the bytes as passed, before any decoding. A negative count is measured up
    // to the terminator, and a null text is heard as an empty string.
    if (!Listener()) return;
    if (count < 0) count = text ? int(std::strlen(text)) : 0;
    Listener()(std::string(text ? text : "", size_t(count)));
}

}  // namespace

void ResetText() {
    // Drops the listener, and test-font text goes back to being drawn as boxes.
    Listener() = nullptr;
    gLetters = false;
}

}  // namespace gdi

using namespace gdi;

TEXTMETRIC TestFontMetrics(const LOGFONT& lf) {
    int em, h;
    if (lf.lfHeight > 0) {
        h = lf.lfHeight;
        // A positive height is the cell: h 12 gives em (60 + 5) / 6 = 10, descent 2, ascent 10 and
        // internal leading 2. A negative height is the em: 11 gives a 13-pixel cell. Zero counts
        // as 11.
        em = (5 * h + 5) / 6;
    } else {
        em = lf.lfHeight < 0 ? -lf.lfHeight : 11;
        h = em + em / 5;
    }
    TEXTMETRIC tm;
    tm.tmHeight = h;
    tm.tmDescent = h / 6;
    tm.tmAscent = h - tm.tmDescent;
    tm.tmInternalLeading = h - em;
    // Every character is half the cell wide, plus one pixel for bold: 6 or 7 pixels in a 13-pixel
    // cell.
    tm.tmAveCharWidth = tm.tmMaxCharWidth = h / 2 + (Bold(lf) ? 1 : 0);
    SetLogicalFields(&tm, lf);
    tm.tmPitchAndFamily = 0x30;
    return tm;
}

void SetTestFontLetters(bool letters) {
    gLetters = letters;
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return 0;
    auto f = std::make_unique<FontObj>();
    f->lf = *lf;
    // The face name is cut at its 32nd byte, so the name comparisons never read past the array.
    f->lf.lfFaceName[31] = 0;
    return Add(std::move(f));
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
    DCObj* dc = FindDC(hdc);
    if (!dc || !tm) return 0;
    *tm = MetricsOf(FontOf(dc)).tm;
    return 1;
}

std::string GetTextFace(HDC hdc) {
    DCObj* dc = FindDC(hdc);
    return dc ? std::string(FontOf(dc).lfFaceName) : std::string();
}

int GetTextFace(HDC hdc, int size, char* face) {
    if (!FindDC(hdc)) return 0;
    std::string f = GetTextFace(hdc);
    // With no buffer, the length needed, terminator included, is returned. Otherwise the name is
    // cut to size - 1 characters: "Tahoma" in 4 bytes becomes "Tah" and the result is 4.
    if (!face) return int(f.size()) + 1;
    if (size <= 0) return 0;
    size_t n = std::min(f.size(), size_t(size - 1));
    std::memcpy(face, f.data(), n);
    face[n] = 0;
    return int(n) + 1;
}

BOOL GetTextExtentPoint32(HDC hdc, const char* text, int count, SIZE* size) {
    DCObj* dc = FindDC(hdc);
    // Unlike the drawing calls, a negative count fails here rather than meaning a zero-terminated
    // string. The width is the sum of advances, so line breaks count as characters, and the height
    // is one cell.
    if (!dc || !size || count < 0 || (!text && count > 0)) return 0;
    FaceMetrics f = MetricsOf(FontOf(dc));
    auto s = Decode(text, count);
    *size = SIZE{Width(f, s, 0, s.size()), f.tm.tmHeight};
    return 1;
}

BOOL GetTextExtentPoint(HDC hdc, const char* text, int count, SIZE* size) {
    return GetTextExtentPoint32(hdc, text, count, size);
}

BOOL TextOut(HDC hdc, int x, int y, const char* text, int count) {
    // A negative count draws nothing, rather than reading to a terminator.
    return ExtTextOut(hdc, x, y, 0, nullptr, text, count < 0 ? 0 : UINT(count), nullptr);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* dx) {
    auto t = Target::Of(hdc);
    if (!t || (!text && count)) return 0;
    // The opaque fill uses the rectangle as given and happens before ETO_CLIPPED narrows the clip.
    // Each option acts only when a rectangle is passed.
    if (rect && (options & ETO_OPAQUE)) t->Fill(*rect, t->s->FromPixel(Swap(t->dc->bk)));
    if (rect && (options & ETO_CLIPPED)) ClipTo(*t, *rect);
    FaceMetrics f = MetricsOf(FontOf(t->dc));
    auto s = Decode(text, int(count));
    // The listener hears the text even when none of it lands inside the clip. dx holds one width
    // per decoded character, not per byte.
    Heard(text, int(count));
    DrawRun(*t, f, s, 0, s.size(), x, y, nullptr, dx);
    return 1;
}

int DrawTextEx(HDC hdc, const char* text, int count, RECT* rect, UINT format,
               DRAWTEXTPARAMS* params) {
    auto t = Target::Of(hdc);
    if (!t || !rect || (!text && count > 0)) return 0;
    FaceMetrics f = MetricsOf(FontOf(t->dc));
    const TEXTMETRIC& tm = f.tm;
    RECT area = *rect;
    // The margins narrow the area that text is laid out and clipped in; DT_CALCRECT adds them back
    // to the width it reports.
    if (params) area.left += params->iLeftMargin, area.right -= params->iRightMargin;

    // Prefixes: "&x" marks x, "&&" is "&".
    auto raw = Decode(text, count);
    std::vector<char32_t> s;
    std::vector<bool> marks;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A lone '&' at the end is dropped and ends the text. "&&" gives one unmarked '&', and
        // DT_HIDEPREFIX keeps the character without its underline. marks holds one entry for each
        // character of s.
        if (raw[i] == '&' && !(format & DT_NOPREFIX)) {
            if (i + 1 >= raw.size()) break;
            ++i;
            s.push_back(raw[i]);
            marks.push_back(raw[i] != '&' && !(format & DT_HIDEPREFIX));
            continue;
        }
        s.push_back(raw[i]);
        marks.push_back(false);
    }

    // Lines: [begin, end) of s.
    std::vector<std::pair<size_t, size_t>> lines;
    bool single = format & DT_SINGLELINE;
    if (single) {
        for (char32_t& c : s)
            if (c == '\r' || c == '\n') c = ' ';
        lines.emplace_back(0, s.size());
    } else {
        // "\r\n" is one break, and a lone "\r" or "\n" is one each. "a\r\nb" gives lines [0, 1)
        // and [3, 4). A text that ends in a break, or an empty text, ends with an empty line.
        size_t b = 0;
        for (size_t i = 0; i <= s.size(); ++i) {
            if (i < s.size() && s[i] != '\r' && s[i] != '\n') continue;
            lines.emplace_back(b, i);
            if (i < s.size() && s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            b = i + 1;
        }
    }
    if (format & DT_WORDBREAK && !single) {
        // Example with 5-pixel advances and a limit of 20: "aa bb cc" gives "aa", since adding "
        // bb" would make 25, then "bb" and "cc". Spaces at a break are skipped, and a word wider
        // than the limit keeps a line of its own.
        int limit = area.right - area.left;
        std::vector<std::pair<size_t, size_t>> broken;
        for (auto [b, e] : lines) {
            while (true) {
                // Take words while they fit; a word wider than the line stays whole.
                size_t end = b, i = b;
                while (i < e) {
                    size_t ws = i;
                    while (ws < e && s[ws] == ' ') ++ws;
                    size_t we = ws;
                    while (we < e && s[we] != ' ') ++we;
                    // Width is measured from the line's start, so the spaces between words count
                    // toward the limit.
                    if (end > b && Width(f, s, b, we) > limit) break;
                    end = we;
                    i = we;
                    if (ws == we) break;
                }
                if (end >= e || end == b) {
                    broken.emplace_back(b, e);
                    break;
                }
                broken.emplace_back(b, end);
                b = end;
                while (b < e && s[b] == ' ') ++b;
                if (b >= e) break;
            }
        }
        lines = std::move(broken);
    }

    int lineH = tm.tmHeight;
    int height = lineH * int(lines.size());
    int widest = 0;
    for (auto [b, e] : lines) widest = std::max(widest, Width(f, s, b, e));
    // uiLengthDrawn is the count of decoded characters before prefixes are removed, whether or not
    // all of them fit.
    if (params) params->uiLengthDrawn = UINT(raw.size());
    // DT_CALCRECT changes only right and bottom, draws nothing and tells no listener.
    if (format & DT_CALCRECT) {
        rect->right =
            rect->left + widest + (params ? params->iLeftMargin + params->iRightMargin : 0);
        rect->bottom = rect->top + height;
        return height;
    }
    Heard(text, count);
    int y = area.top;
    // Vertical centring and bottom alignment apply only to single lines. With both flags set,
    // DT_BOTTOM wins because it is applied last.
    if (single && (format & DT_VCENTER)) y = area.top + (area.bottom - area.top - lineH) / 2;
    if (single && (format & DT_BOTTOM)) y = area.bottom - lineH;
    if (!(format & DT_NOCLIP)) ClipTo(*t, area);
    int top = y;
    for (auto [b, e] : lines) {
        int w = Width(f, s, b, e);
        int x = area.left;
        if (format & DT_CENTER)
            x = area.left + (area.right - area.left - w) / 2;
        else if (format & DT_RIGHT)
            x = area.right - w;
        DrawRun(*t, f, s, b, e, x, y, &marks, nullptr);
        y += lineH;
    }
    // For a single line moved down, the result is the distance from the area's top to the line's
    // bottom, not just one line's height.
    if (single && (format & (DT_VCENTER | DT_BOTTOM))) return top - area.top + lineH;
    return height;
}

int DrawText(HDC hdc, const char* text, int count, RECT* rect, UINT format) {
    return DrawTextEx(hdc, text, count, rect, format, nullptr);
}

TextListener SetTextListener(TextListener listener) {
    // Returns the listener that was in place before, so a caller can restore it.
    return std::exchange(gdi::Listener(), std::move(listener));
}

}  // namespace win
