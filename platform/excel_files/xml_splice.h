#pragma once
// Editing an XML part as text, for the in-place edit of a package: the tags of a part found one
// after another with their places, so that what is not changed is copied byte for byte and an
// element is replaced, dropped or added where it stands. The parts it edits were read whole by
// the package's reader first, so they are well-formed. Part of the workbook file module.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace excel::splice {

struct Tag {
    enum Kind { kStart, kEnd, kEmpty };
    size_t begin = 0, end = 0;    // the tag's bytes in the part
    std::string_view name;        // as written, with its prefix
    std::string_view attributes;  // the text between the name and the tag's end
    Kind kind = kStart;
    std::string_view Local() const {
        size_t colon = name.find(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }
    // "x:" for a name written with the prefix x, else "".
    std::string_view Prefix() const {
        size_t colon = name.find(':');
        return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1);
    }
    bool Is(std::string_view local) const { return Local() == local; }
};

// The next tag at or after `at` (text, comments, processing instructions, CDATA and a document
// type between tags are passed over); `at` moves past it. False at the end of the part or at a
// tag that does not close.
bool NextTag(std::string_view text, size_t& at, Tag& tag);

// Where the element that `start` opens ends (past its end tag); `start`'s own end for an empty
// element. npos when it does not end.
size_t ElementEnd(std::string_view text, const Tag& start);

// An attribute's value as written (entities not resolved), by its name as written.
std::optional<std::string_view> RawAttribute(std::string_view attributes, std::string_view name);
std::optional<std::string> Attribute(const Tag& tag, std::string_view name);

// Text with the five entities and character references resolved, and text made fit for an
// attribute's value or an element's text.
std::string Unescape(std::string_view text);
std::string Escape(std::string_view text);

// The start (or empty) tag with the attribute set to `value` (added last when it is not there),
// or removed when `value` is nullopt; the other attributes as written.
std::string WithAttribute(const Tag& tag, std::string_view name,
                          std::optional<std::string_view> value);

}  // namespace excel::splice
