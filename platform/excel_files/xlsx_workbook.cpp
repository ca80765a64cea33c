// The workbook part of an .xlsx package and the parts its relationships name. Part of the
// workbook file module.
#include "platform/excel_files/xlsx_workbook.h"

#include <string_view>
#include <utility>

#include "platform/excel_files/part_splices.h"
#include "runtime/strings.h"

namespace excel::xlsx {
namespace {

// The sheet the reader stands at: a part of the package that its relationship names, which is
// none the workbook has for another use.
SheetEntry ReadSheetEntry(XmlPull& xml, const PackageParts& parts, const BookParts& p) {
    SheetEntry e;
    e.name = DecodeEscapes(xml.AttributeOr("name"));
    e.state = xml.AttributeOr("state", "visible");
    e.id = xml.AttributeInOr(ns::kRelationships, "id");
    // A sheet is a part of the package that its relationship names.
    auto it = p.rels.find(e.id);
    const std::string sheet = "its sheet '" + e.name + "'";
    if (it == p.rels.end())
        throw DamagedPackage(sheet + " has no part: " + p.book + " names no relationship '" + e.id +
                             "'");
    if (it->second.external)
        throw DamagedPackage(sheet + " lies outside the package (" + it->second.target + ")");
    if (!parts.Has(it->second.target))
        throw DamagedPackage(sheet + " is the part " + it->second.target +
                             ", which the package does not hold");
    // A part the workbook has for another use would be read twice as two things.
    const std::string& target = it->second.target;
    if (target == p.book || target == p.styles || target == p.strings || target.ends_with(".rels"))
        throw DamagedPackage(sheet + " is the part " + target +
                             ", which is no sheet but the workbook's " +
                             (target == p.book      ? "own part"
                              : target == p.styles  ? "styles"
                              : target == p.strings ? "shared texts"
                                                    : "relationships"));
    e.type = it->second.type;
    e.target = target;
    e.part = e.type == "worksheet" ? target : "";
    return e;
}

}  // namespace

BookParts ReadBookParts(BookBuilder& book, const PackageParts& parts) {
    BookParts p;
    for (const auto& [id, rel] : ReadRelationships(parts, ""))
        if (rel.type == "officeDocument" && !rel.external) p.book = rel.target;
    if (!parts.Has(p.book)) throw DamagedPackage("it has no part " + p.book);
    p.rels = ReadRelationships(parts, p.book);
    for (const auto& [id, rel] : p.rels) {
        if (rel.type == "styles") p.styles = rel.target;
        if (rel.type == "sharedStrings") p.strings = rel.target;
        if (rel.type == "theme") p.theme = rel.target;
        if (rel.type == "vbaProject") {
            book.Unkept("macro project", "macro projects");
            if (!rel.external) p.macro = rel.target;
        }
        if (rel.type == "externalLink")
            book.Unkept("link to another workbook", "links to other workbooks");
        if (rel.type == "pivotCacheDefinition") continue;
    }
    return p;
}

WorkbookPart ReadWorkbookPart(const PackageParts& parts, const BookParts& p) {
    WorkbookPart w;
    bool named = false, fullCalc = false, excel2007 = false;
    XmlPull xml(parts, p.book);
    while (xml.Next()) {
        if (!xml.Start()) continue;
        if (xml.Is("sheet")) {
            w.sheets.push_back(ReadSheetEntry(xml, parts, p));
        } else if (xml.Is("workbookView")) {
            w.activeTab = IntegerOr(xml.Attribute("activeTab"), 0);
        } else if (xml.Is("workbookPr")) {
            std::string v = xml.AttributeOr("date1904");
            w.date1904 = v == "1" || v == "true";
        } else if (xml.Is("fileVersion")) {
            named = xml.AttributeOr("appName") == kHostAppName;
        } else if (xml.Is("calcPr")) {
            std::string v = xml.AttributeOr("fullCalcOnLoad");
            fullCalc = v == "1" || v == "true";
            excel2007 = xml.AttributeOr("calcId") == "124519";
        } else if (xml.Is("definedName")) {
            NameEntry n;
            n.name = xml.AttributeOr("name");
            n.localSheet = IntegerOr(xml.Attribute("localSheetId"), -1);
            std::string hidden = xml.AttributeOr("hidden");
            n.hidden = hidden == "1" || hidden == "true";
            n.text = DecodeEscapes(xml.ReadText());
            w.names.push_back(std::move(n));
        }
    }
    w.valuesNotComputed = fullCalc && excel2007 && !named;
    // Two sheets of one part would be read twice and written over each other.
    std::map<std::string_view, const SheetEntry*> byPart;
    for (const SheetEntry& e : w.sheets)
        if (auto [at, added] = byPart.emplace(e.target, &e); !added)
            throw DamagedPackage("its part " + p.book + " gives two sheets one part, " + e.target +
                                 " ('" + at->second->name + "' and '" + e.name + "')");
    // Sheet names are one whatever their case: a formula, name or link that names two such sheets
    // would mean either.
    std::map<std::string, const SheetEntry*> byName;
    for (const SheetEntry& e : w.sheets)
        if (auto [at, added] = byName.emplace(runtime::LCase(e.name), &e); !added)
            throw DamagedPackage("its part " + p.book + " names two sheets '" + at->second->name +
                                 "' and '" + e.name + "', names no formula can tell apart");
    return w;
}

}  // namespace excel::xlsx
