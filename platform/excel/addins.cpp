// Automation add-ins, COM add-in loading at start-up and shutdown, button faces.
#include <cctype>
#include <typeinfo>
#include <unordered_map>

#include "platform/com/com.h"
#include "platform/excel/internal.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

namespace {

constexpr const char* kAddinsKey = "Software\\Microsoft\\Office\\Excel\\Addins";

// Calls an optional member of the connection interface: a missing member is no failure.
void CallOptional(const Ref<runtime::Object>& obj, const char* name, std::span<Variant> args) {
    // Only errNoSuchMember (438) is absorbed, so an add-in that lacks the member is skipped. Any
    // other error the member raises is rethrown to the caller.
    try {
        com::CallByName(obj, name, runtime::CallKind::Method, args);
    } catch (const runtime::Error& e) {
        if (e.Number() != runtime::errNoSuchMember) throw;
    }
}

// An empty array, bounds 0 to -1, passed as the custom argument of every connection-interface call
// in this file.
Variant EmptyCustom() {
    return Variant(runtime::Array(0, -1));
}

}  // namespace

// ---- automation add-ins -------------------------------------------------------------------

Ref<AddIn> AddIns::Add(const std::string& fileName, const Variant& /*copyFile*/) {
    // An existing entry is matched by case-insensitive name and returned before any registry
    // check.
    for (auto& a : items_)
        if (runtime::IEquals(a->Name(), fileName)) return a;
    // Only registration is checked here. The new entry starts uninstalled, and no object is
    // created until SetInstalled(true).
    if (com::CLSIDFromProgID(fileName).empty()) Fail("Add method of AddIns class failed");
    auto a = Ref<AddIn>(new AddIn(app_, fileName));
    items_.push_back(a);
    return a;
}

// `type` records which dynamic class `members` was read from, so the index can be rebuilt when the
// object is swapped.
struct AddIn::FunctionIndex {
    const std::type_info* type = nullptr;
    std::unordered_map<std::string, runtime::MemberInfo> members;
};

std::shared_ptr<const runtime::MemberInfo> AddIn::FindFunction(const runtime::Object& object,
                                                               std::string_view name) const {
    const std::type_info& type = typeid(object);
    // The index is rebuilt only when the object's dynamic type differs from the indexed one.
    // try_emplace keeps the first member seen under a name key, and only methods and property gets
    // are indexed.
    if (!index_ || index_->type != &type) {
        auto index = std::make_shared<FunctionIndex>();
        index->type = &type;
        for (runtime::MemberInfo& m : object.Members())
            if (m.kind == runtime::CallKind::Method || m.kind == runtime::CallKind::PropertyGet)
                index->members.try_emplace(runtime::NameKey(m.name), std::move(m));
        // Pointers handed out earlier share ownership of the old index, so replacing it here does
        // not invalidate them.
        index_ = std::move(index);
    }
    // runtime::NameKey, with the letters of ASCII (every function name the formulas use) folded
    // here without a call a character.
    std::string key(name);
    // ASCII letters are lowered directly. A byte of 0x80 or more goes through std::tolower on its
    // own, so "SUM" becomes "sum".
    for (char& ch : key) {
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 'A' && u <= 'Z')
            ch = static_cast<char>(u - 'A' + 'a');
        else if (u >= 0x80)
            ch = static_cast<char>(std::tolower(u));
    }
    auto it = index_->members.find(key);
    if (it == index_->members.end()) return nullptr;
    // The aliasing constructor ties the member pointer to the index's lifetime rather than to the
    // add-in's.
    return std::shared_ptr<const runtime::MemberInfo>(index_, &it->second);
}

bool AddIns::FindFunction(std::string_view name, Ref<runtime::Object>& object,
                          std::shared_ptr<const runtime::MemberInfo>& member) const {
    // The first installed add-in in list order that has a live object with the member wins, so
    // duplicates later in the list are never reached.
    for (auto& a : items_) {
        if (!a->Installed()) continue;
        Ref<runtime::Object> o = a->Object();
        if (!o) continue;
        if (auto m = a->FindFunction(*o, name)) {
            object = std::move(o);
            member = std::move(m);
            return true;
        }
    }
    return false;
}

void AddIn::SetInstalled(bool installed) {
    // Setting the same state again does nothing: no epoch change and no recalculation.
    if (installed == installed_) return;
    if (installed) {
        // An object is created only when there is none and no connected COM add-in of this ProgID
        // exists. Object() then prefers the connected one. If CreateObject raises, installed_
        // stays false.
        bool connected = app_ && app_->COMAddIns()->ConnectedObject(progId_);
        if (!object_ && !connected) object_ = com::CreateObject(progId_);
        installed_ = true;
    } else {
        installed_ = false;
        object_.reset();
    }
    // Bumping the epoch makes every AddIn's Object() resolve its cached pointer again.
    if (app_) ++app_->Data().addInEpoch;
    // Recalculation is skipped while UnloadCOMAddIns runs, which sets shuttingDown.
    if (app_ && !app_->Data().shuttingDown) app_->Calculate();
}

// ---- COM add-ins --------------------------------------------------------------------------

void Application::LoadCOMAddIns() {
    AppData& d = *data_;
    std::vector<std::string> progIds = win::RegSubKeys(win::HKEY_CURRENT_USER, kAddinsKey);
    Ref<Application> self(this);
    for (const std::string& progId : progIds) {
        std::string key = std::string(kAddinsKey) + "\\" + progId;
        auto behavior = win::RegReadDword(win::HKEY_CURRENT_USER, key, "LoadBehavior");
        // Only LoadBehavior 3 loads. A missing value or any other number skips the ProgID.
        if (!behavior || *behavior != 3) continue;
        bool already = false;
        for (auto& a : d.comAddIns->List())
            if (runtime::IEquals(a->ProgId(), progId) && a->connected_) already = true;
        if (already) continue;
        std::string description =
            win::RegReadString(win::HKEY_CURRENT_USER, key, "Description").value_or(progId);
        auto entry = Ref<COMAddIn>(new COMAddIn(progId, description));
        try {
            Ref<runtime::Object> obj = com::CreateObject(progId);
            entry->object_ = obj;
            // OnConnection receives the application, ext_cm_Startup, the COMAddIn entry itself and
            // the empty custom array.
            std::vector<Variant> args{Variant(self), Variant(int32_t(ext_cm_Startup)),
                                      Variant(entry), EmptyCustom()};
            com::CallByName(obj, "OnConnection", runtime::CallKind::Method, args);
            // connected_ is set only after OnConnection returns. On failure the reason goes to
            // loadMessages and the object is dropped.
            entry->connected_ = true;
        } catch (const runtime::Error& e) {
            d.loadMessages.push_back("The add-in \"" + progId +
                                     "\" could not be loaded: " + e.Description());
            entry->object_.reset();
        } catch (const std::exception& e) {
            d.loadMessages.push_back("The add-in \"" + progId +
                                     "\" could not be loaded: " + e.what());
            entry->object_.reset();
        }
        // The entry is appended whether or not it connected, so failed add-ins still appear in the
        // list.
        d.comAddIns->List().push_back(entry);
        ++d.addInEpoch;
    }
    // OnStartupComplete runs only after every add-in has been tried, in list order. A failure is
    // recorded, but the add-in stays connected.
    for (auto& a : d.comAddIns->List()) {
        if (!a->connected_) continue;
        std::vector<Variant> args{EmptyCustom()};
        try {
            CallOptional(a->object_, "OnStartupComplete", args);
        } catch (const runtime::Error& e) {
            d.loadMessages.push_back("The add-in \"" + a->ProgId() +
                                     "\" failed at start-up: " + e.Description());
        }
    }
    // One recalculation at the end covers all the add-ins just connected.
    Calculate();
}

void Application::UnloadCOMAddIns(int32_t removeMode) {
    AppData& d = *data_;
    d.shuttingDown = true;
    // The loop works on a copy of the list, so callbacks that change the list do not disturb it.
    auto list = d.comAddIns->List();
    for (auto& a : list) {
        if (!a->connected_) continue;
        std::vector<Variant> args{EmptyCustom()};
        try {
            CallOptional(a->object_, "OnBeginShutdown", args);
        } catch (...) {
        }
    }
    // Disconnection runs in reverse list order, the last connected first.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        auto& a = *it;
        if (!a->connected_) continue;
        std::vector<Variant> args{Variant(removeMode), EmptyCustom()};
        try {
            // CallByName rather than CallOptional is used here, so a missing OnDisconnection is
            // recorded as a 438 message.
            com::CallByName(a->object_, "OnDisconnection", runtime::CallKind::Method, args);
        } catch (const runtime::Error& e) {
            d.loadMessages.push_back("The add-in \"" + a->ProgId() +
                                     "\" failed to disconnect: " + e.Description());
        } catch (...) {
        }
        // The entry is marked disconnected and releases its object even when OnDisconnection
        // failed.
        a->connected_ = false;
        a->object_.reset();
        ++d.addInEpoch;
    }
    // The automation add-ins go with the host.
    for (auto& a : d.addIns->List()) {
        try {
            a->SetInstalled(false);
        } catch (...) {
        }
    }
    d.shuttingDown = false;
}

// ---- button faces -------------------------------------------------------------------------

void CommandBarButton::PasteFace() {
    auto bmp = sys::ClipboardGetBitmap();
    // Having no bitmap on the clipboard raises the application-defined error. Otherwise the whole
    // face is replaced.
    if (!bmp) Fail("Method 'PasteFace' of object '_CommandBarButton' failed");
    ButtonFace f;
    f.width = bmp->width;
    f.height = bmp->height;
    f.pixels = bmp->pixels;
    face_ = std::move(f);
}

// ---- AddIns -------------------------------------------------------------------------------

Ref<AddIn> AddIns::Item(const Variant& key) {
    return ItemByNameOrPosition(items_, key, [](const AddIn& a) { return a.Name(); });
}

// An entry is reused by case-insensitive name. InstallObject replaces its object even when it is
// already installed, and a recalculation follows.
Ref<AddIn> AddIns::AddObject(const std::string& progId, Ref<runtime::Object> object) {
    Ref<AddIn> a;
    for (auto& x : items_)
        if (runtime::IEquals(x->Name(), progId)) a = x;
    if (!a) {
        a = Ref<AddIn>(new AddIn(app_, progId));
        items_.push_back(a);
    }
    a->InstallObject(std::move(object));
    app_->Calculate();
    return a;
}

Ref<runtime::Object> AddIn::Object() const {
    // An entry that is not installed gives Nothing. An entry without an application gives its own
    // object uncached.
    if (!installed_) return nullptr;
    if (!app_) return object_;
    const uint64_t epoch = app_->Data().addInEpoch;
    // Per epoch, a connected COM add-in's object is preferred over object_. The raw pointer is
    // trusted until the epoch moves again.
    if (objectEpoch_ != epoch) {
        Ref<runtime::Object> o = app_->COMAddIns()->ConnectedObject(progId_);
        objectSeen_ = o ? o.get() : object_.get();
        objectEpoch_ = epoch;
    }
    return Ref<runtime::Object>(objectSeen_);
}

void AddIn::InstallObject(Ref<runtime::Object> object) {
    // Marks the entry installed unconditionally, unlike SetInstalled, and bumps the epoch so
    // cached lookups refresh.
    object_ = std::move(object);
    installed_ = true;
    if (app_) ++app_->Data().addInEpoch;
}

// ---- COM add-ins --------------------------------------------------------------------------

Ref<COMAddIn> COMAddIns::Item(const Variant& key) {
    return ItemByNameOrPosition(items_, key, [](const COMAddIn& a) { return a.ProgId(); });
}

Ref<runtime::Object> COMAddIns::ConnectedObject(std::string_view progId) const {
    // Gives the first connected entry whose ProgID matches case-insensitively. Unconnected entries
    // of the same ProgID are passed over.
    for (auto& a : items_)
        if (a->connected_ && runtime::IEquals(a->ProgId(), progId)) return a->object_;
    return nullptr;
}

}  // namespace excel
