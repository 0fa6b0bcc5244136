// The kernel-mode file layer: streams over mapped files and handle calls
// over the engine's built-in native routines, on files in a scratch store.
#include "runtime/km_file.h"

#include "classlib/rwfile.h"
#include "engine/testing.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace runtime;

class KMFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousStore_ = QVEng_StoreDirectory();
        store_ = fs::temp_directory_path() / ("qv_kmfile_" + std::to_string(::getpid()));
        fs::create_directories(store_ / "km");
        ASSERT_EQ(QVEng_SetStoreDirectory(store_.c_str()), 1);
        ASSERT_TRUE(loadNativeRoutines());
    }
    void TearDown() override {
        QVEng_SetStoreDirectory(previousStore_.c_str());
        fs::remove_all(store_);
    }
    // Driver path (relative to the store) and host path of a scratch file.
    static std::string driverPath(const char* name) { return std::string("km\\") + name; }
    std::string hostPath(const char* name) const { return (store_ / "km" / name).string(); }
    static std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    void put(const char* name, const std::string& bytes) const {
        std::ofstream(hostPath(name), std::ios::binary) << bytes;
    }
    std::string contents(const char* name) const {
        std::ifstream in(hostPath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path store_;
    std::string previousStore_;
};

TEST_F(KMFileTest, OpenModes) {
    put("existing.bin", "hello");
    struct Case {
        const char* file;
        const char* mode;
        bool opens;
    };
    const Case cases[] = {
        {"missing.bin", "rb", false},   // reading needs the file
        {"missing.bin", "r+b", false},
        {"existing.bin", "x", false},   // unknown first letter
        {"existing.bin", "", false},
        {"existing.bin", "rb", true},
        {"existing.bin", "rZ+", true},  // parsing ends at Z: read-only
        {"existing.bin", "rtcnRST", true},
        {"created.bin", "wb+", true},
        {"appended.bin", "a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.mode);
        KMFile* f = runtime::fopen(driverPath(c.file).c_str(), c.mode);
        EXPECT_EQ(f != nullptr, c.opens);
        if (f) {
            EXPECT_EQ(runtime::fclose(f), 0);
        }
    }
    EXPECT_FALSE(fs::exists(hostPath("missing.bin")));
    EXPECT_TRUE(fs::exists(hostPath("created.bin")));
    EXPECT_EQ(fs::file_size(hostPath("created.bin")), 0u);

    // "rZ+" stopped at Z: the file is read-only.
    KMFile* f = runtime::fopen(driverPath("existing.bin").c_str(), "rZ+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(runtime::fwrite("x", 1, 1, f), 0u);
    EXPECT_NE(runtime::ferror(f), 0);
    runtime::fclose(f);
    EXPECT_EQ(contents("existing.bin"), "hello");

    // Paths that leave the store are refused.
    EXPECT_EQ(runtime::fopen("km\\..\\..\\escape.bin", "wb"), nullptr);
    EXPECT_EQ(runtime::fopen("C:\\escape.bin", "wb"), nullptr);
}

TEST_F(KMFileTest, NewFileStartsEmptyAndReadsStopAtTheLogicalEnd) {
    KMFile* f = runtime::fopen(driverPath("new.bin").c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    char buffer[16];
    EXPECT_EQ(runtime::fread(buffer, 1, sizeof buffer, f), 0u);
    EXPECT_NE(runtime::feof(f), 0);
    EXPECT_EQ(runtime::fseek(f, 0, kSeekSet), 0);
    EXPECT_EQ(runtime::feof(f), 0);

    EXPECT_EQ(runtime::fwrite("0123456789", 1, 10, f), 10u);
    EXPECT_EQ(runtime::fseek(f, 100, kSeekSet), 0);
    EXPECT_EQ(KMMapFileSize(f->file), 100);
    EXPECT_EQ(runtime::fseek(f, 0, kSeekEnd), 0);
    EXPECT_EQ(runtime::ftell(f), 100);
    EXPECT_EQ(runtime::fread(buffer, 1, 1, f), 0u);
    EXPECT_NE(runtime::feof(f), 0);
    EXPECT_EQ(runtime::fclose(f), 0);
    std::string stored = contents("new.bin");
    ASSERT_EQ(stored.size(), 100u);
    EXPECT_EQ(stored.substr(0, 10), "0123456789");
    EXPECT_EQ(stored[50], '\0');
}

TEST_F(KMFileTest, AfterAShortReadWritesWaitForSeekOrClearerr) {
    put("short.bin", "ab");
    KMFile* f = runtime::fopen(driverPath("short.bin").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    char buffer[4];
    EXPECT_EQ(runtime::fread(buffer, 1, 4, f), 2u);
    EXPECT_NE(runtime::feof(f), 0);
    EXPECT_EQ(runtime::fwrite("c", 1, 1, f), 0u);
    runtime::clearerr(f);
    EXPECT_EQ(runtime::fwrite("c", 1, 1, f), 1u);
    EXPECT_EQ(runtime::fread(buffer, 4, 1, f), 0u);  // whole items only
    EXPECT_EQ(runtime::fwrite("d", 1, 1, f), 0u);
    EXPECT_EQ(runtime::fseek(f, 0, kSeekEnd), 0);
    EXPECT_EQ(runtime::fwrite("d", 1, 1, f), 1u);
    EXPECT_EQ(runtime::fclose(f), 0);
    EXPECT_EQ(contents("short.bin"), "abcd");
}

TEST_F(KMFileTest, UngetcAndGetc) {
    put("chars.bin", "xy");
    KMFile* f = runtime::fopen(driverPath("chars.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(runtime::ungetc('q', f), -1);  // at position 0
    EXPECT_EQ(runtime::getc(f), 'x');
    EXPECT_EQ(runtime::ungetc('q', f), 'q');  // the file keeps its byte
    EXPECT_EQ(runtime::fgetc(f), 'x');
    EXPECT_EQ(runtime::fgetc(f), 'y');
    EXPECT_EQ(runtime::fgetc(f), -1);
    EXPECT_EQ(runtime::fseek(f, -5, kSeekCurrent), -1);
    EXPECT_NE(runtime::ferror(f), 0);
    EXPECT_EQ(runtime::fseek(f, 0, kSeekSet), -1);  // nothing while the error flag is set
    runtime::clearerr(f);
    EXPECT_EQ(runtime::fseek(f, 0, kSeekSet), 0);
    EXPECT_EQ(runtime::fseek(f, 0, 7), -1);  // unknown origin
    EXPECT_EQ(runtime::fflush(f), 0);
    runtime::fclose(f);
}

TEST_F(KMFileTest, AppendAndGrowth) {
    put("log.bin", "start-");
    KMFile* f = runtime::fopen(driverPath("log.bin").c_str(), "a");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(runtime::ftell(f), 6);
    runtime::fseek(f, 0, kSeekSet);
    std::string big(10000, 'z');
    EXPECT_EQ(runtime::fwrite(big.data(), 1, big.size(), f), big.size());  // appended, view grows
    EXPECT_EQ(runtime::fclose(f), 0);
    EXPECT_EQ(contents("log.bin"), "start-" + big);

    // Existing files opened "w" are truncated.
    f = runtime::fopen(driverPath("log.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(runtime::fwrite("n", 1, 1, f), 1u);
    runtime::fclose(f);
    EXPECT_EQ(contents("log.bin"), "n");

    // Temporary files disappear when closed.
    f = runtime::fopen(driverPath("temp.bin").c_str(), "wbD");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(fs::exists(hostPath("temp.bin")));
    runtime::fclose(f);
    EXPECT_FALSE(fs::exists(hostPath("temp.bin")));
}

TEST_F(KMFileTest, MappedFileResizeAndSeek) {
    KMFile* f = runtime::fopen(driverPath("map.bin").c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    KMMappedFile* m = f->file;
    EXPECT_EQ(m->mappedSize, kMapGrowth);
    EXPECT_EQ(KMMapFileSeek(-1, kSeekSet, m), -1);
    EXPECT_EQ(KMMapFileSeek(5000, kSeekSet, m), 5000);
    EXPECT_EQ(m->mappedSize, 5000);  // grown to exactly the target
    EXPECT_EQ(KMMapFileResize(m, 6000), 1);
    EXPECT_EQ(m->mappedSize, 6000);
    EXPECT_EQ(KMMapFileTell(m), 5000);
    EXPECT_EQ(KMMapFileSize(m), 5000);
    EXPECT_EQ(KMMapFileSeek(0x7FFFFFFF, kSeekSet, m), -1);
    runtime::fclose(f);
    EXPECT_EQ(fs::file_size(hostPath("map.bin")), 5000u);
}

// A mapped file made smaller ends there on the disk once it is closed: none
// of its old bytes stay past the new end.
TEST_F(KMFileTest, AFileResizedSmallerEndsThereWhenClosed) {
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    put("shrink.bin", bytes);
    KMFile* f = runtime::fopen(driverPath("shrink.bin").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(KMMapFileResize(f->file, 100), 1);
    EXPECT_EQ(KMMapFileSize(f->file), 100);
    EXPECT_EQ(runtime::fclose(f), 0);
    EXPECT_EQ(contents("shrink.bin"), bytes.substr(0, 100));
}

// A flush puts what was written into the file at once; one whose bytes
// cannot reach the file (here the file-size limit, as a full disk would)
// answers -1 and sets the error flag instead of leaving the failure to the
// close.
TEST_F(KMFileTest, AFlushWritesTheFileOrSaysItCouldNot) {
    KMFile* f = runtime::fopen(driverPath("flushed.bin").c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(runtime::fwrite("abc", 1, 3, f), 3u);
    EXPECT_EQ(runtime::fflush(f), 0);
    EXPECT_EQ(contents("flushed.bin"), "abc") << "the file holds the bytes before the close";
    EXPECT_EQ(runtime::ferror(f), 0);
    EXPECT_EQ(runtime::fclose(f), 0);

    const std::string limited = driverPath("limited.bin");
    const auto writeAndFlush = [&] {
        KMFile* g = runtime::fopen(limited.c_str(), "wb+");
        if (!g) return 10;
        const std::string block(6000, 'x');
        if (runtime::fwrite(block.data(), 1, block.size(), g) != block.size()) return 11;  // in memory yet
        if (runtime::fflush(g) != -1) return 12;
        if (!runtime::ferror(g)) return 13;
        if (runtime::fclose(g) != -1) return 14;
        return 0;
    };
    EXPECT_EQ(qvtest::runUnderFileSizeLimit(4096, writeAndFlush), 0);
}

// The binary file class reaches its files through the file layer's own
// table of native routines: it loads no image of its own, and the table the
// driver's unload empties is the one it uses (it loads it again on use).
TEST_F(KMFileTest, TheBinaryFileSharesTheNativeRoutinesAndTheirUnloading) {
    const uint32_t calls = QVEng_ImageLoadCalls();
    {
        RWFile file(driverPath("rw.bin").c_str(), "wb+");
        ASSERT_TRUE(file.isValid());
        EXPECT_TRUE(file.Write(7));
        EXPECT_TRUE(file.Flush());
    }
    EXPECT_EQ(QVEng_ImageLoadCalls(), calls) << "the binary file loaded an image of its own";
    unloadNativeRoutines();
    EXPECT_FALSE(nativeRoutinesLoaded());
    // Where nothing loads the table (a tool, or a file closed after the
    // unload) the binary file loads it on use.
    {
        RWFile file(driverPath("rw.bin").c_str(), "rb");
        ASSERT_TRUE(file.isValid());
        int value = 0;
        EXPECT_TRUE(file.Read(value));
        EXPECT_EQ(value, 7);
    }
    EXPECT_TRUE(nativeRoutinesLoaded()) << "the binary file uses a table of its own";
    EXPECT_EQ(QVEng_ImageLoadCalls(), calls + 1);
    EXPECT_EQ(contents("rw.bin"), std::string("\x07\0\0\0", 4));
}

TEST_F(KMFileTest, HandleCalls) {
    std::u16string path = wide(driverPath("h.bin"));
    HANDLE h = _wopen(path.c_str(), kOpenReadWrite | kOpenCreate, kPermissionWrite);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(_write(h, "abcdef", 6), 6);
    EXPECT_EQ(_tell(h), 6);
    EXPECT_EQ(_filelength(h), 6);
    EXPECT_EQ(_lseek(h, -2, kSeekEnd), 4);
    char buffer[8] = {};
    EXPECT_EQ(_read(h, buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(_read(h, buffer, 8), 0);
    EXPECT_EQ(_lseek(h, 1, kSeekSet), 1);
    EXPECT_EQ(_lseek(h, 1, kSeekCurrent), 2);
    EXPECT_EQ(_lseek(h, -3, kSeekCurrent), -1);
    EXPECT_EQ(_lseek(h, 0x7FFFFFFF, kSeekSet), -1);
    EXPECT_EQ(_lseek(h, 0x7FFFFFFE, kSeekSet), 0x7FFFFFFE);
    EXPECT_EQ(_lseek(h, 1, kSeekCurrent), -1);
    EXPECT_EQ(_lseek(h, 0, 3), -1);
    EXPECT_EQ(_close(h), 0);
    EXPECT_EQ(_close(h), -1);  // not a handle any more

    struct Case {
        const char* name;
        int flags;
        int share;
        bool opens;
    };
    const Case cases[] = {
        {"open existing", kOpenRead, kShareDenyNone, true},
        {"invalid access", 0x3, kShareDenyNone, false},
        {"invalid share", kOpenRead, 0, false},
        {"deny write", kOpenRead, kShareDenyWrite, true},
        {"exclusive create on existing", kOpenWrite | kOpenCreate | kOpenExclusive, kShareDenyNone, false},
        {"exclusive alone opens existing", kOpenWrite | kOpenExclusive, kShareDenyNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE x = _wsopen(path.c_str(), c.flags, c.share, kPermissionWrite);
        EXPECT_EQ(x != nullptr, c.opens);
        if (x) {
            EXPECT_EQ(_close(x), 0);
        }
    }
    std::u16string missing = wide(driverPath("m.bin"));
    EXPECT_EQ(_wopen(missing.c_str(), kOpenRead, 0), nullptr);
    EXPECT_EQ(_wopen(missing.c_str(), kOpenWrite | kOpenTruncate, 0), nullptr);  // overwrite needs the file
    h = _open(driverPath("m.bin").c_str(), kOpenWrite | kOpenCreate | kOpenTruncate, kPermissionWrite);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(_close(h), 0);
    EXPECT_EQ(fs::file_size(hostPath("h.bin")), 6u);

    // Temporary: deleted on close.
    h = _wopen(wide(driverPath("t.bin")).c_str(), kOpenWrite | kOpenCreate | kOpenTemporary, kPermissionWrite);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(fs::exists(hostPath("t.bin")));
    EXPECT_EQ(_close(h), 0);
    EXPECT_FALSE(fs::exists(hostPath("t.bin")));
}

// A transfer at a given offset moves the handle's position after it, as a
// transfer at the position does: the next one at the position follows it.
TEST_F(KMFileTest, ATransferAtAnOffsetMovesTheHandlesPosition) {
    HANDLE image = EngLoadImage(u"ntdll.dll");
    ASSERT_NE(image, nullptr);
    auto write = reinterpret_cast<PFN_ZwWriteFile>(EngFindImageProcAddress(image, "ZwWriteFile"));
    auto read = reinterpret_cast<PFN_ZwReadFile>(EngFindImageProcAddress(image, "ZwReadFile"));
    ASSERT_TRUE(write && read);
    HANDLE h = _wopen(wide(driverPath("o.bin")).c_str(), kOpenReadWrite | kOpenCreate, kPermissionWrite);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(_write(h, "abcdef", 6), 6);
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER at{};
    at.QuadPart = 2;
    ASSERT_EQ(write(h, nullptr, nullptr, nullptr, &io, "XY", 2, &at, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(_tell(h), 4);
    EXPECT_EQ(_write(h, "Z", 1), 1);
    at.QuadPart = 0;
    char got[3] = {};
    ASSERT_EQ(read(h, nullptr, nullptr, nullptr, &io, got, 2, &at, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(std::string(got, 2), "ab");
    EXPECT_EQ(_read(h, got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "XYZ");
    // A position set by hand wins over the last transfer's.
    EXPECT_EQ(_lseek(h, 5, kSeekSet), 5);
    EXPECT_EQ(_read(h, got, 3), 1);
    EXPECT_EQ(got[0], 'f');
    EXPECT_EQ(_close(h), 0);
    EngUnloadImage(image);
    EXPECT_EQ(contents("o.bin"), "abXYZf");
}

TEST_F(KMFileTest, Deletion) {
    put("d.bin", "x");
    EXPECT_EQ(runtime::remove(driverPath("d.bin").c_str()), 0);
    EXPECT_FALSE(fs::exists(hostPath("d.bin")));
    EXPECT_EQ(runtime::remove(driverPath("d.bin").c_str()), -1);
    put("w.bin", "x");
    EXPECT_EQ(KMFileDeleteW(wide(driverPath("w.bin")).c_str()), 0);
    EXPECT_FALSE(fs::exists(hostPath("w.bin")));
    EXPECT_EQ(KMFileDelete("km\\..\\x"), -1);
    // A folder is no file to delete: it stays.
    fs::create_directories(store_ / "km" / "folder");
    EXPECT_EQ(KMFileDeleteW(wide(driverPath("folder")).c_str()), -1);
    EXPECT_TRUE(fs::is_directory(store_ / "km" / "folder"));
}

TEST_F(KMFileTest, WithoutTheNativeRoutinesEverythingFails) {
    put("n.bin", "x");
    EXPECT_FALSE(loadNativeRoutines(u"nosuch.dll"));
    EXPECT_FALSE(nativeRoutinesLoaded());
    EXPECT_EQ(_wopen(wide(driverPath("n.bin")).c_str(), kOpenRead, 0), nullptr);
    EXPECT_EQ(runtime::fopen(driverPath("n.bin").c_str(), "rb"), nullptr);
    EXPECT_EQ(runtime::remove(driverPath("n.bin").c_str()), -1);
    EXPECT_EQ(_close(nullptr), -1);
    EXPECT_TRUE(loadNativeRoutines());
    KMFile* f = runtime::fopen(driverPath("n.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    runtime::fclose(f);
}

}  // namespace
