/*
 * Builds and removes the add-in's command bar controls in Excel. Each builder adds one control and
 * then sets its properties one at a time, each inside IgnoreErrors, so a property that fails is
 * skipped and the others are still tried. Each builder sets OnAction to the ProgId wrapped as
 * "!<ProgId>". A toolbar face of 1 is read from a BMP file in the library's own folder, which is
 * found through dladdr, and is pasted through the clipboard. The clipboard's bitmap or text is
 * saved before the paste and put back after it. Removal walks a snapshot of the "cell" bar's
 * controls and deletes those whose tag matches.
 */
#include "addin/mod_interface.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "addin/picture_file.h"
#include "platform/system/system.h"
#include "runtime/error.h"

namespace qip {

using runtime::IgnoreErrors;
namespace {

using runtime::Ref;
using runtime::Variant;

// A function-local static, so it is initialised on first use whatever the order of static
// initialisation. When it is empty, AddinFolder looks up the library's real folder.
std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

// For example, the ProgId "QIPLarkspan.cMenus" gives "!<QIPLarkspan.cMenus>".
std::string OnAction(const std::string& progId) {
    return "!<" + progId + ">";
}

// What the clipboard held, to put back after the face has been pasted through it.
struct ClipboardContent {
    std::optional<sys::Bitmap> bitmap;
    std::optional<std::string> text;

    // A bitmap takes precedence when the clipboard holds both kinds. When it holds neither, both
    // members stay empty, and PutBack then clears the clipboard.
    static ClipboardContent Take() {
        ClipboardContent c;
        if (sys::ClipboardHasBitmap())
            c.bitmap = sys::ClipboardGetBitmap();
        else if (sys::ClipboardHasText())
            c.text = sys::ClipboardGetText();
        return c;
    }
    void PutBack() const {
        if (bitmap)
            sys::ClipboardSetBitmap(*bitmap);
        else if (text)
            sys::ClipboardSetText(*text);
        else
            sys::ClipboardClear();
    }
};

}  // namespace

// dladdr on this function's own address gives the path of the shared object that contains it.
// canonical resolves links so that the parent is the real folder. When either step fails, the
// result is "." and the face file is looked for relative to the current directory.
std::string AddinFolder() {
    if (!FolderOverride().empty()) return FolderOverride();
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&AddinFolder), &info) && info.dli_fname) {
        std::error_code ec;
        auto path = std::filesystem::canonical(info.dli_fname, ec);
        if (!ec) return path.parent_path().string();
    }
    return ".";
}

void SetAddinFolderForTests(const std::string& folder) {
    FolderOverride() = folder;
}

bool CopyPictureToClipboard(const std::string& Path) {
    // When LoadPicture raises, ClipboardSetBitmap is never reached and the clipboard keeps what it
    // had. The result is true either way.
    IgnoreErrors([&] { sys::ClipboardSetBitmap(LoadPicture(Path)); });
    return true;
}

Ref<excel::CommandBarButton> AddToolbarButton(const Ref<excel::CommandBar>& Bar,
                                              const std::string& ProgId, const std::string& Caption,
                                              int16_t FaceId, const std::string& TooltipText,
                                              bool BeginGroup) {
    Ref<excel::CommandBarButton> button;
    IgnoreErrors([&] {
        button = Bar->Controls()->Add(excel::msoControlButton).As<excel::CommandBarButton>();
    });
    if (BeginGroup) IgnoreErrors([&] { button->SetBeginGroup(true); });
    IgnoreErrors([&] { button->SetStyle(excel::msoButtonIconAndCaption); });
    IgnoreErrors([&] { button->SetCaption(Caption); });
    // FaceId 1 means the add-in's own picture rather than a built-in face number.
    if (FaceId == 1) {
        // The face goes through the clipboard; the user's content is put back afterwards.
        ClipboardContent saved = ClipboardContent::Take();
        IgnoreErrors([&] {
            if (CopyPictureToClipboard(AddinFolder() + "/QIPRowcaster.bmp")) button->PasteFace();
        });
        saved.PutBack();
    } else {
        IgnoreErrors([&] { button->SetFaceId(FaceId); });
    }
    IgnoreErrors([&] { button->SetTooltipText(TooltipText); });
    IgnoreErrors([&] { button->SetVisible(true); });
    IgnoreErrors([&] { button->SetOnAction(OnAction(ProgId)); });
    return button;
}

Ref<excel::CommandBarButton> AddPopupButton(const Ref<excel::CommandBarControl>& Popup,
                                            const std::string& ProgId, const std::string& Caption) {
    Ref<excel::CommandBarButton> button;
    IgnoreErrors([&] {
        auto popup = Popup.As<excel::CommandBarPopup>();
        // A null control raises "object not set" and a control that is not a popup raises "type
        // mismatch". The enclosing IgnoreErrors drops either error, so button stays unset.
        if (!popup) runtime::Raise(Popup ? runtime::errTypeMismatch : runtime::errObjectNotSet);
        button = popup->Controls()->Add(excel::msoControlButton).As<excel::CommandBarButton>();
    });
    IgnoreErrors([&] { button->SetCaption(Caption); });
    IgnoreErrors([&] { button->SetOnAction(OnAction(ProgId)); });
    // The caption doubles as the tag, which is the key DeleteCellMenuItems matches on.
    IgnoreErrors([&] { button->SetTag(Caption); });
    return button;
}

Ref<excel::CommandBarPopup> AddSubPopup(const Ref<excel::CommandBarControl>& Popup,
                                        const std::string& /*ProgId*/, const std::string& Caption) {
    Ref<excel::CommandBarPopup> sub;
    IgnoreErrors([&] {
        auto popup = Popup.As<excel::CommandBarPopup>();
        if (!popup) runtime::Raise(Popup ? runtime::errTypeMismatch : runtime::errObjectNotSet);
        sub = popup->Controls()->Add(excel::msoControlPopup).As<excel::CommandBarPopup>();
    });
    IgnoreErrors([&] { sub->SetCaption(Caption); });
    IgnoreErrors([&] { sub->SetBeginGroup(false); });
    IgnoreErrors([&] { sub->SetTag(Caption); });
    return sub;
}

void DeleteCellMenuItems(const Ref<excel::Application>& Application, const std::string& Tag) {
    Ref<excel::CommandBarControls> controls;
    IgnoreErrors([&] { controls = Application->CommandBars()->Item("cell")->Controls(); });
    if (!controls) return;
    // Visit a snapshot: deleting changes the list.
    std::vector<Ref<excel::CommandBarControl>> all;
    IgnoreErrors([&] {
        // Count is read again on each pass. If a read fails partway, the snapshot keeps only the
        // controls read before the failure.
        for (int32_t i = 1; i <= controls->Count(); ++i) all.push_back(controls->Item(i));
    });
    for (const auto& control : all)
        IgnoreErrors([&] {
            if (control->Tag() == Tag) control->Delete();
        });
}

}  // namespace qip
