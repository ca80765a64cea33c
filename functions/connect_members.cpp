// The late-bound interface of Connect: its public members in slot order with their declared
// parameter types, so that the host converts worksheet arguments as it does for any add-in.
#include "functions/connect.h"
#include "runtime/convert.h"

namespace qip {

using runtime::Variant;

namespace {

using P = runtime::ParamInfo;
using Args = std::span<Variant>;

// Builds the parameter record with its fields in this order: name, declared type, by-reference,
// optional and a last flag. Text and Int default to by-value and required. Dbl can never be made
// optional.
P Text(const char* name, bool byRef = false, bool optional = false) {
    return {name, runtime::vbString, byRef, optional, false};
}
P Int(const char* name, bool byRef = false, bool optional = false) {
    return {name, runtime::vbInteger, byRef, optional, false};
}
P Dbl(const char* name, bool byRef = false) {
    return {name, runtime::vbDouble, byRef, false, false};
}
// Var defaults to by-reference, unlike the other builders, so Var(name) alone declares a
// by-reference Variant. The wrapper members pass false for their single list argument.
P Var(const char* name, bool byRef = true, bool optional = false) {
    return {name, runtime::vbVariant, byRef, optional, false};
}
// The only builder that sets the last flag. It declares an optional by-reference Variant that the
// dispatch lambdas receive as the span of every argument from its slot on.
P Rest(const char* name) {
    return {name, runtime::vbVariant, true, true, true};
}

// An argument as its declared type; one left out is "" or 0.
std::string TextArg(Args a, size_t i) {
    // A text already in the slot is returned without conversion. Anything else, or a slot past the
    // end, goes through runtime::Arg.
    if (i < a.size() && a[i].IsString()) return a[i].Str();  // as CStr gives it
    const Variant& v = runtime::Arg(a, i);
    return v.IsMissing() ? std::string() : runtime::CStr(v);
}
int16_t IntArg(Args a, size_t i) {
    const Variant& v = runtime::Arg(a, i);
    return v.IsMissing() ? int16_t{0} : runtime::CInt(v);
}
double DblArg(Args a, size_t i) {
    const Variant& v = runtime::Arg(a, i);
    return v.IsMissing() ? 0.0 : runtime::CDbl(v);
}
// Writes a by-reference argument back to the caller's variable when one was passed.
template <class T>
void Back(Args a, size_t i, const T& value) {
    // A slot past the end, or one holding Missing, gets no write-back, so an omitted optional
    // by-reference argument stays omitted. A passed one is replaced by a new Variant of T,
    // whatever type it held before.
    if (i < a.size() && !a[i].IsMissing()) a[i] = Variant(value);
}
// Hands the method the caller's own slot, so whatever the method assigns reaches the caller
// without a separate write-back. A slot past the end is stood in for by spare, set to Missing;
// spare belongs to the calling lambda, so the reference is good only for that call.
Variant& VarArg(Args a, size_t i, Variant& spare) {
    if (i < a.size()) return a[i];
    spare = Variant::Missing();
    return spare;
}

using Lookup2 = Variant (Connect::*)(std::string, std::string);

// Registers a member that takes a key text and a FieldName text, both read through TextArg. The
// chain depends on Method adding to t in place and returning it by reference: ConnectTable keeps
// using d after each std::move(d).
runtime::DispatchTable<Connect>&& Lookup(runtime::DispatchTable<Connect>&& t, const char* name,
                                         Lookup2 fn, const char* keyName) {
    return std::move(t).Method(
        name, [fn](Connect& c, Args a) { return (c.*fn)(TextArg(a, 0), TextArg(a, 1)); },
        {Text(keyName), Text("FieldName")});
}

const runtime::DispatchTable<Connect>& ConnectTable() {
    // Built once on first use; C++11 makes the initialisation of a static local thread-safe. The
    // order of these registrations is the slot order, so a member added anywhere but at the end
    // changes the slot of every member after it.
    static const runtime::DispatchTable<Connect> t = [] {
        runtime::DispatchTable<Connect> d;
        Lookup(std::move(d), "QIPZipCode", &Connect::QIPZipCode, "ZipCode");
        Lookup(std::move(d), "QIPAreaCode", &Connect::QIPAreaCode, "AreaCode");
        Lookup(std::move(d), "QIPState", &Connect::QIPState, "State");
        Lookup(std::move(d), "QIPCBSA", &Connect::QIPCBSA, "CBSA");
        std::move(d)
            .Method("QIPDistance",
                    [](Connect& c, Args a) {
                        // Zipcode2 is handed to QIPDistance by reference. Whatever QIPDistance
                        // leaves in it is copied back to the caller's variable by Back, but only
                        // when the caller passed one.
                        std::string zip2 = TextArg(a, 1);
                        Variant r = c.QIPDistance(TextArg(a, 0), zip2, TextArg(a, 2));
                        Back(a, 1, zip2);
                        return r;
                    },
                    {Text("ZipCode1"), Text("Zipcode2", true), Text("DType", false, true)})
            .Method("QIPRadius",
                    [](Connect& c, Args a) {
                        double mileage = DblArg(a, 1);
                        return c.QIPRadius(TextArg(a, 0), mileage, TextArg(a, 2), IntArg(a, 3),
                                           IntArg(a, 4));
                    },
                    {Text("ZipCode1"), Dbl("Mileage", true), Text("DType", false, true),
                     Int("OutputType", false, true), Int("DB_Type", false, true)})
            .Method(
                "QIPFindZip",
                [](Connect& c, Args a) {
                    std::string state = TextArg(a, 1);
                    return Variant(c.QIPFindZip(TextArg(a, 0), state));
                },
                {Text("City"), Text("State", true)}, runtime::vbString)
            .Method(
                "QIPZipList",
                [](Connect& c, Args a) {
                    std::string county = TextArg(a, 1), city = TextArg(a, 2);
                    int16_t returnZip = IntArg(a, 4);
                    return c.QIPZipList(TextArg(a, 0), county, city, IntArg(a, 3), returnZip);
                },
                {Text("State", false, true), Text("County", true, true), Text("City", true, true),
                 Int("OutputType", false, true), Int("ReturnZip", true, true)})
            .Method("QIPCounty",
                    [](Connect& c, Args a) {
                        return c.QIPCounty(TextArg(a, 0), TextArg(a, 1), TextArg(a, 2));
                    },
                    {Text("County"), Text("FieldName"), Text("State", false, true)})
            .Method("QIPCity",
                    [](Connect& c, Args a) {
                        return c.QIPCity(TextArg(a, 0), TextArg(a, 1), TextArg(a, 2),
                                         TextArg(a, 3));
                    },
                    {Text("City"), Text("FieldName"), Text("State", false, true),
                     Text("County", false, true)})
            .Method("QIPRouteMP",
                    [](Connect& c, Args a) {
                        int16_t type = IntArg(a, 0), output = IntArg(a, 1);
                        // WPoints collects every argument from the third on. The size check keeps
                        // subspan from taking an offset past the end when fewer than two arguments
                        // came; in that case the method gets an empty list.
                        return c.QIPRouteMP(type, output, a.size() > 2 ? a.subspan(2) : Args());
                    },
                    {Int("iMPType", true), Int("Output", true), Rest("WPoints")})
            .Method("QIPLocateMP",
                    [](Connect& c, Args a) {
                        int16_t dataType = IntArg(a, 0), ambiguous = IntArg(a, 6);
                        std::string point = TextArg(a, 1), city = TextArg(a, 2),
                                    state = TextArg(a, 3), zip = TextArg(a, 4),
                                    country = TextArg(a, 5);
                        Variant r =
                            c.QIPLocateMP(dataType, point, city, state, zip, country, ambiguous);
                        // Of the seven by-reference parameters, only WPoint, ZipCode and Country
                        // are copied back, after the call, and each only if the caller passed it.
                        Back(a, 1, point);
                        Back(a, 4, zip);
                        Back(a, 5, country);
                        return r;
                    },
                    {Int("DataType", true), Text("WPoint", true, true), Text("City", true, true),
                     Text("State", true, true), Text("ZipCode", true, true),
                     Text("Country", true, true), Int("Ambiguous", true, true)})
            .Method(
                "Arccos",
                [](Connect& c, Args a) {
                    double x = DblArg(a, 0);
                    return Variant(c.Arccos(x));
                },
                {Dbl("x", true)}, runtime::vbDouble)
            .Method(
                "CalcPos",
                [](Connect& c, Args a) {
                    // objMap and Locx are the caller's slots, reached through VarArg, so the
                    // method writes them directly. The two doubles go through locals and Back. The
                    // member returns nothing, hence the Empty result and the vbEmpty type.
                    Variant s1, s2;
                    double lat = DblArg(a, 2), lon = DblArg(a, 3);
                    c.CalcPos(VarArg(a, 0, s1), VarArg(a, 1, s2), lat, lon);
                    Back(a, 2, lat);
                    Back(a, 3, lon);
                    return Variant();
                },
                {Var("objMap"), Var("Locx"), Dbl("dblLat", true), Dbl("dblLon", true)},
                runtime::vbEmpty)
            .Method("QIPDistance2WP",
                    [](Connect& c, Args a) {
                        // All four coordinates are the caller's own slots. QIPDistance2WP's
                        // replacements (a cell's value for a reference, the halves of a "lat|lon"
                        // text) therefore land in the caller's variables, and so does
                        // GreatCircleDistance's rewriting under a "," separator. Unit goes through
                        // a local and is not copied back.
                        Variant s1, s2, s3, s4;
                        std::string unit = TextArg(a, 4);
                        Variant r = c.QIPDistance2WP(VarArg(a, 0, s1), VarArg(a, 1, s2),
                                                     VarArg(a, 2, s3), VarArg(a, 3, s4), unit);
                        return r;
                    },
                    {Var("Lat1"), Var("Lon1"), Var("Lat2"), Var("Lon2"), Text("Unit", true, true)})
            .Method("QIPClosestZip",
                    [](Connect& c, Args a) {
                        // As in QIPRouteMP, Zips is every argument from the third on. TargetZip is
                        // the caller's slot.
                        Variant spare;
                        int16_t output = IntArg(a, 1);
                        return c.QIPClosestZip(VarArg(a, 0, spare), output,
                                               a.size() > 2 ? a.subspan(2) : Args());
                    },
                    {Var("TargetZip"), Int("Output", true), Rest("Zips")});
        Lookup(std::move(d), "QIPCensus", &Connect::QIPCensus, "Census");
        Lookup(std::move(d), "QIPCensus2010", &Connect::QIPCensus2010, "Census");
        Lookup(std::move(d), "QIPCensus2", &Connect::QIPCensus2, "Census");
        std::move(d)
            .Method("QIPRouteMPWrapper",
                    [](Connect& c, Args a) {
                        int16_t type = IntArg(a, 0), output = IntArg(a, 1);
                        // The wrapper form takes the list as one by-value Variant in the third
                        // slot, instead of the trailing list that QIPRouteMP takes.
                        return c.QIPRouteMPWrapper(type, output, runtime::Arg(a, 2));
                    },
                    {Int("iMPType", true), Int("Output", true), Var("WPoints", false)})
            .Method("QIPClosestZipWrapper",
                    [](Connect& c, Args a) {
                        Variant spare;
                        int16_t output = IntArg(a, 1);
                        return c.QIPClosestZipWrapper(VarArg(a, 0, spare), output,
                                                      runtime::Arg(a, 2));
                    },
                    {Var("TargetZip"), Int("Output", true), Var("Zips", false)});
        Lookup(std::move(d), "QIPACSState", &Connect::QIPACSState, "State");
        Lookup(std::move(d), "QIPACSCBSA", &Connect::QIPACSCBSA, "CBSA");
        std::move(d)
            .Method("QIPACSPlace",
                    [](Connect& c, Args a) {
                        return c.QIPACSPlace(TextArg(a, 0), TextArg(a, 1), TextArg(a, 2));
                    },
                    {Text("Name"), Text("FieldName"), Text("State", false, true)})
            .Method("QIPACSCounty",
                    [](Connect& c, Args a) {
                        return c.QIPACSCounty(TextArg(a, 0), TextArg(a, 1), TextArg(a, 2));
                    },
                    {Text("County"), Text("FieldName"), Text("State", false, true)})
            .Method(
                "DecimalSeparator", [](Connect& c, Args) { return Variant(c.DecimalSeparator()); },
                {}, runtime::vbString)
            .Method(
                "CollectionItemExists",
                [](Connect& c, Args a) {
                    // There are three spares because any of the three slots may be absent.
                    // oCollection is spelled out because it is the only object-typed parameter, by
                    // reference and required. The result is declared Boolean.
                    Variant s1, s2, s3;
                    return Variant(c.CollectionItemExists(VarArg(a, 0, s1), VarArg(a, 1, s2),
                                                          VarArg(a, 2, s3)));
                },
                {Var("vIndex"),
                 {"oCollection", runtime::vbObject, true, false, false},
                 Var("vItem", true, true)},
                runtime::vbBoolean);
        Lookup(std::move(d), "QIPTract", &Connect::QIPTract, "Census");
        Lookup(std::move(d), "QIPACSZCTA", &Connect::QIPACSZCTA, "ZCTA");
        return d;
    }();
    return t;
}

// The add-in connection events: on the add-in interface, not among the worksheet functions.
const runtime::DispatchTable<Connect>& Events() {
    // Kept apart from ConnectTable, so Members does not list these members while Invoke still
    // reaches them by name. Each handler returns Empty.
    static const runtime::DispatchTable<Connect> t = [] {
        runtime::DispatchTable<Connect> d;
        std::move(d)
            .Method(
                "OnConnection",
                [](Connect& c, Args a) {
                    c.OnConnection(runtime::Arg(a, 0), runtime::Arg(a, 1), runtime::Arg(a, 2),
                                   runtime::Arg(a, 3));
                    return Variant();
                },
                {Var("Application", false), Var("ConnectMode", false), Var("AddInInst", false),
                 Var("custom")},
                runtime::vbEmpty)
            .Method(
                "OnDisconnection",
                [](Connect& c, Args a) {
                    c.OnDisconnection(runtime::Arg(a, 0), runtime::Arg(a, 1));
                    return Variant();
                },
                {Var("RemoveMode", false), Var("custom")}, runtime::vbEmpty)
            .Method(
                "OnAddInsUpdate",
                [](Connect& c, Args a) {
                    c.OnAddInsUpdate(runtime::Arg(a, 0));
                    return Variant();
                },
                {Var("custom")}, runtime::vbEmpty)
            .Method(
                "OnStartupComplete",
                [](Connect& c, Args a) {
                    c.OnStartupComplete(runtime::Arg(a, 0));
                    return Variant();
                },
                {Var("custom")}, runtime::vbEmpty);
        return d;
    }();
    return t;
}

// Decides which table Invoke uses. It runs for every call that misses the last-member cache,
// before the worksheet lookup, so an event name is always served from Events.
bool IsEvent(std::string_view name) {
    // Asked at every call: the names are taken from the table once.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const runtime::MemberInfo& m : Events().Members()) out.push_back(m.name);
        return out;
    }();
    for (const std::string& event : names)
        if (runtime::NameEquals(event, name)) return true;
    return false;
}

}  // namespace

// Resolves a call in three stages: the last-member cache, then the event table, then ConnectTable.
// When the name is in neither table for this call kind, it raises errNoSuchMember.
Variant Connect::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    // A sheet calls one function many times over: the member called last is not looked up again.
    if (lastMember_.fn && kind == lastMember_.kind && name == lastMember_.name)
        return (*lastMember_.fn)(*this, args);
    // Events return before the cache is set. An event call between two worksheet calls therefore
    // leaves the cached member in place for the next one.
    if (IsEvent(name)) return Events().Invoke(*this, name, kind, args);
    const auto* fn = ConnectTable().Find(name, kind);
    if (!fn) runtime::Raise(runtime::errNoSuchMember);
    // Only one member is remembered. The cache needs the same kind and a byte-for-byte equal name,
    // so any other spelling goes through Find again and then replaces the cached entry.
    lastMember_ = {std::string(name), kind, fn};
    return (*fn)(*this, args);
}

// Lists only ConnectTable, so the four event members stay off the list.
std::vector<runtime::MemberInfo> Connect::Members() const {
    return ConnectTable().Members();
}

}  // namespace qip
