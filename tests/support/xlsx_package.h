#pragma once
// Reads back a saved spreadsheet file (.xlsx) with libzip and libxml2, independent of the library
// that wrote it: its parts, XPath queries on them, one cell's XML, its text and the parts of its
// style.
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

    // An XPath expression's value on a part, as a string (a number as %g gives it): prefixes m
    // (the spreadsheet's main namespace), r, xdr (drawings) and a (drawing shapes). "" when the
    // part is missing or no XML.
    std::string XPath(const std::string& part, const std::string& expression) const;
    // A cell's attribute ("t", "s") or its <v> text, read by the XML parser.
    std::string CellAttribute(const std::string& ref, const std::string& name, int sheet = 1) const;
    std::string CachedValue(const std::string& ref, int sheet = 1) const;

    // The XML of a cell ("<c r=\"B2\" ...>...</c>") of xl/worksheets/sheetN.xml as the parser
    // gives it back; "" when absent.
    std::string Cell(const std::string& ref, int sheet = 1) const;
    // The cell's cached value as text: a shared string resolved, an inline string's text, else
    // the <v> text.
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

// A PNG picture's pixels as RGB, 3 bytes each, row by row; empty when the bytes are no PNG.
struct PngPicture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
};
PngPicture ReadPng(const std::string& bytes);

// The value of an attribute of an element's opening tag ("" when absent).
std::string Attribute(const std::string& element, const std::string& name);

}  // namespace qiptest
