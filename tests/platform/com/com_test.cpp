/*
 * Tests the component layer against two builds of the test library: registration into the current
 * user's registry (ProgID, CLSID with its server path, and a spreadsheet add-in key), creation by
 * ProgID, late-bound calls by name, and the error numbers and messages raised when any of these
 * fails. The fixture registers the first library before every test, so each test can create
 * "QipComTest.Calc" directly. ErrorOf and DescriptionOf turn a thrown runtime::Error into its
 * number or description, so a failure can be compared like a value. The out-of-memory case runs in
 * a child process so that its address-space limit stays out of the test runner.
 */
#include "platform/com/com.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "runtime/error.h"
#include "tests/support/child_process.h"
#include "tests/support/release_run.h"
#include "tests/support/test_home.h"

namespace {

using runtime::Variant;
// The two builds of testlib.cpp; the second is built with QIP_COM_TESTLIB_SECOND, so its ProgIDs
// start "QipComTest2." and its CLSIDs "{22222222-".
const std::string kLib = QIP_COM_TESTLIB;
const std::string kLib2 = QIP_COM_TESTLIB2;
// The CLSID that the first build gives its Calc entry, CLSID("000000000001").
const std::string kCalcClsid = "{11111111-0000-0000-0000-000000000001}";
const std::string kClasses = "Software\\Classes\\";

// Returns 0 when fn raises nothing. Exceptions other than runtime::Error are not caught and fail
// the test.
int ErrorOf(auto&& fn) {
    try {
        fn();
    } catch (const runtime::Error& e) {
        return e.Number();
    }
    return 0;
}

// An empty result means fn raised nothing.
std::string DescriptionOf(auto&& fn) {
    try {
        fn();
    } catch (const runtime::Error& e) {
        return e.Description();
    }
    return "";
}

// With the default empty name, this reads the key's unnamed value, which is where the ProgID's
// CLSID and the server path are kept.
std::optional<std::string> Read(const std::string& path, const std::string& name = "") {
    return win::RegReadString(win::HKEY_CURRENT_USER, path, name);
}

class ComTest : public ::testing::Test {
  protected:
    // A failed registration aborts the test, because every test relies on the first library's
    // classes being known.
    void SetUp() override { ASSERT_EQ(com::RegisterServer(kLib), com::S_OK); }
    // The next test's home is made under TMPDIR, which this test's home removal takes away.
    void TearDown() override { unsetenv("TMPDIR"); }
};

TEST_F(ComTest, RegistrationWritesClassesAndTheAddInKey) {
    // The registry holds the resolved absolute path of the library, not the relative path it was
    // registered by.
    std::string path = std::filesystem::canonical(kLib).string();
    EXPECT_EQ(Read(kClasses + "QipComTest.Calc\\CLSID"), kCalcClsid);
    EXPECT_EQ(Read(kClasses + "CLSID\\" + kCalcClsid + "\\InprocServer32"), path);
    EXPECT_EQ(Read(kClasses + "CLSID\\" + kCalcClsid + "\\ProgID"), "QipComTest.Calc");
    EXPECT_EQ(com::CLSIDFromProgID("QipComTest.Calc"), kCalcClsid);

    // Only the Connect entry sets addInFriendlyName, so only it gets an Add-ins key, and its
    // description repeats the friendly name.
    const std::string addIn = "Software\\Microsoft\\Office\\Excel\\Addins\\QipComTest.Connect";
    EXPECT_EQ(win::RegReadDword(win::HKEY_CURRENT_USER, addIn, "LoadBehavior"), 3u);
    EXPECT_EQ(Read(addIn, "FriendlyName"), "Com Test Add-in");
    EXPECT_EQ(Read(addIn, "Description"), "Com Test Add-in");
    EXPECT_FALSE(win::RegKeyExists(win::HKEY_CURRENT_USER,
                                   "Software\\Microsoft\\Office\\Excel\\Addins\\QipComTest.Calc"));

    // Unregistering removes the ProgID, CLSID and add-in keys, after which creation by ProgID
    // fails with 429.
    EXPECT_EQ(com::UnregisterServer(kLib), com::S_OK);
    EXPECT_FALSE(win::RegKeyExists(win::HKEY_CURRENT_USER, kClasses + "QipComTest.Calc"));
    EXPECT_FALSE(win::RegKeyExists(win::HKEY_CURRENT_USER, kClasses + "CLSID\\" + kCalcClsid));
    EXPECT_FALSE(win::RegKeyExists(win::HKEY_CURRENT_USER, addIn));
    EXPECT_EQ(ErrorOf([] { com::CreateObject("QipComTest.Calc"); }), 429);
    // Every registry handle opened by registration and unregistration has been closed again.
    EXPECT_EQ(win::test::OpenHandleCount(), 0);
}

TEST_F(ComTest, CreatedByProgIdAndCalledByName) {
    runtime::Ref<runtime::Object> calc = com::CreateObject("QipComTest.Calc");
    ASSERT_TRUE(calc);
    // The caller's reference is the only one held.
    EXPECT_EQ(calc->RefCount(), 1);
    EXPECT_EQ(calc->TypeName(), "Calc");

    // Member names match regardless of case, and Add converts each argument with CDbl, so "3"
    // counts as 3 and the result is 2 + 3 = 5.
    EXPECT_EQ(com::CallByName(calc, "aDD", runtime::CallKind::Method, {Variant(2.0), Variant("3")}),
              Variant(5.0));

    // The argument vector is passed as an lvalue so that Twice can write back through ArgRef:
    // int16 21 comes back as the double 42.
    std::vector<Variant> args{Variant(int16_t{21})};
    com::CallByName(calc, "Twice", runtime::CallKind::Method, args);
    EXPECT_EQ(args[0], Variant(42.0));  // by reference: the callee's change comes back

    // The put takes its value from the last argument; the get is matched case-insensitively as
    // "name".
    com::CallByName(calc, "Name", runtime::CallKind::PropertyPut, {Variant("abc")});
    EXPECT_EQ(com::CallByName(calc, "name", runtime::CallKind::PropertyGet), Variant("abc"));

    // Each creation is a new object.
    runtime::Ref<runtime::Object> other = com::CreateObject("QipComTest.Calc");
    // A new object starts with the default name "calc", untouched by the put on the first object.
    EXPECT_EQ(com::CallByName(other, "Name", runtime::CallKind::PropertyGet), Variant("calc"));
}

TEST_F(ComTest, UnknownMemberAndNothingRaise) {
    runtime::Ref<runtime::Object> calc = com::CreateObject("QipComTest.Calc");
    EXPECT_EQ(ErrorOf([&] { com::CallByName(calc, "Subtract", runtime::CallKind::Method); }), 438);
    // Add exists only as a method, so putting it as a property is an unknown member too (438); a
    // null object raises 91.
    EXPECT_EQ(ErrorOf([&] { com::CallByName(calc, "Add", runtime::CallKind::PropertyPut); }), 438);
    EXPECT_EQ(ErrorOf([] { com::CallByName(nullptr, "Add", runtime::CallKind::Method); }), 91);
}

TEST_F(ComTest, WhatCannotBeCreatedRaises429) {
    const std::string missingLib = "/no/such/library.so";
    // The first ProgID names a library that does not exist, the second an empty server path, and
    // the third a CLSID that kLib does not define.
    com::RegisterClass("Test.NoLibrary", "{00000000-0000-0000-0000-000000000001}", missingLib);
    com::RegisterClass("Test.NoServer", "{00000000-0000-0000-0000-000000000002}", "");
    com::RegisterClass("Test.NotInLibrary", "{00000000-0000-0000-0000-000000000003}", kLib);
    for (const char* progId :
         {"Nobody.Registered", "", "Test.NoLibrary", "Test.NoServer", "Test.NotInLibrary"}) {
        SCOPED_TRACE(progId);
        EXPECT_EQ(ErrorOf([&] { com::CreateObject(progId); }), 429);
    }
    // Registering a missing library raises 429 instead of returning an HRESULT.
    EXPECT_EQ(ErrorOf([&] { com::RegisterServer(missingLib); }), 429);
}

// A registration that fails said only "ActiveX component can't create object": it says why the
// library could not be used.
TEST_F(ComTest, RegisteringSaysWhyALibraryCannotBeUsed) {
    // A text file with a library's extension, which the dynamic loader rejects.
    const std::string text = (qiptest::Home() / "notes.so").string();
    std::ofstream(text) << "not a library\n";
    // A real shared library that lacks the registration export.
    const std::string noExports = (qiptest::BinaryDir() / "bin" / "libqip_runtime.so").string();
    ASSERT_TRUE(std::filesystem::exists(noExports)) << noExports;
    const std::pair<std::string, std::string> cases[] = {
        {"/no/such/library.so", "No such file or directory"},
        {text, "could not be loaded: "},
        {qiptest::Home().string(), "could not be loaded: "},
        {noExports, "has no DllRegisterServer: it is no add-in library"},
    };
    for (const auto& [library, why] : cases) {
        const std::string said = DescriptionOf([&] { com::RegisterServer(library); });
        EXPECT_NE(said.find(why), std::string::npos) << library << ": " << said;
        EXPECT_EQ(said.find("ActiveX"), std::string::npos) << said;
    }
}

// The registry changes of one registration are one change: one that fails half-way leaves the
// registry as it was.
TEST_F(ComTest, ARegistrationThatFailsChangesNothing) {
    // The CLSID key of the second library's Broken entry. Denying access to it makes registration
    // fail with SELFREG_E_CLASS.
    const std::string broken = kClasses + "CLSID\\{22222222-0000-0000-0000-000000000003}";
    win::test::DenyAccess(win::HKEY_CURRENT_USER, broken);
    EXPECT_EQ(com::RegisterServer(kLib2), com::SELFREG_E_CLASS);
    // Access is restored so that the retry at the end can succeed.
    win::test::DenyAccess(win::HKEY_CURRENT_USER, broken, false);
    EXPECT_FALSE(win::RegKeyExists(win::HKEY_CURRENT_USER, kClasses + "QipComTest2.Calc"));
    EXPECT_FALSE(win::RegKeyExists(
        win::HKEY_CURRENT_USER, "Software\\Microsoft\\Office\\Excel\\Addins\\QipComTest2.Connect"));
    EXPECT_EQ(com::RegisterServer(kLib2), com::S_OK);
    EXPECT_EQ(com::CLSIDFromProgID("QipComTest2.Calc"), "{22222222-0000-0000-0000-000000000001}");
}

// A library that cannot be mapped for want of memory was reported as a class that cannot be
// created (429); it is out of memory (7).
TEST_F(ComTest, ALibraryLoadedWithoutMemoryIsOutOfMemory) {
    if (qiptest::kSanitized)
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    // A copy no test has loaded, registered without loading it, so that creating it loads it.
    const std::string copy = (qiptest::Home() / "copy.so").string();
    // A fresh path makes the loader map the file anew instead of reusing the already loaded kLib2.
    std::filesystem::copy_file(kLib2, copy);
    ASSERT_EQ(
        com::RegisterClass("QipComTest2.Calc", "{22222222-0000-0000-0000-000000000001}", copy),
        com::S_OK);
    const qiptest::ProcessResult r = qiptest::RunInChild([] {
        com::CLSIDFromProgID("QipComTest2.Calc");  // the registry read once, while there is room
        long pages = 0;
        // The first field of statm is the process's total size in pages.
        std::ifstream("/proc/self/statm") >> pages;
        // For example, 50000 pages of 4096 bytes give a limit of about 205 MB, which leaves no
        // room to map another library.
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(getpagesize());
        rlimit limit{now, now};
        setrlimit(RLIMIT_AS, &limit);
        // The child's exit code carries the error number, 7, which fits in an exit status.
        return ErrorOf([] { com::CreateObject("QipComTest2.Calc"); });
    });
    EXPECT_EQ(r.rc, runtime::errOutOfMemory) << r.err;
}

TEST_F(ComTest, ConstructionErrorsPassThrough) {
    // Broken's create raises errOutOfMemory, and CreateObject passes that 7 through instead of
    // raising 429.
    EXPECT_EQ(ErrorOf([] { com::CreateObject("QipComTest.Broken"); }), 7);
}

TEST_F(ComTest, ClassObjectServedByTheProcess) {
    const std::string clsid = "{00000000-0000-0000-0000-0000000000AA}";
    // With an empty server path this ProgID alone would raise 429, so the in-process class object
    // is what makes creation work.
    com::RegisterClass("Test.Served", clsid, "");
    uint32_t cookie = com::RegisterClassObject(
        clsid, com::MakeFactory([] { return com::CreateObject("QipComTest.Calc"); }));
    EXPECT_EQ(com::CreateObject("Test.Served")->TypeName(), "Calc");
    // After the class object is revoked by its cookie, nothing serves the CLSID and creation fails
    // again.
    com::RevokeClassObject(cookie);
    EXPECT_EQ(ErrorOf([] { com::CreateObject("Test.Served"); }), 429);
}

// The program links the first library, so its exports are in the process before the second is
// loaded; the second must still register its own path.
TEST_F(ComTest, ASecondLibraryRegistersItsOwnPath) {
    ASSERT_EQ(com::RegisterServer(kLib2), com::S_OK);
    EXPECT_EQ(Read(kClasses + "CLSID\\{22222222-0000-0000-0000-000000000001}\\InprocServer32"),
              std::filesystem::canonical(kLib2).string());
    EXPECT_EQ(com::CreateObject("QipComTest2.Calc")->TypeName(), "Calc");
}

}  // namespace
