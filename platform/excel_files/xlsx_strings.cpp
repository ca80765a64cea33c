// The texts of an .xlsx package: string items and the shared strings part. Part of the workbook
// file module.
#include "platform/excel_files/xlsx_strings.h"

#include "platform/excel_files/book_builder.h"
#include "platform/workbook_formats/reading_budget.h"

namespace excel::xlsx {

std::string StringItem(XmlPull& xml, bool& rich) {
    std::string text;
    if (xml.End()) return text;
    const int depth = xml.Depth();
    while (xml.Next() && !(xml.End() && xml.Depth() == depth)) {
        if (!xml.Start()) continue;
        if (xml.Is("t"))
            text += DecodeEscapes(xml.ReadText());
        else if (xml.Is("rPh"))
            xml.Skip();
        else if (xml.Is("rPr")) {
            rich = true;
            xml.Skip();
        }
    }
    return text;
}

SharedStrings ReadSharedStrings(const PackageParts& parts, const std::string& part) {
    SharedStrings out;
    out.part = part;
    if (!parts.Has(part)) return out;
    XmlPull xml(parts, part);
    while (xml.Next()) {
        if (!xml.Start() || !xml.Is("si")) continue;
        bool rich = false;
        std::string text = StringItem(xml, rich);
        out.tooLong.push_back(LongerThanACell(text));
        out.values.emplace_back(Variant(std::move(text)));
        out.rich.push_back(rich);
    }
    return out;
}

bool LongerThanACell(std::string_view text) {
    if (text.size() <= budget::kCellTextUnits) return false;  // a byte is at most a character
    uint64_t units = 0;
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return units > budget::kCellTextUnits;
}

std::string TooLongForACell() {
    return "whose text is longer than the " + std::to_string(budget::kCellTextUnits) +
           " characters a cell holds";
}

}  // namespace excel::xlsx
