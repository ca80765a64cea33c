// The in-place edit adds elements where the part's schema puts them, whatever the order in which
// the edit adds them: a sheet with neither views nor columns, and a styles part lacking lists.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/part_elements.h"
#include "platform/excel_files/xlsx_edit.h"
#include "platform/excel_files/xlsx_edit_styles.h"

namespace {

// The local names of the root element's children, as an XML parser reads them.
std::vector<std::string> Children(const std::string& xml) {
    std::vector<std::string> out;
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        ADD_FAILURE() << "not well-formed: " << xml;
        return out;
    }
    for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) out.emplace_back(reinterpret_cast<const char*>(n->name));
    xmlFreeDoc(doc);
    return out;
}

using Names = std::vector<std::string>;

// The records of the root's child `list`, each as its start tag's attributes and its children's
// names ("numFmtId=0 fontId=0 | left right"), as an XML parser reads them.
std::vector<std::string> Records(const std::string& xml, const char* list) {
    std::vector<std::string> out;
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return out;
    for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST list) != 0) continue;
        for (xmlNodePtr r = n->children; r; r = r->next) {
            if (r->type != XML_ELEMENT_NODE) continue;
            std::string shown;
            for (xmlAttrPtr a = r->properties; a; a = a->next) {
                xmlChar* v = xmlNodeGetContent(a->children);
                shown += std::string(reinterpret_cast<const char*>(a->name)) + "=" +
                         reinterpret_cast<const char*>(v) + " ";
                xmlFree(v);
            }
            shown += "|";
            for (xmlNodePtr c = r->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE)
                    shown += " " + std::string(reinterpret_cast<const char*>(c->name)) +
                             (c->properties ? "*" : "");
            out.push_back(shown);
        }
    }
    xmlFreeDoc(doc);
    return out;
}

TEST(EditOrder, SheetElementsAddedInEitherOrderFollowTheSchema) {
    const std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<dimension ref=\"A1\"/><sheetData/><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
        "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
    const std::string views = "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
    const std::string cols =
        "<cols><col min=\"2\" max=\"2\" width=\"20\" customWidth=\"1\"/></cols>";
    const std::string links = "<hyperlinks><hyperlink ref=\"A1\" location=\"B2\"/></hyperlinks>";
    const Names expected = {"dimension",  "sheetViews",  "cols",   "sheetData",
                            "hyperlinks", "pageMargins", "drawing"};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> adds;
    } cases[] = {
        {"columns first",
         {{"drawing", "<drawing/>"}, {"cols", cols}, {"hyperlinks", links}, {"sheetViews", views}}},
        {"views first",
         {{"sheetViews", views}, {"cols", cols}, {"hyperlinks", links}, {"drawing", "<drawing/>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        excel::PartElements part(excel::kWorksheetOrder);
        ASSERT_TRUE(part.Read(sheet));
        for (const auto& [name, text] : c.adds) part.Add(name, text);
        EXPECT_EQ(Children(part.Result()), expected);
    }
}

// Children the schema does not name (Excel's mc:AlternateContent and xr:revisionPtr between
// workbookPr and bookViews) stay before what is added after the last child the schema puts
// before it; an element added beside one of its own name goes after it (the map after the
// book's own picture).
TEST(EditOrder, ElementsAddedAfterTheirRankAndWhatFollowsIt) {
    const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    const std::string workbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:mc=\"" +
        mc +
        "\" xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/"
        "2014/revision\"><fileVersion appName=\"xl\"/><workbookPr/><mc:AlternateContent>"
        "<mc:Choice Requires=\"x15\"/></mc:AlternateContent><xr:revisionPtr "
        "revIDLastSave=\"0\"/><sheets><sheet name=\"A\" sheetId=\"1\"/></sheets></workbook>";
    excel::PartElements book(excel::kWorkbookOrder);
    ASSERT_TRUE(book.Read(workbook));
    book.Add("calcPr", "<calcPr fullCalcOnLoad=\"1\"/>");
    book.Add("bookViews", "<bookViews><workbookView activeTab=\"1\"/></bookViews>");
    EXPECT_EQ(Children(book.Result()), (Names{"fileVersion", "workbookPr", "AlternateContent",
                                              "revisionPtr", "bookViews", "sheets", "calcPr"}));

    const std::string drawing =
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/"
        "spreadsheetDrawing\"><xdr:twoCellAnchor editAs=\"oneCell\"/><xdr:oneCellAnchor/>"
        "</xdr:wsDr>";
    excel::PartElements pictures(excel::kAnyOrder);
    ASSERT_TRUE(pictures.Read(drawing));
    pictures.Add("oneCellAnchor", "<xdr:absoluteAnchor/>");
    EXPECT_EQ(Children(pictures.Result()),
              (Names{"twoCellAnchor", "oneCellAnchor", "absoluteAnchor"}));
}

TEST(EditOrder, StylesListsAddedWhereTheSchemaPutsThem) {
    // Lists of fonts and fills, but no number formats, borders or cell formats of its own.
    const std::string styles =
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
        "</cellStyles></styleSheet>";
    excel::FormatTable formats;
    excel::Format f;
    f.numberFormat = "0.000";
    f.font.bold = true;
    f.left.style = excel::xlContinuous;
    f.interiorColor = 0x00FFFF;
    f.pattern = excel::xlSolid;
    const uint32_t id = formats.Intern(f);
    excel::XlsxLayout layout;
    layout.xfFormats = {excel::FormatTable::kDefault};
    excel::StyleEdit edit(styles, layout, formats);
    edit.For(id, 0);
    ASSERT_TRUE(edit.Changed());
    const std::string result = edit.Result();
    EXPECT_EQ(Children(result),
              (Names{"numFmts", "fonts", "fills", "borders", "cellXfs", "cellStyles"}));
    // A list made anew starts with what index 0 meant to every cell that names none: an empty
    // border and a plain cell format; the run's records come after them (a "*" marks a child
    // with attributes: a line's style).
    const std::vector<std::string> borders = Records(result, "borders");
    ASSERT_EQ(borders.size(), 2u);
    EXPECT_EQ(borders[0], "| left right top bottom diagonal");
    EXPECT_EQ(borders[1], "| left* right top bottom diagonal");
    const std::vector<std::string> xfs = Records(result, "cellXfs");
    ASSERT_EQ(xfs.size(), 2u);
    EXPECT_EQ(xfs[0], "numFmtId=0 fontId=0 fillId=0 borderId=0 |");
    EXPECT_NE(xfs[1].find("borderId=1 "), std::string::npos) << xfs[1];
    EXPECT_NE(xfs[1].find("fillId=2 "), std::string::npos) << xfs[1];
}

}  // namespace
