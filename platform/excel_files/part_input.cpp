// An XML part's bytes on their way to the parser. Part of the workbook file module.
#include "platform/excel_files/part_input.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/xml_text.h"
#include "runtime/csv.h"
#include "runtime/strings.h"

namespace excel {

namespace {

// The bytes looked at for a part's encoding: its byte-order mark and its declaration.
constexpr size_t kHeadBytes = 512;

// The benchmark build alone reads without the scanner when told to, for the floor its cost is
// measured against (bench/reader_instructions_bench.cpp).
bool Scanning() {
#ifdef QIP_MARKUP_SWITCH
    static const bool off = std::getenv("QIP_BENCH_NO_MARKUP_SCAN") != nullptr;
    return !off;
#else
    return true;
#endif
}

}  // namespace

PartInput::PartInput(std::string part, bool budgets)
    : part_(std::move(part)), scan_(Scanning()), markup_(budgets) {}

void PartInput::Refuse(const std::string& encoding) const {
    throw DamagedPackage("its part " + part_ + " is written in " + encoding +
                         ", which no workbook's part is (a package's parts are UTF-8 or UTF-16)");
}

PartInput::Encoding PartInput::EncodingOf(std::string_view head) const {
    using namespace std::string_view_literals;
    auto starts = [&](std::string_view bytes) { return head.substr(0, bytes.size()) == bytes; };
    if (starts("\x00\x00\xFE\xFF"sv) || starts("\xFF\xFE\x00\x00"sv) || starts("\x00\x00\x00<"sv) ||
        starts("<\x00\x00\x00"sv))
        Refuse("UTF-32");
    if (starts("+/v")) Refuse("UTF-7");
    if (starts("\x4C\x6F\xA7\x94"sv)) Refuse("EBCDIC");
    Encoding encoding = Encoding::kUtf8;
    std::string ascii;
    if (starts("\xFF\xFE") || (head.size() >= 2 && head[0] != '\0' && head[1] == '\0')) {
        encoding = Encoding::kUtf16Le;
    } else if (starts("\xFE\xFF") || (head.size() >= 2 && head[0] == '\0' && head[1] != '\0')) {
        encoding = Encoding::kUtf16Be;
    }
    if (encoding == Encoding::kUtf8) {
        ascii = head.substr(starts("\xEF\xBB\xBF") ? 3 : 0);
    } else {
        const size_t first = starts("\xFF\xFE") || starts("\xFE\xFF") ? 2 : 0;
        const size_t low = encoding == Encoding::kUtf16Le ? 0 : 1;
        for (size_t i = first; i + 1 < head.size(); i += 2) {
            if (head[i + 1 - low] != '\0') break;  // past ASCII: the declaration is over
            ascii += head[i + low];
        }
    }
    size_t from = 0, to = 0;
    const std::string declared = DeclaredEncoding(ascii, from, to);
    if (declared.empty()) return encoding;
    const bool utf8 = declared == "utf-8" || declared == "utf8";
    const bool utf16 = declared == "utf-16" || declared == "utf16" || declared == "utf-16le" ||
                       declared == "utf-16be";
    if (encoding == Encoding::kUtf8 ? !utf8 : !utf16) {
        // Name it as the declaration does, or as the bytes show when that is what is wrong.
        if (utf8 || utf16)
            Refuse(std::string(encoding == Encoding::kUtf8 ? "UTF-8" : "UTF-16") +
                   " that calls itself " + (utf8 ? "UTF-8" : "UTF-16"));
        std::string shown;
        for (char ch : declared)
            if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_')
                shown += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        Refuse(shown.empty() ? "an encoding it does not name" : shown.substr(0, 40));
    }
    return encoding;
}

void PartInput::Take(std::string_view bytes, bool last, std::string& out) {
    if (encoding_ == Encoding::kUnknown) {
        head_ += bytes;
        if (head_.size() < kHeadBytes && !last) return;
        encoding_ = EncodingOf(head_);
        std::string head = std::move(head_);
        head_.clear();
        Decode(head, last, out);
        return;
    }
    Decode(bytes, last, out);
}

void PartInput::Decode(std::string_view bytes, bool last, std::string& out) {
    const size_t from = out.size();
    if (encoding_ == Encoding::kUtf8)
        CheckUtf8(bytes, last, out);
    else
        DecodeUtf16(bytes, last, out);
    if (scan_) markup_.Scan(std::string_view(out).substr(from), part_);
}

void PartInput::CheckUtf8(std::string_view bytes, bool last, std::string& out) {
    std::string joined;
    if (!pending_.empty()) {
        joined = pending_;
        joined += bytes;
        bytes = joined;
        pending_.clear();
    }
    size_t i = 0;
    while (i < bytes.size()) {
        while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
        if (i == bytes.size()) break;
        const int len = runtime::Utf8Length(bytes.substr(i));
        if (len < 0 && !last) {
            pending_.assign(bytes.substr(i));
            break;
        }
        if (len <= 0) {
            // The bytes that would be the character: its first and those that may go on with it.
            std::string shown;
            for (size_t k = i; k < bytes.size() && k < i + 4; ++k) {
                const auto b = static_cast<unsigned char>(bytes[k]);
                if (k > i && (b & 0xC0) != 0x80) break;
                char hex[8];
                std::snprintf(hex, sizeof hex, "%s%02X", k > i ? " " : "", b);
                shown += hex;
            }
            throw DamagedPackage("its part " + part_ + " holds bytes that are no UTF-8 (" + shown +
                                 " at byte " + std::to_string(taken_ + i) +
                                 "), which no workbook's part does (a package's parts are UTF-8 "
                                 "or UTF-16)");
        }
        i += static_cast<size_t>(len);
    }
    const size_t whole = bytes.size() - pending_.size();
    out.append(bytes.data(), whole);
    taken_ += whole;
}

void PartInput::DecodeUtf16(std::string_view bytes, bool last, std::string& out) {
    const bool little = encoding_ == Encoding::kUtf16Le;
    std::string joined;
    if (!pending_.empty()) {
        joined = pending_;
        joined += bytes;
        bytes = joined;
        pending_.clear();
    }
    size_t i = 0;
    if (!begun_ && bytes.size() >= 2) {
        begun_ = true;
        if (bytes.substr(0, 2) == (little ? "\xFF\xFE" : "\xFE\xFF"))
            i = 2;  // the byte-order mark, which the parser is not to see
    }
    auto cut = [&] {
        throw DamagedPackage("its part " + part_ +
                             " is damaged (it holds a UTF-16 character cut in two)");
    };
    out.reserve(out.size() + bytes.size() / 2);
    for (; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        const uint32_t unit = little ? (b << 8 | a) : (a << 8 | b);
        if (high_) {
            if (unit < 0xDC00 || unit > 0xDFFF) cut();
            runtime::AppendUtf8(out, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cut();
        } else {
            runtime::AppendUtf8(out, unit);
        }
    }
    if (i < bytes.size()) pending_.assign(bytes.substr(i));
    if (last && (!pending_.empty() || high_)) cut();
}

namespace {

bool EndsWithInAnyCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           runtime::IEquals(text.substr(text.size() - ending.size()), ending);
}

}  // namespace

bool IsXmlPartName(std::string_view name) {
    return EndsWithInAnyCase(name, ".xml") || EndsWithInAnyCase(name, ".rels") ||
           EndsWithInAnyCase(name, ".vml");
}

bool IsXmlType(std::string_view type) {
    type = type.substr(0, type.find(';'));  // its parameters ("; charset=utf-8")
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    return EndsWithInAnyCase(type, "/xml") || EndsWithInAnyCase(type, "+xml");
}

}  // namespace excel
