#pragma once
// The plain book of the .xlsx writing benchmarks: 1,000,000 cells of values, 100,000 rows of ten
// columns, a number and a text in turn (a five-digit code, a place's name, a measure, ...).
#include <xlsxwriter.h>

#include <cstdio>
#include <string>

namespace qipbench {

inline constexpr int kPlainRows = 100000;
inline constexpr int kPlainColumns = 10;

// The value at (r, c), 1-based: a number (true) or a text.
inline bool PlainCell(int r, int c, double& number, std::string& text) {
    if (c % 2 == 1) {
        number = c == 1 ? 10000 + r % 90000 : r * 0.25 + c;
        return true;
    }
    text = "place " + std::to_string(r * 7 + c);
    return false;
}

// The book as CSV, as the host reads it.
inline std::string PlainCsvLine(int r) {
    std::string line, text;
    for (int c = 1; c <= kPlainColumns; ++c) {
        double number = 0;
        if (c > 1) line += ',';
        if (PlainCell(r, c, number, text)) {
            char digits[32];
            std::snprintf(digits, sizeof digits, "%.17g", number);
            line += digits;
        } else {
            line += text;
        }
    }
    return line;
}

// The floor of writing the book: its cells and nothing else, with libxlsxwriter in its
// constant-memory mode (each row goes to the file as the next begins).
inline bool WritePlainFloor(const char* path) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path, &options);
    if (!wb) return false;
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    std::string text;
    for (int r = 1; r <= kPlainRows; ++r)
        for (int c = 1; c <= kPlainColumns; ++c) {
            double number = 0;
            const auto row = static_cast<lxw_row_t>(r - 1);
            const auto col = static_cast<lxw_col_t>(c - 1);
            if (PlainCell(r, c, number, text))
                worksheet_write_number(ws, row, col, number, nullptr);
            else
                worksheet_write_string(ws, row, col, text.c_str(), nullptr);
        }
    return workbook_close(wb) == LXW_NO_ERROR;
}

}  // namespace qipbench
