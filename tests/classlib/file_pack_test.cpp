// Packs: pages kept as extents of one file, each opened by RWFile under a
// name of its own, reading and writing only its own bytes; a page that
// grows behind another moves to the pack's end; the pack file goes with its
// last page once its writer let go; a pack cut short is never read past.
#include "classlib/filemgr.h"
#include "classlib/rwfile.h"
#include "support/scratch_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace qvt_file_pack_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class FilePackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pack's name is reserved by making it empty, as a spooling
        // filter does.
        std::ofstream(host(kPack), std::ios::binary);
        pack_ = RWFilePack::create(kPack);
        ASSERT_TRUE(pack_);
    }
    // Pages a test left go, and the pack with them.
    void TearDown() override {
        // A page the test did not leave is no failure.
        for (const std::string& name : rwpack::pageNames()) (void)RWFile::Remove(name.c_str());
        pack_.reset();
    }
    std::string host(const std::string& p) const { return (store_.store() / p).string(); }
    Bytes packBytes() const {
        std::ifstream in(host(kPack), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Writes the bytes as the page's whole contents.
    static void writePage(const char* name, const Bytes& bytes) {
        RWFile f(name, "wb+");
        ASSERT_TRUE(f.isValid());
        ASSERT_TRUE(f.Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(f.Flush());
    }
    static Bytes readPage(const char* name) {
        RWFile f(name, "rb");
        EXPECT_TRUE(f.isValid());
        Bytes bytes(static_cast<std::size_t>(std::max<int64_t>(f.Size(), 0)));
        EXPECT_TRUE(bytes.empty() || f.Read(bytes.data(), bytes.size()));
        return bytes;
    }

    static constexpr const char* kPack = "0-p1-ABCDEFGH.spk";
    qvtest::ScratchStore store_;
    std::shared_ptr<RWFilePack> pack_;
};

TEST_F(FilePackTest, PagesLieOneAfterAnotherAndEachReadsOnlyItsOwnBytes) {
    ASSERT_TRUE(pack_->addPage("1-p1-ABCDEFGH.rpg"));
    ASSERT_TRUE(pack_->addPage("2-p1-ABCDEFGH.rpg"));
    EXPECT_FALSE(pack_->addPage("2-p1-ABCDEFGH.rpg")) << "a name is one page's";
    EXPECT_TRUE(RWFile::Exists("1-p1-ABCDEFGH.rpg"));
    EXPECT_FALSE(fs::exists(host("1-p1-ABCDEFGH.rpg"))) << "no file of its own";
    const Bytes first(100, 0x11), second(50, 0x22);
    writePage("1-p1-ABCDEFGH.rpg", first);
    writePage("2-p1-ABCDEFGH.rpg", second);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(packBytes(), both);
    EXPECT_EQ(pack_->bytes(), 150);
    EXPECT_EQ(readPage("1-p1-ABCDEFGH.rpg"), first);
    EXPECT_EQ(readPage("2-p1-ABCDEFGH.rpg"), second);

    // Reads past a page's end fail, small or large, and never bring the
    // next page's bytes.
    RWFile f("1-p1-ABCDEFGH.rpg", "rb");
    ASSERT_EQ(f.Size(), 100);
    Bytes got(101, 0);
    EXPECT_FALSE(f.Read(got.data(), got.size()));
    f.ClearErr();
    std::vector<uint8_t> large(70000, 0);
    ASSERT_TRUE(f.SeekTo(0));
    EXPECT_FALSE(f.Read(large.data(), large.size()));
    for (std::size_t i = 100; i < large.size(); ++i) ASSERT_EQ(large[i], 0) << i;
    f.ClearErr();
    ASSERT_TRUE(f.SeekTo(90));
    EXPECT_FALSE(f.Read(got.data(), 20));
    EXPECT_TRUE(f.Eof());
}

TEST_F(FilePackTest, APageThatGrowsBehindAnotherMovesToThePacksEnd) {
    ASSERT_TRUE(pack_->addPage("1-p1-ABCDEFGH.rpg"));
    ASSERT_TRUE(pack_->addPage("2-p1-ABCDEFGH.rpg"));
    Bytes first(100, 0x11);
    const Bytes second(50, 0x22);
    writePage("1-p1-ABCDEFGH.rpg", first);
    writePage("2-p1-ABCDEFGH.rpg", second);
    const uint64_t movedBefore = RWFilePack::relocations();
    {
        // A change inside the page stays in place; one past its end moves it.
        RWFile f("1-p1-ABCDEFGH.rpg", "rb+");
        ASSERT_TRUE(f.SeekTo(10) && f.Write(static_cast<unsigned char>(0x33)));
        EXPECT_EQ(RWFilePack::relocations(), movedBefore);
        ASSERT_TRUE(f.SeekTo(100) && f.Write("tail", 4));
        EXPECT_EQ(RWFilePack::relocations(), movedBefore + 1);
        // Growing again, now at the pack's end, stays where it is.
        ASSERT_TRUE(f.Write("more", 4));
        ASSERT_TRUE(f.Flush());
    }
    EXPECT_EQ(RWFilePack::relocations(), movedBefore + 1);
    first[10] = 0x33;
    Bytes grown = first;
    for (char c : std::string("tailmore")) grown.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(readPage("1-p1-ABCDEFGH.rpg"), grown);
    EXPECT_EQ(readPage("2-p1-ABCDEFGH.rpg"), second) << "the page behind it is untouched";
    EXPECT_EQ(pack_->bytes(), 150 + 108);
    // Emptied ("wb+"), a page starts afresh at the pack's end.
    writePage("2-p1-ABCDEFGH.rpg", Bytes(3, 0x44));
    EXPECT_EQ(readPage("2-p1-ABCDEFGH.rpg"), Bytes(3, 0x44));
    EXPECT_EQ(readPage("1-p1-ABCDEFGH.rpg"), grown);
    // Appending is no way to write a page.
    RWFile append("1-p1-ABCDEFGH.rpg", "ab");
    EXPECT_FALSE(append.isValid());
}

TEST_F(FilePackTest, ThePackGoesWithItsLastPageOnceItsWriterLetsGo) {
    ASSERT_TRUE(pack_->addPage("1-p1-ABCDEFGH.rpg"));
    ASSERT_TRUE(pack_->addPage("2-p1-ABCDEFGH.rpg"));
    writePage("1-p1-ABCDEFGH.rpg", Bytes(10, 1));
    writePage("2-p1-ABCDEFGH.rpg", Bytes(10, 2));
    EXPECT_TRUE(RWFile::Remove("1-p1-ABCDEFGH.rpg"));
    EXPECT_FALSE(RWFile::Exists("1-p1-ABCDEFGH.rpg"));
    EXPECT_TRUE(fs::exists(host(kPack))) << "a page is still in it";
    EXPECT_EQ(pack_->pages(), 1u);
    pack_.reset();
    EXPECT_TRUE(fs::exists(host(kPack))) << "its last page still reads";
    EXPECT_EQ(readPage("2-p1-ABCDEFGH.rpg"), Bytes(10, 2));
    EXPECT_TRUE(RWFile::Remove("2-p1-ABCDEFGH.rpg"));
    EXPECT_FALSE(fs::exists(host(kPack)));

    // The other way round: the pages go first, the pack when its writer
    // lets go.
    std::ofstream(host("1-p1-IJKLMNOP.spk"), std::ios::binary);
    std::shared_ptr<RWFilePack> pack = RWFilePack::create("1-p1-IJKLMNOP.spk");
    ASSERT_TRUE(pack && pack->addPage("3-p1-IJKLMNOP.rpg"));
    writePage("3-p1-IJKLMNOP.rpg", Bytes(10, 3));
    EXPECT_TRUE(RWFile::Remove("3-p1-IJKLMNOP.rpg"));
    EXPECT_TRUE(fs::exists(host("1-p1-IJKLMNOP.spk"))) << "its writer may add pages";
    pack.reset();
    EXPECT_FALSE(fs::exists(host("1-p1-IJKLMNOP.spk")));
    EXPECT_EQ(RWFilePack::livePages(), 0u);
}

// The pack cut short under its pages (another hand, a full disk): a page
// is what is left of its bytes in the file, never the bytes past the
// pack's end or another page's; a page cut away entirely is empty. Its
// reader (the seal of a page store) finds it damaged.
TEST_F(FilePackTest, APackCutShortIsNeverReadPastAPagesBytes) {
    ASSERT_TRUE(pack_->addPage("1-p1-ABCDEFGH.rpg"));
    ASSERT_TRUE(pack_->addPage("2-p1-ABCDEFGH.rpg"));
    ASSERT_TRUE(pack_->addPage("3-p1-ABCDEFGH.rpg"));
    writePage("1-p1-ABCDEFGH.rpg", Bytes(100, 1));
    writePage("2-p1-ABCDEFGH.rpg", Bytes(100, 2));
    writePage("3-p1-ABCDEFGH.rpg", Bytes(100, 3));
    fs::resize_file(host(kPack), 150);
    EXPECT_EQ(readPage("1-p1-ABCDEFGH.rpg"), Bytes(100, 1));
    EXPECT_EQ(readPage("2-p1-ABCDEFGH.rpg"), Bytes(50, 2));
    EXPECT_EQ(readPage("3-p1-ABCDEFGH.rpg"), Bytes());
    RWFile cut("2-p1-ABCDEFGH.rpg", "rb");
    Bytes got(60, 0);
    EXPECT_FALSE(cut.Read(got.data(), got.size()));
    // A pack that is gone: its pages cannot be opened, and say why.
    fs::remove(host(kPack));
    RWFile gone("1-p1-ABCDEFGH.rpg", "rb");
    EXPECT_FALSE(gone.isValid());
    EXPECT_NE(gone.openStatus(), 0);
}

}  // namespace qvt_file_pack_test
