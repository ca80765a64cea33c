/*
 * Turns run-time error numbers into their fixed descriptions, and builds and throws
 * runtime::Error. The number-only constructor and Raise(number) both take their text from
 * ErrorDescription. A number the table lacks therefore gets the text of error 1004 but keeps its
 * own number.
 */
#include "runtime/error.h"

#include <unordered_map>

namespace runtime {

std::string ErrorDescription(int32_t number) {
    // Built once on first call and only read afterwards; its numbers and texts must stay in step
    // with the ErrNum enumeration in error.h.
    static const std::unordered_map<int32_t, const char*> table = {
        {3, "Return without GoSub"},
        {5, "Invalid procedure call or argument"},
        {6, "Overflow"},
        {7, "Out of memory"},
        {9, "Subscript out of range"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {14, "Out of string space"},
        {52, "Bad file name or number"},
        {53, "File not found"},
        {54, "Bad file mode"},
        {55, "File already open"},
        {57, "Device I/O error"},
        {58, "File already exists"},
        {70, "Permission denied"},
        {75, "Path/File access error"},
        {76, "Path not found"},
        {91, "Object variable or With block variable not set"},
        {94, "Invalid use of Null"},
        {380, "Invalid property value"},
        {381, "Invalid property array index"},
        {424, "Object required"},
        {429, "ActiveX component can't create object"},
        {438, "Object doesn't support this property or method"},
        {449, "Argument not optional"},
        {450, "Wrong number of arguments or invalid property assignment"},
        {457, "This key is already associated with an element of this collection"},
        {1004, "Application-defined or object-defined error"},
    };
    auto it = table.find(number);
    // A number missing from the table, such as 4 or 2000, gets the text of 1004, while the Error
    // still carries 4 or 2000.
    return it != table.end() ? it->second : "Application-defined or object-defined error";
}

// The base is initialized before description_ is moved from, so what() gives the same text as
// Description().
Error::Error(int32_t number, std::string description, std::string source)
    : std::runtime_error(description),
      number_(number),
      description_(std::move(description)),
      source_(std::move(source)) {}

Error::Error(int32_t number) : Error(number, ErrorDescription(number)) {}

void Raise(int32_t number) {
    throw Error(number);
}

void Raise(int32_t number, std::string description, std::string source) {
    throw Error(number, std::move(description), std::move(source));
}

}  // namespace runtime
