#pragma once
// The package the in-place edit writes: every part of the input in its order, copied as it was
// (its compressed bytes) unless replaced or dropped, then the parts added. Part of the workbook
// file module.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace excel {

class PackageParts;

// What writes a piece of a part as the archive takes it, a block at a time, so that the piece is
// never held whole (a changed sheet's cells).
class PieceWriter {
  public:
    virtual ~PieceWriter() = default;
    // From the piece's first byte (the archive may read a part twice).
    virtual void Start() = 0;
    // Appends the next bytes to `out`; false once the piece is all written.
    virtual bool Next(std::string& out) = 0;
};

class EditArchive {
  public:
    // A part's bytes as written: its pieces one after another (a large one is handed to the
    // archive without being copied into the rest), one of which may be written as the archive
    // takes it.
    struct Bytes {
        std::vector<std::string> pieces;
        // Implicit, so that a part's text is given as it is.
        Bytes(std::string text) { pieces.push_back(std::move(text)); }
        Bytes(std::vector<std::string> list) : pieces(std::move(list)) {}
        // The pieces, the one at `at` written by `writer`.
        Bytes(std::vector<std::string> list, size_t at, std::shared_ptr<PieceWriter> writer)
            : pieces(std::move(list)), writerAt(at), writer(std::move(writer)) {}
        size_t writerAt = 0;
        std::shared_ptr<PieceWriter> writer;
    };

    // The input package, read from `bytes` (kept by the caller while this lives).
    EditArchive(const PackageParts& input, std::string_view bytes) : input_(input), bytes_(bytes) {}

    const PackageParts& Input() const { return input_; }
    // Whether the input holds the part.
    bool Has(const std::string& part) const;
    // The input's part, whole, an XML part in UTF-8 whatever its encoding; throws NotEditable
    // when it cannot be read.
    std::string Read(const std::string& part) const;
    void Replace(const std::string& part, Bytes bytes) {
        replaced_.insert_or_assign(part, std::move(bytes));
    }
    void Drop(const std::string& part) { replaced_.insert_or_assign(part, std::nullopt); }
    void Add(const std::string& part, Bytes bytes) { added_.emplace_back(part, std::move(bytes)); }
    // Replaces the part when the input has it, else adds it.
    void Put(const std::string& part, Bytes bytes);
    // A part's name that neither the input nor what was added takes: `stem` with the first free
    // number, and `extension`.
    std::string FreeName(const std::string& stem, const std::string& extension) const;
    // Whether a part whose name ends so was added.
    bool AddedAny(std::string_view suffix) const;
    // The parts written anew (replaced or added), which the read-back parses.
    std::set<std::string> Written() const;
    // Writes the package at path; "" when written, else why not.
    std::string Write(const std::string& path);

  private:
    const PackageParts& input_;
    std::string_view bytes_;
    std::map<std::string, std::optional<Bytes>> replaced_;  // nullopt: dropped
    std::vector<std::pair<std::string, Bytes>> added_;
};

}  // namespace excel
