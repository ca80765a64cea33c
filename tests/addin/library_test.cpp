// The add-in library as Excel meets it: registered by its own exports, found through the
// registry at start-up and loaded by ProgID.
#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/excel/excel.h"
#include "platform/forms/forms.h"
#include "platform/forms/testing.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/support/test_home.h"

namespace {

// Registry key under the current user that registering must create with its values and that
// unregistering must delete again.
const std::string kAddinKey = "Software\\Microsoft\\Office\\Excel\\Addins\\QIPLarkspan.Connect";

// Path of the built add-in library under the test binary folder; RegisterServer and
// UnregisterServer are both given this same path.
std::string Library() {
    return (qiptest::BinaryDir() / "bin" / "libQIPLarkspan.so").string();
}

// The steps depend on each other in order: the ProgIDs only resolve and the add-in only loads at
// start-up after RegisterServer has succeeded, and the final checks hold only after
// UnregisterServer.
TEST(AddinLibrary, RegistersLoadsAtStartUpAndUnregisters) {
    // Resetting the system and forms fakes clears state left by earlier tests, such as opened
    // URLs; the scripted user turns any unexpected message box into a test failure.
    sys::ResetForTests();
    forms::ResetForTests();
    forms::ScriptedUser user([](const std::string& m) { ADD_FAILURE() << m; });
    qiptest::InstallFixtureDatabases("full");

    ASSERT_EQ(com::RegisterServer(Library()), com::S_OK);
    using win::HKEY_CURRENT_USER;
    EXPECT_EQ(win::RegReadString(HKEY_CURRENT_USER, kAddinKey, "FriendlyName"), "QIPLarkspan");
    EXPECT_EQ(win::RegReadString(HKEY_CURRENT_USER, kAddinKey, "Description"), "QIPLarkspan");
    EXPECT_EQ(win::RegReadDword(HKEY_CURRENT_USER, kAddinKey, "LoadBehavior"), 3u);
    EXPECT_EQ(com::CLSIDFromProgID("QIPLarkspan.Connect"),
              "{F8F91A8C-1367-40FD-86B0-B134DB96E583}");
    EXPECT_EQ(com::CLSIDFromProgID("QIPLarkspan.clsExcel"),
              "{F68E3D4D-E042-4CF5-9063-769E7A5C0042}");
    struct Class {
        const char* progId;
        const char* clsid;
    };
    for (const Class& c :
         {Class{"QIPLarkspan.cMenus", "{1D3FBCB8-2C1F-49A6-B35F-57896BF7D468}"},
          Class{"QIPLarkspan.clsStoreMenu", "{9F4B0589-9CD7-4997-ABE5-B5907D79B6AF}"},
          Class{"QIPLarkspan.cMemDC", "{4D1192C9-9522-470D-9403-5136BAFB33FA}"},
          Class{"QIPLarkspan.cSuperClass", "{8D80A757-22BF-4A83-BC5A-F0C918993329}"},
          Class{"QIPLarkspan.ISuperClass", "{74A25063-21E0-4CB7-85AD-9A4742851FD7}"}}) {
        EXPECT_EQ(com::CLSIDFromProgID(c.progId), c.clsid);
        // Each class must be creatable by its ProgID, and its runtime type name must be the ProgID
        // without the prefix, e.g. "QIPLarkspan.cMenus" gives "cMenus".
        runtime::Ref<runtime::Object> made = com::CreateObject(c.progId);
        ASSERT_TRUE(made) << c.progId;
        EXPECT_EQ(c.progId, "QIPLarkspan." + made->TypeName());
    }

    {
        // The inner scope drops the application reference before the server is unregistered.
        auto app = excel::Application::Create();
        app->Workbooks()->Add();
        app->LoadCOMAddIns();
        // Load messages collect start-up errors; if there are any, the first one is printed with
        // the failure.
        ASSERT_TRUE(app->LoadMessages().empty()) << app->LoadMessages().front();
        auto toolbar = app->CommandBars()->Find("QIPLarkspanToolbar");
        ASSERT_TRUE(toolbar);
        EXPECT_EQ(toolbar->Controls()->Count(), 7);
        EXPECT_EQ(app->CommandBars()->Item("cell")->Controls()->Item(1)->Caption(),
                  "QIPLarkspan Functions...");

        // Clicking Help File must open exactly one URL through the system fake and nothing else.
        app->CommandBars()->Click(app->CommandBars()->FindByPath("QIPLarkspanToolbar/Help File"));
        EXPECT_EQ(sys::OpenedUrls(),
                  std::vector<std::string>{
                      "https://www.quillmark.example/QIPLarkspan/ShowHelp.aspx?v=11.3.4"});

        app->UnloadCOMAddIns();
        EXPECT_TRUE(app->QuitRequested());
    }

    ASSERT_EQ(com::UnregisterServer(Library()), com::S_OK);
    // After unregistering, the key is gone and the ProgID no longer resolves, so the lookup
    // returns an empty string.
    EXPECT_FALSE(win::RegKeyExists(HKEY_CURRENT_USER, kAddinKey));
    EXPECT_EQ(com::CLSIDFromProgID("QIPLarkspan.Connect"), "");
}

}  // namespace
