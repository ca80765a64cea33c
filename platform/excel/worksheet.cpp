// Worksheets and their cell store.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/csv.h"
#include "runtime/strings.h"

namespace excel {

// ---- CellValue ----------------------------------------------------------------------------

namespace {

// A long text's block: how many values hold it, then its bytes.
using TextRefs = uint32_t;

TextRefs RefsOf(const char* block) {
    TextRefs n;
    std::memcpy(&n, block, sizeof n);
    return n;
}

void SetRefs(char* block, TextRefs n) {
    std::memcpy(block, &n, sizeof n);
}

}  // namespace

void CellValue::Set(const Variant& v) {
    if (v.IsEmpty()) {
        tag_ = kEmpty;
    } else if (v.IsDouble()) {
        Put(v.Dbl());
        tag_ = kDouble;
    } else if (v.IsString()) {
        const std::string& s = v.Str();
        if (s.size() <= kShortMax) {
            std::memcpy(bytes_, s.data(), s.size());
            size_ = static_cast<uint8_t>(s.size());
            tag_ = kShort;
        } else if (s.size() <= UINT32_MAX) {
            char* p = new char[sizeof(TextRefs) + s.size()];
            SetRefs(p, 1);
            std::memcpy(p + sizeof(TextRefs), s.data(), s.size());
            Put(p);
            Put(static_cast<uint32_t>(s.size()), 8);
            tag_ = kLong;
        } else {
            Put(new Variant(v));
            tag_ = kBoxed;
        }
    } else if (v.IsBool()) {
        Put(int32_t(v.Bool()));
        tag_ = kBool;
    } else if (v.IsError()) {
        Put(v.ErrorCode());
        tag_ = kError;
    } else if (v.IsDate()) {
        Put(v.DateValue().serial);
        tag_ = kDate;
    } else if (v.IsNull()) {
        tag_ = kNull;
    } else {
        Put(new Variant(v));
        tag_ = kBoxed;
    }
}

void CellValue::CopyFrom(const CellValue& o) {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    size_ = o.size_;
    tag_ = o.tag_;
    if (tag_ == kLong) {
        // The copy holds the same block: a text many cells hold (a file's shared text) is held
        // once.
        char* block = Get<char*>();
        const TextRefs refs = RefsOf(block);
        if (refs < UINT32_MAX) {
            SetRefs(block, refs + 1);
        } else {
            const uint32_t n = Get<uint32_t>(8);
            char* p = new char[sizeof(TextRefs) + n];
            SetRefs(p, 1);
            std::memcpy(p + sizeof(TextRefs), block + sizeof(TextRefs), n);
            Put(p);
        }
    } else if (tag_ == kBoxed) {
        Put(new Variant(*o.Get<Variant*>()));
    }
}

void CellValue::Free() noexcept {
    if (tag_ == kLong) {
        char* block = Get<char*>();
        const TextRefs refs = RefsOf(block);
        if (refs > 1)
            SetRefs(block, refs - 1);
        else
            delete[] block;
    } else if (tag_ == kBoxed) {
        delete Get<Variant*>();
    }
    tag_ = kEmpty;
}

CellValue::CellValue(CellValue&& o) noexcept {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    size_ = o.size_;
    tag_ = o.tag_;
    o.tag_ = kEmpty;
}

CellValue& CellValue::operator=(const CellValue& o) {
    if (this != &o) {
        CellValue copy(o);
        *this = std::move(copy);
    }
    return *this;
}

CellValue& CellValue::operator=(CellValue&& o) noexcept {
    if (this != &o) {
        Free();
        std::memcpy(bytes_, o.bytes_, sizeof bytes_);
        size_ = o.size_;
        tag_ = o.tag_;
        o.tag_ = kEmpty;
    }
    return *this;
}

CellValue& CellValue::operator=(const Variant& v) {
    CellValue made(v);
    return *this = std::move(made);
}

bool CellValue::TextView(std::string_view& text) const {
    if (tag_ == kShort)
        text = std::string_view(bytes_, size_);
    else if (tag_ == kLong)
        text = std::string_view(Get<char*>() + sizeof(TextRefs), Get<uint32_t>(8));
    else
        return false;
    return true;
}

CellValue::operator Variant() const {
    switch (tag_) {
        case kEmpty:
            return Variant();
        case kNull:
            return Variant::Null();
        case kDouble:
            return Variant(Get<double>());
        case kBool:
            return Variant(Get<int32_t>() != 0);
        case kError:
            return Variant::CVErr(Get<int32_t>());
        case kDate:
            return Variant(runtime::Date{Get<double>()});
        case kShort:
            return Variant(std::string(bytes_, size_));
        case kLong:
            return Variant(std::string(Get<char*>() + sizeof(TextRefs), Get<uint32_t>(8)));
        case kBoxed:
            return *Get<Variant*>();
    }
    return Variant();
}

// ---- SheetData ----------------------------------------------------------------------------

Variant SheetData::ValueAt(int32_t r, int32_t c) {
    Cell* cell = Find(r, c);
    if (!cell) return Variant();
    if (cell->dirty && !cell->computing) {
        if (auto anchor = AnchorOf(r, c, *cell); anchor && *anchor != CellKey{r, c}) {
            auto [ar, ac] = *anchor;
            CalculateCell(*self, ar, ac);
        } else {
            CalculateCell(*self, r, c);
        }
        cell = Find(r, c);
        if (!cell) return Variant();
    }
    return cell->value;
}

void SheetData::EraseIfBlank(int32_t r, int32_t c) {
    auto it = cells.find({r, c});
    if (it != cells.end() && it->second.Blank() && it->second.format == FormatTable::kDefault) {
        CellsRemoved();
        cells.erase(it);
    }
}

const Format& SheetData::FormatAt(int32_t r, int32_t c) {
    Cell* cell = Find(r, c);
    return formats->Get(cell ? cell->format : FormatTable::kDefault);
}

// ---- FormatTable --------------------------------------------------------------------------

namespace {

size_t Mix(size_t h, size_t v) {
    return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

size_t HashOf(const Line& l) {
    size_t h = std::hash<int32_t>()(l.style);
    h = Mix(h, std::hash<int32_t>()(l.weight));
    h = Mix(h, std::hash<int32_t>()(l.color));
    return Mix(h, std::hash<int32_t>()(l.colorIndex));
}

size_t HashOf(const Format& f) {
    const FontData& font = f.font;
    size_t h = std::hash<std::string>()(f.numberFormat);
    h = Mix(h, std::hash<std::string>()(font.name));
    h = Mix(h, std::hash<double>()(font.size));
    h = Mix(h, size_t(font.bold) | size_t(font.italic) << 1 | size_t(font.strikethrough) << 2 |
                   size_t(font.superscript) << 3 | size_t(font.subscript) << 4 |
                   size_t(font.outline) << 5 | size_t(font.shadow) << 6 | size_t(f.wrap) << 7 |
                   size_t(f.shrink) << 8 | size_t(f.addIndent) << 9 | size_t(f.locked) << 10);
    for (int32_t v : {font.underline, font.colorIndex, font.color, f.interiorColor,
                      f.interiorColorIndex, f.pattern, f.hAlign, f.vAlign, f.orientation})
        h = Mix(h, std::hash<int32_t>()(v));
    for (const Line* l : {&f.left, &f.top, &f.bottom, &f.right}) h = Mix(h, HashOf(*l));
    return h;
}

}  // namespace

FormatTable::FormatTable() : list_(1) {
    byHash_.emplace(HashOf(list_[0]), kDefault);
}

uint32_t FormatTable::Intern(const Format& f) {
    size_t h = HashOf(f);
    auto [first, last] = byHash_.equal_range(h);
    for (auto it = first; it != last; ++it)
        if (list_[it->second] == f) return it->second;
    uint32_t id = static_cast<uint32_t>(list_.size());
    list_.push_back(f);
    byHash_.emplace(h, id);
    return id;
}

double SheetData::RowHeight(int32_t r) const {
    if (!hiddenRows.empty() && hiddenRows.count(r)) return 0;
    auto it = rowHeights.find(r);
    return it == rowHeights.end() ? kDefaultRowHeight : it->second;
}

double SheetData::ColumnWidth(int32_t c) const {
    if (!hiddenColumns.empty() && hiddenColumns.count(c)) return 0;
    auto it = columnWidths.find(c);
    return it == columnWidths.end() ? kDefaultColumnWidth : it->second;
}

// ---- Worksheet ----------------------------------------------------------------------------

Worksheet::Worksheet(Workbook* wb, std::string name)
    : wb_(wb), name_(std::move(name)), data_(std::make_unique<SheetData>()) {
    data_->self = this;
    data_->formats = wb ? wb->Formats() : std::make_shared<FormatTable>();
    hyperlinks_ = Ref<excel::Hyperlinks>(new excel::Hyperlinks(this));
    pictures_ = Ref<excel::Pictures>(new excel::Pictures(this));
}

Worksheet::~Worksheet() {
    for (auto& p : pictures_->List()) p->sheet = nullptr;
}

void Worksheet::SetName(const std::string& name) {
    if (name.empty() || name.size() > 31 || name.find_first_of(":\\/?*[]") != std::string::npos)
        Fail("You typed an invalid name for a sheet or chart.");
    name_ = name;
}

Ref<Workbook> Worksheet::Parent() const {
    return Ref<Workbook>(wb_);
}

Application* Worksheet::App() const {
    if (!wb_ || !wb_->App()) Fail("Object is no longer valid.");
    return wb_->App();
}

Ref<Range> Worksheet::Range(const std::string& text) {
    auto r = ResolveReference(*this, text, false);
    if (!r) Fail("Method 'Range' of object '_Worksheet' failed");
    return r;
}

Ref<Range> Worksheet::Range(const Ref<excel::Range>& cell1, const Ref<excel::Range>& cell2) {
    if (!cell1 || !cell2 || cell1->Worksheet().get() != this || cell2->Worksheet().get() != this)
        Fail("Method 'Range' of object '_Worksheet' failed");
    return Span(cell1, cell2, "Method 'Range' of object '_Worksheet' failed");
}

Ref<Range> Worksheet::Cells(int32_t row, int32_t column) {
    Application* app = App();
    if (row < 1 || column < 1 || row > app->MaxRows() || column > app->MaxColumns())
        Fail("Application-defined or object-defined error");
    return MakeRange(this, {row, column, row, column});
}

Ref<Range> Worksheet::Cells() {
    Application* app = App();
    return MakeRange(this, {1, 1, app->MaxRows(), app->MaxColumns()});
}

Ref<Range> Worksheet::Rows(int32_t row) {
    Application* app = App();
    if (row < 1 || row > app->MaxRows()) Fail("Application-defined or object-defined error");
    return MakeRange(this, {row, 1, row, app->MaxColumns()});
}

Ref<Range> Worksheet::Columns(int32_t column) {
    Application* app = App();
    if (column < 1 || column > app->MaxColumns())
        Fail("Application-defined or object-defined error");
    return MakeRange(this, {1, column, app->MaxRows(), column});
}

Ref<Range> Worksheet::UsedRange() {
    int32_t mr = 1, mc = 1;
    for (auto& [k, c] : data_->cells) {
        if (c.Blank()) continue;
        mr = std::max(mr, k.first);
        mc = std::max(mc, k.second);
    }
    return MakeRange(this, {1, 1, mr, mc});
}

Ref<Hyperlinks> Worksheet::Hyperlinks() {
    return hyperlinks_;
}
Ref<Pictures> Worksheet::Pictures() {
    return pictures_;
}
Ref<Shapes> Worksheet::Shapes() {
    return runtime::Make<excel::Shapes>(pictures_);
}

bool Worksheet::ProtectContents() const {
    return data_->protectedContents;
}

bool Worksheet::ProtectDrawingObjects() const {
    return data_->protectedDrawingObjects;
}

void Worksheet::Protect(const std::string& password) {
    data_->protectedContents = true;
    data_->protectedDrawingObjects = true;
    data_->password = password;
    data_->protectionHash.clear();
}

namespace {

// The spreadsheet format's short hash of a sheet's password, as four hexadecimal digits.
std::string PasswordHash(const std::string& password) {
    // Each step rotates the hash left within 15 bits; the characters go in from the last.
    auto rotate = [](uint32_t h) { return ((h >> 14) & 1) | ((h << 1) & 0x7FFF); };
    uint32_t hash = 0;
    for (auto it = password.rbegin(); it != password.rend(); ++it)
        hash = rotate(hash) ^ static_cast<unsigned char>(*it);
    hash = rotate(hash) ^ static_cast<uint32_t>(password.size()) ^ 0xCE4B;
    char text[8];
    std::snprintf(text, sizeof text, "%04X", hash & 0xFFFF);
    return text;
}

}  // namespace

void Worksheet::Unprotect(const std::string& password) {
    if (!data_->protectedContents) return;
    bool right = password == data_->password;
    if (!data_->protectionHash.empty()) {
        // A protection read from a file holds its password's hash: the short one is checked; a
        // salted one takes no password here.
        right = false;
        for (const auto& [name, value] : data_->protectionHash)
            if (name == "password") right = runtime::IEquals(value, PasswordHash(password));
    }
    if (!right)
        Fail(
            "The password you supplied is not correct. Verify that the CAPS LOCK key is off and "
            "be sure to use the correct capitalization.");
    data_->protectedContents = false;
    data_->protectedDrawingObjects = false;
    data_->password.clear();
    data_->protectionHash.clear();
}

int32_t Worksheet::Visible() const {
    return data_->visible;
}

void Worksheet::SetVisible(int32_t visible) {
    const bool known =
        visible == xlSheetVisible || visible == xlSheetHidden || visible == xlSheetVeryHidden;
    if (!known) Fail("Unable to set the Visible property of the Worksheet class");
    if (visible == data_->visible) return;
    if (visible == xlSheetVisible || !wb_) {
        data_->visible = visible;
        return;
    }
    // The workbook shows a sheet at least, and its active sheet is one it shows.
    auto& list = wb_->SheetList();
    size_t self = 0, next = list.size();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) self = i;
    for (size_t k = 1; k < list.size() && next == list.size(); ++k) {
        const size_t i = (self + k) % list.size();
        if (list[i]->Visible() == xlSheetVisible) next = i;
    }
    if (next == list.size() && data_->visible == xlSheetVisible)
        Fail("Unable to set the Visible property of the Worksheet class");
    data_->visible = visible;
    if (wb_->ActiveSheet().get() == this) wb_->SetActiveSheetIndex(static_cast<int32_t>(next));
}

void Worksheet::Activate() {
    if (!wb_) return;
    if (data_->visible != xlSheetVisible) Fail("Activate method of Worksheet class failed");
    auto& list = wb_->SheetList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) wb_->SetActiveSheetIndex(static_cast<int32_t>(i));
    wb_->Activate();
}

void Worksheet::Select() {
    if (data_->visible != xlSheetVisible) Fail("Select method of Worksheet class failed");
    Activate();
}

void Worksheet::Calculate() {
    std::vector<std::tuple<Worksheet*, int32_t, int32_t>> formulas;
    for (auto& [k, c] : data_->cells)
        if (c.formula || c.inArray) {
            c.dirty = true;
            if (c.formula) formulas.push_back({this, k.first, k.second});
        }
    CalculateDirty(App()->Data(), formulas);
}

namespace {

// The text NumberText gives a number (15 significant digits, no exponent between 1E-4 and 1E15)
// made the quick way: the shortest text that reads back as the number, when that has no more
// than 15 significant digits and needs no exponent. A number is less than half a unit of its last
// bit from that text, far less than half a unit of the 15th digit, so rounding it to 15 digits
// gives the same digits. False when the number is not such a one.
bool ShortFixedText(double d, std::string& text) {
    const double a = std::fabs(d);
    if (!(a >= 1e-4 && a < 1e15)) return false;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (ec != std::errc()) return false;
    const char* p = buf;
    if (*p == '-') ++p;
    // Leading zeros (and the point among them) are no significant digits.
    int zeros = 0;  // after the point, before the first significant digit
    bool point = false;
    while (p < end && (*p == '0' || *p == '.')) {
        if (*p == '.')
            point = true;
        else if (point)
            ++zeros;
        ++p;
    }
    if (zeros >= 4) return false;  // below 1E-4: written with an exponent
    int digits = 0;
    for (; p < end; ++p)
        if (*p != '.') ++digits;
    if (digits > 15) return false;
    text.assign(buf, end);
    return true;
}

// The same text found without writing the number out: for the fewest decimals k for which the
// number is the double nearest to a whole n over 10^k (n of at most 15 digits), n's digits with
// the point k places from the right. No text with fewer decimals reads back as the number, so it
// is the shortest, which ShortFixedText writes. False when no k up to the most there can be
// finds one.
bool ScaledFixedText(double d, std::string& text) {
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                       1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    const double a = std::fabs(d);
    if (!(a >= 1e-4 && a < 1e15)) return false;
    for (size_t k = 1; k < std::size(kTens); ++k) {
        const double scaled = a * kTens[k];
        if (scaled >= 1e15) return false;
        const double n = std::nearbyint(scaled);
        if (n / kTens[k] != a) continue;
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(n));
        const size_t count = static_cast<size_t>(end - digits);
        text.clear();
        if (d < 0) text += '-';
        if (count <= k) {
            text += "0.";
            text.append(k - count, '0');
            text.append(digits, count);
        } else {
            text.append(digits, count - k);
            text += '.';
            text.append(digits + count - k, k);
        }
        return true;
    }
    return false;
}

}  // namespace

std::string ConstantText(const Variant& v) {
    if (v.IsEmpty()) return {};
    if (v.IsString()) return v.Str();
    if (v.IsBool()) return v.Bool() ? "TRUE" : "FALSE";
    if (v.IsError()) return ErrorText(v.ErrorCode());
    if (v.IsDate()) return runtime::NumberText(v.DateValue().serial);
    if (v.IsNumber()) {
        const double d = runtime::CDbl(v);
        // A whole number is its digits; a number text needs no other locale when the decimal
        // point is "." already.
        if (d != 0 && std::trunc(d) == d && std::fabs(d) < 1e15)
            return std::to_string(static_cast<int64_t>(d));
        if (runtime::GetLocale().decimal == '.') {
            if (std::string text; ScaledFixedText(d, text) || ShortFixedText(d, text)) return text;
            return runtime::NumberText(d);
        }
        runtime::Locale saved = runtime::GetLocale();
        runtime::Locale en = runtime::EnUs();
        runtime::SetLocale(en);
        std::string s = runtime::NumberText(runtime::CDbl(v));
        runtime::SetLocale(saved);
        return s;
    }
    return {};
}

std::pair<int32_t, int32_t> Worksheet::CsvExtent() {
    int32_t mr = 0, mc = 0;
    for (auto& [k, c] : data_->cells) {
        if (c.Blank()) continue;
        mr = std::max(mr, k.first);
        mc = std::max(mc, k.second);
    }
    return {mr, mc};
}

std::string Worksheet::ToCsv(bool formulas) {
    auto [mr, mc] = CsvExtent();
    std::string out;
    // Room for short texts made at once: a text doubling its way up copies itself and touches
    // fresh pages each time, and room not written to costs no page.
    out.reserve(std::min<size_t>(static_cast<size_t>(mr) * (static_cast<size_t>(mc) * 12 + 1),
                                 size_t(64) << 20));
    WriteCsv(formulas, [&out](std::string_view block) {
        out += block;
        return true;
    });
    return out;
}

bool Worksheet::WriteCsv(bool formulas, const std::function<bool(std::string_view)>& write) {
    constexpr size_t kBlock = 64 << 10;
    auto [mr, mc] = CsvExtent();
    const bool date1904 = wb_ && wb_->Date1904();
    std::string out;
    CellStore& cells = data_->cells;
    for (int32_t r = 1; r <= mr; ++r) {
        // The row's stored cells in order; the commas of the cells before each.
        int32_t written = 1;  // the column the next text is for
        for (auto it = cells.lower_bound({r, 1});
             it != cells.end() && it->first.first == r && it->first.second <= mc;) {
            const int32_t c = it->first.second;
            Cell* cell = &it->second;
            out.append(static_cast<size_t>(c - written), ',');
            written = c;
            const uint64_t version = cells.Version();
            std::string made;
            std::string_view text;
            if (auto anchor = data_->AnchorOf(r, c, *cell); formulas && anchor) {
                auto [ar, ac] = *anchor;
                Cell* a = data_->Find(ar, ac);
                if (a && a->formula) made = "{" + FormulaAsShown(a->formula->Text(ar, ac)) + "}";
                text = made;
            } else if (formulas && cell->formula) {
                made = FormulaAsShown(cell->formula->Text(r, c));
                text = made;
            } else if (cell->format != FormatTable::kDefault &&
                       !runtime::IEquals(data_->FormatOf(*cell).numberFormat, "General")) {
                // The text the cell shows under its number format (a date as a date, 25.6%).
                const std::string numberFormat = data_->FormatOf(*cell).numberFormat;
                made = FormatValue(data_->ValueAt(r, c), numberFormat, date1904);
                text = made;
            } else if (!cell->dirty && cell->value.TextView(text)) {
                // A text (a value, or a result with nothing to calculate) is written as it is.
            } else {
                // A date of the run time shows as the date it is, as in the cell's text.
                const Variant value = data_->ValueAt(r, c);
                made = value.IsDate() ? FormatValue(value, "General", date1904)
                                      : GeneralTextInFull(value);
                text = made;
            }
            // As CsvQuote gives it back when it holds none of the characters it quotes.
            if (std::none_of(text.begin(), text.end(), [](char ch) {
                    return ch == ',' || ch == '"' || ch == '\n' || ch == '\r';
                }))
                out += text;
            else
                out += runtime::CsvQuote(text);
            // A calculation that made or erased cells: found again after this one.
            if (cells.Version() == version)
                ++it;
            else
                it = cells.lower_bound({r, c + 1});
            if (out.size() >= kBlock) {
                if (!write(out)) return false;
                out.clear();
            }
        }
        out.append(static_cast<size_t>(mc - written), ',');
        out += '\n';
        if (out.size() >= kBlock) {
            if (!write(out)) return false;
            out.clear();
        }
    }
    return out.empty() || write(out);
}

}  // namespace excel
