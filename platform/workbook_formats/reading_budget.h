#pragma once
// The reading budget: every limit on what reading a workbook file may cost, stated once. The
// readers charge their work to these limits as they go, and a file past one is refused with a
// message that names the file, the limit and where in the file it was passed.
#include <cstddef>
#include <cstdint>

namespace excel::budget {

// ---- Any workbook file ---------------------------------------------------------------------

// The bytes of a workbook package (.xlsx, .ods) as its file holds it, from a file or from
// standard input: read whole, and no package whose parts may be unpacked needs more.
inline constexpr uint64_t kPackageBytes = uint64_t(2) << 30;

// ---- CSV -------------------------------------------------------------------------------------

// The bytes of a CSV text, from a file or from standard input, read as a stream into the cells:
// as much as a CSV output may take, so that what the host writes it reads back.
inline constexpr uint64_t kCsvBytes = uint64_t(1) << 30;

// The characters of one CSV field: as many as a cell holds.
inline constexpr size_t kCsvFieldChars = 32767;

// The bytes at the start of a CSV text from which its encoding and separator are told.
inline constexpr size_t kCsvLookBytes = 64 * 1024;

// A CSV's records and fields are a sheet's rows and columns: a field past the application's grid
// (Options::rows by Options::columns, 1,048,576 by 16,384) is refused, naming its line and the
// grid (CheckInGrid).

// ---- Workbook packages (.xlsx, .ods) -------------------------------------------------------

// The bytes of a part's name (its entry's in the archive). The spreadsheet program's are a few
// dozen; the zip format allows 65,535, more than a file system takes.
inline constexpr size_t kPartNameBytes = 1024;

// What a package may unpack to: one part, and all the parts read together (a part read twice
// counts twice). No workbook comes near them; a zip bomb does.
inline constexpr uint64_t kPartBytes = uint64_t(1) << 30;
inline constexpr uint64_t kUnpackedBytes = uint64_t(2) << 30;
// How many times the package's own size its parts may unpack to, once they pass the floor.
inline constexpr uint64_t kInflation = 100;
inline constexpr uint64_t kInflationFloor = uint64_t(16) << 20;

// An .xlsx's shared formula, which the file writes once for many cells, is held once: its text,
// and each cell's offset from the cell that gives it (a cell's own text is made only where it is
// read). The texts its cells stand for, each counted as the first cell's, may come to as many
// bytes as all the parts may unpack to (kUnpackedBytes): where they are read, they cost what the
// same formulas written out would.

// The attributes of one element's start tag, namespace declarations included, and the namespace
// declarations in force at one place of a part. LibreOffice's and the spreadsheet program's
// parts use a few dozen; checked before the XML parser sees the tag, whose cost grows with the
// square of its attributes.
inline constexpr size_t kAttributes = 256;
inline constexpr size_t kNamespacesInScope = 256;

// The bytes of XML comments and processing instructions in one part: the parser keeps them
// until their element ends, and no workbook's part holds more than a few.
inline constexpr uint64_t kCommentBytes = uint64_t(1) << 20;

// The cells of a workbook: a package may hold as many as the larger of the floor and one a byte
// of its packed size (a real sheet packs to a few bytes a cell; a bomb of empty styled cells to
// a fraction of one).
inline constexpr uint64_t kBookCellsFloor = uint64_t(2) << 20;
inline constexpr uint64_t kBookCellsPerPackedByte = 1;

// What an .ods makes of its repeats (a cell or row the file writes once with a count), counted
// before it is made: so many cells in one table, and in the whole workbook; and so many bytes of
// the texts and formulas those cells hold, each cell its own copy, a formula counted with what
// the host keeps for it besides its text. Repeated empty cells of a style are kept only within
// the table's used area, and count as they are kept.
inline constexpr uint64_t kRepeatedCellsPerTable = uint64_t(1) << 20;
inline constexpr uint64_t kRepeatedCellsPerBook = uint64_t(2) << 20;
inline constexpr uint64_t kRepeatedTextBytesPerTable = uint64_t(32) << 20;
inline constexpr uint64_t kRepeatedTextBytesPerBook = uint64_t(64) << 20;
inline constexpr uint64_t kRepeatedFormulaBytes = 512;

// The characters of one cell's text in an .ods, counted as the spreadsheet format counts them (a
// character past U+FFFF as two): as many as a cell holds. A run of blanks the file writes as one
// count (<text:s text:c="32000"/>) counts before it is made.
inline constexpr uint64_t kCellTextUnits = 32767;

}  // namespace excel::budget
