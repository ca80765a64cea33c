// What writing a workbook read from an .xlsx anew loses of its file. Part of the workbook file
// module.
#include "platform/excel_files/writer_losses.h"

#include <map>

#include "platform/excel/book_reader.h"
#include "platform/excel_files/package_reader.h"

namespace excel {

namespace {

// The elements of a sheet that the writer does not write and the reader does not count, by what
// a user calls them.
struct Lost {
    std::vector<std::string_view> elements;
    const char *one, *many;
};
const Lost kLost[] = {
    {{"pageSetup", "printOptions"}, "page setup", "page setups"},
    {{"headerFooter"}, "header and footer", "headers and footers"},
    {{"rowBreaks", "colBreaks"}, "list of page breaks", "lists of page breaks"},
    {{"protectedRanges"}, "list of protected ranges", "lists of protected ranges"},
    {{"scenarios"}, "list of scenarios", "lists of scenarios"},
    {{"customSheetViews"}, "list of custom views", "lists of custom views"},
    {{"ignoredErrors"}, "list of ignored errors", "lists of ignored errors"},
    {{"picture"}, "background picture", "background pictures"},
    {{"oleObjects"}, "list of embedded objects", "lists of embedded objects"},
    {{"controls"}, "list of controls", "lists of controls"},
};

}  // namespace

std::string WriterLosses(const Workbook& book, std::string_view bytes,
                         const std::vector<std::string>& sheetParts, bool withUnkept,
                         const std::string& why) {
    std::vector<Workbook::Unkept> counts;
    if (withUnkept) counts = book.unkept;
    std::map<const Lost*, int32_t> lost;
    try {
        PackageParts parts(bytes);
        for (const std::string& part : sheetParts) {
            if (!parts.Ok() || !parts.Has(part)) continue;
            std::map<const Lost*, bool> here;
            XmlPull xml(parts, part);
            while (xml.Next()) {
                if (!xml.Start() || xml.Depth() != 2) continue;  // the root's children
                for (const Lost& l : kLost)
                    for (std::string_view name : l.elements)
                        if (xml.Is(name)) here[&l] = true;
                xml.Skip();
            }
            for (const auto& [l, found] : here) ++lost[l];
        }
    } catch (const DamagedPackage&) {
        // What could not be read is in the rest the line names.
    }
    for (const Lost& l : kLost)
        if (lost.count(&l)) counts.push_back({l.one, l.many, lost[&l]});
    const std::string named = UnkeptText(counts);
    return (named.empty() ? "" : named + ", and ") +
           "all else of the file this host does not read: it was written anew, as " + why;
}

}  // namespace excel
