// Late-bound members of the object model (calls by name).
#include "runtime/dispatch.h"

#include "platform/excel/internal.h"
#include "runtime/convert.h"

namespace excel {

using runtime::Arg;
using runtime::CBool;
using runtime::CDbl;
using runtime::CLng;
using runtime::CStr;
using Args = std::span<Variant>;

namespace {

bool Given(Args a, size_t i) {
    return i < a.size() && !a[i].IsMissing();
}
Variant Last(Args a) {
    if (a.empty()) runtime::Raise(runtime::errArgNotOptional);
    return a.back();
}
template <class T>
Variant V(const Ref<T>& r) {
    return Variant(Ref<runtime::Object>(r));
}
Ref<Range> RangeArg(const Variant& v) {
    auto r = v.ObjAs<Range>();
    if (!r) runtime::Raise(runtime::errTypeMismatch);
    return r;
}

const runtime::DispatchTable<Range>& RangeTable() {
    static const auto t =
        runtime::DispatchTable<Range>()
            .Get("Value", [](Range& r, Args) { return r.Value(); })
            .Put("Value",
                 [](Range& r, Args a) {
                     r.SetValue(Last(a));
                     return Variant();
                 })
            .Get("Value2", [](Range& r, Args) { return r.Value(); })
            .Put("Value2",
                 [](Range& r, Args a) {
                     r.SetValue(Last(a));
                     return Variant();
                 })
            .Get("Text", [](Range& r, Args) { return r.Text(); })
            .Get("Formula", [](Range& r, Args) { return r.Formula(); })
            .Put("Formula",
                 [](Range& r, Args a) {
                     r.SetFormula(Last(a));
                     return Variant();
                 })
            .Get("FormulaArray", [](Range& r, Args) { return r.FormulaArray(); })
            .Put("FormulaArray",
                 [](Range& r, Args a) {
                     r.SetFormulaArray(CStr(Last(a)));
                     return Variant();
                 })
            .Get("HasArray", [](Range& r, Args) { return r.HasArray(); })
            .Get("HasFormula", [](Range& r, Args) { return Variant(r.HasFormula()); })
            .Get("CurrentArray", [](Range& r, Args) { return V(r.CurrentArray()); })
            .Get("Row", [](Range& r, Args) { return Variant(r.Row()); })
            .Get("Column", [](Range& r, Args) { return Variant(r.Column()); })
            .Get("Count", [](Range& r, Args) { return Variant(r.Count()); })
            .Get("Rows",
                 [](Range& r, Args a) {
                     if (Given(a, 0)) return V(r.Rows()->Cells(CLng(a[0]), 1)->EntireRow());
                     return V(r.Rows());
                 })
            .Get("Columns",
                 [](Range& r, Args a) {
                     if (Given(a, 0)) return V(r.Cells(1, CLng(a[0]))->EntireColumn());
                     return V(r.Columns());
                 })
            .Get("Address",
                 [](Range& r, Args a) {
                     return Variant(r.Address(Given(a, 0) ? CBool(a[0]) : true,
                                              Given(a, 1) ? CBool(a[1]) : true,
                                              Given(a, 2) ? CLng(a[2]) : xlA1,
                                              Given(a, 3) ? CBool(a[3]) : false, Arg(a, 4)));
                 })
            .Get("Cells",
                 [](Range& r, Args a) {
                     if (!Given(a, 0)) return V(Ref<Range>(&r));
                     if (!Given(a, 1)) return V(r.Item(CLng(a[0])));
                     return V(r.Cells(CLng(a[0]), CLng(a[1])));
                 })
            .Get("Item",
                 [](Range& r, Args a) {
                     if (!Given(a, 1)) return V(r.Item(CLng(Arg(a, 0))));
                     return V(r.Cells(CLng(a[0]), CLng(a[1])));
                 })
            .Get("Offset",
                 [](Range& r, Args a) {
                     return V(r.Offset(Given(a, 0) ? CLng(a[0]) : 0, Given(a, 1) ? CLng(a[1]) : 0));
                 })
            .Get("Resize",
                 [](Range& r, Args a) {
                     return V(r.Resize(Given(a, 0) ? CLng(a[0]) : r.RowCount(),
                                       Given(a, 1) ? CLng(a[1]) : r.ColumnCount()));
                 })
            .Get("End", [](Range& r, Args a) { return V(r.End(CLng(Arg(a, 0)))); })
            .Get("EntireRow", [](Range& r, Args) { return V(r.EntireRow()); })
            .Get("EntireColumn", [](Range& r, Args) { return V(r.EntireColumn()); })
            .Get("Worksheet", [](Range& r, Args) { return V(r.Worksheet()); })
            .Get("Parent", [](Range& r, Args) { return V(r.Worksheet()); })
            .Get("Application", [](Range& r, Args) { return V(r.Application()); })
            .Method("ClearContents",
                    [](Range& r, Args) {
                        r.ClearContents();
                        return Variant(true);
                    })
            .Method("Clear",
                    [](Range& r, Args) {
                        r.Clear();
                        return Variant(true);
                    })
            .Method("Copy",
                    [](Range& r, Args a) {
                        r.Copy(Given(a, 0) ? RangeArg(a[0]) : nullptr);
                        return Variant(true);
                    })
            .Method("PasteSpecial",
                    [](Range& r, Args a) {
                        r.PasteSpecial(Given(a, 0) ? CLng(a[0]) : xlPasteAll);
                        return Variant(true);
                    })
            .Method("Select",
                    [](Range& r, Args) {
                        r.Select();
                        return Variant(true);
                    })
            .Method("Activate",
                    [](Range& r, Args) {
                        r.Activate();
                        return Variant(true);
                    })
            .Get("MergeCells", [](Range& r, Args) { return r.MergeCells(); })
            .Put("MergeCells",
                 [](Range& r, Args a) {
                     r.SetMergeCells(CBool(Last(a)));
                     return Variant();
                 })
            .Get("MergeArea", [](Range& r, Args) { return V(r.MergeArea()); })
            .Method("Merge",
                    [](Range& r, Args) {
                        r.Merge();
                        return Variant();
                    })
            .Method("UnMerge",
                    [](Range& r, Args) {
                        r.UnMerge();
                        return Variant();
                    })
            .Get("NumberFormat", [](Range& r, Args) { return r.NumberFormat(); })
            .Put("NumberFormat",
                 [](Range& r, Args a) {
                     r.SetNumberFormat(CStr(Last(a)));
                     return Variant();
                 })
            .Get("Font", [](Range& r, Args) { return V(r.Font()); })
            .Get("Interior", [](Range& r, Args) { return V(r.Interior()); })
            .Get("Borders", [](Range& r, Args a) { return V(r.Borders(CLng(Arg(a, 0)))); })
            .Get("HorizontalAlignment", [](Range& r, Args) { return r.HorizontalAlignment(); })
            .Put("HorizontalAlignment",
                 [](Range& r, Args a) {
                     r.SetHorizontalAlignment(CLng(Last(a)));
                     return Variant();
                 })
            .Get("VerticalAlignment", [](Range& r, Args) { return r.VerticalAlignment(); })
            .Put("VerticalAlignment",
                 [](Range& r, Args a) {
                     r.SetVerticalAlignment(CLng(Last(a)));
                     return Variant();
                 })
            .Get("WrapText", [](Range& r, Args) { return r.WrapText(); })
            .Put("WrapText",
                 [](Range& r, Args a) {
                     r.SetWrapText(CBool(Last(a)));
                     return Variant();
                 })
            .Get("ShrinkToFit", [](Range& r, Args) { return r.ShrinkToFit(); })
            .Put("ShrinkToFit",
                 [](Range& r, Args a) {
                     r.SetShrinkToFit(CBool(Last(a)));
                     return Variant();
                 })
            .Get("AddIndent", [](Range& r, Args) { return r.AddIndent(); })
            .Put("AddIndent",
                 [](Range& r, Args a) {
                     r.SetAddIndent(CBool(Last(a)));
                     return Variant();
                 })
            .Get("Orientation", [](Range& r, Args) { return r.Orientation(); })
            .Put("Orientation",
                 [](Range& r, Args a) {
                     r.SetOrientation(CLng(Last(a)));
                     return Variant();
                 })
            .Get("RowHeight", [](Range& r, Args) { return r.RowHeight(); })
            .Put("RowHeight",
                 [](Range& r, Args a) {
                     r.SetRowHeight(CDbl(Last(a)));
                     return Variant();
                 })
            .Get("ColumnWidth", [](Range& r, Args) { return r.ColumnWidth(); })
            .Put("ColumnWidth",
                 [](Range& r, Args a) {
                     r.SetColumnWidth(CDbl(Last(a)));
                     return Variant();
                 })
            .Get("Left", [](Range& r, Args) { return Variant(r.Left()); })
            .Get("Top", [](Range& r, Args) { return Variant(r.Top()); })
            .Get("Width", [](Range& r, Args) { return Variant(r.Width()); })
            .Get("Height", [](Range& r, Args) { return Variant(r.Height()); })
            .Get("Hyperlinks", [](Range& r, Args) { return V(r.Hyperlinks()); });
    return t;
}

}  // namespace

Variant Range::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    if (name.empty()) {
        if (kind == runtime::CallKind::PropertyPut || kind == runtime::CallKind::PropertyPutRef) {
            SetValue(Last(args));
            return Variant();
        }
        if (!args.empty()) return V(Item(CLng(args[0])));
        return Value();
    }
    return RangeTable().Invoke(*this, name, kind, args);
}

std::vector<runtime::MemberInfo> Range::Members() const {
    return RangeTable().Members();
}

// ---- Application --------------------------------------------------------------------------

namespace {
const runtime::DispatchTable<Application>& AppTable() {
    static const auto t =
        runtime::DispatchTable<Application>()
            .Get("ActiveCell", [](Application& a, Args) { return V(a.ActiveCell()); })
            .Get("ActiveSheet", [](Application& a, Args) { return V(a.ActiveSheet()); })
            .Get("ActiveWorkbook", [](Application& a, Args) { return V(a.ActiveWorkbook()); })
            .Get("ActiveWindow", [](Application& a, Args) { return V(a.ActiveWindow()); })
            .Get("Selection", [](Application& a, Args) { return V(a.Selection()); })
            .Get("Workbooks",
                 [](Application& a, Args x) {
                     if (Given(x, 0)) return V(a.Workbooks()->Item(x[0]));
                     return V(a.Workbooks());
                 })
            .Get("Range",
                 [](Application& a, Args x) {
                     auto corner = [&](const Variant& v) {
                         return v.IsObject() ? RangeArg(v) : a.Range(CStr(v));
                     };
                     if (Given(x, 1)) return V(a.Range(corner(x[0]), corner(x[1])));
                     if (Arg(x, 0).IsObject()) return V(RangeArg(x[0]));
                     return V(a.Range(CStr(Arg(x, 0))));
                 })
            .Get("Cells", [](Application& a,
                             Args x) { return V(a.Cells(CLng(Arg(x, 0)), CLng(Arg(x, 1)))); })
            .Method("Intersect",
                    [](Application& a, Args x) {
                        return V(a.Intersect(RangeArg(Arg(x, 0)), RangeArg(Arg(x, 1))));
                    })
            .Method("ConvertFormula",
                    [](Application& a, Args x) {
                        return Variant(a.ConvertFormula(CStr(Arg(x, 0)), CLng(Arg(x, 1)),
                                                        Given(x, 2) ? CLng(x[2]) : CLng(Arg(x, 1)),
                                                        Arg(x, 3), Arg(x, 4)));
                    })
            .Get("ScreenUpdating", [](Application& a, Args) { return Variant(a.ScreenUpdating()); })
            .Put("ScreenUpdating",
                 [](Application& a, Args x) {
                     a.SetScreenUpdating(CBool(Last(x)));
                     return Variant();
                 })
            .Get("StatusBar", [](Application& a, Args) { return a.StatusBar(); })
            .Put("StatusBar",
                 [](Application& a, Args x) {
                     a.SetStatusBar(Last(x));
                     return Variant();
                 })
            .Get("DisplayStatusBar",
                 [](Application& a, Args) { return Variant(a.DisplayStatusBar()); })
            .Put("DisplayStatusBar",
                 [](Application& a, Args x) {
                     a.SetDisplayStatusBar(CBool(Last(x)));
                     return Variant();
                 })
            .Get("DisplayAlerts", [](Application& a, Args) { return Variant(a.DisplayAlerts()); })
            .Put("DisplayAlerts",
                 [](Application& a, Args x) {
                     a.SetDisplayAlerts(CBool(Last(x)));
                     return Variant();
                 })
            .Get("EnableCancelKey",
                 [](Application& a, Args) { return Variant(a.EnableCancelKey()); })
            .Put("EnableCancelKey",
                 [](Application& a, Args x) {
                     a.SetEnableCancelKey(CLng(Last(x)));
                     return Variant();
                 })
            .Get("Version", [](Application& a, Args) { return Variant(a.Version()); })
            .Get("Name", [](Application& a, Args) { return Variant(a.Name()); })
            .Get("Hwnd", [](Application& a, Args) { return Variant(a.Hwnd()); })
            .Get("AddIns",
                 [](Application& a, Args x) {
                     if (Given(x, 0)) return V(a.AddIns()->Item(x[0]));
                     return V(a.AddIns());
                 })
            .Get("COMAddIns", [](Application& a, Args) { return V(a.COMAddIns()); })
            .Get("CommandBars",
                 [](Application& a, Args x) {
                     if (Given(x, 0)) return V(a.CommandBars()->Item(x[0]));
                     return V(a.CommandBars());
                 })
            .Method("Calculate",
                    [](Application& a, Args) {
                        a.Calculate();
                        return Variant();
                    })
            .Method("Evaluate", [](Application& a, Args x) { return a.Evaluate(CStr(Arg(x, 0))); })
            .Method("Quit", [](Application& a, Args) {
                a.Quit();
                return Variant();
            });
    return t;
}
}  // namespace

Variant Application::Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<Variant> args) {
    if (name.empty()) return Variant(Name());
    return AppTable().Invoke(*this, name, kind, args);
}
std::vector<runtime::MemberInfo> Application::Members() const {
    return AppTable().Members();
}

// ---- collections and the rest -------------------------------------------------------------

Variant Workbooks::Invoke(std::string_view name, runtime::CallKind /*kind*/,
                          std::span<Variant> args) {
    if (name.empty() || runtime::NameEquals(name, "Item")) return V(Item(Arg(args, 0)));
    if (runtime::NameEquals(name, "Count")) return Variant(Count());
    if (runtime::NameEquals(name, "Add")) return V(Add());
    if (runtime::NameEquals(name, "Open")) return V(Open(CStr(Arg(args, 0))));
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Workbook::Invoke(std::string_view name, runtime::CallKind /*kind*/,
                         std::span<Variant> args) {
    if (name.empty() || runtime::NameEquals(name, "Name")) return Variant(Name());
    if (runtime::NameEquals(name, "FullName")) return Variant(FullName());
    if (runtime::NameEquals(name, "Date1904")) return Variant(Date1904());
    if (runtime::NameEquals(name, "Worksheets") || runtime::NameEquals(name, "Sheets")) {
        if (Given(args, 0)) return V(Worksheets()->Item(args[0]));
        return V(Worksheets());
    }
    if (runtime::NameEquals(name, "ActiveSheet")) return V(ActiveSheet());
    if (runtime::NameEquals(name, "Names")) return V(Names());
    if (runtime::NameEquals(name, "Activate")) {
        Activate();
        return Variant();
    }
    if (runtime::NameEquals(name, "Close")) {
        Close();
        return Variant();
    }
    if (runtime::NameEquals(name, "SaveAs")) {
        SaveAs(CStr(Arg(args, 0)));
        return Variant();
    }
    if (runtime::NameEquals(name, "Application") || runtime::NameEquals(name, "Parent"))
        return V(Application());
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Worksheets::Invoke(std::string_view name, runtime::CallKind /*kind*/,
                           std::span<Variant> args) {
    if (name.empty() || runtime::NameEquals(name, "Item")) return V(Item(Arg(args, 0)));
    if (runtime::NameEquals(name, "Count")) return Variant(Count());
    if (runtime::NameEquals(name, "Add")) return V(Add());
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Worksheet::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    bool put = kind == runtime::CallKind::PropertyPut || kind == runtime::CallKind::PropertyPutRef;
    if (name.empty() || runtime::NameEquals(name, "Name")) {
        if (put) {
            SetName(CStr(Last(args)));
            return Variant();
        }
        return Variant(Name());
    }
    if (runtime::NameEquals(name, "Range")) {
        auto corner = [&](const Variant& v) { return v.IsObject() ? RangeArg(v) : Range(CStr(v)); };
        if (Given(args, 1)) return V(Range(corner(args[0]), corner(args[1])));
        return V(Range(CStr(Arg(args, 0))));
    }
    if (runtime::NameEquals(name, "Cells")) {
        if (!Given(args, 0)) return V(Cells());
        return V(Cells(CLng(args[0]), CLng(Arg(args, 1))));
    }
    if (runtime::NameEquals(name, "Rows")) return V(Rows(CLng(Arg(args, 0))));
    if (runtime::NameEquals(name, "Columns")) return V(Columns(CLng(Arg(args, 0))));
    if (runtime::NameEquals(name, "UsedRange")) return V(UsedRange());
    if (runtime::NameEquals(name, "Hyperlinks")) return V(Hyperlinks());
    if (runtime::NameEquals(name, "Pictures")) {
        if (Given(args, 0)) return V(Pictures()->Item(CLng(args[0])));
        return V(Pictures());
    }
    if (runtime::NameEquals(name, "Shapes")) return V(Shapes());
    if (runtime::NameEquals(name, "ProtectContents")) return Variant(ProtectContents());
    if (runtime::NameEquals(name, "ProtectDrawingObjects")) return Variant(ProtectDrawingObjects());
    if (runtime::NameEquals(name, "Protect")) {
        Protect(Given(args, 0) ? CStr(args[0]) : "");
        return Variant();
    }
    if (runtime::NameEquals(name, "Unprotect")) {
        Unprotect(Given(args, 0) ? CStr(args[0]) : "");
        return Variant();
    }
    if (runtime::NameEquals(name, "Activate")) {
        Activate();
        return Variant();
    }
    if (runtime::NameEquals(name, "Select")) {
        Select();
        return Variant();
    }
    if (runtime::NameEquals(name, "Visible")) {
        if (!put) return Variant(Visible());
        SetVisible(CLng(Last(args)));
        return Variant();
    }
    if (runtime::NameEquals(name, "Calculate")) {
        Calculate();
        return Variant();
    }
    if (runtime::NameEquals(name, "Parent")) return V(Parent());
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Font::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    bool put = kind == runtime::CallKind::PropertyPut || kind == runtime::CallKind::PropertyPutRef;
// clang-format off
#define P(N, conv)                                  \
    if (runtime::NameEquals(name, #N)) {                \
        if (put) { Set##N(conv(Last(args))); return Variant(); } \
        return N();                                 \
    }
    P(Name, CStr) P(Size, CDbl) P(Bold, CBool) P(Italic, CBool) P(FontStyle, CStr)
    P(Strikethrough, CBool) P(Superscript, CBool) P(Subscript, CBool) P(OutlineFont, CBool)
    P(Shadow, CBool) P(Underline, CLng) P(ColorIndex, CLng) P(Color, CLng)
#undef P
        // clang-format on
        runtime::Raise(runtime::errNoSuchMember);
}

Variant Interior::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    bool put = kind == runtime::CallKind::PropertyPut || kind == runtime::CallKind::PropertyPutRef;
// clang-format off
#define P(N)                                        \
    if (runtime::NameEquals(name, #N)) {                \
        if (put) { Set##N(CLng(Last(args))); return Variant(); } \
        return N();                                 \
    }
    P(Color) P(ColorIndex) P(Pattern)
#undef P
        // clang-format on
        runtime::Raise(runtime::errNoSuchMember);
}

Variant Border::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    bool put = kind == runtime::CallKind::PropertyPut || kind == runtime::CallKind::PropertyPutRef;
// clang-format off
#define P(N)                                        \
    if (runtime::NameEquals(name, #N)) {                \
        if (put) { Set##N(CLng(Last(args))); return Variant(); } \
        return N();                                 \
    }
    P(LineStyle) P(Weight) P(Color) P(ColorIndex)
#undef P
        // clang-format on
        runtime::Raise(runtime::errNoSuchMember);
}

Variant Name::Invoke(std::string_view name, runtime::CallKind, std::span<Variant>) {
    if (name.empty() || runtime::NameEquals(name, "RefersTo")) return Variant(RefersTo());
    if (runtime::NameEquals(name, "Name")) return Variant(NameText());
    if (runtime::NameEquals(name, "RefersToRange")) return V(RefersToRange());
    if (runtime::NameEquals(name, "Delete")) {
        Delete();
        return Variant();
    }
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Names::Invoke(std::string_view name, runtime::CallKind, std::span<Variant> args) {
    if (name.empty() || runtime::NameEquals(name, "Item")) return V(Item(Arg(args, 0)));
    if (runtime::NameEquals(name, "Count")) return Variant(Count());
    if (runtime::NameEquals(name, "Add")) return V(Add(CStr(Arg(args, 0)), Arg(args, 1)));
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Hyperlink::Invoke(std::string_view name, runtime::CallKind, std::span<Variant>) {
    if (name.empty() || runtime::NameEquals(name, "Address")) return Variant(Address());
    if (runtime::NameEquals(name, "SubAddress")) return Variant(SubAddress());
    if (runtime::NameEquals(name, "TextToDisplay")) return Variant(TextToDisplay());
    if (runtime::NameEquals(name, "ScreenTip")) return Variant(ScreenTip());
    if (runtime::NameEquals(name, "Range")) return V(Range());
    if (runtime::NameEquals(name, "Delete")) {
        Delete();
        return Variant();
    }
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Hyperlinks::Invoke(std::string_view name, runtime::CallKind, std::span<Variant> args) {
    if (name.empty() || runtime::NameEquals(name, "Item")) return V(Item(CLng(Arg(args, 0))));
    if (runtime::NameEquals(name, "Count")) return Variant(Count());
    if (runtime::NameEquals(name, "Add"))
        return V(Add(RangeArg(Arg(args, 0)), CStr(Arg(args, 1)), Arg(args, 2), Arg(args, 3),
                     Arg(args, 4)));
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Picture::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    bool put = kind == runtime::CallKind::PropertyPut || kind == runtime::CallKind::PropertyPutRef;
// clang-format off
#define P(N)                                        \
    if (runtime::NameEquals(name, #N)) {                \
        if (put) { Set##N(CDbl(Last(args))); return Variant(); } \
        return Variant(N());                        \
    }
    P(Left) P(Top) P(Width) P(Height)
#undef P
        // clang-format on
        if (name.empty() || runtime::NameEquals(name, "Name")) return Variant(Name());
    if (runtime::NameEquals(name, "Delete")) {
        Delete();
        return Variant();
    }
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Pictures::Invoke(std::string_view name, runtime::CallKind, std::span<Variant> args) {
    if (name.empty() || runtime::NameEquals(name, "Item")) return V(Item(CLng(Arg(args, 0))));
    if (runtime::NameEquals(name, "Count")) return Variant(Count());
    if (runtime::NameEquals(name, "Insert")) return V(Insert(CStr(Arg(args, 0))));
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Shapes::Invoke(std::string_view name, runtime::CallKind, std::span<Variant> args) {
    if (name.empty() || runtime::NameEquals(name, "Item")) return V(Item(Arg(args, 0)));
    if (runtime::NameEquals(name, "Count")) return Variant(Count());
    runtime::Raise(runtime::errNoSuchMember);
}

Variant Window::Invoke(std::string_view name, runtime::CallKind, std::span<Variant>) {
    if (name.empty() || runtime::NameEquals(name, "Caption")) return Variant(Caption());
    runtime::Raise(runtime::errNoSuchMember);
}

Variant AddIn::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    bool put = kind == runtime::CallKind::PropertyPut || kind == runtime::CallKind::PropertyPutRef;
    if (runtime::NameEquals(name, "Installed")) {
        if (put) {
            SetInstalled(CBool(Last(args)));
            return Variant();
        }
        return Variant(Installed());
    }
    if (name.empty() || runtime::NameEquals(name, "Name")) return Variant(Name());
    if (runtime::NameEquals(name, "ProgID")) return Variant(ProgID());
    runtime::Raise(runtime::errNoSuchMember);
}

Variant AddIns::Invoke(std::string_view name, runtime::CallKind, std::span<Variant> args) {
    if (name.empty() || runtime::NameEquals(name, "Item")) return V(Item(Arg(args, 0)));
    if (runtime::NameEquals(name, "Count")) return Variant(Count());
    if (runtime::NameEquals(name, "Add")) return V(Add(CStr(Arg(args, 0)), Arg(args, 1)));
    runtime::Raise(runtime::errNoSuchMember);
}

Variant COMAddIn::Invoke(std::string_view name, runtime::CallKind, std::span<Variant>) {
    if (runtime::NameEquals(name, "ProgId")) return Variant(ProgId());
    if (runtime::NameEquals(name, "Description")) return Variant(Description());
    if (runtime::NameEquals(name, "Connect")) return Variant(Connect());
    if (runtime::NameEquals(name, "Object")) return V(Object());
    if (name.empty()) return Variant(ProgId());
    runtime::Raise(runtime::errNoSuchMember);
}

Variant COMAddIns::Invoke(std::string_view name, runtime::CallKind, std::span<Variant> args) {
    if (name.empty() || runtime::NameEquals(name, "Item")) return V(Item(Arg(args, 0)));
    if (runtime::NameEquals(name, "Count")) return Variant(Count());
    runtime::Raise(runtime::errNoSuchMember);
}

// ---- command bars -------------------------------------------------------------------------

namespace {

// Put and get of a property of a command bar control; T is the control's class.
template <class T, class Value, class Get, class Set>
runtime::DispatchTable<T> Property(runtime::DispatchTable<T>&& t, const char* name, Get get,
                                   Set set) {
    return std::move(t)
        .Get(name, [get](T& c, Args) { return Variant((c.*get)()); })
        .Put(name, [set](T& c, Args a) {
            (c.*set)(Value::From(Last(a)));
            return Variant();
        });
}

struct AsText {
    static std::string From(const Variant& v) { return CStr(v); }
};
struct AsBool {
    static bool From(const Variant& v) { return CBool(v); }
};
struct AsLong {
    static int32_t From(const Variant& v) { return CLng(v); }
};

// The members every control has; a button and a popup add theirs.
template <class T>
runtime::DispatchTable<T> ControlMembers() {
    auto t = runtime::DispatchTable<T>()
                 .Get("Type", [](T& c, Args) { return Variant(c.Type()); })
                 .Get("Id", [](T& c, Args) { return Variant(c.Id()); })
                 .Get("Index", [](T& c, Args) { return Variant(c.Index()); })
                 .Get("Parent", [](T& c, Args) { return V(c.Parent()); })
                 .Method("Delete",
                         [](T& c, Args) {
                             c.Delete();
                             return Variant();
                         })
                 .Method("Execute",
                         [](T& c, Args) {
                             c.Execute();
                             return Variant();
                         })
                 .Method("Copy", [](T& c, Args a) { return V(c.Copy(Arg(a, 0), Arg(a, 1))); });
    t = Property<T, AsText>(std::move(t), "Caption", &T::Caption, &T::SetCaption);
    t = Property<T, AsText>(std::move(t), "Tag", &T::Tag, &T::SetTag);
    t = Property<T, AsText>(std::move(t), "OnAction", &T::OnAction, &T::SetOnAction);
    t = Property<T, AsText>(std::move(t), "Parameter", &T::Parameter, &T::SetParameter);
    t = Property<T, AsText>(std::move(t), "TooltipText", &T::TooltipText, &T::SetTooltipText);
    t = Property<T, AsBool>(std::move(t), "BeginGroup", &T::BeginGroup, &T::SetBeginGroup);
    t = Property<T, AsBool>(std::move(t), "Enabled", &T::Enabled, &T::SetEnabled);
    return Property<T, AsBool>(std::move(t), "Visible", &T::Visible, &T::SetVisible);
}

// The name a call without a member name stands for.
std::string_view Default(std::string_view name, std::string_view member) {
    return name.empty() ? member : name;
}

}  // namespace

Variant CommandBars::Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<Variant> args) {
    static const auto t =
        runtime::DispatchTable<CommandBars>()
            .Get("Item", [](CommandBars& b, Args a) { return V(b.Item(Arg(a, 0))); })
            .Get("Count", [](CommandBars& b, Args) { return Variant(b.Count()); })
            .Method("Add", [](CommandBars& b, Args a) {
                return V(b.Add(Arg(a, 0), Arg(a, 1), Arg(a, 2), Arg(a, 3)));
            });
    return t.Invoke(*this, Default(name, "Item"), kind, args);
}

Variant CommandBar::Invoke(std::string_view name, runtime::CallKind kind, std::span<Variant> args) {
    static const auto t = [] {
        auto t = runtime::DispatchTable<CommandBar>()
                     .Get("Controls",
                          [](CommandBar& b, Args a) {
                              if (Given(a, 0)) return V(b.Controls()->Item(a[0]));
                              return V(b.Controls());
                          })
                     .Get("Name", [](CommandBar& b, Args) { return Variant(b.Name()); })
                     .Method("Delete",
                             [](CommandBar& b, Args) {
                                 b.Delete();
                                 return Variant();
                             })
                     .Get("Position", [](CommandBar& b, Args) { return Variant(b.Position()); })
                     .Get("BuiltIn", [](CommandBar& b, Args) { return Variant(b.BuiltIn()); });
        t = Property<CommandBar, AsBool>(std::move(t), "Visible", &CommandBar::Visible,
                                         &CommandBar::SetVisible);
        return Property<CommandBar, AsBool>(std::move(t), "Enabled", &CommandBar::Enabled,
                                            &CommandBar::SetEnabled);
    }();
    return t.Invoke(*this, Default(name, "Name"), kind, args);
}

Variant CommandBarControls::Invoke(std::string_view name, runtime::CallKind kind,
                                   std::span<Variant> args) {
    static const auto t =
        runtime::DispatchTable<CommandBarControls>()
            .Get("Item", [](CommandBarControls& c, Args a) { return V(c.Item(Arg(a, 0))); })
            .Get("Count", [](CommandBarControls& c, Args) { return Variant(c.Count()); })
            .Method("Add", [](CommandBarControls& c, Args a) {
                return V(c.Add(Arg(a, 0), Arg(a, 1), Arg(a, 2), Arg(a, 3), Arg(a, 4)));
            });
    return t.Invoke(*this, Default(name, "Item"), kind, args);
}

Variant CommandBarControl::Invoke(std::string_view name, runtime::CallKind kind,
                                  std::span<Variant> args) {
    static const auto t = ControlMembers<CommandBarControl>();
    return t.Invoke(*this, Default(name, "Caption"), kind, args);
}

Variant CommandBarButton::Invoke(std::string_view name, runtime::CallKind kind,
                                 std::span<Variant> args) {
    static const auto t = [] {
        auto t =
            ControlMembers<CommandBarButton>().Method("PasteFace", [](CommandBarButton& b, Args) {
                b.PasteFace();
                return Variant();
            });
        t = Property<CommandBarButton, AsLong>(std::move(t), "FaceId", &CommandBarButton::FaceId,
                                               &CommandBarButton::SetFaceId);
        return Property<CommandBarButton, AsLong>(std::move(t), "Style", &CommandBarButton::Style,
                                                  &CommandBarButton::SetStyle);
    }();
    return t.Invoke(*this, Default(name, "Caption"), kind, args);
}

Variant CommandBarPopup::Invoke(std::string_view name, runtime::CallKind kind,
                                std::span<Variant> args) {
    static const auto t =
        ControlMembers<CommandBarPopup>().Get("Controls", [](CommandBarPopup& p, Args a) {
            if (Given(a, 0)) return V(p.Controls()->Item(a[0]));
            return V(p.Controls());
        });
    return t.Invoke(*this, Default(name, "Caption"), kind, args);
}

}  // namespace excel
