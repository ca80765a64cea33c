/*
 * Checks the run-time value types and helpers. It covers Variant type codes, arrays and their
 * bounds, keyed collections, string functions that count code points, error numbers and
 * descriptions, and events. It also checks name-based dispatch through DispatchTable, used by both
 * Collection and the local Counter. Failures are checked as the error number RaisedNumber reports.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "runtime/collection.h"
#include "runtime/convert.h"
#include "runtime/dispatch.h"
#include "runtime/event.h"
#include "runtime/strings.h"
#include "tests/support/raised.h"

using namespace runtime;

namespace {

using qiptest::RaisedNumber;

TEST(Variant, TypesAndEmpty) {
    EXPECT_EQ(Variant().VarType(), vbEmpty);
    EXPECT_FALSE(Variant() == Variant(""));  // Empty is not ""
    EXPECT_EQ(Variant::Null().VarType(), vbNull);
    EXPECT_EQ(Variant(int16_t{1}).VarType(), vbInteger);
    EXPECT_EQ(Variant(1).VarType(), vbLong);
    EXPECT_EQ(Variant(1.0f).VarType(), vbSingle);
    EXPECT_EQ(Variant(1.0).VarType(), vbDouble);
    EXPECT_EQ(Variant(Date{1}).VarType(), vbDate);
    EXPECT_EQ(Variant("x").VarType(), vbString);
    EXPECT_EQ(Variant::Nothing().VarType(), vbObject);
    EXPECT_TRUE(Variant::Nothing().IsNothing());
    EXPECT_EQ(Variant::CVErr(2042).VarType(), vbError);
    EXPECT_TRUE(Variant::Missing().IsMissing());
    EXPECT_FALSE(Variant::CVErr(2042).IsMissing());
    // An array of Variants reports vbArray plus the element's type code.
    EXPECT_EQ(Variant(Array(1, 3)).VarType(), vbArray + vbVariant);
    EXPECT_EQ(RaisedNumber([] { Variant("x").Dbl(); }), errTypeMismatch);
    // Calling through Nothing raises errObjectNotSet instead of dereferencing null.
    EXPECT_EQ(RaisedNumber([] { Variant::Nothing().Obj()->TypeName(); }), errObjectNotSet);
}

TEST(Array, BoundsAndPreserve) {
    // Two dimensions with bounds 1 to 2 and 0 to 1, as LBound(2) and UBound(1) confirm.
    Array a(1, 2, 0, 1);
    a(2, 1) = Variant("x");
    EXPECT_EQ(a.LBound(2), 0);
    EXPECT_EQ(a.UBound(1), 2);
    EXPECT_EQ(RaisedNumber([&] { a(3, 0); }), errSubscript);
    // Giving the wrong number of subscripts is also out of range.
    EXPECT_EQ(RaisedNumber([&] { a(1); }), errSubscript);
    EXPECT_EQ(RaisedNumber([&] { a.UBound(3); }), errSubscript);
    // RedimPreserve changes only the upper bound of the last dimension, here from 1 to 3. Old
    // elements keep their places and new ones start Empty.
    a.RedimPreserve(3);
    EXPECT_EQ(a(2, 1), Variant("x"));
    EXPECT_TRUE(a(2, 3).IsEmpty());
    Variant copy = Variant(a);
    // Copying a Variant copies the array, so changing the copy leaves `a` unchanged.
    copy.Arr()(1, 0) = Variant(1);  // a copy is a copy
    EXPECT_TRUE(a(1, 0).IsEmpty());
    // An upper bound one below the lower bound gives an empty array.
    Array empty(0, -1);
    EXPECT_EQ(empty.Size(), 0u);
    Array dynamic;
    dynamic.RedimPreserve(2);
    EXPECT_EQ(dynamic.UBound(), 2);
}

// Keys ignore case. Before and after refer to a position or a key: "b" goes before position 2, and
// "z" goes after the item keyed KEYA. That gives a, z, b, c.
TEST(Collection, PositionsAndKeys) {
    auto c = runtime::Make<Collection>();
    c->Add(Variant("a"), Variant("KeyA"));
    c->Add(Variant("c"));
    c->Add(Variant("b"), Variant("keyB"), Variant(2));
    c->Add(Variant("z"), Variant::Missing(), Variant::Missing(), Variant("KEYA"));
    EXPECT_EQ(c->Count(), 4);
    const char* order[] = {"a", "z", "b", "c"};
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(c->Item(Variant(i)), Variant(order[i - 1]));
    EXPECT_EQ(c->Item(Variant("KEYB")), Variant("b"));
    EXPECT_EQ(RaisedNumber([&] { c->Add(Variant("x"), Variant("keya")); }), errKeyNotUnique);
    // An unknown key is an invalid call, while a position outside 1 to Count is out of range.
    EXPECT_EQ(RaisedNumber([&] { c->Item(Variant("none")); }), errInvalidCall);
    EXPECT_EQ(RaisedNumber([&] { c->Item(Variant(0)); }), errSubscript);
    EXPECT_EQ(RaisedNumber([&] { c->Item(Variant(5)); }), errSubscript);
    c->Remove(Variant("keyA"));
    EXPECT_FALSE(c->HasKey("KeyA"));
    // Removing the first item shifts the rest down by one.
    EXPECT_EQ(c->Item(Variant(1)), Variant("z"));
    // Late-bound, as callers that hold it as an object use it.
    std::vector<Variant> args{Variant(1)};
    // Member names in Invoke ignore case as well.
    EXPECT_EQ(c->Invoke("item", runtime::CallKind::Method, args), Variant("z"));
    EXPECT_EQ(c->Invoke("COUNT", runtime::CallKind::PropertyGet, {}), Variant(3));
    EXPECT_EQ(RaisedNumber([&] { c->Invoke("Nope", runtime::CallKind::Method, {}); }),
              errNoSuchMember);
}

// Len, Left, Mid and InStr count code points, not bytes, so "Bélair Ünï" has length 10. Positions
// are 1-based, and 0 means not found.
TEST(Strings, CodePoints) {
    const std::string s = "Bélair Ünï";
    EXPECT_EQ(Len(s), 10);
    EXPECT_EQ(Left(s, 2), "Bé");
    EXPECT_EQ(Right(s, 3), "Ünï");
    EXPECT_EQ(Mid(s, 2, 3), "éla");
    EXPECT_EQ(Mid(s, 8), "Ünï");
    EXPECT_EQ(Mid(s, 20), "");
    EXPECT_EQ(Left(s, 50), s);
    EXPECT_EQ(InStr(s, "Ü"), 8);
    EXPECT_EQ(InStr(s, "ünï", true), 8);
    EXPECT_EQ(InStr(s, "ünï"), 0);
    EXPECT_EQ(InStr(3, "abcabc", "a"), 4);
    // Searching for "" finds position 1 in any non-empty text, but 0 in empty text.
    EXPECT_EQ(InStr("", ""), 0);
    EXPECT_EQ(InStr("abc", ""), 1);
    EXPECT_EQ(InStrRev("a|b|c", "|"), 4);
    EXPECT_EQ(UCase(s), "BÉLAIR ÜNÏ");
    EXPECT_EQ(LCase(s), "bélair ünï");
    // Only spaces are trimmed; the tab stays.
    EXPECT_EQ(Trim("  a b \t "), "a b \t");  // blanks only
    EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(Split("", ",").empty());
    EXPECT_EQ(Replace("a.b.c", ".", ","), "a,b,c");
    // Binary mode puts "a" after "B", while text mode ignores case and puts it before.
    EXPECT_EQ(StrComp("a", "B"), 1);
    EXPECT_EQ(StrComp("a", "B", true), -1);
    const std::tuple<const char*, const char*, bool> equals[] = {{"QIPZipCode", "qipzipcode", true},
                                                                 {"City", "Cit", false},
                                                                 {"a[", "A{", false},
                                                                 {"", "", true},
                                                                 {"Bélair", "BÉLAIR", true},
                                                                 {"Bélair", "Belair", false}};
    // IEquals folds the case of letters, accented ones included, but not other characters such as
    // "[" and "{". Accents themselves still count.
    for (auto [a, b, same] : equals) EXPECT_EQ(IEquals(a, b), same) << a << " " << b;
    // Each case passes an argument outside the allowed range: start 0, a negative length, or an
    // empty string to AscW.
    for (auto f : std::vector<std::function<void()>>{[] { Mid("x", 0); }, [] { Mid("x", 1, -1); },
                                                     [] { Left("x", -1); }, [] { AscW(""); }})
        EXPECT_EQ(RaisedNumber(f), errInvalidCall);
}

TEST(Errors, NumbersAndDescriptions) {
    const std::pair<int32_t, const char*> cases[] = {
        {5, "Invalid procedure call or argument"},
        {6, "Overflow"},
        {9, "Subscript out of range"},
        {13, "Type mismatch"},
        {53, "File not found"},
        {91, "Object variable or With block variable not set"},
        {94, "Invalid use of Null"},
        {429, "ActiveX component can't create object"},
        {438, "Object doesn't support this property or method"},
        {99999, "Application-defined or object-defined error"},
    };
    // A number with no description of its own gets the generic text, as 99999 shows.
    for (auto [n, text] : cases) {
        Error e(n);
        EXPECT_EQ(e.Number(), n);
        EXPECT_EQ(e.Description(), text);
    }
    try {
        // Raise keeps the description and source it is given, and what() returns the description.
        Raise(1010, "text\r\nkey", "Src");
    } catch (const Error& e) {
        EXPECT_EQ(e.Description(), "text\r\nkey");
        EXPECT_EQ(e.Source(), "Src");
        EXPECT_STREQ(e.what(), "text\r\nkey");
    }
}

TEST(Event, HandlersMayChangeArgumentsAndDisconnectWhileRaised) {
    Event<int&> ev;
    // The first handler captures this by reference, so it sees the token once Connect returns.
    Event<int&>::Token second = 0;
    std::vector<int> calls;
    ev.Connect([&](int& x) {
        calls.push_back(1);
        x += 1;
        ev.Disconnect(second);
    });
    second = ev.Connect([&](int& x) {
        calls.push_back(2);
        x *= 10;
    });
    int value = 1;
    // First raise: 1 becomes 2, then 20. The second handler was disconnected during the first, but
    // the snapshot still runs it. Second raise: only the first handler runs, so 20 becomes 21.
    ev.Raise(value);  // runs on a snapshot: the second handler still runs this time
    EXPECT_EQ(value, 20);
    ev.Raise(value);
    EXPECT_EQ(value, 21);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

// The dispatch table is built once in a function-local static and shared by every Counter.
struct Counter : runtime::Object {
    int n = 0;
    static const runtime::DispatchTable<Counter>& Table() {
        static const auto t = runtime::DispatchTable<Counter>()
                                  .Method("Add",
                                          [](Counter& c, std::span<Variant> a) {
                                              c.n += CInt(a[0]);
                                              // Writes back through ArgRef, so the caller's
                                              // argument vector sees the change.
                                              ArgRef(a, 0) = Variant("done");  // by reference
                                              return Variant(c.n);
                                          })
                                  .Get("Value", [](Counter& c, auto) { return Variant(c.n); })
                                  .Put("Value", [](Counter& c, std::span<Variant> a) {
                                      // A property put takes its new value from the last argument.
                                      c.n = CInt(a.back());
                                      return Variant();
                                  });
        return t;
    }
    // Sends every late-bound call through the shared table.
    Variant Invoke(std::string_view name, runtime::CallKind kind,
                   std::span<Variant> args) override {
        return Table().Invoke(*this, name, kind, args);
    }
};

TEST(DispatchTable, CallsByNameWithReferences) {
    auto c = runtime::Make<Counter>();
    std::vector<Variant> args{Variant("4")};
    // The name matches in any case, and the text "4" is converted by CInt.
    EXPECT_EQ(c->Invoke("ADD", runtime::CallKind::Method, args), Variant(4));
    EXPECT_EQ(args[0], Variant("done"));
    std::vector<Variant> put{Variant(7)};
    c->Invoke("value", runtime::CallKind::PropertyPut, put);
    EXPECT_EQ(c->Invoke("Value", runtime::CallKind::PropertyGet, {}), Variant(7));
    EXPECT_EQ(RaisedNumber([&] { c->Invoke("Value", runtime::CallKind::Method, {}); }), 0);
    // A name that exists, called as a kind it was not registered for, is treated as no such
    // member.
    EXPECT_EQ(RaisedNumber([&] { c->Invoke("Add", runtime::CallKind::PropertyPut, put); }),
              errNoSuchMember);
    runtime::Ref<runtime::Object> o = c;
    // Copying into a Ref adds one to the count, and reset releases it.
    EXPECT_EQ(c->RefCount(), 2);
    o.reset();
    EXPECT_EQ(c->RefCount(), 1);
    // As returns null when the object is not of the requested type.
    EXPECT_TRUE(c.As<Collection>() == nullptr);
}

}  // namespace
