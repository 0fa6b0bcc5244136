/*
 * Maps Windows-style names to paths under the store directory and checks which names are refused.
 * The directory is a setting that outlasts a test, so each test ends by setting it to "printers".
 */
#include "engine/testing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EnginePaths, WindowsStylePathsMapIntoTheStore) {
    QVEng_SetStoreDirectory("/srv/store/");
    // Names are UTF-16 and results UTF-8, so a lone surrogate is refused. That input is joined
    // from two strings because "\xD800b" would be read as one longer hex escape.
    struct Case {
        std::u16string in;
        const char* out;  // null: refused
    } cases[] = {
        {u"spool\\drivers\\w32x86\\2\\addon.dll", "/srv/store/spool/drivers/w32x86/2/addon.dll"},
        {u"\\SystemRoot\\System32\\spool\\drivers\\w32x86\\2\\a.so", "/srv/store/spool/drivers/w32x86/2/a.so"},
        {u"\\systemroot\\Printer One\\data-file.bin", "/srv/store/Printer One/data-file.bin"},
        {u"\\SystemRoot\\System32\\Spool\\Printers", "/srv/store/Spool/Printers"},
        {u"a\\.\\b\\\\c", "/srv/store/a/b/c"},
        {u"a/b", "/srv/store/a/b"},
        {u"caf\u00e9", "/srv/store/caf\xc3\xa9"},
        {u"..\\x", nullptr},
        {u"a\\..\\b", nullptr},
        {u"\\SystemRoot\\..\\etc", nullptr},
        {u"\\etc\\passwd", nullptr},
        {u"/etc/passwd", nullptr},
        {u"C:\\windows\\x.dll", nullptr},
        {u"a:b", nullptr},
        {u"\\??\\C:\\x", nullptr},
        {u"", nullptr},
        {u"\\SystemRoot\\", nullptr},
        {u".\\.", nullptr},
        {std::u16string(u"a\xD800") + u"b", nullptr},
        {u"a\tb", nullptr},
    };
    for (const Case& c : cases) {
        char out[512];
        int ok = QVEng_MapPath(c.in.c_str(), out, sizeof out);
        if (c.out) {
            EXPECT_EQ(ok, 1) << c.out;
            EXPECT_STREQ(out, c.out);
        } else {
            // The buffer is not initialised, so a refusal must itself write the empty string.
            EXPECT_EQ(ok, 0) << out;
            EXPECT_STREQ(out, "");
        }
    }
    // The full result, "/srv/store/spool/x", needs 19 bytes with its terminator; in 8 the call
    // must fail, not cut the path short.
    char small[8];
    EXPECT_EQ(QVEng_MapPath(u"spool\\x", small, sizeof small), 0);
    EXPECT_EQ(QVEng_MapPath(nullptr, small, sizeof small), 0);
    QVEng_SetStoreDirectory("printers");
}

TEST(EnginePaths, StoreDirectorySetting) {
    EXPECT_EQ(QVEng_SetStoreDirectory(""), 0);
    EXPECT_EQ(QVEng_SetStoreDirectory(nullptr), 0);
    // Both trailing slashes are dropped, so joining a name adds just one.
    EXPECT_EQ(QVEng_SetStoreDirectory("some/dir//"), 1);
    EXPECT_STREQ(QVEng_StoreDirectory(), "some/dir");
    EXPECT_EQ(QVEng_SetStoreDirectory("printers"), 1);
}

}  // namespace
