#pragma once
// The command-bar model: bars, controls, buttons and popups.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/excel/excel.h"
#include "runtime/event.h"
#include "runtime/variant.h"

namespace excel {

class CommandBar;
class CommandBarControls;
class CommandBarControl;
class CommandBarButton;
class CommandBarPopup;

enum : int32_t {
    msoControlButton = 1,
    msoControlPopup = 10,
    msoBarLeft = 0,
    msoBarTop = 1,
    msoBarRight = 2,
    msoBarBottom = 3,
    msoBarFloating = 4,
    msoBarPopup = 5,
    msoButtonAutomatic = 0,
    msoButtonIcon = 1,
    msoButtonCaption = 2,
    msoButtonIconAndCaption = 3,
};

// A button face: the picture pasted from the clipboard, as pixels 0x00RRGGBB row by row.
struct ButtonFace {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

class CommandBars : public runtime::Object {
  public:
    CommandBars();  // with the built-in bars "Standard", "Formatting" and "cell"
    ~CommandBars() override;
    int32_t Count() const { return static_cast<int32_t>(bars_.size()); }
    // By 1-based position or by name (without regard to case); absent raises 5.
    Ref<CommandBar> Item(const Variant& indexOrName);
    Ref<CommandBar> Find(std::string_view name) const;  // Nothing when absent
    // A new custom bar; a name already used raises 5.
    Ref<CommandBar> Add(const Variant& name = Variant::Missing(),
                        const Variant& position = Variant::Missing(),
                        const Variant& menuBar = Variant::Missing(),
                        const Variant& temporary = Variant::Missing());

    // Finds a control by a caption path: captions separated by "/" ("&" ignored), searched
    // through every bar and popup; a single caption matches at any depth. A button without a
    // caption goes by its tooltip, plain or in brackets. The first match in bar order; Nothing
    // when none.
    Ref<CommandBarControl> FindByPath(const std::string& path) const;
    // Every control of every bar, depth first, in order.
    std::vector<Ref<CommandBarControl>> AllControls() const;

    // The user clicks a control: a button raises Click on itself and on every other button
    // with the same non-empty Tag that has handlers. A disabled or hidden control (or one under
    // a disabled popup) raises 5.
    void Click(const Ref<CommandBarControl>& control);

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "CommandBars"; }

    // internal
    void Remove(const CommandBar* bar);

  private:
    std::vector<Ref<CommandBar>> bars_;
};

class CommandBar : public runtime::Object {
  public:
    CommandBar(CommandBars* owner, std::string name, bool builtIn, int32_t position,
               bool temporary);
    ~CommandBar() override;
    std::string Name() const { return name_; }
    bool BuiltIn() const { return builtIn_; }
    bool Temporary() const { return temporary_; }
    int32_t Position() const { return position_; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v) { enabled_ = v; }
    Ref<CommandBarControls> Controls();
    // Deletes a custom bar; a built-in bar raises 5.
    void Delete();

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "CommandBar"; }

    void Detach() { owner_ = nullptr; }
    CommandBars* Owner() const { return owner_; }

  private:
    CommandBars* owner_;
    std::string name_;
    bool builtIn_, temporary_;
    int32_t position_;
    bool visible_ = false, enabled_ = true;
    Ref<CommandBarControls> controls_;
};

class CommandBarControls : public runtime::Object {
  public:
    ~CommandBarControls() override;
    // Cuts the controls loose (their parent is gone): Delete and Parent of them fail.
    void Orphan();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // By 1-based position or by caption ("&" ignored, without regard to case); absent raises 5.
    Ref<CommandBarControl> Item(const Variant& indexOrCaption);
    // Type msoControlButton or msoControlPopup; before: 1-based position (Missing: at the end).
    Ref<CommandBarControl> Add(const Variant& type = Variant::Missing(),
                               const Variant& id = Variant::Missing(),
                               const Variant& parameter = Variant::Missing(),
                               const Variant& before = Variant::Missing(),
                               const Variant& temporary = Variant::Missing());

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "CommandBarControls"; }

    // internal
    std::vector<Ref<CommandBarControl>>& List() { return items_; }
    void Insert(Ref<CommandBarControl> control, const Variant& before);
    runtime::Object* owner = nullptr;  // the CommandBar or CommandBarPopup holding the list

  private:
    std::vector<Ref<CommandBarControl>> items_;
};

class CommandBarControl : public runtime::Object {
  public:
    explicit CommandBarControl(int32_t type) : type_(type) {}

    int32_t Type() const { return type_; }
    int32_t Id() const { return id_; }
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& v) { caption_ = v; }
    std::string Tag() const { return tag_; }
    void SetTag(const std::string& v) { tag_ = v; }
    std::string OnAction() const { return onAction_; }
    void SetOnAction(const std::string& v) { onAction_ = v; }
    std::string Parameter() const { return parameter_; }
    void SetParameter(const std::string& v) { parameter_ = v; }
    std::string TooltipText() const { return tooltip_; }
    void SetTooltipText(const std::string& v) { tooltip_ = v; }
    bool BeginGroup() const { return beginGroup_; }
    void SetBeginGroup(bool v) { beginGroup_ = v; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v) { enabled_ = v; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    bool Temporary() const { return temporary_; }
    bool BuiltIn() const { return builtIn_; }
    // 1-based position in its parent's controls; 0 when deleted.
    int32_t Index() const;
    // The bar or popup that holds it (Nothing when deleted).
    Ref<runtime::Object> Parent() const;

    // Removes the control from its parent.
    void Delete();
    // A deep copy (captions, tags, actions, states, faces, sub-controls; no event handlers)
    // placed into bar (or this control's own parent when Missing), before the 1-based position
    // or at the end.
    Ref<CommandBarControl> Copy(const Variant& bar = Variant::Missing(),
                                const Variant& before = Variant::Missing());
    // Runs the control as a click does.
    void Execute();

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "CommandBarControl"; }

    // internal
    virtual Ref<CommandBarControl> Clone() const;
    void CopyStateTo(CommandBarControl& other) const;
    CommandBarControls* parentList = nullptr;
    CommandBars* bars = nullptr;
    int32_t id_ = 1;
    bool temporary_ = false, builtIn_ = false;

  protected:
    int32_t type_;
    std::string caption_, tag_, onAction_, parameter_, tooltip_;
    bool beginGroup_ = false, enabled_ = true, visible_ = true;
};

class CommandBarButton : public CommandBarControl {
  public:
    CommandBarButton() : CommandBarControl(msoControlButton) {}
    int32_t FaceId() const { return faceId_; }
    void SetFaceId(int32_t v) {
        faceId_ = v;
        face_.reset();
    }
    int32_t Style() const { return style_; }
    void SetStyle(int32_t v) { style_ = v; }
    // Takes the face from the picture on the clipboard; none there raises 1004.
    void PasteFace();
    const std::optional<ButtonFace>& Face() const { return face_; }
    void SetFace(ButtonFace face) { face_ = std::move(face); }

    // Click(Ctrl, CancelDefault): raised when this control, or any control with the same
    // non-empty Tag, is clicked.
    runtime::Event<Ref<CommandBarButton>, bool&> Click;

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "CommandBarButton"; }
    Ref<CommandBarControl> Clone() const override;

  private:
    int32_t faceId_ = 0;
    int32_t style_ = msoButtonAutomatic;
    std::optional<ButtonFace> face_;
};

class CommandBarPopup : public CommandBarControl {
  public:
    CommandBarPopup();
    ~CommandBarPopup() override;
    Ref<CommandBarControls> Controls() { return controls_; }

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "CommandBarPopup"; }
    Ref<CommandBarControl> Clone() const override;

  private:
    Ref<CommandBarControls> controls_;
};

}  // namespace excel
