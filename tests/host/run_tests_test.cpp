// The test command, tools/run-tests, on a user's machine: it answers its
// options without building, refuses what it does not know with its usage,
// and finds GhostPCL's interpreter where the tests find it, in the same
// order, so the interpreter it names is the one the tests use.
#include "host_test_support.h"


#include <cstdlib>
#include <optional>

namespace {

using hosttest::quoted;
namespace fs = std::filesystem;

struct ScriptRun {
    int status = -1;
    std::string out, err;
};

// A copy of tools/run-tests in a tree of its own (tree/src/tools), so that
// what it would build or find beside the checkout is the test's: the
// tree has no sources (a run that started building would fail), and its
// "shared/tools" beside "src" is made by the cases that want one.
class RunTests : public ::testing::Test {
protected:
    void SetUp() override {
        tree = store.path() / "tree";
        fs::create_directories(tree / "src" / "tools");
        fs::copy_file(fs::path(hosttest::sourceDir()) / "tools" / "run-tests", script());
        // The programs the script needs before it looks for an interpreter,
        // in a folder of their own: the PATH of a case is that folder and
        // the case's folders alone.
        fs::create_directories(utilities());
        for (const char* tool : {"bash", "dirname", "nproc", "cat"}) {
            const std::string found = qvtest::programOnPath(tool);
            ASSERT_FALSE(found.empty()) << tool;
            fs::create_symlink(found, utilities() / tool);
        }
    }

    fs::path script() const { return tree / "src" / "tools" / "run-tests"; }
    fs::path utilities() const { return tree / "utilities"; }

    // A program that does nothing, at `path`.
    static void fakeProgram(const fs::path& path, bool executable = true) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }

    // Runs the copied script with `args`, PATH set to `path` and the
    // utilities, QV_PCL6 set when given, else unset.
    ScriptRun run(const std::string& args, const std::string& path, const std::optional<std::string>& pcl6 = {}) const {
        const fs::path out = store.path() / "out.txt", err = store.path() / "err.txt";
        std::string command = "env -u QV_PCL6 -u CMAKE_BUILD_PARALLEL_LEVEL";
        if (pcl6) command += " QV_PCL6=" + quoted(*pcl6);
        command += " PATH=" + quoted(path + (path.empty() ? "" : ":") + utilities().string()) + " " +
                   quoted((utilities() / "bash").string()) + " " + quoted(script().string()) + " " + args + " > " +
                   quoted(out.string()) + " 2> " + quoted(err.string()) + " < /dev/null";
        const int raw = std::system(command.c_str());
        return ScriptRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, hosttest::readFile(out), hosttest::readFile(err)};
    }

    hosttest::Store store;
    fs::path tree;
};

TEST_F(RunTests, HelpAnswersWithoutBuilding) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const ScriptRun r = run(option, "");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (const char* said : {"usage: tools/run-tests [-j N] [--pcl6]", "-j N, --jobs N", "CMAKE_BUILD_PARALLEL_LEVEL",
                                 "QV_PCL6, else pcl6 or\ngpcl6 on PATH, else ../shared/tools/pcl6"})
            EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
        // Nothing was configured or built.
        EXPECT_FALSE(fs::exists(tree / "src" / "build"));
    }
}

TEST_F(RunTests, AnUnknownOptionIsRefusedWithTheUsage) {
    const struct {
        const char* args;
        const char* said;
    } cases[] = {
        {"--bogus", "run-tests: unknown option '--bogus'"},
        {"everything", "run-tests: unexpected argument 'everything'"},
        {"-j", "run-tests: -j needs a number"},
        {"-j 0", "run-tests: the number of jobs must be a whole number from 1, not '0'"},
        {"--jobs=two", "run-tests: the number of jobs must be a whole number from 1, not 'two'"},
        {"-j2 --help-me", "run-tests: unknown option '--help-me'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ScriptRun r = run(c.args, "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(std::string(c.said) + "\nusage: tools/run-tests", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(tree / "src" / "build"));
    }
}

// The interpreter run-tests names and the one the tests' own lookup finds,
// in each place a user may have it: they are the same, in the same order.
TEST_F(RunTests, TheTestsUseThePclInterpreterRunTestsNames) {
    const fs::path first = store.path() / "first", second = store.path() / "second";
    const fs::path beside = tree / "shared" / "tools" / "pcl6";
    const std::string own = (store.path() / "own" / "my-pcl6").string();
    const struct {
        const char* where;
        std::function<void()> lay;
        std::string path;  // the case's PATH folders
        std::optional<std::string> variable;
        std::string found;  // "" none
    } cases[] = {
        {"QV_PCL6 first of all", [&] { fakeProgram(own); fakeProgram(first / "pcl6"); }, first.string(), own, own},
        {"pcl6 on PATH", [&] { fakeProgram(first / "pcl6"); fakeProgram(beside); }, first.string(), {},
         (first / "pcl6").string()},
        {"pcl6 before gpcl6, in any folder", [&] { fakeProgram(first / "gpcl6"); fakeProgram(second / "pcl6"); },
         first.string() + ":" + second.string(), {}, (second / "pcl6").string()},
        {"GhostPCL's own build, gpcl6", [&] { fakeProgram(second / "gpcl6"); fakeProgram(beside); }, second.string(),
         {}, (second / "gpcl6").string()},
        {"a pcl6 that is no program is passed over",
         [&] { fakeProgram(first / "pcl6", false); fakeProgram(second / "pcl6"); },
         first.string() + ":" + second.string(), {}, (second / "pcl6").string()},
        {"beside the checkout", [&] { fakeProgram(beside); }, first.string(), {}, beside.lexically_normal().string()},
        {"nowhere", [] {}, first.string(), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        for (const fs::path& dir : {first, second, tree / "shared", store.path() / "own"}) fs::remove_all(dir);
        c.lay();
        const ScriptRun r = run("--pcl6", c.path, c.variable);
        EXPECT_EQ(r.status, c.found.empty() ? 1 : 0) << r.err;
        EXPECT_EQ(r.out, c.found.empty() ? "" : c.found + "\n");
        if (c.found.empty()) {
            EXPECT_NE(r.err.find("no PCL interpreter (QV_PCL6, pcl6 or gpcl6 on PATH, ../shared/tools/pcl6)"),
                      std::string::npos)
                << r.err;
        }

        // The tests' lookup in the same surroundings.
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        const std::string variable = std::getenv("QV_PCL6") ? std::getenv("QV_PCL6") : "";
        const bool hadVariable = std::getenv("QV_PCL6") != nullptr;
        const std::string source = std::getenv("QV_SOURCE_DIR") ? std::getenv("QV_SOURCE_DIR") : "";
        const bool hadSource = std::getenv("QV_SOURCE_DIR") != nullptr;
        setenv("PATH", c.path.c_str(), 1);
        if (c.variable) setenv("QV_PCL6", c.variable->c_str(), 1);
        else unsetenv("QV_PCL6");
        setenv("QV_SOURCE_DIR", (tree / "src").c_str(), 1);
        const std::string tests = qvtest::pclInterpreter();
        setenv("PATH", path.c_str(), 1);
        if (hadVariable) setenv("QV_PCL6", variable.c_str(), 1);
        else unsetenv("QV_PCL6");
        if (hadSource) setenv("QV_SOURCE_DIR", source.c_str(), 1);
        else unsetenv("QV_SOURCE_DIR");
        EXPECT_EQ(fs::path(tests).lexically_normal().string(), fs::path(c.found).lexically_normal().string());
    }

    // A QV_PCL6 that names no program stops the run before anything is
    // built, saying so, rather than fail every render check later.
    const ScriptRun wrong = run("", first.string(), (store.path() / "nowhere" / "pcl6").string());
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("run-tests: QV_PCL6 names no program: '"), std::string::npos) << wrong.err;
    EXPECT_FALSE(fs::exists(tree / "src" / "build"));
}

// Every tool in tools/ answers -h and --help with its usage (its synopsis
// among it) on standard output and exit status 0, before it builds or runs
// anything; an option it does not know is refused with the usage on
// standard error and exit status 2. The scripts run from a tree without
// sources, as run-tests does above; the model tool is the build's.
TEST_F(RunTests, EveryToolAnswersHelpWithItsUsage) {
    for (const char* tool : {"sed", "date"}) {
        const std::string found = qvtest::programOnPath(tool);
        ASSERT_FALSE(found.empty()) << tool;
        fs::create_symlink(found, utilities() / tool);
    }
    std::vector<std::string> scripts;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(hosttest::sourceDir()) / "tools"))
        if (e.is_regular_file() && (e.status().permissions() & fs::perms::owner_exec) != fs::perms::none)
            scripts.push_back(e.path().filename().string());
    ASSERT_GE(scripts.size(), 6u) << "the scripts of tools/";
    for (const std::string& name : scripts) {
        SCOPED_TRACE(name);
        const fs::path copy = tree / "src" / "tools" / name;
        if (!fs::exists(copy)) fs::copy_file(fs::path(hosttest::sourceDir()) / "tools" / name, copy);
        const std::string command = "env PATH=" + quoted(utilities().string()) + " " +
                                    quoted((utilities() / "bash").string()) + " " + quoted(copy.string());
        const fs::path out = store.path() / "out.txt", err = store.path() / "err.txt";
        auto runScript = [&](const std::string& args) {
            const int raw = std::system((command + " " + args + " > " + quoted(out.string()) + " 2> " +
                                         quoted(err.string()) + " < /dev/null")
                                            .c_str());
            return ScriptRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, hosttest::readFile(out), hosttest::readFile(err)};
        };
        for (const char* option : {"-h", "--help"}) {
            SCOPED_TRACE(option);
            const ScriptRun r = runScript(option);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find("tools/" + name + " ["), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("set -euo"), std::string::npos) << "the usage, not the script: " << r.out;
        }
        const ScriptRun refused = runScript("--no-such-option");
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find("--no-such-option"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("tools/" + name + " ["), std::string::npos) << "with the usage: " << refused.err;
        EXPECT_EQ(refused.out, "");
        EXPECT_FALSE(fs::exists(tree / "src" / "build")) << "nothing was built";
    }

    const std::string qvmodel = quoted(hosttest::binDir() + "/qvmodel");
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        const fs::path out = store.path() / "qvmodel.txt";
        const int raw = std::system((qvmodel + " " + option + " > " + quoted(out.string()) + " 2>&1").c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
        EXPECT_EQ(hosttest::readFile(out).rfind("usage: qvmodel DESCRIPTION STORE NAME\n", 0), 0u)
            << hosttest::readFile(out);
    }
}

}  // namespace
