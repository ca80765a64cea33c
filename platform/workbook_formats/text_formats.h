#pragma once
// Texts that are no CSV: the encoding a text's start shows, and the spreadsheet formats that are
// texts of their own (web pages, XML Spreadsheet 2003, flat OpenDocument, SYLK, DIF), told from
// the start decoded, so that none of them is read as a CSV of its lines.
#include <string>
#include <string_view>

namespace excel {

enum class TextEncoding { kBytes, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

// The start of a text as its bytes show it: UTF-16 or UTF-32 by a byte-order mark, or without one
// by where its NUL bytes stand (a text in one byte a character holds none); else bytes, UTF-8 or
// Windows-1252, which the CSV reader tells apart.
struct TextStart {
    TextEncoding encoding = TextEncoding::kBytes;
    bool marked = false;  // a byte-order mark (UTF-8's too) leads the text
    std::string text;     // as UTF-8 without the mark; what does not decode is U+FFFD
};
TextStart ReadTextStart(std::string_view head);

// Why a text that starts as `start` is none a CSV reader may read, as a whole message naming the
// file `name`: another spreadsheet format of texts; "" for none.
std::string OtherTextFormatRefusal(const TextStart& start, const std::string& name);

// Why a text in this encoding is not read, naming the file and how to save it: UTF-32, or UTF-16
// without the byte-order mark that tells it; "" for an encoding the CSV reader reads.
std::string TextEncodingRefusal(const TextStart& start, const std::string& name);

}  // namespace excel
