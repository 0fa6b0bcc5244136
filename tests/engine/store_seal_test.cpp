// The seal of a printer's stored files: written by every store writer,
// checked by every reader, taken off before the bytes are handed out; a
// file without a seal is one of a printer made before and read as it is.
#include "engine_test_support.h"

#include "engine/ddi.h"
#include "engine/testing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_store_seal_test {

namespace {

using enginetest::readAll;

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The stored DEVMODE as EngGetPrinter hands it out; false when it fails.
bool storedDevMode(HANDLE h, std::string& devMode) {
    DWORD needed = 0;
    EngGetPrinter(h, 2, nullptr, 0, &needed);
    std::vector<uint64_t> buffer((needed + 7) / 8 + 1);
    if (!EngGetPrinter(h, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed)) return false;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    const auto* dm = reinterpret_cast<const char*>(info->pDevMode);
    devMode = dm ? std::string(dm, reinterpret_cast<const char*>(info->pPrinterName)) : std::string();
    return true;
}

TEST(StoreSeal, EachFileTheEngineWritesIsSealedAndCheckedAsItIsRead) {
    ScratchStore store;
    ASSERT_EQ(QVEng_CreatePrinter("P"), 1);
    HANDLE h = QVEng_OpenPrinter("P");
    ASSERT_NE(h, nullptr);
    const std::string folder = store.path() + "/P/";
    const std::string devMode(300, 'd');
    ASSERT_EQ(QVEng_SetPrinterDevMode(h, devMode.data(), devMode.size()), 1);
    ASSERT_EQ(QVEng_SetPrinterInfo(h, "Driver", "Port", nullptr), 1);
    const QVEngForm form{1, "Form", SIZEL{1000, 2000}, RECTL{0, 0, 1000, 2000}};
    ASSERT_EQ(QVEng_SetPrinterForms(h, &form, 1), 1);
    const BYTE value[] = {1, 2, 3};
    ASSERT_EQ(EngSetPrinterData(h, u"V", REG_BINARY, value, sizeof value), DWORD(ERROR_SUCCESS));
    for (const char* file : {"devmode.bin", "printer-info.txt", "forms.txt", "printer-data.bin"})
        EXPECT_EQ(QVEng_CheckStoredFile((folder + file).c_str()), QVENG_STORED_SEALED) << file;
    EXPECT_EQ(readAll(folder + "devmode.bin").substr(devMode.size(), 4), "QVSL");
    EXPECT_EQ(readAll(folder + "printer-info.txt").rfind("\nseal="), readAll(folder + "printer-info.txt").size() - 15);
    EXPECT_EQ(QVEng_CheckStoredFile((folder + "missing.bin").c_str()), QVENG_STORED_MISSING);
    std::string got;
    ASSERT_TRUE(storedDevMode(h, got));
    EXPECT_EQ(got.substr(0, devMode.size()), devMode) << "handed out without its seal";
    EXPECT_LT(got.size(), devMode.size() + 8);

    // One byte changed in each: refused by the reader.
    for (const char* file : {"devmode.bin", "printer-info.txt"}) {
        SCOPED_TRACE(file);
        const std::string good = readAll(folder + file);
        std::string bad = good;
        bad[2] ^= 0x10;
        writeAll(folder + file, bad);
        EXPECT_EQ(QVEng_CheckStoredFile((folder + file).c_str()), QVENG_STORED_DAMAGED);
        EXPECT_FALSE(storedDevMode(h, got));
        EXPECT_EQ(EngGetLastError(), ERROR_INVALID_DATA);
        writeAll(folder + file, good);
    }
    const std::string forms = readAll(folder + "forms.txt");
    std::string badForms = forms;
    badForms[0] ^= 0x01;
    writeAll(folder + "forms.txt", badForms);
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EngEnumForms(h, 1, nullptr, 0, &needed, &count));
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_DATA);
    writeAll(folder + "forms.txt", forms);
    QVEng_ClosePrinter(h);

    // Without its seal (a file of a printer made before) a file is read as
    // it is.
    writeAll(folder + "devmode.bin", devMode);
    h = QVEng_OpenPrinter("P");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(QVEng_CheckStoredFile((folder + "devmode.bin").c_str()), QVENG_STORED_UNSEALED);
    ASSERT_TRUE(storedDevMode(h, got));
    EXPECT_EQ(got.substr(0, devMode.size()), devMode);
    QVEng_ClosePrinter(h);
}

// The values file says by its version whether it is sealed: version 2 with
// its seal, version 1 (a printer made before) without; either without the
// other is damaged.
TEST(StoreSeal, TheValuesFilesVersionTellsWhetherItIsSealed) {
    ScratchStore store;
    const std::string file = enginetest::printerWithOneValue(store);
    ASSERT_FALSE(file.empty());
    const std::string sealed = readAll(file);
    ASSERT_EQ(sealed[4], 2);
    std::string unsealed = sealed.substr(0, sealed.size() - 8);
    std::string older = unsealed;
    older[4] = 1;
    std::string olderSealed = sealed;
    olderSealed[4] = 1;
    const struct {
        const char* what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"version 2 sealed", sealed, true},
        {"version 1 without a seal", older, true},
        {"version 2 without its seal", unsealed, false},
        {"version 1 with a seal", olderSealed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(file, c.bytes);
        HANDLE opened = QVEng_OpenPrinter("P");
        EXPECT_EQ(opened != nullptr, c.opens);
        if (!opened) continue;
        BYTE back[3] = {};
        DWORD type = 0, size = 0;
        EXPECT_EQ(EngGetPrinterData(opened, u"366", &type, back, sizeof back, &size), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(back[0], 9);
        QVEng_ClosePrinter(opened);
    }
}

// A file sealed after it was written whole, once: a second seal is not
// added.
TEST(StoreSeal, AFileWrittenWholeIsSealedOnce) {
    ScratchStore store;
    ASSERT_EQ(QVEng_CreatePrinter("P"), 1);
    const std::string file = store.path() + "/P/data-file.bin";
    writeAll(file, "stored objects");
    EXPECT_EQ(QVEng_CheckStoredFile(file.c_str()), QVENG_STORED_UNSEALED);
    ASSERT_EQ(QVEng_SealStoredFile(file.c_str(), 0), 1);
    const std::string once = readAll(file);
    EXPECT_EQ(once.size(), std::string("stored objects").size() + 8);
    ASSERT_EQ(QVEng_SealStoredFile(file.c_str(), 0), 1);
    EXPECT_EQ(readAll(file), once);
    EXPECT_EQ(QVEng_CheckStoredFile(file.c_str()), QVENG_STORED_SEALED);
}

}  // namespace

}  // namespace qvt_store_seal_test
