#pragma once
// Patches of a workbook package's parts, made with the splicer (xml_splice.h) so that every byte
// they do not change stays as it was: the workbook's recalculation on open, pictures' anchors, and
// a sheet's cached values and protection as the sheet streams. For the fix-up of what the writer
// library wrote and for the in-place edit. Part of the workbook file module.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/excel_files/part_elements.h"
#include "platform/excel_files/writer_fixup.h"
#include "platform/excel_files/xml_splice.h"

namespace excel {

// The workbook part with its calcPr asking a program that opens it to compute every formula again
// (`on`: fullCalcOnLoad set to 1, unless it says so already; a calcPr added where the order puts
// it when there is none), or not (the attribute removed). nullopt when the part has no root
// element that ends.
std::optional<std::string> WithFullCalcOnLoad(std::string_view workbookXml, bool on);
// The same on a workbook part's elements; whether they changed.
bool SetFullCalcOnLoad(PartElements& workbook, bool on);
// The name this host's files give their writer in the workbook part's fileVersion: the cached
// values of a file so named are the host's own, whatever its calculation on loading asks.
inline constexpr std::string_view kHostAppName = "xlhost";
// A workbook part's elements with its fileVersion naming this host as their writer (a
// fileVersion added where the order puts it when there is none); whether they changed.
bool SetHostFileVersion(PartElements& workbook);
// A workbook part's elements with its workbookPr saying whether the book counts its dates from
// 1904 (`on`: date1904 set to 1; a workbookPr added where the order puts it when there is none)
// or from 1900 (the attribute removed); whether they changed.
bool SetDate1904(PartElements& workbook, bool on);

// The drawing part with each picture's two-cell anchor made a one-cell anchor: its top-left cell
// and offset, then the picture's own extent (its shape's), which every reader draws as it is.
// nullopt when the part has no root element that ends.
std::optional<std::string> WithOneCellAnchors(std::string_view drawingXml);

// A sheet part patched as it streams: the cells of `cells` take their cached values (their type
// set, the writer's value and placeholder formula dropped; a number's exact text in place of the
// writer's) and the protection of `protection`
// takes its password's hash. Either may be null.
class SheetPatch {
  public:
    SheetPatch(const SheetCachedValues* cells,
               const std::vector<std::pair<std::string, std::string>>* protection);
    SheetPatch(const SheetPatch&) = delete;
    SheetPatch& operator=(const SheetPatch&) = delete;
    // As splice::StreamPatch's.
    void Feed(std::string_view bytes, std::string& out) { stream_.Feed(bytes, out); }
    bool Finish(std::string& out) { return stream_.Finish(out); }

  private:
    bool Pick(const splice::Tag& start, int depth);
    void Patch(std::string_view element, std::string& out) const;

    const SheetCachedValues* cells_;
    const std::vector<std::pair<std::string, std::string>>* protection_;
    const CachedValue* cell_ = nullptr;  // of the cell picked, else its protection is
    splice::StreamPatch stream_;
};

}  // namespace excel
