// Editing an XML part as text: its tags found in place. Part of the workbook file module.
#include "platform/excel_files/xml_splice.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "runtime/strings.h"

namespace excel::splice {

namespace {

bool Blank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// The end of a tag that starts at `at` ('<'): past its '>', quotes respected; npos if none. A
// declaration ("<!", a document type most often) passes its internal subset whole, comments in
// it included.
size_t TagEnd(std::string_view text, size_t at) {
    const bool declaration = text.compare(at, 2, "<!") == 0;
    char quote = 0;
    bool subset = false;
    for (size_t i = at + 1; i < text.size(); ++i) {
        char ch = text[i];
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '>' && !subset) {
            return i + 1;
        } else if (!declaration) {
            continue;
        } else if (subset && text.compare(i, 4, "<!--") == 0) {
            size_t close = text.find("-->", i + 4);
            if (close == std::string_view::npos) return close;
            i = close + 2;
        } else if (ch == '[' || ch == ']') {
            subset = ch == '[';
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool NextTag(std::string_view text, size_t& at, Tag& tag) {
    while (true) {
        size_t open = text.find('<', at);
        if (open == std::string_view::npos || open + 1 >= text.size()) return false;
        std::string_view rest = text.substr(open);
        size_t skipTo = std::string_view::npos;
        if (rest.starts_with("<!--")) {
            size_t close = text.find("-->", open + 4);
            skipTo = close == std::string_view::npos ? close : close + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            size_t close = text.find("]]>", open + 9);
            skipTo = close == std::string_view::npos ? close : close + 3;
        } else if (rest.starts_with("<?")) {
            size_t close = text.find("?>", open + 2);
            skipTo = close == std::string_view::npos ? close : close + 2;
        } else if (rest.starts_with("<!")) {
            skipTo = TagEnd(text, open);
        }
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            if (skipTo == std::string_view::npos) return false;
            at = skipTo;
            continue;
        }
        size_t end = TagEnd(text, open);
        if (end == std::string_view::npos) return false;
        tag.begin = open;
        tag.end = end;
        size_t nameAt = open + 1;
        tag.kind = Tag::kStart;
        if (text[nameAt] == '/') {
            tag.kind = Tag::kEnd;
            ++nameAt;
        }
        size_t inner = end - 1;  // at '>'
        if (tag.kind == Tag::kStart && text[inner - 1] == '/') {
            tag.kind = Tag::kEmpty;
            --inner;
        }
        size_t nameEnd = nameAt;
        while (nameEnd < inner && !Blank(text[nameEnd])) ++nameEnd;
        tag.name = text.substr(nameAt, nameEnd - nameAt);
        tag.attributes = text.substr(nameEnd, inner - nameEnd);
        at = end;
        return true;
    }
}

size_t ElementEnd(std::string_view text, const Tag& start) {
    if (start.kind != Tag::kStart) return start.end;
    int depth = 1;
    size_t at = start.end;
    Tag t;
    while (NextTag(text, at, t)) {
        if (t.kind == Tag::kStart)
            ++depth;
        else if (t.kind == Tag::kEnd && --depth == 0)
            return t.end;
    }
    return std::string_view::npos;
}

std::optional<std::string_view> RawAttribute(std::string_view attributes, std::string_view name) {
    size_t i = 0;
    while (i < attributes.size()) {
        while (i < attributes.size() && Blank(attributes[i])) ++i;
        size_t nameAt = i;
        while (i < attributes.size() && attributes[i] != '=' && !Blank(attributes[i])) ++i;
        std::string_view n = attributes.substr(nameAt, i - nameAt);
        while (i < attributes.size() && (Blank(attributes[i]) || attributes[i] == '=')) ++i;
        if (i >= attributes.size()) break;
        char quote = attributes[i];
        if (quote != '"' && quote != '\'') break;
        size_t close = attributes.find(quote, i + 1);
        if (close == std::string_view::npos) break;
        if (n == name) return attributes.substr(i + 1, close - i - 1);
        i = close + 1;
    }
    return std::nullopt;
}

std::optional<std::string> Attribute(const Tag& tag, std::string_view name) {
    auto raw = RawAttribute(tag.attributes, name);
    if (!raw) return std::nullopt;
    return Unescape(*raw);
}

std::string Unescape(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        size_t semi = text.find(';', i);
        if (semi == std::string_view::npos) {
            out += text.substr(i);
            break;
        }
        std::string_view e = text.substr(i + 1, semi - i - 1);
        if (e == "amp")
            out += '&';
        else if (e == "lt")
            out += '<';
        else if (e == "gt")
            out += '>';
        else if (e == "quot")
            out += '"';
        else if (e == "apos")
            out += '\'';
        else if (e.size() > 1 && e[0] == '#')
            runtime::AppendUtf8(
                out,
                static_cast<char32_t>(
                    e[1] == 'x' ? std::strtoul(std::string(e.substr(2)).c_str(), nullptr, 16)
                                : std::strtoul(std::string(e.substr(1)).c_str(), nullptr, 10)));
        else
            out += text.substr(i, semi - i + 1);
        i = semi;
    }
    return out;
}

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += ch;
                break;
            default:
                out += ch;
        }
    }
    return out;
}

std::string WithAttribute(const Tag& tag, std::string_view name,
                          std::optional<std::string_view> value) {
    std::string attributes(tag.attributes);
    // Cut the attribute out where it stands (with the blanks before it).
    size_t i = 0;
    while (i < attributes.size()) {
        size_t from = i;
        while (i < attributes.size() && Blank(attributes[i])) ++i;
        size_t nameAt = i;
        while (i < attributes.size() && attributes[i] != '=' && !Blank(attributes[i])) ++i;
        std::string_view n = std::string_view(attributes).substr(nameAt, i - nameAt);
        while (i < attributes.size() && (Blank(attributes[i]) || attributes[i] == '=')) ++i;
        if (i >= attributes.size()) break;
        char quote = attributes[i];
        size_t close = attributes.find(quote, i + 1);
        if (close == std::string::npos) break;
        i = close + 1;
        if (n == name) {
            attributes.erase(from, i - from);
            i = from;
        }
    }
    while (!attributes.empty() && Blank(attributes.back())) attributes.pop_back();
    if (value) {
        attributes += ' ';
        attributes += name;
        attributes += "=\"";
        attributes += *value;
        attributes += '"';
    }
    std::string out = "<";
    out += tag.name;
    out += attributes;
    out += tag.kind == Tag::kEmpty ? "/>" : ">";
    return out;
}

void StreamPatch::Feed(std::string_view bytes, std::string& out) {
    held_.append(bytes);
    size_t done = 0;  // held_ before it is in `out`
    Tag tag;
    for (size_t at = at_;;) {
        if (!NextTag(held_, at, tag)) {
            // Up to the tag that does not close yet (text holds no '<').
            at_ = std::min(held_.find('<', at), held_.size());
            break;
        }
        if (tag.kind == Tag::kEnd) {
            --depth_;
        } else if (pick_(tag, depth_)) {
            const size_t end = ElementEnd(held_, tag);
            if (end == std::string_view::npos) {
                at_ = tag.begin;
                break;
            }
            out.append(held_, done, tag.begin - done);
            patch_(std::string_view(held_).substr(tag.begin, end - tag.begin), out);
            done = at = end;
        } else if (tag.kind == Tag::kStart) {
            ++depth_;
        }
    }
    out.append(held_, done, at_ - done);
    held_.erase(0, at_);
    at_ = 0;
}

bool StreamPatch::Finish(std::string& out) {
    Feed({}, out);
    out += held_;
    const bool whole = held_.empty();
    held_.clear();
    return whole;
}

}  // namespace excel::splice
