// The exports of the add-in library QIPLarkspan: its creatable classes and their registration,
// with Connect entered as a COM add-in of Excel that loads at start-up.
#include "addin/addin_services.h"
#include "addin/connect.h"
#include "platform/com/com.h"
#include "settings/c_unzip.h"

namespace {

com::Ref<com::Object> MakeConnect() {
    return com::Make<qip::Connect>();
}
com::Ref<com::Object> MakeClsExcel() {
    return com::Make<qip::clsExcel>();
}
com::Ref<com::Object> MakeClsSettings() {
    return com::Make<qip::clsSettings>();
}
com::Ref<com::Object> MakeUnZip() {
    return com::Make<qip::cUnZip>();
}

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
    {.progId = "QIPLarkspan.cUnZip",
     .clsid = "{59EDC0E2-CB72-4A67-9FEF-72D02B31AB79}",
     .create = &MakeUnZip},
};

}  // namespace

QIP_COM_LIBRARY(kClasses)
