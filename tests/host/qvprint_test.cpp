// End to end: the qvprint program loads the driver module, enables it, lists
// its entry points and disables it again.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_paths.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_qvprint_test {

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs qvprint with `args` (shell words); stderr is merged into the output
// when `withErrors` is set, else dropped.
Outcome qvprint(const std::string& args, bool withErrors) {
    Outcome run;
    std::string command = "'" + qvtest::binDir() + "/qvprint' " + args + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Qvprint, EntriesListsTheTwentySixEntryPoints) {
    const char* expected[] = {
        "1 0 DrvEnablePDEV",        "2 7 DrvResetPDEV",      "3 1 DrvCompletePDEV",
        "4 2 DrvDisablePDEV",       "5 3 DrvEnableSurface",  "6 4 DrvDisableSurface",
        "7 35 DrvStartDoc",         "8 34 DrvEndDoc",        "9 33 DrvStartPage",
        "10 32 DrvSendPage",        "11 12 DrvRealizeBrush", "12 14 DrvStrokePath",
        "13 15 DrvFillPath",        "14 16 DrvStrokeAndFillPath", "15 17 DrvPaint",
        "16 18 DrvBitBlt",          "17 20 DrvStretchBlt",   "18 19 DrvCopyBits",
        "19 23 DrvTextOut",         "20 43 DrvDestroyFont",  "21 47 DrvFontManagement",
        "22 24 DrvEscape",          "23 25 DrvDrawEscape",   "24 57 DrvStartBanding",
        "25 58 DrvNextBand",        "26 13 DrvDitherColor",
    };
    Outcome run = qvprint("entries", false);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> got = lines(run.out);
    ASSERT_EQ(got.size(), sizeof expected / sizeof expected[0]) << run.out;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);

    Outcome withStore = qvprint("--store /nonexistent/store entries", false);
    EXPECT_EQ(withStore.status, 0);
    EXPECT_EQ(withStore.out, run.out);
}

TEST(Qvprint, HelpAndBadCommandLines) {
    Outcome help = qvprint("--help", false);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("entries"), std::string::npos);
    EXPECT_NE(help.out.find("--store"), std::string::npos);
    // A synopsis of each command with its options, in the user's terms, a
    // screen long, and where the rest is.
    for (const char* synopsis : {"qvprint print JOB -o FILE [--printer NAME]", "-o FILE, --output FILE",
                                 "--printer=NAME", "-oFILE",
                                 "qvprint printer create NAME [--model MODEL]", "qvprint printer fonts NAME SOURCE FILE",
                                 "qvprint fonts", "qvprint entries", "README.md", "docs/qvprint.md",
                                 // What a user may meet: the file beside the
                                 // output, a wait for the lock.
                                 "temporary file beside FILE", "Waits up to 2\n      minutes"})
        EXPECT_NE(help.out.find(synopsis), std::string::npos) << synopsis;
    // The job format is the README's: simulated styles are told there.
    EXPECT_EQ(help.out.find("simulated"), std::string::npos);
    const std::vector<std::string> helpLines = lines(help.out);
    EXPECT_LE(helpLines.size(), 40u);
    for (const std::string& line : helpLines) EXPECT_LE(line.size(), 80u) << line;
    for (const char* driverTerm : {"DDI", "DEVMODE", "ED_ABORTDOC", "list 987", "PASSTHROUGH"})
        EXPECT_EQ(help.out.find(driverTerm), std::string::npos) << driverTerm;
    EXPECT_TRUE(std::filesystem::is_regular_file(qvtest::sourceDir() + "/docs/qvprint.md"));

    // Command lines qvprint does not understand: status 2, as the help says.
    EXPECT_NE(help.out.find("2 for a command line qvprint does not understand"), std::string::npos);
    const char* bad[] = {"", "nonsense", "--store", "--store=", "--bogus entries", "entries extra", "fonts extra"};
    for (const char* args : bad) {
        Outcome run = qvprint(args, true);
        EXPECT_EQ(run.status, 2) << args;
        std::vector<std::string> out = lines(run.out);
        ASSERT_EQ(out.size(), 1u) << args << ": " << run.out;
        EXPECT_EQ(out[0].rfind("qvprint: ", 0), 0u) << out[0];
    }
}

}  // namespace

}  // namespace qvt_qvprint_test
