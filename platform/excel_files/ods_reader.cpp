// Reading an .ods package into the object model: its styles (ods_styles.cpp), every table of its
// body (ods_tables.cpp) and defined names, and the active table and its cursor from its settings;
// what the model does not keep is counted. Part of the workbook file module.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/ods_styles.h"
#include "platform/excel_files/ods_tables.h"
#include "platform/excel_files/package_reader.h"
#include "runtime/strings.h"

namespace excel {
namespace {

// The active table and each table's cursor, from the settings a spreadsheet program saved.
void ReadSettings(BookBuilder& book, const PackageParts& parts) {
    if (!parts.Has("settings.xml")) return;
    XmlPull xml(parts, "settings.xml");
    std::string active, table;
    int64_t x = -1, y = -1;
    std::map<std::string, std::pair<int64_t, int64_t>> cursors;
    int viewDepth = -1, tablesDepth = -1;
    while (xml.Next()) {
        if (xml.Is(ns::kConfig, "config-item-map-indexed") &&
            xml.AttributeInOr(ns::kConfig, "name") == "Views") {
            if (xml.Start() && viewDepth < 0)
                viewDepth = xml.Depth();
            else if (xml.End() && xml.Depth() == viewDepth)
                break;  // the first view alone
            continue;
        }
        if (viewDepth < 0) continue;
        if (xml.Is(ns::kConfig, "config-item-map-named") &&
            xml.AttributeInOr(ns::kConfig, "name") == "Tables") {
            tablesDepth = xml.Start() ? xml.Depth() : -1;
            continue;
        }
        if (tablesDepth >= 0 && xml.Is(ns::kConfig, "config-item-map-entry") &&
            xml.Depth() == tablesDepth + 1) {
            if (xml.Start()) {
                table = xml.AttributeInOr(ns::kConfig, "name");
                x = y = -1;
            } else if (!table.empty()) {
                cursors[table] = {x, y};
                table.clear();
            }
            continue;
        }
        if (!xml.Start() || !xml.Is(ns::kConfig, "config-item")) continue;
        const std::string name = xml.AttributeInOr(ns::kConfig, "name");
        if (name == "ActiveTable" && tablesDepth < 0) {
            active = xml.ReadText();
        } else if (!table.empty() && name == "CursorPositionX") {
            x = IntegerOr(xml.ReadText(), -1);
        } else if (!table.empty() && name == "CursorPositionY") {
            y = IntegerOr(xml.ReadText(), -1);
        }
    }
    Application& app = book.App();
    for (size_t i = 0; i < book.SheetCount(); ++i) {
        Worksheet& ws = book.Sheet(i);
        if (ws.Name() == active) book.Book().SetActiveSheetIndex(static_cast<int32_t>(i));
        auto it = cursors.find(ws.Name());
        if (it == cursors.end()) continue;
        auto [cx, cy] = it->second;
        if (cx < 0 || cy < 0 || cx >= app.MaxColumns() || cy >= app.MaxRows()) continue;
        const auto r = static_cast<int32_t>(cy + 1), c = static_cast<int32_t>(cx + 1);
        ws.Data().activeCell = {r, c};
        ws.Data().selection = {r, c, r, c};
    }
}

// The day the file's dates count from (its null date, 1899-12-30 unless it says another). From
// 1904-01-01 the book counts its dates as the spreadsheet's 1904 date system does; from another
// day its dates keep what they show, counted in the 1900 system, and the run names the change.
void NullDate(BookBuilder& book, const XmlPull& xml) {
    const std::string date = xml.AttributeInOr(ns::kTable, "date-value", "1899-12-30");
    double serial = 0;
    const bool known = DateTimeSerial(date, false, serial);
    if (known && serial == -1) return;  // 1899-12-30
    if (known && serial == BookSerial(1904, 1, 1, false)) {
        book.Book().SetDate1904(true);
        return;
    }
    const std::string one = "date system counting from " + Shown(date) +
                            " (its dates show as they did, counted from 1900; a number computed "
                            "from a date changes)";
    book.Unkept(one.c_str(), one.c_str());
}

// Whether Gnumeric wrote the book, as its meta data names the program.
bool WrittenByGnumeric(const PackageParts& parts) {
    if (!parts.Has("meta.xml")) return false;
    XmlPull xml(parts, "meta.xml");
    while (xml.Next())
        if (xml.Start() && xml.Is(ns::kMeta, "generator"))
            return runtime::LCase(xml.ReadText()).find("gnumeric") != std::string::npos;
    return false;
}

}  // namespace

void ReadOdsPackage(BookBuilder& book, const PackageParts& parts) {
    const bool gnumeric = WrittenByGnumeric(parts);
    ods::Styles styles(book);
    if (parts.Has("styles.xml")) {
        XmlPull xml(parts, "styles.xml");
        styles.Read(xml, "master-styles");
    }
    if (!parts.Has("content.xml")) throw DamagedPackage("it has no part content.xml");
    XmlPull xml(parts, "content.xml");
    book.Reading("content.xml");
    styles.Read(xml, "body");
    book.Book().defaultFontName = styles.DefaultFont().name;
    book.Book().defaultFontSize = styles.DefaultFont().size;
    ods::Repeats repeated;
    while (xml.Next()) {
        if (!xml.Start()) continue;
        if (xml.Is(ns::kTable, "table")) {
            ods::ReadTable(book, styles, xml, repeated, gnumeric);
        } else if (xml.Is(ns::kTable, "named-range") || xml.Is(ns::kTable, "named-expression")) {
            ods::ReadName(xml, -1, book);
        } else if (xml.Is(ns::kTable, "null-date")) {
            NullDate(book, xml);
        } else if (xml.Is(ns::kTable, "content-validation")) {
            book.Unkept("data validation", "data validations");
            xml.Skip();
        } else if (xml.Is(ns::kTable, "database-range")) {
            if (xml.AttributeInOr(ns::kTable, "display-filter-buttons") == "true")
                book.Unkept("auto filter", "auto filters");
        }
    }
    if (book.SheetCount() == 0) throw DamagedPackage("it holds no table");
    book.Book().SetActiveSheetIndex(0);
    ReadSettings(book, parts);
}

}  // namespace excel
