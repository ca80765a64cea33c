#pragma once
// Reads back a saved spreadsheet file (.xlsx) with libzip and plain text search, independent of
// the library that wrote it: its parts, one cell's XML, its text and the parts of its style.
#include <string>
#include <vector>

namespace qiptest {

class XlsxPackage {
  public:
    // Reads every part of the package; a file that is no zip archive fails the current test.
    explicit XlsxPackage(const std::string& path);

    bool Has(const std::string& part) const;
    // The part's contents, "" when there is none.
    std::string Part(const std::string& part) const;
    std::vector<std::string> Parts() const;

    // The XML of a cell ("<c r=\"B2\" ...>...</c>") of xl/worksheets/sheetN.xml; "" when absent.
    std::string Cell(const std::string& ref, int sheet = 1) const;
    // The cell's cached value as text: a shared string resolved, else the <v> text.
    std::string Value(const std::string& ref, int sheet = 1) const;
    // The cell's formula text (without "="), "" when none.
    std::string Formula(const std::string& ref, int sheet = 1) const;
    // The cell's font, fill, border and its own xf element of xl/styles.xml.
    std::string Font(const std::string& ref, int sheet = 1) const;
    std::string Fill(const std::string& ref, int sheet = 1) const;
    std::string Border(const std::string& ref, int sheet = 1) const;
    std::string Xf(const std::string& ref, int sheet = 1) const;

  private:
    std::vector<std::pair<std::string, std::string>> parts_;
};

// The value of an attribute of an element's opening tag ("" when absent).
std::string Attribute(const std::string& element, const std::string& name);
// The nth (0-based) element named tag inside the first element named list; "" when absent.
std::string NthElement(const std::string& xml, const std::string& list, const std::string& tag,
                       size_t n);

}  // namespace qiptest
