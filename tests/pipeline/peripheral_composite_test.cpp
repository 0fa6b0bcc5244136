// The composite peripheral: the children a document start freezes, stops
// at error and no-op commands, scale factors, layout flags, the monochrome
// question, children and parents, the merged configuration, copies and the
// stored form.
#include "chain_test_support.h"

#include "classlib/persist.h"
#include "framework/configuration.h"
#include "graphics/state.h"
#include "pipeline/peripheral_composite.h"

namespace {

using namespace chaintest;
using namespace graphicstest;

// The stages write what they see into the global g_events, which the tests compare as the order of
// calls. It is cleared before each test, and again before the base class's TearDown so that its
// strings are released by then.
class CompositeTest : public HeapBalanceTest {
protected:
    void SetUp() override {
        HeapBalanceTest::SetUp();
        g_events.clear();
    }
    void TearDown() override {
        g_events.clear();
        HeapBalanceTest::TearDown();
    }

    // A composite of three recording stages a, b and c.
    void build(GPeripheralComposite& composite) {
        // The composite takes the stages over; the fixture only remembers their addresses so that
        // tests can change their behaviour later. Addresses are appended, so a test that builds a
        // second composite has to empty the list first.
        for (const char* name : {"a", "b", "c"}) {
            auto* stage = new RecordingStage(name);
            stages.push_back(stage);
            composite.insert(stage);
        }
    }

    // Hands the command to the composite; the answer is held.
    static GCommandPtr run(GPeripheral& peripheral, GCommand* cmd) { return GCommandPtr(peripheral.processCommand(cmd)); }

    // Not owned: an entry is dead as soon as its composite, or the test itself, has deleted the
    // stage.
    std::vector<RecordingStage*> stages;
    ChainClassScope classes;
};

TEST_F(CompositeTest, DocumentStartGoesToEveryActiveChildWhateverTheyAnswer) {
    GPeripheralComposite composite;
    build(composite);
    // Unlike a page start, a document start is not stopped by a no-op answer. The answer of a
    // becomes the input of b and c, which is why they log noCommand, and it is also what the
    // caller gets. All three still belong to the document.
    stages[0]->holdBackOn = classid::GDocumentStart;  // answers a no-op command
    GCommandPtr result = run(composite, new GDocumentStart);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->isA(), classid::GNoCommand);
    EXPECT_EQ(g_events, (Log{"a:documentStart", "b:noCommand", "c:noCommand"}));
    EXPECT_EQ(composite.activeChildCount(), 3u);
}

TEST_F(CompositeTest, ChildrenThatLeaveAtDocumentStartStayOutOfTheDocument) {
    GPeripheralComposite composite;
    build(composite);
    // b drops out while it handles the document start, so the list for the document is settled
    // only after the children were asked: a and c remain, in their order.
    stages[1]->dropOutOfDocuments = true;
    run(composite, new GDocumentStart);
    ASSERT_EQ(composite.activeChildCount(), 2u);
    EXPECT_EQ(composite.activeChildAt(0), stages[0]);
    EXPECT_EQ(composite.activeChildAt(1), stages[2]);

    // Activated again during the document, b still is not asked.
    stages[1]->activate();
    g_events.clear();
    run(composite, new GPageStart);
    EXPECT_EQ(g_events, (Log{"a:pageStart", "c:pageStart"}));

    g_events.clear();
    run(composite, new GDocumentEnd);
    EXPECT_EQ(g_events, (Log{"a:documentEnd", "c:documentEnd"}));
    // The document end empties the list after the children have seen the command.
    EXPECT_EQ(composite.activeChildCount(), 0u);

    // The next document starts with every active child again.
    stages[1]->dropOutOfDocuments = false;
    run(composite, new GDocumentStart);
    EXPECT_EQ(composite.activeChildCount(), 3u);
}

TEST_F(CompositeTest, ErrorAndNoOpCommandsStopTheRemainingChildren) {
    struct Case {
        const char* what;
        bool fail;
        RWCollectableId expected;
    };
    for (const Case& c : {Case{"error", true, classid::GErrorCommand}, Case{"held back", false, classid::GNoCommand}}) {
        SCOPED_TRACE(c.what);
        GPeripheralComposite composite;
        // The composite of the previous round has destroyed its stages, so stages[1] would
        // otherwise point at a dead object.
        stages.clear();
        build(composite);
        // Needed before the page start, since a composite without a started document passes
        // commands to no child.
        run(composite, new GDocumentStart);
        if (c.fail) {
            stages[1]->failOn = classid::GPageStart;
            stages[1]->failStatus = 7;
        } else {
            stages[1]->holdBackOn = classid::GPageStart;
        }
        g_events.clear();
        GCommandPtr result = run(composite, new GPageStart);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->isA(), c.expected);
        if (c.fail) {
            EXPECT_EQ(static_cast<GErrorCommand*>(result.get())->errorCode(), 7);
        }
        // c is missing: the answer of b, error or no-op, ends the round and is returned to the
        // caller. The failure status 7 arrives as the error code.
        EXPECT_EQ(g_events, (Log{"a:pageStart", "b:pageStart"}));
        run(composite, new GDocumentEnd);
    }
}

TEST_F(CompositeTest, CommandsBeforeAnyDocumentStartReachNoChild) {
    GPeripheralComposite composite;
    build(composite);
    // The page start comes back as it was, without an error, because no child has been taken into
    // a document yet.
    GCommandPtr result = run(composite, new GPageStart);
    EXPECT_EQ(result->isA(), classid::GPageStart);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(composite.processCommand(nullptr), nullptr);
}

TEST_F(CompositeTest, ScaleFactorsMultiplyOverActiveChildrenAndStopAtZero) {
    const GReal zero(int32_t{0}), one(int32_t{1}), two(int32_t{2}), three(int32_t{3}), half(0.5f);
    struct Case {
        const char* what;
        std::vector<std::pair<GReal, GReal>> factors;
        std::vector<bool> active;
        std::pair<GReal, GReal> product;
        size_t asked;
    };
    // The factors are multiplied pair by pair: 2 * 0.5 = 1 and 3 * 1 = 3. A pair of zeros ends the
    // round, so the second child is not asked. Negative zero does not end it: both children are
    // asked, and -0 * 2 stays -0.
    const Case cases[] = {
        {"product", {{two, three}, {half, one}}, {true, true}, {one, three}, 2},
        {"zero stops", {{zero, zero}, {two, two}}, {true, true}, {zero, zero}, 1},
        {"inactive skipped", {{two, three}, {two, two}}, {true, false}, {two, three}, 1},
        {"negative zero goes on", {{GReal(-0.0f), zero}, {two, two}}, {true, true}, {GReal(-0.0f), zero}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        GPeripheralComposite composite;
        for (size_t i = 0; i < c.factors.size(); ++i) {
            auto* stage = new RecordingStage("s");
            stage->factors = c.factors[i];
            // Switched off before it is inserted; the composite must neither ask it nor use its
            // factors.
            if (!c.active[i]) stage->deactivate();
            composite.insert(stage);
        }
        uint32_t word = 0;
        const auto product = composite.scaleFactors(nullptr, nullptr, 1, &word);
        // Compared by bits, because -0.0 == 0.0 would hide a lost sign.
        EXPECT_EQ(product.first.bits(), c.product.first.bits());
        EXPECT_EQ(product.second.bits(), c.product.second.bits());
        EXPECT_EQ(g_events.size(), c.asked);
    }
}

// A stage that hands the page on as settings of its own id (a layout's
// sheet), and notes the id of the settings it is asked about.
class HandingStage : public RecordingStage {
public:
    HandingStage(const char* name, uint32_t handsOn) : RecordingStage(name), handsOn_(handsOn) {}
    std::pair<GReal, GReal> scaleFactors(GState* document, GState* page, int32_t number, uint32_t* word) override {
        // Logged before the base class adds its own entry, so each child that is asked leaves two
        // events. A null page is noted as 0.
        g_events.push_back(name().str() + ":asked about " + std::to_string(page ? page->id() : 0));
        return RecordingStage::scaleFactors(document, page, number, word);
    }
    GState* pageAttributesPassedOn(GState*, GState*, int32_t) override {
        // With handsOn_ 0 the stage answers null, which means that it leaves the page as it is.
        return handsOn_ ? new GState(handsOn_) : nullptr;
    }

private:
    uint32_t handsOn_;
};

// Each child is asked about the page as the active children before it
// hand it on; the settings handed on are the composite's to release (the
// heap balances).
TEST_F(CompositeTest, EachChildIsAskedAboutThePageAsTheChildrenBeforeItHandItOn) {
    GPeripheralComposite composite;
    composite.insert(new HandingStage("a", 0));
    composite.insert(new HandingStage("b", 901));
    // Switched off, so it is not asked and its 902 never replaces the page either.
    auto* off = new HandingStage("c", 902);
    off->deactivate();
    composite.insert(off);
    composite.insert(new HandingStage("d", 903));
    composite.insert(new HandingStage("e", 0));
    GState page(256);
    uint32_t word = 0;
    composite.scaleFactors(nullptr, &page, 1, &word);
    // a changes nothing, so b still sees 256. b hands on 901, which d sees because c is skipped,
    // and d replaces it with 903 for e. A child is asked first and hands on afterwards, so it
    // never sees its own settings.
    EXPECT_EQ(g_events, (Log{"a:asked about 256", "a:scaleFactors", "b:asked about 256", "b:scaleFactors",
                             "d:asked about 901", "d:scaleFactors", "e:asked about 903", "e:scaleFactors"}));
}

TEST_F(CompositeTest, LayoutFlagsAndMonochromeAnswersCombineTheChildren) {
    GPeripheralComposite composite;
    build(composite);
    EXPECT_EQ(composite.layoutFlags(), 0u);
    EXPECT_EQ(composite.allowsMonochromeSurface(), 1);
    // Active children's flags are combined with OR: 0x04 | 0x0A = 0x0E. The 0x20 of c is left out
    // because c is switched off.
    stages[0]->flags = 0x04;
    stages[1]->flags = 0x0A;
    stages[2]->flags = 0x20;
    stages[2]->deactivate();
    stages[2]->monochrome = 0;  // counts although inactive
    EXPECT_EQ(composite.layoutFlags(), 0x0Eu);
    // One refusal is enough, and for this question inactive children count as well, unlike for the
    // layout flags.
    EXPECT_EQ(composite.allowsMonochromeSurface(), 0);
    EXPECT_EQ(GPeripheralComposite().layoutFlags(), 0u);
}

TEST_F(CompositeTest, OnlyPeripheralsBecomeChildrenAndKnowTheirParent) {
    GPeripheralComposite composite;
    // insert() takes ownership even of an object it refuses, so the caller must not use or delete
    // it afterwards. A null is simply ignored.
    composite.insert(new GStringAttribute("not a peripheral", 5));  // let go
    composite.insert(nullptr);
    EXPECT_EQ(composite.childCount(), 0u);
    build(composite);
    ASSERT_EQ(composite.childCount(), 3u);
    EXPECT_EQ(stages[1]->parentCount(), 1u);
    EXPECT_EQ(stages[1]->parentAt(0), &composite);

    // remove() takes the parent link off and gives the child back to the caller, who now has to
    // delete it.
    GObject* removed = composite.remove(stages[1]);
    ASSERT_EQ(removed, stages[1]);
    EXPECT_EQ(stages[1]->parentCount(), 0u);
    EXPECT_EQ(composite.childCount(), 2u);
    delete removed;
    RecordingStage stranger("x");
    // An object that is not a child gives null and is left alone, which matters here because
    // stranger lives on the stack.
    EXPECT_EQ(composite.remove(&stranger), nullptr);

    // The first match in child order is returned: b is already gone, so a comes before c, though
    // both have the same class.
    GObject* byClass = composite.removeByClass(kRecordingStageId);
    EXPECT_EQ(byClass, stages[0]);
    delete byClass;
    // Holds c across clear(), which lets the children go; without the handle the parent count
    // below would be read from a deleted object.
    GObjectPtr keep(stages[2]);
    composite.clear();
    EXPECT_EQ(composite.childCount(), 0u);
    EXPECT_EQ(stages[2]->parentCount(), 0u);
}

TEST_F(CompositeTest, MergedConfigurationFollowsChildrenUpToTheRoot) {
    // Three levels, root, middle and leaf, so that a change at the leaf has to pass through a
    // composite before it reaches the root.
    GPeripheralComposite root;
    auto* middle = new GPeripheralComposite;
    root.insert(middle);
    auto* leaf = new RecordingStage("leaf");
    middle->insert(leaf);

    auto* ownPart = new GConfiguration(198);
    ownPart->insert(new GValueAttribute(1, 500));
    root.setConfiguration(ownPart);
    EXPECT_NE(root.configuration()->findById(500), nullptr);

    // A setting given to the leaf later reaches the root's merged view.
    auto* leafConfiguration = new GConfiguration(198);
    leafConfiguration->insert(new GValueAttribute(2, 501));
    // The leaf is already in the tree, so setting its configuration must rebuild the merged one of
    // middle and then that of root.
    leaf->setConfiguration(leafConfiguration);
    EXPECT_NE(middle->configuration()->findById(501), nullptr);
    EXPECT_NE(root.configuration()->findById(501), nullptr);

    // Removing middle has to rebuild root's merged configuration as well, or setting 501 would
    // remain visible without the child it came from.
    GObject* removed = root.remove(middle);
    ASSERT_EQ(removed, middle);
    EXPECT_EQ(root.configuration()->findById(501), nullptr);
    delete removed;

    // takeConfiguration hands the own part back and installs an empty one.
    // (A copy: the merged configuration still held the own part.)
    GConfiguration* taken = root.takeConfiguration();
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(taken->findById(500), nullptr);
    // After the own part is taken, 500 must vanish from the merged view too. The caller owns the
    // returned object and deletes it.
    EXPECT_EQ(root.configuration()->findById(500), nullptr);
    delete taken;
}

TEST_F(CompositeTest, FullConstructorKeepsTheGivenSettingsAsItsOwn) {
    auto* configuration = new GConfiguration(198);
    configuration->insert(new GValueAttribute(3, 600));
    auto* defaults = new GState(0);
    defaults->insert(new GValueAttribute(4, 601));
    GPeripheralComposite composite("root", defaults, configuration, 9);
    // Inserting a child makes the composite merge its settings anew. The given configuration and
    // default state must stay its own parts, by address and with their content, and the merged
    // view must contain them.
    composite.insert(new RecordingStage("a"));  // a rebuild
    EXPECT_EQ(composite.localConfiguration(), configuration);
    EXPECT_NE(configuration->findById(600), nullptr) << "the caller's configuration must survive a rebuild";
    EXPECT_NE(composite.configuration()->findById(600), nullptr);
    EXPECT_EQ(composite.localDefaultState(), defaults);
    // The state came in with id 0; the constructor gives it the id of a peripheral state.
    EXPECT_EQ(defaults->id(), 243u);
    // reset() builds the current state from the defaults, so 601 has to turn up there.
    composite.reset();
    ASSERT_NE(composite.currentState(), nullptr);
    EXPECT_NE(composite.currentState()->findById(601), nullptr);
}

TEST_F(CompositeTest, CopiesShareChildrenButNotTheMergedConfiguration) {
    GPeripheralComposite source;
    build(source);
    auto* copy = static_cast<GPeripheralComposite*>(source.copy());
    ASSERT_NE(copy, nullptr);
    // copy() shares the child objects, but the list of children and the merged configuration
    // belong to each composite. Adding d to the copy must therefore change neither the entries nor
    // the child count of the source.
    EXPECT_EQ(copy->childAt(0), stages[0]);
    EXPECT_NE(copy->configuration(), source.configuration());
    const uint32_t sourceEntries = source.configuration()->entries();
    copy->insert(new RecordingStage("d"));
    EXPECT_EQ(source.configuration()->entries(), sourceEntries);
    EXPECT_EQ(source.childCount(), 3u);
    // The shared children must survive this, since the source still uses them and is copied again
    // below.
    delete copy;

    GObjectPtr deep(source.deepCopy());
    auto* deepCopy = dynamic_cast<GPeripheralComposite*>(deep.get());
    ASSERT_NE(deepCopy, nullptr);
    ASSERT_EQ(deepCopy->childCount(), 3u);
    // deepCopy() makes children of its own, with the same names, whose parent is the new composite
    // and not the source.
    EXPECT_NE(deepCopy->childAt(0), stages[0]);
    EXPECT_EQ(deepCopy->childAt(0)->name(), RWCString("a"));
    EXPECT_EQ(deepCopy->childAt(0)->parentAt(0), deepCopy);
    EXPECT_NE(deepCopy->localCurrentState(), source.localCurrentState());
}

TEST_F(CompositeTest, StoredFormRestoresChildrenAndTheirParentOnEveryCarrier) {
    for (Carrier carrier : kCarriers) {
        SCOPED_TRACE(carrierName(carrier));
        // A name, an id and an add-on mode other than the default ones, so the restored values
        // cannot be there by chance.
        GPeripheralComposite composite("root", nullptr, nullptr, 353, 64, 0, 1);
        composite.insert(new RecordingStage("a"));
        composite.insert(new RecordingStage("b"));
        auto* ownPart = new GConfiguration(198);
        ownPart->insert(new GValueAttribute(1, 500));
        composite.setConfiguration(ownPart);

        // The children name the composite that is still being restored:
        // an expected cycle, repaired by the composite, not a damaged store.
        static int reports;
        reports = 0;
        // Counts the reported errors instead of showing them, and only around the round trip; the
        // earlier observer is put back before the first check, as a failing ASSERT would leave the
        // test at once.
        RWErrorObserver previous = rwSetErrorObserver([](RWErrorKind, const char*) { ++reports; });
        GObjectPtr restored = roundTrip(carrier, composite);
        rwSetErrorObserver(previous);
        EXPECT_EQ(reports, 0);
        auto* copy = dynamic_cast<GPeripheralComposite*>(restored.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->name(), RWCString("root"));
        EXPECT_EQ(copy->id(), 353u);
        EXPECT_EQ(copy->addOnMode(), 1);
        ASSERT_EQ(copy->childCount(), 2u);
        EXPECT_EQ(copy->childAt(1)->name(), RWCString("b"));
        for (uint32_t i = 0; i < 2; ++i) {
            // Exactly one parent: the link must be neither lost nor entered twice when the
            // composite repairs it.
            ASSERT_EQ(copy->childAt(i)->parentCount(), 1u);
            EXPECT_EQ(copy->childAt(i)->parentAt(0), copy);
        }
        EXPECT_NE(copy->configuration()->findById(500), nullptr);
        // The list frozen by a document start is not part of the stored form; it stays empty until
        // the next one.
        EXPECT_EQ(copy->activeChildCount(), 0u);
    }
}

TEST_F(CompositeTest, TruncatedStoredFormGivesNoObject) {
    GPeripheralComposite composite("root", nullptr, nullptr, 1);
    composite.insert(new RecordingStage("a"));
    for (Carrier carrier : kCarriers) {
        SCOPED_TRACE(carrierName(carrier));
        Bytes bytes = storeObject(carrier, &composite);
        // Makes sure that the three cuts differ and leave some bytes: for 17 bytes they would be
        // 5, 8 and 14.
        ASSERT_GT(bytes.size(), 16u);
        // An early, a middle and a very late cut, so the data can end at different stages of the
        // restore. Each must give null, and the fixture's heap check also covers what had been
        // restored up to the cut.
        for (size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 3}) {
            Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            RWCollectable* restored = restoreObject(carrier, part);
            EXPECT_EQ(restored, nullptr) << "cut at " << cut;
            delete restored;
        }
    }
}

}  // namespace
