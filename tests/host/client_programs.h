#pragma once
// What the tests that check the host's files with LibreOffice share: files in the test's home,
// LibreOffice's conversions there with a profile of the test's own (tests run side by side), a
// CSV text as rows of fields, and the lines of a run that name what its file does not keep.
#include <string>
#include <vector>

#include "runtime/csv.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace qiptest {

inline std::string HomePath(const std::string& name) {
    return (Home() / name).string();
}

inline std::string ShellQuote(const std::string& s) {
    return "'" + s + "'";
}

// LibreOffice (headless) converts the files in the test's home to `target` (an extension, or a
// filter with its options) into folder "lo"; `inFilter` names the import filter and its options.
inline ProcessResult Soffice(const std::string& target, const std::vector<std::string>& files,
                             const std::string& inFilter = "") {
    std::string line = "cd " + ShellQuote(Home().string()) +
                       " && soffice -env:UserInstallation=file://" + HomePath("lo-profile") +
                       " --headless --norestore";
    if (!inFilter.empty()) line += " --infilter=" + ShellQuote(inFilter);
    line += " --convert-to " + ShellQuote(target) + " --outdir lo";
    for (const std::string& f : files) line += " " + ShellQuote(f);
    return RunShell(line + " </dev/null");
}

using Grid = std::vector<std::vector<std::string>>;

inline Grid ReadGrid(const std::string& text) {
    Grid out;
    for (const runtime::CsvRecord& r : runtime::ReadCsv(text)) {
        auto& row = out.emplace_back();
        for (const runtime::CsvField& f : r) row.push_back(f.text);
    }
    return out;
}

// The lines of what a run said that name what its output does not keep.
inline std::string NotKeptLines(const std::string& said) {
    std::string lines;
    size_t at = 0;
    while (at < said.size()) {
        size_t end = said.find('\n', at);
        end = end == std::string::npos ? said.size() : end + 1;
        const std::string line = said.substr(at, end - at);
        if (line.find("not kept") != std::string::npos) lines += line;
        at = end;
    }
    return lines;
}

}  // namespace qiptest
