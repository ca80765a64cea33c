#pragma once
// The budget scanner: the markup of an XML part as the parser will read it (UTF-8), told apart
// just far enough to refuse what no workbook's part holds before the parser spends time or memory
// on it. Part of the workbook file module.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace excel {

// Scans a part's UTF-8 bytes as they come, in blocks cut anywhere, and throws DamagedPackage
// naming the part at a document type or entity declaration, a start tag of more attributes than
// the reading budget's (namespace declarations included), more namespace declarations in force
// than its, or more bytes of comments and processing instructions than its. It looks at the
// bytes where its state may change, found 64 at a time, and at the others of comments and
// declarations alone.
class Markup {
  public:
    // Without `budgets`, for a part no parser reads (one copied as it is), it refuses a document
    // type or entity declaration alone: the budget guards a parser's time and memory, and markup
    // another program accepts is no XML's (a VML drawing's unclosed <br>).
    explicit Markup(bool budgets = true) : budgets_(budgets) {}

    void Scan(std::string_view bytes, const std::string& part);

    // What it counted: the bytes of comments and processing instructions so far (their "<!--"
    // and "<?" included), the attributes of the last start tag, and the namespace declarations
    // of the elements open where it stands.
    uint64_t CommentBytes() const { return comments_; }
    size_t Attributes() const { return attributes_; }
    size_t NamespacesInScope() const { return inScope_; }

  private:
    // kEnd: just past an end tag's "</", where its element closes.
    enum class State { kText, kOpen, kBang, kComment, kInstruction, kData, kStart, kValue, kEnd };

    // After '<': what the next byte begins. True when it is taken ("<!", "<?", "</"), false when
    // it is the first of a start tag's name.
    bool Open(char next, const std::string& part);
    // Text, tags and attributes' values from p, only the bytes where the state may change looked
    // at (an element closes at its end tag's "</"). Returns where a comment, an instruction or a
    // declaration begins, or `end`.
    const char* Tags(const char* p, const char* end, const std::string& part);
    // The bytes of an attribute's name from p matched against "xmlns:", as far as they go in the
    // block; returns past them.
    const char* Match(const char* p, const char* end);
    // After "<!": the declaration's first bytes, a byte at a time.
    void Bang(char ch, const std::string& part);
    void TooManyAttributes(const std::string& part);
    // An attribute's value begins whose name began as "xmlns" may: counted when it declares a
    // namespace.
    void Declaration(const std::string& part);
    // Inside a comment, instruction or CDATA section, which ends with `closing` and '>': passes
    // to past its end (counted when `counted`), or to `end`.
    const char* Through(const char* p, const char* end, std::string_view closing, bool counted,
                        const std::string& part);
    void Note(uint64_t bytes, const std::string& part);

    State state_ = State::kText;
    std::string word_;                               // of a markup declaration
    char last_ = '\0', trail_ = '\0', quote_ = '"';  // the two bytes before, across blocks
    const char* first_ = nullptr;                    // the block's first byte
    char before_ = '\0';                             // the byte before the block
    // How much of "xmlns:" the attribute's name begins with: 5 for "xmlns" so far, 6 for the
    // prefix, kNoDeclaration once it is none; `matching_` while the name goes on past a block.
    static constexpr int kNoDeclaration = 7;
    int match_ = kNoDeclaration;
    bool matching_ = false;
    size_t attributes_ = 0, declared_ = 0;  // of the start tag being read
    size_t depth_ = 0;                      // of the element open where it stands
    // The open elements that declare namespaces: each one's depth and how many it declares.
    std::vector<std::pair<size_t, size_t>> scopes_;
    static constexpr size_t kNoScope = SIZE_MAX;
    size_t innermost_ = kNoScope;  // the depth of the last of them
    size_t inScope_ = 0;
    uint64_t comments_ = 0;
    bool budgets_ = true;
};

}  // namespace excel
