// A spool folder the job may not write into: the driver cannot spool the
// reversed job, and qvprint says the folder is read-only instead of
// reporting a full disk, and writes no stream.
//
// Permissions do not stop the superuser, so when the tests run as root the
// job runs as an unprivileged user (through setpriv) over a store that user
// may read but whose spool folder it may not write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_spool_read_only_test {

namespace {

using namespace hosttest;

constexpr const char* kUnprivileged = "setpriv --reuid=65534 --regid=65534 --clear-groups";

// Read and enter for everyone, on the folder and everything under it.
void openForReading(const fs::path& folder) {
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder, readable, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        fs::permissions(entry.path(), entry.is_directory() ? readable : fs::perms::others_read | fs::perms::group_read,
                        fs::perm_options::add);
}

TEST(SpoolReadOnly, AReadOnlySpoolFolderIsNamedAsSuch) {
    ASSERT_FALSE(binDir().empty()) << "QV_BIN_DIR is set by ctest";
    std::string runAs;
    if (::geteuid() == 0) {
        if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "running as root and setpriv cannot drop to an unprivileged user";
        runAs = kUnprivileged;
    }
    Store store;
    ASSERT_EQ(qvprint(store.storeOption() + " printer create office").status, 0);
    const fs::path spool = store.printers() / "Spool" / "Printers";
    fs::create_directories(spool);
    std::string text = "job \"Reversed\"\norder reverse\n";
    for (int n = 1; n <= 3; ++n) text += "page\nrect 300 600 400 200 gray 40\nendpage\n";
    const fs::path job = store.path() / "reverse.job";
    std::ofstream(job) << text;
    // The stream goes to a folder the job may write.
    const fs::path out = store.path() / "out";
    fs::create_directories(out);
    openForReading(store.path());
    fs::permissions(out, fs::perms::all);
    fs::permissions(spool, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    const Outcome printed =
        qvprint(store.storeOption() + " print " + quoted(job.string()) + " -o " + quoted((out / "out.prn").string()),
                runAs);
    fs::permissions(spool, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(printed.status, 1) << printed.out;
    EXPECT_NE(printed.out.find("the spool folder " + spool.string() + " is read-only"), std::string::npos)
        << printed.out;
    EXPECT_EQ(printed.out.find("full"), std::string::npos) << printed.out;
    EXPECT_FALSE(fs::exists(out / "out.prn"));
    EXPECT_TRUE(fs::is_empty(spool));
}

}  // namespace

}  // namespace qvt_spool_read_only_test
