/*
 * Declares the formula dialogs that LoadFormulaDialog creates by name. Each one derives from
 * FormulaDialogForm, either directly or through PickListDialogForm. Each holds its controls as
 * members that are built against *this under their designer names, and a few are parented to a
 * frame. A dialog overrides only the launcher hooks it supports: SetDataFeed, LoadFields or
 * Loadvars. Any hook it leaves alone raises 438 from the FormulaDialog base. Designer, the
 * Form_Load/Form_Unload pair where declared, and a private OkAction make up each dialog's own
 * flow.
 */
#pragma once
// The formula insertion dialogs: each collects the arguments of one worksheet function, builds
// the formula and writes it into the active cell (or as an array formula over a block that
// starts there). The launchers reach them through LoadFormulaDialog (dialogs/dialogs.h).
#include <string>

#include "dialogs/frame.h"

namespace qip {

// ---- data feeds --------------------------------------------------------------------------
// The feeds whose lookup takes one typed key.
class frmInsertCFData : public FormulaDialogForm {
  public:
    // The CF feed dialog has no Form_Load override, so it opens no database connection of its own,
    // unlike the pick-list dialogs below.
    frmInsertCFData();

    // Filled by SetDataFeed. This is one of the five feed dialogs that a launcher prepares this
    // way before showing.
    std::string DataFeed;
    void SetDataFeed(const std::string& feed) override { DataFeed = feed; }
    void LoadFields() override;

    // Frame3 is declared before txtDataIndex, and members are initialized in declaration order, so
    // the frame exists by the time the text box takes its address as parent.
    forms::Frame Frame3{*this, "Frame3"};
    forms::TextBox txtDataIndex{*this, "txtDataIndex", &Frame3};
    forms::ListView ListView1{*this, "ListView1"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

  protected:
    // Lays out the controls; it is overridden by every dialog here.
    void Designer() override;

  private:
    void OkAction();
    // The function the formula calls.
    std::string FeedFunction() const;
};

// The place, ACS county and county feeds: a state, then a name of that state, then a field; the
// key is NAME|STATE.
struct NameFeedDialogDef {
    // Every field is a plain C string or number, so a definition can be a constant-initialized
    // namespace-scope object such as the three declared below.
    const char* form;          // frmInsertPlaceData, ...
    const char* table;         // QIPACSPlaceData, ...
    const char* nameColumn;    // Name or County
    const char* nameLabel;     // Label2 or Label3
    const char* labelCaption;  // "Place:" or "County:"
    const char* nameList;      // cmbCity or cmbCounty
    const char* missingName;   // the message for a missing name
    double width;
};
// These constants are what Factories binds by reference into its name-feed factories, so they must
// live as long as those factories.
extern const NameFeedDialogDef kPlaceDialog;
extern const NameFeedDialogDef kACSCountyDialog;
extern const NameFeedDialogDef kCountyDialog;

// One class serves three feeds; only def differs between them.
class frmInsertNameData : public PickListDialogForm {
  public:
    explicit frmInsertNameData(const NameFeedDialogDef& def);
    ~frmInsertNameData() override;

    std::string DataFeed;
    std::string AppDBString;
    void SetDataFeed(const std::string& feed) override { DataFeed = feed; }
    void LoadFields() override;

    // A reference, so the definition passed to the constructor must outlive the dialog. It is
    // declared before lblName and cmbName, so it is already bound when they are constructed.
    const NameFeedDialogDef& def;
    forms::Label Label1{*this, "Label1"};
    forms::ComboBox cmbState{*this, "cmbState"};
    // Unlike the other controls, these two have no default initializer, because their designer
    // names vary per definition; the constructor's initializer list has to build them.
    forms::Label lblName;
    forms::ComboBox cmbName;
    forms::ListView ListView1{*this, "ListView1"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

  protected:
    void Designer() override;
    void Form_Load() override;
    void Form_Unload(int16_t& cancel) override;

  private:
    void StateClick();
    void OkAction();
    // Held while the dialog is loaded; CloseDialogConnection closes it if open and resets it to
    // null.
    runtime::Ref<ado::Connection> connection_;
};

// A feed dialog with dependent lists: state, then city and county.
class frmInsertCityData : public PickListDialogForm {
  public:
    frmInsertCityData();
    ~frmInsertCityData() override;

    std::string DataFeed;
    std::string AppDBString;
    void SetDataFeed(const std::string& feed) override { DataFeed = feed; }
    void LoadFields() override;

    forms::Label Label1{*this, "Label1"};
    forms::ComboBox cmbState{*this, "cmbState"};
    forms::Label Label2{*this, "Label2"};
    forms::ComboBox cmbCity{*this, "cmbCity"};
    forms::Label lblCounty{*this, "lblCounty"};
    forms::ComboBox cmbCounty{*this, "cmbCounty"};
    forms::ListView ListView1{*this, "ListView1"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

  protected:
    void Designer() override;
    void Form_Load() override;
    void Form_Unload(int16_t& cancel) override;

  private:
    // The Click handlers of the dependent lists refill the list that follows them.
    void StateClick();
    void CityClick();
    void OkAction();
    runtime::Ref<ado::Connection> connection_;
};

// ---- ZIP list and find ZIP -----------------------------------------------------------------
inline constexpr const char* kZipListNothingFound =
    "No zip codes were found for the selected state, county and city.";

class frmInsertZipList : public PickListDialogForm {
  public:
    frmInsertZipList();
    ~frmInsertZipList() override;

    // Loadvars is the only launcher hook this dialog takes; SetDataFeed and LoadFields still raise
    // 438.
    void Loadvars() override;

    forms::Label Label1{*this, "Label1"};
    forms::ComboBox cmbState{*this, "cmbState"};
    forms::Label Label3{*this, "Label3"};
    forms::ComboBox cmbCounty{*this, "cmbCounty"};
    forms::Label Label2{*this, "Label2"};
    forms::ComboBox cmbCity{*this, "cmbCity"};
    forms::Label Label5{*this, "Label5"};
    forms::TextBox txtNumber{*this, "txtNumber"};
    forms::Label Label4{*this, "Label4"};
    forms::ComboBox cmbResultOut{*this, "cmbResultOut"};
    forms::CheckBox chkShowZip{*this, "chkShowZip"};
    forms::Label Label6{*this, "Label6"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

    // Together these match the canada/canadaPath pair that the list helpers in frame.cpp take;
    // false leaves the US table alone.
    bool Canada_flg = false;
    std::string CDataPath;

  protected:
    void Designer() override;
    void Form_Load() override;
    void Form_Unload(int16_t& cancel) override;

  private:
    void StateClick();
    void CountyClick();
    void OkAction();
    runtime::Ref<ado::Connection> connection_;
};

// Overrides none of the three launcher hooks, so a launcher only sets objExcel on it and shows it.
class frmInsertFindZipData : public PickListDialogForm {
  public:
    frmInsertFindZipData();
    ~frmInsertFindZipData() override;

    forms::Label Label1{*this, "Label1"};
    forms::ComboBox cmbState{*this, "cmbState"};
    forms::Label Label2{*this, "Label2"};
    forms::ComboBox cmbCity{*this, "cmbCity"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

    bool Canada_flg = false;
    std::string CDataPath;

  protected:
    void Designer() override;
    void Form_Load() override;
    void Form_Unload(int16_t& cancel) override;

  private:
    void StateClick();
    void OkAction();
    runtime::Ref<ado::Connection> connection_;
};

// ---- distances and closest ZIP -----------------------------------------------------------
class frmInsertZipCodeDistanceData : public FormulaDialogForm {
  public:
    frmInsertZipCodeDistanceData();

    void LoadFields() override;
    void Loadvars() override;

    forms::Label lblInstructions{*this, "lblInstructions"};
    forms::Label Label1{*this, "Label1"};
    forms::TextBox txtZipCode1{*this, "txtZipCode1"};
    forms::Label Label2{*this, "Label2"};
    forms::TextBox txtZipCode2{*this, "txtZipCode2"};
    forms::ComboBox cmbDistanceIn{*this, "cmbDistanceIn"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

    // Defaults to false.
    bool Canada_flg = false;

  protected:
    void Designer() override;
    void Form_Load() override;

  private:
    void OkAction();
};

// Works from typed coordinates rather than ZIP codes, so unlike its neighbours it has no
// Canada_flg.
class frmInsertDistanceWPData : public FormulaDialogForm {
  public:
    frmInsertDistanceWPData();

    void LoadFields() override;
    void Loadvars() override;

    forms::Label lblInstructions{*this, "lblInstructions"};
    forms::Frame Frame1{*this, "Frame1"};
    // Frame1 and Frame2 are each declared ahead of the controls they parent, for the same
    // declaration-order reason as in frmInsertCFData.
    forms::Label Label1{*this, "Label1", &Frame1};
    forms::TextBox txtLatitude1{*this, "txtLatitude1", &Frame1};
    forms::Label Label2{*this, "Label2", &Frame1};
    forms::TextBox txtLongitude1{*this, "txtLongitude1", &Frame1};
    forms::Frame Frame2{*this, "Frame2"};
    forms::Label Label3{*this, "Label3", &Frame2};
    forms::TextBox txtLatitude2{*this, "txtLatitude2", &Frame2};
    forms::Label Label4{*this, "Label4", &Frame2};
    forms::TextBox txtLongitude2{*this, "txtLongitude2", &Frame2};
    forms::ComboBox cmbDistanceIn{*this, "cmbDistanceIn"};
    forms::Label Label5{*this, "Label5"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

  protected:
    void Designer() override;
    void Form_Load() override;

  private:
    void OkAction();
};

class frmInsertClosestZipData : public FormulaDialogForm {
  public:
    frmInsertClosestZipData();

    void LoadFields() override;
    void Loadvars() override;

    forms::Label lblInstructions{*this, "lblInstructions"};
    forms::Label Label1{*this, "Label1"};
    forms::TextBox txtZipCode1{*this, "txtZipCode1"};
    forms::Label Label2{*this, "Label2"};
    forms::TextBox txtZipCode2{*this, "txtZipCode2"};
    forms::Label Label4{*this, "Label4"};
    forms::Label Label3{*this, "Label3"};
    forms::ComboBox cmbDistanceIn{*this, "cmbDistanceIn"};
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};

    bool Canada_flg = false;

  protected:
    void Designer() override;
    void Form_Load() override;

  private:
    void OkAction();
};

// The names of the dialogs this library provides, as LoadFormulaDialog takes them.
bool IsProvidedFormulaDialog(const std::string& name);

}  // namespace qip
