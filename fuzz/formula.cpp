// The formula parser and evaluator: a formula text evaluated, and entered into a cell, on a small
// sheet with an add-in whose worksheet functions have the signatures of the add-ins' (texts,
// numbers and integers, by reference and optional, a ParamArray, objects, arrays returned).
#include "fuzz/home.h"
#include "platform/com/com.h"
#include "platform/excel/excel.h"
#include "runtime/convert.h"
#include "runtime/dispatch.h"

namespace {

using runtime::Variant;
using Args = std::span<Variant>;
using P = runtime::ParamInfo;

// The add-in is added under this name, and the factory registered for kClsid answers it with a
// Functions object.
constexpr const char* kProgId = "QipFuzz.Functions";
constexpr const char* kClsid = "{44444444-0000-0000-0000-000000000001}";

// Sets the fields in order: name, type, by reference, optional, and a fifth flag that only WPoints
// and Zips below set.
P Text(const char* name, bool byRef = false, bool optional = false) {
    return {name, runtime::vbString, byRef, optional, false};
}
P Int(const char* name, bool byRef = false, bool optional = false) {
    return {name, runtime::vbInteger, byRef, optional, false};
}
// Variant parameters here are always passed by reference.
P Var(const char* name, bool optional = false) {
    return {name, runtime::vbVariant, true, optional, false};
}

// Every function answers with what it was given, converted as its parameters declare.
Variant Echo(Args a) {
    // Objects and arrays become "?" instead of going through CStr, and every argument ends with
    // "|". For example, "02138" and "City" give "02138|City|", and no arguments give "".
    std::string out;
    for (const Variant& v : a) out += (v.IsObject() || v.IsArray() ? "?" : runtime::CStr(v)) + "|";
    return Variant(out);
}

// Invoke and Members both read the same static table, so the members listed are exactly the ones
// that can be called.
class Functions : public runtime::Object {
  public:
    Variant Invoke(std::string_view name, runtime::CallKind kind, Args args) override {
        return Table().Invoke(*this, name, kind, args);
    }
    std::vector<runtime::MemberInfo> Members() const override { return Table().Members(); }
    std::string TypeName() const override { return "Functions"; }

  private:
    // The table is built once, on the first call, as a function-local static. Only the last three
    // entries declare a return type.
    static const runtime::DispatchTable<Functions>& Table() {
        static const auto t =
            runtime::DispatchTable<Functions>()
                .Method("QIPZipCode", [](Functions&, Args a) { return Echo(a); },
                        {Text("ZipCode"), Text("FieldName")})
                .Method("QIPDistance", [](Functions&, Args a) { return Echo(a); },
                        {Text("ZipCode1"), Text("Zipcode2", true), Text("DType", false, true)})
                .Method("QIPRadius", [](Functions&, Args a) { return Echo(a); },
                        {Text("ZipCode1"),
                         {"Mileage", runtime::vbDouble, true, false, false},
                         Text("DType", false, true),
                         Int("OutputType", false, true),
                         Int("DB_Type", false, true)})
                .Method("QIPZipList",
                        [](Functions&, Args a) {
                            // The indices used run from 1 to 2 in both dimensions, and the two
                            // off-diagonal cells are left unassigned.
                            runtime::Array rows(1, 2, 1, 2);
                            rows(1, 1) = Echo(a);
                            rows(2, 2) = Variant(2.5);
                            return Variant(std::move(rows));
                        },
                        {Text("State", false, true), Text("County", true, true),
                         Text("City", true, true), Int("OutputType", false, true),
                         Int("ReturnZip", true, true)})
                .Method("QIPRouteMP", [](Functions&, Args a) { return Echo(a); },
                        {Int("iMPType", true),
                         Int("Output", true),
                         {"WPoints", runtime::vbVariant, true, true, true}})
                .Method("QIPClosestZip", [](Functions&, Args a) { return Echo(a); },
                        {Var("TargetZip"),
                         Int("Output", true),
                         {"Zips", runtime::vbVariant, true, true, true}})
                .Method(
                    "QIPDistance2WP", [](Functions&, Args a) { return Echo(a); },
                    {Var("Lat1"), Var("Lon1"), Var("Lat2"), Var("Lon2"), Text("Unit", true, true)})
                .Method(
                    "Arccos", [](Functions&, Args a) { return Variant(runtime::CDbl(a[0])); },
                    {{"x", runtime::vbDouble, true, false, false}}, runtime::vbDouble)
                .Method(
                    "DecimalSeparator", [](Functions&, Args) { return Variant("."); }, {},
                    runtime::vbString)
                .Method(
                    "CollectionItemExists", [](Functions&, Args) { return Variant(false); },
                    {Var("vIndex"),
                     {"oCollection", runtime::vbObject, true, false, false},
                     Var("vItem", true)},
                    runtime::vbBoolean);
        return t;
    }
};

// These stay alive across all inputs, which is why each input clears B2 and B3 before it returns.
excel::Ref<excel::Application> g_app;
excel::Ref<excel::Worksheet> g_sheet;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Home();
    // Registered before the add-in is added by kProgId below, so that the name can reach the
    // factory.
    com::RegisterClass(kProgId, kClsid, "");
    com::RegisterClassObject(kClsid, com::MakeFactory([] {
                                 return runtime::Ref<runtime::Object>(runtime::Make<Functions>());
                             }));
    // The new workbook supplies the active sheet that g_sheet keeps for every input.
    g_app = excel::Application::Create();
    g_app->Workbooks()->Add();
    g_app->AddIns()->Add(kProgId)->SetInstalled(true);
    g_sheet = g_app->ActiveSheet();
    // A few cells, a block and a name for references to meet.
    g_sheet->Range("A1")->SetValue(Variant("'02138"));
    g_sheet->Range("A2")->SetValue(Variant(21.0));
    // Passes a cell reference to a text parameter.
    g_sheet->Range("A3")->SetValue(Variant("=QIPZipCode(A1,\"City\")"));
    g_sheet->Range("B1")->SetValue(Variant(true));
    // The range covers B2 and B3, so formulas that use Zips see the fuzzed cell.
    g_app->ActiveWorkbook()->Names()->Add("Zips", Variant("=Sheet1!$A$1:$B$3"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string formula = fuzz::Text(data, size);
    try {
        // The formula is first evaluated on its own, without touching any cell.
        g_app->Evaluate(formula);
    } catch (const runtime::Error&) {
    }
    // Entered into a cell that others depend on, then taken out again.
    try {
        g_sheet->Range("B2")->SetValue(Variant(formula));
        // Passes the number in A2 to a text parameter and makes B3 depend on B2, so the
        // recalculation follows that dependency.
        g_sheet->Range("B3")->SetValue(Variant("=QIPZipCode(B2,A2)"));
        g_app->Calculate();
        g_sheet->ToCsv(true);
    } catch (const runtime::Error&) {
    }
    // Clearing happens outside the try, so it runs even after an error; otherwise the next input
    // would meet this formula still in B2.
    g_sheet->Range("B2")->SetValue(Variant());
    g_sheet->Range("B3")->SetValue(Variant());
    return 0;
}
