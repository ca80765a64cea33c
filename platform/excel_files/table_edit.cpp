// A sheet's tables for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/table_edit.h"

#include <optional>
#include <set>
#include <vector>

#include "platform/excel_files/edit_archive.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/xlsx_edit.h"
#include "platform/excel_files/xml_splice.h"
#include "runtime/convert.h"

namespace excel {

namespace {

using splice::Tag;

// A column of a table part: its tag and its name.
struct TableColumn {
    Tag tag;
    std::string name;
    std::optional<std::string> renamed;
};

std::vector<TableColumn> ReadColumns(std::string_view xml) {
    std::vector<TableColumn> out;
    size_t at = 0;
    Tag t;
    while (splice::NextTag(xml, at, t))
        if (t.kind != Tag::kEnd && t.Is("tableColumn"))
            out.push_back(
                {t, DecodeEscapes(splice::Attribute(t, "name").value_or("")), std::nullopt});
    return out;
}

// The name a heading gives its column: its text, or the column's own when it is empty.
std::string HeadingName(const Variant& v, size_t column) {
    std::string text = v.IsString() ? v.Str() : v.IsEmpty() ? "" : runtime::CStr(v);
    return text.empty() ? "Column" + std::to_string(column + 1) : text;
}

// Gives each renamed column a name no other column of the table has (without regard to case).
void MakeUnique(std::vector<TableColumn>& columns) {
    std::set<std::string> taken;
    for (const TableColumn& c : columns)
        if (!c.renamed) taken.insert(runtime::LCase(c.name));
    for (TableColumn& c : columns) {
        if (!c.renamed) continue;
        std::string name = *c.renamed;
        for (int n = 2; taken.count(runtime::LCase(name)); ++n)
            name = *c.renamed + std::to_string(n);
        taken.insert(runtime::LCase(name));
        c.renamed = name;
    }
}

}  // namespace

std::map<CellKey, std::string> RenameTableColumns(EditArchive& output,
                                                  const XlsxSheetLayout& layout,
                                                  const SheetReadView& sheet) {
    std::map<CellKey, std::string> texts;
    for (const XlsxTable& table : layout.tables) {
        if (table.headerRows <= 0) continue;
        const int32_t row = table.block.r1 + table.headerRows - 1;
        const Rect& b = table.block;
        bool written = false;
        for (int32_t c = b.c1; c <= b.c2 && !written; ++c)
            if (const Cell* cell = sheet.Find(row, c)) written = cell->changed;
        if (!written) continue;
        const std::string xml = output.Read(table.part);
        std::vector<TableColumn> columns = ReadColumns(xml);
        std::vector<std::string> headings(columns.size());
        for (size_t i = 0; i < columns.size() && b.c1 + static_cast<int32_t>(i) <= b.c2; ++i) {
            const int32_t c = b.c1 + static_cast<int32_t>(i);
            const Cell* cell = sheet.Find(row, c);
            if (!cell || !cell->changed) continue;
            headings[i] = HeadingName(sheet.Value(row, c, *cell), i);
            columns[i].renamed = headings[i];
        }
        MakeUnique(columns);
        std::string patched;
        size_t from = 0;
        for (size_t i = 0; i < columns.size(); ++i) {
            const TableColumn& column = columns[i];
            if (!column.renamed) continue;
            if (*column.renamed != headings[i])
                texts[{row, b.c1 + static_cast<int32_t>(i)}] = *column.renamed;
            if (*column.renamed == column.name) continue;
            patched += Cut(xml, from, column.tag.begin);
            patched += splice::WithAttribute(column.tag, "name", AttributeText(*column.renamed));
            from = column.tag.end;
        }
        if (from == 0) continue;
        patched += Cut(xml, from, xml.size());
        output.Replace(table.part, std::move(patched));
    }
    return texts;
}

}  // namespace excel
