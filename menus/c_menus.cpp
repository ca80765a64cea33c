// cMenus: the item records and how items are addressed, the object's properties and per-item
// accessors, and building and changing its menus.
#include "menus/c_menus.h"

#include <cmath>
#include <cstring>

#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/strings.h"

namespace qip {

using runtime::IgnoreErrors;
using runtime::Variant;

namespace {

// Read mask for MenuInfo and ItemFromMenuInfo: state, identifier, submenu, and type with text.
constexpr win::UINT kMaskRead = win::MIIM_STATE | win::MIIM_ID | win::MIIM_SUBMENU | win::MIIM_TYPE;
// Mask for a new item in AddItem, without a submenu; an item gets one only when a child is added.
constexpr win::UINT kMaskNew = win::MIIM_STATE | win::MIIM_ID | win::MIIM_TYPE | win::MIIM_DATA;
// Everything ReplaceItem carries across the removal and re-insertion, submenu and check bitmaps
// included.
constexpr win::UINT kMaskAll = kMaskNew | win::MIIM_SUBMENU | win::MIIM_CHECKMARKS;
constexpr win::UINT kDisabled = 3;  // MFS_GRAYED and MFS_DISABLED together

// The identifier's key form, "100#" for 100; ListEntry compares string indexes with it, so "100#"
// addresses the item of identifier 100.
std::string IdKey(uint32_t id) {
    return std::to_string(id) + "#";
}

}  // namespace

// ---- life cycle -------------------------------------------------------------------------------

cMenus::cMenus() : measureDC_(runtime::Make<cMemDC>()), subclasser_(runtime::Make<cSuperClass>()) {
    // A 100 x 100 memory DC used to measure text; its font follows font_ so item heights match
    // what is drawn.
    measureDC_->Init(100, 100, 0, 0);
    font_ = measureDC_->SystemMenuFont();
    measureDC_->Font(font_);
    UpdateItemHeight();
    // The menu key hook is registered for this object and removed again in the destructor.
    modSubClass::HookMenuKeys(this);
    consumeKeys_ = true;
}

cMenus::~cMenus() {
    // The menus holding the records are destroyed while items_ still lists them.
    for (const Record& r : items_) win::DestroyMenu(r->hMenu);
    // The root popups this object made, the replaced ones included, go with it.
    for (win::HMENU popup : ownPopups_) win::DestroyMenu(popup);
    subclasser_ = nullptr;
    formMenus_.clear();
    items_.clear();
    measureDC_ = nullptr;
    imageList_ = nullptr;
    font_ = nullptr;
    backGroundPicture_ = nullptr;
    accelList_.clear();
    modSubClass::UnhookMenuKeys(this);
}

// ---- addressing -------------------------------------------------------------------------------

clsStoreMenu* cMenus::At(int32_t index) const {
    // Places are 1-based; 0, or anything past ItemCount, gives nullptr, which every accessor
    // treats as no item.
    return index >= 1 && index <= ItemCount() ? items_[size_t(index - 1)].get() : nullptr;
}

int32_t cMenus::IndexForKey(const Variant& Key) const {
    // A missing key means the current item, currentMenuIndex_.
    if (Key.IsMissing()) return currentMenuIndex_;
    try {
        if (runtime::IsNumeric(Key)) {
            double n = runtime::CDbl(Key);
            // The range check runs on the double before CLng, so huge numbers never reach the
            // conversion; 2.4 gives 2, and 0.4 gives 0.
            if (n < 0.5 || n > ItemCount() + 0.5) return 0;
            int32_t i = runtime::CLng(Variant(n));
            return i >= 1 && i <= ItemCount() ? i : 0;
        }
        // Any non-numeric key is a name; a conversion error anywhere gives 0.
        return IndexForName(runtime::CStr(Key));
    } catch (const runtime::Error&) {
        return 0;
    }
}

int32_t cMenus::IndexForName(const std::string& name) const {
    int32_t found = 0;
    // The loop does not stop at a match, so with two items of one name the later place wins; names
    // compare ignoring case.
    for (int32_t i = 1; i <= ItemCount(); ++i)
        if (runtime::IEquals(items_[size_t(i - 1)]->Name, name)) found = i;
    return found;
}

clsStoreMenu* cMenus::Addressed(const Variant& Index) const {
    return At(IndexForKey(Index));
}

clsStoreMenu* cMenus::ForID(uint32_t id) const {
    // Compares the key forms of identifiers, which matches exactly when the numbers match; the
    // first record in list order wins.
    std::string key = IdKey(id);
    for (const Record& r : items_)
        if (IdKey(uint32_t(r->ID)) == key) return r.get();
    return nullptr;
}

int32_t cMenus::IndexForID(int32_t ID) const {
    // The first place holding that identifier, or 0 when there is none.
    for (int32_t i = 1; i <= ItemCount(); ++i)
        if (items_[size_t(i - 1)]->ID == ID) return i;
    return 0;
}

// ---- object-wide properties -------------------------------------------------------------------

void cMenus::DrawStyle(int32_t style) {
    // An unchanged style costs nothing; a new one remeasures the height and re-inserts every item.
    if (style == drawStyle_) return;
    drawStyle_ = style;
    UpdateItemHeight();
    ReplaceAllItems();
}

void cMenus::Font(runtime::Ref<forms::StdFont> font) {
    if (!font) {
        font_ = measureDC_->SystemMenuFont();
    } else {
        // The font passed in is changed: its Bold is cleared before use.
        font->Bold = false;
        // A font with the current font's name is ignored, even when its size differs.
        if (font_ && font->Name == font_->Name) return;
        font_ = std::move(font);
    }
    // Both branches end here, so a null font always reapplies the system menu font.
    measureDC_->Font(font_);
    UpdateItemHeight();
    ReplaceAllItems();
    // The bar is redrawn only in menu-bar mode.
    if (menuBarMode_) win::DrawMenuBar(ownerWindow_);
}

void cMenus::BackGroundPicture(runtime::Ref<forms::StdPicture> picture) {
    backGroundPicture_ = std::move(picture);
    if (backGroundPicture_) {
        // Sizes are converted by the DC's HM2Pix and rounded to whole pixels; hasBackPicture_
        // records whether a picture is set.
        backPictureWidth_ =
            int32_t(std::nearbyint(measureDC_->HM2Pix(backGroundPicture_->Width())));
        backPictureHeight_ =
            int32_t(std::nearbyint(measureDC_->HM2Pix(backGroundPicture_->Height())));
        hasBackPicture_ = true;
    } else {
        hasBackPicture_ = false;
    }
}

// ---- per-item accessors -----------------------------------------------------------------------

bool cMenus::MenuInfo(const clsStoreMenu& r, win::MENUITEMINFO& info) const {
    // cch counts the member textBuffer_, which is cleared first, so each call overwrites the text
    // of the last.
    info.cbSize = 44;
    info.fMask = kMaskRead;
    info.dwTypeData = textBuffer_;
    info.cch = sizeof textBuffer_;
    std::memset(textBuffer_, 0, sizeof textBuffer_);
    // The 1 passed makes r.Index a position in r.hMenu, not an identifier; the result is false
    // when the call fails.
    return win::GetMenuItemInfo(r.hMenu, win::UINT(r.Index), 1, &info) != 0;
}

void cMenus::WriteMenuInfo(const clsStoreMenu& r, win::MENUITEMINFO& info) const {
    win::SetMenuItemInfo(r.hMenu, win::UINT(r.Index), 1, &info);
}

// Top items sit on the bar, which DrawMenuBar repaints so the change shows.
void cMenus::DrawBarIfTop(const clsStoreMenu& r) const {
    if (r.TopMenu) win::DrawMenuBar(ownerWindow_);
}

std::string cMenus::ItemImage(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->Image : std::string();
}
void cMenus::ItemImage(const Variant& Index, const std::string& v) {
    if (clsStoreMenu* r = Addressed(Index)) r->Image = v;
}

std::string cMenus::ItemHelpText(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->HelpText : std::string();
}
void cMenus::ItemHelpText(const Variant& Index, const std::string& v) {
    if (clsStoreMenu* r = Addressed(Index)) r->HelpText = v;
}

std::string cMenus::ItemCaption(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->Caption : std::string();
}
void cMenus::ItemCaption(const Variant& Index, const std::string& v) {
    // The caption goes through SetItemCaption for its accelerator letter, then ReplaceItem
    // re-inserts the item.
    int32_t i = IndexForKey(Index);
    if (!At(i)) return;
    SetItemCaption(i, v);
    ReplaceItem(Variant(i));
}

bool cMenus::ItemBreak(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    win::MENUITEMINFO info;
    // A failed read gives false, as a missing item does.
    return r && MenuInfo(*r, info) && (info.fType & win::MFT_MENUBREAK);
}
void cMenus::ItemBreak(const Variant& Index, bool v) {
    clsStoreMenu* r = Addressed(Index);
    if (!r) return;
    // Break is stored as -1 for true and 0 for false, while the menu's type bit is set or cleared.
    r->Break = v ? -1 : 0;
    win::MENUITEMINFO info;
    MenuInfo(*r, info);
    info.fType = v ? info.fType | win::MFT_MENUBREAK : info.fType & ~win::UINT(win::MFT_MENUBREAK);
    WriteMenuInfo(*r, info);
}

bool cMenus::ItemSeparator(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    win::MENUITEMINFO info;
    return r && MenuInfo(*r, info) && (info.fType & win::MFT_SEPARATOR);
}
void cMenus::ItemSeparator(const Variant& Index, bool v) {
    int32_t i = IndexForKey(Index);
    clsStoreMenu* r = At(i);
    // Only a change is applied; the record, the type bit and a re-insertion follow together.
    if (!r || r->Separator == v) return;
    r->Separator = v;
    win::MENUITEMINFO info;
    MenuInfo(*r, info);
    info.fType = v ? info.fType | win::MFT_SEPARATOR : info.fType & ~win::UINT(win::MFT_SEPARATOR);
    WriteMenuInfo(*r, info);
    ReplaceItem(Variant(i));
}

bool cMenus::ItemEnabled(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    win::MENUITEMINFO info;
    // Enabled unless both disabled bits are set: a state with only one of them still reads as
    // enabled.
    return r && MenuInfo(*r, info) && (info.fState & kDisabled) != kDisabled;
}
void cMenus::ItemEnabled(const Variant& Index, bool v) {
    clsStoreMenu* r = Addressed(Index);
    if (!r) return;
    win::MENUITEMINFO info;
    MenuInfo(*r, info);
    // Disabling sets both bits, and enabling clears both.
    info.fState = v ? info.fState & ~kDisabled : info.fState | kDisabled;
    WriteMenuInfo(*r, info);
    DrawBarIfTop(*r);
}

bool cMenus::ItemChecked(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    win::MENUITEMINFO info;
    return r && MenuInfo(*r, info) && (info.fState & win::MFS_CHECKED);
}
void cMenus::ItemChecked(const Variant& Index, bool v) {
    clsStoreMenu* r = Addressed(Index);
    if (!r) return;
    win::MENUITEMINFO info;
    MenuInfo(*r, info);
    info.fState = v ? info.fState | win::MFS_CHECKED : info.fState & ~win::UINT(win::MFS_CHECKED);
    WriteMenuInfo(*r, info);
}

// The item list's own index: a place, or an identifier key; nullptr when it names none.
clsStoreMenu* cMenus::ListEntry(const Variant& Index) const {
    try {
        // Numbers that are not strings are places; any string, even "3", is compared with
        // identifier keys such as "3#", ignoring case. Conversion errors give nullptr.
        if (runtime::IsNumeric(Index) && !Index.IsString()) return At(runtime::CLng(Index));
        std::string key = runtime::CStr(Index);
        for (const Record& x : items_)
            if (runtime::IEquals(IdKey(uint32_t(x->ID)), key)) return x.get();
    } catch (const runtime::Error&) {
    }
    return nullptr;
}

std::string cMenus::HelpText(const Variant& Index) const {
    // HelpText addresses items through ListEntry, unlike ItemHelpText, which takes names and the
    // current item.
    clsStoreMenu* r = ListEntry(Index);
    return r ? r->HelpText : std::string();
}
void cMenus::HelpText(const Variant& Index, const std::string& v) {
    if (clsStoreMenu* r = ListEntry(Index)) r->HelpText = v;
}

bool cMenus::ItemOwnerDraw(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r && r->OwnerDraw;
}
void cMenus::ItemOwnerDraw(const Variant& Index, bool v) {
    int32_t i = IndexForKey(Index);
    clsStoreMenu* r = At(i);
    if (!r || r->OwnerDraw == v) return;
    r->OwnerDraw = v;
    ReplaceItem(Variant(i));
}

int32_t cMenus::ItemOwnerDrawID(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->OwnerDrawID : 0;
}
void cMenus::ItemOwnerDrawID(const Variant& Index, int32_t v) {
    if (clsStoreMenu* r = Addressed(Index)) r->OwnerDrawID = v;
}

int32_t cMenus::ItemOwnerDrawData(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->OwnerDrawData : 0;
}
void cMenus::ItemOwnerDrawData(const Variant& Index, int32_t v) {
    if (clsStoreMenu* r = Addressed(Index)) r->OwnerDrawData = v;
}

std::string cMenus::ItemDescription(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->Description : std::string();
}
void cMenus::ItemDescription(const Variant& Index, const std::string& v) {
    if (clsStoreMenu* r = Addressed(Index)) r->Description = v;
}

std::string cMenus::ItemTag(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->Tag : std::string();
}
void cMenus::ItemTag(const Variant& Index, const std::string& v) {
    if (clsStoreMenu* r = Addressed(Index)) r->Tag = v;
}

std::string cMenus::ItemKeyAccel(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->KeyAccel : std::string();
}

int32_t cMenus::ItemCheckedStyle(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->CheckedStyle : 0;
}
void cMenus::ItemCheckedStyle(const Variant& Index, int32_t v) {
    if (clsStoreMenu* r = Addressed(Index)) r->CheckedStyle = v;
}

std::string cMenus::ItemKey(int32_t Index) const {
    clsStoreMenu* r = At(Index);
    // Unlike the other accessors, a bad place raises a subscript error instead of giving an empty
    // value.
    if (!r) runtime::Raise(runtime::errSubscript);
    return r->Name;
}

bool cMenus::ItemTopMenu(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r && r->TopMenu;
}

int32_t cMenus::ItemID(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->ID : 0;
}

int32_t cMenus::ItemParentID(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    return r ? r->ParentID : 0;
}

bool cMenus::ItemParentIndex(const Variant& Index) const {
    clsStoreMenu* r = Addressed(Index);
    // True when ParentID names a recorded item; for top items that holds only if an item of
    // identifier 0, such as a walked separator, was recorded.
    return r && IndexForID(r->ParentID) != 0;
}

// ---- building ---------------------------------------------------------------------------------

void cMenus::StartSubclassing() {
    // These six messages are registered before SubClass attaches to ownerWindow_.
    for (win::UINT msg : {win::WM_MEASUREITEM, win::WM_DRAWITEM, win::WM_ERASEBKGND,
                          win::WM_MENUSELECT, win::WM_COMMAND, win::WM_MENUCHAR})
        subclasser_->AddMsg(msg, true);
    subclasser_->SubClass(ownerWindow_, this, false);
}

bool cMenus::CreateFromNothing(const Variant& hWnd) {
    if (menuCreated_) return false;
    // The popup is made and recorded before the window check, so a call without hWnd still makes
    // one; ownPopups_ lets the destructor free each of them.
    handle_ = win::CreatePopupMenu();
    ownPopups_.push_back(handle_);
    if (hWnd.IsMissing()) return false;
    // A value that does not convert leaves ownerWindow_ as it was, and subclassing still starts on
    // it.
    IgnoreErrors([&] { ownerWindow_ = win::HWND(uint32_t(runtime::CLng(hWnd))); });
    StartSubclassing();
    menuCreated_ = true;
    // Always false, whether or not the menu was made.
    return false;
}

void cMenus::CreateFromForm(forms::Form* oForm, bool) {
    if (menuCreated_ || !oForm) return;
    ownerWindow_ = oForm->hWnd();
    // Keys are taken from the same window that owns the bar.
    hWndKeyOwner_ = ownerWindow_;
    menuBarMode_ = true;
    formMenus_.clear();
    // Menu controls are collected in the form's control order; WalkMenu pairs them with items by
    // walk order.
    for (forms::Control* c : oForm->Controls())
        if (c->TypeName() == "Menu") formMenus_.push_back(c);
    handle_ = win::GetMenu(ownerWindow_);
    rightToLeft_ = false;  // the forms have no right-to-left setting
    // handle_ is set before the walk because ItemFromMenuInfo marks items held directly by it as
    // TopMenu.
    WalkMenu(handle_, 0, true);
    StartSubclassing();
    menuCreated_ = true;
}

void cMenus::WalkMenu(win::HMENU menu, int32_t parentID, bool makeOwnerDrawn) {
    int count = win::GetMenuItemCount(menu);
    for (int32_t p = 0; p < count; ++p) {
        Record r = ItemFromMenuInfo(menu, p, parentID, makeOwnerDrawn);
        ++walkCount_;
        // walkCount_ numbers items in depth-first order, each parent before its children: the
        // third item met takes the third menu control's Tag and Name.
        if (menuBarMode_ && walkCount_ >= 1 && size_t(walkCount_) <= formMenus_.size()) {
            forms::Control* c = formMenus_[size_t(walkCount_ - 1)];
            r->Tag = c->Tag();
            r->Name = c->Name();
        }
        // Two items of one identifier (separators of identifier 0): the first is recorded.
        if (!ForID(uint32_t(r->ID))) items_.push_back(r);
        // The submenu is walked right after its parent, with the parent's ID as ParentID; HasSub
        // is set on the record even when a duplicate was not kept.
        win::HMENU sub = win::GetSubMenu(menu, p);
        if (sub) {
            r->HasSub = true;
            WalkMenu(sub, r->ID, true);
        }
    }
}

cMenus::Record cMenus::ItemFromMenuInfo(win::HMENU menu, int32_t p, int32_t parentID,
                                        bool makeOwnerDrawn) {
    // 81 bytes with cch 80 leave room for the terminator; longer texts are cut.
    char buffer[81] = {};
    win::MENUITEMINFO info;
    info.fMask = kMaskRead;
    info.dwTypeData = buffer;
    info.cch = 80;
    win::GetMenuItemInfo(menu, win::UINT(p), 1, &info);
    Record r = runtime::Make<clsStoreMenu>();
    r->ID = int32_t(info.wID);
    r->ParentID = parentID;
    r->Separator = info.fType & win::MFT_SEPARATOR;
    std::string text;
    // Owner-drawn and separator items yield no text here, so their caption stays empty.
    if (!(info.fType & (win::MFT_OWNERDRAW | win::MFT_SEPARATOR)))
        text.assign(buffer, std::min<size_t>(info.cch, std::strlen(buffer)));
    size_t tab = text.find('\t');
    // "Open\tCtrl+O" gives caption "Open" and KeyAccel "Ctrl+O"; "A\tB\tC" keeps only "B" as the
    // accelerator.
    if (tab != std::string::npos) {
        r->Caption = text.substr(0, tab);
        size_t second = text.find('\t', tab + 1);
        r->KeyAccel = second == std::string::npos ? text.substr(tab + 1)
                                                  : text.substr(tab + 1, second - tab - 1);
    } else {
        r->Caption = text;
    }
    r->hSubMenu = info.hSubMenu;
    r->hMenu = menu;
    r->Index = p;
    // Top means held directly by handle_; items in submenus are never top.
    r->TopMenu = menu == handle_;
    r->CheckedStyle = mcs_Normal;
    if (makeOwnerDrawn) {
        // The item is rewritten as owner-drawn with no text pointer, using the same mask as the
        // read.
        info.fType |= win::MFT_OWNERDRAW;
        info.dwTypeData = nullptr;
        win::SetMenuItemInfo(menu, win::UINT(p), 1, &info);
    }
    return r;
}

Variant cMenus::BuildOn(win::HWND hWnd) {
    if (menuCreated_) return Variant();
    ownerWindow_ = hWnd;
    StartSubclassing();
    // The menu made by CreateFromNothing becomes the window's bar; once menuCreated_ is set, later
    // calls return at once.
    win::SetMenu(ownerWindow_, handle_);
    win::DrawMenuBar(ownerWindow_);
    menuCreated_ = true;
    return Variant();
}

int32_t cMenus::NextItemID() {
    // Identifiers start at 100: the first call gives 100, the next 101.
    if (lastItemID_ == 0) lastItemID_ = 99;
    return ++lastItemID_;
}

void cMenus::SetItemCaption(int32_t index, const std::string& text) {
    clsStoreMenu* r = At(index);
    if (!r) return;
    r->Caption = text;
    size_t amp = text.find('&');
    // The letter after the first "&" becomes AccelChar, upper-cased: "Sa&ve" gives "V". "A&&B" and
    // a trailing "&" give none, and the old AccelChar is then kept.
    if (amp != std::string::npos && amp + 1 < text.size() && text[amp + 1] != '&')
        r->AccelChar = runtime::UCase(runtime::Chr(runtime::AscW(text.substr(amp + 1))));
}

void cMenus::ShiftItemPositions(win::HMENU menu, int32_t position, int32_t delta) {
    // Keeps each record's Index equal to its position after an insertion (+1) or a removal (-1) in
    // that menu; records of other menus are untouched.
    for (const Record& r : items_)
        if (r->hMenu == menu && r->Index >= position) r->Index += delta;
}

int32_t cMenus::AddItem(int32_t Parent, const std::string& Caption, const Variant& KeyAccel,
                        const Variant& Before, const Variant& Key, bool Enabled, bool Checked,
                        int32_t CheckedStyle, const Variant& Image, const Variant& HelpText,
                        bool OwnerDraw, const Variant& OwnerDrawID, const Variant& OwnerDrawData,
                        bool Break, const Variant& Description) {
    // A caption of "-", with any spaces around it, makes a separator.
    bool separator = runtime::Trim(Caption) == "-";
    win::HMENU target = 0;
    bool barItem = false;
    int32_t parentID = 0;
    if (Parent != 0) {
        clsStoreMenu* p = At(Parent);
        // A parent place that names no item adds nothing and returns 0.
        if (!p) return 0;
        parentID = p->ID;
        win::MENUITEMINFO info;
        info.fMask = win::MIIM_SUBMENU;
        win::GetMenuItemInfo(p->hMenu, win::UINT(p->Index), 1, &info);
        // A parent without a submenu gets a new popup, attached below and recorded in the parent's
        // hSubMenu.
        if (!info.hSubMenu) {
            info.hSubMenu = win::CreatePopupMenu();
            p->hSubMenu = info.hSubMenu;
        }
        info.fMask = win::MIIM_SUBMENU;
        win::SetMenuItemInfo(p->hMenu, win::UINT(p->Index), 1, &info);
        target = info.hSubMenu;
    } else {
        target = handle_;
        // Top items join the bar only in menu-bar mode, so only then is the bar redrawn below.
        barItem = menuBarMode_;
    }
    if (!target) return 0;

    win::MENUITEMINFO info;
    info.fMask = kMaskNew;
    info.wID = win::UINT(NextItemID());
    // Every new item is owner-drawn in the menu, whatever the OwnerDraw argument, which only sets
    // the record's field.
    info.fType = win::MFT_OWNERDRAW | (separator ? win::UINT(win::MFT_SEPARATOR) : 0u) |
                 (Break ? win::UINT(win::MFT_MENUBREAK) : 0u);
    info.fState = (Checked ? win::UINT(win::MFS_CHECKED) : 0u) | (Enabled ? 0u : kDisabled);

    Record r = runtime::Make<clsStoreMenu>();
    r->ID = int32_t(info.wID);
    r->ParentID = parentID;
    r->hMenu = target;
    r->TopMenu = barItem;
    r->Separator = separator;
    r->CheckedStyle = CheckedStyle;
    r->OwnerDraw = OwnerDraw;
    // Each optional value is converted separately; one that does not convert leaves its field at
    // the default while the others still apply.
    IgnoreErrors([&] {
        if (!Key.IsMissing()) r->Name = runtime::CStr(Key);
    });
    IgnoreErrors([&] {
        if (!HelpText.IsMissing()) r->HelpText = runtime::CStr(HelpText);
    });
    IgnoreErrors([&] {
        // Description defaults to the help text, so this step must follow the HelpText step.
        r->Description = Description.IsMissing() ? r->HelpText : runtime::CStr(Description);
    });
    IgnoreErrors([&] {
        if (!Image.IsMissing()) r->Image = runtime::CStr(Image);
    });
    IgnoreErrors([&] {
        if (!OwnerDrawID.IsMissing()) r->OwnerDrawID = runtime::CLng(OwnerDrawID);
    });
    IgnoreErrors([&] {
        if (!OwnerDrawData.IsMissing()) r->OwnerDrawData = runtime::CLng(OwnerDrawData);
    });

    win::UINT position = win::UINT(-1);
    clsStoreMenu* b = Before.IsMissing() ? nullptr : Addressed(Before);
    // Before is honoured only when it sits in the same menu; otherwise the item goes to the end at
    // position (UINT)-1, and its Index is the current count.
    if (b && b->hMenu == target) {
        position = win::UINT(b->Index);
        // Items from Before's position onward move down one before the new record takes that
        // position.
        ShiftItemPositions(target, b->Index, +1);
        r->Index = int32_t(position);
    } else {
        r->Index = win::GetMenuItemCount(target);
    }
    items_.push_back(r);
    int32_t index = ItemCount();
    // SetItemCaption finds the record by its new place, the last one.
    SetItemCaption(index, Caption);
    IgnoreErrors([&] {
        if (!KeyAccel.IsMissing()) SetItemKeyAccel(index, runtime::CStr(KeyAccel));
    });
    // The result is the new item's 1-based place, or 0 when InsertMenuItem fails.
    int32_t result = win::InsertMenuItem(target, position, 1, &info) < 1 ? 0 : index;
    if (barItem) win::DrawMenuBar(ownerWindow_);
    return result;
}

bool cMenus::ReplaceItem(const Variant& Index) {
    clsStoreMenu* r = Addressed(Index);
    if (!r) return false;
    win::MENUITEMINFO info;
    info.fMask = kMaskAll;
    // The whole item, submenu included, is read first so the re-inserted item keeps its state,
    // type, data and submenu.
    win::GetMenuItemInfo(r->hMenu, win::UINT(r->Index), 1, &info);
    // Removal is by identifier and insertion is at the recorded position, so the other items end
    // up where they were.
    win::RemoveMenu(r->hMenu, win::UINT(r->ID), win::MF_BYCOMMAND);
    win::InsertMenuItem(r->hMenu, win::UINT(r->Index), 1, &info);
    // Always false.
    return false;
}

void cMenus::ReplaceAllItems() {
    for (int32_t i = 1; i <= ItemCount(); ++i) ReplaceItem(Variant(i));
}

void cMenus::MarkChildrenForDestroy(int32_t id) {
    for (const Record& r : items_) {
        // A DestroyMe flag that is already set stops a second visit, so each descendant is marked
        // once.
        if (r->ParentID != id || r->DestroyMe) continue;
        r->DestroyMe = true;
        MarkChildrenForDestroy(r->ID);
    }
}

bool cMenus::RemoveItem(const Variant& Index) {
    Record r = Addressed(Index);
    if (!r) return false;
    // The item leaves its menu by identifier; RemoveMenu does not destroy its submenu, which is
    // destroyed below.
    win::RemoveMenu(r->hMenu, win::UINT(r->ID), win::MF_BYCOMMAND);
    r->DestroyMe = true;
    bool wasTop = r->TopMenu;
    MarkChildrenForDestroy(r->ID);
    // Later siblings in the same menu move up one to match their new positions.
    ShiftItemPositions(r->hMenu, r->Index, -1);
    // The submenus below the item go; the menu that held it stays.
    for (const Record& x : items_)
        if (x->DestroyMe && x != r) win::DestroyMenu(x->hMenu);
    win::DestroyMenu(r->hSubMenu);
    // The item and all marked descendants leave the list in one pass.
    std::erase_if(items_, [](const Record& x) { return x->DestroyMe; });
    if (wasTop) win::DrawMenuBar(ownerWindow_);
    return false;
}

}  // namespace qip
