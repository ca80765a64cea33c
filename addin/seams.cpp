#include "addin/seams.h"

#include "runtime/error.h"

namespace qip {

// Members a dialog lacks behave as a late-bound call of them would: 438.
void FormulaDialog::SetDataFeed(const std::string&) {
    runtime::Raise(runtime::errNoSuchMember);
}
void FormulaDialog::LoadFields() {
    runtime::Raise(runtime::errNoSuchMember);
}
void FormulaDialog::Loadvars() {
    runtime::Raise(runtime::errNoSuchMember);
}

}  // namespace qip
