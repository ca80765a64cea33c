// Every command of the README's "Running the host by hand", run as written in a fresh home after
// what the main job does first: the binaries in build/main/bin (here a link to this build's) and
// the data in the user's data folder (here the fixture databases and gazetteer, which a machine
// without the npm registry can build as well).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/fixture_db.h"
#include "tests/fixtures/route_planner.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

namespace fs = std::filesystem;

// The commands of the section's shell blocks: a line continued with "\" joined to the next.
std::vector<std::string> SectionCommands(const std::string& readme, const std::string& section) {
    size_t begin = readme.find("\n## " + section + "\n");
    if (begin == std::string::npos) return {};
    size_t end = readme.find("\n## ", begin + 1);
    std::string text = readme.substr(begin, end == std::string::npos ? end : end - begin);
    std::vector<std::string> commands;
    bool inBlock = false;
    std::string command;
    size_t at = 0;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(at, eol - at);
        at = eol + 1;
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (!inBlock || (command.empty() && line.find_first_not_of(' ') == std::string::npos))
            continue;
        if (!line.empty() && line.back() == '\\') {
            command += line.substr(0, line.size() - 1);
            continue;
        }
        commands.push_back(command + line);
        command.clear();
    }
    return commands;
}

TEST(Readme, RunningTheHostByHandRunsAsWritten) {
    const std::string readme = qiptest::ReadTextFile((qiptest::SourceDir() / "README.md").string());
    const std::vector<std::string> commands = SectionCommands(readme, "Running the host by hand");
    ASSERT_GE(commands.size(), 5u) << "the section or its commands were not found";

    // The checkout as the main job leaves it, in a folder of its own.
    const fs::path checkout = qiptest::Home() / "checkout";
    fs::create_directories(checkout / "build" / "main");
    fs::create_directory_symlink(qiptest::BinaryDir() / "bin", checkout / "build" / "main" / "bin");
    fs::create_directory_symlink(qiptest::SourceDir() / "examples", checkout / "examples");
    const fs::path data = qiptest::InstallFixtureDatabases("full");
    fs::copy(qiptest::FixtureGazetteer(), data / "Gazetteer", fs::copy_options::recursive);

    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        qiptest::ProcessResult r =
            qiptest::RunShell("cd '" + checkout.string() + "' && " + command, "");
        EXPECT_EQ(r.rc, 0) << r.err;
    }
}

}  // namespace
