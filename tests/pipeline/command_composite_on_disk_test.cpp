// GCommandCompositeOnDisk: its kind, what it takes, the payload element,
// replay through a peripheral with changed elements written back, iteration
// of a closed composite, the font-database reload named by the payload,
// the error state after closing and restored composites.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/persist.h"
#include "framework/object_iterator.h"
#include "framework/persistent_composite.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/pass_through_command.h"
#include "pipeline/command_composite_on_disk.h"
#include "support/recording_peripheral.h"
#include "support/scratch_store.h"

namespace {

namespace fs = std::filesystem;

// The constructor gets a pointer into text, and the command can outlive it: in processCommand
// below text is a local that dies on return. makeDataPrivate() must therefore run before the
// command is handed out. The length goes through uint16_t, so text has to stay below 65536 bytes.
GCommand* bytesCommand(const std::string& text) {
    auto* c = new GPassThroughCommand(reinterpret_cast<const uint8_t*>(text.data()),
                                      static_cast<uint16_t>(text.size()), 0);
    c->makeDataPrivate();
    return c;
}
// A null object, another class and a command without data all give "?", so a wrong element shows
// up as a readable mismatch in the compared lists instead of a crash.
std::string textOf(GObject* o) {
    auto* c = dynamic_cast<GPassThroughCommand*>(o);
    return c && c->data() ? std::string(reinterpret_cast<const char*>(c->data()), c->length()) : std::string("?");
}
// The caller of createIterator() deletes the iterator, and advance() has to succeed before
// currentRef() is read. textOf() copies the bytes within the same expression, so nothing in the
// result refers to an element once the loop moves on.
std::vector<std::string> texts(GObject& composite) {
    std::vector<std::string> out;
    GObjectIterator* it = composite.createIterator();
    while (it->advance()) out.push_back(textOf(it->currentRef().get()));
    delete it;
    return out;
}

// Upper-cases the first byte of every pass-through command it is given.
class ShoutingPeripheral : public qvtest::RecordingPeripheral {
public:
    // A command whose first byte is a lower-case letter is answered with a new command, not edited
    // in place; the different pointer is the changed element the composite has to store.
    // Everything else takes the base class's path.
    GCommand* processCommand(GCommand* cmd) override {
        auto* p = dynamic_cast<GPassThroughCommand*>(cmd);
        // The order matters: data and length are checked before the first byte is read, so an
        // empty command goes to the base class.
        if (!p || !p->data() || !p->length() || p->data()[0] < 'a' || p->data()[0] > 'z')
            return qvtest::RecordingPeripheral::processCommand(cmd);
        // seen records the text as it arrived, before its first letter is changed: "one" is noted,
        // "One" is returned.
        std::string text = textOf(p);
        seen.push_back(text);
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
        GCommandPtr hold(cmd);  // the caller handed cmd over
        return bytesCommand(text);
    }
    std::vector<std::string> seen;
};

// The tests provoke errors on purpose, so the fixture replaces the error observer with a silent
// one. Both the observer and the font reloader are set through free or static functions and would
// outlast a test, which is why TearDown puts them back.
class CommandCompositeOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = rwSetErrorObserver([](RWErrorKind, const char*) {});
        dir_ = scratch_.store();
    }
    void TearDown() override {
        rwSetErrorObserver(previous_);
        GCommandCompositeOnDisk::setFontReloader(nullptr);
    }
    // Page files are named with engine paths, in a scratch store.
    RWWString file(const char* name = "page.bin") const {
        std::string p = name;
        // Widens char by char, which is right for ASCII names only.
        return RWWString(std::u16string(p.begin(), p.end()));
    }
    qvtest::ScratchStore scratch_;
    fs::path dir_;
    RWErrorObserver previous_ = nullptr;
};

// The class answers to GCommand but not to GCommandComposite, although asComposite() does give its
// element store. Code that tests the kind and code that asks for the composite therefore see
// different things.
TEST_F(CommandCompositeOnDiskTest, IsACommandCompositeOnlyOnDiskAndTakesCommandsOnly) {
    GCommandCompositeOnDisk page(file(), 1, 3);
    EXPECT_EQ(page.isA(), classid::GCommandCompositeOnDisk);
    EXPECT_TRUE(page.isKindOf(classid::GCommand));
    EXPECT_TRUE(page.isKindOf(classid::GObject));
    EXPECT_FALSE(page.isKindOf(classid::GCommandComposite));
    EXPECT_EQ(page.asComposite(), &page.elementStore());
    GObjectPtr notCommand(new GValueAttribute(int16_t(1), 5u));
    // Taken before the insertion: a refused object must come back with the same count, neither
    // released nor kept.
    const int32_t count = notCommand->referenceCount();
    page.insertRef(notCommand);
    page.insertRef(GObjectPtr(bytesCommand("a")));
    EXPECT_EQ(page.entries(), 1u);
    EXPECT_EQ(notCommand->referenceCount(), count);  // the caller keeps its handle
    // The payload element under 406.
    GObjectPtr payload(new GStringAttribute("settings", 1));
    page.sharePayload(payload);
    EXPECT_EQ(payload->id(), pipeline::kStoredPayloadId);
    // The payload counts as an entry beside the one command, giving 2; after payloadRef() has
    // fetched it the count is 1 again.
    EXPECT_EQ(page.entries(), 2u);
    GObjectPtr back = page.payloadRef();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isA(), classid::GStringAttribute);
    EXPECT_EQ(page.entries(), 1u);
}

TEST_F(CommandCompositeOnDiskTest, APeripheralTakesEachElementAndChangedOnesAreWrittenBack) {
    // On the heap because processCommand hands the page back and result then owns it; resetting
    // result destroys the page and, with it, the file.
    auto* page = new GCommandCompositeOnDisk(file(), 1, 0);
    for (const char* t : {"one", "Two", "three"}) page->insertRef(GObjectPtr(bytesCommand(t)));
    // Closed first, so that both the replay and the later texts() start from a closed composite.
    page->close();
    ShoutingPeripheral peripheral;
    GCommandPtr result(peripheral.processCommand(page));
    EXPECT_EQ(result.get(), page);
    // "Two" is missing because it already starts with a capital; it keeps its place in the page
    // unchanged.
    EXPECT_EQ(peripheral.seen, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(texts(*page), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(page->elementStore().state(), MPersistentCompositeOnDisk::kClosed);  // closed again after iterating
    EXPECT_TRUE(fs::exists(dir_ / "page.bin"));
    result.reset();
    EXPECT_FALSE(fs::exists(dir_ / "page.bin"));
}

TEST_F(CommandCompositeOnDiskTest, ThePayloadNamesTheFontDatabaseToReload) {
    // Static because the reloader below captures nothing and could not name a local variable
    // otherwise.
    static std::vector<std::pair<uint32_t, std::u16string>> calls;
    calls.clear();
    GCommandCompositeOnDisk::setFontReloader(
        [](uint32_t handle, const RWWString& path) {
            calls.emplace_back(handle, path.str());
            return true;
        });
    struct Case {
        const char* path;
        const char* device;
        bool reloads;
        uint32_t handle;
    };
    // A reload needs a non-empty path and a device text that is a hexadecimal number fitting 32
    // bits: "1A2B" gives 0x1A2B, "xyz" has no hex digits, and the nine digits of "123456789" are
    // one too many. A payload without any path element counts like an empty path.
    const Case cases[] = {
        {"fonts.db", "1A2B", true, 0x1A2B}, {"fonts.db", "", false, 0}, {"", "1A2B", false, 0},
        {"fonts.db", "xyz", false, 0},     {"fonts.db", "123456789", false, 0}, {nullptr, "1A2B", false, 0},
    };
    for (const Case& c : cases) {
        // Cleared before the page is built, so the count covers construction, insertion and
        // iteration together: one reload at most for each page.
        calls.clear();
        auto* payload = new MPersistentComposite(246);
        if (c.path) payload->insert(new GStringAttribute(c.path, pipeline::kFontDatabasePathId));
        payload->insert(new GStringAttribute(c.device, pipeline::kFontDatabaseDeviceId));
        GCommandCompositeOnDisk page(payload, file(), 1, 0);
        page.insertRef(GObjectPtr(bytesCommand("x")));
        EXPECT_EQ(texts(page).size(), 1u);
        // An ASSERT, since calls[0] is read next.
        ASSERT_EQ(calls.size(), c.reloads ? 1u : 0u) << c.device;
        if (c.reloads) {
            EXPECT_EQ(calls[0].first, c.handle);
            EXPECT_EQ(calls[0].second, u"fonts.db");
        }
    }
}

TEST_F(CommandCompositeOnDiskTest, AfterClosingTheErrorStateIsTheOneCachedAtClosing) {
    // The folder does not exist, so the store fails from the start; the error has to be reported
    // both before close() and after it, when only the cached state is left.
    GCommandCompositeOnDisk bad(file("missing/folder/page.bin"), 1, 0);
    EXPECT_NE(bad.hasError(), 0);
    bad.close();
    EXPECT_NE(bad.hasError(), 0);
    GCommandCompositeOnDisk good(file(), 1, 0);
    good.insertRef(GObjectPtr(bytesCommand("x")));
    good.close();
    EXPECT_EQ(good.hasError(), 0);
}

TEST_F(CommandCompositeOnDiskTest, ARestoredCompositeSharesTheStoreButNeverRemovesTheFile) {
    std::vector<uint8_t> stored;
    // Two objects name one file here. The original removes it when destroyed, the restored one has
    // removeFile() 0, so deleting restored first must leave the file and deleting page must take
    // it away.
    auto* page = new GCommandCompositeOnDisk(file(), 1, 9);
    page->insertRef(GObjectPtr(bytesCommand("kept")));
    {
        RWMemorySink sink;
        {
            RWbostream s(sink);
            recursiveSaveOn(s, page);
            // Flushed, and the stream then ended by its scope, before the sink's bytes are read.
            s.flush();
        }
        stored = sink.bytes();
    }
    RWbistream r(stored.data(), stored.size());
    auto* restored = dynamic_cast<GCommandCompositeOnDisk*>(recursiveRestoreFrom(r));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->elementStore().removeFile(), 0);
    // The element is read through the restored composite while the original still exists.
    EXPECT_EQ(texts(*restored), (std::vector<std::string>{"kept"}));
    delete restored;
    EXPECT_TRUE(fs::exists(dir_ / "page.bin"));
    delete page;
    EXPECT_FALSE(fs::exists(dir_ / "page.bin"));
}

}  // namespace
