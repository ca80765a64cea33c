// Defined names, hyperlinks, pictures and shapes.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

using runtime::CStr;

// ---- Names --------------------------------------------------------------------------------

Ref<Range> Name::RefersToRange() {
    if (!book) Fail("Application-defined or object-defined error");
    std::string t = refersTo_;
    if (!t.empty() && t[0] == '=') t.erase(0, 1);
    size_t bang = t.rfind('!');
    if (bang == std::string::npos) Fail("Application-defined or object-defined error");
    std::string sheet = t.substr(0, bang);
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'')
        sheet = runtime::Replace(sheet.substr(1, sheet.size() - 2), "''", "'");
    for (auto& ws : book->SheetList())
        if (runtime::IEquals(ws->Name(), sheet)) {
            Rect r;
            excel::Application* app = ws->App();
            if (!ParseAreaA1(t.substr(bang + 1), app->MaxRows(), app->MaxColumns(), r))
                Fail("Application-defined or object-defined error");
            return MakeRange(ws.get(), r);
        }
    Fail("Application-defined or object-defined error");
}

void Name::Delete() {
    if (book) book->Names()->Remove(this);
    book = nullptr;
}

Ref<Name> Names::Item(const Variant& key) {
    if (key.IsString()) {
        if (auto n = Find(key.Str())) return n;
        Fail("Application-defined or object-defined error");
    }
    int32_t i = runtime::CLng(key);
    if (i < 1 || i > Count()) Fail("Application-defined or object-defined error");
    return items_[i - 1];
}

Ref<Name> Names::Find(const std::string& name) const {
    for (auto& n : items_)
        if (runtime::IEquals(n->NameText(), name)) return n;
    return nullptr;
}

static bool ValidName(const std::string& n, excel::Application* app) {
    if (n.empty() || n.size() > 255) return false;
    unsigned char f = static_cast<unsigned char>(n[0]);
    if (!(std::isalpha(f) || f == '_' || f == '\\' || f >= 0x80)) return false;
    for (unsigned char ch : n)
        if (!(std::isalnum(ch) || ch == '_' || ch == '.' || ch == '\\' || ch >= 0x80)) return false;
    int32_t r, c;
    if (ParseCellA1(n, app->MaxRows(), app->MaxColumns(), r, c)) return false;
    if ((n[0] == 'R' || n[0] == 'r' || n[0] == 'C' || n[0] == 'c')) {
        // R1C1-looking names ("R", "C", "R1C1", "RC") are refused.
        std::string u = runtime::UCase(n);
        bool rc = true;
        for (char ch : u)
            if (!(ch == 'R' || ch == 'C' || std::isdigit(static_cast<unsigned char>(ch))))
                rc = false;
        if (rc) return false;
    }
    if (runtime::IEquals(n, "TRUE") || runtime::IEquals(n, "FALSE")) return false;
    return true;
}

static std::string QuoteSheet(const std::string& name) {
    for (unsigned char ch : name)
        if (!(std::isalnum(ch) || ch == '_' || ch == '.'))
            return "'" + runtime::Replace(name, "'", "''") + "'";
    return name;
}

Ref<Name> Names::Add(const std::string& name, const Variant& refersTo) {
    excel::Application* app = wb_->App();
    if (!app || !ValidName(name, app)) Fail("The name that you entered is not valid.");
    std::string text;
    if (refersTo.IsObject()) {
        auto rg = refersTo.ObjAs<Range>();
        if (!rg) Fail("Application-defined or object-defined error");
        text = "=" + QuoteSheet(rg->Worksheet()->Name()) + "!" + rg->Address();
    } else {
        std::string t = CStr(refersTo);
        if (!t.empty() && t[0] == '=') t.erase(0, 1);
        Ref<Worksheet> ws = wb_->ActiveSheet();
        if (!ws) Fail("Application-defined or object-defined error");
        auto rg = ResolveReference(*ws, t, true);
        if (!rg) Fail("Application-defined or object-defined error");
        text = "=" + QuoteSheet(rg->Worksheet()->Name()) + "!" + rg->Address();
    }
    if (auto old = Find(name)) Remove(old.get());
    auto n = Ref<Name>(new Name(name, text));
    n->book = wb_;
    items_.push_back(n);
    app->Calculate();
    return n;
}

void Names::Remove(const Name* name) {
    std::erase_if(items_, [&](const Ref<Name>& n) { return n.get() == name; });
}

// ---- Hyperlinks ---------------------------------------------------------------------------

void Hyperlink::Delete() {
    if (!anchor) return;
    auto& list = anchor->Worksheet()->Data().hyperlinks;
    std::erase_if(list, [&](const Ref<Hyperlink>& h) { return h.get() == this; });
}

int32_t Hyperlinks::Count() {
    auto& list = sheet_->Data().hyperlinks;
    if (!within_) return static_cast<int32_t>(list.size());
    int32_t n = 0;
    Rect w{within_->Row(), within_->Column(), within_->LastRow(), within_->LastColumn()};
    for (auto& h : list)
        if (w.Contains(h->anchor->Row(), h->anchor->Column())) ++n;
    return n;
}

Ref<Hyperlink> Hyperlinks::Item(int32_t index) {
    auto& list = sheet_->Data().hyperlinks;
    int32_t n = 0;
    for (auto& h : list) {
        if (within_) {
            Rect w{within_->Row(), within_->Column(), within_->LastRow(), within_->LastColumn()};
            if (!w.Contains(h->anchor->Row(), h->anchor->Column())) continue;
        }
        if (++n == index) return h;
    }
    runtime::Raise(runtime::errSubscript);
}

Ref<Hyperlink> Hyperlinks::Add(const Ref<Range>& anchor, const std::string& address,
                               const Variant& subAddress, const Variant& screenTip,
                               const Variant& textToDisplay) {
    if (!anchor) runtime::Raise(runtime::errObjectRequired);
    if (anchor->Worksheet().get() != sheet_) Fail("Application-defined or object-defined error");
    CheckWritable(*sheet_);
    auto cell =
        MakeRange(sheet_, {anchor->Row(), anchor->Column(), anchor->Row(), anchor->Column()});
    auto h = Ref<Hyperlink>(new Hyperlink());
    h->address = address;
    h->subAddress = subAddress.IsMissing() ? "" : CStr(subAddress);
    h->screenTip = screenTip.IsMissing() ? "" : CStr(screenTip);
    h->text = textToDisplay.IsMissing() ? address : CStr(textToDisplay);
    h->anchor = cell;
    auto& list = sheet_->Data().hyperlinks;
    std::erase_if(list, [&](const Ref<Hyperlink>& o) {
        return o->anchor->Row() == cell->Row() && o->anchor->Column() == cell->Column();
    });
    list.push_back(h);
    SheetData& d = sheet_->Data();
    Rect rect{cell->Row(), cell->Column(), cell->Row(), cell->Column()};
    CheckArrays(d, rect);
    Cell& c = d.At(rect.r1, rect.c1);
    c.formula.reset();
    c.dirty = false;
    c.value = h->text.empty() ? Variant() : Variant(h->text);
    c.format = FormatEdit(*d.formats).Apply(c.format, 0, [](Format& f) {
        f.font.underline = xlUnderlineStyleSingle;
    });
    Recalculate(*sheet_, rect);
    return h;
}

// ---- Pictures and shapes ------------------------------------------------------------------

void Picture::Delete() {
    if (!sheet) return;
    auto& list = sheet->Pictures()->List();
    Ref<Picture> keep(this);
    std::erase_if(list, [&](const Ref<Picture>& p) { return p.get() == this; });
    sheet = nullptr;
}

Ref<Picture> Pictures::Item(int32_t index) {
    if (index < 1 || index > Count()) Fail("Unable to get the Item property of the Pictures class");
    return items_[index - 1];
}

Ref<Picture> Pictures::Insert(const std::string& fileName) {
    // A protection that locks the sheet's objects refuses the insertion as a whole, whatever
    // the file.
    if (sheet_->Data().protectedDrawingObjects) Fail("Insert method of Pictures class failed");
    std::ifstream in(fileName, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 26 || h[0] != 'B' || h[1] != 'M')
        Fail("Unable to get the Insert property of the Pictures class");
    auto le32 = [&](int o) {
        return int32_t(uint32_t(h[o]) | uint32_t(h[o + 1]) << 8 | uint32_t(h[o + 2]) << 16 |
                       uint32_t(h[o + 3]) << 24);
    };
    int32_t w = le32(18), hgt = le32(22);
    if (hgt < 0) hgt = -hgt;
    if (w <= 0 || hgt <= 0) Fail("Unable to get the Insert property of the Pictures class");
    auto p = Ref<Picture>(new Picture());
    p->name = "Picture " + std::to_string(next_++);
    p->file = fileName;
    p->bytes = std::move(bytes);
    p->pixelWidth = w;
    p->pixelHeight = hgt;
    p->width = w * 0.75;
    p->height = hgt * 0.75;
    p->sheet = sheet_;
    auto [r, c] = sheet_->Data().activeCell;
    auto cell = MakeRange(sheet_, {r, c, r, c});
    p->left = cell->Left();
    p->top = cell->Top();
    items_.push_back(p);
    return p;
}

Ref<Picture> Shapes::Item(const Variant& key) {
    if (key.IsString()) {
        for (auto& p : pictures_->List())
            if (runtime::IEquals(p->Name(), key.Str())) return p;
        Fail("The item with the specified name wasn't found.");
    }
    return pictures_->Item(runtime::CLng(key));
}

}  // namespace excel
