#pragma once
// The budget scanner: the markup of an XML part's bytes as they pass to the parser, told apart
// just far enough to refuse what no workbook's part holds before the parser spends time or memory
// on it. Part of the workbook file module.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace excel {

// Scans a part's bytes as they come, in blocks cut anywhere, and throws DamagedPackage naming the
// part at a document type or entity declaration, a start tag of more attributes than the reading
// budget's (namespace declarations included), more namespace declarations in force than its, or
// more bytes of comments and processing instructions than its. Zero bytes are passed over, so
// that UTF-16 is scanned alike.
class Markup {
  public:
    void Scan(std::string_view bytes, const std::string& part);

    // What it counted: the bytes of comments and processing instructions so far (their "<!--"
    // and "<?" included), the attributes of the last start tag, and the namespace declarations
    // of the elements open where it stands.
    uint64_t CommentBytes() const { return comments_; }
    size_t Attributes() const { return attributes_; }
    size_t NamespacesInScope() const { return inScope_; }

  private:
    enum class State { kText, kOpen, kBang, kComment, kInstruction, kData, kStart, kValue, kEnd };

    void Step(char ch, const std::string& part);
    // A start tag's byte: its name, then attribute names, each '=' and its quoted value.
    void StartTag(char ch, const std::string& part);
    bool Begins(std::string_view whole) const { return whole.substr(0, word_.size()) == word_; }
    void Note(uint64_t bytes, const std::string& part);

    State state_ = State::kText;
    std::string word_;  // of a markup declaration, or the start of an attribute's name
    char last_ = '\0', trail_ = '\0', quote_ = '"';
    bool inName_ = false, gap_ = false;
    size_t attributes_ = 0, declared_ = 0;  // of the start tag being read
    std::vector<size_t> scopes_;            // declarations of each open element
    size_t inScope_ = 0;
    uint64_t comments_ = 0;
};

}  // namespace excel
