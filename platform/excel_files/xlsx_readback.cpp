// The read-back of a workbook package written. Part of the workbook file module.
#include "platform/excel_files/xlsx_readback.h"

#include <libxml/parser.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/relationships.h"
#include "platform/excel_files/zip_archive.h"
#include "runtime/strings.h"

namespace excel {
namespace {

[[noreturn]] void Lacks(const std::string& what) {
    throw DamagedPackage(what);
}

// A package written, opened to be read back from its file, never held whole: its parts as the
// readers see them and its archive.
struct WrittenPackage {
    WrittenPackage(const std::string& path, uintmax_t size)
        : parts(path, size), archive(ZipArchive::FromFile(path)) {}
    PackageParts parts;
    ZipArchive archive;
};

// Opens the package at path and runs `check` on it, which throws DamagedPackage naming what the
// package lacks. "" when it holds, else `failed` and what it lacks.
std::string ReadBack(const std::string& path, const char* failed,
                     const std::function<void(const WrittenPackage&)>& check) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return "the file written cannot be read back";
    try {
        const WrittenPackage package(path, size);
        if (!package.parts.Ok() || !package.parts.Problem().empty()) Lacks(package.parts.Problem());
        if (!package.archive.Ok()) Lacks("it does not open as an archive");
        check(package);
    } catch (const DamagedPackage& e) {
        return failed + std::string(e.what());
    }
    return "";
}

// The parts of the sheets the workbook part lists, each of them there.
std::set<std::string> SheetParts(const PackageParts& parts) {
    std::string book = "xl/workbook.xml";
    for (const auto& [id, rel] : ReadRelationships(parts, ""))
        if (rel.type == "officeDocument" && !rel.external) book = rel.target;
    const auto rels = ReadRelationships(parts, book);
    std::set<std::string> sheets;
    XmlPull xml(parts, book);
    while (xml.Next()) {
        if (!xml.Start() || !xml.Is("sheet")) continue;
        auto it = rels.find(xml.AttributeInOr(ns::kRelationships, "id"));
        if (it == rels.end() || !parts.Has(it->second.target))
            Lacks("its sheet '" + xml.AttributeOr("name") + "' has no part");
        sheets.insert(it->second.target);
    }
    return sheets;
}

void CheckSheetCount(const std::set<std::string>& sheets, size_t written) {
    if (sheets.size() != written)
        Lacks("it holds " + std::to_string(sheets.size()) + " of the " + std::to_string(written) +
              " sheets");
}

// Hands each block of the part to `take` as it unpacks; the archive's checksum of the whole part
// is checked at its end.
void Unpack(const ZipArchive& archive, const std::string& part,
            const std::function<void(std::string_view)>& take) {
    ZipArchive::Unpacking file = archive.Unpack(part);
    if (!file.Ok()) Lacks("its part " + part + " cannot be unpacked");
    constexpr size_t kBlock = 1 << 16;
    std::unique_ptr<char[]> block(new char[kBlock]);
    int64_t got = 0;
    while ((got = file.Read(block.get(), kBlock)) > 0)
        take(std::string_view(block.get(), static_cast<size_t>(got)));
    if (got < 0) Lacks("its part " + part + " cannot be unpacked (" + file.Error() + ")");
}

// Parses the part as it unpacks, building nothing: it must be well-formed XML to its end.
void Parse(const ZipArchive& archive, const std::string& part) {
    xmlSAXHandler none{};
    none.initialized = XML_SAX2_MAGIC;
    using Context = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;
    Context parser(xmlCreatePushParserCtxt(&none, nullptr, nullptr, 0, part.c_str()),
                   xmlFreeParserCtxt);
    if (!parser) throw std::bad_alloc();
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    Unpack(archive, part, [&](std::string_view block) {
        xmlParseChunk(parser.get(), block.data(), static_cast<int>(block.size()), 0);
    });
    xmlParseChunk(parser.get(), nullptr, 0, 1);
    if (!parser->wellFormed) Lacks("its part " + part + " is damaged");
}

// ---- the package's parts ----------------------------------------------------------------

// The part whose relationships a relationships part holds ("" for the package's own); nullopt
// for a part that is none.
std::optional<std::string> SourceOf(const std::string& rels) {
    if (!rels.ends_with(".rels")) return std::nullopt;
    const size_t at =
        rels == "_rels/.rels" || rels.starts_with("_rels/") ? 0 : rels.rfind("/_rels/");
    if (at == std::string::npos) return std::nullopt;
    const std::string folder = at == 0 ? "" : rels.substr(0, at + 1);
    const size_t name = at == 0 ? 6 : at + 7;
    return folder + rels.substr(name, rels.size() - 5 - name);
}

// Every part has a content type (each XML part one of its own, by its name), and every part but
// the content types and the relationships is the target of a relationship: a line of either part
// that was lost shows so.
void CheckTypesAndRelationships(const PackageParts& parts) {
    const std::string typesPart = "[Content_Types].xml";
    std::set<std::string> defaults, overrides;
    XmlPull types(parts, typesPart);
    while (types.Next()) {
        if (types.Start() && types.Is("Default"))
            defaults.insert(runtime::LCase(types.AttributeOr("Extension")));
        else if (types.Start() && types.Is("Override"))
            overrides.insert(types.AttributeOr("PartName").substr(1));
    }
    std::set<std::string> reached;
    const std::vector<std::string> names = parts.Names();
    for (const std::string& part : names) {
        const auto source = SourceOf(part);
        if (!source) continue;
        if (!source->empty() && !parts.Has(*source))
            Lacks("it holds the relationships " + part + " of a part it does not hold");
        for (const auto& [id, rel] : ReadRelationships(parts, *source)) {
            if (rel.external) continue;
            if (!parts.Has(rel.target))
                Lacks("its part " + part + " has a relationship to " + rel.target +
                      ", which it does not hold");
            reached.insert(rel.target);
        }
    }
    for (const std::string& part : names) {
        if (part == typesPart) continue;
        const size_t dot = part.rfind('.');
        const std::string extension =
            dot == std::string::npos ? "" : runtime::LCase(part.substr(dot + 1));
        // The writer types each XML part of its own by its name.
        if (!overrides.count(part) && (!defaults.count(extension) || extension == "xml"))
            Lacks("its part " + part + " has no content type");
        if (!SourceOf(part) && !reached.count(part))
            Lacks("its part " + part + " is the target of no relationship");
    }
    for (const std::string& part : overrides)
        if (!parts.Has(part)) Lacks(typesPart + " gives a type to " + part + ", which it lacks");
}

// Every part is, digest for digest, one the library or the fix-up handed to the zip code, and
// unpacks whole to that digest.
void CheckDigests(const ZipArchive& archive, const WrittenBook& book) {
    std::multiset<PartDigest> handed = book.handed;
    for (size_t i = 0, n = archive.Count(); i < n; ++i) {
        const auto entry = archive.Stat(i);
        if (!entry || !entry->crc || !entry->size) Lacks("its list of parts cannot be read");
        const PartDigest digest{*entry->crc, *entry->size};
        const auto own = book.rewritten.find(entry->name);
        const auto library = handed.find(digest);
        if (own != book.rewritten.end() ? own->second != digest : library == handed.end())
            Lacks("its part " + entry->name + " is not what was written");
        if (own == book.rewritten.end()) handed.erase(library);
        Unpack(archive, entry->name, [](std::string_view) {});
    }
}

}  // namespace

std::string CheckWrittenBook(const std::string& path, const WrittenBook& book) {
    return ReadBack(path, "the file written does not read back as written: ",
                    [&](const WrittenPackage& package) {
                        CheckDigests(package.archive, book);
                        CheckTypesAndRelationships(package.parts);
                        CheckSheetCount(SheetParts(package.parts), book.sheets.size());
                    });
}

std::string CheckPackage(const std::string& path, size_t sheets,
                         const std::set<std::string>* written) {
    return ReadBack(path, "the file written does not read back as a workbook: ",
                    [&](const WrittenPackage& package) {
                        const std::set<std::string> sheetParts = SheetParts(package.parts);
                        CheckSheetCount(sheetParts, sheets);
                        // Every part (of those written, when given) unpacks whole and every XML
                        // part is well-formed to its end. The sheets go through the parser alone:
                        // the pull reader would cost about as much as writing them.
                        for (const std::string& part : package.parts.Names()) {
                            if (written && !written->count(part)) continue;
                            if (sheetParts.count(part)) {
                                Parse(package.archive, part);
                            } else if (part.ends_with(".xml") || part.ends_with(".rels")) {
                                XmlPull pull(package.parts, part);
                                while (pull.NextNode()) {
                                }
                            } else {
                                Unpack(package.archive, part, [](std::string_view) {});
                            }
                        }
                    });
}

}  // namespace excel
