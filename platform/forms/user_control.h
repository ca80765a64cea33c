#pragma once
// User controls: ActiveX-style controls with property bags and ambient properties.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/control.h"

namespace forms {

// ---- user controls -----------------------------------------------------------------------
// A property bag: named values, names compared without case, in the order of writing.
class PropertyBag {
  public:
    // The stored value, or def when the name is absent.
    runtime::Variant ReadProperty(const std::string& name, const runtime::Variant& def = {}) const;
    // Stores the value; with a default given, a value equal to it is not stored (and an older
    // value of the name is dropped).
    void WriteProperty(const std::string& name, const runtime::Variant& value,
                       const runtime::Variant& def = runtime::Variant::Missing());
    bool Has(const std::string& name) const;
    std::vector<std::string> Names() const;
    void Clear() { entries_.clear(); }
    bool Empty() const { return entries_.empty(); }

  private:
    std::vector<std::pair<std::string, runtime::Variant>> entries_;
};

// The ambient properties a container gives its user controls.
struct AmbientProperties {
    bool UserMode = true;  // False while a designer hosts the control
    bool DisplayAsDefault = false;
    int32_t BackColor = kButtonFace;
    std::string DisplayName;
};

// An ActiveX-style control with a window of its own, hosted by the form: it gets its input as
// the UserControl_ notifications, persists its properties in a property bag, and notifies the
// container of property changes. Mouse positions are in pixels.
class UserControl : public Control {
  public:
    UserControl(Form& form, std::string name, Control* container = nullptr);
    ~UserControl() override;

    const AmbientProperties& Ambient() const { return ambient_; }
    // The container changes an ambient property: UserControl_AmbientChanged(name).
    void SetAmbientUserMode(bool userMode);
    void SetAmbientDisplayAsDefault(bool v);
    void SetAmbientBackColor(int32_t v);

    // Extender properties: the default button takes Enter, the cancel button Escape (both
    // delivered to UserControl_AccessKeyPress).
    bool Default() const { return default_; }
    void Default(bool v);
    bool Cancel() const { return cancel_; }
    void Cancel(bool v) { cancel_ = v; }
    // The access keys the container routes to UserControl_AccessKeyPress.
    const std::string& AccessKeys() const { return accessKeys_; }
    void AccessKeys(std::string v) { accessKeys_ = std::move(v); }

    // The stored definition (what the form's definition holds for this instance). When it holds
    // values at load, the control is loaded from it (ReadProperties), else initialised
    // (InitProperties).
    PropertyBag& Stored() { return stored_; }
    // Saves into the bag (WriteProperties).
    void Save(PropertyBag& bag);
    // Loads from the bag (ReadProperties).
    void Restore(const PropertyBag& bag);

    // Property-change notifications received by the container, in order.
    const std::vector<std::string>& PropertyChanges() const { return changes_; }
    void ClearPropertyChanges() { changes_.clear(); }

    // Client size in pixels.
    int32_t ScaleWidth() const;
    int32_t ScaleHeight() const;

    void CreateWindow() override;
    void DestroyWindow() override;
    void ScriptPress() override;  // a left click in the middle of the control
    void FormShown() override { UserControl_Show(); }
    bool HandleMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp,
                       win::LRESULT* result) override;

    // Delivered by the form's keyboard handling.
    void DeliverAccessKey(int16_t keyAscii) { UserControl_AccessKeyPress(keyAscii); }

  protected:
    void PropertyChanged(const std::string& name) { changes_.push_back(name); }
    std::string WindowClass() const override { return "UserControl"; }

    virtual void UserControl_InitProperties() {}
    virtual void UserControl_ReadProperties(const PropertyBag& /*bag*/) {}
    virtual void UserControl_WriteProperties(PropertyBag& /*bag*/) {}
    virtual void UserControl_MouseDown(int16_t /*button*/, int16_t /*shift*/, float /*x*/,
                                       float /*y*/) {}
    virtual void UserControl_MouseMove(int16_t /*button*/, int16_t /*shift*/, float /*x*/,
                                       float /*y*/) {}
    virtual void UserControl_MouseUp(int16_t /*button*/, int16_t /*shift*/, float /*x*/,
                                     float /*y*/) {}
    virtual void UserControl_Click() {}
    virtual void UserControl_DblClick() {}
    virtual void UserControl_KeyDown(int16_t& /*keyCode*/, int16_t /*shift*/) {}
    virtual void UserControl_KeyPress(int16_t& /*keyAscii*/) {}
    virtual void UserControl_KeyUp(int16_t& /*keyCode*/, int16_t /*shift*/) {}
    virtual void UserControl_AccessKeyPress(int16_t /*keyAscii*/) {}
    virtual void UserControl_GotFocus() {}
    virtual void UserControl_AmbientChanged(const std::string& /*propertyName*/) {}
    virtual void UserControl_Show() {}
    virtual void UserControl_Paint() {}
    virtual void UserControl_Resize() {}
    // Runs when the window goes (form unload) and when the control is destroyed.
    virtual void UserControl_Terminate() {}

  private:
    AmbientProperties ambient_;
    bool default_ = false;
    bool cancel_ = false;
    std::string accessKeys_;
    PropertyBag stored_;
    std::vector<std::string> changes_;
    bool terminated_ = true;
};

}  // namespace forms
