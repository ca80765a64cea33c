#pragma once
// The application's add-in lists: automation add-ins, whose members formulas call, and the COM
// add-ins connected at start-up. Included by excel.h.
#include "platform/excel/excel.h"

namespace excel {

// ---- automation add-ins -------------------------------------------------------------------
// An entry of the add-ins list. Installing one whose name is a ProgID creates the object (or
// uses the connected COM add-in of that ProgID) and makes its public members callable from
// formulas.
class AddIn : public runtime::Object {
  public:
    AddIn(excel::Application* app, std::string progId) : app_(app), progId_(std::move(progId)) {}
    std::string Name() const { return progId_; }
    std::string ProgID() const { return progId_; }
    bool Installed() const { return installed_; }
    // Creating the object may fail (429): the error goes to the caller.
    void SetInstalled(bool installed);
    // The object whose members formulas call (Nothing when not installed).
    Ref<runtime::Object> Object() const;

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "AddIn"; }

    void Detach() { app_ = nullptr; }
    // Installs with an object made elsewhere (tests; AddIns::AddObject).
    void InstallObject(Ref<runtime::Object> object);

    // The method or property of `object` (this add-in's object) that a formula names; empty
    // when it has none. The kept pointer stays valid whatever happens to the add-in.
    std::shared_ptr<const runtime::MemberInfo> FindFunction(const runtime::Object& object,
                                                            std::string_view name) const;

  private:
    excel::Application* app_;
    std::string progId_;
    bool installed_ = false;
    Ref<runtime::Object> object_;
    // What Object() gave at an add-in epoch (AppData::addInEpoch); the object lives as long as
    // the epoch does not move, since only the add-ins' changes let it go.
    mutable runtime::Object* objectSeen_ = nullptr;
    mutable uint64_t objectEpoch_ = 0;
    // The callable members by name key, read once per class of object (the members of a class
    // are fixed, and the object may be swapped when its COM add-in connects).
    struct FunctionIndex;
    mutable std::shared_ptr<const FunctionIndex> index_;
};

class AddIns : public runtime::Object {
  public:
    explicit AddIns(excel::Application* app) : app_(app) {}
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    Ref<excel::AddIn> Item(const Variant& indexOrName);  // absent raises 9
    // Adds an automation add-in by ProgID (the existing entry when present). A ProgID that is
    // not registered raises 1004.
    Ref<excel::AddIn> Add(const std::string& fileName,
                          const Variant& copyFile = Variant::Missing());

    // Adds an add-in object directly, without the component layer (tests).
    Ref<excel::AddIn> AddObject(const std::string& progId, Ref<runtime::Object> object);

    // Finds the installed add-in member that a formula names; false when none has it.
    bool FindFunction(std::string_view name, Ref<runtime::Object>& object,
                      std::shared_ptr<const runtime::MemberInfo>& member) const;

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "AddIns"; }

    std::vector<Ref<excel::AddIn>>& List() { return items_; }

  private:
    excel::Application* app_;
    std::vector<Ref<excel::AddIn>> items_;
};

// ---- COM add-ins --------------------------------------------------------------------------
// The add-in instance handed to OnConnection; its ProgId is read late-bound by name.
class COMAddIn : public runtime::Object {
  public:
    COMAddIn(std::string progId, std::string description)
        : progId_(std::move(progId)), description_(std::move(description)) {}
    std::string ProgId() const { return progId_; }
    std::string Description() const { return description_; }
    bool Connect() const { return connected_; }
    Ref<runtime::Object> Object() const { return object_; }

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "COMAddIn"; }

    // internal
    Ref<runtime::Object> object_;
    bool connected_ = false;

  private:
    std::string progId_, description_;
};

class COMAddIns : public runtime::Object {
  public:
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    Ref<excel::COMAddIn> Item(const Variant& indexOrProgId);  // absent raises 9
    // The connected object of a ProgID, Nothing when none.
    Ref<runtime::Object> ConnectedObject(std::string_view progId) const;

    Variant Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) override;
    std::string TypeName() const override { return "COMAddIns"; }

    std::vector<Ref<excel::COMAddIn>>& List() { return items_; }

  private:
    std::vector<Ref<excel::COMAddIn>> items_;
};

}  // namespace excel
