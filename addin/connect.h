#pragma once
// Connect: the add-in's entry point. Excel calls OnConnection when it loads the add-in and
// OnDisconnection when it unloads it; both forward to one clsExcel object.
#include "addin/cls_excel.h"
#include "runtime/dispatch.h"

namespace qip {

class Connect : public runtime::Object {
  public:
    Connect();

    // IDTExtensibility2.
    void OnConnection(const runtime::Variant& Application, const runtime::Variant& ConnectMode,
                      const runtime::Variant& AddInInst, const runtime::Variant& custom);
    void OnDisconnection(const runtime::Variant& RemoveMode, const runtime::Variant& custom);

    // The connection's clsExcel, created on first use.
    clsExcel& objAddin();
    bool HasAddin() const { return bool(objAddin_); }

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::vector<runtime::MemberInfo> Members() const override;
    std::string TypeName() const override { return "Connect"; }

  private:
    runtime::Ref<clsExcel> objAddin_;
};

inline constexpr const char* kConnectProgId = "QIPLarkspan.Connect";
inline constexpr const char* kConnectClsid = "{F8F91A8C-1367-40FD-86B0-B134DB96E583}";
inline constexpr const char* kClsExcelProgId = "QIPLarkspan.clsExcel";
inline constexpr const char* kClsExcelClsid = "{F68E3D4D-E042-4CF5-9063-769E7A5C0042}";

}  // namespace qip
