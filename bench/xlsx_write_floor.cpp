// The floors of writing a workbook as .xlsx: programs that do only what such a write must, with
// libxlsxwriter in its constant-memory mode (each row goes to the file as the next begins) and
// none of the host's layers.
//
//   xlsx_write_floor plain OUT.xlsx
//       the plain book of bench/plain_book.h, cell by cell;
//   xlsx_write_floor getdata DATABASE LIST.csv FIELDS OUT.xlsx
//       what Get Data writes for the list's codes (a heading, then one code a line) and the
//       comma-separated fields: the codes, and a QIPZipCode formula a field for each of the first
//       65,535 codes with its value, looked up with a prepared statement a field on the database
//       file opened immutable. The codes are taken to be ASCII, as the sample's are.
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/plain_book.h"
#include "settings/common.h"

namespace {

constexpr int kMostRows = 65535;  // the most codes a request takes

int GetData(const char* database, const char* list, const char* fieldList, const char* out) {
    std::vector<std::string> fields;
    for (const char* at = fieldList; *at;) {
        const char* comma = std::strchr(at, ',');
        fields.emplace_back(at, comma ? comma : at + std::strlen(at));
        at = comma ? comma + 1 : at + std::strlen(at);
    }
    sqlite3* db = nullptr;
    std::string uri = std::string("file:") + database + "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK)
        return 1;
    std::vector<sqlite3_stmt*> lookups;
    for (const std::string& field : fields) {
        std::string sql = "SELECT [" + field + "] FROM QIPZipCodeData WHERE ZipCode = ?";
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return 1;
        lookups.push_back(st);
    }
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(out, &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    std::ifstream in(list);
    std::string line, formula;
    lxw_row_t row = 0;
    while (std::getline(in, line)) {
        double code = 0;
        auto [end, err] = std::from_chars(line.data(), line.data() + line.size(), code);
        if (err == std::errc() && end == line.data() + line.size())
            worksheet_write_number(ws, row, 0, code, nullptr);
        else
            worksheet_write_string(ws, row, 0, line.c_str(), nullptr);
        if (row == 0) {
            for (size_t f = 0; f < fields.size(); ++f)
                worksheet_write_string(ws, 0, static_cast<lxw_col_t>(f + 1), fields[f].c_str(),
                                       nullptr);
        } else if (row <= kMostRows) {
            const std::string key = qip::ScrambleText(line);
            const std::string cell = "A" + std::to_string(row + 1);
            for (size_t f = 0; f < fields.size(); ++f) {
                sqlite3_stmt* st = lookups[f];
                sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_STATIC);
                std::string value;
                if (sqlite3_step(st) == SQLITE_ROW)
                    if (const unsigned char* text = sqlite3_column_text(st, 0))
                        value = qip::ScrambleText(reinterpret_cast<const char*>(text));
                sqlite3_reset(st);
                formula = "=QIPZipCode(" + cell + ",\"" + fields[f] + "\")";
                const auto col = static_cast<lxw_col_t>(f + 1);
                double number = 0;
                auto [last, failed] =
                    std::from_chars(value.data(), value.data() + value.size(), number);
                if (!value.empty() && failed == std::errc() && last == value.data() + value.size())
                    worksheet_write_formula_num(ws, row, col, formula.c_str(), nullptr, number);
                else
                    worksheet_write_formula_str(ws, row, col, formula.c_str(), nullptr,
                                                value.c_str());
            }
        }
        ++row;
    }
    for (sqlite3_stmt* st : lookups) sqlite3_finalize(st);
    sqlite3_close(db);
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "plain") == 0)
        return qipbench::WritePlainFloor(argv[2]) ? 0 : 1;
    if (argc == 6 && std::strcmp(argv[1], "getdata") == 0)
        return GetData(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr,
                 "usage: xlsx_write_floor plain OUT.xlsx\n"
                 "       xlsx_write_floor getdata DATABASE LIST.csv FIELDS OUT.xlsx\n");
    return 2;
}
