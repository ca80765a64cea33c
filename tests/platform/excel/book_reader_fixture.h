// What the tests of opening workbooks share: the fixture, and files made for a case.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/excel/book_reader.h"
#include "runtime/error.h"
#include "tests/platform/unzip/make_zip.h"
#include "tests/support/test_home.h"

namespace bookreadertest {
using excel::Ref;
using runtime::Variant;

// Each test gets its own app, assigned in SetUp before the test body runs, so workbooks opened by
// one test are not in the next test's Workbooks collection.
class BookReader : public ::testing::Test {
  protected:
    void SetUp() override { app = excel::Application::Create(); }
    // Resolves the name under tests/fixtures/books of the source tree and opens it through app, so
    // the book joins app's Workbooks. A runtime::Error from opening reaches the test.
    Ref<excel::Workbook> Open(const std::string& fixture) {
        return app->Workbooks()->Open(
            (qiptest::SourceDir() / "tests" / "fixtures" / "books" / fixture).string());
    }
    Ref<excel::Application> app;
};

inline std::string Hostile(const std::string& name) {
    return (qiptest::SourceDir() / "tests" / "fixtures" / "books" / "hostile" / name).string();
}

// Binary mode keeps NUL, CR and high bytes as given, and an existing file of that name is
// truncated. The stream is a temporary, so it is flushed and closed before the path is returned.
inline std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (qiptest::Home() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// An .xlsx of one sheet, "Locked", whose worksheet element holds `sheet`.
inline std::string WriteXlsx(const std::string& name, const std::string& sheet) {
    // Each part appends its own namespace tail to this prefix; for example, ns +
    // "spreadsheetml/2006/main\"" gives the main namespace.
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/";
    // Both relationship parts use Id rId1 and append their type and target. The workbook's sheet
    // names rId1 through r:id, which ties "Locked" to worksheets/sheet1.xml.
    const std::string rel = "<?xml version=\"1.0\"?><Relationships " + ns +
                            "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // An empty file gives the path under Home, which MakeZip then fills.
    const std::string path = Write(name, "");
    // `sheet` is pasted in unescaped, so it must be worksheet markup that fits inside the element.
    qiptest::MakeZip(
        path,
        {{.name = "[Content_Types].xml",
          .content = "<?xml version=\"1.0\"?><Types " + ns +
                     "package/2006/content-types\"><Default Extension=\"rels\" "
                     "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                     "</Types>"},
         {.name = "_rels/.rels",
          .content = rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
         {.name = "xl/workbook.xml",
          .content = "<?xml version=\"1.0\"?><workbook " + ns +
                     "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
                     "officeDocument/2006/relationships\"><sheets><sheet name=\"Locked\" "
                     "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
         {.name = "xl/_rels/workbook.xml.rels",
          .content = rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {.name = "xl/worksheets/sheet1.xml",
          .content = "<?xml version=\"1.0\"?><worksheet " + ns + "spreadsheetml/2006/main\">" +
                     sheet + "</worksheet>"}});
    return path;
}

// An ASCII text in UTF-16 (`width` 2) or UTF-32 (4) of either byte order, with its byte-order
// mark or without.
inline std::string Wide(std::string_view ascii, size_t width, bool little, bool marked) {
    std::string out;
    // With `little`, k = 0 emits the low byte first. For width 2, 'A' becomes 41 00 in
    // little-endian order and 00 41 in big-endian order; the mark 0xFEFF becomes FF FE, or FF FE
    // 00 00 at width 4.
    auto put = [&](uint32_t unit) {
        for (size_t k = 0; k < width; ++k)
            out += static_cast<char>(unit >> (8 * (little ? k : width - 1 - k)) & 0xFF);
    };
    if (marked) put(0xFEFF);
    // Converting through unsigned char keeps a byte above 0x7F from sign-extending into the higher
    // bytes of the unit.
    for (char ch : ascii) put(static_cast<unsigned char>(ch));
    return out;
}

// What opening a file raised: its description, "" when it opened.
inline std::string OpenError(excel::Application& app, const std::string& path) {
    // Only runtime::Error is caught; any other exception reaches the test. A file that opens stays
    // in app's Workbooks.
    try {
        app.Workbooks()->Open(path);
    } catch (const runtime::Error& e) {
        return e.Description();
    }
    return "";
}

}  // namespace bookreadertest
