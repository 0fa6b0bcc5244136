// RWFile: byte forms on disk, open modes, reads past the end and damaged
// lengths; virtual streams over a file.
#include "classlib/bstream.h"
#include "classlib/cstring.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "classlib/wstring.h"
#include "support/file_size_limit.h"
#include "support/scratch_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Files are named with engine paths, in a scratch store of the engine.
class RWFileTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return name; }
    std::string host(const std::string& p) const { return (store_.store() / p).string(); }
    Bytes contents(const std::string& p) const {
        std::ifstream in(host(p), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void setContents(const std::string& p, const Bytes& b) const {
        std::ofstream out(host(p), std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    qvtest::ScratchStore store_;
};

TEST_F(RWFileTest, ValuesHaveTheirStoredWidths) {
    std::string p = path("v.bin");
    {
        RWFile f(p.c_str(), "wb");
        ASSERT_TRUE(f.isValid());
        EXPECT_TRUE(f.Write('x'));
        EXPECT_TRUE(f.Write(static_cast<short>(-2)));
        EXPECT_TRUE(f.Write(-1L));  // 4 bytes
        EXPECT_TRUE(f.Write(0x01020304UL));
        EXPECT_TRUE(f.Write(1.0f));
        EXPECT_TRUE(f.Write(RWCString("ab")));
        EXPECT_TRUE(f.Write(RWWString(u"Z")));
        const unsigned short a[] = {0x1234};
        EXPECT_TRUE(f.Write(a, 1));
    }
    EXPECT_EQ(contents(p), (Bytes{'x', 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 0, 0, 0x80, 0x3F,
                                  2, 0, 0, 0, 'a', 'b', 1, 0, 0, 0, 'Z', 0, 0x34, 0x12}));

    RWFile f(p.c_str(), "rb");
    char c;
    short s;
    long l;
    unsigned long ul;
    float fl;
    RWCString str;
    RWWString w;
    unsigned short a[1];
    EXPECT_TRUE(f.Read(c) && f.Read(s) && f.Read(l) && f.Read(ul) && f.Read(fl) && f.Read(str) && f.Read(w) &&
                f.Read(a, 1));
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(s, -2);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(ul, 0x01020304UL);
    EXPECT_EQ(fl, 1.0f);
    EXPECT_EQ(str, "ab");
    EXPECT_EQ(w.str(), u"Z");
    EXPECT_EQ(a[0], 0x1234);
    EXPECT_FALSE(f.Eof());
    int more = 9;
    EXPECT_FALSE(f.Read(more));
    EXPECT_EQ(more, 0);
    EXPECT_TRUE(f.Eof());
    EXPECT_TRUE(f.Error());
    f.ClearErr();
    EXPECT_FALSE(f.Error());
    EXPECT_FALSE(f.Eof());
}

TEST_F(RWFileTest, OpenModes) {
    std::string missing = path("missing.bin");
    EXPECT_FALSE(RWFile(missing.c_str(), "rb").isValid());
    EXPECT_FALSE(RWFile(missing.c_str(), "rb+").isValid());
    EXPECT_FALSE(RWFile(missing.c_str(), "xq").isValid());
    EXPECT_FALSE(fs::exists(host(missing)));
    // Engine paths only: a way out of the store, a drive or a host path is refused.
    for (const char* refused : {"..\\escape.bin", "C:\\x.bin", "/tmp/qv_rwfile_host.bin", ""}) {
        EXPECT_FALSE(RWFile(refused, "wb").isValid()) << refused;
        EXPECT_FALSE(RWFile::Exists(refused)) << refused;
    }
    EXPECT_FALSE(fs::exists("/tmp/qv_rwfile_host.bin"));
    {
        RWFile f(missing.c_str());  // no mode: created "wb+"
        ASSERT_TRUE(f.isValid());
        EXPECT_TRUE(f.IsEmpty());
        EXPECT_TRUE(f.Write(7));
    }
    {
        RWFile f(missing.c_str());  // no mode: existing opened "rb+", kept
        EXPECT_EQ(f.Size(), 4);
        int v = 0;
        EXPECT_TRUE(f.Read(v));
        EXPECT_EQ(v, 7);
        EXPECT_TRUE(f.Write(8));  // read then write on one file
        EXPECT_TRUE(f.SeekTo(4));
        EXPECT_TRUE(f.Read(v));
        EXPECT_EQ(v, 8);
    }
    {
        RWFile f(missing.c_str(), "wb+");  // truncates
        EXPECT_EQ(f.Size(), 0);
        int v;
        EXPECT_FALSE(f.Read(v));
    }
}

TEST_F(RWFileTest, SeekAndOffsets) {
    std::string p = path("s.bin");
    RWFile f(p.c_str(), "wb+");
    EXPECT_TRUE(f.Write(1));
    EXPECT_TRUE(f.Write(2));
    EXPECT_EQ(f.CurOffset(), 8);
    EXPECT_TRUE(f.SeekTo(0));
    EXPECT_EQ(f.Remaining(), 8u);
    EXPECT_TRUE(f.Write(5));
    EXPECT_TRUE(f.SeekToEnd());
    EXPECT_EQ(f.CurOffset(), 8);
    EXPECT_FALSE(f.SeekTo(-1));
    EXPECT_TRUE(f.Error());
    f.ClearErr();
    EXPECT_TRUE(f.SeekToBegin());
    int v;
    EXPECT_TRUE(f.Read(v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(f.Flush());
}

TEST_F(RWFileTest, StoredLengthsAreBoundedByTheFile) {
    std::string p = path("bad.bin");
    const std::vector<Bytes> damaged = {
        {0xFF, 0xFF, 0xFF, 0xFF, 'a'},  // narrow: 4 GB length
        {0x05, 0, 0, 0, 'a', 'b'},      // narrow: cut short
        {0x02},                         // length itself cut
    };
    for (const Bytes& b : damaged) {
        setContents(p, b);
        RWFile f(p.c_str(), "rb");
        RWCString s("x");
        EXPECT_FALSE(f.Read(s));
        EXPECT_TRUE(s.isNull());
        int v;
        EXPECT_FALSE(f.Read(v));  // reading stops at the first failure
        f.ClearErr();
        EXPECT_TRUE(f.SeekTo(0));
        RWWString w(u"x");
        EXPECT_FALSE(f.Read(w));
        EXPECT_TRUE(w.isNull());
    }
}

TEST_F(RWFileTest, VirtualStreamsOverAFile) {
    std::string p = path("vs.bin");
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable);
        {
            RWFile f(p.c_str(), "wb");
            RWFileSink sink(f);
            std::unique_ptr<RWvostream> s;
            if (portable)
                s = std::make_unique<RWpostream>(sink);
            else
                s = std::make_unique<RWbostream>(sink);
            *s << 42 << RWCString("text {x}") << 'c';
            EXPECT_TRUE(s->good());
        }
        RWFile f(p.c_str(), "rb");
        RWFileSource source(f);
        std::unique_ptr<RWvistream> s;
        if (portable)
            s = std::make_unique<RWpistream>(source);
        else
            s = std::make_unique<RWbistream>(source);
        int v = 0;
        RWCString str;
        char c = 0;
        *s >> v >> str >> c;
        EXPECT_TRUE(s->good());
        EXPECT_EQ(v, 42);
        EXPECT_EQ(str, "text {x}");
        EXPECT_EQ(c, 'c');
        EXPECT_EQ(s->remaining(), 0u);
        *s >> c;
        EXPECT_FALSE(s->good());
        EXPECT_TRUE(s->eof());
    }
}

}  // namespace

namespace {

// A mixed run of writes, seeks and reads at offsets inside and across the
// file's window, small and large, with a gap past the end: the file holds
// exactly what the same steps make of a plain byte array, at every flush and
// after the close, and every read answers what the array holds.
TEST_F(RWFileTest, HeldBackWritesLeaveExactlyTheBytesWritten) {
    const std::string p = path("window.bin");
    Bytes model;
    auto put = [&](int64_t at, const Bytes& bytes) {
        if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + at);
    };
    auto pattern = [](std::size_t n, uint8_t seed) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
        return b;
    };
    const struct {
        int64_t at;
        std::size_t length;
    } steps[] = {{0, 12}, {280, 268}, {4, 4}, {70000, 10}, {65530, 20}, {1000, 200000}, {300, 16},
                 {500000, 3}, {500010, 5}, {150000, 64}, {8, 4}, {196000, 8000}};
    auto file = std::make_unique<RWFile>(p.c_str(), "wb+");
    RWFile& f = *file;
    ASSERT_TRUE(f.isValid());
    uint8_t seed = 1;
    for (const auto& step : steps) {
        const Bytes bytes = pattern(step.length, seed++);
        ASSERT_TRUE(f.SeekTo(step.at));
        ASSERT_TRUE(f.Write(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        put(step.at, bytes);
        EXPECT_EQ(f.Size(), static_cast<int64_t>(model.size()));
        // Read back around what was written, through the window.
        for (int64_t at : {int64_t{0}, step.at, std::max<int64_t>(0, step.at - 3), int64_t(model.size()) - 5}) {
            const std::size_t n = std::min<std::size_t>(37, model.size() - at);
            Bytes got(n);
            ASSERT_TRUE(f.SeekTo(at));
            ASSERT_TRUE(f.Read(reinterpret_cast<char*>(got.data()), n)) << at;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), model.begin() + at)) << "read at " << at;
        }
    }
    ASSERT_TRUE(f.Flush());
    EXPECT_EQ(contents(p), model);
    // A read past the end still fails and says so.
    char c;
    ASSERT_TRUE(f.SeekTo(static_cast<int64_t>(model.size()) - 1));
    EXPECT_TRUE(f.Read(c));
    EXPECT_FALSE(f.Read(c));
    EXPECT_TRUE(f.Eof());
    f.ClearErr();
    // A late change, then the close alone writes it.
    ASSERT_TRUE(f.SeekTo(2));
    ASSERT_TRUE(f.Write('Z'));
    model[2] = 'Z';
    file.reset();
    EXPECT_EQ(contents(p), model);
}

// A file opened only to be written cannot read its own bytes back into the
// window: writes that carry on past the window's end, or go back into what
// is already written, leave the bytes written and never zeros in their
// place (spooled pages' font files lost 3 KB this way at 60 KB).
TEST_F(RWFileTest, AFileOpenedOnlyToBeWrittenKeepsEveryByteAcrossTheWindow) {
    for (const char* mode : {"wb", "wb+"}) {
        SCOPED_TRACE(mode);
        const std::string p = path("written.bin");
        Bytes model;
        {
            RWFile f(p.c_str(), mode);
            ASSERT_TRUE(f.isValid());
            for (uint32_t i = 0; model.size() < 200000; ++i) {
                Bytes piece(1 + (i * 37) % 301);
                for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<uint8_t>(1 + (i + k) % 251);
                ASSERT_TRUE(f.Write(reinterpret_cast<const char*>(piece.data()), piece.size()));
                model.insert(model.end(), piece.begin(), piece.end());
            }
            // Back into written bytes, a window's length before the end.
            const int64_t at = static_cast<int64_t>(model.size()) - 70000;
            ASSERT_TRUE(f.SeekTo(at));
            ASSERT_TRUE(f.Write('Q'));
            model[static_cast<std::size_t>(at)] = 'Q';
            ASSERT_TRUE(f.Flush());
        }
        EXPECT_EQ(contents(p), model);
    }
}

// A file opened to be written only ("wb", "ab") answers no read, not even
// of the bytes its window still holds: the read fails and sets the error
// flag, as the system's read would. Opened for both, the same reads work.
TEST_F(RWFileTest, AFileOpenedOnlyToBeWrittenAnswersNoRead) {
    for (const char* mode : {"wb", "ab", "wb+"}) {
        SCOPED_TRACE(mode);
        const std::string p = path("write-only.bin");
        std::remove(host(p).c_str());
        RWFile f(p.c_str(), mode);
        ASSERT_TRUE(f.isValid());
        ASSERT_TRUE(f.Write(0x01020304));
        ASSERT_TRUE(f.Write(RWCString("held")));
        ASSERT_TRUE(f.SeekTo(0));
        int v = 0;
        RWCString text;
        const bool readable = std::string(mode) == "wb+";
        EXPECT_EQ(f.Read(v), readable);
        EXPECT_EQ(v, readable ? 0x01020304 : 0);
        EXPECT_EQ(f.Read(text), readable);
        EXPECT_EQ(f.Error(), !readable);
    }
}

// A write that fails on its way to the disk (here the file-size limit, as a
// full disk would) is reported: the write that moved the window, or the
// flush, answers false, and every later flush too.
TEST_F(RWFileTest, AWriteThatFailsOnItsWayToTheDiskIsReported) {
    const std::string p = path("limit.bin");
    const auto writeAndFlush = [&] {
        RWFile f(p.c_str(), "wb+");
        if (!f.isValid()) return 10;
        const Bytes block(1000, 7);
        for (int i = 0; i < 6; ++i)
            if (!f.Write(reinterpret_cast<const char*>(block.data()), block.size())) return 11;
        // Everything is still in the window: the flush meets the limit.
        if (f.Flush()) return 12;
        if (!f.Error()) return 13;
        f.ClearErr();
        if (f.Flush()) return 14;
        return 0;
    };
    EXPECT_EQ(qvtest::runUnderFileSizeLimit(4096, writeAndFlush), 0);
}

}  // namespace
