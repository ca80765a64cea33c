#pragma once
// An XML part's bytes on their way to the parser: the encoding told from its first bytes, made
// the UTF-8 the parser reads, and scanned by the budget scanner (markup_scan.h) as the parser will
// read them. Part of the workbook file module.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/excel_files/markup_scan.h"

namespace excel {

class ZipArchive;

// Takes a part's bytes in blocks cut anywhere. A package's XML parts are UTF-8 or UTF-16 (with or
// without the byte-order mark, either byte order): a part in any other encoding (UTF-32, UTF-7,
// EBCDIC, or one its declaration names: Latin-1...) throws DamagedPackage naming the part, and so
// does UTF-16 whose characters are cut and UTF-8 that is none (an overlong form, a surrogate, a
// byte no character begins with). UTF-16 is made UTF-8. What comes out is scanned; the parser is
// to take it as UTF-8 whatever its declaration says. Without `budgets`, the scan refuses only a
// document type or entity declaration (Markup).
class PartInput {
  public:
    explicit PartInput(std::string part, bool budgets = true);

    // Appends to `out` what `bytes` give the parser; `last` with the part's last block.
    void Take(std::string_view bytes, bool last, std::string& out);

    const Markup& Scanner() const { return markup_; }
    const std::string& Part() const { return part_; }

  private:
    enum class Encoding { kUnknown, kUtf8, kUtf16Le, kUtf16Be };
    // The encoding of the first bytes; throws for one a package may not use.
    Encoding EncodingOf(std::string_view head) const;
    void Decode(std::string_view bytes, bool last, std::string& out);
    void DecodeUtf16(std::string_view bytes, bool last, std::string& out);
    // Appends the UTF-8 bytes to `out`, a character cut at the end kept in pending_.
    void CheckUtf8(std::string_view bytes, bool last, std::string& out);
    [[noreturn]] void Refuse(const std::string& encoding) const;

    std::string part_;
    uint64_t taken_ = 0;  // bytes of the part before pending_ and the next block
    Encoding encoding_ = Encoding::kUnknown;
    std::string head_;     // the first bytes, until their encoding is known
    std::string pending_;  // a character cut at the end of a block
    uint32_t high_ = 0;    // a UTF-16 high surrogate waiting for its pair
    bool begun_ = false;   // past where a byte-order mark may stand
    bool scan_ = true;
    Markup markup_;
};

// Whether a part of this name is XML, which PackageParts::CheckUnread and CheckCopied read:
// ".xml", ".rels", ".vml", in any case.
bool IsXmlPartName(std::string_view name);
// Whether a content type is one of XML ("application/xml", "...+xml", in any case).
bool IsXmlType(std::string_view type);

}  // namespace excel
