// Reading workbook packages (.xlsx, .ods): what kind a zip archive is, and the reader of each
// kind (xlsx_reader.cpp, ods_reader.cpp) into the object model. Part of the workbook file module.
#include <algorithm>
#include <exception>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/xlsx_edit.h"
#include "platform/excel_files/xlsx_module_entry.h"

namespace excel {

namespace {

constexpr std::string_view kOdsType = "application/vnd.oasis.opendocument.spreadsheet";

}  // namespace

BookFormat PackageFormat(std::string_view bytes, std::string& why) {
    PackageParts parts(bytes);
    if (!parts.Ok()) {
        why = parts.Problem();
        return BookFormat::kCsv;
    }
    // The kind is told by small parts: large ones are read (or refused) by the readers.
    if (auto mimetype = parts.Read("mimetype", 256); mimetype && mimetype->rfind(kOdsType, 0) == 0)
        return BookFormat::kOds;
    if (auto manifest = parts.Read("META-INF/manifest.xml", 1 << 20);
        manifest && !parts.Has("mimetype") && parts.Has("content.xml") &&
        manifest->find(kOdsType) != std::string::npos)
        return BookFormat::kOds;
    if (!parts.Has("[Content_Types].xml")) return BookFormat::kCsv;
    std::string book = "xl/workbook.xml";
    try {
        for (const auto& [id, rel] : ReadRelationships(parts, ""))
            if (rel.type == "officeDocument" && !rel.external) book = rel.target;
    } catch (const DamagedPackage&) {
        return BookFormat::kXlsx;  // its reader names the damage
    }
    if (book.size() > 4 && book.substr(book.size() - 4) == ".xml" && parts.Has(book))
        return BookFormat::kXlsx;
    return BookFormat::kCsv;
}

void ReadBookPackage(Application& app, Workbook& book, std::shared_ptr<const std::string> held,
                     BookFormat format, const std::string& name) {
    BookBuilder builder(app, book);
    const std::string_view bytes = *held;
    try {
        PackageParts parts(bytes);
        if (!parts.Ok() || !parts.Problem().empty()) throw DamagedPackage(parts.Problem());
        builder.LimitCells(std::max<uint64_t>(budget::kBookCellsFloor,
                                              bytes.size() * budget::kBookCellsPerPackedByte));
        XlsxLayout layout;
        if (format == BookFormat::kXlsx) {
            ReadXlsxPackage(builder, parts, &layout);
            // The parts the reader did not read are copied as they are when the book is saved
            // in place: checked now, so that a fault in one is the input's.
            parts.CheckCopied();
        } else {
            ReadOdsPackage(builder, parts);
        }
        builder.Finish();
        // A package edited in place keeps its bytes.
        if (format == BookFormat::kXlsx) KeepXlsxSource(book, std::move(held), std::move(layout));
    } catch (const DamagedPackage& e) {
        Fail("'" + name + "' could not be read as a workbook: " + e.what() + ".");
    } catch (const std::bad_alloc&) {
        Fail("'" + name + "' could not be read as a workbook: it needs more memory than there is.");
    }
}

}  // namespace excel
