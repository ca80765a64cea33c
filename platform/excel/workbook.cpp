// Workbooks and their files (opening through the book reader, saving CSV), and their worksheet
// collections.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/excel/book_reader.h"
#include "platform/excel/internal.h"
#include "platform/system/file_writes.h"
#include "runtime/convert.h"
#include "runtime/csv.h"
#include "runtime/strings.h"

namespace excel {

// ---- Workbooks ----------------------------------------------------------------------------

int32_t Workbooks::Count() const {
    return static_cast<int32_t>(app_->Data().books.size());
}

Ref<Workbook> Workbooks::Item(const Variant& key) {
    return ItemByNameOrPosition(app_->Data().books, key,
                                [](const Workbook& b) { return b.Name(); });
}

Ref<Workbook> Workbooks::Add() {
    AppData& d = app_->Data();
    auto wb = Ref<Workbook>(new Workbook(app_, "Book" + std::to_string(d.nextBookNumber++)));
    wb->AddSheet("Sheet1");
    d.books.push_back(wb);
    d.activeBook = static_cast<int32_t>(d.books.size()) - 1;
    app_->RaiseWindowActivate();
    return wb;
}

namespace {

std::string BaseName(const std::string& path) {
    size_t p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

}  // namespace

Ref<Workbook> Workbooks::Open(const std::string& fileName) {
    // Only a regular file is a workbook: a folder opens as a stream on this platform, and a pipe
    // or a device would never end.
    const bool regular = sys::CheckRegularFile(fileName).empty();
    const int fd = regular ? open(fileName.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        Fail("'" + BaseName(fileName) +
             "' could not be found. Check the spelling of the file name, and verify that the "
             "file location is correct.");
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    return OpenBookStream(*app_, fd, BaseName(fileName), fileName);
}

// ---- Workbook -----------------------------------------------------------------------------

Workbook::Workbook(excel::Application* app, std::string name)
    : app_(app), name_(std::move(name)), formats_(std::make_shared<FormatTable>()) {
    names_ = Ref<excel::Names>(new excel::Names(this));
}

Workbook::~Workbook() {
    for (auto& s : sheets_) s->Detach();
    for (int32_t i = 1; i <= names_->Count(); ++i) names_->Item(Variant(i))->book = nullptr;
}

Ref<Application> Workbook::Application() const {
    return Ref<excel::Application>(app_);
}

Ref<Worksheets> Workbook::Worksheets() {
    return Ref<excel::Worksheets>(new excel::Worksheets(this));
}

Ref<Worksheet> Workbook::ActiveSheet() {
    if (sheets_.empty()) return nullptr;
    return sheets_[std::clamp<int32_t>(activeSheet_, 0, static_cast<int32_t>(sheets_.size()) - 1)];
}

Ref<Names> Workbook::Names() const {
    return names_;
}

Ref<Worksheet> Workbook::AddSheet(const std::string& name) {
    auto ws = Ref<Worksheet>(new Worksheet(this, name));
    sheets_.push_back(ws);
    activeSheet_ = static_cast<int32_t>(sheets_.size()) - 1;
    return ws;
}

void Workbook::Activate() {
    if (!app_) return;
    auto& books = app_->Data().books;
    for (size_t i = 0; i < books.size(); ++i)
        if (books[i].get() == this) app_->Data().activeBook = static_cast<int32_t>(i);
    app_->RaiseWindowActivate();
}

void Workbook::Close() {
    if (!app_) return;
    AppData& d = app_->Data();
    Ref<Workbook> keep(this);
    for (auto& s : sheets_) DropDependencies(d, s.get());
    auto it =
        std::find_if(d.books.begin(), d.books.end(), [&](auto& b) { return b.get() == this; });
    if (it != d.books.end()) {
        int32_t idx = static_cast<int32_t>(it - d.books.begin());
        d.books.erase(it);
        if (d.activeBook >= idx) d.activeBook = std::max<int32_t>(0, d.activeBook - 1);
        if (d.books.empty()) d.activeBook = -1;
    }
    if (d.copied && d.copied->Worksheet()->Book() == this) d.copied.reset();
    app_ = nullptr;
}

void Workbook::SaveAs(const std::string& fileName, bool formulas) {
    if (sheets_.empty()) Fail("SaveAs method of Workbook class failed");
    std::string text = sheets_[0]->ToCsv(formulas);
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) Fail("Cannot access '" + BaseName(fileName) + "'.");
    out << text;
    if (!out) Fail("Cannot access '" + BaseName(fileName) + "'.");
    fullName_ = fileName;
}

int32_t Worksheets::Count() const {
    return static_cast<int32_t>(wb_->SheetList().size());
}

Ref<Worksheet> Worksheets::Item(const Variant& key) {
    return ItemByNameOrPosition(wb_->SheetList(), key, [](const Worksheet& s) { return s.Name(); });
}

Ref<Worksheet> Worksheets::Add() {
    int n = static_cast<int>(wb_->SheetList().size()) + 1;
    std::string name;
    for (;; ++n) {
        name = "Sheet" + std::to_string(n);
        bool used = false;
        for (auto& s : wb_->SheetList())
            if (runtime::IEquals(s->Name(), name)) used = true;
        if (!used) break;
    }
    auto ws = wb_->AddSheet(name);
    return ws;
}

}  // namespace excel
