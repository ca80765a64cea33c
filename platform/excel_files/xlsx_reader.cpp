// Reading an .xlsx package into the object model: the workbook part (xlsx_workbook.cpp), its
// theme's colours and styles (xlsx_theme.cpp, xlsx_styles.cpp), its shared strings
// (xlsx_strings.cpp), every worksheet (xlsx_sheet.cpp), the defined names and the active sheet;
// what the model does not keep is counted. Part of the workbook file module.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/xlsx_edit.h"
#include "platform/excel_files/xlsx_sheet.h"
#include "platform/excel_files/xlsx_strings.h"
#include "platform/excel_files/xlsx_styles.h"
#include "platform/excel_files/xlsx_theme.h"
#include "platform/excel_files/xlsx_workbook.h"

namespace excel {
namespace xlsx {
namespace {

// Reads the workbook's worksheets into the book, each after the last, and activates its active
// sheet; sheets of other kinds are counted. The place in the book of each sheet of the file (-1:
// one the book does not hold).
std::vector<int32_t> ReadSheets(BookBuilder& book, const PackageParts& parts, const WorkbookPart& w,
                                Styles& styles, const SharedStrings& strings, XlsxLayout* layout) {
    int64_t active = -1;
    std::vector<int32_t> placeOf(w.sheets.size(), -1);
    for (size_t i = 0; i < w.sheets.size(); ++i) {
        const SheetEntry& e = w.sheets[i];
        if (e.part.empty()) {
            if (layout) layout->otherSheetParts.push_back(e.target);
            if (e.type == "chartsheet")
                book.Unkept("chart sheet", "chart sheets");
            else
                book.Unkept("sheet of another kind", "sheets of other kinds");
            continue;
        }
        const bool hidden = e.state == "hidden" || e.state == "veryHidden";
        // The book opens on its active tab, or on its first visible sheet when that one is hidden
        // or no worksheet.
        if (!hidden && (static_cast<int64_t>(i) == w.activeTab || active < 0))
            active = static_cast<int64_t>(book.SheetCount());
        if (hidden)
            book.HideSheet(book.SheetCount(),
                           e.state == "hidden" ? xlSheetHidden : xlSheetVeryHidden);
        placeOf[i] = static_cast<int32_t>(book.SheetCount());
        book.AddSheet(e.name);
        XlsxSheetLayout* sheetLayout = nullptr;
        if (layout) {
            layout->sheetParts.push_back(e.part);
            layout->sheetPositions.push_back(i);
            sheetLayout = &layout->sheets.emplace_back();
        }
        ReadSheet(book, book.SheetCount() - 1, parts, e.part, styles, strings, w.date1904,
                  sheetLayout);
    }
    if (book.SheetCount() == 0) throw DamagedPackage("it holds no worksheet");
    book.Book().SetActiveSheetIndex(static_cast<int32_t>(active >= 0 ? active : 0));
    return placeOf;
}

// The workbook's defined names, each of the workbook or of the sheet in the book at its place.
void AddNames(BookBuilder& book, const std::vector<NameEntry>& names,
              const std::vector<int32_t>& placeOf) {
    for (const NameEntry& n : names) {
        // The program's own hidden names (an auto filter's block) go with what they serve.
        if (n.hidden && n.name.rfind("_xlnm.", 0) == 0) continue;
        int32_t sheet = -1;
        if (n.localSheet >= 0) {
            // A name of a sheet the book does not hold goes with it.
            if (static_cast<size_t>(n.localSheet) >= placeOf.size() || placeOf[n.localSheet] < 0) {
                book.Unkept("defined name", "defined names");
                continue;
            }
            sheet = placeOf[static_cast<size_t>(n.localSheet)];
        }
        book.AddName(n.name, "=" + n.text, sheet, n.hidden);
    }
}

}  // namespace
}  // namespace xlsx

void ReadXlsxPackage(BookBuilder& book, const PackageParts& parts, XlsxLayout* layout) {
    const xlsx::BookParts p = xlsx::ReadBookParts(book, parts);
    const xlsx::WorkbookPart workbook = xlsx::ReadWorkbookPart(parts, p);
    xlsx::Styles styles(parts, p.styles, xlsx::ThemeColours(parts, p.theme), book);
    const xlsx::SharedStrings strings = xlsx::ReadSharedStrings(parts, p.strings);
    book.Book().SetDate1904(workbook.date1904);
    if (workbook.valuesNotComputed) book.CachedValuesStale();
    const std::vector<int32_t> placeOf =
        xlsx::ReadSheets(book, parts, workbook, styles, strings, layout);
    if (layout) {
        layout->bookPart = p.book;
        layout->stylesPart = p.styles;
        layout->stringsPart = p.strings;
        layout->macroPart = p.macro;
        layout->date1904 = workbook.date1904;
        layout->activeTab = static_cast<size_t>(std::max<int64_t>(workbook.activeTab, 0));
        layout->xfFormats = styles.Made();
    }
    xlsx::AddNames(book, workbook.names, placeOf);
}

}  // namespace excel
