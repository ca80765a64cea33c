// Until the formula insertion dialogs are linked in: every dialog loads, shows nothing and
// returns at once.
#include "addin/seams.h"

namespace qip {
namespace {

class StubDialog : public FormulaDialog {
  public:
    void SetObjExcel(const com::Ref<excel::Application>&) override {}
    void SetDataFeed(const std::string&) override {}
    void LoadFields() override {}
    void Loadvars() override {}
    void ShowModal() override {}
};

}  // namespace

FormulaDialog& LoadFormulaDialog(const std::string&) {
    static StubDialog dialog;
    return dialog;
}

void UnloadFormulaDialog(const std::string&) {}

}  // namespace qip
