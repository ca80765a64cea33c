#pragma once
// The styles part of a package edited in place: a cell format the run applied becomes a new
// style record appended to the part, made from the record the cell had with only what the run
// changed put in (its font, fill, border, number format, alignment or protection); the records
// that were there never change, so every cell the run did not touch keeps its look. Part of the
// workbook file module.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/xlsx_edit.h"

namespace excel {

class StyleEdit {
  public:
    // The styles part's text ("" when the package has none), the formats its records were read
    // as, and the workbook's formats.
    StyleEdit(std::string xml, const XlsxLayout& layout, const FormatTable& formats);

    // The style number for a cell of `format` that held style `base` in the file (0 for a cell
    // the file did not hold).
    uint32_t For(uint32_t format, uint32_t base);
    // The style number for a cell the file did not hold, of `format` (the default one with what
    // the run set), where its row or column gives style `base` to such cells: that style with
    // what the run set put in.
    uint32_t ForNew(uint32_t format, uint32_t base);
    // Whether a record was added.
    bool Changed() const { return changed_; }
    // The part with the records added.
    std::string Result() const;

  private:
    struct List {
        size_t open = std::string::npos;               // the list's start tag
        size_t openEnd = 0;                            // past it
        size_t close = std::string::npos;              // its end tag
        std::vector<std::pair<size_t, size_t>> items;  // the records' places
        // A list the part lacks, or holds empty, is made anew: first with the records its
        // index 0 meant (and the second fill the format reserves), then the new ones.
        std::vector<std::string> seed;
        std::string added;  // new records
        size_t addedCount = 0;
        size_t Count() const { return items.size() + seed.size() + addedCount; }
    };
    void Seed();
    std::string_view Item(const List& list, size_t i) const;
    size_t Add(List& list, std::string record);
    uint32_t NumberFormat(const std::string& code);
    // A record made from the base one with what differs between the two formats put in.
    std::string Derive(uint32_t base, const Format& was, const Format& now);
    std::string Font(size_t base, const FontData& was, const FontData& now);
    std::string Border(size_t base, const Format& was, const Format& now);

    std::string xml_;
    std::string prefix_;  // of the part's elements
    const XlsxLayout& layout_;
    const FormatTable& formats_;
    List numFmts_, fonts_, fills_, borders_, xfs_;
    std::map<std::string, uint32_t> codes_;  // number formats by their code
    uint32_t nextCode_ = 164;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> made_;     // by format and base style
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> madeNew_;  // for new cells, so
    bool changed_ = false;
};

}  // namespace excel
