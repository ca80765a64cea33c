// The check of a request when the user presses Get Data: every refusal with its message and the
// control that gets the focus, and what the check does to the sheet.
#include <functional>

#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/getdata/getdata_fixture.h"

namespace gdtest {
namespace {

using runtime::Variant;

class ValidationTest : public GetDataTest {
  protected:
    // The dialog as the run shows it, without writing anything afterwards; true when it closed
    // with an accepted request.
    bool Open() {
        Settings().ClearPreviousFields();  // each request picks its fields afresh
        qip::frmMain& f = qip::MainForm();
        f.Load();
        f.objExcel = app;
        f.LoadFields(app->ActiveCell()->Address(), "");
        f.Show(forms::vbModal);
        bool accepted = !f.Cancel;
        f.Unload();
        return accepted;
    }
    // The dialog with a request at `location` whose events, once Get Data is pressed, run
    // `change` once; a refused request is then cancelled. True when it closed accepted.
    bool OpenChangingOnEvents(const std::string& location, const std::function<void()>& change) {
        bool armed = false;
        int pump = sys::AddDoEventsPump([&] {
            if (!armed) return;
            armed = false;
            change();
        });
        user.On("frmMain")
            .Set("ListView1", "City")
            .Press("cmdAdd")
            .Set("txtFirstIndexLocation", location)
            .Do([&](forms::Form&) { armed = true; })
            .Press("cmdOK")
            .Press("cmdCancel");
        const bool accepted = Open();
        sys::RemoveDoEventsPump(pump);
        return accepted;
    }
    // In the dialog: pick fields (blank columns first, then City), type the location, press
    // Get Data.
    forms::ScriptedUser::Steps Request(const std::string& location, int fields = 1) {
        auto steps = user.On("frmMain");
        for (int i = 1; i < fields; ++i) steps.Press("cmdAddBlank");
        steps.Set("ListView1", "City").Press("cmdAdd");
        steps.Set("txtFirstIndexLocation", location).Press("cmdOK");
        return steps;
    }
    // The focus is on the named control after the refusal; then the user cancels.
    void FocusThenCancel(forms::ScriptedUser::Steps steps, const std::string& control) {
        steps
            .Do([control](forms::Form& f) {
                ASSERT_NE(f.ActiveControl(), nullptr) << "no focus, expected " << control;
                EXPECT_EQ(f.ActiveControl()->Name(), control);
                EXPECT_TRUE(f.Visible());
            })
            .Press("cmdCancel");
    }
    void Zips(const std::string& address, int count, bool across = false) {
        for (int i = 0; i < count; ++i)
            (across ? At(address)->Offset(0, i) : At(address)->Offset(i, 0))
                ->SetValue(Variant("90210"));
    }
};

TEST_F(ValidationTest, LocationMessagesLeaveTheFocusInTheLocation) {
    Put("B2", {Variant("90210")});
    Put("D4", {Variant("   ")});
    struct Case {
        const char* location;
        const char* prompt;
        int32_t buttons;
        const char* title;
    } cases[] = {
        {"", "You must specify the cell location of the first index.", forms::vbCritical,
         "Missing Required Data"},
        {"A1B2",
         "You must specify a valid cell location of the first index. (Example notation: A1, $A$1, "
         "R1C1, R[1]C[1])",
         forms::vbCritical, "Data Entry Error"},
        {"   ",
         "You must specify a valid cell location of the first index. (Example notation: A1, $A$1, "
         "R1C1, R[1]C[1])",
         forms::vbCritical, "Data Entry Error"},
        {"C3",
         "The specified location is empty.  Please select the cell location that contains the "
         "first index.",
         forms::vbCritical, "Data Entry Error"},
        {"D4",
         "The specified location is empty.  Please select the cell location that contains the "
         "first index.",
         forms::vbCritical, "Data Entry Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        Select("B2");
        user.Answer(forms::vbOK, c.prompt, c.buttons, c.title);
        FocusThenCancel(Request(c.location), "txtFirstIndexLocation");
        Open();
        EXPECT_EQ(user.PendingAnswers(), 0u);
        EXPECT_EQ(Settings().NumberOfFields(), 0);
    }
}

TEST_F(ValidationTest, NoFieldPutsTheFocusInTheAvailableList) {
    Put("B2", {Variant("90210")});
    Select("B2");
    user.Answer(forms::vbOK, "You must select at least one field to continue!",
                forms::vbExclamation, "Missing Required Data");
    FocusThenCancel(user.On("frmMain").Set("txtFirstIndexLocation", "").Press("cmdOK"),
                    "ListView1");
    Open();
    EXPECT_EQ(user.PendingAnswers(), 0u);
}

TEST_F(ValidationTest, AcceptedLocationNotations) {
    Put("B2", {Variant("90210")});
    for (const char* location : {"B2", "$B$2", "R2C2", "r2c2", "  b2 "}) {
        SCOPED_TRACE(location);
        Select("A1");
        Request(location);
        EXPECT_TRUE(Open());
        // The sheet shows the index.
        EXPECT_EQ(app->ActiveCell()->Address(), "$B$2");
    }
}

TEST_F(ValidationTest, RelativeR1C1CountsFromTheStartCellAfterARefusalMovedTheSelection) {
    Put("B2", {Variant("label")});
    Zips("C3", 1);
    At("D1:E1")->SetMergeCells(true);
    Select("B2");
    const std::string merged =
        "Merged cells will be unmerged in the data area.  This may change the appearance of your "
        "worksheet. (Note: The Undo command will NOT re-merge cells.) Press OK to proceed or "
        "cancel to quit.";
    // Refused at the merged cells, with the index cell C3 selected by then; pressed again, the
    // same relative location still names C3 (D4, one further on, is empty).
    for (int i = 0; i < 2; ++i)
        user.Answer(forms::vbCancel, merged, forms::vbOKCancel + forms::vbInformation,
                    "Merged Cells");
    auto steps = Request("R[1]C[1]");
    steps.Do([&](forms::Form&) { EXPECT_EQ(app->ActiveCell()->Address(), "$C$3"); })
        .Press("cmdOK")
        .Press("cmdCancel");
    EXPECT_FALSE(Open());
    EXPECT_EQ(user.PendingAnswers(), 0u);
}

TEST_F(ValidationTest, ProtectionWithoutPasswordIsRemovedWithAPasswordRefused) {
    Put("B2", {Variant("90210")});
    Select("B2");
    Sheet()->Protect();
    Request("B2");
    EXPECT_TRUE(Open());
    EXPECT_FALSE(Sheet()->ProtectContents());

    Sheet()->Protect("secret");
    user.Answer(
        forms::vbOK,
        "The worksheet is password protected.  Please un-protect and select QIPRowcaster again.",
        forms::vbCritical, "Worksheet Protected");
    Request("B2").Press("cmdCancel");
    EXPECT_FALSE(Open());
    EXPECT_TRUE(Sheet()->ProtectContents());
}

TEST_F(ValidationTest, ArrayFormulaAtTheIndexBecomesValuesWhenTheUserAgrees) {
    Put("A2", {Variant("90210"), Variant("10001")});
    At("B2:B3")->SetFormulaArray("=A2:A3");
    Select("B2");
    const std::string prompt =
        "This operation will convert an Excel formula array in the specified range to values. Do "
        "you wish to proceed?";
    user.Answer(forms::vbNo, prompt, forms::vbYesNo, "Alert");
    Request("B2").Press("cmdCancel");
    EXPECT_FALSE(Open());
    EXPECT_TRUE(runtime::CBool(At("B2")->HasArray()));

    user.Answer(forms::vbYes, prompt, forms::vbYesNo, "Alert");
    Request("B2");
    EXPECT_TRUE(Open());
    EXPECT_FALSE(runtime::CBool(At("B2")->HasArray()));
    EXPECT_EQ(Text("B3"), "10001");
    EXPECT_EQ(Formula("B3"), "10001");
}

TEST_F(ValidationTest, LargeRequestsAskFirst) {
    const std::string prompt =
        "You have requested 7002 data items. This may take many minutes to run. Do you wish to "
        "proceed?";
    Zips("B2", 3500);
    Select("B2");
    Request("B2", 2);
    EXPECT_TRUE(Open());  // 7000 items: no question

    Zips("B3502", 1);
    user.Answer(forms::vbNo, prompt, forms::vbYesNo, "Alert");
    Request("B2", 2).Press("cmdCancel");
    EXPECT_FALSE(Open());
    user.Answer(forms::vbYes, prompt, forms::vbYesNo, "Alert");
    Request("B2", 2);
    EXPECT_TRUE(Open());

    // A list down to the grid's last row counts one index less.
    Sheet()->Cells()->ClearContents();
    Zips("B62036", 3501);
    Select("B62036");
    Request("B62036", 2);
    EXPECT_TRUE(Open());
    EXPECT_EQ(user.PendingAnswers(), 0u);
}

TEST_F(ValidationTest, RoomBesideTheList) {
    struct Case {
        const char* orientation;
        const char* index;
        int fields;
        std::optional<std::string> prompt;
    } cases[] = {
        {"Columns", "IP2", 6, std::nullopt},
        {"Columns", "IP2", 7,
         "There is no room to place the data to the right of the index list.  Please move the "
         "index list and select QIPRowcaster again."},
        {"Rows", "B65530", 6, std::nullopt},
        {"Rows", "B65530", 7,
         "There is no room to place the data below the index list.  Please move the index list and "
         "select QIPRowcaster again."},
        // A row list that reaches the last column: its merged-cell check stays in the grid.
        {"Rows", "IT3", 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.orientation) + " " + c.index + " " + std::to_string(c.fields));
        Sheet()->Cells()->ClearContents();
        Settings().SetIndexListOrientation(c.orientation);
        Zips(c.index, std::string(c.index) == "IT3" ? 3 : 1, true);
        Select(c.index);
        if (c.prompt) {
            user.Answer(forms::vbOK, *c.prompt, forms::vbInformation, "Alert");
            Request(c.index, c.fields).Press("cmdCancel");
            EXPECT_FALSE(Open());
        } else {
            Request(c.index, c.fields);
            EXPECT_TRUE(Open());
        }
        EXPECT_EQ(user.PendingAnswers(), 0u);
    }
}

TEST_F(ValidationTest, MergedCellsAnywhereInTheCheckedAreaAsk) {
    Zips("B3", 2);
    // Above the data area, in a data column.
    At("C1:D1")->SetMergeCells(true);
    const std::string prompt =
        "Merged cells will be unmerged in the data area.  This may change the appearance of your "
        "worksheet. (Note: "
        "The Undo command will NOT re-merge cells.) Press OK to proceed or cancel to quit.";
    Select("B3");
    user.Answer(forms::vbCancel, prompt, forms::vbOKCancel + forms::vbInformation, "Merged Cells");
    Request("B3").Do([](forms::Form& f) { EXPECT_TRUE(f.Visible()); }).Press("cmdCancel");
    EXPECT_FALSE(Open());
    user.Answer(forms::vbOK, prompt, forms::vbOKCancel + forms::vbInformation, "Merged Cells");
    Request("B3");
    EXPECT_TRUE(Open());
    EXPECT_TRUE(runtime::CBool(At("C1")->MergeCells()));  // the run unmerges, not the check
}

TEST_F(ValidationTest, CellsMergedWhileEventsRunBetweenRowsAreFound) {
    Zips("B3", 2);
    Select("B3");
    // Rows 1 to 5 are visited; the events after the first row merge a cell further down.
    user.Answer(forms::vbCancel, std::nullopt, forms::vbOKCancel + forms::vbInformation,
                "Merged Cells");
    EXPECT_FALSE(OpenChangingOnEvents("B3", [&] { At("C4:D4")->SetMergeCells(true); }));
    EXPECT_EQ(user.PendingAnswers(), 0u);
}

TEST_F(ValidationTest, AlertsComeBackAsTheyWere) {
    Put("B2", {Variant("90210")});
    Select("B2");
    for (bool alerts : {true, false}) {
        app->SetDisplayAlerts(alerts);
        user.Answer(forms::vbOK,
                    "The specified location is empty.  Please select the cell location that "
                    "contains the first index.",
                    forms::vbCritical, "Data Entry Error");
        Request("C9").Press("cmdCancel");
        EXPECT_FALSE(Open());
        EXPECT_EQ(app->DisplayAlerts(), alerts);
        Request("B2");
        EXPECT_TRUE(Open());
        EXPECT_EQ(app->DisplayAlerts(), alerts);
    }
}

TEST_F(ValidationTest, HostFailureWhilePreparingShowsItsDescription) {
    Zips("B2", 2);
    Select("B2");
    // The sheet is renamed while the check lets events run: its name no longer finds it.
    user.Answer(forms::vbOK, runtime::ErrorDescription(runtime::errSubscript), forms::vbOKOnly);
    EXPECT_FALSE(OpenChangingOnEvents("B2", [&] { Sheet()->SetName("Renamed"); }));
    EXPECT_EQ(user.PendingAnswers(), 0u);
}

}  // namespace
}  // namespace gdtest
