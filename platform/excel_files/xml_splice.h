#pragma once
// Editing an XML part as text, for the in-place edit of a package and the fix-up of a written one:
// the tags of a part found one after another with their places, so that what is not changed is
// copied byte for byte and an element is replaced, dropped or added where it stands; a part too
// large to hold is patched as it streams. The parts it edits were read whole by the package's
// reader first, or written by the writer library, so they are well-formed, and they are UTF-8:
// the edit makes a part in another encoding UTF-8 before it splices it. Part of the workbook
// file module.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// A part patched as it streams through, fed a block at a time: each element the caller picks by
// its start tag is handed out whole to be written anew, and every other byte is copied as it is.
// Only the bytes of the block and of the element being gathered are held.
class StreamPatch {
  public:
    // Whether the element that `start` opens (or is, when empty) at `depth` (the root's is 0) is
    // handed out. Asked again of the same tag when its element is not all fed yet.
    using Pick = std::function<bool(const Tag& start, int depth)>;
    // Appends to `out` what takes the place of `element`, the bytes of an element picked from its
    // start tag through its end tag.
    using Patch = std::function<void(std::string_view element, std::string& out)>;
    StreamPatch(Pick pick, Patch patch) : pick_(std::move(pick)), patch_(std::move(patch)) {}

    // Takes the next bytes of the part and appends to `out` what is done with.
    void Feed(std::string_view bytes, std::string& out);
    // At the part's end: appends the rest to `out`; false when the part ends inside a tag or
    // inside an element picked.
    bool Finish(std::string& out);

  private:
    Pick pick_;
    Patch patch_;
    std::string held_;  // fed, not yet done with
    size_t at_ = 0;     // where the next tag is looked for in held_
    int depth_ = 0;
};

}  // namespace excel::splice
