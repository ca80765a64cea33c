// Puts right in a written xlsx package what libxlsxwriter (1.1.4) cannot write: the cached text,
// boolean or error value of an array formula's first cell (it writes a number only), numbers its
// sixteen digits do not give back (the exact text in their place), error values as errors rather
// than texts, no forced recalculation on open (it always sets fullCalcOnLoad, as the writers that
// store no computed values do: the file names this host as its writer),
// defined names of any length and of sheets of any name, very hidden sheets, and pictures
// anchored at one cell with their own size (its two-cell anchors end in a cell
// computed from column widths that other programs measure differently). The parts are patched
// with the splicer (part_splices.h), a sheet as a stream from the package to the package; every
// other part is copied as it is packed.
#include "platform/excel_files/writer_fixup.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/part_elements.h"
#include "platform/excel_files/part_splices.h"
#include "platform/excel_files/xml_splice.h"
#include "platform/excel_files/zip_archive.h"

namespace excel {
namespace {

constexpr size_t kBlock = 1 << 16;

// A sheet part streamed from the package as written into the one being written, patched: only
// what is unpacked but not yet handed on is held.
class SheetStream final : public ZipArchive::Stream {
  public:
    SheetStream(const ZipArchive& from, std::string part, const SheetCachedValues* cells,
                const std::vector<std::pair<std::string, std::string>>* protection)
        : from_(from), part_(std::move(part)), cells_(cells), protection_(protection) {}

    // Why the part could not be rewritten; "" when it was.
    const std::string& Error() const { return error_; }
    // What it handed on, once the archive is written.
    const PartDigest& Digest() const { return digest_; }

    bool Open() override {
        patch_.emplace(cells_, protection_);
        digest_ = {};
        in_.emplace(from_.Unpack(part_));
        out_.clear();
        at_ = 0;
        done_ = false;
        return in_->Ok() || Fail() == 0;
    }

    int64_t Read(char* buffer, size_t size) override {
        while (out_.size() - at_ < size && !done_) {
            const int64_t got = in_->Read(block_.get(), kBlock);
            if (got < 0) return Fail();
            if (got == 0) {
                done_ = true;
                if (!patch_->Finish(out_)) return Fail();
            } else {
                patch_->Feed(std::string_view(block_.get(), static_cast<size_t>(got)), out_);
            }
        }
        const size_t n = std::min(size, out_.size() - at_);
        std::memcpy(buffer, out_.data() + at_, n);
        digest_.Add(std::string_view(buffer, n));
        at_ += n;
        if (at_ >= kBlock || at_ == out_.size()) {
            out_.erase(0, at_);
            at_ = 0;
        }
        return static_cast<int64_t>(n);
    }

    void Close() override { in_.reset(); }

  private:
    int64_t Fail() {
        if (error_.empty()) error_ = "cannot rewrite " + part_;
        return -1;
    }

    const ZipArchive& from_;
    std::string part_;
    const SheetCachedValues* cells_;
    const std::vector<std::pair<std::string, std::string>>* protection_;
    std::optional<SheetPatch> patch_;
    std::optional<ZipArchive::Unpacking> in_;
    std::unique_ptr<char[]> block_{new char[kBlock]};
    std::string out_;  // patched, not yet handed on
    size_t at_ = 0;    // handed on of out_
    bool done_ = false;
    std::string error_;
    PartDigest digest_;
};

// The workbook part with its recalculation on open as asked, its date system, its defined names
// and its very hidden sheets; nullopt when it has no root element that ends.
std::optional<std::string> FixWorkbook(std::string_view xml, const PackageFixes& fixes) {
    PartElements workbook(kWorkbookOrder);
    if (!workbook.Read(xml)) return std::nullopt;
    bool changed = SetFullCalcOnLoad(workbook, fixes.recalculate);
    changed = SetHostFileVersion(workbook) || changed;
    changed = SetDate1904(workbook, fixes.date1904) || changed;
    const std::string& prefix = workbook.Prefix();
    if (!fixes.names.empty()) {
        std::string names = "<" + prefix + "definedNames>";
        for (const PackageFixes::Name& n : fixes.names) {
            names += "<" + prefix + "definedName name=\"" + splice::Escape(n.name) + "\"";
            if (n.hidden) names += " hidden=\"1\"";
            if (n.sheet >= 0) names += " localSheetId=\"" + std::to_string(n.sheet) + "\"";
            names += ">" + splice::Escape(n.formula) + "</" + prefix + "definedName>";
        }
        names += "</" + prefix + "definedNames>";
        if (auto* written = workbook.Find("definedNames"))
            written->replacement = std::move(names);
        else
            workbook.Add("definedNames", std::move(names));
        changed = true;
    }
    auto* sheets = workbook.Find("sheets");
    if (!fixes.veryHidden.empty() && sheets) {
        const std::string_view text = workbook.Text(*sheets);
        std::string out;
        size_t at = 0, done = 0;
        int number = 0;
        splice::Tag tag;
        while (splice::NextTag(text, at, tag)) {
            if (tag.kind == splice::Tag::kEnd || !tag.Is("sheet")) continue;
            if (!fixes.veryHidden.count(++number)) continue;
            out.append(text.substr(done, tag.begin - done));
            out += splice::WithAttribute(tag, "state", "veryHidden");
            done = tag.end;
        }
        sheets->replacement = out + std::string(text.substr(done));
        changed = true;
    }
    return changed ? workbook.Result() : std::string(xml);
}

}  // namespace

std::string FixPackage(const std::string& path, const PackageFixes& fixes,
                       std::map<std::string, PartDigest>& rewritten) {
    const ZipArchive written = ZipArchive::FromFile(path);
    if (!written.Ok()) return written.Error();
    // The small parts patched whole, by name.
    std::map<std::string, std::string> patched;
    auto patch = [&](const std::string& part,
                     const std::function<std::optional<std::string>(std::string_view)>& with) {
        if (!written.Has(part)) return std::string();
        auto text = written.Read(part, kMaxPartBytes);
        if (!text) return "cannot read " + part + " back";
        auto fixed = with(*text);
        if (!fixed) return "cannot parse " + part;
        if (*fixed != *text) patched[part] = std::move(*fixed);
        return std::string();
    };
    std::string why =
        patch("xl/workbook.xml", [&](std::string_view xml) { return FixWorkbook(xml, fixes); });
    for (const std::string& part : written.Names())
        if (why.empty() && part.starts_with("xl/drawings/drawing") && part.ends_with(".xml"))
            why = patch(part, WithOneCellAnchors);
    if (!why.empty()) return why;
    // The sheets stream from the package as written into the new one.
    std::map<std::string, std::unique_ptr<SheetStream>> streams;
    std::set<int> sheets;
    for (const auto& [sheet, list] : fixes.cells) sheets.insert(sheet);
    for (const auto& [sheet, list] : fixes.protection) sheets.insert(sheet);
    for (int sheet : sheets) {
        const std::string part = "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
        if (!written.Has(part)) return "cannot rewrite " + part;
        auto cells = fixes.cells.find(sheet);
        auto protection = fixes.protection.find(sheet);
        streams[part] = std::make_unique<SheetStream>(
            written, part, cells == fixes.cells.end() ? nullptr : &cells->second,
            protection == fixes.protection.end() ? nullptr : &protection->second);
    }
    if (patched.empty() && streams.empty()) return "";
    ZipArchive fixed = ZipArchive::Create(path);
    if (!fixed.Ok()) return fixed.Error();
    for (size_t i = 0, n = written.Count(); i < n; ++i) {
        const auto entry = written.Stat(i);
        const std::string name = entry ? entry->name : "";
        const ZipArchive::Packing packing{.mtime = entry ? entry->mtime : std::nullopt};
        if (auto it = patched.find(name); it != patched.end()) {
            fixed.Add(name, {it->second}, packing);
            rewritten[name] = DigestOf(it->second);
        } else if (auto stream = streams.find(name); stream != streams.end()) {
            fixed.Add(name, *stream->second, packing);
        } else {
            fixed.AddCopy(written, i);
        }
    }
    const std::string closed = fixed.Close();
    for (const auto& [part, stream] : streams) {
        if (!stream->Error().empty()) return stream->Error();
        rewritten[part] = stream->Digest();
    }
    return closed;
}

}  // namespace excel
