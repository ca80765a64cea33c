/*
 * Receives Excel's add-in connection calls and forwards them to one lazily created clsExcel.
 * OnConnection reads the ProgID from the add-in instance and hands it, with the Excel application,
 * to InitializeAddin. OnDisconnection shuts the object down, drops it, and calls the release hook
 * in Parts() when one is set. The dispatch table exposes the five connection methods by name for
 * late-bound callers.
 */
#include "addin/connect.h"

#include "addin/parts.h"
#include "platform/com/com.h"
#include "platform/forms/forms.h"
#include "runtime/convert.h"
#include "runtime/error.h"

namespace qip {

using runtime::IgnoreErrors;

using runtime::Ref;
using runtime::Variant;

// Message boxes without a title of their own carry the add-in's name.
Connect::Connect() {
    forms::SetAppTitle("QIPLarkspan");
}

clsExcel& Connect::objAddin() {
    // Later calls return the same object until OnDisconnection clears objAddin_.
    if (!objAddin_) objAddin_ = runtime::Make<clsExcel>();
    return *objAddin_;
}

void Connect::OnConnection(const Variant& Application, const Variant&, const Variant& AddInInst,
                           const Variant&) {
    // One statement: without the ProgID or an Excel application the add-in does not start.
    IgnoreErrors([&] {
        // The ProgID read here is converted by CStr and stored as AddinProgId, which every toolbar
        // and popup button receives.
        Variant progId = com::CallByName(AddInInst.Obj(), "ProgId", runtime::CallKind::PropertyGet);
        auto excel = Application.ObjAs<excel::Application>();
        if (!excel) runtime::Raise(runtime::errTypeMismatch);
        objAddin().InitializeAddin(excel, runtime::CStr(progId));
    });
}

void Connect::OnDisconnection(const Variant&, const Variant&) {
    IgnoreErrors([&] { objAddin().ShutdownAddin(); });
    // Released even when ShutdownAddin raised, so a later connection starts with a new clsExcel.
    objAddin_ = nullptr;
    if (Parts().releaseMapPoint) Parts().releaseMapPoint();
}

namespace {

const runtime::DispatchTable<Connect>& ConnectTable() {
    using runtime::Arg;
    static const auto t =
        runtime::DispatchTable<Connect>()
            .Method("OnConnection",
                    [](Connect& c, std::span<Variant> a) {
                        // Arguments are taken by position, in the order of the parameter specs
                        // listed below.
                        c.OnConnection(Arg(a, 0), Arg(a, 1), Arg(a, 2), Arg(a, 3));
                        return Variant();
                    },
                    {{"Application", runtime::vbObject},
                     {"ConnectMode", runtime::vbLong},
                     {"AddInInst", runtime::vbObject},
                     {"custom", runtime::vbVariant}})
            .Method("OnDisconnection",
                    [](Connect& c, std::span<Variant> a) {
                        c.OnDisconnection(Arg(a, 0), Arg(a, 1));
                        return Variant();
                    },
                    {{"RemoveMode", runtime::vbLong}, {"custom", runtime::vbVariant}})
            // No handlers of their own.
            .Method("OnAddInsUpdate", [](Connect&, std::span<Variant>) { return Variant(); },
                    {{"custom", runtime::vbVariant}})
            .Method("OnStartupComplete", [](Connect&, std::span<Variant>) { return Variant(); },
                    {{"custom", runtime::vbVariant}})
            .Method("OnBeginShutdown", [](Connect&, std::span<Variant>) { return Variant(); },
                    {{"custom", runtime::vbVariant}});
    return t;
}

}  // namespace

Variant Connect::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    return ConnectTable().Invoke(*this, name, kind, args);
}

std::vector<runtime::MemberInfo> Connect::Members() const {
    return ConnectTable().Members();
}

}  // namespace qip
