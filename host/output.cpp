/*
 * Chooses an output format from the extension of a file name, checks a workbook path before it is
 * opened, and saves either the whole book as .xlsx or the active sheet as CSV. CSV is bounded by
 * kMaxCsvBytes twice: first by a lower bound computed from the block of cells, then by a running
 * count of the bytes streamed. CSV goes through a temporary file that is committed only when
 * complete. LostRegistryWrites turns the registry's failed-write count into one line.
 */
#include "host/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/excel/book_reader.h"
#include "platform/excel/xlsx.h"
#include "platform/registry/registry.h"
#include "platform/system/file_writes.h"
#include "platform/system/system.h"
#include "runtime/strings.h"

namespace host {

namespace {

// The name must be longer than the extension, so a bare ".csv" does not count. The comparison
// ignores case.
bool EndsWith(const std::string& path, const char* extension) {
    std::string e = extension;
    return path.size() > e.size() && runtime::IEquals(path.substr(path.size() - e.size()), e);
}

}  // namespace

// A .xlsm name counts here, so SaveOutput writes the whole book for it too.
bool IsXlsxName(const std::string& path) {
    return EndsWith(path, ".xlsx") || IsMacroBookName(path);
}

bool IsMacroBookName(const std::string& path) {
    return EndsWith(path, ".xlsm");
}

bool IsOutputName(const std::string& path) {
    return EndsWith(path, ".csv") || IsXlsxName(path);
}

// A missing file gives "" so that opening it reports the problem. Other stat failures are
// described with strerror. The file is opened read-only only to test access and is closed at once.
std::string WorkbookFileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "" : std::string("it cannot be reached: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return std::string("it is ") + sys::NotRegularKind(st.st_mode) + ", not a file";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("it cannot be read: ") + std::strerror(errno);
    close(fd);
    return "";
}

void OpenStandardInput(excel::Application& app) {
    // Read as a stream, within the same bounds as a file.
    excel::OpenBookStream(app, STDIN_FILENO, "stdin", "");
}

namespace {

// Why the sheet's CSV text is refused: it would take `bytes` or more.
std::string CsvTooLarge(std::pair<int32_t, int32_t> extent, uint64_t bytes) {
    char size[32];
    // The size is shown in GiB with one decimal; for example, 2^31 bytes prints "2.0 GB".
    std::snprintf(size, sizeof size, "%.1f GB", static_cast<double>(bytes) / (1 << 30));
    // extent.first is rows and extent.second is columns, so {100, 3} reads "A1:C100". The value
    // kMaxCsvBytes+1 comes from the streaming check, which knows only that the limit was passed,
    // so it prints "more than 1 GB".
    return "the sheet's cells fill A1:" + excel::ColumnLetters(extent.second) +
           std::to_string(extent.first) + ", whose CSV text would take " +
           (bytes > kMaxCsvBytes + 1 ? "at least " + std::string(size) : "more than 1 GB") +
           ", more than the 1 GB a CSV output may take";
}

}  // namespace

std::string WriteCsv(excel::Worksheet& sheet, bool formulas,
                     const std::function<bool(std::string_view)>& write) {
    const auto extent = sheet.CsvExtent();
    // A comma or a line end at least for every cell of the block.
    const uint64_t least = uint64_t(extent.first) * uint64_t(extent.second);
    if (least > kMaxCsvBytes) return CsvTooLarge(extent, least);
    uint64_t written = 0;
    bool tooLarge = false;
    // Once the running total passes the limit, the callback returns false to stop the sheet. The
    // block that crossed the limit never reaches write. A stop by write itself leaves tooLarge
    // false and returns "", so the caller tracks its own failure.
    sheet.WriteCsv(formulas, [&](std::string_view block) {
        written += block.size();
        if (written > kMaxCsvBytes) {
            tooLarge = true;
            return false;
        }
        return write(block);
    });
    return tooLarge ? CsvTooLarge(extent, kMaxCsvBytes + 1) : "";
}

std::string SaveOutput(excel::Workbook& book, const std::string& path, bool formulas,
                       std::string& leftOut) {
    // Cleared first, so a CSV save always reports nothing left out.
    leftOut.clear();
    if (IsXlsxName(path)) {
        try {
            leftOut = excel::SaveXlsx(book, path);
            return "";
        } catch (const runtime::Error& e) {
            return e.Description();
        }
    }
    // Written a block at a time into a temporary file beside, which takes the file's place once
    // it is whole.
    auto sheet = book.ActiveSheet();
    std::string temp;
    if (std::string why = sys::MakeTempBeside(path, temp); !why.empty()) return why;
    int fd = sys::OpenFile(temp.c_str(), O_WRONLY | O_TRUNC);
    // Keeps the errno of a failed open; later write and close failures do not override it.
    int error = fd < 0 ? errno : 0;
    std::string refused;
    // With no active sheet nothing is written, and the empty temporary file is still committed.
    if (!error && sheet)
        refused = WriteCsv(*sheet, formulas, [&](std::string_view block) {
            if (sys::WriteAll(fd, block)) return true;
            // Falls back to EIO when errno is 0, so a failed write always records an error.
            error = errno ? errno : EIO;
            return false;
        });
    // A close failure counts only when nothing failed earlier, so the first cause is the one
    // reported.
    if (fd >= 0 && close(fd) != 0 && !error) error = errno;
    // On any failure the temporary file is removed and the file at path stays untouched. A write
    // error is reported in preference to a size refusal.
    if (error || !refused.empty()) {
        ::unlink(temp.c_str());
        return error ? sys::WriteFailure(error, path) : refused;
    }
    return sys::CommitTemp(temp, path);
}

// For example, one failed write reads "1 change ..." and three read "3 changes ...", followed by
// the reason the registry gave.
std::string LostRegistryWrites() {
    win::FailedWrites failed = win::RegistryFailedWrites();
    if (failed.count == 0) return "";
    return std::to_string(failed.count) + (failed.count == 1 ? " change" : " changes") +
           " to the registry could not be written (" + failed.reason +
           "): the settings they hold are lost.";
}

}  // namespace host
