// The exports of the add-in library QIPLarkspan: its creatable classes and their registration,
// with Connect entered as a COM add-in of Excel that loads at start-up.
#include "addin/addin_services.h"
#include "addin/connect.h"
#include "menus/c_menus.h"
#include "platform/com/com.h"
#include "settings/c_unzip.h"

namespace {

// One factory per creatable class. Each makes an object of its class with runtime::Make and
// returns it as a runtime::Ref<runtime::Object>, so that every entry of kClasses can hold its
// factory behind the same function-pointer type.
runtime::Ref<runtime::Object> MakeConnect() {
    return runtime::Make<qip::Connect>();
}
runtime::Ref<runtime::Object> MakeClsExcel() {
    return runtime::Make<qip::clsExcel>();
}
runtime::Ref<runtime::Object> MakeClsSettings() {
    return runtime::Make<qip::clsSettings>();
}
runtime::Ref<runtime::Object> MakeUnZip() {
    return runtime::Make<qip::cUnZip>();
}
runtime::Ref<runtime::Object> MakeStoreMenu() {
    return runtime::Make<qip::clsStoreMenu>();
}
runtime::Ref<runtime::Object> MakeMemDC() {
    return runtime::Make<qip::cMemDC>();
}
runtime::Ref<runtime::Object> MakeMenus() {
    return runtime::Make<qip::cMenus>();
}
runtime::Ref<runtime::Object> MakeSuperClass() {
    return runtime::Make<qip::cSuperClass>();
}
runtime::Ref<runtime::Object> MakeISuperClass() {
    return runtime::Make<qip::ISuperClass>();
}

// The registration table, one entry per creatable class. The ProgID and CLSID of Connect and
// clsExcel come from named constants that other code shares, and the rest are literals here. Only
// the Connect entry carries the add-in's friendly name and description. A new creatable class
// needs a factory above and an entry here with a CLSID that no other entry uses.
const com::ClassEntry kClasses[] = {
    {.progId = qip::kConnectProgId,
     .clsid = qip::kConnectClsid,
     .create = &MakeConnect,
     .addInFriendlyName = "QIPLarkspan",
     .addInDescription = "QIPLarkspan"},
    {.progId = qip::kClsExcelProgId, .clsid = qip::kClsExcelClsid, .create = &MakeClsExcel},
    {.progId = "QIPLarkspan.clsSettings",
     .clsid = "{9F2090DE-6CAC-4BCF-834F-DC28DD3ACA67}",
     .create = &MakeClsSettings},
    {.progId = "QIPLarkspan.clsStoreMenu",
     .clsid = "{9F4B0589-9CD7-4997-ABE5-B5907D79B6AF}",
     .create = &MakeStoreMenu},
    {.progId = "QIPLarkspan.cMemDC",
     .clsid = "{4D1192C9-9522-470D-9403-5136BAFB33FA}",
     .create = &MakeMemDC},
    {.progId = "QIPLarkspan.cMenus",
     .clsid = "{1D3FBCB8-2C1F-49A6-B35F-57896BF7D468}",
     .create = &MakeMenus},
    {.progId = "QIPLarkspan.cSuperClass",
     .clsid = "{8D80A757-22BF-4A83-BC5A-F0C918993329}",
     .create = &MakeSuperClass},
    {.progId = "QIPLarkspan.ISuperClass",
     .clsid = "{74A25063-21E0-4CB7-85AD-9A4742851FD7}",
     .create = &MakeISuperClass},
    {.progId = "QIPLarkspan.cUnZip",
     .clsid = "{59EDC0E2-CB72-4A67-9FEF-72D02B31AB79}",
     .create = &MakeUnZip},
};

}  // namespace

// kClasses has internal linkage because it sits in the unnamed namespace. The QIP_COM_LIBRARY
// expansion therefore has to stay in this file to reach it.
QIP_COM_LIBRARY(kClasses)
