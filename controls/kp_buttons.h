#pragma once
// kpButtons_H: the owner-drawn push button of the add-in's dialogs. It keeps its properties,
// persists them in the property bag, notifies its container of changes, and turns mouse and
// keyboard input into its events; in command mode a left click, the space bar and the access key
// raise Click. Drawing comes later: a redraw is counted (RedrawCount) and does nothing else.
#include <cstdint>
#include <string>

#include "platform/forms/forms.h"
#include "runtime/event.h"

namespace qip {

class kpButtons_H : public forms::UserControl {
public:
    kpButtons_H(forms::Form& form, std::string name, forms::Control* container = nullptr);
    ~kpButtons_H() override;
    std::string TypeName() const override { return "kpButtons_H"; }

    // ---- events (every argument by reference) ----
    runtime::Event<int16_t&, int16_t&, float&, float&> MouseDown;  // Button, Shift, x, y
    runtime::Event<int16_t&, int16_t&, float&, float&> MouseUp;
    runtime::Event<int16_t&, int16_t&, float&, float&> MouseMove;
    runtime::Event<int16_t&, int16_t&> KeyDown;  // KeyCode, Shift
    runtime::Event<int16_t&> KeyPress;           // KeyAscii
    runtime::Event<int16_t&, int16_t&> KeyUp;
    runtime::Event<bool&> MouseOnButton;         // OnButton
    runtime::Event<> Click;
    runtime::Event<int16_t&> DoubleClick;        // Button
    runtime::Event<int32_t&> OLECompleteDrag;
    runtime::Event<com::Ref<forms::DataObject>&, int32_t&, int16_t&, int16_t&, float&, float&> OLEDragDrop;
    runtime::Event<com::Ref<forms::DataObject>&, int32_t&, int16_t&, int16_t&, float&, float&, int16_t&> OLEDragOver;
    runtime::Event<int32_t&, bool&> OLEGiveFeedback;
    runtime::Event<com::Ref<forms::DataObject>&, int16_t&> OLESetData;
    runtime::Event<com::Ref<forms::DataObject>&, int32_t&> OLEStartDrag;

    // ---- properties (getters and setters as the control's interface has them) ----
    int32_t ButtonStyle() const { return buttonStyle_; }
    void ButtonStyle(int32_t v);
    int32_t Mode() const { return mode_; }
    void Mode(int32_t v);
    const std::string& Caption() const { return caption_; }
    void Caption(const std::string& v);
    int32_t CaptionAlign() const { return captionAlign_; }
    void CaptionAlign(int32_t v);
    int32_t CaptionStyle() const { return captionStyle_; }
    void CaptionStyle(int32_t v);
    int32_t CustomClick() const { return customClick_; }
    void CustomClick(int32_t v);
    int32_t ButtonShape() const { return buttonShape_; }
    void ButtonShape(int32_t v);
    com::Ref<forms::StdPicture> Picture() const { return picture_; }
    void Picture(com::Ref<forms::StdPicture> v);
    int32_t PictureAlign() const { return pictureAlign_; }
    void PictureAlign(int32_t v);
    bool Enabled() const { return Control::Enabled(); }
    void Enabled(bool v) override;
    bool ShowFocusRect() const { return showFocusRect_; }
    void ShowFocusRect(bool v);
    bool value() const { return value_; }
    void value(bool v);
    // 0 to 4 (16 to 48 pixels); the getter gives pixels ÷ 8 − 2.
    int32_t PictureSize() const;
    void PictureSize(int32_t v);
    int16_t MousePointer() const { return mousePointer_; }
    void MousePointer(int16_t v);
    com::Ref<forms::StdPicture> MouseIcon() const { return mouseIcon_; }
    void MouseIcon(com::Ref<forms::StdPicture> v);
    com::Ref<forms::StdFont> Font() const { return Control::Font(); }
    void Font(com::Ref<forms::StdFont> f) override;
    // Bits 2 bold, 4 italic, 8 underline.
    int32_t FontStyle() const;
    void FontStyle(int32_t v);
    int32_t ForeColor() const { return Control::ForeColor(); }
    void ForeColor(int32_t v) override;
    int32_t BackColor() const { return backColor_; }
    void BackColor(int32_t v) override;
    int32_t GradientColor() const { return gradientColor_; }
    void GradientColor(int32_t v);
    int32_t GradientMode() const { return gradientMode_; }
    void GradientMode(int32_t v);
    bool ResetDefaultColors() const { return false; }
    void ResetDefaultColors(bool v);
    int32_t HoverColorLocks() const { return hoverColorLocks_; }
    void HoverColorLocks(int32_t v);
    int32_t HoverForeColor() const { return hoverForeColor_; }
    void HoverForeColor(int32_t v);
    int32_t HoverBackColor() const { return hoverBackColor_; }
    void HoverBackColor(int32_t v);
    win::HWND hWnd() const { return Control::hWnd(); }

    // ---- methods ----
    void Refresh();
    void DelayDrawing(bool delay);

    // ---- state, for the drawing Parts and for tests ----
    // The access key of the caption ("" when none).
    const std::string& AccessKey() const { return accessKey_; }
    int16_t PictureSizePixels() const { return pictureSizePixels_; }
    bool ShowDefaultLook() const { return showDefaultLook_; }
    bool LeftButtonDown() const { return leftButtonDown_; }
    bool MouseOver() const { return mouseOver_; }
    bool HoverActive() const { return hoverActive_; }
    bool Pressed() const { return pressed_; }
    int16_t ClickButton() const { return clickButton_; }
    bool DrawingDelayed() const { return drawingDelayed_; }
    const std::string& ContainerWindow() const { return containerWindow_; }
    // Redraws that took place (RedrawButton while drawing is not delayed).
    int RedrawCount() const { return redrawCount_; }

    // Information messages of the setters appear only while a designer hosts the control; they
    // use the application's title.
    static constexpr int32_t kStyleCount = 8;

protected:
    void UserControl_InitProperties() override;
    void UserControl_ReadProperties(const forms::PropertyBag& bag) override;
    void UserControl_WriteProperties(forms::PropertyBag& bag) override;
    void UserControl_MouseDown(int16_t button, int16_t shift, float x, float y) override;
    void UserControl_MouseMove(int16_t button, int16_t shift, float x, float y) override;
    void UserControl_MouseUp(int16_t button, int16_t shift, float x, float y) override;
    void UserControl_Click() override;
    void UserControl_DblClick() override;
    void UserControl_KeyDown(int16_t& keyCode, int16_t shift) override;
    void UserControl_KeyPress(int16_t& keyAscii) override;
    void UserControl_KeyUp(int16_t& keyCode, int16_t shift) override;
    void UserControl_AccessKeyPress(int16_t keyAscii) override;
    void UserControl_GotFocus() override;
    void UserControl_AmbientChanged(const std::string& propertyName) override;
    void UserControl_Show() override;
    void UserControl_Paint() override;
    void UserControl_Resize() override;
    void UserControl_Terminate() override;

    // The drawing pipeline's entry; counts the redraw.
    virtual void RedrawButton();

private:
    void DesignerMessage(const std::string& text, const std::string& title = {});
    bool DesignMode() const { return !Ambient().UserMode; }
    void ClickHandling();
    void ResizeHandling();
    void SetAccessKeyFromCaption(const std::string& caption);
    // Option groups: join (1), leave (−1), clear the others (0), any checked (2).
    bool UpdateOptionGroup(int action);

    int32_t buttonStyle_ = 0;
    int32_t mode_ = 0;
    std::string caption_;
    std::string accessKey_;
    int32_t captionAlign_ = 2;
    int32_t captionStyle_ = 0;
    int32_t customClick_ = 0;
    int32_t buttonShape_ = 0;
    com::Ref<forms::StdPicture> picture_;
    bool pictureIsIcon_ = false;
    int32_t pictureAlign_ = 0;
    bool showFocusRect_ = true;
    bool value_ = false;
    int16_t pictureSizePixels_ = 16;
    int16_t mousePointer_ = 0;
    com::Ref<forms::StdPicture> mouseIcon_;
    int32_t backColor_ = forms::kButtonFace;
    int32_t gradientColor_ = forms::kButtonFace;
    int32_t gradientMode_ = 0;
    int32_t hoverColorLocks_ = 0;
    int32_t hoverForeColor_ = forms::kButtonText;
    int32_t hoverBackColor_ = forms::kButtonFace;

    bool showDefaultLook_ = false;
    bool leftButtonDown_ = false;
    bool mouseOver_ = false;
    bool hoverActive_ = false;
    bool pressed_ = false;
    int16_t clickButton_ = 0;
    bool drawingDelayed_ = false;
    std::string containerWindow_;
    int32_t containerColor_ = 0;
    int redrawCount_ = 0;
    win::LONG_PTR liveId_ = 0;
};

// The stored definition that the dialogs give each of their buttons: caption, CaptionAlign 2,
// ButtonStyle 7, GradientColor 0, Mode 0, value False, BackColor 0xE0E0E0, bold "MS Sans Serif"
// 8.25 (the keys in lower case, as the dialog definitions hold them).
void StoreDialogButton(forms::PropertyBag& bag, const std::string& caption);

}  // namespace qip
