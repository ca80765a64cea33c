// The texts of an .xlsx package: string items and the shared strings part. Part of the workbook
// file module.
#include "platform/excel_files/xlsx_strings.h"

#include "platform/excel_files/book_builder.h"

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
        out.values.emplace_back(Variant(StringItem(xml, rich)));
        out.rich.push_back(rich);
    }
    return out;
}

}  // namespace excel::xlsx
