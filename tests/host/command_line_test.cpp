// qvprint's command line behaves as the command-line tools of its field do:
// "-" for standard output, refusals that say why and what to do, nothing
// overwritten by a job that printed nothing, and the README's own command
// lines run as they are written.
#include "host_test_support.h"

#include <regex>
#include <sstream>

namespace {

using hosttest::Outcome;
using hosttest::quoted;
namespace fs = std::filesystem;

class CommandLine : public ::testing::Test {
protected:
    Outcome run(const std::string& args) { return hosttest::qvprint(store.storeOption() + " " + args); }
    std::string output(const char* name) const { return (store.path() / name).string(); }
    std::string writeJob(const char* name, const std::string& text) const {
        const fs::path p = store.path() / name;
        std::ofstream(p) << text;
        return p.string();
    }
    std::string qvprintProgram() const { return quoted(hosttest::binDir() + "/qvprint") + " " + store.storeOption(); }
    // Runs a shell command line; its exit status.
    static int shell(const std::string& line) {
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    hosttest::Store store;
};

TEST_F(CommandLine, DashAsOutputWritesTheStreamToStandardOutput) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("two.job", "job \"Two\"\npage\nrect 100 100 600 600\nendpage\npage\nendpage\n");
    ASSERT_EQ(run("print " + quoted(job) + " -o " + quoted(output("file.prn"))).status, 0);
    const std::string fromFile = hosttest::readFile(output("file.prn"));
    ASSERT_FALSE(fromFile.empty());

    ASSERT_EQ(shell(qvprintProgram() + " print " + quoted(job) + " -o - > " + quoted(output("stdout.prn"))), 0);
    EXPECT_EQ(hosttest::readFile(output("stdout.prn")), fromFile);
    EXPECT_FALSE(fs::exists(store.path() / "-")) << "no file named '-'";

    // Standard output is written where it stands: what came before stays.
    std::ofstream(output("appended.prn")) << "before\n";
    ASSERT_EQ(shell(qvprintProgram() + " print " + quoted(job) + " -o - >> " + quoted(output("appended.prn"))), 0);
    EXPECT_EQ(hosttest::readFile(output("appended.prn")), "before\n" + fromFile);

    // Through a pipe too.
    ASSERT_EQ(shell(qvprintProgram() + " print " + quoted(job) + " -o - | cat > " + quoted(output("piped.prn"))), 0);
    EXPECT_EQ(hosttest::readFile(output("piped.prn")), fromFile);
}

TEST_F(CommandLine, RefusalsNameTheReasonAndLeaveTheOutputAsItWas) {
    ASSERT_EQ(run("printer create office").status, 0);
    fs::create_directories(store.path() / "pictures");
    struct Case {
        const char* what;
        std::string args;
        std::string said;
    };
    const std::string out = quoted(output("out.prn"));
    const std::vector<Case> cases = {
        {"a job on standard input", "print - -o " + out,
         "the job cannot come from standard input: not a regular file: qvprint reads a job twice"},
        {"a job that is not a file", "print /dev/stdin -o " + out + " < /dev/null",
         "not a regular file: qvprint reads a job twice"},
        {"an empty job", "print " + quoted(writeJob("empty.job", "")) + " -o " + out,
         "the job has no pages: nothing was printed, " + output("out.prn") + " was left as it was"},
        {"a job with a name alone", "print " + quoted(writeJob("named.job", "job \"x\"\n")) + " -o " + out,
         "the job has no pages"},
        {"an image that is a folder",
         "print " + quoted(writeJob("folder.job", "page\nimage 0 0 file pictures\nendpage\n")) + " -o " + out,
         "image file 'pictures': is a folder, not an image file"},
        {"a watermark the printer does not have",
         "print " + quoted(writeJob("mark.job", "watermark \"Secret\"\npage\nendpage\n")) + " -o " + out,
         "watermark \"Secret\": the printer office has no such watermark; its watermarks are \"Draft\", "
         "\"Confidential\", \"Copy\""},
        {"more copies than the printer makes",
         "print " + quoted(writeJob("copies.job", "copies 1000\npage\nendpage\n")) + " -o " + out,
         "copies 1000: the printer office makes 1 to 999 copies; nothing was printed"},
        {"an unknown model", "printer create other --model pcl7-1200",
         "no printer model 'pcl7-1200' in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(output("out.prn")) << "the old stream";
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("qvprint: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_EQ(hosttest::readFile(output("out.prn")), "the old stream");
    }
    // The unknown model is answered with the models there are.
    const Outcome models = run("printer create other --model pcl7-1200");
    for (const char* name : {"pcl5e-600", "pcl5e-color-600", "pcl5e-manual-duplex-600", "pclxl-600", "ps-600"})
        EXPECT_NE(models.out.find(name), std::string::npos) << models.out;

    // What the printer does have prints.
    EXPECT_EQ(run("print " + quoted(writeJob("draft.job", "watermark \"Draft\"\ncopies 999\npage\nendpage\n")) +
                  " -o " + out)
                  .status,
              0);
    // A page asking for more copies than the printer makes stops the job
    // there, with the reason.
    const Outcome page = run("print " + quoted(writeJob("page.job", "page\nendpage\npage\ncopies 5000\nendpage\n")) +
                             " -o " + out);
    EXPECT_EQ(page.status, 1) << page.out;
    EXPECT_NE(page.out.find("copies 5000: the printer office makes 1 to 999 copies; the job stopped before page 2"),
              std::string::npos)
        << page.out;
}

// Every qvprint command line of the README, in the README's order, in a
// folder laid out as the project is (build/bin, examples): each must
// succeed as written.
TEST_F(CommandLine, TheReadmesCommandLinesRunAsWritten) {
    const std::string readme = hosttest::readFile(hosttest::sourceDir() + "/README.md");
    ASSERT_FALSE(readme.empty());
    const fs::path work = store.path() / "readme";
    fs::create_directories(work / "build");
    fs::create_symlink(hosttest::binDir(), work / "build" / "bin");
    fs::create_symlink(fs::path(hosttest::sourceDir()) / "examples", work / "examples");
    std::istringstream in(readme);
    int ran = 0;
    for (std::string line; std::getline(in, line);) {
        // Indented command lines; of a line of several commands joined by
        // &&, the qvprint ones (the install and build steps are left to CI).
        if (line.rfind("    ", 0) != 0) continue;
        std::vector<std::string> commands;
        for (std::size_t start = 0;;) {
            const std::size_t and_ = line.find("&&", start);
            commands.push_back(line.substr(start, and_ == std::string::npos ? std::string::npos : and_ - start));
            if (and_ == std::string::npos) break;
            start = and_ + 2;
        }
        static const std::regex qvprintLine(R"(^\s*(\./build/bin/qvprint [^|;#]*?)\s*(#.*)?$)");
        for (const std::string& c : commands) {
            std::smatch m;
            if (!std::regex_match(c, m, qvprintLine)) continue;
            SCOPED_TRACE(m[1].str());
            EXPECT_EQ(shell("cd " + quoted(work.string()) + " && " + m[1].str() + " > /dev/null 2> err.txt"), 0)
                << hosttest::readFile(work / "err.txt");
            ++ran;
        }
    }
    EXPECT_GE(ran, 5) << "the README's command lines were not found";
}

}  // namespace
