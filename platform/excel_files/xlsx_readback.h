#pragma once
// The read-back of a workbook package written, before the file takes the place of the old one:
// the writer's and the in-place edit's, both opening the written file one way. The writer library
// does not see a write fail, so the module makes the temporary files it writes its parts into
// (writer_files.h): every write's failure is seen where it happens, and every part of the file
// must be, digest for digest, what the library or the fix-up handed to the zip code, and unpack
// whole. The edit sees its own writes: its parts must unpack whole and be well-formed XML. Either
// way the workbook part must name the sheets, each with its part. Part of the workbook file module.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/writer_files.h"
#include "platform/excel_files/writer_fixup.h"
#include "platform/excel_files/written_cells.h"

namespace excel {

// What the writer wrote of a workbook, as it wrote it.
struct WrittenBook {
    struct Sheet {
        Worksheet* sheet = nullptr;
        std::string name;  // as saved
        bool hidden = false;
    };
    std::vector<Sheet> sheets;
    SheetRenames renames;
    PackageFixes fixes;  // what the fix-up put right
    // The digests of the parts the library handed to the zip code (its temporary files, the
    // pictures and macro project it was given), and of those the fix-up wrote anew, by name.
    std::multiset<PartDigest> handed;
    std::map<std::string, PartDigest> rewritten;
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

// Reads the package at path back against what was written: "" when it holds it, else what it
// lacks or holds otherwise ("the file written does not read back as written: ...").
std::string CheckWrittenBook(const std::string& path, const WrittenBook& book);

// Reads the package at path back as a reader would: it opens, every part unpacks whole, every XML
// part is well-formed, and the workbook names `sheets` sheets whose parts are there. "" when it
// does, else what is wrong. With `written`, only those parts are read: the others were copied
// packed as the package held them, which was checked when it was read.
std::string CheckPackage(const std::string& path, size_t sheets,
                         const std::set<std::string>* written = nullptr);

}  // namespace excel
