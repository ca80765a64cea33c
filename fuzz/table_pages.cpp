// A table read straight from its file's pages, when the pages do not hold together: the input
// changes bytes of a small database after its first page (which holds the schema the engine
// reads), three bytes a change: two of the place among the later pages, one of the new value.
// The whole table is read; it must end or fail as a corrupt file does.
#include <sqlite3.h>

#include "fuzz/home.h"
#include "platform/ado/ado.h"

namespace {

std::string g_file, g_bytes;
constexpr size_t kPage = 512;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = (fuzz::Home() / "pages.db").string();
    sqlite3* db = nullptr;
    sqlite3_open(g_file.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA page_size=512; CREATE TABLE T (A TEXT, B, C TEXT);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                 "INSERT INTO T SELECT 'a' || i, CASE i % 3 WHEN 0 THEN i WHEN 1 THEN NULL ELSE "
                 "x'00ff' END, substr(hex(zeroblob(600)), 1, (i * 7) % 1100) FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    FILE* f = std::fopen(g_file.c_str(), "rb");
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) g_bytes.append(buf, n);
    std::fclose(f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes = g_bytes;
    const size_t later = bytes.size() - kPage;
    for (size_t i = 0; i + 3 <= size; i += 3)
        bytes[kPage + (size_t{data[i]} << 8 | data[i + 1]) * 3 % later] =
            static_cast<char>(data[i + 2]);
    fuzz::WriteFile(g_file, bytes);
    try {
        auto c = runtime::Make<ado::Connection>();
        c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + g_file + ";");
        ado::TableScan scan(c, "T", {"C", "A", "B"});
        std::vector<ado::ScanValue> row(4);
        size_t bytesSeen = 0;
        while (scan.Next(row))
            for (const ado::ScanValue& v : row) bytesSeen += v.text.size();
        c->Close();
        if (bytesSeen > bytes.size() * 4) __builtin_trap();  // more than the file could hold
    } catch (const runtime::Error&) {
    }
    return 0;
}
