#pragma once
// Building blocks of the toolbar and the cell-menu popup. Each ignores its own errors statement
// by statement: a failing step is skipped and the control made so far (or Nothing) is returned.
#include <cstdint>
#include <string>

#include "platform/excel/excel.h"

namespace qip {

// A button (icon and caption) at the end of bar. FaceId 1 pastes the picture file
// "QIPRowcaster.bmp" of the add-in's folder as the face, keeping the user's clipboard.
runtime::Ref<excel::CommandBarButton> AddToolbarButton(const runtime::Ref<excel::CommandBar>& Bar,
                                                       const std::string& ProgId,
                                                       const std::string& Caption, int16_t FaceId,
                                                       const std::string& TooltipText,
                                                       bool BeginGroup);
// A button at the end of a popup, tagged with its caption.
runtime::Ref<excel::CommandBarButton> AddPopupButton(
    const runtime::Ref<excel::CommandBarControl>& Popup, const std::string& ProgId,
    const std::string& Caption);
// A sub-popup at the end of a popup, tagged with its caption (ProgId is not used).
runtime::Ref<excel::CommandBarPopup> AddSubPopup(
    const runtime::Ref<excel::CommandBarControl>& Popup, const std::string& ProgId,
    const std::string& Caption);
// Deletes every top-level control of the "cell" bar whose Tag equals Tag (case-sensitive).
void DeleteCellMenuItems(const runtime::Ref<excel::Application>& Application,
                         const std::string& Tag);
// Puts the picture of the file on the clipboard; a failure is ignored. Always true.
bool CopyPictureToClipboard(const std::string& Path);

// The folder that holds the add-in's library file, without a trailing "/".
std::string AddinFolder();
// Tests: another folder to take the face picture from ("" for the library's folder again).
void SetAddinFolderForTests(const std::string& folder);

}  // namespace qip
