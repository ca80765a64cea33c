// The whole-process floor of `xlhost eval` over =QIPZipCode("CODE","FIELD") formulas: a program
// that does only what such a run must (reads the formulas, one a line of standard input, looks
// each code up with a prepared statement on the database file opened immutable, writes each value
// on a line of standard output), with none of the layers of the host and the add-ins.
//
//   xlhost_eval_floor DATABASE < formulas > answers
//
// Codes and values are taken to be ASCII (the benchmark's formulas are), so the stored form is
// the text with its halves swapped byte by byte.
#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <utility>

namespace {

std::string Swapped(std::string s) {
    const size_t half = s.size() / 2, offset = half + s.size() % 2;
    for (size_t i = 0; i < half; ++i) std::swap(s[i], s[i + offset]);
    return s;
}

// The texts between the first two pairs of double quotes.
bool Arguments(const std::string& formula, std::string& code, std::string& field) {
    size_t a = formula.find('"'), b = a == std::string::npos ? a : formula.find('"', a + 1);
    size_t c = b == std::string::npos ? b : formula.find('"', b + 1);
    size_t d = c == std::string::npos ? c : formula.find('"', c + 1);
    if (d == std::string::npos) return false;
    code = formula.substr(a + 1, b - a - 1);
    field = formula.substr(c + 1, d - c - 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = "usage: xlhost_eval_floor DATABASE < formulas > answers";
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("%s\n", usage.c_str());
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "%s (see --help)\n", usage.c_str());
        return 2;
    }
    sqlite3* db = nullptr;
    const std::string uri = std::string("file:") + argv[1] + "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "xlhost_eval_floor: cannot open %s\n", argv[1]);
        return 1;
    }
    std::map<std::string, sqlite3_stmt*> byField;
    std::string line, code, field, out;
    while (std::getline(std::cin, line)) {
        std::string value;
        if (Arguments(line, code, field)) {
            sqlite3_stmt*& st = byField[field];
            if (!st) {
                const std::string sql =
                    "SELECT [" + field + "] FROM QIPZipCodeData WHERE ZipCode = ?";
                if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                    std::fprintf(stderr, "xlhost_eval_floor: %s\n", sqlite3_errmsg(db));
                    return 1;
                }
            }
            const std::string key = Swapped(code);
            sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW)
                if (const unsigned char* t = sqlite3_column_text(st, 0))
                    value = Swapped(reinterpret_cast<const char*>(t));
            sqlite3_reset(st);
        }
        out += value;
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    for (auto& [name, st] : byField) sqlite3_finalize(st);
    sqlite3_close(db);
    return 0;
}
