#pragma once
// cMenus builds a Windows menu whose items it draws itself, in the 3-D or the XP look, keeps one
// clsStoreMenu record per item, answers the menu messages of the window it subclasses, and turns
// key presses into item clicks through the keyboard hook that all its objects share.
//
// Items are addressed by their 1-based place in the order they were added (the item index), by
// key (the last item whose key matches without regard to case), or, inside, by command
// identifier. An index that names no item makes a getter return the empty value and a setter do
// nothing. No window procedure, hook or drawing step raises: a step that fails is passed over.
#include <cstdint>
#include <string>
#include <vector>

#include "menus/mem_dc.h"
#include "menus/super_class.h"
#include "platform/forms/forms.h"
#include "platform/win32/menu.h"
#include "runtime/event.h"
#include "runtime/variant.h"

namespace qip {

enum MenuCheckedStyle : int32_t { mcs_Normal = 0, mcs_Radio = 1, mcs_Icon = 2 };
enum MenuDrawStyle : int32_t { mds_3D = 0, mds_XP = 1 };
enum SpecialColors : int32_t {
    SC_XPBack = 16251903,
    SC_XPBorder = 7021576,
    SC_XPHighlight = 14073525,
    SC_XPFill = 14604246,
    SC_XPShadow = 10260108,
    SC_XPMargin = 14080990,
    SC_XPDarkFill = 11899524,
    SC_XPDisabled = 10856101
};
enum MenuOwnerDrawFlags : int32_t {
    modf_Highlighted = 0,
    modf_Checked = 1,
    modf_Enabled = 2,
    modf_TopMenu = 3,
    modf_Clicked = 4
};
enum ShowPopupMenuConstants : int32_t {
    TPM_CENTERALIGN = 4,
    TPM_LEFTALIGN = 0,
    TPM_LEFTBUTTON = 0,
    TPM_RIGHTALIGN = 8,
    TPM_RIGHTBUTTON = 2,
    TPM_HORIZONTAL = 0,
    TPM_VERTICAL = 64,
    TPM_RECURSE = 1,
    TPM_HORPOSANIMATION = 1024,
    TPM_HORNEGANIMATION = 2048,
    TPM_VERPOSANIMATION = 4096,
    TPM_VERNEGANIMATION = 8192,
    TPM_NOANIMATION = 16384
};

// One menu item's record: fields only.
class clsStoreMenu : public runtime::Object {
  public:
    std::string TypeName() const override { return "clsStoreMenu"; }

    int32_t ID = 0;
    int32_t OwnerDrawID = 0;
    std::string Caption;
    std::string Name;
    std::string HelpText;
    std::string Image;
    int32_t ParentHandle = 0;
    std::string KeyAccel;
    bool OwnerDraw = false;
    int32_t CheckedStyle = mcs_Normal;
    bool HasSub = false;
    bool AtRunTime = false;
    int32_t OwnerDrawData = 0;
    int32_t Index = 0;
    int32_t Break = 0;
    win::HMENU hMenu = 0;
    bool Separator = false;
    bool TopMenu = false;
    win::HMENU hSubMenu = 0;
    int32_t ParentID = 0;
    bool DestroyMe = false;
    std::string AccelChar;
    std::string Description;
    std::string Tag;
    bool InVisible = false;
};

class cMenus : public ISuperClass {
  public:
    cMenus();
    ~cMenus() override;
    std::string TypeName() const override { return "cMenus"; }

    using Variant = runtime::Variant;
    static Variant Missing() { return Variant::Missing(); }

    // ---- events ----
    runtime::Event<int32_t> MenuHighlight;
    runtime::Event<> MenuExit;
    // Cancel, Index, hDC, bSelected, X1, Y1, X2, Y2.
    runtime::Event<bool&, int32_t, win::HDC, bool, int32_t, int32_t, int32_t, int32_t> DrawItem;
    // Cancel, Index, rWidth, rHeight.
    runtime::Event<bool&, int32_t, int32_t&, int32_t&> MeasureItem;
    runtime::Event<int32_t> Click;

    // ---- object-wide properties ----
    int32_t CurrentMenuIndex() const { return currentMenuIndex_; }
    void CurrentMenuIndex(int32_t v) { currentMenuIndex_ = v; }
    forms::ImageList* ImageList() const { return imageList_; }
    void ImageList(forms::ImageList* list) { imageList_ = list; }
    int32_t DrawStyle() const { return drawStyle_; }
    void DrawStyle(int32_t style);
    int32_t RightToLeft() const { return rightToLeft_ ? -1 : 0; }
    void RightToLeft(int32_t v) { rightToLeft_ = v != 0; }
    bool ConsumeKeys() const { return consumeKeys_; }
    void ConsumeKeys(bool v) { consumeKeys_ = v; }
    int32_t BackColor() const { return backColor_; }
    void BackColor(int32_t v) { backColor_ = v; }
    int32_t ForeColor() const { return foreColor_; }
    void ForeColor(int32_t v) { foreColor_ = v; }
    int32_t HighlightColor() const { return highlightColor_; }
    void HighlightColor(int32_t v) { highlightColor_ = v; }
    int32_t HighlightForeColor() const { return highlightForeColor_; }
    void HighlightForeColor(int32_t v) { highlightForeColor_ = v; }
    win::HWND hWndKeyOwner() const { return hWndKeyOwner_; }
    void hWndKeyOwner(win::HWND v) { hWndKeyOwner_ = v; }
    runtime::Ref<forms::StdFont> Font() const { return font_; }
    void Font(runtime::Ref<forms::StdFont> font);
    bool ItemOwnerDrawAll() const { return itemOwnerDrawAll_; }
    void ItemOwnerDrawAll(bool v) { itemOwnerDrawAll_ = v; }
    runtime::Ref<forms::StdPicture> BackGroundPicture() const { return backGroundPicture_; }
    void BackGroundPicture(runtime::Ref<forms::StdPicture> picture);
    int32_t ItemCount() const { return int32_t(items_.size()); }
    win::HMENU Handle() const { return handle_; }
    int32_t ItemHeight() const { return itemHeight_; }  // standard item height in pixels
    // The record of the item at the index; nullptr outside 1 to ItemCount.
    const clsStoreMenu* ItemRecord(int32_t index) const { return At(index); }

    // ---- per-item accessors (Index omitted: CurrentMenuIndex) ----
    std::string ItemImage(const Variant& Index = Missing()) const;
    void ItemImage(const Variant& Index, const std::string& v);
    std::string ItemHelpText(const Variant& Index = Missing()) const;
    void ItemHelpText(const Variant& Index, const std::string& v);
    std::string ItemCaption(const Variant& Index = Missing()) const;
    void ItemCaption(const Variant& Index, const std::string& v);
    bool ItemBreak(const Variant& Index = Missing()) const;
    void ItemBreak(const Variant& Index, bool v);
    bool ItemSeparator(const Variant& Index = Missing()) const;
    void ItemSeparator(const Variant& Index, bool v);
    bool ItemEnabled(const Variant& Index = Missing()) const;
    void ItemEnabled(const Variant& Index, bool v);
    bool ItemChecked(const Variant& Index = Missing()) const;
    void ItemChecked(const Variant& Index, bool v);
    // Index is the item list's own: a 1-based place or an identifier key such as "100#".
    std::string HelpText(const Variant& Index) const;
    void HelpText(const Variant& Index, const std::string& v);
    bool ItemOwnerDraw(const Variant& Index = Missing()) const;
    void ItemOwnerDraw(const Variant& Index, bool v);
    int32_t ItemOwnerDrawID(const Variant& Index = Missing()) const;
    void ItemOwnerDrawID(const Variant& Index, int32_t v);
    int32_t ItemOwnerDrawData(const Variant& Index = Missing()) const;
    void ItemOwnerDrawData(const Variant& Index, int32_t v);
    std::string ItemDescription(const Variant& Index = Missing()) const;
    void ItemDescription(const Variant& Index, const std::string& v);
    std::string ItemTag(const Variant& Index = Missing()) const;
    void ItemTag(const Variant& Index, const std::string& v);
    std::string ItemKeyAccel(const Variant& Index = Missing()) const;
    void ItemKeyAccel(const Variant& Index, const std::string& v);
    int32_t ItemCheckedStyle(const Variant& Index = Missing()) const;
    void ItemCheckedStyle(const Variant& Index, int32_t v);
    // Index taken unchanged; outside 1 to ItemCount raises 9.
    std::string ItemKey(int32_t Index) const;
    bool ItemTopMenu(const Variant& Index = Missing()) const;
    int32_t ItemID(const Variant& Index = Missing()) const;
    int32_t ItemParentID(const Variant& Index = Missing()) const;
    bool ItemParentIndex(const Variant& Index = Missing()) const;

    // ---- lookups ----
    int32_t IndexForKey(const Variant& Key) const;
    int32_t IndexForID(int32_t ID) const;
    int32_t IndexForKeyAccel(const std::string& KeyAccel) const;

    // ---- building and changing ----
    bool CreateFromNothing(const Variant& hWnd = Missing());
    void CreateFromForm(forms::Form* oForm, bool TopMenus = true);
    Variant BuildOn(win::HWND hWnd);
    int32_t AddItem(int32_t Parent, const std::string& Caption = {},
                    const Variant& KeyAccel = Missing(), const Variant& Before = Missing(),
                    const Variant& Key = Missing(), bool Enabled = true, bool Checked = false,
                    int32_t CheckedStyle = mcs_Normal, const Variant& Image = Missing(),
                    const Variant& HelpText = Missing(), bool OwnerDraw = false,
                    const Variant& OwnerDrawID = Missing(),
                    const Variant& OwnerDrawData = Missing(), bool Break = false,
                    const Variant& Description = Missing());
    bool ReplaceItem(const Variant& Index);
    bool RemoveItem(const Variant& Index);

    // ---- the popup ----
    int32_t PopUpMenu(const Variant& Index = Missing(), const Variant& x = Missing(),
                      const Variant& y = Missing(), int32_t Options = 0);

    // ---- accelerators and the shortcut file ----
    bool SaveShortcuts(const std::string& Filename);
    bool LoadShortcuts(const std::string& Filename);
    bool AccelPressed(int32_t lLong);
    bool KeyAccelPressed(const std::string& lStr);
    const std::string& AccelList() const { return accelList_; }

    // ---- ISuperClass ----
    void Before(int32_t& lHandled, win::LRESULT& lReturn, win::HWND hWnd, win::UINT uMsg,
                win::WPARAM wParam, win::LPARAM lParam) override;
    void After(win::LRESULT& lReturn, win::HWND hWnd, win::UINT uMsg, win::WPARAM wParam,
               win::LPARAM lParam) override;

    // ---- colour arithmetic of the drawing ----
    int32_t LighterOrDarker(int32_t color);
    static void RGBToHSL(int32_t red, int32_t green, int32_t blue, float& h, float& s, float& l);
    static void HSLToRGB(float h, float s, float l, int32_t& red, int32_t& green, int32_t& blue);
    // The accelerator text an item shows: the part before the first "|".
    static std::string AccelDisplayText(const std::string& keyAccel);

  private:
    using Record = runtime::Ref<clsStoreMenu>;

    clsStoreMenu* At(int32_t index) const;  // nullptr outside 1..count
    // The last item whose Name is the text (without regard to case), a number too; 0 when none.
    int32_t IndexForName(const std::string& name) const;
    clsStoreMenu* Addressed(const Variant& Index) const;
    clsStoreMenu* ForID(uint32_t id) const;  // by identifier key
    clsStoreMenu* ListEntry(const Variant& Index) const;
    bool MenuInfo(const clsStoreMenu& r, win::MENUITEMINFO& info) const;
    void WriteMenuInfo(const clsStoreMenu& r, win::MENUITEMINFO& info) const;
    void DrawBarIfTop(const clsStoreMenu& r) const;

    void StartSubclassing();
    void WalkMenu(win::HMENU menu, int32_t parentID, bool makeOwnerDrawn);
    Record ItemFromMenuInfo(win::HMENU menu, int32_t p, int32_t parentID, bool makeOwnerDrawn);
    int32_t NextItemID();
    void SetItemCaption(int32_t index, const std::string& text);
    void ShiftItemPositions(win::HMENU menu, int32_t position, int32_t delta);
    void MarkChildrenForDestroy(int32_t id);
    void ReplaceAllItems();

    void OnCommand(win::WPARAM wParam, win::LPARAM lParam);
    void OnMenuSelect(win::WPARAM wParam, win::LPARAM lParam);
    win::LRESULT OnMenuChar(win::HMENU menu, uint16_t code);
    void RaiseClickForID(int32_t id);
    // The index an event reports for the item: its own for an item without a key, else the
    // last item of its key.
    int32_t EventIndex(const clsStoreMenu& r) const;

    bool OnMeasureItem(win::WPARAM wParam, win::LPARAM lParam);
    bool OnDrawItem(win::WPARAM wParam, win::LPARAM lParam);
    void MeasureItemSize(const clsStoreMenu& r, win::UINT& width, win::UINT& height) const;
    runtime::Ref<cMemDC> BeginItem(const win::DRAWITEMSTRUCT& dis, Record& r);
    void Draw3DItem(const win::DRAWITEMSTRUCT& dis);
    void DrawXPItem(const win::DRAWITEMSTRUCT& dis);
    void DrawMark(cMemDC& D, const clsStoreMenu& r, int32_t left, int32_t right, int32_t H,
                  int32_t color, bool& markDrawn) const;
    runtime::Ref<forms::StdPicture> ItemPicture(const clsStoreMenu& r) const;
    runtime::Ref<forms::StdPicture> ShadowImage(const runtime::Ref<forms::StdPicture>& p) const;
    void UpdateItemHeight();

    bool SetItemKeyAccel(int32_t index, const std::string& text);
    void AddAccelText(const std::string& t);
    void RemoveAccelText(const std::string& t);
    bool AccelTextInUse(const std::string& t) const;

    win::HMENU handle_ = 0;
    win::HWND ownerWindow_ = 0;
    bool menuCreated_ = false;
    bool menuBarMode_ = false;
    std::vector<forms::Control*> formMenus_;
    int32_t walkCount_ = 0;
    std::vector<Record> items_;
    int32_t currentMenuIndex_ = 0;
    forms::ImageList* imageList_ = nullptr;
    int32_t backColor_ = int32_t(0x80000004u);
    int32_t foreColor_ = int32_t(0x80000007u);
    int32_t highlightColor_ = int32_t(0x8000000Du);
    int32_t highlightForeColor_ = 0xFFFFFF;
    runtime::Ref<forms::StdFont> font_;
    int32_t drawStyle_ = mds_3D;
    bool rightToLeft_ = false;
    bool consumeKeys_ = true;
    win::HWND hWndKeyOwner_ = 0;
    bool itemOwnerDrawAll_ = false;
    runtime::Ref<forms::StdPicture> backGroundPicture_;
    bool hasBackPicture_ = false;
    int32_t backPictureWidth_ = 0, backPictureHeight_ = 0;
    int32_t itemHeight_ = 0;
    int32_t lastItemID_ = 0;
    std::string accelList_;
    runtime::Ref<cMemDC> measureDC_;
    runtime::Ref<cSuperClass> subclasser_;
    int32_t cacheIn_ = 0, cacheOut_ = 0;
    std::vector<win::HMENU> ownPopups_;  // made by CreateFromNothing, the replaced ones too
    mutable char textBuffer_[81] = {};   // the 80-character text buffer of the menu reads
};

// The keyboard hook that every cMenus object of the thread shares: it turns a key going down
// into an accelerator text and offers it to the objects in the order they enrolled.
namespace modSubClass {
void HookMenuKeys(cMenus* object);
void UnhookMenuKeys(cMenus* object);
win::LRESULT MenuKeyboardProc(int code, win::WPARAM wParam, win::LPARAM lParam);
// "Alt", "Ctrl", "Shift" joined by "+" and the key's name; empty for a key without a name.
std::string KeyAccelText(int32_t key, bool alt, bool ctrl, bool shift);
size_t EnrolledCount();
win::HHOOK Hook();
}  // namespace modSubClass

}  // namespace qip
