// Job and page settings reach the document state as the printer needs them.
#include <gtest/gtest.h>

#include <memory>

#include "driver/driver_ids.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/persistent_association.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "postscript/ps_settings.h"
#include "support/ghostscript_check.h"

using namespace postscript;

namespace {

// Builds a settings tree for one test. The Tree owns its root and get() only lends the pointer, so
// a Tree must outlive the apply call that reads it.
struct Tree {
    std::unique_ptr<GObject> root;
    explicit Tree(bool configuration = false) {
        if (configuration)
            root = std::make_unique<GConfiguration>();
        else
            root = std::make_unique<GAttributeComposite>(1u);
    }
    // Takes the id first, while GValueAttribute takes the value first, and returns the tree so
    // that calls can be chained.
    Tree& value(uint32_t id, int16_t v) {
        root->insert(new GValueAttribute(v, id));
        return *this;
    }
    GObject* get() { return root.get(); }
};

// Builds a keyed list under the given id. The narrowing to int16_t keeps the tray codes used here
// positive: 0xFD stays 253 and 0xFF stays 255. Keys and values carry attribute id 0, because an
// entry is found by its key's value.
MAssociationList* list(uint32_t id, std::initializer_list<std::pair<int, int>> pairs) {
    auto* l = new MAssociationList(id);
    for (auto [key, value] : pairs)
        l->insert(new MPersistentAssociation(new GValueAttribute(int16_t(key), 0u), new GValueAttribute(int16_t(value), 0u)));
    return l;
}

// Returns the pending setpagedevice block. Writing also uses up what was pending, so a second call
// shows only what changed since the first. Several tests below rely on this.
std::string pageDevice(DocumentState& state) {
    std::string out;
    state.writePageDevice(out);
    return out;
}

// A4 at 600 dpi, paper id 9, with a media type.
GMedia* a4(const char* type) {
    // The sizes are in dots: at 600 dpi, 4960 x 7016 is 595.2 x 841.92 points, which the tests
    // expect rounded to 595 x 842. The margins of 100 on both sides leave the printable 4760 x
    // 6816.
    return new GMedia("A4", GShortPair(4960, 7016), GShortPair(4760, 6816), GShortPair(100, 100), 0, 9, 600, 600,
                      driver::kAttrPageMedia, 0, nullptr, type);
}

}  // namespace

TEST(PostScriptSettings, DocumentStartDefaults) {
    Tree job;
    DocumentState state;
    // An empty job with a null configuration must still give a complete block, with 600 dpi, one
    // copy and simplex.
    const JobChoices choices = applyDocumentSettings(state, {job.get(), nullptr});
    EXPECT_EQ(choices.raw, 0);
    EXPECT_EQ(state.binary, 0);
    EXPECT_EQ(state.renderingPending, 1);
    EXPECT_EQ(pageDevice(state),
              "[{\r\n<</DeferredMediaSelection true\r\n/HWResolution [600 600]\r\n/PreRenderingEnhance false\r\n"
              "/NumCopies 1\r\n/Collate false\r\n/Duplex false\r\n/PostRenderingEnhance true\r\n/EconoMode false\r\n"
              ">> setpagedevice\r\n} stopped cleartomark\r\n");
}

TEST(PostScriptSettings, DocumentStartFromTheJob) {
    Tree job;
    // kAsciiData 0 asks for binary data, so binary becomes 1 below. Without the setting it stays
    // 0, as the defaults test shows.
    job.value(setting::kAsciiData, 0).value(driver::kAttrDocumentCopies, 3).value(driver::kAttrDuplex, 2).value(driver::kAttrSurfaceColor, 0);
    job.value(setting::kErrorHandler, 1).value(driver::kAttrNoRenderingSetup, 1).value(driver::kAttrSetupLine1, 4);
    // The resolution is nested in a group of its own rather than set directly on the job's root.
    auto* group = new GAttributeComposite(objectid::kResolutionGroup);
    group->insert(new GValueAttribute(300, objectid::kResolutionX));
    group->insert(new GValueAttribute(300, objectid::kResolutionY));
    job.root->insert(group);
    Tree configuration(true);
    auto* lines = new MAssociationList(setting::kSetupLine1List);
    // The job holds only the number 4. The configuration's list turns that key into the text
    // expected in setupLine1.
    lines->insert(new MPersistentAssociation(new GValueAttribute(4, 0u), new GStringAttribute("% line four", 0u)));
    configuration.root->insert(lines);
    DocumentState state;
    const JobChoices choices = applyDocumentSettings(state, {job.get(), configuration.get(), false, false, true});
    EXPECT_EQ(state.binary, 1);
    EXPECT_EQ(state.cmykModel, 1);
    EXPECT_EQ(choices.colour, 1);
    EXPECT_EQ(state.errorHandler, 1);
    // The job's attribute is a negative one, so its 1 turns the rendering setup off.
    EXPECT_EQ(state.renderingSetup, 0);
    EXPECT_EQ(state.setupLine1, "% line four");
    EXPECT_EQ(choices.resolutionX, 300);
    const std::string block = pageDevice(state);
    EXPECT_NE(block.find("/HWResolution [300 300]\r\n"), std::string::npos);
    // Three document copies come out collated, whereas the defaults test has one copy with Collate
    // false.
    EXPECT_NE(block.find("/NumCopies 3\r\n/Collate true\r\n/Duplex true /Tumble false\r\n"), std::string::npos);

    // Channel mode 1 makes the job raw. That overrides kAsciiData 0, which gave binary output
    // above, and leaves DeferredMediaSelection out of the block. The negative setting still
    // applies.
    Tree raw;
    raw.value(driver::kAttrChannelMode, 1).value(setting::kAsciiData, 0).value(setting::kNegative, 1);
    DocumentState rawState;
    EXPECT_EQ(applyDocumentSettings(rawState, {raw.get(), nullptr}).raw, 1);
    EXPECT_EQ(rawState.binary, 0);
    EXPECT_EQ(rawState.negative, 1);
    EXPECT_EQ(pageDevice(rawState).find("DeferredMediaSelection"), std::string::npos);
}

TEST(PostScriptSettings, PageStartSizesSourcesAndTypes) {
    Tree configuration(true);
    // Covers three kinds of tray code: 0xFD gives manual feed with MediaPosition 3, the plain code
    // 4 gives MediaPosition 4, and 0xFF writes no MediaPosition at all.
    configuration.root->insert(list(driver::setting::kTrayMap, {{1, 0xFD}, {2, 4}, {3, 0xFF}}));
    Tree job;
    Tree page;
    page.value(objectid::kOrientation, 90).value(driver::kAttrFirstTray, 1).value(driver::kAttrPageCopies, 2);
    page.root->insert(a4("Glossy (photo)"));
    DocumentState state;
    PreviousPage previous;
    applyPageSettings(state, page.get(), job.get(), configuration.get(), previous);
    // Orientation 90 swaps A4's 595 x 842 to 842 x 595, and the parentheses in the media type are
    // escaped inside the PostScript string. The two page copies are not collated.
    EXPECT_EQ(pageDevice(state),
              "[{\r\n<</PageSize [842 595] /ImagingBBox null\r\n/MediaType (Glossy \\(photo\\))\r\n"
              "/ManualFeed true\r\n/MediaPosition 3\r\n/NumCopies 2\r\n/Collate false\r\n"
              ">> setpagedevice\r\n} stopped cleartomark\r\n");
    // The same choices again change nothing; a known source moves the tray.
    applyPageSettings(state, page.get(), job.get(), configuration.get(), previous);
    EXPECT_EQ(state.pageDevicePending, 1);  // the page copies are written again
    // The same state and previous are passed again, so an unchanged size is not repeated.
    EXPECT_EQ(pageDevice(state).find("PageSize"), std::string::npos);
    Tree second;
    second.value(driver::kAttrFirstTray, 2);
    applyPageSettings(state, second.get(), job.get(), configuration.get(), previous);
    EXPECT_NE(pageDevice(state).find("/ManualFeed false\r\n/MediaPosition 4\r\n"), std::string::npos);
    Tree third;
    third.value(driver::kAttrFirstTray, 3);
    applyPageSettings(state, third.get(), job.get(), configuration.get(), previous);
    EXPECT_EQ(pageDevice(state).find("MediaPosition"), std::string::npos);
}

TEST(PostScriptSettings, WithoutMediaThePageIsLetterAndLandscapeMayRotate) {
    Tree job, page, configuration(true);
    page.value(objectid::kOrientation, 270);
    DocumentState state;
    PreviousPage previous;
    applyPageSettings(state, page.get(), job.get(), configuration.get(), previous);
    // Letter is 612 x 792 points, and orientation 270 swaps it because this page does not set
    // kLandscapeRotates.
    EXPECT_EQ(state.pageWidth, 792);
    EXPECT_EQ(state.pageHeight, 612);
    Tree rotating;
    rotating.value(objectid::kOrientation, 270).value(setting::kLandscapeRotates, 1);
    // The media sits on the job, not the page, so this also checks that the page start falls back
    // to the job's media.
    job.root->insert(a4(nullptr));
    DocumentState turned;
    applyPageSettings(turned, rotating.get(), job.get(), configuration.get(), previous);
    EXPECT_EQ(turned.landscapeRotates, 1);
    // The configuration has no paper list, so paper 9 has no entry and the page turns:
    // landscapeRotates is 1 and the size stays upright at 595 x 842 instead of being swapped.
    EXPECT_EQ(turned.pageWidth, 595);
    EXPECT_EQ(turned.pageHeight, 842);
}

// A landscape page turns when its paper (A4, paper id 9) has no entry in
// the paper list or an entry whose code is 16384 or more; the entry's code
// is a value's or a selection string's, and a selection string past the
// selection codes is no entry.
TEST(PostScriptSettings, LandscapeRotatesByThePapersEntryInThePaperList) {
    struct Case {
        const char* name;
        GObject* entry;  // for paper 9; null: the list lacks it
        int rotates;
    };
    // The limit is 16384, which is also 0x4000. A value of 0 is still an entry and does not turn
    // the page, unlike a missing one. A plain text has no code and counts as missing.
    const Case cases[] = {
        {"no entry", nullptr, 1},
        {"a value", new GValueAttribute(26, 0u), 0},
        {"a value of 0", new GValueAttribute(0, 0u), 0},
        {"a value of 16384", new GValueAttribute(16384, 0u), 1},
        {"a selection", new GSelectionString("A4", 26), 0},
        {"a selection past the selection codes", new GSelectionString("A4", 0x4000), 1},
        {"a text", new GStringAttribute("A4", 0u), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree job, page, configuration(true);
        auto* papers = new MAssociationList(driver::setting::kPaperList);
        // Paper 1 keeps the list from being empty. A lookup that ignored the key would find code 2
        // and wrongly give 0 in the "no entry" case.
        papers->insert(new MPersistentAssociation(new GValueAttribute(1, 0u), new GSelectionString("LETTER", 2)));
        if (c.entry) papers->insert(new MPersistentAssociation(new GValueAttribute(9, 0u), c.entry));
        configuration.root->insert(papers);
        // Both settings matter: without kLandscapeRotates a landscape page has its width and
        // height swapped instead.
        page.value(objectid::kOrientation, 90).value(setting::kLandscapeRotates, 1);
        page.root->insert(a4(nullptr));
        DocumentState state;
        PreviousPage previous;
        applyPageSettings(state, page.get(), job.get(), configuration.get(), previous);
        EXPECT_EQ(state.landscapeRotates, c.rotates);
    }
}

// A page's own duplex and copies hold for that page alone: the page after it
// goes back to the document's (the page settings keep the earlier page's
// values; only the page start's own settings say the page has its own).
TEST(PostScriptSettings, APagesOwnDuplexAndCopiesHoldForThatPageAlone) {
    Tree configuration(true), job;
    job.value(driver::kAttrDuplex, 1).value(driver::kAttrDocumentCopies, 1);
    DocumentState state;
    state.setDuplex(1);
    state.setNumCopies(1);
    // The result is dropped on purpose: this clears the document's own duplex and copies, so the
    // blocks checked later hold only what the pages change.
    pageDevice(state);
    PreviousPage previous;
    // page stands for the settings in force, which may hold values left from earlier pages, and
    // own for what this page start set itself.
    Tree page, own;
    page.value(driver::kAttrPageCopies, 2).value(driver::kAttrDuplex, 0);
    own.value(driver::kAttrPageCopies, 2).value(driver::kAttrDuplex, 0);
    applyPageSettings(state, page.get(), job.get(), configuration.get(), previous, own.get());
    std::string written = pageDevice(state);
    EXPECT_NE(written.find("/NumCopies 2"), std::string::npos) << written;
    EXPECT_NE(written.find("/Duplex false"), std::string::npos) << written;
    Tree next, nextOwn;
    // Duplex 0 is left over from the page before and is missing from nextOwn, so the job's duplex
    // 1 must win and "/Duplex true" is written. The copies are the page's own and go from 2 back
    // to 1.
    next.value(driver::kAttrPageCopies, 1).value(driver::kAttrDuplex, 0);
    nextOwn.value(driver::kAttrPageCopies, 1);
    applyPageSettings(state, next.get(), job.get(), configuration.get(), previous, nextOwn.get());
    written = pageDevice(state);
    EXPECT_NE(written.find("/NumCopies 1"), std::string::npos) << written;
    EXPECT_NE(written.find("/Duplex true"), std::string::npos) << written;
    // A third page like it changes nothing.
    applyPageSettings(state, next.get(), job.get(), configuration.get(), previous, nextOwn.get());
    written = pageDevice(state);
    // With the page's own settings passed, unchanged copies are not written again, unlike the
    // repeated page in the test of sizes and sources, which passes none.
    EXPECT_EQ(written.find("NumCopies"), std::string::npos) << written;
    EXPECT_EQ(written.find("Duplex"), std::string::npos) << written;
}
