#pragma once
// Comma-separated text: the one reader of the spreadsheet host's CSV workbooks, the database
// builder's sources and the route planner's gazetteer, and the quoting of a field for writing.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

struct CsvField {
    std::string text;
    bool quoted = false;  // some of it stood in quotes
};
using CsvRecord = std::vector<CsvField>;

struct CsvOptions {
    // Malformed quoting raises CsvError: a quote inside an unquoted field, text after a closing
    // quote, a quoted field that is not closed. Read leniently, a quote that does not open a
    // field is text, and a quoted field left open ends with the text.
    bool strict = false;
    // A line with nothing on it gives no record (else a record of one empty field).
    bool skipBlankLines = false;
    // An unquoted field that starts with "=" keeps the separators inside its parentheses and its
    // string literals (a formula's argument list).
    bool formulas = false;
    // What divides the fields of a record.
    char separator = ',';
};

class CsvError : public std::runtime_error {
  public:
    CsvError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
    // The 1-based line of the fault.
    int Line() const noexcept { return line_; }

  private:
    int line_;
};

// The records of a text. A leading byte-order mark is skipped; lines end with "\n" or "\r\n"
// ("\r" outside quotes is dropped); a doubled quote inside quotes stands for one. The fields are
// UTF-8 whatever the text's encoding (see CsvTextAsUtf8).
std::vector<CsvRecord> ReadCsv(std::string_view text, const CsvOptions& options = {});

// The encoding rule of every CSV the system reads: a text that is valid UTF-8 (with or without a
// byte-order mark) is UTF-8; any other is Windows-1252, as a spreadsheet program on Windows saves
// it, and comes back converted to UTF-8 (without a UTF-8 byte-order mark it started with: the
// mark is no part of the text, whatever the encoding of the rest).
bool IsUtf8(std::string_view text);
std::string CsvTextAsUtf8(std::string_view text);

// The separator of a CSV text as a spreadsheet program finds it: a comma, a semicolon (as a
// spreadsheet program saves CSV where the comma is the decimal separator) or a tab, whichever
// divides the first lines into the same number of fields, more than one; a comma when none does.
char DetectCsvSeparator(std::string_view text);

// A field as written: in quotes (and its quotes doubled) when it holds a comma, a quote or a
// line end.
std::string CsvQuote(std::string_view field);

}  // namespace runtime
