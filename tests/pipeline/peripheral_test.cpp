// The peripheral base: double dispatch of every command and graphic kind,
// job states, merging and dispatching attributes with pending marks,
// errors and composites, the settings states, the owned channel, and the
// stored form with its parent list.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "framework/persistent_composite.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/download_face.h"
#include "graphics/download_header_command.h"
#include "graphics/error_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/job_abort.h"
#include "graphics/no_command.h"
#include "graphics/null_command.h"
#include "graphics/pass_through_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/graphics_test_support.h"
#include "pipeline/peripheral.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"
#include "support/recording_peripheral.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;
using Log = std::vector<std::string>;

// Tests the peripheral base through a recording subclass whose handlers append event names to a
// log and can be told to return a failure status. A test hands a command to process; the log then
// shows which attributes were sent ahead of the command's own handler, and the returned command
// shows whether it passed, was replaced or became an error. Later tests cover states shared
// between copies, owned and borrowed channels, and the stored form. The fixture registers the
// recording class with the class factory, since restoring makes objects by class id, and zeroes
// the shared counters before each test.
constexpr RWCollectableId kRecordingPeripheralId = 0x5C20;

// Records every object that reaches it; a handler can be made to fail.
// Value and string attributes are logged with their id and value.
class RecordingPeripheral : public qvtest::RecordingPeripheral, public Recorder {
public:
    RecordingPeripheral() = default;
    explicit RecordingPeripheral(const char* name) : qvtest::RecordingPeripheral(name) {}

    GObject* newSpecies() const override { return new RecordingPeripheral; }
    GObject* copy() const override { return new RecordingPeripheral(*this); }
    RWCollectableId isA() const override { return kRecordingPeripheralId; }
    static RWCollectable* create() { return new RecordingPeripheral; }

    // The qualified call is needed: an unqualified one would call this function again without end.
    uint16_t record(const std::string& event) override { return qvtest::RecordingPeripheral::record(event); }

    // Disabling the attribute clears its pending mark. With clearsMarks off the mark stays, and
    // the attribute is sent again with the next command. Id 5 with value 1 is logged as
    // "value5=1", and a test that wants this handler to fail sets failOn to exactly that text.
    uint16_t onValueAttribute(GValueAttribute& a) override {
        if (clearsMarks) a.disable();
        return record("value" + std::to_string(a.id()) + "=" + std::to_string(a.value()));
    }
    // The mark is cleared before the event is recorded, so an attribute whose handler reports a
    // failure is not left pending either.
    uint16_t onStringAttribute(GStringAttribute& a) override {
        if (clearsMarks) a.disable();
        return record("string" + std::to_string(a.id()) + "=" + a.value().str());
    }

    bool clearsMarks = true;
};

// Replaces every page end it is given by a null command.
class ReplacingPeripheral : public RecordingPeripheral {
public:
    // The replacement is made before dispatch, so a page end never reaches its handler and leaves
    // no event in the log. The test for null comes first because the class id is read through the
    // pointer.
    GCommandPtr filterCommand(GCommandPtr& cmd) override {
        if (cmd && cmd->isA() == classid::GPageEnd) return GCommandPtr(new GNullCommand);
        return RecordingPeripheral::filterCommand(cmd);
    }
};

// Counts its own destruction and aborts in static members, because a test must still read the
// numbers after a peripheral has deleted the channel. The counts are shared by all instances, so
// the fixture sets them to zero before each test.
class TestChannel : public GOutputChannel {
public:
    TestChannel() : GOutputChannel(RWWString(u"test")) {}
    ~TestChannel() override { ++destroyed; }
    // The unusual status 5 lets a test see that the channel's own answer came back through the
    // peripheral.
    uint16_t abort() override {
        ++aborts;
        return 5;
    }
    static inline int destroyed = 0;
    static inline int aborts = 0;
};

class PeripheralTest : public HeapBalanceTest {
protected:
    void SetUp() override {
        HeapBalanceTest::SetUp();
        // The id given here must be the one isA reports, since a stored object is made again
        // through the creator registered under that id.
        RWClassFactory::addClass(&RecordingPeripheral::create, kRecordingPeripheralId, "RecordingPeripheral");
        TestChannel::destroyed = 0;
        TestChannel::aborts = 0;
        g_attributesDestroyed = 0;
    }
    // The class is taken out of the factory before the base teardown runs, and the next SetUp can
    // add it afresh.
    void TearDown() override {
        RWClassFactory::removeClass("RecordingPeripheral");
        HeapBalanceTest::TearDown();
    }

    // Processes a command the test made and answers the command that came
    // back, held.
    GCommandPtr process(GPeripheral& p, GCommand* cmd) { return GCommandPtr(p.processCommand(cmd)); }

    TestClassScope classes_;
};

// Pairs are written id first, while the attribute's constructor takes the value first. {5, 1}
// therefore becomes id 5 with value 1 and is logged as "value5=1".
GState* documentState(std::initializer_list<std::pair<uint32_t, int16_t>> values) {
    auto* state = new GState;
    for (const auto& [id, value] : values) state->insert(new GValueAttribute(value, id));
    return state;
}

// Same pair order as documentState. An empty list is allowed and gives a bundle that a test can
// fill by hand.
GGraphicBundle* bundleWith(std::initializer_list<std::pair<uint32_t, int16_t>> values) {
    auto* bundle = new GGraphicBundle;
    for (const auto& [id, value] : values) bundle->insert(new GValueAttribute(value, id));
    return bundle;
}

// --- Double dispatch and job states ---------------------------------------------------------

// The handler list drives the declarations, the base definitions and the
// recording peripheral: each of its 56 handlers records an event of its own.
TEST(PeripheralHandlerList, EveryHandlerHasItsOwnEvent) {
    std::vector<std::string> events;
// Turns each row of the handler list into an event name made from the handler's spelling; the
// other three columns are not used. It is undefined right after the list is expanded, so the short
// name does not linger.
#define QV_EVENT(handler, Class, Kind, Generators) events.push_back(qvtest::RecordingPeripheral::eventOf(#handler));
    QV_PERIPHERAL_HANDLERS(QV_EVENT)
#undef QV_EVENT
    ASSERT_EQ(events.size(), 56u);
    EXPECT_EQ(pipeline::kPeripheralHandlerCount, 56);
    // A set drops duplicates, so equal sizes mean that no two handlers share an event name.
    // Without this a test could not tell from the log which handler ran.
    EXPECT_EQ(std::set<std::string>(events.begin(), events.end()).size(), events.size());
    EXPECT_EQ(events.front(), "arc");
    // A leading run of capitals is lowered as a whole, while in an ordinary name only the first
    // letter changes.
    EXPECT_EQ(qvtest::RecordingPeripheral::eventOf("onPJL"), "pjl");
    EXPECT_EQ(qvtest::RecordingPeripheral::eventOf("onManualDuplexFirstHalf"), "manualDuplexFirstHalf");
}

// One peripheral goes through the rows in order, so each expected job state builds on the row
// before it. Reordering the rows would change what the test proves.
TEST_F(PeripheralTest, EveryCommandReachesItsHandlerAndTheBoundariesMoveTheJobState) {
    // Static storage lets the lambda below use the bytes without capturing them.
    static const uint8_t kBytes[] = {1};
    struct Case {
        const char* handler;
        std::function<GCommand*()> make;
        int32_t jobState;
    };
    // Commands inside a page leave the job state alone; only the boundaries move it. The second
    // page start comes while the job is idle and puts it in a page, so that the abort after it can
    // be seen to go straight back to idle.
    const Case cases[] = {
        {"documentStart", [] { return new GDocumentStart; }, pipeline::kJobInDocument},
        {"pageStart", [] { return new GPageStart; }, pipeline::kJobInPage},
        {"passThrough", [] { return new GPassThroughCommand(kBytes, 1, classid::GPcl5e); }, pipeline::kJobInPage},
        {"downloadHeader", [] { return new GDownloadHeaderCommand(19, 0); }, pipeline::kJobInPage},
        {"downloadFace", [] { return new GDownloadFace(new TestFont(1, "F"), 0); }, pipeline::kJobInPage},
        {"pageEnd", [] { return new GPageEnd; }, pipeline::kJobInDocument},
        {"manualDuplexFirstHalf", [] { return new GManualDuplexFirstHalf; }, pipeline::kJobInDocument},
        {"documentEnd", [] { return new GDocumentEnd; }, pipeline::kJobIdle},
        {"pageStart", [] { return new GPageStart; }, pipeline::kJobInPage},
        {"jobAbort", [] { return new GJobAbort; }, pipeline::kJobIdle},
    };
    RecordingPeripheral p;
    for (const Case& c : cases) {
        // The log is emptied for each row, so the comparison also catches extra events and not
        // only a missing one.
        p.log.clear();
        GCommandPtr result = process(p, c.make());
        EXPECT_EQ(p.log, Log{c.handler});
        EXPECT_EQ(p.jobState(), c.jobState) << c.handler;
        EXPECT_NE(result->isA(), classid::GErrorCommand);
    }
    EXPECT_EQ(p.isInDocument(), 0);
}

TEST_F(PeripheralTest, EveryGraphicKindReachesItsHandler) {
    const std::pair<GraphicKind, const char*> kinds[] = {
        {GraphicKind::arc, "arc"},
        {GraphicKind::chord, "chord"},
        {GraphicKind::pie, "pie"},
        {GraphicKind::roundRectangle, "roundRectangle"},
        {GraphicKind::scanLine, "scanLine"},
        {GraphicKind::startScanLines, "startScanLines"},
        {GraphicKind::endScanLines, "endScanLines"},
    };
    RecordingPeripheral p;
    for (const auto& [kind, handler] : kinds) {
        p.log.clear();
        // The bundles are empty, so no attribute events appear and the log holds the graphic's
        // handler alone.
        process(p, new TestGraphic(kind, new GGraphicBundle));
        EXPECT_EQ(p.log, Log{handler});
    }
}

TEST_F(PeripheralTest, ErrorAndNoCommandsPassUntouched) {
    RecordingPeripheral p;
    auto* none = new GNoCommand;
    auto* error = new GErrorCommand(3, new GPageStart);
    // The two results keep the commands alive, which the direct accept calls further down rely on.
    GCommandPtr a = process(p, none);
    GCommandPtr b = process(p, error);
    EXPECT_EQ(a.get(), none);
    EXPECT_EQ(b.get(), error);
    EXPECT_TRUE(p.log.empty());
    EXPECT_EQ(p.currentState()->entries(), 0u);  // no sub-state was even made
    // Straight through their own accept: the error reaches onError, the
    // no-command nothing.
    EXPECT_EQ(error->accept(p), 0);
    EXPECT_EQ(none->accept(p), 0);
    EXPECT_EQ(p.log, Log{"error"});
    // A null command is answered with null and not with an error.
    EXPECT_EQ(p.processCommand(nullptr), nullptr);
}

// The document start carries a payload on purpose. The empty current state shows that the
// peripheral turns back before merging, and the idle job state shows that it turns back before the
// boundary is noted.
TEST_F(PeripheralTest, AnInactivePeripheralReturnsEverythingUnprocessed) {
    RecordingPeripheral p;
    p.deactivate();
    auto* start = new GDocumentStart(u"d", "u", u"p", nullptr, documentState({{1, 1}}));
    GCommandPtr result = process(p, start);
    EXPECT_EQ(result.get(), start);
    EXPECT_TRUE(p.log.empty());
    EXPECT_EQ(p.currentState()->entries(), 0u);
    EXPECT_EQ(p.jobState(), pipeline::kJobIdle);
}

// The error command carries the handler's own status and holds the failed command itself, so a
// caller can still reach the original.
TEST_F(PeripheralTest, AFailingHandlerTurnsTheCommandIntoAnErrorCommand) {
    RecordingPeripheral p;
    p.failOn = "pageStart";
    p.failStatus = 7;
    auto* page = new GPageStart;
    GCommandPtr result = process(p, page);
    ASSERT_EQ(result->isA(), classid::GErrorCommand);
    auto* error = static_cast<GErrorCommand*>(result.get());
    EXPECT_EQ(error->errorCode(), 7);
    EXPECT_EQ(error->failedCommand(), page);

    // A failure belongs to one command only: the next one passes through as the same object.
    auto* end = new GPageEnd;
    EXPECT_EQ(process(p, end).get(), end);
}

// --- Composites ------------------------------------------------------------------------------

TEST_F(PeripheralTest, ACompositeStopsAtTheFirstFailureAndHandsTheErrorBack) {
    RecordingPeripheral p;
    // The failing element is the second of three, so the log can show both that the first was
    // handled and that the third was never reached.
    p.failOn = "chord";
    p.failStatus = 9;
    auto* composite = new GCommandComposite;
    composite->insert(new TestGraphic(GraphicKind::arc, new GGraphicBundle));
    auto* failing = new TestGraphic(GraphicKind::chord, new GGraphicBundle);
    composite->insert(failing);
    composite->insert(new TestGraphic(GraphicKind::pie, new GGraphicBundle));
    GCommandPtr result = process(p, composite);
    EXPECT_EQ(p.log, (Log{"arc", "chord"}));
    ASSERT_EQ(result->isA(), classid::GErrorCommand);
    auto* error = static_cast<GErrorCommand*>(result.get());
    EXPECT_EQ(error->errorCode(), 9);
    // The error names the element that failed, not the composite around it.
    EXPECT_EQ(error->failedCommand(), failing);
}

TEST_F(PeripheralTest, AReplacedElementIsPutBackInItsPlace) {
    ReplacingPeripheral p;
    auto* composite = new GCommandComposite;
    auto* start = new GPageStart;
    composite->insert(start);
    composite->insert(new GPageEnd);
    // The changed flag is cleared after the inserts, so finding it set later can only come from
    // the replacement put back during processing.
    composite->clearChanged();
    GCommandPtr result = process(p, composite);
    ASSERT_EQ(result.get(), composite);
    EXPECT_EQ(composite->changed(), 1);
    // No page end appears, because the filter swaps it out before any handler is called.
    EXPECT_EQ(p.log, Log{"pageStart"});
    GObjectIterator* it = composite->createIterator();
    ASSERT_TRUE(it->advance());
    EXPECT_EQ(it->current(), start);
    ASSERT_TRUE(it->advance());
    EXPECT_EQ(it->current()->isA(), classid::GNullCommand);
    // createIterator hands the iterator to the caller, who has to delete it.
    delete it;

    // Nothing changed: nothing is put back and the flag stays clear.
    composite->clearChanged();
    auto* plain = new GCommandComposite;
    // A page start is not replaced by this peripheral, so the composite has no reason to be marked
    // as changed.
    plain->insert(new GPageStart);
    plain->clearChanged();
    GCommandPtr again = process(p, plain);
    EXPECT_EQ(plain->changed(), 0);
}

// --- Merging and dispatching attributes -----------------------------------------------------

TEST_F(PeripheralTest, TheFirstDocumentPayloadMakesItsSubStateAndSendsEachAttributeOnce) {
    RecordingPeripheral p;
    process(p, new GDocumentStart(u"d", "u", u"p", nullptr, documentState({{1, 10}, {2, 20}})));
    // Attributes go out in the order they were inserted and before the command's handler, so a
    // handler can rely on the settings being in place already.
    EXPECT_EQ(p.log, (Log{"value1=10", "value2=20", "documentStart"}));
    GState* sub = p.stateFor(graphics::kDocumentStateId);
    ASSERT_NE(sub, nullptr);
    // The sub-state is an entry of the current state itself, filed under the document id, and not
    // kept beside it.
    EXPECT_EQ(p.currentState()->at(0), sub);
    EXPECT_EQ(sub->id(), graphics::kDocumentStateId);
    EXPECT_EQ(sub->entries(), 2u);

    // The same settings again: nothing is sent.
    p.log.clear();
    // A document end merges into the same sub-state as a document start, so equal values count as
    // already sent although the command is of another kind.
    process(p, new GDocumentEnd(u"d", u"p", documentState({{1, 10}, {2, 20}})));
    EXPECT_EQ(p.log, Log{"documentEnd"});

    // One changed value: only it is sent.
    p.log.clear();
    process(p, new GDocumentStart(u"d", "u", u"p", nullptr, documentState({{1, 10}, {2, 21}})));
    // Id 1 still has the value 10 and stays silent; id 2 went from 20 to 21 and is sent.
    EXPECT_EQ(p.log, (Log{"value2=21", "documentStart"}));
}

// The same id and value are sent twice because page and document settings are compared separately.
// What a page has set does not make a document's setting count as sent.
TEST_F(PeripheralTest, PageAndDocumentSettingsGoToTheirOwnSubStates) {
    RecordingPeripheral p;
    process(p, new GPageStart(documentState({{5, 1}}), 0));
    process(p, new GDocumentEnd(u"d", u"p", documentState({{5, 1}})));
    EXPECT_EQ(p.log, (Log{"value5=1", "pageStart", "value5=1", "documentEnd"}));
    EXPECT_EQ(p.stateFor(graphics::kPageStateId)->entries(), 1u);
    EXPECT_EQ(p.stateFor(graphics::kDocumentStateId)->entries(), 1u);
    // Any other id names the whole current state.
    EXPECT_EQ(p.stateFor(0), p.currentState());
    EXPECT_EQ(p.stateFor(243), p.currentState());
}

// The page end brings only id 6, yet id 5 goes out once more ahead of it. The handler left its
// mark pending, and whatever is pending in the sub-state is sent with the next command that merges
// into it.
TEST_F(PeripheralTest, AnAttributeLeftPendingIsSentAgain) {
    RecordingPeripheral p;
    p.clearsMarks = false;
    process(p, new GPageStart(documentState({{5, 1}}), 0));
    process(p, new GPageEnd(documentState({{6, 2}}), 0));
    EXPECT_EQ(p.log, (Log{"value5=1", "pageStart", "value5=1", "value6=2", "pageEnd"}));
}

TEST_F(PeripheralTest, EqualBundlesOnConsecutiveGraphicsAreNotSentAgain) {
    RecordingPeripheral p;
    GGraphicBundle* first = bundleWith({{160, 1}, {154, 2}});
    process(p, new TestGraphic(GraphicKind::arc, first));
    // The order is that of insertion, not of the ids: 160 comes before 154.
    EXPECT_EQ(p.log, (Log{"value160=1", "value154=2", "arc"}));

    // A different but equal bundle: the one filed stays, nothing is sent,
    // and the second graphic's bundle survives the merge.
    p.log.clear();
    GGraphicBundle* second = bundleWith({{160, 1}, {154, 2}});
    auto* graphic = new TestGraphic(GraphicKind::pie, second);
    GCommandPtr result = process(p, graphic);
    EXPECT_EQ(p.log, Log{"pie"});
    // The merge must not take entries out of the graphic's bundle or swap it for the one already
    // filed; the graphic still has its own bundle with both entries.
    EXPECT_EQ(graphic->payload(), second);
    EXPECT_EQ(second->entries(), 2u);
    EXPECT_EQ(second->referenceCount(), 0);  // held by its graphic only

    // Graphics of one call share one bundle: the second of them sends nothing.
    p.log.clear();
    GGraphicBundle* shared = bundleWith({{160, 3}});
    // Each graphic may be released at the end of its own statement, so this extra hold keeps the
    // bundle alive for the second one.
    GObjectPtr keep(shared);
    process(p, new TestGraphic(GraphicKind::arc, shared));
    process(p, new TestGraphic(GraphicKind::chord, shared));
    EXPECT_EQ(p.log, (Log{"value160=3", "arc", "chord"}));
}

TEST_F(PeripheralTest, ANewTransformGoesFirstAndEverythingIsSentAgainAfterIt) {
    RecordingPeripheral p;
    // Both bundles hold this same pen object. Its value cannot differ between them, so the second
    // sending is caused by the new transform alone.
    auto* pen = new GValueAttribute(1, 160);
    GGraphicBundle* first = bundleWith({});
    first->insert(pen);
    first->insert(new TestTransform(1));
    process(p, new TestGraphic(GraphicKind::arc, first));
    // The pen was inserted first, but the transform is still sent ahead of it: after a new
    // transform the other attributes have to follow it.
    EXPECT_EQ(p.log, (Log{"transform:1", "value160=1", "arc"}));

    // The next graphic shares the pen but brings a new transform.
    p.log.clear();
    GGraphicBundle* second = bundleWith({});
    second->insert(pen);
    second->insert(new TestTransform(2));
    process(p, new TestGraphic(GraphicKind::arc, second));
    EXPECT_EQ(p.log, (Log{"transform:2", "value160=1", "arc"}));

    // The same transform again sends nothing more.
    p.log.clear();
    // With neither the pen nor the transform changed, only the graphic's own handler runs.
    process(p, new TestGraphic(GraphicKind::arc, second));
    EXPECT_EQ(p.log, Log{"arc"});
}

TEST_F(PeripheralTest, APayloadWithAnotherIdIsFiledWholeInTheCurrentState) {
    RecordingPeripheral p;
    GState* odd = documentState({{7, 7}});
    process(p, new GNullCommand(odd, 0));
    GState* current = p.currentState();
    ASSERT_EQ(current->entries(), 1u);
    // The state object itself is filed, as the pointer comparison shows. A document or page
    // payload is merged entry by entry into a sub-state instead.
    EXPECT_EQ(current->at(0), odd);
    EXPECT_EQ(p.log, Log{"value7=7"});
}

// A handler that meets the generator's kept write failure hands it back:
// the command it came with fails with it (the first failure), every other
// pending attribute is still sent and the command itself still handled.
TEST_F(PeripheralTest, AFailedAttributeHandlerFailsTheCommandItCameWith) {
    struct Case {
        const char* name;
        std::function<GCommand*()> make;
        Log sent;
    };
    // The three rows cover the routes a payload can take: a graphic's bundle, page settings and
    // document settings. The same attributes are used for each, so the routes can be compared.
    const Case cases[] = {
        {"graphic", [] { return new TestGraphic(GraphicKind::arc, bundleWith({{160, 1}, {154, 2}})); },
         {"value160=1", "value154=2", "arc"}},
        {"page end", [] { return new GPageEnd(documentState({{160, 1}, {154, 2}}), 0); },
         {"value160=1", "value154=2", "pageEnd"}},
        {"document start",
         [] { return new GDocumentStart(u"d", "u", u"p", nullptr, documentState({{160, 1}, {154, 2}})); },
         {"value160=1", "value154=2", "documentStart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPeripheral p;
        // failOn is matched against the whole event text, so only id 160 fails and the later id
        // 154 shows that sending goes on.
        p.failOn = "value160=1";
        p.failStatus = 42;
        GCommandPtr result = process(p, c.make());
        auto* error = dynamic_cast<GErrorCommand*>(result.get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->errorCode(), 42);
        // The command's own handler still ran although the result is an error: the failure is kept
        // until the end and does not cut the work short.
        EXPECT_EQ(p.log, c.sent);
    }
    // The failure holds the command it came with.
    RecordingPeripheral p;
    p.failOn = "value160=1";
    p.failStatus = 42;
    // The pointer is kept here so that the command inside the error can be compared with the one
    // passed in.
    auto* arc = new TestGraphic(GraphicKind::arc, bundleWith({{160, 1}}));
    GCommandPtr result = process(p, arc);
    auto* error = dynamic_cast<GErrorCommand*>(result.get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->failedCommand(), arc);
}

// --- States, configuration, copies ----------------------------------------------------------

TEST_F(PeripheralTest, NewPeripheralsHaveTheirDefaults) {
    RecordingPeripheral p("name");
    EXPECT_EQ(p.name(), RWCString("name"));
    // Both states start with the same id, although they are separate objects with separate uses.
    EXPECT_EQ(p.currentState()->id(), pipeline::kPeripheralStateId);
    EXPECT_EQ(p.defaultState()->id(), pipeline::kPeripheralStateId);
    ASSERT_NE(p.configuration(), nullptr);
    EXPECT_EQ(reinterpret_cast<GObject*>(p.configuration())->id(), pipeline::kConfigurationId);
    EXPECT_EQ(p.addOnListId(), pipeline::kDefaultAddOnListId);
    EXPECT_EQ(p.addOnKind(), pipeline::kDefaultAddOnKind);
    EXPECT_EQ(p.addOnMode(), pipeline::kDefaultAddOnMode);
    EXPECT_EQ(p.isActive(), 1);
    EXPECT_EQ(p.allowsMonochromeSurface(), 1);
    EXPECT_EQ(p.layoutFlags(), 0u);
    // The factors come back as a pair, 1 and 1 here, so a plain peripheral does not scale.
    uint32_t word = 0;
    auto factors = p.scaleFactors(nullptr, nullptr, 1, &word);
    EXPECT_EQ(factors.first.toLong(), 1);
    EXPECT_EQ(factors.second.toLong(), 1);
    EXPECT_TRUE(p.isKindOf(classid::GPeripheral));
    EXPECT_TRUE(p.isKindOf(classid::GEnableable));
    EXPECT_TRUE(p.isKindOf(classid::GObject));
}

// Whoever takes the state owns it. While another peripheral shares it, the taker must get a copy,
// since handing out the shared object would pull it away from the other holder.
TEST_F(PeripheralTest, TakingASharedCurrentStateGivesACopyAndLeavesTheOtherAlone) {
    RecordingPeripheral a;
    a.currentState()->insert(new GValueAttribute(1, 1));
    RecordingPeripheral b(a);  // shares the current state
    GState* shared = a.currentState();
    ASSERT_EQ(b.currentState(), shared);
    GState* taken = a.takeCurrentState();
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(taken, shared);
    EXPECT_TRUE(taken->equals(*shared));
    EXPECT_EQ(b.currentState(), shared);
    EXPECT_EQ(shared->entries(), 1u);
    // The peripheral is not left without a state: it goes on with an empty one.
    EXPECT_EQ(a.currentState()->entries(), 0u);
    delete taken;

    // Held alone: the state itself comes back.
    GState* own = b.currentState();
    // After the first take only this peripheral still holds the state, so no copy is needed and
    // the pointer must be the same.
    EXPECT_EQ(b.takeCurrentState(), own);
    delete own;
}

TEST_F(PeripheralTest, AcceptSendsEveryAttributeOfTheCurrentState) {
    RecordingPeripheral source;
    source.currentState()->insert(new GValueAttribute(4, 1));
    source.currentState()->insert(new GStringAttribute("x", 2));
    // The first attribute is no longer pending, yet it must still appear in the target's log:
    // accept sends everything and does not look at the marks.
    static_cast<GEnableable*>(source.currentState()->at(0))->disable();
    RecordingPeripheral target;
    target.failOn = "string2=x";
    target.failStatus = 6;
    // The status of the failing handler comes back as accept's own answer.
    EXPECT_EQ(source.accept(target), 6);
    EXPECT_EQ(target.log, (Log{"value1=4", "string2=x"}));
    // Accepting also leaves the source's own mark cleared.
    EXPECT_FALSE(source.isEnabled());
}

// Every part that reset should touch is first moved away from its default: the current state, the
// active flag and the channel. The job state is changed too, to show that it is left alone.
TEST_F(PeripheralTest, ResetRestoresTheDefaultsAndKeepsTheJobState) {
    RecordingPeripheral p;
    p.defaultState()->insert(new GValueAttribute(9, 9));
    p.currentState()->insert(new GValueAttribute(1, 1));
    process(p, new GDocumentStart);
    p.deactivate();
    auto* channel = new TestChannel;
    // The 1 makes the peripheral the owner, so reset has to delete the channel and not merely
    // forget it.
    p.setOutputChannel(channel, 1);
    p.reset();
    EXPECT_EQ(p.isActive(), 1);
    EXPECT_EQ(p.jobState(), pipeline::kJobInDocument);
    EXPECT_TRUE(p.currentState()->equals(*p.defaultState()));
    // The restored state must be a separate object equal to the default one; if they were shared,
    // later changes to the current state would alter the defaults.
    EXPECT_NE(p.currentState(), p.defaultState());
    EXPECT_EQ(p.currentState()->at(0)->id(), 9u);
    EXPECT_EQ(p.outputChannel(), nullptr);
    EXPECT_EQ(TestChannel::destroyed, 1);
}

TEST_F(PeripheralTest, AJobAbortAbortsAnOwnedChannelAndAnswersItsStatus) {
    RecordingPeripheral p;
    TestChannel borrowed;
    // The 0 marks the channel as borrowed. The abort then leaves it alone and answers 0, whereas
    // the owned channel below is aborted and its status 5 comes back.
    p.setOutputChannel(&borrowed, 0);
    EXPECT_EQ(GJobAbort().accept(p), 0);
    EXPECT_EQ(TestChannel::aborts, 0);
    // Setting a new channel also makes the peripheral let go of the borrowed one, which lives on
    // this function's stack and must not be deleted.
    p.setOutputChannel(new TestChannel, 1);
    EXPECT_EQ(GJobAbort().accept(p), 5);
    EXPECT_EQ(TestChannel::aborts, 1);
    EXPECT_EQ(p.jobState(), pipeline::kJobIdle);
}

// The inner block destroys the command and its copy before the count is read, while both channels
// are still alive on the stack. A count other than 0 would mean that a command had deleted one.
TEST_F(PeripheralTest, DocumentCommandsNoteChannelsButNeverDeleteThem) {
    TestChannel first;
    TestChannel second;
    {
        GCommandPtr start(new GDocumentStart);
        auto* s = static_cast<GDocumentStart*>(start.get());
        s->setOutputChannel(&first);
        // The second call simply replaces the first channel, and a copy of the command notes the
        // same one.
        s->setOutputChannel(&second);
        EXPECT_EQ(s->outputChannel(), &second);
        GCommandPtr copy(static_cast<GCommand*>(s->copy()));
        EXPECT_EQ(static_cast<GDocumentStart*>(copy.get())->outputChannel(), &second);
    }
    EXPECT_EQ(TestChannel::destroyed, 0);
}

TEST_F(PeripheralTest, CopiesShareStatesButOwnNoChannel) {
    RecordingPeripheral p("p");
    process(p, new GDocumentStart);
    p.setOutputChannel(new TestChannel, 1);
    // The copy shares the states and the configuration but starts idle and without a channel. Two
    // owners of one channel would both delete it.
    RecordingPeripheral q(p);
    EXPECT_EQ(q.currentState(), p.currentState());
    EXPECT_EQ(q.defaultState(), p.defaultState());
    EXPECT_EQ(q.configuration(), p.configuration());
    EXPECT_EQ(q.outputChannel(), nullptr);
    EXPECT_EQ(q.jobState(), pipeline::kJobIdle);
    EXPECT_FALSE(q.equals(p));  // the job states differ
    process(q, new GDocumentStart);
    // One peripheral still has a channel and the other none, so the channel plays no part in
    // equality.
    EXPECT_TRUE(q.equals(p));

    // A deep copy gets its own state and configuration: equal in content, but changes to them no
    // longer reach the original.
    GObjectPtr deep(p.deepCopy());
    auto* d = static_cast<RecordingPeripheral*>(deep.get());
    EXPECT_NE(d->currentState(), p.currentState());
    EXPECT_TRUE(d->currentState()->equals(*p.currentState()));
    EXPECT_NE(d->configuration(), p.configuration());

    RecordingPeripheral r;
    r.setName("other");
    // Assignment replaces the name and then shares the states, just as copying does.
    r = p;
    EXPECT_EQ(r.name(), RWCString("p"));
    EXPECT_EQ(r.currentState(), p.currentState());
}

// The local parent class notes which peripheral reported the change and then calls the base
// version, so the base behaviour stays part of the test.
TEST_F(PeripheralTest, ParentsAreToldOfChangesInOrder) {
    class Parent : public RecordingPeripheral {
    public:
        void rebuildStates(GPeripheral* changed) override {
            record("rebuild:" + changed->name().str());
            RecordingPeripheral::rebuildStates(changed);
        }
    };
    Parent first;
    Parent second;
    RecordingPeripheral child("child");
    child.addParent(&first);
    child.addParent(&second);
    child.rebuildStates(&child);
    EXPECT_EQ(first.log, Log{"rebuild:child"});
    EXPECT_EQ(second.log, Log{"rebuild:child"});
    // Removing one parent leaves the other in place, and it moves up to index 0.
    child.removeParent(&first);
    child.removeParent(&first);  // absent: nothing
    EXPECT_EQ(child.parentCount(), 1u);
    EXPECT_EQ(child.parentAt(0), &second);
}

// --- Stored form -------------------------------------------------------------------------------

TEST_F(PeripheralTest, APeripheralRoundTripsOnEveryCarrier) {
    GObjectPtr holder(new RecordingPeripheral("stage"));
    auto* p = static_cast<RecordingPeripheral*>(holder.get());
    // The default and current states get different attributes, so a restore that mixed the two up
    // would not compare equal.
    p->defaultState()->insert(new GValueAttribute(3, 30));
    p->currentState()->insert(new GStringAttribute("on", 31));
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        const Bytes bytes = storeObject(c, p);
        // Only the bytes of the file carrier are compared with the computed store size.
        if (c == Carrier::file) {
            EXPECT_EQ(bytes.size(), recursiveStoreSize(p));
        }
        // The cast gives null both for a failed restore and for an object of another class, and
        // the assertion below catches either.
        GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(c, bytes)));
        ASSERT_TRUE(restored);
        EXPECT_TRUE(restored->equals(*p));
        auto* r = static_cast<RecordingPeripheral*>(restored.get());
        EXPECT_EQ(r->name(), RWCString("stage"));
        EXPECT_EQ(r->currentState()->at(0)->id(), 31u);
    }
}

// The list holds the parent before the child, so the parent is already restored when the child's
// record refers to it. The same parent is added twice because the parent list keeps duplicates:
// both entries must survive and point to the one restored object.
TEST_F(PeripheralTest, ParentsWrittenBeforeTheChildRestoreAsTheSameObjects) {
    GObjectPtr list(new MPersistentComposite);
    auto* parent = new RecordingPeripheral("parent");
    auto* child = new RecordingPeripheral("child");
    child->addParent(parent);
    child->addParent(parent);
    // The list takes over both peripherals, so the test does not delete them.
    list->insert(parent);
    list->insert(child);
    for (Carrier c : kCarriers) {
        GObjectPtr restored = roundTrip(c, *list);
        ASSERT_TRUE(restored);
        ASSERT_EQ(restored->entries(), 2u);
        auto* composite = static_cast<MPersistentComposite*>(restored.get());
        auto* p = static_cast<RecordingPeripheral*>(composite->at(0));
        auto* k = static_cast<RecordingPeripheral*>(composite->at(1));
        ASSERT_EQ(k->parentCount(), 2u);
        EXPECT_EQ(k->parentAt(0), p);
        EXPECT_EQ(k->parentAt(1), p);
    }
}

// A peripheral whose stored form holds its base part twice within one
// scope, so that its parent list is met twice.
constexpr RWCollectableId kTwiceStoredId = 0x5C21;
class TwiceStored : public RecordingPeripheral {
public:
    GObject* newSpecies() const override { return new TwiceStored; }
    RWCollectableId isA() const override { return kTwiceStoredId; }
    // The scope stays open across both calls, so the second one finds the parent list already
    // known and writes only a reference to it.
    void saveGuts(RWFile& f) const override {
        StoredFormScope scope(StoredFormScope::saving);
        GPeripheral::saveGuts(f);
        GPeripheral::saveGuts(f);
    }
    void saveGuts(RWvostream& s) const override {
        StoredFormScope scope(StoredFormScope::saving);
        GPeripheral::saveGuts(s);
        GPeripheral::saveGuts(s);
    }
    // Reading mirrors writing step by step: the same two base parts within one scope, so that the
    // reference can be resolved to the list read first.
    void restoreGuts(RWFile& f) override {
        StoredFormScope scope(StoredFormScope::restoring);
        GPeripheral::restoreGuts(f);
        GPeripheral::restoreGuts(f);
    }
    void restoreGuts(RWvistream& s) override {
        StoredFormScope scope(StoredFormScope::restoring);
        GPeripheral::restoreGuts(s);
        GPeripheral::restoreGuts(s);
    }
    static RWCollectable* create() { return new TwiceStored; }
};

// Answers every offset at which the pattern starts, including overlapping matches, and an empty
// result if there is none. Adding the pattern's length on the left keeps the unsigned arithmetic
// from wrapping when the pattern is longer than the bytes: with 12 bytes and a pattern of 9, the
// offsets 0 to 3 are tried.
std::vector<std::size_t> find(const Bytes& bytes, const Bytes& pattern) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + pattern.size() <= bytes.size(); ++i)
        if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + i)) at.push_back(i);
    return at;
}

TEST_F(PeripheralTest, AParentListMetAgainIsWrittenAsAReference) {
    RWClassFactory::addClass(&TwiceStored::create, kTwiceStoredId, "TwiceStored");
    RecordingPeripheral parent("P");
    GObjectPtr holder(new TwiceStored);
    static_cast<TwiceStored*>(holder.get())->setName("twice");
    static_cast<TwiceStored*>(holder.get())->addParent(&parent);
    // The first list in full (0x3A, count 1), the second as 0x40 and index 1;
    // each followed by the name's length 5.
    const Bytes bytes = storeObject(Carrier::file, holder.get());
    // Numbers are stored low byte first: the marker 0x40, then 1, 0, 0, 0 for the index and 5, 0,
    // 0, 0 for the length of "twice".
    EXPECT_EQ(find(bytes, {0x40, 1, 0, 0, 0, 5, 0, 0, 0}).size(), 1u);
    EXPECT_GE(find(bytes, {0x3A, 1, 0, 0, 0}).size(), 1u);
    for (Carrier c : kCarriers) {
        GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(c, storeObject(c, holder.get()))));
        ASSERT_TRUE(restored) << carrierName(c);
        auto* r = static_cast<TwiceStored*>(restored.get());
        // The base part is read twice, but the count is still 1: the second reading does not
        // append to the list of the first.
        EXPECT_EQ(r->parentCount(), 1u);
        EXPECT_EQ(r->name(), RWCString("twice"));
        // The parent was written in full with the child: it is the
        // restore's own object, which nothing else holds.
        GObjectPtr restoredParent(r->parentAt(0));
    }
    RWClassFactory::removeClass("TwiceStored");
}

TEST_F(PeripheralTest, AParentMadeFromTheChildsRecordGoesWithTheChild) {
    // Nothing else in the stream holds the parent: the restored child keeps
    // it as long as it lives and lets it go with itself (the heap balance
    // of the fixture shows a leak).
    RecordingPeripheral parent("P");
    GObjectPtr child(new RecordingPeripheral("alone"));
    static_cast<RecordingPeripheral*>(child.get())->addParent(&parent);
    for (Carrier c : kCarriers) {
        GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(c, storeObject(c, child.get()))));
        ASSERT_TRUE(restored) << carrierName(c);
        auto* r = static_cast<RecordingPeripheral*>(restored.get());
        ASSERT_EQ(r->parentCount(), 1u);
        ASSERT_TRUE(r->parentAt(0));
        // The restored parent is a new object with the same name, not the one on this test's
        // stack.
        EXPECT_NE(r->parentAt(0), &parent);
        EXPECT_EQ(r->parentAt(0)->name(), RWCString("P"));
    }
}

TEST_F(PeripheralTest, ACorruptParentListMarkerIsRefused) {
    GObjectPtr holder(new RecordingPeripheral("corrupt"));
    Bytes bytes = storeObject(Carrier::file, holder.get());
    // The list marker sits right before the count 0 and the name "corrupt".
    const auto at = find(bytes, {0x3A, 0, 0, 0, 0, 7, 0, 0, 0});
    // The pattern must occur exactly once, or the bytes changed below might belong to something
    // other than the list marker.
    ASSERT_EQ(at.size(), 1u);
    // 0x41 stands for neither form of the list. 0x40 turns the record into a reference whose index
    // is read from the old count, giving 0, while the first list written has index 1.
    for (uint8_t marker : {uint8_t{0x41}, uint8_t{0x40}}) {
        Bytes damaged = bytes;
        damaged[at[0]] = marker;
        GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(Carrier::file, damaged)));
        EXPECT_FALSE(restored) << int(marker);
    }
    // A count beyond the bytes left is refused as well.
    Bytes huge = bytes;
    // The count takes the four bytes after the marker, low byte first, so offset 4 is its highest
    // byte. A count of 0 becomes 0x7F000000, over two thousand million parents.
    huge[at[0] + 4] = 0x7F;
    GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(Carrier::file, huge)));
    EXPECT_FALSE(restored);
}

TEST_F(PeripheralTest, TruncatedPeripheralsAreRefusedWithoutCrashing) {
    GObjectPtr holder(new RecordingPeripheral("cut"));
    static_cast<RecordingPeripheral*>(holder.get())->currentState()->insert(new GValueAttribute(1, 1));
    for (Carrier c : {Carrier::file, Carrier::binary}) {
        const Bytes bytes = storeObject(c, holder.get());
        // The lengths run from 0 up to two less than the full size, so 100 bytes are tried with 0
        // to 98. Each must give null, and the fixture's heap balance covers what a half-finished
        // restore had already made.
        for (std::size_t n = 0; n + 1 < bytes.size(); ++n) {
            GObjectPtr partial(dynamic_cast<GObject*>(restoreObject(c, Bytes(bytes.begin(), bytes.begin() + n))));
            EXPECT_FALSE(partial) << n;
        }
    }
}

}  // namespace
