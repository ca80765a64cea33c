// The exports of the in-process library QIPLarkspanCF and its three creatable classes.
#include "functions/connect.h"
#include "functions/settings_object.h"
#include "functions/zip_code.h"
#include "platform/com/com.h"

namespace {

// Each entry pairs a ProgID and a CLSID with a factory that wraps a new object as a
// runtime::Ref<runtime::Object>. The clsSettings object comes from MakeLibrarySettings rather than
// a direct Make, and only the Connect entry carries an add-in name and description.
const com::ClassEntry kClasses[] = {
    {.progId = "QIPLarkspanCF.Connect",
     .clsid = "{4D3EA459-F1B4-4FE1-9B0D-171D56ED6589}",
     .create = [] { return runtime::Ref<runtime::Object>(runtime::Make<qip::Connect>()); },
     .addInFriendlyName = "QIPLarkspanCF",
     .addInDescription = "QIPLarkspanCF"},
    {.progId = "QIPLarkspanCF.clsSettings",
     .clsid = "{E28ED49E-18EF-4F37-ABD1-5A0859BF855A}",
     .create = [] { return runtime::Ref<runtime::Object>(qip::MakeLibrarySettings()); }},
    {.progId = "QIPLarkspanCF.clsZipCode",
     .clsid = "{CF045762-79E0-452F-A2AD-A66BCB91DACC}",
     .create = [] { return runtime::Ref<runtime::Object>(runtime::Make<qip::clsZipCode>()); }},
};

}  // namespace

// Hands the three-entry class table to the library macro, which builds the exports from it.
QIP_COM_LIBRARY(kClasses)
