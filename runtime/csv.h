#pragma once
// Comma-separated text: the one reader of the spreadsheet host's CSV workbooks, the database
// builder's sources and the route planner's gazetteer, and the quoting of a field for writing.
#include <cstdint>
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
    // A field of more characters (code points) raises CsvError naming the line it begins on;
    // 0 for no limit.
    size_t maxFieldChars = 0;
};

class CsvError : public std::runtime_error {
  public:
    CsvError(int64_t line, const std::string& what, uint64_t byte = 0)
        : std::runtime_error(what), line_(line), byte_(byte) {}
    // The 1-based line of the fault.
    int64_t Line() const noexcept { return line_; }
    // The 1-based byte of the text where the fault lies; 0 when the fault is a whole field.
    uint64_t Byte() const noexcept { return byte_; }

  private:
    int64_t line_;
    uint64_t byte_;
};

// The records of a text. A leading byte-order mark is skipped; lines end with "\n", "\r\n" or "\r"
// alone (a classic Mac's), and inside quotes every character stays but a line end, which is one
// "\n" however the file ends its lines; a doubled quote inside quotes stands for one. The fields
// are UTF-8 whatever the text's encoding (see CsvTextAsUtf8).
std::vector<CsvRecord> ReadCsv(std::string_view text, const CsvOptions& options = {});

// The same reading of a UTF-8 text fed in blocks of any size, for a text too large to hold whole:
// each field goes to the sink as it ends, and nothing is kept but the field being read.
class CsvParser {
  public:
    class Sink {
      public:
        virtual ~Sink() = default;
        // A field of the current record (its text valid during the call).
        virtual void Field(std::string_view text, bool quoted) = 0;
        virtual void EndRecord() = 0;
    };
    CsvParser(const CsvOptions& options, Sink& sink) : options_(options), sink_(sink) {}
    // The next block of the text (any byte-order mark already dropped).
    void Feed(std::string_view block);
    // The text ended: the last record (without a line end) goes to the sink.
    void Finish();
    // The 1-based line the current field begins on.
    int64_t FieldLine() const noexcept { return fieldLine_; }

  private:
    void EndField();
    void EndLine();
    void Append(std::string_view run);
    CsvOptions options_;
    Sink& sink_;
    std::string field_;
    size_t continuations_ = 0;  // UTF-8 continuation bytes of field_, to count its characters
    bool quoted_ = false;       // some of the field stood in quotes
    bool inQuotes_ = false;
    bool quoteEnd_ = false;   // a quote inside quotes was the last of a block: it closes or doubles
    bool lineEndCr_ = false;  // a "\r" outside quotes was the last of a block
    bool quotedCr_ = false;   // a "\r" inside quotes was the last of a block
    bool any_ = false;        // the line has something on it
    int64_t line_ = 1, fieldLine_ = 1, quoteLine_ = 1;
    // Inside a formula: the depth of its parentheses and whether in a string literal.
    int depth_ = 0;
    bool inText_ = false;
};

// The encoding rule of every CSV the system reads: a text that is valid UTF-8 (with or without a
// byte-order mark) is UTF-8; any other is Windows-1252, as a spreadsheet program on Windows saves
// it, and comes back converted to UTF-8 (without a UTF-8 byte-order mark it started with: the
// mark is no part of the text, whatever the encoding of the rest).
bool IsUtf8(std::string_view text);
// The length of the UTF-8 character at the start of `bytes` (not empty): 0 when it is none (an
// overlong form, a surrogate, a byte no character begins with), -1 when `bytes` ends before it
// does (and so far it may be one).
int Utf8Length(std::string_view bytes);
std::string CsvTextAsUtf8(std::string_view text);

// The same rule for a text read in blocks, with UTF-16 besides: the first block (the start that
// the reader looks at, or the whole text) decides. A UTF-16 byte-order mark (either byte order)
// tells UTF-16; a UTF-8 one is dropped. Else a first block that is valid UTF-8 (but for a
// character cut at its end) makes the text UTF-8, where a later byte that is no UTF-8 is read as
// Windows-1252; any other text is Windows-1252. A NUL character (no text holds one: the bytes are
// binary data), and in UTF-16 half a character, raise CsvError with the line and byte.
class CsvDecoder {
  public:
    // The next block's text as UTF-8, appended to `out`; `last` when the text ends with it (a
    // character it cuts short then raises, or in UTF-8 is read as Windows-1252).
    void Decode(std::string_view block, std::string& out, bool last = false);
    enum class Encoding { kUnknown, kUtf8, kWindows1252, kUtf16Le, kUtf16Be };
    Encoding TextEncoding() const noexcept { return encoding_; }

  private:
    void DecodeBytes(std::string_view bytes, std::string& out, bool last);
    void DecodeUtf16(std::string_view bytes, std::string& out, bool last);
    [[noreturn]] void Refuse(uint64_t at, const std::string& what) const;
    // Counts the lines a line end character ends.
    void CountLine(char ch);
    Encoding encoding_ = Encoding::kUnknown;
    std::string carry_;    // the start of a character the last block cut
    uint64_t offset_ = 0;  // bytes of the text before the next block
    int64_t line_ = 1;     // the line at the next block
    bool lastCr_ = false;  // the last character was "\r"
    char16_t high_ = 0;    // UTF-16: a high surrogate waiting for its low half
    uint64_t highAt_ = 0;  // and its byte
};

// The separator of a CSV text as a spreadsheet program finds it: a comma, a semicolon (as a
// spreadsheet program saves CSV where the comma is the decimal separator) or a tab, whichever
// divides the first lines into the same number of fields, more than one; a comma when none does.
// All of `text` is read: for a long text, give its start, with `goesOn` (its last record, which
// may be cut, is then left out).
char DetectCsvSeparator(std::string_view text, bool goesOn = false);

// A field as written: in quotes (and its quotes doubled) when it holds a comma, a quote or a
// line end.
std::string CsvQuote(std::string_view field);

}  // namespace runtime
