// The printer's mass-storage font lists: the source states and the in-use
// flag kept in the printer data, the list files (written from the format by
// an independent script, tests/fonts/font_list_writer.py) read back into
// font lists, damaged files refused, and the printer data's rebuild of
// "AddedFonts" with two sources.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "driver/printer_data.h"
#include "engine/testing.h"
#include "fonts/device_font_list.h"
#include "fonts/mass_storage_font_list.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"
#include "winnt/os_factory_nt.h"

namespace {

namespace fs = std::filesystem;

// The NT services with a driver folder of the test's choosing, whose
// number writes of the values named in `failing` fail.
class FolderFactory : public GOSFactoryNT {
public:
    void driverFilePath(RWWString& path) override { path = folder; }
    int32_t setPrinterDataDword(GPrinterData* printer, const RWWString& name, uint32_t value) override {
        if (failing.count(name.str())) return 0;
        return GOSFactoryNT::setPrinterDataDword(printer, name, value);
    }
    RWWString folder;
    std::set<std::u16string> failing;
};

// Printer data that reaches the printer's values through its handle only.
class HandlePrinterData : public GPrinterData {
public:
    explicit HandlePrinterData(HANDLE printer) : printer_(printer) {}
    HANDLE printerHandle() const override { return printer_; }

private:
    HANDLE printer_;
};

RWWString wide(const std::string& text) { return RWWString(std::u16string(text.begin(), text.end()).c_str()); }

std::string narrow(const RWCString& text) { return std::string(text.data(), text.length()); }

// A printer of a scratch store: the list reader needs its printer-data
// values only.
class BarePrinter {
public:
    BarePrinter() {
        if (QVEng_CreatePrinter(kName)) handle_ = QVEng_OpenPrinter(kName);
    }
    ~BarePrinter() {
        if (handle_) QVEng_ClosePrinter(handle_);
    }
    BarePrinter(const BarePrinter&) = delete;
    BarePrinter& operator=(const BarePrinter&) = delete;
    bool ok() const { return handle_ != nullptr; }
    HANDLE handle() const { return handle_; }
    std::string name() const { return kName; }

private:
    static constexpr const char* kName = "Lists";
    HANDLE handle_ = nullptr;
};

class MassStorageTest : public ::testing::Test {
protected:
    // The script writes the files once; each test copies them into its
    // printer's folder.
    static void SetUpTestSuite() {
        written_ = std::make_unique<qvtest::ScratchStore>();
        const std::string command = "python3 '" + qvtest::sourceDir() + "/tests/fonts/font_list_writer.py' '" +
                                    written_->path() + "/lists'";
        if (std::system(command.c_str()) != 0) written_.reset();
    }
    static void TearDownTestSuite() { written_.reset(); }

    void SetUp() override {
        if (!written_) GTEST_SKIP() << "python3 could not write the list files";
        ASSERT_TRUE(printer_.ok());
        lists_ = store_.store() / printer_.name() / "lists";
        std::error_code ec;
        fs::copy(fs::path(written_->path()) / "lists", lists_, ec);
        ASSERT_FALSE(ec) << ec.message();
        factory_.folder = wide("\\SystemRoot\\" + printer_.name() + "\\lists");
    }

    // The engine path of a list file of the test.
    RWWString listPath(const std::string& file) const {
        return wide("\\SystemRoot\\" + printer_.name() + "\\lists\\" + file);
    }
    void setPath(uint32_t source, const RWWString& path) {
        ASSERT_EQ(factory_.setPrinterDataString(&data_, RWWString(fonts::kMassStorageSources[source].pathValue), path),
                  1);
    }
    GDeviceFontList* build(uint32_t source, const std::string& file) {
        setPath(source, listPath(file));
        GMassStorageFontList reader(&data_, source);
        if (!reader.open()) return nullptr;
        return reader.buildList();
    }
    uint32_t dword(const char16_t* name, uint32_t otherwise = 0xBAD) {
        return factory_.printerDataDword(&data_, RWWString(name), otherwise);
    }

    static inline std::unique_ptr<qvtest::ScratchStore> written_;
    FolderFactory factory_;
    qvtest::ScratchStore store_;
    BarePrinter printer_;
    HandlePrinterData data_{printer_.handle()};
    fs::path lists_;
};

TEST_F(MassStorageTest, SourceStatesTakeTwoBitsEach) {
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 3), 0) << "no value: every source unset";
    ASSERT_EQ(fonts::setMassStorageDeviceState(&data_, 3, fonts::kSourceDisabled), 1);
    ASSERT_EQ(fonts::setMassStorageDeviceState(&data_, 0, fonts::kSourceEnabled), 1);
    ASSERT_EQ(fonts::setMassStorageDeviceState(&data_, 9, 3), 1);
    EXPECT_EQ(dword(fonts::kDisabledMassStorageValue), (2u << 6) | 1u | (3u << 18));
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 3), 2);
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 0), 1);
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 9), 3);
    ASSERT_EQ(fonts::setMassStorageDeviceState(&data_, 3, fonts::kSourceUnset), 1);
    EXPECT_EQ(dword(fonts::kDisabledMassStorageValue), 1u | (3u << 18));
    // A read that answers -1 counts as no value.
    ASSERT_EQ(factory_.setPrinterDataDword(&data_, RWWString(fonts::kDisabledMassStorageValue), 0xFFFFFFFF), 1);
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 0), 0);
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 10), 0);
}

TEST_F(MassStorageTest, TheInUseFlagFollowsTheNamedFiles) {
    EXPECT_EQ(fonts::isMassStorageFontsEnabled(&data_), 0);
    EXPECT_EQ(fonts::refreshMassStorageFontsFlag(&data_), 0) << "no file, flag off: nothing to change";
    // A DIMM file counts only while its source is not disabled.
    setPath(7, listPath("empty.fls"));
    ASSERT_EQ(fonts::setMassStorageDeviceState(&data_, 7, fonts::kSourceDisabled), 1);
    EXPECT_EQ(fonts::refreshMassStorageFontsFlag(&data_), 0);
    ASSERT_EQ(fonts::setMassStorageDeviceState(&data_, 7, fonts::kSourceUnset), 1);
    EXPECT_EQ(fonts::refreshMassStorageFontsFlag(&data_), 1);
    EXPECT_EQ(dword(fonts::kMassStorageFontsValue), 1u);
    EXPECT_EQ(fonts::isMassStorageFontsEnabled(&data_), 1);
    EXPECT_EQ(fonts::refreshMassStorageFontsFlag(&data_), 0);
    // A flash file counts whatever its state.
    setPath(7, RWWString());
    setPath(4, listPath("empty.fls"));
    ASSERT_EQ(fonts::setMassStorageDeviceState(&data_, 4, fonts::kSourceDisabled), 1);
    EXPECT_EQ(fonts::refreshMassStorageFontsFlag(&data_), 0);
    setPath(4, RWWString());
    EXPECT_EQ(fonts::refreshMassStorageFontsFlag(&data_), 1);
    EXPECT_EQ(dword(fonts::kMassStorageFontsValue), 0u);
    EXPECT_EQ(fonts::setMassStorageFontsEnabled(&data_, 7), 1);
    EXPECT_EQ(dword(fonts::kMassStorageFontsValue), 0u) << "only 1 switches it on";
}

// A write of the flag that fails is said: the setter answers 0, and the
// refresh that needed it answers kFlagNotWritten, not that it rewrote it.
TEST_F(MassStorageTest, AFlagThatCannotBeWrittenIsSaid) {
    factory_.failing.insert(fonts::kMassStorageFontsValue);
    EXPECT_EQ(fonts::setMassStorageFontsEnabled(&data_, 1), 0);
    EXPECT_EQ(fonts::refreshMassStorageFontsFlag(&data_), 0) << "nothing to write";
    setPath(2, listPath("disk-older.fls"));
    EXPECT_EQ(fonts::refreshMassStorageFontsFlag(&data_), fonts::kFlagNotWritten);
    EXPECT_EQ(dword(fonts::kMassStorageFontsValue, 0), 0u);
    factory_.failing.clear();
    EXPECT_EQ(fonts::refreshMassStorageFontsFlag(&data_), 1);
    EXPECT_EQ(dword(fonts::kMassStorageFontsValue), 1u);
}

// The rebuild fails when any of its writes fails (the flag first, a
// source's state, the flag last) and stores no lists: the printer's values
// are for the caller to keep as they were.
TEST_F(MassStorageTest, TheRebuildFailsWithAnyWriteItMakes) {
    const struct {
        const char* what;
        const char16_t* failing;
        const char* file;  // of source 2, after a rebuild with disk-older.fls or none
        bool builtBefore;
    } cases[] = {
        {"the flag when a list file comes", fonts::kMassStorageFontsValue, "disk-older.fls", false},
        {"a source's state", fonts::kDisabledMassStorageValue, "disk-older.fls", false},
        {"the flag when no list remains", fonts::kMassStorageFontsValue, "bad-unterminated.fls", true},
    };
    const RWWString added(driver::kAddedFontsValue);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        factory_.failing.clear();
        ASSERT_EQ(factory_.setPrinterDataDword(&data_, RWWString(fonts::kMassStorageFontsValue), 0), 1);
        ASSERT_EQ(factory_.setPrinterDataDword(&data_, RWWString(fonts::kDisabledMassStorageValue), 0), 1);
        ASSERT_EQ(factory_.setPrinterDataBlob(&data_, added, nullptr, 0), 1);
        setPath(2, listPath("disk-older.fls"));
        if (c.builtBefore) {
            ASSERT_EQ(data_.rebuildAddedFonts(), 1);
        }
        std::unique_ptr<GObject> before(data_.restoreStoredObject(added));
        setPath(2, listPath(c.file));
        factory_.failing.insert(c.failing);
        EXPECT_EQ(data_.rebuildAddedFonts(), 0);
        std::unique_ptr<GObject> after(data_.restoreStoredObject(added));
        EXPECT_EQ(after != nullptr, before != nullptr) << "the stored lists are not stored again";
        if (after && before) {
            EXPECT_TRUE(after->equals(*before));
        }
    }
    factory_.failing.clear();
    EXPECT_EQ(data_.rebuildAddedFonts(), 1);
}

TEST_F(MassStorageTest, PathsWithASeparatorStayABareNameIsInTheDriverFolder) {
    setPath(2, wide("elsewhere\\disk.fls"));
    EXPECT_EQ(GFontListFile(&data_, 2).path(), wide("elsewhere\\disk.fls"));
    setPath(2, wide("symbol-sets.fls"));
    GFontListFile bare(&data_, 2);
    EXPECT_EQ(bare.path(), listPath("symbol-sets.fls"));
    EXPECT_EQ(bare.open(), 1) << "found in the driver folder";
    EXPECT_EQ(bare.listId(), 420u);
    setPath(2, RWWString());
    GFontListFile none(&data_, 2);
    EXPECT_TRUE(none.path().isNull());
    EXPECT_EQ(none.open(), 0);
    EXPECT_EQ(none.read(), 0);
    EXPECT_EQ(none.stamp(), 0u);
    // Paths the engine refuses open nothing.
    for (const char* refused : {"..\\..\\etc\\passwd", "\\SystemRoot\\..\\x.fls", "C:\\x.fls", "missing.fls"}) {
        setPath(2, wide(refused));
        EXPECT_EQ(GFontListFile(&data_, 2).open(), 0) << refused;
    }
}

TEST_F(MassStorageTest, EntriesBecomeDescriptions) {
    GDeviceFontList* list = build(2, "symbol-sets.fls");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->id(), 420u);
    EXPECT_EQ(list->sourceStamp(), 7u);
    struct Expected {
        const char* face;
        const char* select;
        int32_t primary;
        std::vector<uint32_t> sets;
        int16_t weight;
        int32_t italic, classNibble, marker, format;
        int16_t height;
        int32_t location;
    };
    // The hidden entry and the entry without codes are left out.
    const Expected expected[] = {
        {"Symbol Five Six", "S56", 16, {3, 53, 16}, 400, 0, 0, 0, 1, 0, 2},
        {"Symbol Five Unicode", "S5U", 16, {3, 16}, 400, 0, 0, 0, 1, 0, 2},
        {"Symbol Six Five", "S65", 53, {53, 3}, 400, 0, 0, 0, 1, 0, 2},
        {"Bold Italic", "BI", 4, {4}, 700, 1, 0x30, 1, 2, 0, 2},
        {"Fixed Face", "FIX", 54, {54, 3, 0}, 400, 0, 0, 1, 0, 120, 2},
        {"Format Five", "F5", 7, {7}, 400, 0, 0, 0, 5, 0, 2},
    };
    ASSERT_EQ(list->descriptionCount(), std::size(expected));
    for (uint32_t i = 0; i < list->descriptionCount(); ++i) {
        const GDeviceFontDescription& d = *list->descriptionAt(i);
        const Expected& e = expected[i];
        SCOPED_TRACE(e.face);
        EXPECT_EQ(narrow(d.faceName()), e.face);
        EXPECT_EQ(narrow(d.selectionString()), e.select);
        EXPECT_EQ(d.primarySymbolSet(), e.primary);
        EXPECT_EQ(std::vector<uint32_t>(d.symbolSets(), d.symbolSets() + d.symbolSetCount()), e.sets);
        EXPECT_EQ(d.weight(), e.weight);
        EXPECT_EQ(d.italic(), e.italic);
        EXPECT_EQ(d.classNibble(), e.classNibble);
        EXPECT_EQ(d.marker(), e.marker);
        EXPECT_EQ(d.scalableFormat(), e.format);
        EXPECT_EQ(d.height(), e.height);
        EXPECT_EQ(d.fontCode(), 0);
        EXPECT_EQ(d.location(), e.location);
    }
    delete list;

    // On a DIMM source an entry with flag bit 2 gets location 7, the others 4.
    list = build(8, "symbol-sets.fls");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->id(), 428u);
    EXPECT_EQ(list->descriptionAt(0)->location(), 4);
    EXPECT_EQ(list->descriptionAt(5)->location(), 7);
    delete list;
    list = build(4, "symbol-sets.fls");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->id(), 418u);
    EXPECT_EQ(list->descriptionAt(5)->location(), 3);
    delete list;
}

TEST_F(MassStorageTest, AFileOf36BytesGivesAnEmptyStampedList) {
    ASSERT_EQ(fs::file_size(lists_ / "empty.fls"), 36u);
    GDeviceFontList* list = build(0, "empty.fls");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->id(), 416u);
    EXPECT_EQ(list->descriptionCount(), 0u);
    EXPECT_EQ(list->sourceStamp(), 0x01020304u);
    delete list;
}

TEST_F(MassStorageTest, DamagedFilesGiveNoList) {
    for (const char* file : {"bad-truncated.fls", "bad-short.fls", "bad-huge-size.fls", "bad-small-size.fls",
                             "bad-offset.fls", "bad-offset-wraps.fls", "bad-count.fls", "bad-codes.fls",
                             "bad-name-position.fls", "bad-unterminated.fls", "bad-empty-name.fls"}) {
        SCOPED_TRACE(file);
        setPath(2, listPath(file));
        GMassStorageFontList reader(&data_, 2);
        ASSERT_EQ(reader.open(), 1);
        GDeviceFontList* list = reader.buildList();
        EXPECT_EQ(list, nullptr);
        delete list;
    }
}

TEST_F(MassStorageTest, TheRebuildStoresTheListsOfTwoSources) {
    std::unique_ptr<GObject> restored;
    GDeviceFontListComposite* stored = nullptr;
    auto reload = [&] {
        restored.reset(data_.restoreStoredObject(RWWString(driver::kAddedFontsValue)));
        stored = dynamic_cast<GDeviceFontListComposite*>(restored.get());
        return stored != nullptr;
    };
    setPath(2, listPath("disk-older.fls"));
    setPath(4, listPath("symbol-sets.fls"));
    setPath(6, listPath("symbol-sets.fls"));  // a DIMM source: only when enabled
    ASSERT_EQ(data_.rebuildAddedFonts(), 1);
    ASSERT_TRUE(reload());
    ASSERT_EQ(stored->listCount(), 2u);
    ASSERT_NE(stored->fontListById(420), nullptr);
    ASSERT_NE(stored->fontListById(418), nullptr);
    EXPECT_EQ(stored->fontListById(420)->sourceStamp(), 3u);
    EXPECT_EQ(stored->fontListById(420)->descriptionCount(), 1u);
    EXPECT_EQ(stored->fontListById(418)->descriptionCount(), 6u);
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 2), 1) << "used sources are marked enabled";
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 4), 1);
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 6), 0);
    EXPECT_EQ(dword(fonts::kMassStorageFontsValue), 1u);

    // A newer file replaces its list; the DIMM source once enabled comes in;
    // a damaged file (newer than the stored list) drops the list and its
    // source's state.
    setPath(2, listPath("disk-newer.fls"));
    setPath(4, listPath("bad-unterminated.fls"));
    ASSERT_EQ(fonts::setMassStorageDeviceState(&data_, 6, fonts::kSourceEnabled), 1);
    ASSERT_EQ(data_.rebuildAddedFonts(), 1);
    ASSERT_TRUE(reload());
    ASSERT_EQ(stored->listCount(), 2u);
    EXPECT_EQ(stored->fontListById(420)->sourceStamp(), 9u);
    EXPECT_EQ(stored->fontListById(420)->descriptionCount(), 2u);
    EXPECT_EQ(stored->fontListById(418), nullptr);
    ASSERT_NE(stored->fontListById(422), nullptr);
    EXPECT_EQ(stored->fontListById(422)->descriptionAt(5)->location(), 7);
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 4), 0);

    // An older file leaves the stored list; a disabled source loses its list;
    // a missing file sets its source back to 0.
    setPath(2, listPath("disk-older.fls"));
    ASSERT_EQ(fonts::setMassStorageDeviceState(&data_, 6, fonts::kSourceDisabled), 1);
    ASSERT_EQ(data_.rebuildAddedFonts(), 1);
    ASSERT_TRUE(reload());
    ASSERT_EQ(stored->listCount(), 1u);
    EXPECT_EQ(stored->fontListById(420)->sourceStamp(), 9u);
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 6), 2);
    setPath(2, listPath("gone.fls"));
    setPath(6, RWWString());
    ASSERT_EQ(data_.rebuildAddedFonts(), 1);
    ASSERT_TRUE(reload());
    EXPECT_EQ(stored->listCount(), 0u);
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 2), 0);
    EXPECT_EQ(fonts::massStorageDeviceState(&data_, 6), 0);
    EXPECT_EQ(dword(fonts::kMassStorageFontsValue), 0u);
}

}  // namespace
