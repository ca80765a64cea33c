/*
 * Implements the shared helpers. Home makes one private temporary directory for each process, with
 * config, data and tmp folders inside it, and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and
 * TMPDIR at them. It removes the whole directory at exit. Targets call Home in their initialize
 * hook so that these variables are set before the code under test reads them. Lines and WriteFile
 * turn the fuzzer input into parts or into a file.
 */
#include "fuzz/home.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fuzz {

const std::filesystem::path& Home() {
    // Never destroyed: the removal at exit reads it, and static objects may be gone by then.
    static const std::filesystem::path* home = [] {
        // mkdtemp replaces the XXXXXX in place, so after the call the pattern string holds the
        // name of the new directory.
        std::string pattern = (std::filesystem::temp_directory_path() / "qipfuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("qipfuzz: cannot make a private home");
            std::abort();
        }
        auto* h = new std::filesystem::path(pattern);
        for (const char* sub : {"config", "data", "tmp"})
            std::filesystem::create_directory(*h / sub);
        setenv("HOME", h->c_str(), 1);
        setenv("XDG_CONFIG_HOME", (*h / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (*h / "data").c_str(), 1);
        setenv("TMPDIR", (*h / "tmp").c_str(), 1);
        // The handler calls Home() again, and by then the static is already set, so it gets the
        // same path without making a new one.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Home(), ec);
        });
        return h;
    }();
    return *home;
}

// Each part is cut at a newline, and the last part keeps the rest. For example, "a\nb\nc" with
// most 2 gives "a" and "b\nc". With most 0 or 1 the loop never runs, and empty input still gives
// one empty part.
std::vector<std::string> Lines(const uint8_t* data, size_t size, size_t most) {
    std::string text = Text(data, size);
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() + 1 < most) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) break;
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    out.push_back(text.substr(at));
    return out;
}

void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Fails when the file cannot be opened or written; the target aborts rather than test a file
    // that is missing or cut short.
    if (!out.flush()) {
        std::fprintf(stderr, "qipfuzz: cannot write %s\n", file.c_str());
        std::abort();
    }
}

}  // namespace fuzz
