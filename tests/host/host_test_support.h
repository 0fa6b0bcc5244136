// Helpers of the end-to-end host tests: a fresh printer store per test, a
// run of the qvprint program, and files read whole.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/testing.h"
#include "support/print_bench.h"
#include "support/png_gray.h"
#include "support/print_stream_reader.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"

namespace hosttest {

namespace fs = std::filesystem;

using Outcome = qvtest::ProgramRun;

inline std::string quoted(const std::string& word) { return qvtest::shellQuoted(word); }

using qvtest::binDir;
using qvtest::PrintItem;
using qvtest::PrintItemKind;
using qvtest::PrintStreamReader;
using qvtest::sourceDir;

// Runs qvprint with `args` (shell words) after an optional environment
// assignment; stdout and stderr are in the output (stderr alone when
// `errorsOnly`; the warnings of characters a face lacks only with
// `characterWarnings`: see qvtest::runQvprint).
inline Outcome qvprint(const std::string& args, const std::string& environment = "", bool errorsOnly = false,
                       bool characterWarnings = false) {
    return qvtest::runQvprint(args, environment, errorsOnly, characterWarnings);
}

inline std::string readFile(const fs::path& path) { return qvtest::readWholeFile(path); }

// Starts qvprint with `words` (no shell) in a child process, its standard
// error into `errors`; `inChild` runs in the child first (a limit set, a
// descriptor put in place or closed). Answers the child's process id.
inline pid_t startQvprintChild(const std::vector<std::string>& words, const fs::path& errors,
                               const std::function<void()>& inChild = {}) {
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        if (inChild) inChild();
        const std::string program = binDir() + "/qvprint";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// The seed of a seeded sample: the environment variable's number when set
// (to repeat a run), else one drawn from the commit the tests are built
// from, so each commit tries other cases.
inline unsigned commitSeed(const char* variable) {
    if (const char* set = std::getenv(variable)) return static_cast<unsigned>(std::strtoul(set, nullptr, 10));
    std::string head;
    const std::string command = "git -C " + quoted(sourceDir()) + " rev-parse HEAD 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[64] = {};
        if (fgets(buffer, sizeof buffer, pipe)) head = buffer;
        pclose(pipe);
    }
    return static_cast<unsigned>(std::hash<std::string>()(head));
}

// A temporary folder that is the engine's printer store while it lives.
class Store : public qvtest::ScratchStore {
public:
    Store() : ScratchStore("printers") {}

    // The scratch folder; the printers live in its "printers" folder.
    fs::path path() const { return ScratchStore::path(); }
    fs::path printers() const { return store(); }
    std::string storeOption() const { return "--store " + quoted(printers().string()); }
};

// The printer's stored DEVMODE (its bytes without the seal they are stored
// with) changed by `change` and stored again through the engine, as a
// configuration tool would store it: sealed anew, so what the printer does
// with it is what the DEVMODE says. The engine's store is `printers` after.
inline void changeStoredDevMode(const fs::path& printers, const std::string& printer,
                                const std::function<void(std::string&)>& change) {
    ASSERT_TRUE(QVEng_SetStoreDirectory(printers.c_str()));
    const fs::path file = printers / printer / "devmode.bin";
    std::string bytes, identity;
    ASSERT_EQ(QVEng_ReadStoredFile(file.c_str(), QVENG_MAX_DEVMODE, bytes, identity), QVENG_STORED_SEALED) << file;
    change(bytes);
    HANDLE h = QVEng_OpenPrinter(printer.c_str());
    ASSERT_NE(h, nullptr) << printer;
    EXPECT_EQ(QVEng_SetPrinterDevMode(h, bytes.data(), bytes.size()), 1);
    QVEng_ClosePrinter(h);
}

// The stored files of a printer, each as a printer made before its files
// were tied to it has it (test_host's store_damage_test.cpp and others).
inline constexpr const char* kStoredFiles[] = {"data-file.bin", "printer-data.bin", "devmode.bin",
                                               "printer-info.txt", "forms.txt", "watermarks.txt"};

// The printer's values file (printer-data.bin) without the value `name`,
// as a printer made before that value was kept has it; sealed again (with
// the printer's identity it had, for a printer tied to itself) when it was
// sealed.
inline void dropStoredValue(const fs::path& file, const std::u16string& name) {
    std::string bytes, identity;
    const int state = QVEng_ReadStoredFile(file.c_str(), 64u << 20, bytes, identity);
    ASSERT_TRUE(state == QVENG_STORED_SEALED || state == QVENG_STORED_UNSEALED) << file;
    const bool sealed = state == QVENG_STORED_SEALED;
    // "QVPD", the version and the count, then each value: its name's
    // length in UTF-16 units, the name, its type, its size and its bytes.
    constexpr std::size_t kHeader = 12;
    ASSERT_GE(bytes.size(), kHeader) << file;
    auto get32 = [&](std::size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
        return v;
    };
    std::string kept = bytes.substr(0, kHeader);
    uint32_t count = 0;
    std::size_t at = kHeader;
    for (uint32_t i = get32(8); i > 0; --i) {
        ASSERT_LE(at + 4, bytes.size()) << file;
        const std::size_t start = at;
        const uint32_t units = get32(at);
        at += 4;
        std::u16string valueName;
        for (uint32_t k = 0; k < units; ++k, at += 2)
            valueName += char16_t(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
        at += 4;  // the type
        at += 4 + get32(at);
        ASSERT_LE(at, bytes.size()) << file;
        if (valueName == name) continue;
        kept += bytes.substr(start, at - start);
        ++count;
    }
    for (int i = 0; i < 4; ++i) kept[8 + i] = static_cast<char>(count >> (8 * i));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << kept;
    if (!sealed) return;
    ASSERT_EQ(QVEng_SealStoredFile(file.c_str(), 0), 1) << file;
    if (identity.empty()) return;
    // Sealed with its printer's identity again (a new one, which the
    // printer's other files take too).
    const std::string previousStore = QVEng_StoreDirectory();
    ASSERT_TRUE(QVEng_SetStoreDirectory(file.parent_path().parent_path().c_str()));
    HANDLE printer = QVEng_OpenPrinter(file.parent_path().filename().c_str());
    QVEng_SetStoreDirectory(previousStore.c_str());
    ASSERT_NE(printer, nullptr) << file;
    ASSERT_EQ(QVEng_TiePrinter(printer), 1);
    for (const char* other : kStoredFiles) {
        const fs::path f = file.parent_path() / other;
        std::string ignored, itsIdentity;
        QVEng_ReadStoredFile(f.c_str(), 64u << 20, ignored, itsIdentity);
        if (f != file && itsIdentity == identity) {
            EXPECT_EQ(QVEng_TieStoredFile(printer, f.c_str(), f.extension() == ".txt"), 1) << f;
        }
    }
    QVEng_ClosePrinter(printer);
}

// The printer's files as an earlier qvprint made them: each without the
// identity of its printer, sealed plainly (`sealed`: a printer made before
// its files were tied to it), or without a seal and with a values file of
// version 1 (one made before its files were sealed); its watermark list
// the watermarks' names alone, without a seal, as it was kept then.
inline void asEarlierPrinter(const fs::path& folder, bool sealed) {
    for (const char* name : kStoredFiles) {
        const fs::path file = folder / name;
        std::string bytes, identity;
        const int state = QVEng_ReadStoredFile(file.c_str(), 64u << 20, bytes, identity);
        if (state == QVENG_STORED_MISSING) continue;
        ASSERT_TRUE(state == QVENG_STORED_SEALED || state == QVENG_STORED_UNSEALED) << file;
        const bool watermarks = std::string(name) == "watermarks.txt";
        if (watermarks) {
            std::string names;
            for (std::size_t at = 0; at < bytes.size();) {
                std::size_t end = bytes.find('\n', at);
                if (end == std::string::npos) end = bytes.size();
                names += bytes.substr(at, std::min(end, bytes.find('\t', at)) - at) + "\n";
                at = end + 1;
            }
            bytes = names;
        }
        if (!sealed && std::string(name) == "printer-data.bin") bytes[4] = 1;  // version 1
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        if (sealed && !watermarks) {
            ASSERT_EQ(QVEng_SealStoredFile(file.c_str(), file.extension() == ".txt"), 1) << file;
        }
    }
}

// A printer "r" in `store` of the monochrome 600-dpi model switched to
// print pages as raster (its model built into the scratch folder).
inline void createRasterPrinter(const Store& store) {
    ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "r", qvtest::model::rasterPages), "");
}

// The pages of a stream as the interpreter `pcl6` prints them at the
// resolution (in colour when asked); none when it fails.
inline std::vector<qvtest::GrayPicture> printedPages(const std::string& pcl6, const fs::path& stream, int resolution,
                                                     bool colour = false) {
    const fs::path dir = stream.parent_path() / (stream.stem().string() + "-pages");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string command = quoted(pcl6) + " -dNOPAUSE -sDEVICE=" + (colour ? "png16m" : "pnggray") + " -r" +
                                std::to_string(resolution) + " -o " + quoted((dir / "page-%d.png").string()) + " " +
                                quoted(stream.string()) + " >/dev/null 2>&1";
    std::vector<qvtest::GrayPicture> pages;
    if (std::system(command.c_str()) != 0) return pages;
    for (int n = 1; fs::exists(dir / ("page-" + std::to_string(n) + ".png")); ++n)
        pages.push_back(qvtest::readGrayPng((dir / ("page-" + std::to_string(n) + ".png")).string()));
    return pages;
}

// Where two print streams of the same job differ, or "" when they hold the
// same items. The soft fonts' numbers may differ, one for one: a device the
// driver keeps numbers its downloads on from job to job, and a font header
// takes its typeface byte from the number. With `firstIsABeginning` the
// first may stop anywhere in the second (a failed job's stream): its items
// are the second's first ones, its last one perhaps cut short.
inline std::string streamDifference(const std::string& first, const std::string& second,
                                    bool firstIsABeginning = false) {
    const PrintStreamReader a(first), b(second);
    if (firstIsABeginning ? a.items().size() > b.items().size() : a.items().size() != b.items().size())
        return std::to_string(a.items().size()) + " items against " + std::to_string(b.items().size());
    std::map<double, double> numbers;
    std::set<double> taken;
    constexpr std::size_t kHeaderTypefaceByte = 25;
    for (std::size_t i = 0; i < a.items().size(); ++i) {
        const PrintItem& x = a.items()[i];
        const PrintItem& y = b.items()[i];
        const std::string where = "item " + std::to_string(i) + " (" + qvtest::printable(x.text) + ")";
        // The last item may be cut short: its bytes so far, when it is the
        // same item.
        if (firstIsABeginning && i + 1 == a.items().size() && x.kind == y.kind && x.text == y.text) {
            if (x.data.size() <= y.data.size()) {
                std::vector<uint8_t> dx = x.data, dy(y.data.begin(), y.data.begin() + x.data.size());
                if (x.text == ")sW" && dx.size() > kHeaderTypefaceByte)
                    dx[kHeaderTypefaceByte] = dy[kHeaderTypefaceByte] = 0;
                if (dx != dy) return where + ": other data";
                break;
            }
        }
        if (x.kind != y.kind || x.text != y.text) return where + " against " + qvtest::printable(y.text);
        if (x.kind == PrintItemKind::Pcl && (x.text == "*cD" || x.text == "(X") && x.values.size() == 1 &&
            y.values.size() == 1) {
            const auto [known, fresh] = numbers.emplace(x.values[0], y.values[0]);
            if (known->second != y.values[0] || (fresh && !taken.insert(y.values[0]).second))
                return where + ": font numbers do not match one for one";
            continue;
        }
        if (x.values != y.values) return where + ": other values";
        std::vector<uint8_t> dx = x.data, dy = y.data;
        if (x.text == ")sW" && dx.size() > kHeaderTypefaceByte && dy.size() > kHeaderTypefaceByte)
            dx[kHeaderTypefaceByte] = dy[kHeaderTypefaceByte] = 0;
        if (dx != dy) return where + ": other data";
    }
    return std::string();
}

}  // namespace hosttest
