#pragma once
// Run-time errors: every "raises an error" is a thrown runtime::Error with a number, a
// description and a source. The numbers the system raises or names have fixed descriptions here.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace runtime {

// Run-time error numbers (the automation run time's own, plus the host's 1004).
enum ErrNum : int32_t {
    errReturnWithoutGoSub = 3,
    errInvalidCall = 5,  // Invalid procedure call or argument
    errOverflow = 6,
    errOutOfMemory = 7,
    errSubscript = 9,  // Subscript out of range
    errDivByZero = 11,
    errTypeMismatch = 13,
    errOutOfStringSpace = 14,
    errBadFileName = 52,
    errFileNotFound = 53,
    errBadFileMode = 54,
    errFileAlreadyOpen = 55,
    errIO = 57,
    errFileExists = 58,
    errPermissionDenied = 70,
    errPathFileAccess = 75,
    errPathNotFound = 76,
    errObjectNotSet = 91,  // Object variable or With block variable not set
    errInvalidNull = 94,   // Invalid use of Null
    errInvalidPropertyValue = 380,
    errInvalidPropertyIndex = 381,
    errObjectRequired = 424,
    errCantCreateObject = 429,  // ActiveX component can't create object
    errNoSuchMember = 438,      // Object doesn't support this property or method
    errArgNotOptional = 449,
    errWrongArgCount = 450,
    errKeyNotUnique = 457,  // This key is already associated with an element of this collection
    errAppDefined = 1004,   // Application-defined or object-defined error (the host's)
};

// The fixed description of a run-time error number ("Application-defined or object-defined
// error" for a number the table does not hold).
std::string ErrorDescription(int32_t number);

class Error : public std::runtime_error {
  public:
    Error(int32_t number, std::string description, std::string source = {});
    explicit Error(int32_t number);  // description from the table

    int32_t Number() const noexcept { return number_; }
    const std::string& Description() const noexcept { return description_; }
    const std::string& Source() const noexcept { return source_; }
    void SetSource(std::string source) { source_ = std::move(source); }

  private:
    int32_t number_;
    std::string description_;
    std::string source_;
};

// Throws Error(number) with the table's description; the description and source may be given.
[[noreturn]] void Raise(int32_t number);
[[noreturn]] void Raise(int32_t number, std::string description, std::string source = {});

// "Errors ignored" around one statement: a run-time error it raises is dropped, so the next
// statement runs.
template <class F>
void IgnoreErrors(F&& statement) noexcept {
    try {
        statement();
    } catch (const Error&) {
    }
}

}  // namespace runtime
