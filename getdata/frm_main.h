#pragma once
// frmMain: the Get Data dialog. The user picks a data feed, arranges the fields of the request
// in the selected list (with blank columns), and presses "Get Data", which validates the request
// and records the field list in the settings store.
#include <string>
#include <vector>

#include "controls/kp_buttons.h"
#include "menus/c_menus.h"
#include "platform/excel/excel.h"
#include "platform/forms/forms.h"

namespace qip {

class frmMain : public forms::Form {
  public:
    frmMain();

    // Set by the Get Data run before LoadFields.
    runtime::Ref<excel::Application> objExcel;
    // True after Cancel or any closing of the window, False after Get Data.
    bool Cancel = true;

    // Prepares the lists and fills the dialog; FirstIndexValue is accepted and not used.
    void LoadFields(std::string FirstIndexLocation, std::string FirstIndexValue);

    forms::PictureBox Picture1{*this, "Picture1"};
    forms::Frame Frame2{*this, "Frame2"};
    forms::ComboBox cmbDataFeed{*this, "cmbDataFeed", &Frame2};
    forms::Frame Frame3{*this, "Frame3"};
    forms::TextBox txtFirstIndexLocation{*this, "txtFirstIndexLocation", &Frame3};
    kpButtons_H cmdSettings{*this, "cmdSettings"};
    forms::Frame Frame1{*this, "Frame1"};
    kpButtons_H cmdAdd{*this, "cmdAdd", &Frame1};
    kpButtons_H cmdAddBlank{*this, "cmdAddBlank", &Frame1};
    kpButtons_H cmdRemove{*this, "cmdRemove", &Frame1};
    forms::ListView ListView1{*this, "ListView1", &Frame1};
    forms::ListView ListView2{*this, "ListView2", &Frame1};
    kpButtons_H cmdMoveUp{*this, "cmdMoveUp", &Frame1};
    kpButtons_H cmdMoveDown{*this, "cmdMoveDown", &Frame1};
    kpButtons_H cmdAddAll{*this, "cmdAddAll", &Frame1};
    kpButtons_H cmdRemoveAll{*this, "cmdRemoveAll", &Frame1};
    forms::Label Label3{*this, "Label3", &Frame1};
    forms::Label Label4{*this, "Label4", &Frame1};
    forms::Label Label5{*this, "Label5", &Frame1};
    forms::Label Label6{*this, "Label6", &Frame1};
    // Last in the tab order.
    kpButtons_H cmdOK{*this, "cmdOK"};
    kpButtons_H cmdCancel{*this, "cmdCancel"};
    forms::ImageList ImageList1{*this, "ImageList1"};

    // The text a drag from a list carries: "ListView1?" or "ListView2?" and the 1-based
    // positions of its highlighted items joined by "|".
    static std::string DragText(const forms::ListView& list);

  protected:
    void Designer() override;
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int16_t& cancel, int16_t unloadMode) override;

  private:
    // Checks the request; on False it has told the user and put the focus on the control at fault.
    bool ValidateRequest();
    void FillDataFeedList();
    void RestoreSelectedFields();
    void DataFeedClick();
    void GetDataClick();

    // Selected-fields list editing.
    bool FieldLimitAllows(int32_t adding);
    void AddClick();
    void AddAllClick();
    void AddBlankClick();
    void RemoveClick();
    void RemoveAllClick();
    void RemoveHighlighted();
    void MoveUpClick();
    void MoveDownClick();
    void DropOnAvailable(const runtime::Ref<forms::DataObject>& data);
    void DropOnSelected(const runtime::Ref<forms::DataObject>& data, float x, float y);
    void ShowRightClickMenu();
    void RightClickMenuClick(int32_t Index);

    // The selected list's right-click menu, while it is open.
    runtime::Ref<cMenus> RightClickMenu;

    bool LoadingFields = false;
    // The cell the request started from (the location LoadFields was given): relative R1C1
    // locations count from it, wherever the check has moved the selection since.
    runtime::Ref<excel::Range> StartCell;
};

// The dialog's single instance (the run loads, shows and unloads it).
frmMain& MainForm();

// Feed names and the texts the feed list shows for them ("QIPCensus" is "QIPCensus (2000)").
std::string FeedToShownText(const std::string& feed);
std::string ShownTextToFeed(const std::string& shown);

}  // namespace qip
