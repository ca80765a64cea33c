#include "host/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/excel/book_reader.h"
#include "platform/excel/xlsx.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "runtime/strings.h"

namespace host {

namespace {

bool EndsWith(const std::string& path, const char* extension) {
    std::string e = extension;
    return path.size() > e.size() && runtime::IEquals(path.substr(path.size() - e.size()), e);
}

}  // namespace

bool IsOutputName(const std::string& path) {
    return EndsWith(path, ".csv") || EndsWith(path, ".xlsx");
}

std::string WorkbookFileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "" : std::string("it cannot be reached: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    if (S_ISFIFO(st.st_mode)) return "it is a pipe, not a file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
    if (!S_ISREG(st.st_mode)) return "it is a device, not a file";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("it cannot be read: ") + std::strerror(errno);
    close(fd);
    return "";
}

bool ReadStandardInput(std::string& bytes) {
    // In large blocks: the standard stream, kept in step with C's, reads a character at a time.
    char block[1 << 16];
    // A file is read into room made once: a string doubling its way up copies and touches every
    // page again.
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(bytes.size() + static_cast<size_t>(st.st_size));
    for (;;) {
        ssize_t n = read(STDIN_FILENO, block, sizeof block);
        if (n > 0)
            bytes.append(block, static_cast<size_t>(n));
        else if (n == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
}

void OpenStandardInput(excel::Application& app) {
    std::string bytes;
    if (!ReadStandardInput(bytes)) excel::Fail("the standard input could not be read.");
    excel::OpenBookBytes(app, bytes, "stdin", "");
}

std::string SaveOutput(excel::Workbook& book, const std::string& path, bool formulas) {
    if (EndsWith(path, ".xlsx")) {
        try {
            excel::SaveXlsx(book, path);
            return "";
        } catch (const runtime::Error& e) {
            return e.Description();
        }
    }
    auto sheet = book.ActiveSheet();
    return sys::ReplaceFileContents(path, sheet ? sheet->ToCsv(formulas) : "");
}

std::string LostRegistryWrites() {
    win::FailedWrites failed = win::RegistryFailedWrites();
    if (failed.count == 0) return "";
    return std::to_string(failed.count) + (failed.count == 1 ? " change" : " changes") +
           " to the registry could not be written (" + failed.reason +
           "): the settings they hold are lost.";
}

}  // namespace host
