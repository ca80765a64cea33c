#pragma once
// The read-back of a workbook the .xlsx writer wrote, before the file takes the place of the old
// one. The writer library does not see a write of its temporary files fail and goes on: the part
// it makes of them lacks what the write held and may still be well-formed. So the file is read as
// the writer meant it: every part unpacks and is well-formed XML, has a content type and is the
// target of a relationship; the workbook part lists the sheets, their states, the defined names
// and the recalculation asked for; the lists of the styles part and of the properties hold what
// they count; and every sheet holds the model's cells (values, formulas and styles), its rows of
// their own height, its columns' widths, merges, links and pictures. Part of the workbook file
// module.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/written_cells.h"
#include "platform/excel_files/xlsx_package.h"

namespace excel {

// What the writer wrote of a workbook, as it wrote it.
struct WrittenBook {
    struct Sheet {
        Worksheet* sheet = nullptr;
        std::string name;  // as saved
        bool hidden = false;
        std::set<CellKey> linkCells;  // where the library wrote a link's text in an empty cell
        size_t links = 0;             // the links written
        size_t merges = 0;            // the merged ranges written
        size_t pictures = 0;
    };
    std::vector<Sheet> sheets;
    // The style number each cell format the writer used has in the file (the default's is 0).
    std::unordered_map<uint32_t, int32_t> styles;
    SheetRenames renames;
    int32_t activeSheet = 0;
    PackageFixes fixes;  // what the fix-up put right
};

// What a book written anew loses, for the line that names it.
struct WriterNotes {
    int32_t namesLeftOut = 0, linksLeftOut = 0;
    std::vector<std::string> renamed;  // sheets whose names the format refused
};

// The writer's work (xlsx_writer.cpp) before the read-back: the workbook written anew at `temp`
// and put right, `written` telling how. "" when written, else why not.
std::string WriteNewPackage(Workbook& book, const std::string& fileName, const std::string& temp,
                            WrittenBook& written, WriterNotes& notes);

// Reads the package at path back against what was written. "" when it holds it, else what it
// lacks or holds otherwise ("the file written does not read back as written: ...").
std::string CheckWrittenBook(const std::string& path, const WrittenBook& book);

}  // namespace excel
