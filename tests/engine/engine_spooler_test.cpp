// The engine's spooler information, forms, code pages and module files.
#include "engine_test_support.h"

#include "engine/ddi.h"
#include "engine/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Creates the printer and opens it by name, and closes the handle at the end of the scope. The
// result of the creation is not looked at, so the class also serves for a printer the store
// already holds: the second "Lab" below is opened with its earlier settings intact. Declare it
// after the ScratchStore, since locals are destroyed in reverse order and the handle must close
// before the folder goes.
class OpenPrinter {
public:
    explicit OpenPrinter(const char* name) {
        QVEng_CreatePrinter(name);
        handle_ = QVEng_OpenPrinter(name);
    }
    ~OpenPrinter() { QVEng_ClosePrinter(handle_); }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

// Reads the level 2 information by the two-call protocol: an empty call gives the size, then a
// buffer of that size is filled. The strings of the result point into the buffer itself; returning
// the vector keeps its storage, so they stay valid as long as the caller keeps that vector.
std::vector<BYTE> getPrinter(HANDLE h) {
    DWORD needed = 0;
    EXPECT_FALSE(EngGetPrinter(h, 2, nullptr, 0, &needed));
    EXPECT_EQ(EngGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    DWORD again = 0;
    // One byte short is the boundary case: the call must fail and still report the full size.
    EXPECT_FALSE(EngGetPrinter(h, 2, buffer.data(), needed - 1, &again));
    EXPECT_EQ(again, needed);
    EXPECT_TRUE(EngGetPrinter(h, 2, buffer.data(), needed, &again));
    return buffer;
}

TEST(EngineSpooler, PrinterInfoDefaultsAndTwoCalls) {
    ScratchStore store;
    OpenPrinter printer("Office");
    std::vector<BYTE> buffer = getPrinter(printer.handle());
    ASSERT_GE(buffer.size(), sizeof(PRINTER_INFO_2W));
    const PRINTER_INFO_2W* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    EXPECT_EQ(std::u16string(info->pPrinterName), u"Office");
    // The empty u literal makes the joined literal UTF-16, as the narrow macro text takes over its
    // prefix.
    EXPECT_EQ(std::u16string(info->pDriverName), u"" QVENG_DEFAULT_DRIVER_NAME);
    EXPECT_EQ(std::u16string(info->pPortName), u"" QVENG_DEFAULT_PORT_NAME);
    EXPECT_EQ(info->pServerName, nullptr);
    EXPECT_EQ(info->pDevMode, nullptr);
    // Every string lies inside the caller's buffer.
    const BYTE* end = buffer.data() + buffer.size();
    for (const WCHAR* s : {info->pPrinterName, info->pDriverName, info->pPortName}) {
        // Strings may start only after the fixed structure, and the end check counts the
        // terminator: a name of 6 characters takes 7 units.
        EXPECT_GE(reinterpret_cast<const BYTE*>(s), buffer.data() + sizeof(PRINTER_INFO_2W));
        EXPECT_LE(reinterpret_cast<const BYTE*>(s + std::u16string(s).size() + 1), end);
    }
}

TEST(EngineSpooler, PrinterInfoIsKeptWithThePrinter) {
    ScratchStore store;
    {
        // The inner scope closes this handle, so the second opening cannot live on the state of
        // the first.
        OpenPrinter printer("Lab");
        ASSERT_EQ(QVEng_SetPrinterInfo(printer.handle(), "Laser Driver", "LPT1:", "\\\\server"), 1);
        const BYTE devMode[] = {1, 2, 3, 4, 5};
        ASSERT_EQ(QVEng_SetPrinterDevMode(printer.handle(), devMode, sizeof devMode), 1);
        // A line break in a name is refused, and the refusal must change nothing: the checks after
        // reopening still expect the values set above.
        EXPECT_EQ(QVEng_SetPrinterInfo(printer.handle(), "bad\nname", "LPT1:", nullptr), 0);
        EXPECT_EQ(QVEng_SetPrinterInfo(nullptr, "x", "y", nullptr), 0);
    }
    OpenPrinter printer("Lab");  // read back from the folder
    std::vector<BYTE> buffer = getPrinter(printer.handle());
    const PRINTER_INFO_2W* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    EXPECT_EQ(std::u16string(info->pDriverName), u"Laser Driver");
    EXPECT_EQ(std::u16string(info->pPortName), u"LPT1:");
    EXPECT_EQ(std::u16string(info->pServerName), u"\\\\server");
    ASSERT_NE(info->pDevMode, nullptr);
    EXPECT_EQ(std::memcmp(info->pDevMode, "\1\2\3\4\5", 5), 0);
    // A null pointer with size 0 removes the stored device mode.
    ASSERT_EQ(QVEng_SetPrinterDevMode(printer.handle(), nullptr, 0), 1);
    // This assignment ends the life of the storage that info points into, so the next check casts
    // the new buffer again.
    buffer = getPrinter(printer.handle());
    EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode, nullptr);
}

TEST(EngineSpooler, PrinterInfoRefusals) {
    ScratchStore store;
    OpenPrinter printer("P");
    // A start value other than 0 shows that the failing call itself writes the 0.
    DWORD needed = 7;
    EXPECT_FALSE(EngGetPrinter(nullptr, 2, nullptr, 0, &needed));
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(needed, 0u);
    EXPECT_FALSE(EngGetPrinter(printer.handle(), 1, nullptr, 0, &needed));
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_LEVEL);
    // A damaged information file is a clear failure.
    std::ofstream(store.path() + "/P/printer-info.txt") << "driver=ok\nport=\x01\n";
    // The printer was opened before its file was damaged, so the query has to read the file again
    // to notice. The temporary stream closed at the end of its statement, which put the bytes on
    // disk.
    EXPECT_FALSE(EngGetPrinter(printer.handle(), 2, nullptr, 0, &needed));
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_DATA);
}

TEST(EngineSpooler, Forms) {
    ScratchStore store;
    OpenPrinter printer("F");
    DWORD needed = 1, returned = 1;
    // With no forms nothing is needed, so even a null buffer of size 0 succeeds; the start values
    // of 1 show that both counts are written.
    ASSERT_TRUE(EngEnumForms(printer.handle(), 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);

    // Sizes are in thousandths of a millimetre: 215900 by 279400 is 215.9 by 279.4 mm. The second
    // form has margins, so a mix-up of size and imageable area would show.
    const QVEngForm forms[] = {
        {FORM_BUILTIN, "Letter", {215900, 279400}, {0, 0, 215900, 279400}},
        {FORM_USER, "My form", {100000, 150000}, {1000, 2000, 99000, 148000}},
    };
    ASSERT_EQ(QVEng_SetPrinterForms(printer.handle(), forms, 2), 1);
    EXPECT_FALSE(EngEnumForms(printer.handle(), 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(EngGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EngEnumForms(printer.handle(), 1, buffer.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 2u);
    const FORM_INFO_1W* out = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
    EXPECT_EQ(out[0].Flags, FORM_BUILTIN);
    EXPECT_EQ(std::u16string(out[0].pName), u"Letter");
    EXPECT_EQ(out[0].Size.cx, 215900);
    EXPECT_EQ(std::u16string(out[1].pName), u"My form");
    EXPECT_EQ(out[1].ImageableArea.top, 2000);
    EXPECT_EQ(out[1].ImageableArea.bottom, 148000);

    // The forms file separates its fields with tabs, so a tab inside a name would split it into
    // two fields.
    const QVEngForm bad[] = {{FORM_USER, "tab\there", {1, 1}, {0, 0, 1, 1}}};
    EXPECT_EQ(QVEng_SetPrinterForms(printer.handle(), bad, 1), 0);
    EXPECT_FALSE(EngEnumForms(printer.handle(), 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_LEVEL);
    // The third of the seven numbers before the name is no number, which makes the line
    // unreadable.
    std::ofstream(store.path() + "/F/forms.txt") << "1\t2\tx\t0\t0\t0\t0\tName\n";
    EXPECT_FALSE(EngEnumForms(printer.handle(), 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_DATA);
}

TEST(EngineSpooler, CodePages) {
    USHORT oem = 0, ansi = 0;
    EngGetCurrentCodePage(&oem, &ansi);
    EXPECT_EQ(oem, 437);
    EXPECT_EQ(ansi, 1252);

    // Each row is converted in both directions, so its bytes and text must map to each other
    // exactly. The rows from 932 on are double-byte: two bytes give one character.
    struct Case {
        UINT codePage;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
        {0, "\xE9", u"\u00E9"},  // the ANSI code page
        {1250, "\x8A", u"\u0160"},
        {1251, "\xC0", u"\u0410"},
        {1253, "\xC1", u"\u0391"},
        {874, "\xA1", u"\u0E01"},
        {932, "\x82\xA0", u"\u3042"},
        {936, "\xC4\xE3", u"\u4F60"},
        {949, "\xB0\xA1", u"\uAC00"},
        {950, "\xA4\x40", u"\u4E00"},
        {1361, "\x88\x61", u"\uAC00"},
    };
    for (const Case& c : cases) {
        WCHAR wide[16] = {};
        INT n = EngMultiByteToWideChar(c.codePage, wide, sizeof wide, c.bytes.data(),
                                       static_cast<INT>(c.bytes.size()));
        // Counts are in bytes on both sides: the six characters of the first row give 12.
        EXPECT_EQ(n, static_cast<INT>(c.text.size() * 2)) << c.codePage;
        EXPECT_EQ(std::u16string(wide, c.text.size()), c.text) << c.codePage;
        char narrow[16] = {};
        n = EngWideCharToMultiByte(c.codePage, c.text.data(), static_cast<INT>(c.text.size() * 2), narrow,
                                   sizeof narrow);
        // A failure returns -1, which as a string length would turn into a huge unsigned number;
        // it is taken as 0 so that the comparison fails cleanly.
        EXPECT_EQ(std::string(narrow, n > 0 ? n : 0), c.bytes) << c.codePage;
    }
}

TEST(EngineSpooler, CodePageEdges) {
    char narrow[8] = {};
    // No code for the character: '?'.
    EXPECT_EQ(EngWideCharToMultiByte(1252, u"a\u4E00b", 6, narrow, sizeof narrow), 3);
    EXPECT_EQ(std::string(narrow, 3), "a?b");
    // The target is full: what fits.
    EXPECT_EQ(EngWideCharToMultiByte(932, u"\u3042\u3042", 4, narrow, 3), 2);
    // An incomplete lead byte at the end.
    WCHAR wide[4] = {};
    // The result is 4 bytes, two characters: the lone lead byte becomes a question mark and is not
    // dropped.
    EXPECT_EQ(EngMultiByteToWideChar(932, wide, sizeof wide, "a\x82", 2), 4);
    EXPECT_EQ(std::u16string(wide, 2), u"a?");
    // An odd target size uses its even part; 2 x count + 1.
    EXPECT_EQ(EngMultiByteToWideChar(1252, wide, 5, "abc", 3), 4);
    // 7 bytes hold three whole characters, 6 bytes; the 5 above hold only two.
    EXPECT_EQ(EngMultiByteToWideChar(1252, wide, 7, "abc", 3), 6);
    // Unknown code page and bad arguments.
    EXPECT_EQ(EngMultiByteToWideChar(99999, wide, 8, "a", 1), -1);
    EXPECT_EQ(EngMultiByteToWideChar(1252, nullptr, 8, "a", 1), -1);
    EXPECT_EQ(EngWideCharToMultiByte(1252, u"a", -2, narrow, 8), -1);
    // An empty source is no error: the answer is 0, not the -1 of bad arguments.
    EXPECT_EQ(EngMultiByteToWideChar(1252, wide, 8, "", 0), 0);
    ULONG written = 9;
    EngUnicodeToMultiByteN(narrow, sizeof narrow, &written, u"Hi", 4);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(std::string(narrow, 2), "Hi");

    // The code pages are engine-wide state, and code page 0 follows the ANSI one: byte C0 now
    // reads as Cyrillic U+0410.
    QVEng_SetCodePages(850, 1251);
    USHORT oem = 0, ansi = 0;
    EngGetCurrentCodePage(&oem, &ansi);
    EXPECT_EQ(oem, 850);
    EXPECT_EQ(ansi, 1251);
    EXPECT_EQ(EngMultiByteToWideChar(0, wide, 2, "\xC0", 1), 2);
    EXPECT_EQ(wide[0], u'\u0410');
    // Puts the defaults back for the other tests of the process, which expect 437 and 1252. The
    // checks in between do not end the test on failure, so this line is reached.
    QVEng_SetCodePages(437, 1252);
}

TEST(EngineSpooler, ModuleFiles) {
    ScratchStore store;
    ASSERT_EQ(QVEng_CreatePrinter("M"), 1);
    std::ofstream(store.path() + "/M/data.bin", std::ios::binary) << "hello";
    std::ofstream(store.path() + "/M/empty.bin", std::ios::binary);

    HANDLE h = EngLoadModule(u"\\SystemRoot\\M\\data.bin");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(QVEng_LoadedModules(), 1);
    ULONG size = 0;
    const char* view = static_cast<const char*>(EngMapModule(h, &size));
    ASSERT_EQ(size, 5u);
    // The view is the bare file content without a terminator, so the string is built with its
    // size.
    EXPECT_EQ(std::string(view, size), "hello");
    WCHAR path[MAX_PATH + 1];
    ASSERT_TRUE(EngGetFilePath(h, &path));
    EXPECT_EQ(std::u16string(path), u"\\SystemRoot\\M\\data.bin");
    EngFreeModule(h);
    EXPECT_EQ(QVEng_LoadedModules(), 0);
    // The freed handle is used as a value only: the engine must recognise it as gone, and the size
    // falls from 5 to 0.
    EXPECT_FALSE(EngGetFilePath(h, &path));
    EXPECT_EQ(EngMapModule(h, &size), nullptr);
    EXPECT_EQ(size, 0u);

    HANDLE empty = EngLoadModule(u"M\\empty.bin");
    ASSERT_NE(empty, nullptr);
    // An empty file loads, but there is nothing to map: the null view comes with a valid handle,
    // which still has to be freed.
    EXPECT_EQ(EngMapModule(empty, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EngFreeModule(empty);

    EXPECT_EQ(EngLoadModule(u"M\\missing.bin"), nullptr);
    // A step to the parent folder, a drive, a folder instead of a file, and a rooted path without
    // the prefix: none may be opened or created.
    for (const char16_t* refused : {u"..\\M\\data.bin", u"C:\\x", u"M", u"\\absolute"}) {
        EXPECT_EQ(EngLoadModule(refused), nullptr);
        EXPECT_EQ(EngLoadModuleForWrite(refused, 1), nullptr);
    }

    // Asking for 4 bytes creates the file at that length. What is written through the view is read
    // from disk only after the module is freed.
    HANDLE w = EngLoadModuleForWrite(u"M\\new.bin", 4);
    ASSERT_NE(w, nullptr);
    char* bytes = static_cast<char*>(EngMapModule(w, &size));
    ASSERT_EQ(size, 4u);
    std::memcpy(bytes, "abcd", 4);
    EngFreeModule(w);
    std::ifstream in(store.path() + "/M/new.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcd");
    // Size 0 and a size below the file's keep it.
    for (ULONG keep : {0u, 2u}) {
        w = EngLoadModuleForWrite(u"M\\new.bin", keep);
        ASSERT_NE(w, nullptr);
        EngMapModule(w, &size);
        EXPECT_EQ(size, 4u);
        EngFreeModule(w);
    }
    EXPECT_EQ(QVEng_LoadedModules(), 0);
}

}  // namespace
