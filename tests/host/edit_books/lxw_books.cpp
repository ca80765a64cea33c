// Makes the in-place edit matrix's books as libxlsxwriter (the C library) writes them, beside
// those make_edit_books.py makes with the other programs, and with the same contents: a ZIP list
// in A1:A4 of the active sheet "ZIPs", a date in F2 with =F2 in F3 and =SUM(1,2) in G2 (with their
// values), a sheet "Other"; one book an item (the library has no 1904 date system), and the chain
// book (see make_edit_books.py).
//   qip_lxw_books FOLDER
#include <xlsxwriter.h>

#include <cstdio>
#include <string>

namespace {

void List(lxw_workbook* book, lxw_worksheet* sheet) {
    const char* zips[] = {"ZIP", "10001", "90210", "02138"};
    for (lxw_row_t row = 0; row < 4; ++row)
        worksheet_write_string(sheet, row, 0, zips[row], nullptr);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_datetime day = {2024, 3, 15, 0, 0, 0};
    worksheet_write_string(sheet, 0, 5, "Date", nullptr);
    worksheet_write_datetime(sheet, 1, 5, &day, date);
    worksheet_write_formula_num(sheet, 2, 5, "=F2", date, 45366);
    worksheet_write_formula_num(sheet, 1, 6, "=SUM(1,2)", nullptr, 3);
    worksheet_write_comment(sheet, 0, 0, "the list");
}

void Item(lxw_workbook* book, lxw_worksheet* sheet, const std::string& item) {
    if (item == "freeze") worksheet_freeze_panes(sheet, 1, 1);
    if (item == "table") {
        const char* heads[] = {"ZIP", "One", "Two", "Three"};
        lxw_table_column columns[4] = {};
        lxw_table_column* list[5] = {};
        for (int i = 0; i < 4; ++i) {
            columns[i].header = const_cast<char*>(heads[i]);
            list[i] = &columns[i];
        }
        lxw_table_options options = {};
        options.columns = list;
        worksheet_add_table(sheet, 0, 0, 3, 3, &options);
        for (lxw_row_t row = 1; row < 4; ++row)
            for (lxw_col_t col = 1; col < 4; ++col)
                worksheet_write_number(sheet, row, col, row + 1, nullptr);
    }
    if (item == "array")
        worksheet_write_array_formula_num(sheet, 1, 2, 3, 2, "{=LEN(A2:A4)}", nullptr, 5);
    if (item == "chain") {  // the list computed from places, with its values
        const char* places[] = {"New York NY 10001", "Beverly Hills CA 90210",
                                "Cambridge MA 02138"};
        const char* zips[] = {"10001", "90210", "02138"};
        worksheet_write_string(sheet, 0, 9, "Place", nullptr);
        for (lxw_row_t row = 1; row < 4; ++row) {
            worksheet_write_string(sheet, row, 9, places[row - 1], nullptr);
            const std::string formula = "=RIGHT(J" + std::to_string(row + 1) + ",5)";
            worksheet_write_formula_str(sheet, row, 0, formula.c_str(), nullptr, zips[row - 1]);
        }
    }
    if (item == "styles") {
        lxw_format* row = workbook_add_format(book);
        format_set_bg_color(row, 0xFFFF00);
        format_set_font_name(row, "Courier New");
        worksheet_set_row(sheet, 2, LXW_DEF_ROW_HEIGHT, row);
        lxw_format* column = workbook_add_format(book);
        format_set_bg_color(column, 0x00FFFF);
        worksheet_set_column(sheet, 2, 2, LXW_DEF_COL_WIDTH, column);
        lxw_format* own = workbook_add_format(book);
        format_set_font_name(own, "Times New Roman");
        format_set_font_size(own, 14);
        format_set_italic(own);
        format_set_font_color(own, LXW_COLOR_RED);
        worksheet_write_string(sheet, 0, 1, "old heading", own);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qip_lxw_books FOLDER\n");
        return 2;
    }
    for (const std::string item : {"plain", "freeze", "table", "array", "styles", "chain"}) {
        const std::string path = std::string(argv[1]) + "/lxw-" + item + ".xlsx";
        lxw_workbook* book = workbook_new(path.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(book, "ZIPs");
        List(book, sheet);
        Item(book, sheet, item);
        worksheet_write_string(workbook_add_worksheet(book, "Other"), 0, 0, "other sheet", nullptr);
        if (workbook_close(book) != LXW_NO_ERROR) {
            std::fprintf(stderr, "qip_lxw_books: %s could not be written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
