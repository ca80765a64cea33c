// Opening workbooks from their bytes or as a stream: the format told by the bytes, CSV through
// the CSV workbook reader (platform/workbook_formats/csv_reader.h), straight into the cells,
// .xlsx and .ods packages through the workbook file module (book_reader_package.cpp).
#include "platform/excel/book_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/excel/internal.h"
#include "platform/excel/xlsx_module.h"
#include "platform/workbook_formats/csv_reader.h"
#include "platform/workbook_formats/reading_budget.h"
#include "platform/workbook_formats/text_formats.h"
#include "runtime/strings.h"

namespace excel {
namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

bool IsZip(std::string_view bytes) {
    return StartsWith(bytes, "PK\x03\x04") || StartsWith(bytes, std::string_view("PK\x05\x06", 4));
}

// The file being read, which a refusal of a cell outside the grid names.
thread_local const std::string* g_reading = nullptr;

class Reading {
  public:
    explicit Reading(const std::string& name) : outer_(g_reading) { g_reading = &name; }
    ~Reading() { g_reading = outer_; }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

  private:
    const std::string* outer_;
};

std::string Size(uint64_t bytes) {
    return bytes % (1 << 30) == 0 ? std::to_string(bytes >> 30) + " GB"
                                  : std::to_string(bytes >> 20) + " MB";
}

[[noreturn]] void FailCsvTooLarge(const Application& app, const std::string& name) {
    Fail("'" + name + "' cannot be read: it holds more than the " +
         Size(app.GetOptions().csvBytes) + " a CSV text may take.");
}

[[noreturn]] void FailPackageTooLarge(const std::string& name) {
    Fail("'" + name + "' cannot be read: it takes more than the " + Size(budget::kPackageBytes) +
         " a workbook package may take.");
}

std::string CannotOpen(const std::string& name) {
    return "'" + name + "' cannot be opened: ";
}

// The workbook format that a file's name promises (".xlsx"), null for none.
const char* PromisedFormat(const std::string& name) {
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return nullptr;
    const std::string extension = runtime::LCase(name.substr(dot));
    for (const char* known : {".xlsx", ".xlsm", ".xls", ".ods", ".fods"})
        if (extension == known) return known;
    return nullptr;
}

// Makes the workbook named `name`, fills it by `read`, adds it to the application's workbooks,
// activates and calculates it.
Ref<Workbook> MakeBook(Application& app, const std::string& name, const std::string& fullName,
                       const std::function<void(Workbook&)>& read) {
    auto wb = Ref<Workbook>(new Workbook(&app, name));
    wb->SetFullName(fullName);
    try {
        read(*wb);
    } catch (...) {
        for (auto& s : wb->SheetList()) DropDependencies(app.Data(), s.get());
        throw;
    }
    AppData& d = app.Data();
    d.books.push_back(wb);
    d.activeBook = static_cast<int32_t>(d.books.size()) - 1;
    CalculateOpenedBook(*wb);
    app.RaiseWindowActivate();
    return wb;
}

// The sheet of a CSV workbook, named after its file.
Worksheet& CsvSheet(Workbook& book, const std::string& name) {
    std::string sheetName = name;
    if (size_t dot = sheetName.find_last_of('.'); dot != std::string::npos && dot > 0)
        sheetName = sheetName.substr(0, dot);
    return *book.AddSheet(sheetName.substr(0, 31));
}

// Up to `n` more bytes of the file appended to `to`; false when it ended before.
bool ReadUpTo(int fd, const std::string& name, std::string& to, size_t n) {
    const size_t want = to.size() + n;
    while (to.size() < want) {
        const size_t at = to.size();
        to.resize(want);
        ssize_t got = read(fd, to.data() + at, want - at);
        to.resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got == 0) return false;
        if (got < 0 && errno != EINTR)
            Fail("'" + name + "' could not be read: " + std::strerror(errno) + ".");
    }
    return true;
}

// Whether the file is at its end, read one small block further: what it holds past where its
// size said it ended (a file that grew) is appended to `to`.
bool AtEnd(int fd, const std::string& name, std::string& to) {
    char block[4096];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got > 0) {
            to.append(block, static_cast<size_t>(got));
            return false;
        }
        if (got == 0) return true;
        if (errno != EINTR) Fail("'" + name + "' could not be read: " + std::strerror(errno) + ".");
    }
}

}  // namespace

[[noreturn]] void FailOutsideGrid(Application& app, int64_t r, int64_t c,
                                  const std::string& where) {
    std::string text = "File not loaded completely. ";
    text += g_reading ? "'" + *g_reading + "'" : std::string("The file");
    if (r > app.MaxRows())
        text += " has a cell in row " + std::to_string(r) + where +
                ", past the last row of a sheet, " + std::to_string(app.MaxRows()) + ".";
    else if (c > app.MaxColumns())
        text += " has a cell in column " + std::to_string(c) + where +
                ", past the last column of a sheet, " + std::to_string(app.MaxColumns()) + " (" +
                ColumnLetters(app.MaxColumns()) + ").";
    else
        text += " has a cell outside the sheet, at row " + std::to_string(r) + " and column " +
                std::to_string(c) + where + ".";
    Fail(text);
}

void CheckInGrid(Application& app, int32_t r, int32_t c) {
    if (r < 1 || c < 1 || r > app.MaxRows() || c > app.MaxColumns()) FailOutsideGrid(app, r, c, "");
}

BookFormat DetectBookFormat(std::string_view bytes, const std::string& name) {
    if (IsZip(bytes)) {
        std::string why;
        BookFormat f = Files(CannotOpen(name)).packageFormat(bytes, why);
        if (f != BookFormat::kCsv) return f;
        if (!why.empty()) Fail("'" + name + "' is a zip archive that cannot be read: " + why + ".");
        Fail("'" + name + "' is a zip archive but not a workbook (.xlsx or .ods).");
    }
    if (StartsWith(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        Fail("'" + name +
             "' is an encrypted workbook or one in the old binary format (.xls), which cannot be "
             "read; save it as .xlsx without a password.");
    const TextStart start = ReadTextStart(bytes.substr(0, budget::kCsvLookBytes));
    if (const std::string why = OtherTextFormatRefusal(start, name); !why.empty()) Fail(why);
    if (const char* promised = PromisedFormat(name)) {
        // Binary data holds NUL bytes, a text of a byte a character none.
        if (start.encoding == TextEncoding::kBytes && start.text.find('\0') != std::string::npos)
            Fail("'" + name + "' is neither a CSV text nor a workbook (.xlsx or .ods).");
        Fail("'" + name + "' holds a text, not the workbook its name promises (" + promised +
             "); a CSV text is read from a file named .csv.");
    }
    if (const std::string why = TextEncodingRefusal(start, name); !why.empty()) Fail(why);
    return BookFormat::kCsv;
}

namespace {

// OpenBookBytes's work. A package's bytes are held once: those of `held` when given (`bytes` is
// then its text), else a copy of `bytes`, kept by the workbook for its edit in place.
Ref<Workbook> OpenBytes(Application& app, std::string_view bytes,
                        std::shared_ptr<const std::string> held, const std::string& name,
                        const std::string& fullName) {
    Reading reading(name);
    const BookFormat format = DetectBookFormat(bytes, name);
    if (format == BookFormat::kCsv && bytes.size() > app.GetOptions().csvBytes)
        FailCsvTooLarge(app, name);
    if (format != BookFormat::kCsv && bytes.size() > budget::kPackageBytes)
        FailPackageTooLarge(name);
    return MakeBook(app, name, fullName, [&](Workbook& book) {
        if (format == BookFormat::kCsv) {
            ReadCsvSheet(app, CsvSheet(book, name), name, bytes, true, nullptr);
            return;
        }
        if (!held) held = std::make_shared<const std::string>(bytes);
        Files(CannotOpen(name)).readPackage(app, book, std::move(held), format, name);
    });
}

}  // namespace

Ref<Workbook> OpenBookBytes(Application& app, std::string_view bytes, const std::string& name,
                            const std::string& fullName) {
    return OpenBytes(app, bytes, nullptr, name, fullName);
}

Ref<Workbook> OpenBookStream(Application& app, int fd, const std::string& name,
                             const std::string& fullName) {
    Reading reading(name);
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string head;
    bool ended = !ReadUpTo(fd, name, head, budget::kCsvLookBytes);
    if (IsZip(head)) {
        // A package is read whole, a file into a buffer of its size: its end is told by a read
        // of its own, lest the buffer grow past the file.
        if (regular && uint64_t(st.st_size) > budget::kPackageBytes) FailPackageTooLarge(name);
        if (regular && !ended) {
            const auto size = static_cast<size_t>(st.st_size);
            head.reserve(size);
            if (head.size() < size) ended = !ReadUpTo(fd, name, head, size - head.size());
            ended = ended || AtEnd(fd, name, head);
        }
        while (!ended) {  // standard input, or a file that grew as it was read
            if (head.size() > budget::kPackageBytes) FailPackageTooLarge(name);
            ended = !ReadUpTo(fd, name, head, 1 << 20);
        }
        if (head.size() > budget::kPackageBytes) FailPackageTooLarge(name);
        auto held = std::make_shared<const std::string>(std::move(head));
        return OpenBytes(app, *held, held, name, fullName);
    }
    DetectBookFormat(head, name);
    const uint64_t most = app.GetOptions().csvBytes;
    if (regular && uint64_t(st.st_size) > most) FailCsvTooLarge(app, name);
    uint64_t total = head.size();
    return MakeBook(app, name, fullName, [&](Workbook& book) {
        ReadCsvSheet(app, CsvSheet(book, name), name, head, ended, [&](std::string& block) {
            const bool more = ReadUpTo(fd, name, block, 1 << 20);
            total += block.size();
            if (total > most) FailCsvTooLarge(app, name);
            return more;
        });
    });
}

size_t UnevaluatedFormulas(Workbook& book, size_t few, std::vector<std::string>& first,
                           bool heldValues) {
    size_t count = 0;
    for (auto& sheet : book.SheetList())
        for (const auto& [key, cell] : sheet->Data().cells) {
            if (!cell.formula || !cell.formula->unevaluated) continue;
            if (heldValues && cell.value.IsEmpty()) continue;
            if (++count <= few) {
                const std::string& name = sheet->Name();
                const bool plain = std::all_of(name.begin(), name.end(), [](char ch) {
                    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
                });
                first.push_back((plain ? name : "'" + runtime::Replace(name, "'", "''") + "'") +
                                "!" + ColumnLetters(key.second) + std::to_string(key.first));
            }
        }
    return count;
}

std::string UnkeptText(const Workbook& book) {
    if (book.source && book.source->EditsInPlace(book)) return "";
    return UnkeptText(book.unkept);
}

std::string UnkeptText(const std::vector<Workbook::Unkept>& counts) {
    std::string out;
    for (const Workbook::Unkept& u : counts) {
        if (u.count <= 0) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(u.count) + " " + (u.count == 1 ? u.one : u.many);
    }
    return out;
}

}  // namespace excel
