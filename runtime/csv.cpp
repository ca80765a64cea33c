// The CSV reader and field quoting.
#include "runtime/csv.h"

#include <cstdint>
#include <tuple>

#include "runtime/strings.h"

namespace runtime {

// Reads only as far as the lead byte says. With the leads from C2 to DF taking two bytes, E0 to EF
// three and F0 to F4 four, C0, C1 and F5 up are refused outright, since they could only begin
// overlong forms or code points past U+10FFFF.
int Utf8Length(std::string_view bytes) {
    auto b = static_cast<unsigned char>(bytes[0]);
    if (b < 0x80) return 1;
    size_t len;
    if (b >= 0xC2 && b <= 0xDF)
        len = 2;
    else if (b >= 0xE0 && b <= 0xEF)
        len = 3;
    else if (b >= 0xF0 && b <= 0xF4)
        len = 4;
    else
        return 0;
    for (size_t k = 1; k < len; ++k) {
        // The character is cut short. The bytes so far were all valid continuations, so a later
        // block may still complete it.
        if (k >= bytes.size()) return -1;
        auto c = static_cast<unsigned char>(bytes[k]);
        if ((c & 0xC0) != 0x80) return 0;
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8: the second
        // byte tells.
        if (k == 1 &&
            ((len == 3 && b == 0xE0 && c < 0xA0) || (len == 3 && b == 0xED && c >= 0xA0) ||
             (len == 4 && b == 0xF0 && c < 0x90) || (len == 4 && b == 0xF4 && c >= 0x90)))
            return 0;
    }
    // The whole length, for example 3 for E2 82 AC.
    return static_cast<int>(len);
}

namespace {

// Windows-1252's 0x80 to 0x9F; the five bytes it leaves unassigned stand for the C1 controls of
// the same number, as other readers of the encoding take them.
constexpr uint16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void Append1252(std::string& out, unsigned char b) {
    // A byte below 0x80 or from 0xA0 up passes through as its own code point, because there
    // Windows-1252 agrees with Unicode; only 0x80 to 0x9F go through the table.
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : b);
}

}  // namespace

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Runs of ASCII at once.
        while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
        // The text ended inside an ASCII run, so nothing is left to check.
        if (i == text.size()) break;
        const int len = Utf8Length(text.substr(i));
        // Both 0 (not a character) and -1 (cut at the end of the text) make the whole text
        // invalid.
        if (len <= 0) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

std::string CsvTextAsUtf8(std::string_view text) {
    // Valid UTF-8 comes back unchanged, byte-order mark included; ReadCsv drops that mark
    // afterwards.
    if (IsUtf8(text)) return std::string(text);
    // The mark read as Windows-1252 would become three letters of the first field.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string out;
    // An extra eighth leaves room for the bytes that grow to two or three bytes of UTF-8.
    out.reserve(text.size() + text.size() / 8);
    for (char ch : text) Append1252(out, static_cast<unsigned char>(ch));
    return out;
}

// ---- Decoding blocks ----------------------------------------------------------------------

void CsvDecoder::Refuse(uint64_t at, const std::string& what) const {
    throw CsvError(line_, what, at);
}

void CsvDecoder::Decode(std::string_view block, std::string& out, bool last) {
    // Only the first block decides the encoding; every later block keeps it.
    if (encoding_ == Encoding::kUnknown) {
        if (block.substr(0, 2) == "\xFF\xFE" || block.substr(0, 2) == "\xFE\xFF") {
            encoding_ = block[0] == '\xFF' ? Encoding::kUtf16Le : Encoding::kUtf16Be;
            block.remove_prefix(2);
            // The mark's bytes still count in offset_, so the byte numbers in errors are positions
            // in the file.
            offset_ = 2;
        } else {
            if (block.substr(0, 3) == "\xEF\xBB\xBF") {
                block.remove_prefix(3);
                offset_ = 3;
            }
            // A character the block cuts at its end is for the next block to tell.
            size_t whole = block.size();
            // Tries suffixes of one to three bytes. For a block ending E2 82 (two of three bytes),
            // k=2 gives -1 and only what comes before those bytes is tested.
            for (size_t k = 1; !last && k <= 3 && k <= block.size(); ++k)
                if (Utf8Length(block.substr(block.size() - k)) == -1) whole = block.size() - k;
            encoding_ = IsUtf8(block.substr(0, whole)) ? Encoding::kUtf8 : Encoding::kWindows1252;
        }
    }
    // The start of a character the last block cut goes before this one.
    std::string joined;
    // carry_ holds the bytes of a character that the last block cut short.
    if (!carry_.empty()) {
        joined = carry_ + std::string(block);
        block = joined;
        // Those bytes were already counted in offset_ when the last block was decoded, so they are
        // taken back out before this block counts them again.
        offset_ -= carry_.size();
        carry_.clear();
    }
    if (encoding_ == Encoding::kUtf16Le || encoding_ == Encoding::kUtf16Be)
        DecodeUtf16(block, out, last);
    else
        DecodeBytes(block, out, last);
}

void CsvDecoder::DecodeBytes(std::string_view bytes, std::string& out, bool last) {
    out.reserve(out.size() + bytes.size());
    const bool utf8 = encoding_ == Encoding::kUtf8;
    size_t i = 0;
    while (i < bytes.size()) {
        // A run of plain ASCII at once.
        size_t j = i;
        // The run stops at a NUL, a line end or a non-ASCII byte, because each of those needs
        // handling of its own.
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80 &&
               bytes[j] != '\0' && bytes[j] != '\n' && bytes[j] != '\r')
            ++j;
        out.append(bytes.data() + i, j - i);
        // Any ordinary character breaks a "\r" from a following "\n", so each of them ends its own
        // line.
        if (j > i) lastCr_ = false;
        i = j;
        if (i >= bytes.size()) break;
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\0') {
            // The offset is brought up to the NUL. For a first block "ab\0", i is 2 and the error
            // names byte 3.
            offset_ += i;
            Refuse(offset_ + 1, "a NUL character, which no text holds");
        }
        if (b == '\n' || b == '\r') {
            CountLine(static_cast<char>(b));
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        lastCr_ = false;
        // Under Windows-1252 every byte is taken alone (len 0 leads to the else branch).
        int len = utf8 ? Utf8Length(bytes.substr(i)) : 0;
        // The next block is to complete the character. On the last block a cut character falls to
        // the else branch instead: its lead byte and each stray continuation byte are read as
        // Windows-1252.
        if (len == -1 && !last) {
            carry_ = std::string(bytes.substr(i));
            break;
        }
        if (len > 0) {
            out.append(bytes.data() + i, static_cast<size_t>(len));
            i += static_cast<size_t>(len);
        } else {
            Append1252(out, b);
            ++i;
        }
    }
    // This counts the carried bytes as well; Decode takes them back out before the next block.
    offset_ += bytes.size();
}

void CsvDecoder::DecodeUtf16(std::string_view bytes, std::string& out, bool last) {
    // Reserves room for each two-byte unit becoming up to three bytes of UTF-8.
    out.reserve(out.size() + bytes.size() / 2 * 3 / 2);
    const bool little = encoding_ == Encoding::kUtf16Le;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        auto lo = static_cast<unsigned char>(bytes[i + (little ? 0 : 1)]);
        auto hi = static_cast<unsigned char>(bytes[i + (little ? 1 : 0)]);
        const char16_t unit = static_cast<char16_t>(hi << 8 | lo);
        const uint64_t at = offset_ + i + 1;
        // The unit after a high surrogate must be a low surrogate. For D83D followed by DE00, the
        // result is 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (high_ != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF) Refuse(highAt_, "half of a UTF-16 character");
            AppendUtf8(out, 0x10000 + ((uint32_t(high_) - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
            // The error for a lone high half names the byte where that half began.
            highAt_ = at;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            Refuse(at, "half of a UTF-16 character");
        } else if (unit == 0) {
            Refuse(at, "a NUL character, which no text holds");
        } else {
            // A non-ASCII unit passes a blank, which counts no line but still clears the pending
            // "\r".
            CountLine(unit < 0x80 ? static_cast<char>(unit) : ' ');
            AppendUtf8(out, unit);
        }
    }
    // An odd byte at the end of the block waits for its partner.
    carry_ = std::string(bytes.substr(i));
    // The carried byte is left out of offset_ at first, so an error about it at the end of the
    // text names the byte itself.
    offset_ += bytes.size() - carry_.size();
    if (last && high_ != 0) Refuse(highAt_, "half of a UTF-16 character");
    if (last && !carry_.empty()) Refuse(offset_ + 1, "half of a UTF-16 character");
    // Then it is counted after all, to match what Decode subtracts when it joins the carry to the
    // next block.
    offset_ += carry_.size();
}

void CsvDecoder::CountLine(char ch) {
    // "\r\n" ends one line; either alone ends one too.
    if (ch == '\r' || (ch == '\n' && !lastCr_)) ++line_;
    lastCr_ = ch == '\r';
}

// ---- Parsing ------------------------------------------------------------------------------

void CsvParser::Append(std::string_view run) {
    field_ += run;
    if (options_.maxFieldChars == 0) return;
    // The characters are the bytes minus the continuation bytes; "é" is two bytes with one
    // continuation byte, so one character.
    for (char ch : run) continuations_ += (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
    if (field_.size() - continuations_ > options_.maxFieldChars)
        throw CsvError(fieldLine_, "a field of more than " +
                                       std::to_string(options_.maxFieldChars) + " characters");
}

void CsvParser::EndField() {
    sink_.Field(field_, quoted_);
    field_.clear();
    continuations_ = 0;
    quoted_ = false;
    // The next field starts on the line where this one ended.
    fieldLine_ = line_;
}

void CsvParser::EndLine() {
    ++line_;
    depth_ = 0;
    inText_ = false;
    // A blank line gives no record under skipBlankLines. Otherwise EndField passes a single empty
    // field to the sink.
    if (any_ || !options_.skipBlankLines) {
        EndField();
        sink_.EndRecord();
    }
    fieldLine_ = line_;
    any_ = false;
}

void CsvParser::Feed(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    if (n == 0) return;
    if (lineEndCr_) {
        // The "\r" that ended the last block: a line end of its own unless "\n" follows.
        lineEndCr_ = false;
        // A "\n" at the start of this block falls through to the loop, which ends the line there,
        // so "\r\n" split between two blocks ends only one line.
        if (text[0] != '\n') EndLine();
    }
    if (quotedCr_) {
        // The "\r" inside quotes that ended the last block: its "\n" is the same line break.
        quotedCr_ = false;
        // line_ was already counted and "\n" already appended for the "\r", so the "\n" is
        // skipped.
        if (text[0] == '\n') i = 1;
    }
    if (quoteEnd_) {
        // The quote that ended the last block: a doubled quote, or the closing one.
        quoteEnd_ = false;
        if (text[0] == '"') {
            Append("\"");
            i = 1;
        } else {
            inQuotes_ = false;
        }
    }
    const char sep = options_.separator;
    while (i < n) {
        if (inQuotes_) {
            const size_t q = text.find('"', i);
            const size_t end = q == std::string_view::npos ? n : q;
            // A line end inside quotes is a line break of the field: "\r\n" and "\r" alone, as a
            // classic Mac ends its lines, are one "\n".
            size_t from = i;
            // A "\n" is kept as it is and only counted; a "\r" becomes "\n", swallowing a "\n"
            // that follows it.
            for (size_t k = i; k < end; ++k) {
                if (text[k] == '\n') {
                    ++line_;
                } else if (text[k] == '\r') {
                    ++line_;
                    Append(text.substr(from, k - from));
                    Append("\n");
                    if (k + 1 < end && text[k + 1] == '\n')
                        ++k;
                    else if (k + 1 == n)
                        quotedCr_ = true;
                    from = k + 1;
                }
            }
            Append(text.substr(from, end - from));
            if (q == std::string_view::npos) return;
            // Whether this quote doubles or closes depends on the next block's first byte.
            if (q + 1 == n) {
                quoteEnd_ = true;
                return;
            }
            if (text[q + 1] == '"') {
                Append("\"");
                i = q + 2;
            } else {
                inQuotes_ = false;
                i = q + 1;
            }
            continue;
        }
        const char c = text[i];
        // A formula is a field whose text already starts with "=", so its own "=" is read by the
        // branch for plain text.
        const bool formula = options_.formulas && !field_.empty() && field_[0] == '=';
        if (formula && c != '\n' && c != '\r') {
            if (c == '"')
                inText_ = !inText_;
            else if (!inText_ && c == '(')
                ++depth_;
            else if (!inText_ && c == ')' && depth_ > 0)
                --depth_;
            // For "=SUM(A1,B1),x" the comma inside the parentheses stays in the field; the one
            // after ")" ends the field.
            if (inText_ || depth_ > 0 || c != sep) {
                Append(std::string_view(&c, 1));
                ++i;
                continue;
            }
        }
        if (c == sep) depth_ = 0, inText_ = false;
        // A quote opens only at the start of a field. In strict mode a field that was already
        // quoted cannot be opened again, so "" followed by a quote raises an error instead.
        if (c == '"' && field_.empty() && !(options_.strict && quoted_)) {
            inQuotes_ = quoted_ = true;
            quoteLine_ = line_;
            any_ = true;
        } else if (c == '"' && options_.strict) {
            throw CsvError(line_, "a quote inside an unquoted field");
        } else if (c == sep) {
            EndField();
            any_ = true;
        } else if (c == '\r') {
            // A line end alone (a classic Mac's), or the first half of "\r\n".
            if (i + 1 == n)
                lineEndCr_ = true;
            else if (text[i + 1] != '\n')
                EndLine();
        } else if (c == '\n') {
            EndLine();
        } else {
            if (options_.strict && quoted_) throw CsvError(line_, "text after a closing quote");
            // A run of plain text at once, but a character at a time in a formula.
            size_t end = i + 1;
            // A field just beginning with "=" goes a character at a time, so that each of its
            // characters passes the formula tracking.
            if (!(options_.formulas && (field_.empty() ? c : field_[0]) == '='))
                while (end < n && text[end] != sep && text[end] != '"' && text[end] != '\r' &&
                       text[end] != '\n')
                    ++end;
            Append(text.substr(i, end - i));
            any_ = true;
            i = end;
            continue;
        }
        // The single-character cases (the quote that opens a field, the separator and the line
        // ends) advance here.
        ++i;
    }
}

void CsvParser::Finish() {
    quotedCr_ = false;
    // A quote that was the last character of the text closes its field.
    if (quoteEnd_) quoteEnd_ = inQuotes_ = false;
    if (lineEndCr_) {
        lineEndCr_ = false;
        EndLine();
    }
    // When reading leniently, a field left open simply ends with the text.
    if (inQuotes_ && options_.strict) throw CsvError(quoteLine_, "a quoted field is not closed");
    // The last line had no line end. A text that ends with a line end leaves any_ false, so no
    // empty record follows.
    if (any_) {
        EndField();
        sink_.EndRecord();
        any_ = false;
    }
}

std::vector<CsvRecord> ReadCsv(std::string_view original, const CsvOptions& options) {
    std::string converted;
    std::string_view text = original;
    // Only a text that is not valid UTF-8 is converted from Windows-1252; the conversion has
    // already dropped the mark.
    if (!IsUtf8(original)) {
        converted = CsvTextAsUtf8(original);
        text = converted;
    }
    // The byte-order mark of a text that was UTF-8 from the start.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    struct Records : CsvParser::Sink {
        std::vector<CsvRecord> records;
        CsvRecord record;
        void Field(std::string_view text, bool quoted) override {
            record.push_back({std::string(text), quoted});
        }
        void EndRecord() override {
            records.push_back(std::move(record));
            record.clear();
        }
    } sink;
    CsvParser parser(options, sink);
    parser.Feed(text);
    parser.Finish();
    return std::move(sink.records);
}

char DetectCsvSeparator(std::string_view text, bool goesOn) {
    // The first lines decide, the last record left out when the text goes on (it may be cut
    // inside quotes).
    char best = ',';
    // Same number of fields (more than one) on every line; lines of more than one field; fields.
    std::tuple<bool, size_t, size_t> bestScore{false, 0, 0};
    for (char separator : {',', ';', '\t'}) {
        // Only the first 21 records and their sizes count.
        struct Sizes : CsvParser::Sink {
            std::vector<size_t> records;
            size_t fields = 0;
            void Field(std::string_view, bool) override { ++fields; }
            void EndRecord() override {
                records.push_back(fields);
                fields = 0;
            }
        } sink;
        // formulas keeps commas inside formula arguments from counting as fields, and
        // skipBlankLines keeps blank lines from looking like records of one field.
        CsvParser parser({.skipBlankLines = true, .formulas = true, .separator = separator}, sink);
        parser.Feed(text);
        parser.Finish();
        std::vector<size_t>& records = sink.records;
        if (goesOn && records.size() > 1) records.pop_back();
        if (records.size() > 20) records.resize(20);
        bool same = !records.empty();
        size_t divided = 0, fields = 0;
        for (size_t r : records) {
            // same holds only when each record has as many fields as the first, and more than one.
            same = same && r == records.front() && r > 1;
            divided += r > 1;
            fields += r;
        }
        std::tuple<bool, size_t, size_t> score{same, divided, fields};
        // Tuples compare in order: same first, then divided, then fields. The comparison is
        // strict, so a tie keeps the earlier candidate; "a;b,c" gives two fields for both the
        // comma and the semicolon, and the comma stays.
        if (score > bestScore) {
            best = separator;
            bestScore = score;
        }
    }
    return best;
}

std::string CsvQuote(std::string_view field) {
    // A field with none of these characters is written as it is.
    if (field.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(field);
    std::string out = "\"";
    // For the field say "hi", the result is "say ""hi""" in enclosing quotes.
    for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace runtime
