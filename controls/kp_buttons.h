#pragma once
// kpButtons_H: the owner-drawn push button of the add-in's dialogs. It keeps its properties,
// persists them in the property bag, notifies its container of changes, and turns mouse and
// keyboard input into its events; in command mode a left click, the space bar and the access key
// raise Click. Every change of its look paints the whole button into an off-screen surface in one
// of eight styles and copies that onto the control's window in one step.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/forms.h"
#include "platform/gdi/gdi.h"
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
    runtime::Event<bool&> MouseOnButton;  // OnButton
    runtime::Event<> Click;
    runtime::Event<int16_t&> DoubleClick;  // Button
    runtime::Event<int32_t&> OLECompleteDrag;
    runtime::Event<runtime::Ref<forms::DataObject>&, int32_t&, int16_t&, int16_t&, float&, float&>
        OLEDragDrop;
    runtime::Event<runtime::Ref<forms::DataObject>&, int32_t&, int16_t&, int16_t&, float&, float&,
                   int16_t&>
        OLEDragOver;
    runtime::Event<int32_t&, bool&> OLEGiveFeedback;
    runtime::Event<runtime::Ref<forms::DataObject>&, int16_t&> OLESetData;
    runtime::Event<runtime::Ref<forms::DataObject>&, int32_t&> OLEStartDrag;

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
    runtime::Ref<forms::StdPicture> Picture() const { return picture_; }
    void Picture(runtime::Ref<forms::StdPicture> v);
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
    runtime::Ref<forms::StdPicture> MouseIcon() const { return mouseIcon_; }
    void MouseIcon(runtime::Ref<forms::StdPicture> v);
    runtime::Ref<forms::StdFont> Font() const { return Control::Font(); }
    void Font(runtime::Ref<forms::StdFont> f) override;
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
    // The device context of the control's window (kept while the window lives).
    win::HDC hDC();

    // ---- methods ----
    void Refresh();
    void DelayDrawing(bool delay);

    // ---- colours (pure rules every drawing step shares) ----
    // An OLE colour as RGB: a system colour by the index in its low byte, anything else unchanged.
    static int32_t TranslateColor(int32_t color);
    // Each channel moved by amount and clamped (green read as (c & 0xFF00) / 255 and blue as
    // (c & 0xFF0000) / 65280, rounded); scale-blue moves blue by amount x blue / 192 instead.
    // Avoid-extremes turns a result of black or white round once (0 first tries 64).
    static int32_t ShiftColor(int32_t color, int amount, bool scaleBlue = false,
                              bool avoidExtremes = false, bool invert = false);
    // Fills the whole table from first to second in equal steps (entry 0 is first).
    static void BuildGradientColors(std::vector<int32_t>& table, int32_t first, int32_t second);
    // The largest size of a picture's proportions that fits the area (the width ratio on a tie).
    static win::SIZE FitPictureSize(int32_t availableWidth, int32_t availableHeight,
                                    int32_t pictureWidth, int32_t pictureHeight);

    // What a style renderer hands back to the redraw: twelve border colours (index 1 to 12, a
    // negative one leaves its line out; 12 also frames ovals and custom shapes), the visual state
    // (0 normal, 1 default look, 2 pressed; renderers use more) and the go code (0 nothing to show,
    // 1 show, 3 and 4 show and frame).
    struct RendererExchange {
        std::array<win::POINT, 16> BorderPoints{};
        std::array<int32_t, 13> BorderColors{};
        int16_t VisualState = 0;
        int16_t GoCode = 0;
    };

    // ---- state, for the drawing and for tests ----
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
    // Images presented on the window (redraws that got past the delay and the go code).
    int RedrawCount() const { return redrawCount_; }
    int32_t FaceColor() const { return faceColor_; }
    int32_t DownFaceColor() const { return downFaceColor_; }
    int32_t HoverFaceColor() const { return hoverFaceColor_; }
    int32_t CheckedFaceColor() const { return checkedFaceColor_; }
    int32_t PictureWidth() const { return pictureWidth_; }
    int32_t PictureHeight() const { return pictureHeight_; }
    int32_t PictureKind() const { return pictureKind_; }
    win::HBITMAP PictureCopy() const { return pictureCopy_; }
    win::RECT CaptionRect() const { return captionRect_; }
    win::RECT PictureRect() const { return pictureRect_; }
    int32_t FaceLeft() const { return faceLeft_; }
    int32_t FaceRight() const { return faceRight_; }
    win::HRGN InsetRegion1() const { return insetRegion1_; }
    win::HRGN InsetRegion2() const { return insetRegion2_; }
    win::HDC MemoryDC() const { return memoryDC_; }
    win::HFONT MemoryDCFont() const { return memoryDCFont_; }

    // The hover timer's tick (HoverTimerProc calls it with the id of the button window's
    // "kp_TimerID"): ends the hover once the cursor is off the button's window.
    void HoverTimerTick(win::UINT_PTR timerId);

    static constexpr int32_t kStyleCount = 8;
    static constexpr int32_t kWhite = 0xFFFFFF;
    static constexpr int32_t kGrey = 0x808080;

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

    // Repaints the whole button: the renderer of ButtonStyle into the surface, one copy onto the
    // window, the frame of ovals and custom shapes.
    void RedrawButton();
    // Seam for tests: what the renderer handed back, before the redraw uses it.
    virtual void Rendered(const RendererExchange& /*exchange*/) {}

  private:
    void DesignerMessage(const std::string& text, const std::string& title = {});
    bool DesignMode() const { return !Ambient().UserMode; }
    bool IsEnabled() const;
    bool PressedLook() const { return leftButtonDown_ && mouseOver_; }
    bool PicturePresent() const { return pictureWidth_ + pictureHeight_ > 0; }
    int32_t W() const { return ScaleWidth(); }
    int32_t H() const { return ScaleHeight(); }
    win::HWND ContainerHandle() const;
    static double ScreenTwipsPerPixel();
    void ClickHandling();
    void ResizeHandling();
    void SetAccessKeyFromCaption(const std::string& caption);
    // Option groups: join (1), leave (-1), clear the others (0), any checked (2).
    bool UpdateOptionGroup(int action);
    void ReleaseDrawingResources();

    // Surface and drawing resources.
    void PrepareMemoryDC(int flag);
    void SelectDrawingTools(bool set, win::HDC dc, int kind, int32_t color = 0,
                            bool alsoPen = false, int penWidth = 1, int penStyle = win::PS_SOLID);
    void DrawBox(win::HDC dc, int left, int top, int right, int bottom, int32_t fill,
                 int32_t penColor = -1, int penWidth = 1, int penStyle = win::PS_SOLID);
    void RefreshDerived(const std::string& name);
    // Layout, shapes and regions.
    void LayoutContent(bool rebuild);
    void BuildShapeRegion();
    void BuildPictureCopy(int32_t width, int32_t height, win::HRGN region);
    bool MoveCustomShape();
    void ResizeControlPixels(int32_t width, int32_t height);
    // Faces.
    void PaintFace(int32_t face, int16_t& state, int16_t& go, int32_t& gradient, int32_t& hover);
    void PrepareFaceClip(int16_t& go);
    void FillGradient(int32_t first, int32_t second);
    // Content, borders and focus.
    void DrawCaptionAndPicture(int32_t face, int32_t text, bool shifted, bool keepGrey);
    void DrawCaptionText(const win::RECT& rect, int dx, int dy, int32_t color);
    void DrawPicture(win::RECT rect);
    void DrawTransparentBitmap(win::HDC dest, const win::RECT& destRect, win::HBITMAP source,
                               win::RECT& sourceRect, int32_t& drawWidth, int32_t& drawHeight);
    void DrawBorder(RendererExchange& x, int outerPenStyle);
    void DrawFocusAndOutline(int32_t focus, bool solid, bool captionOnly);
    void OutlineRule(RendererExchange& x);
    // Style renderers.
    void RenderStyle0(RendererExchange& x);
    void RenderStyle1(RendererExchange& x);
    void RenderStyle2(RendererExchange& x);
    void RenderStyle3(RendererExchange& x);
    void RenderStyle4(RendererExchange& x);
    void RenderStyle5(RendererExchange& x);
    void RenderStyle6(RendererExchange& x);
    void RenderStyle7(RendererExchange& x);
    // Styles 0, 1, 4, 5 and 6 share their face, caption and focus rules.
    void RenderSharedStyle(RendererExchange& x);

    int32_t buttonStyle_ = 0;
    int32_t mode_ = 0;
    std::string caption_;
    std::string accessKey_;
    int32_t captionAlign_ = 2;
    int32_t captionStyle_ = 0;
    int32_t customClick_ = 0;
    int32_t buttonShape_ = 0;
    runtime::Ref<forms::StdPicture> picture_;
    int32_t pictureAlign_ = 0;
    bool showFocusRect_ = true;
    bool value_ = false;
    int16_t pictureSizePixels_ = 16;
    int16_t mousePointer_ = 0;
    runtime::Ref<forms::StdPicture> mouseIcon_;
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

    // The off-screen surface and what it held when made.
    win::HDC hdc_ = 0;
    win::HDC memoryDC_ = 0;
    win::HBITMAP memoryDCBitmap_ = 0;
    win::HBRUSH memoryDCBrush_ = 0;
    win::HPEN memoryDCPen_ = 0;
    win::HFONT memoryDCFont_ = 0;
    // Derived face colours and picture facts.
    int32_t faceColor_ = 0;
    int32_t downFaceColor_ = 0;
    int32_t hoverFaceColor_ = 0;
    int32_t checkedFaceColor_ = 0;
    int32_t pictureWidth_ = 0;
    int32_t pictureHeight_ = 0;
    int32_t pictureKind_ = 0;
    // Layout and shape.
    win::RECT captionRect_{};
    win::RECT pictureRect_{};
    int32_t faceLeft_ = 0;
    int32_t faceRight_ = 0;
    win::HRGN insetRegion1_ = 0;
    win::HRGN insetRegion2_ = 0;
    bool shapeMoved_ = false;
    win::HBITMAP pictureCopy_ = 0;
    int32_t pictureCopyWidth_ = 0;
    int32_t pictureCopyHeight_ = 0;
};

// The hover timer's callback: finds the button through the window properties "kp_ClassID" (its
// live-object id) and "kp_TimerID".
void HoverTimerProc(win::HWND hwnd, win::UINT msg, win::UINT_PTR id, win::DWORD time);

// The stored definition that the dialogs give each of their buttons: caption, CaptionAlign 2,
// ButtonStyle 7, GradientColor 0, Mode 0, value False, BackColor 0xE0E0E0, bold "MS Sans Serif"
// 8.25 (the keys in lower case, as the dialog definitions hold them).
void StoreDialogButton(forms::PropertyBag& bag, const std::string& caption);

}  // namespace qip
