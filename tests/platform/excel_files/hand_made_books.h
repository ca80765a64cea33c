#pragma once
// Workbook packages made by hand for the tests of the in-place edit, in the shapes no program
// writes by default: rows out of order, a part in UTF-16, no styles part, an empty drawing, a
// macro project. The worksheets are given whole; the workbook part, the relationships, the
// content types and a small styles part are made around them.
#include <string>
#include <vector>

#include "tests/platform/unzip/make_zip.h"

namespace qiptest {

inline const std::string kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string kBookType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline const std::string kMacroBookType = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";

// The styles part of the books: cell styles 0 (the default), 1 a date, 2 a yellow fill, 3 bold.
inline const std::string kHandMadeStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"" +
    kMainNs +
    "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/>"
    "<sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills count=\"3\"><fill>"
    "<patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/>"
    "</fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/>"
    "<bgColor indexed=\"64\"/></patternFill></fill></fills><borders count=\"1\"><border><left/>"
    "<right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf "
    "numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
    "count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf "
    "numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/><xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\" borderId=\"0\" "
    "xfId=\"0\" applyFill=\"1\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" "
    "xfId=\"0\" applyFont=\"1\"/></cellXfs></styleSheet>";

// A worksheet part of these children.
inline std::string WorksheetPart(const std::string& children) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
           kMainNs + "\" xmlns:r=\"" + kRelNs + "\">" + children + "</worksheet>";
}

// A note's VML drawing as Excel writes it: no XML, its text's lines parted by an unclosed <br>.
inline const std::string kExcelNoteVml =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\"\r\n"
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
    " xmlns:x=\"urn:schemas-microsoft-com:office:excel\">\r\n"
    " <o:shapelayout v:ext=\"edit\">\r\n  <o:idmap v:ext=\"edit\" data=\"1\"/>\r\n"
    " </o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\"\r\n"
    "  path=\"m,l,21600r21600,l21600,xe\">\r\n  <v:stroke joinstyle=\"miter\"/>\r\n"
    "  <v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/>\r\n </v:shapetype><v:shape "
    "id=\"_x0000_s1025\" type=\"#_x0000_t202\" style='position:absolute;\r\n"
    "  margin-left:59.25pt;margin-top:1.5pt;width:108pt;height:59.25pt;z-index:1;\r\n"
    "  visibility:hidden' fillcolor=\"#ffffe1\" o:insetmode=\"auto\">\r\n"
    "  <v:fill color2=\"#ffffe1\"/>\r\n  <v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>\r\n"
    "  <v:path o:connecttype=\"none\"/>\r\n  <v:textbox style='mso-direction-alt:auto'>\r\n"
    "   <div style='text-align:left'><font face=\"Tahoma\" size=\"160\" color=\"auto\">"
    "Boston<br>\r\nCambridge</font></div>\r\n  </v:textbox>\r\n"
    "  <x:ClientData ObjectType=\"Note\">\r\n   <x:MoveWithCells/>\r\n   <x:SizeWithCells/>\r\n"
    "   <x:Anchor>\r\n    1, 15, 0, 2, 3, 15, 4, 16</x:Anchor>\r\n"
    "   <x:AutoFill>False</x:AutoFill>\r\n   <x:Row>0</x:Row>\r\n   <x:Column>0</x:Column>\r\n"
    "  </x:ClientData>\r\n </v:shape></xml>";

struct HandMadeBook {
    std::vector<std::string> sheets;  // xl/worksheets/sheet1.xml..., named Sheet1...
    std::string workbookPr;           // the workbook part's elements before its views
    bool styles = true;               // with kHandMadeStyles as xl/styles.xml
    std::string mainType = kBookType;
    std::string bookRels;        // the workbook's relationships besides its sheets' and styles'
    std::string types;           // content types besides the parts' above
    std::vector<ZipItem> parts;  // parts besides those above

    // A macro project of these bytes, which makes the package an .xlsm.
    void AddMacroProject(const std::string& project) {
        mainType = kMacroBookType;
        bookRels +=
            "<Relationship Id=\"rIdVba\" "
            "Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
            "Target=\"vbaProject.bin\"/>";
        types +=
            "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>";
        parts.push_back({"xl/vbaProject.bin", project});
    }

    // The first sheet's table, xl/tables/table1.xml of this text (its sheet names it as rId1).
    void AddTable(const std::string& table) {
        types +=
            "<Override PartName=\"/xl/tables/table1.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.table+xml\"/>";
        parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                         "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                             kRelNs +
                             "/table\" Target=\"../tables/table1.xml\"/></Relationships>"});
        parts.push_back({"xl/tables/table1.xml", table});
    }

    // A note on the first sheet's A1 as Excel writes one: its text (xl/comments1.xml, rId1) and
    // its VML drawing (kExcelNoteVml, rId2), which the sheet names by
    // <legacyDrawing r:id="rId2"/>.
    void AddNote(const std::string& text) {
        types +=
            "<Default Extension=\"vml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.vmlDrawing\"/><Override "
            "PartName=\"/xl/comments1.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>";
        parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                         "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                             kRelNs +
                             "/comments\" Target=\"../comments1.xml\"/><Relationship "
                             "Id=\"rId2\" Type=\"" +
                             kRelNs +
                             "/vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\"/>"
                             "</Relationships>"});
        parts.push_back({"xl/comments1.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                         "<comments xmlns=\"" +
                             kMainNs +
                             "\"><authors><author>QIP</author></authors><commentList><comment "
                             "ref=\"A1\" authorId=\"0\"><text><r><t>" +
                             text + "</t></r></text></comment></commentList></comments>"});
        parts.push_back({"xl/drawings/vmlDrawing1.vml", kExcelNoteVml});
    }

    void Write(const std::string& path) const {
        std::string book =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<workbook xmlns=\"" +
            kMainNs + "\" xmlns:r=\"" + kRelNs + "\">" + workbookPr +
            "<bookViews><workbookView/></bookViews><sheets>";
        std::string rels =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
            "2006/relationships\">";
        std::string contentTypes =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"http://"
            "schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
            "Extension=\"xml\" ContentType=\"application/xml\"/><Override "
            "PartName=\"/xl/workbook.xml\" ContentType=\"" +
            mainType + "\"/>";
        std::vector<ZipItem> items;
        for (size_t i = 0; i < sheets.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            book += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelNs +
                    "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
            contentTypes += "<Override PartName=\"/xl/worksheets/sheet" + n +
                            ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                            "spreadsheetml.worksheet+xml\"/>";
            items.push_back({"xl/worksheets/sheet" + n + ".xml", sheets[i]});
        }
        if (styles) {
            rels += "<Relationship Id=\"rIdStyles\" Type=\"" + kRelNs +
                    "/styles\" Target=\"styles.xml\"/>";
            contentTypes +=
                "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
            items.push_back({"xl/styles.xml", kHandMadeStyles});
        }
        items.push_back({"[Content_Types].xml", contentTypes + types + "</Types>"});
        items.push_back({"_rels/.rels",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                         "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                             kRelNs +
                             "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                             "</Relationships>"});
        items.push_back({"xl/workbook.xml", book + "</sheets></workbook>"});
        items.push_back({"xl/_rels/workbook.xml.rels", rels + bookRels + "</Relationships>"});
        items.insert(items.end(), parts.begin(), parts.end());
        MakeZip(path, items);
    }
};

}  // namespace qiptest
