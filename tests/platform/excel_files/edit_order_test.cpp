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
    EXPECT_EQ(Children(edit.Result()),
              (Names{"numFmts", "fonts", "fills", "borders", "cellXfs", "cellStyles"}));
}

}  // namespace
