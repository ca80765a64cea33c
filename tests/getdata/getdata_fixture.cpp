#include "tests/getdata/getdata_fixture.h"

#include <filesystem>

#include "addin/seams.h"
#include "addin/settings_store.h"
#include "platform/com/com.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "tests/fixtures/fixture_db.h"

namespace gdtest {

using runtime::Variant;

void GetDataTest::SetUp() {
    sys::ResetForTests();
    forms::ResetForTests();
    forms::SetUserInterface(&user);
    qiptest::InstallFixtureDatabases("full");
    ASSERT_EQ(com::RegisterServer(QIP_FUNCTIONS_LIB), com::S_OK);
    excel::Options options;
    options.rows = 65536;
    options.columns = 256;
    app = excel::Application::Create(options);
    app->Workbooks()->Add();
    app->LoadCOMAddIns();
    ASSERT_TRUE(app->LoadMessages().empty()) << app->LoadMessages().front();
    app->AddIns()->Add("QIPLarkspanCF.Connect")->SetInstalled(true);
    qip::SettingsStore = com::Make<qip::clsSettings>();
}

void GetDataTest::TearDown() {
    forms::ResetForTests();
    if (app) app->UnloadCOMAddIns();
    app = nullptr;
    qip::SettingsStore = nullptr;
}

void GetDataTest::Databases(const std::string& variant) {
    std::error_code ec;
    std::filesystem::remove_all(qiptest::FixtureFolder(), ec);
    if (!variant.empty()) qiptest::InstallFixtureDatabases(variant);
}

qip::clsSettings& GetDataTest::Settings() {
    return *qip::SettingsStore;
}

void GetDataTest::Put(const std::string& address, std::initializer_list<Variant> values,
                      bool across) {
    auto cell = At(address);
    int32_t i = 0;
    for (const Variant& v : values) {
        (across ? cell->Offset(0, i) : cell->Offset(i, 0))->SetValue(v);
        ++i;
    }
}

std::string GetDataTest::Formula(const std::string& address) {
    return runtime::CStr(At(address)->Formula());
}

std::string GetDataTest::Text(const std::string& address) {
    return runtime::CStr(At(address)->Text());
}

void GetDataTest::Run(bool repeat) {
    bool r = repeat;
    qip::RunRowcaster(app, r);
}

void GetDataTest::Recorded(const std::string& feed, const std::string& fieldList, int32_t count) {
    Settings().SetDataFeed(feed);
    Settings().SetFieldList(fieldList);
    Settings().SetNumberOfFields(count);
}

}  // namespace gdtest
