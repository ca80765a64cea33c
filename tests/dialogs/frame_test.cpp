// What the formula dialogs share: the reference test, the launch of a dialog whose start-up
// fails, and closing a dialog without writing.
#include "runtime/convert.h"
#include "tests/dialogs/dialogs_fixture.h"

namespace dlgtest {
namespace {

using runtime::Variant;

// The name MyZips spans C3:C5, and names match without regard to case. IV1 is accepted while IW1
// is refused, so the column limit decides the result. Postal codes, numbers, street text, empty
// text and an unknown sheet are not references.
TEST_F(DialogTest, IsRangeRefAcceptsWhatExcelResolvesAsARange) {
    app->ActiveWorkbook()->Names()->Add("MyZips", Variant("=Sheet1!$C$3:$C$5"));
    // The dialog is built directly, without being shown, and it needs the host set before
    // IsRangeRef can resolve text.
    auto dialog = runtime::Make<qip::frmInsertZipCodeDistanceData>();
    dialog->SetObjExcel(app);
    struct Case {
        const char* text;
        bool reference;
    };
    for (Case c :
         {Case{"A1", true}, Case{"$A$1", true}, Case{"AB12", true}, Case{"$C$3:$C$40", true},
          Case{"Sheet1!B2", true}, Case{"MyZips", true}, Case{"myzips", true}, Case{"IV1", true},
          Case{"IW1", false}, Case{"02138", false}, Case{"K1A 0B1", false}, Case{"40.7", false},
          Case{"-74", false}, Case{"1 Main St", false}, Case{"", false}, Case{"Nowhere!A1", false}})
        EXPECT_EQ(dialog->IsRangeRef(c.text), c.reference) << c.text;
}

// Databases("") leaves no database to open. Each launcher throws runtime::Error before any form is
// shown or loaded.
TEST_F(DialogTest, DialogWhoseDatabaseCannotBeOpenedIsNotShown) {
    Databases("");
    Select("A1");
    EXPECT_THROW(qip::ShowFindZipDialog(app), runtime::Error);
    EXPECT_THROW(qip::ShowZipListDialog(app), runtime::Error);
    EXPECT_TRUE(user.Shown().empty());
    EXPECT_TRUE(forms::LoadedForms().empty());
}

// The close box, used with C1:C5 typed, writes nothing. The next launch shows an empty
// txtZipCode2, so that form was unloaded and not reused, and A1 keeps its text.
TEST_F(DialogTest, CloseBoxAndCancelWriteNothingAndTheNextLaunchStartsAfresh) {
    Put("A1", Variant("K1A 0B1"));
    Select("A1");
    user.On("frmInsertClosestZipData").Set("txtZipCode2", "C1:C5").Close();
    qip::ShowClosestZipDialog(app);
    user.On("frmInsertClosestZipData")
        .Do([](forms::Form& f) {
            EXPECT_EQ(static_cast<qip::frmInsertClosestZipData&>(f).txtZipCode2.Text(), "");
        })
        .Press("cmdCancel");
    qip::ShowClosestZipDialog(app);
    EXPECT_EQ(Formula("A1"), "K1A 0B1");
    EXPECT_TRUE(forms::LoadedForms().empty());
}

// The FindZip dialog checks the shared fixed tool window, no minimize or maximize button, no
// taskbar entry, a centred start and styled OK and Cancel buttons. The latitude and longitude
// dialog differs, with a fixed double border.
TEST_F(DialogTest, DialogsHaveTheSharedWindowAndButtons) {
    Select("A1");
    user.On("frmInsertFindZipData")
        .Do([](forms::Form& f) {
            auto& d = static_cast<qip::frmInsertFindZipData&>(f);
            EXPECT_EQ(d.BorderStyle(), forms::vbFixedToolWindow);
            EXPECT_FALSE(d.MinButton());
            EXPECT_FALSE(d.MaxButton());
            EXPECT_FALSE(d.ShowInTaskbar());
            EXPECT_EQ(d.StartUpPosition(), forms::vbStartUpScreen);
            EXPECT_EQ(d.cmdOK.Caption(), "OK");
            EXPECT_EQ(d.cmdCancel.Caption(), "Cancel");
            EXPECT_EQ(d.cmdOK.ButtonStyle(), 7);
            EXPECT_EQ(d.cmdOK.BackColor(), 14737632);
        })
        .Press("cmdCancel");
    qip::ShowFindZipDialog(app);
    user.On("frmInsertDistanceWPData")
        .Do([](forms::Form& f) { EXPECT_EQ(f.BorderStyle(), forms::vbFixedDouble); })
        .Press("cmdCancel");
    qip::ShowDistanceWPDialog(app);
}

}  // namespace
}  // namespace dlgtest
