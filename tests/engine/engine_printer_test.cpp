/*
 * Checks printers through the engine's public calls: which names are accepted, how handles are
 * opened and closed, how named values are kept, and how job bytes reach an output file. Apart from
 * the name check, each test builds its own ScratchStore first, then creates a printer, opens it,
 * works through the handle and closes it. Values live in a file inside the printer's directory and
 * must survive a close, while job output goes to a file attached to the open handle. The
 * write-fault setting belongs to no handle, so tests that use it switch it off again.
 */
#include "engine_test_support.h"

#include "engine/ddi.h"
#include "engine/testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using enginetest::readAll;

TEST(EnginePrinters, Names) {
    struct Case {
        const char* name;
        // Compared for equality with the result, so the check must answer exactly 1 or 0, not just
        // any nonzero value.
        int valid;
    } cases[] = {
        {"LaserJet", 1}, {"Printer One", 1}, {"caf\xc3\xa9", 1}, {"", 0}, {".hidden", 0}, {"..", 0},
        {"a/b", 0}, {"a\\b", 0}, {"c:", 0}, {"tab\there", 0}, {"spool", 0}, {"SYSTEM32", 0},
        {"bad\xff", 0},
    };
    // The last row holds a byte that can't occur in UTF-8, while the accented name is a
    // well-formed two-byte sequence. "spool" and "SYSTEM32" have only ordinary characters and are
    // refused as whole names.
    for (const Case& c : cases) EXPECT_EQ(QVEng_IsValidPrinterName(c.name), c.valid) << c.name;
    EXPECT_EQ(QVEng_IsValidPrinterName(std::string(201, 'x').c_str()), 0);
    EXPECT_EQ(QVEng_IsValidPrinterName(nullptr), 0);
}

TEST(EnginePrinters, OpenNeedsAnExistingPrinter) {
    ScratchStore store;
    // Opening never creates: a name without a printer gives null.
    EXPECT_EQ(QVEng_OpenPrinter("nobody"), nullptr);
    EXPECT_EQ(QVEng_CreatePrinter("../escape"), 0);
    ASSERT_EQ(QVEng_CreatePrinter("P1"), 1);
    EXPECT_EQ(QVEng_CreatePrinter("P1"), 1);  // already there
    HANDLE h = QVEng_OpenPrinter("P1");
    ASSERT_NE(h, nullptr);
    HDEV dev = QVEng_PrinterDevice(h);
    ASSERT_NE(dev, nullptr);
    const WCHAR* dataFile = EngGetPrinterDataFileName(dev);
    ASSERT_NE(dataFile, nullptr);
    // The driver sees a path under \SystemRoot; QVEng_MapPath swaps that prefix for the store's
    // directory and turns the backslashes round, giving <store>/P1/data-file.bin.
    EXPECT_EQ(std::u16string(dataFile), u"\\SystemRoot\\P1\\data-file.bin");
    char mapped[512];
    ASSERT_EQ(QVEng_MapPath(dataFile, mapped, sizeof mapped), 1);
    EXPECT_EQ(std::string(mapped), store.path() + "/P1/data-file.bin");
    HANDLE again = QVEng_OpenPrinter("P1");
    EXPECT_EQ(again, h);  // one record per open printer
    // Two opens need two closes: the first leaves the shared handle and its device working, and
    // the second ends both.
    QVEng_ClosePrinter(again);
    EXPECT_EQ(QVEng_PrinterDevice(h), dev);
    QVEng_ClosePrinter(h);
    EXPECT_EQ(QVEng_PrinterDevice(h), nullptr);
    EXPECT_EQ(EngGetPrinterDataFileName(dev), nullptr);
    QVEng_ClosePrinter(h);  // harmless
}

TEST(EnginePrinters, PrinterDataSizeQueryProtocolAndPersistence) {
    ScratchStore store;
    ASSERT_EQ(QVEng_CreatePrinter("P"), 1);
    HANDLE h = QVEng_OpenPrinter("P");
    ASSERT_NE(h, nullptr);
    // needed starts at 99 so that the 0 expected for a missing value proves the call stored it.
    DWORD type = 0, needed = 99;
    BYTE buffer[16];
    EXPECT_EQ(EngGetPrinterData(h, u"365", &type, buffer, sizeof buffer, &needed), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(needed, 0u);

    const BYTE value[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(EngSetPrinterData(h, u"WJTBinPool", REG_BINARY, value, sizeof value), DWORD(ERROR_SUCCESS));
    // Too small a buffer: ERROR_MORE_DATA with the size and type, nothing written.
    std::memset(buffer, 0xEE, sizeof buffer);
    // A null buffer of size 0 asks for the size alone. The 5-byte try below is one short of the 6
    // bytes stored, so it must fail the same way.
    EXPECT_EQ(EngGetPrinterData(h, u"WJTBinPool", &type, nullptr, 0, &needed), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(needed, sizeof value);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(EngGetPrinterData(h, u"WJTBinPool", &type, buffer, 5, &needed), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(buffer[0], 0xEE);
    // Names compare without regard to case.
    EXPECT_EQ(EngGetPrinterData(h, u"wjtbinpool", &type, buffer, sizeof buffer, &needed), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(std::memcmp(buffer, value, sizeof value), 0);
    // The byte after the value keeps its 0xEE fill, so only the value's own 6 bytes are copied,
    // not the whole 16-byte buffer.
    EXPECT_EQ(buffer[sizeof value], 0xEE);

    // Replacing a value, an empty value, bad arguments.
    const BYTE dword[] = {7, 0, 0, 0};
    // A third spelling of the name must replace the first value, type and length included. The
    // read after reopening uses the original spelling and expects 4 bytes of REG_DWORD.
    ASSERT_EQ(EngSetPrinterData(h, u"wjtBINpool", REG_DWORD, dword, 4), DWORD(ERROR_SUCCESS));
    // Null data is accepted with length 0 but refused with length 4, as the next call shows.
    ASSERT_EQ(EngSetPrinterData(h, u"Empty", REG_SZ, nullptr, 0), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(EngSetPrinterData(h, u"X", REG_BINARY, nullptr, 4), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(EngSetPrinterData(h, u"", REG_BINARY, dword, 4), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(EngSetPrinterData(nullptr, u"X", REG_BINARY, dword, 4), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(EngGetPrinterData(h, nullptr, &type, buffer, 4, &needed), DWORD(ERROR_INVALID_PARAMETER));
    QVEng_ClosePrinter(h);

    h = QVEng_OpenPrinter("P");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(EngGetPrinterData(h, u"WJTBinPool", &type, buffer, sizeof buffer, &needed), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(std::memcmp(buffer, dword, 4), 0);
    // A buffer of size 0 is big enough for an empty value, so this succeeds where the same query
    // on a 6-byte value gave ERROR_MORE_DATA.
    EXPECT_EQ(EngGetPrinterData(h, u"Empty", &type, nullptr, 0, &needed), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(needed, 0u);
    QVEng_ClosePrinter(h);
    EXPECT_EQ(EngGetPrinterData(h, u"Empty", &type, nullptr, 0, &needed), DWORD(ERROR_INVALID_HANDLE));
}

// Values set while the printer's data is held reach the file together at
// the release; a hold undone, or never released, leaves the file as it was.
TEST(EnginePrinters, HeldPrinterDataIsWrittenOnceOrNotAtAll) {
    ScratchStore store;
    ASSERT_EQ(QVEng_CreatePrinter("P"), 1);
    HANDLE h = QVEng_OpenPrinter("P");
    ASSERT_NE(h, nullptr);
    const BYTE one[] = {1, 0, 0, 0}, two[] = {2, 0, 0, 0};
    ASSERT_EQ(EngSetPrinterData(h, u"A", REG_DWORD, one, 4), DWORD(ERROR_SUCCESS));
    const std::string file = store.path() + "/P/printer-data.bin";
    const std::string before = readAll(file);

    // Returns the value's first byte, or -1 when the read fails, which no byte can equal. It
    // captures h by reference, so it also follows the handle reopened at the end of the test.
    auto value = [&](const char16_t* name) {
        BYTE b[4] = {};
        DWORD type = 0, needed = 0;
        return EngGetPrinterData(h, name, &type, b, 4, &needed) == ERROR_SUCCESS ? int(b[0]) : -1;
    };
    ASSERT_EQ(QVEng_HoldPrinterData(h), 1);
    EXPECT_EQ(QVEng_HoldPrinterData(h), 0) << "one hold at a time";
    ASSERT_EQ(EngSetPrinterData(h, u"A", REG_DWORD, two, 4), DWORD(ERROR_SUCCESS));
    // Makes 50 different names from a digit and a letter: i = 0 gives "B:0a" and i = 49 gives
    // "B:9e".
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(EngSetPrinterData(h, (u"B:" + std::u16string(1, char16_t(u'0' + i % 10)) +
                                        std::u16string(1, char16_t(u'a' + i / 10))).c_str(),
                                    REG_BINARY, one, 4),
                  DWORD(ERROR_SUCCESS));
    EXPECT_EQ(value(u"A"), 2) << "the held values are the ones read";
    EXPECT_EQ(readAll(file), before) << "nothing reaches the file while held";
    // A second argument of 0 drops the held values: A goes back to 1 and the new B names
    // disappear. An argument of 1 writes them out.
    ASSERT_EQ(QVEng_ReleasePrinterData(h, 0), 1);
    EXPECT_EQ(value(u"A"), 1) << "undone";
    EXPECT_EQ(value(u"B:0a"), -1);
    EXPECT_EQ(QVEng_ReleasePrinterData(h, 1), 0) << "no hold taken";

    ASSERT_EQ(QVEng_HoldPrinterData(h), 1);
    ASSERT_EQ(EngSetPrinterData(h, u"A", REG_DWORD, two, 4), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(QVEng_ReleasePrinterData(h, 1), 1);
    EXPECT_NE(readAll(file), before);
    // A hold the last close finds is undone.
    ASSERT_EQ(QVEng_HoldPrinterData(h), 1);
    ASSERT_EQ(EngSetPrinterData(h, u"A", REG_DWORD, one, 4), DWORD(ERROR_SUCCESS));
    QVEng_ClosePrinter(h);
    h = QVEng_OpenPrinter("P");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(value(u"A"), 2);
    QVEng_ClosePrinter(h);
}

TEST(EnginePrinters, DamagedPrinterDataFileIsRefused) {
    ScratchStore store;
    const std::string file = enginetest::printerWithOneValue(store);
    ASSERT_FALSE(file.empty());
    std::string good = readAll(file);
    ASSERT_FALSE(good.empty());
    // Every shorter length is tried, from 0 up to one byte less than the whole, so an empty file
    // is refused too rather than read as a printer without values.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the printer is opened.
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(good.data(), std::streamsize(cut));
        HANDLE damaged = QVEng_OpenPrinter("P");
        EXPECT_EQ(damaged, nullptr) << "cut at " << cut;
        // Matters only if the open wrongly succeeded: a record left open would be shared by the
        // next round, which would then not read the newly cut file.
        QVEng_ClosePrinter(damaged);
    }
    std::string huge = good;
    huge[12] = '\xFF';  // name length far beyond the file
    std::ofstream(file, std::ios::binary | std::ios::trunc) << huge;
    EXPECT_EQ(QVEng_OpenPrinter("P"), nullptr);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << good << "x";
    EXPECT_EQ(QVEng_OpenPrinter("P"), nullptr);
    // The intact bytes must open again, which shows that the damage caused the refusals and that a
    // refused open doesn't block a later one.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
    HANDLE h = QVEng_OpenPrinter("P");
    EXPECT_NE(h, nullptr);
    QVEng_ClosePrinter(h);
}

TEST(EnginePrinters, WritePrinterAppendsToTheJobOutput) {
    ScratchStore store;
    ASSERT_EQ(QVEng_CreatePrinter("P"), 1);
    HANDLE h = QVEng_OpenPrinter("P");
    ASSERT_NE(h, nullptr);
    DWORD written = 99;
    EXPECT_FALSE(EngWritePrinter(h, "x", 1, &written));  // no output file yet
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(EngGetLastError(), ULONG(ERROR_INVALID_HANDLE));
    std::string out = store.path() + "/job.prn";
    ASSERT_EQ(QVEng_SetPrinterOutput(h, out.c_str()), 1);
    // The literal is split because E is a hex digit: written together, "\x1bE" would be read as
    // one escape.
    EXPECT_TRUE(EngWritePrinter(h, "\x1b" "E", 2, &written));
    EXPECT_EQ(written, 2u);
    EXPECT_TRUE(EngWritePrinter(h, "abc", 3, &written));
    EXPECT_TRUE(EngWritePrinter(h, nullptr, 0, &written));
    EXPECT_FALSE(EngWritePrinter(h, nullptr, 3, &written));
    // Read while the output is still attached, so written bytes must be in the file before it is
    // closed. The two null calls added nothing.
    EXPECT_EQ(readAll(out), "\x1b" "Eabc");
    ASSERT_EQ(QVEng_SetPrinterOutput(h, nullptr), 1);
    EXPECT_FALSE(EngWritePrinter(h, "x", 1, &written));
    EXPECT_FALSE(EngWritePrinter(nullptr, "x", 1, &written));
    QVEng_ClosePrinter(h);
}

// The output file: created when missing; an existing file keeps its bytes
// until the first write or the close; a discarded output that never wrote
// removes the file it made and leaves an existing one; failures keep the
// system's reason.
TEST(EnginePrinters, TheJobOutputIsCheckedFromOpeningToClosing) {
    ScratchStore store;
    ASSERT_EQ(QVEng_CreatePrinter("P"), 1);
    HANDLE h = QVEng_OpenPrinter("P");
    ASSERT_NE(h, nullptr);
    DWORD written = 0;
    const std::string made = store.path() + "/made.prn";
    ASSERT_EQ(QVEng_SetPrinterOutput(h, made.c_str()), 1);
    EXPECT_EQ(QVEng_DiscardPrinterOutput(h), 1);
    EXPECT_FALSE(std::filesystem::exists(made)) << "an unwritten file the output made goes";
    EXPECT_EQ(QVEng_PrinterOutputError(h), 0);

    const std::string old = store.path() + "/old.prn";
    std::ofstream(old) << "old bytes";
    ASSERT_EQ(QVEng_SetPrinterOutput(h, old.c_str()), 1);
    EXPECT_EQ(readAll(old), "old bytes");
    EXPECT_EQ(QVEng_DiscardPrinterOutput(h), 1);
    EXPECT_EQ(readAll(old), "old bytes") << "an existing file is left as it was";
    ASSERT_EQ(QVEng_SetPrinterOutput(h, old.c_str()), 1);
    // The first write must empty the file, not just overwrite its start: "new" over "old bytes"
    // would otherwise leave "new bytes".
    EXPECT_TRUE(EngWritePrinter(h, "new", 3, &written));
    EXPECT_EQ(QVEng_PrinterOutputBytes(h), 3u);
    ASSERT_EQ(QVEng_SetPrinterOutput(h, nullptr), 1);
    EXPECT_EQ(readAll(old), "new");
    // Closing without a write empties the file, whereas discarding above kept its bytes.
    ASSERT_EQ(QVEng_SetPrinterOutput(h, old.c_str()), 1);
    ASSERT_EQ(QVEng_SetPrinterOutput(h, nullptr), 1);
    EXPECT_EQ(readAll(old), "") << "a job that wrote nothing leaves an empty file";

    // Opening fails with the reason.
    EXPECT_EQ(QVEng_SetPrinterOutput(h, store.path().c_str()), 0);
    EXPECT_EQ(QVEng_PrinterOutputError(h), EISDIR);
    EXPECT_EQ(QVEng_SetPrinterOutput(h, (store.path() + "/no/such/out.prn").c_str()), 0);
    EXPECT_EQ(QVEng_PrinterOutputError(h), ENOENT);

    // A full device: the write fails as a full disk and nothing counts as
    // written; the reason stays after the close.
    if (std::filesystem::exists("/dev/full")) {
        // On Linux this device opens normally and fails writes with ENOSPC, so the error appears
        // at the write and not at the opening.
        ASSERT_EQ(QVEng_SetPrinterOutput(h, "/dev/full"), 1);
        // Cleared so that the code read below can only come from this write.
        EngSetLastError(0);
        EXPECT_FALSE(EngWritePrinter(h, "abc", 3, &written));
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(EngGetLastError(), ULONG(ERROR_DISK_FULL));
        EXPECT_EQ(QVEng_SetPrinterOutput(h, nullptr), 0) << "the output failed";
        EXPECT_EQ(QVEng_PrinterOutputError(h), ENOSPC);
    }
    // An injected fault is an I/O error; a new output starts clean.
    ASSERT_EQ(QVEng_SetPrinterOutput(h, made.c_str()), 1);
    EXPECT_EQ(QVEng_PrinterOutputError(h), 0);
    QVEng_FailWriteAfter(0, 1);
    EXPECT_FALSE(EngWritePrinter(h, "abc", 3, &written));
    // Switched off before the checks go on; the setting isn't tied to this printer and would
    // otherwise outlast it.
    QVEng_FailWriteAfter(0, 0);
    EXPECT_EQ(EngGetLastError(), ULONG(ERROR_WRITE_FAULT));
    EXPECT_EQ(QVEng_PrinterOutputError(h), EIO);
    EXPECT_EQ(QVEng_SetPrinterOutput(h, nullptr), 0);
    QVEng_ClosePrinter(h);
}

TEST(EnginePrinters, WriteFaults) {
    ScratchStore store;
    ASSERT_EQ(QVEng_CreatePrinter("P"), 1);
    HANDLE h = QVEng_OpenPrinter("P");
    std::string out = store.path() + "/job.prn";
    ASSERT_EQ(QVEng_SetPrinterOutput(h, out.c_str()), 1);
    DWORD written = 0;

    // After 5 bytes in all: the write passing that total is cut short.
    QVEng_FailWriteAfter(5, 0);
    EXPECT_TRUE(EngWritePrinter(h, "abc", 3, &written));
    EXPECT_FALSE(EngWritePrinter(h, "defg", 4, &written));
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(EngGetLastError(), ULONG(ERROR_WRITE_FAULT));
    EXPECT_FALSE(EngWritePrinter(h, "h", 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(readAll(out), "abcde");

    // The 2nd call from now fails without writing; later calls work.
    QVEng_FailWriteAfter(0, 2);
    EXPECT_TRUE(EngWritePrinter(h, "1", 1, &written));
    EXPECT_FALSE(EngWritePrinter(h, "2", 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(EngWritePrinter(h, "3", 1, &written));
    QVEng_FailWriteAfter(0, 0);
    EXPECT_EQ(readAll(out), "abcde13");
    QVEng_ClosePrinter(h);
}

}  // namespace
