// The built library QIPLarkspanCF, registered and created by ProgID as Excel does.
#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "runtime/convert.h"
#include "settings/registry_access.h"

namespace {

using runtime::Variant;

class Library : public ::testing::Test {
  protected:
    // Each test first registers the built library, and the test stops unless registration returns
    // S_OK.
    void SetUp() override { ASSERT_EQ(com::RegisterServer(QIP_FUNCTIONS_LIB), com::S_OK); }
};

TEST_F(Library, RegistersAsAnExcelAddInThatLoadsAtStartUp) {
    const std::string key = "Software\\Microsoft\\Office\\Excel\\Addins\\QIPLarkspanCF.Connect";
    // LoadBehavior 3 is the Office add-in setting for load at start-up. The ProgID must resolve to
    // this fixed class id.
    EXPECT_EQ(qip::GetRegistryValue(win::HKEY_CURRENT_USER, key, "LoadBehavior", true),
              Variant(int32_t{3}));
    EXPECT_EQ(qip::GetRegistryValue(win::HKEY_CURRENT_USER, key, "FriendlyName", true),
              Variant("QIPLarkspanCF"));
    EXPECT_EQ(qip::GetRegistryValue(win::HKEY_CURRENT_USER, key, "Description", true),
              Variant("QIPLarkspanCF"));
    EXPECT_EQ(com::CLSIDFromProgID("QIPLarkspanCF.Connect"),
              "{4D3EA459-F1B4-4FE1-9B0D-171D56ED6589}");
}

TEST_F(Library, ConnectListsItsMembersInSlotOrderWithDeclaredTypes) {
    runtime::Ref<runtime::Object> c = com::CreateObject("QIPLarkspanCF.Connect");
    ASSERT_EQ(c->TypeName(), "Connect");
    std::vector<std::string> names;
    for (const runtime::MemberInfo& m : c->Members()) names.push_back(m.name);
    // The 29 names must appear in exactly this slot order, and the order of late-bound members is
    // what is checked.
    const std::vector<std::string> expected = {
        "QIPZipCode",    "QIPAreaCode",       "QIPState",
        "QIPCBSA",       "QIPDistance",       "QIPRadius",
        "QIPFindZip",    "QIPZipList",        "QIPCounty",
        "QIPCity",       "QIPRouteMP",        "QIPLocateMP",
        "Arccos",        "CalcPos",           "QIPDistance2WP",
        "QIPClosestZip", "QIPCensus",         "QIPCensus2010",
        "QIPCensus2",    "QIPRouteMPWrapper", "QIPClosestZipWrapper",
        "QIPACSState",   "QIPACSCBSA",        "QIPACSPlace",
        "QIPACSCounty",  "DecimalSeparator",  "CollectionItemExists",
        "QIPTract",      "QIPACSZCTA"};
    EXPECT_EQ(names, expected);
    // The connection events answer late-bound calls without being worksheet functions.
    std::vector<Variant> none{Variant(), Variant()};
    // OnStartupComplete is not in the member list, yet it still answers a call by name with two
    // Empty arguments.
    EXPECT_NO_THROW(c->Invoke("OnStartupComplete", runtime::CallKind::Method, none));

    // A missing name yields a default MemberInfo with no parameters. The size assertions that
    // follow then fail cleanly instead of indexing past the end.
    auto member = [&](const std::string& name) {
        for (const runtime::MemberInfo& m : c->Members())
            if (m.name == name) return m;
        return runtime::MemberInfo{};
    };
    // QIPRadius has five parameters. The second is a Double passed by reference, and the fourth is
    // an optional Integer.
    const runtime::MemberInfo radius = member("QIPRadius");
    ASSERT_EQ(radius.params.size(), 5u);
    EXPECT_EQ(radius.params[1].type, runtime::vbDouble);
    EXPECT_TRUE(radius.params[1].byRef);
    EXPECT_EQ(radius.params[3].type, runtime::vbInteger);
    EXPECT_TRUE(radius.params[3].optional);
    // The Integer output code of QIPClosestZip is passed by reference, and its last parameter is a
    // ParamArray. This matches how the closest-ZIP tests spread their candidates.
    const runtime::MemberInfo closest = member("QIPClosestZip");
    ASSERT_EQ(closest.params.size(), 3u);
    EXPECT_EQ(closest.params[1].type, runtime::vbInteger);
    EXPECT_TRUE(closest.params[1].byRef);
    EXPECT_TRUE(closest.params[2].paramArray);
    EXPECT_EQ(member("QIPFindZip").returnType, runtime::vbString);
    const runtime::MemberInfo route = member("QIPRouteMP");
    ASSERT_EQ(route.params.size(), 3u);
    EXPECT_EQ(route.params[1].type, runtime::vbInteger);
    EXPECT_TRUE(route.params[2].paramArray);
    const runtime::MemberInfo locate = member("QIPLocateMP");
    ASSERT_EQ(locate.params.size(), 7u);
    EXPECT_EQ(locate.params[0].type, runtime::vbInteger);
    EXPECT_FALSE(locate.params[0].optional);
    EXPECT_EQ(locate.params[5].type, runtime::vbString);
    EXPECT_TRUE(locate.params[5].optional);
    EXPECT_EQ(locate.params[6].type, runtime::vbInteger);
    // A return type of vbEmpty marks CalcPos as a procedure without a value.
    const runtime::MemberInfo calcPos = member("CalcPos");
    ASSERT_EQ(calcPos.params.size(), 4u);
    EXPECT_EQ(calcPos.params[3].type, runtime::vbDouble);
    EXPECT_EQ(calcPos.returnType, runtime::vbEmpty);
    EXPECT_EQ(member("QIPRouteMPWrapper").params[2].type, runtime::vbVariant);
}

TEST_F(Library, ZipCodeRecordAndSettingsObjectAreCreatable) {
    runtime::Ref<runtime::Object> z = com::CreateObject("QIPLarkspanCF.clsZipCode");
    com::CallByName(z, "UniqueZip", runtime::CallKind::PropertyPut, {Variant("02138")});
    com::CallByName(z, "Latitude", runtime::CallKind::PropertyPut, {Variant(42.377)});
    EXPECT_EQ(com::CallByName(z, "UniqueZip", runtime::CallKind::PropertyGet), Variant("02138"));
    // The record holds coordinates as text, so a Double put in reads back as "42.377". A
    // coordinate never set reads as the empty text, not Empty.
    EXPECT_EQ(com::CallByName(z, "Latitude", runtime::CallKind::PropertyGet), Variant("42.377"));
    EXPECT_EQ(com::CallByName(z, "Longitude", runtime::CallKind::PropertyGet), Variant(""));

    runtime::Ref<runtime::Object> s = com::CreateObject("QIPLarkspanCF.clsSettings");
    // The route, MapPoint and restart preferences, then the two Canadian-data members.
    const std::vector<runtime::MemberInfo> members = s->Members();
    std::vector<std::string> gets;
    for (const runtime::MemberInfo& m : members)
        if (m.kind == runtime::CallKind::PropertyGet) gets.push_back(m.name);
    // Only property gets are counted. The 38 of them end with the two Canadian-data members at
    // positions 36 and 37.
    ASSERT_EQ(gets.size(), 38u);
    EXPECT_EQ(gets.front(), "CityMPG");
    EXPECT_EQ(gets[33], "MapPoint");
    EXPECT_EQ(gets[36], "CanadaFileType");
    EXPECT_EQ(gets[37], "CanadaFlag");
    // No Canadian file in an empty home.
    EXPECT_EQ(com::CallByName(s, "CanadaFlag", runtime::CallKind::PropertyGet), Variant(false));
    // With no Canadian file present, CanadaFlag is false and reading CanadaFileType raises an
    // error.
    EXPECT_THROW(com::CallByName(s, "CanadaFileType", runtime::CallKind::PropertyGet),
                 runtime::Error);
}

}  // namespace
