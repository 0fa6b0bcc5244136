// The printer peripheral: documents through a chain to a memory channel,
// the fixed routing orders to the job-control and page-language children,
// channel failures, the shared states, the generator's name attribute, an
// add-on that joins the page-language child for one job, and the stored
// form.
#include <cstring>
#include <functional>

#include "chain_test_support.h"
#include "support/memory_channel.h"

#include "framework/configuration.h"
#include "graphics/graphic_bundle.h"
#include "graphics/state.h"
#include "pcl/pcl5e.h"
#include "pcl/pjl.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"

namespace {

using namespace chaintest;
using namespace graphicstest;
using qvtest::MemoryChannelProvider;
using qvtest::MemoryChannelRegistration;

// Fixture for the printer tests. On top of the chain support's set-up it registers the test
// classes and a memory channel provider, so that what a printer writes ends up in channels.log,
// while the test children report what they receive to g_events.
class PrinterTest : public ChainTest {
protected:
    // The base set-up runs first. A failed provider registration stops the test here, instead of
    // showing up later as a puzzling missing-channel status.
    void SetUp() override {
        ChainTest::SetUp();
        ASSERT_TRUE(channels.registered);
    }

    // A printer with a job-control child and a page-language child.
    GPrinter* makePrinter() {
        // The caller gets a raw pointer and has to give the printer an owner, either a GObjectPtr
        // or a parent composite. Job control is inserted first and the generator second, yet the
        // abort test expects the generator to hear first, so insertion order does not decide the
        // routing.
        auto* printer = new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId);
        jobControl = new TestJobControl;
        generator = new TestGenerator;
        printer->insert(jobControl);
        printer->insert(generator);
        return printer;
    }

    // Takes the command as a raw pointer and puts the result of processCommand into an owning
    // pointer. Callers that ignore the result drop it at the end of the statement; the others pass
    // it to codeOf.
    static GCommandPtr run(GPeripheral& peripheral, GCommand* cmd) { return GCommandPtr(peripheral.processCommand(cmd)); }

    // The title comes back in the log as "open Report" and the port as the entry "LPT1:" in
    // channels.log.ports.
    static GDocumentStart* documentStart() {
        return new GDocumentStart(RWWString(u"Report"), RWWString(u"LPT1:"), nullptr);
    }
    // The length leaves out the terminating zero and is narrowed to 16 bits, so a text may have at
    // most 65535 bytes.
    static GPassThroughCommand* passThrough(const char* text) {
        return new GPassThroughCommand(reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(strlen(text)),
                                       788);
    }
    // Zero means that the result is not an error command. A null result gives zero too, because
    // dynamic_cast on a null pointer yields null, so a test that needs a result object must check
    // for it separately.
    static uint16_t codeOf(const GCommandPtr& cmd) {
        auto* error = dynamic_cast<GErrorCommand*>(cmd.get());
        return error ? error->errorCode() : 0;
    }

    // Members are built in this order and destroyed in reverse, so the class scopes are in place
    // before the channel registration and outlast it.
    ChainClassScope classes;
    TestClassScope graphicsClasses;
    MemoryChannelRegistration channels;
    // Borrowed pointers to the children made by the latest makePrinter call. Another call
    // overwrites them, and they dangle once that printer is gone or a child has been removed and
    // deleted.
    TestJobControl* jobControl = nullptr;
    TestGenerator* generator = nullptr;
};

TEST_F(PrinterTest, ADocumentTravelsThroughTheChainToTheChannel) {
    GPeripheralComposite root("root", nullptr, nullptr, 353);
    // The filter stands before the printer in the composite and records what passes through on the
    // way there.
    root.insert(new RecordingStage("filter"));
    GPrinter* printer = makePrinter();
    // From here the composite holds the printer, so this test keeps a bare pointer and needs no
    // GObjectPtr.
    root.insert(printer);
    ASSERT_EQ(printer->languageChild(), generator);
    ASSERT_EQ(printer->jobControlChild(), jobControl);

    // The elements of a braced list are evaluated from left to right, so the six commands run in
    // document order. The same calls as function arguments would have no such guarantee.
    const uint16_t statuses[] = {
        codeOf(run(root, documentStart())),
        codeOf(run(root, new GPageStart)),
        codeOf(run(root, passThrough("hello\n"))),
        codeOf(run(root, new TestGraphic(GraphicKind::arc, new GGraphicBundle))),
        codeOf(run(root, new GPageEnd)),
        codeOf(run(root, new GDocumentEnd)),
    };
    for (uint16_t status : statuses) EXPECT_EQ(status, 0);

    // Job control frames the job with its JOB and EOJ lines and the generator writes everything
    // between them. Job control also hears the page end but adds no bytes for it: ENDPAGE is
    // followed directly by PDL-END.
    EXPECT_EQ(channels.log.bytes, "@PJL JOB\nPDL-START\nPAGE\nhello\nARC\nENDPAGE\nPDL-END\n@PJL EOJ\n");
    // The printer made this channel through the provider, so it closes it first and then deletes
    // it.
    EXPECT_EQ(channels.log.events, (Log{"open Report", "close", "destroyed"}));
    ASSERT_EQ(channels.log.ports.size(), 1u);
    EXPECT_EQ(channels.log.ports[0], u"LPT1:");
    // Page and drawing commands reach only the page-language child; page
    // ends reach both, the page-language child first.
    EXPECT_EQ(eventsOf("pjl"), (Log{"documentStart", "pageEnd", "documentEnd"}));
    EXPECT_EQ(eventsOf("pdl"),
              (Log{"documentStart", "pageStart", "passThrough", "arc", "pageEnd", "documentEnd"}));
    // The filter records the arc as "other", while the generator names the kind of drawing. Both
    // entries stand for the same command.
    EXPECT_EQ(eventsOf("filter"),
              (Log{"documentStart", "pageStart", "passThrough", "other", "pageEnd", "documentEnd"}));

    // Idle, and nobody keeps pointing at the deleted channel.
    EXPECT_EQ(printer->jobState(), pipeline::kJobIdle);
    EXPECT_EQ(printer->outputChannel(), nullptr);
    EXPECT_EQ(generator->outputChannel(), nullptr);
    EXPECT_EQ(channels.log.channelsDestroyed, 1);
}

TEST_F(PrinterTest, WithoutAUsableChannelTheDocumentStartFailsWith601) {
    const MemoryChannelProvider::Mode modes[] = {MemoryChannelProvider::Mode::none,
                                                 MemoryChannelProvider::Mode::unusable};
    for (auto mode : modes) {
        // The event list and the channel log outlive an iteration, so both are emptied before the
        // next mode is tried.
        g_events.clear();
        channels.log.clear();
        channels.provider.setMode(mode);
        GObjectPtr hold(makePrinter());
        auto& printer = static_cast<GPrinter&>(*hold);
        GCommandPtr result = run(printer, documentStart());
        EXPECT_EQ(codeOf(result), pipeline::kNoChannelStatus);
        // Both children still receive the failed document start.
        EXPECT_EQ(eventsOf("pjl"), (Log{"error601"}));
        EXPECT_EQ(eventsOf("pdl"), (Log{"error601"}));
        EXPECT_EQ(printer.jobState(), pipeline::kJobIdle);
        EXPECT_EQ(printer.outputChannel(), nullptr);
        // Made and destroyed are compared with each other rather than with a fixed number, so the
        // check holds whether a mode yields no channel at all or one that has to be thrown away.
        EXPECT_EQ(channels.log.channelsMade, channels.log.channelsDestroyed);
        // A page end with no channel fails like one on a closed channel.
        EXPECT_EQ(codeOf(run(printer, new GPageEnd)), pipeline::kChannelClosedStatus);
    }
    channels.provider.setMode(MemoryChannelProvider::Mode::channels);
}

TEST_F(PrinterTest, AFailedOpenIsTheDocumentStartsErrorAndThePrinterStaysIdle) {
    // The 55 is the status the scripted open reports. It has to come back unchanged, not turned
    // into the status for a missing channel.
    channels.provider.setMode(MemoryChannelProvider::Mode::failingOpen, 55);
    GObjectPtr hold(makePrinter());
    auto& printer = static_cast<GPrinter&>(*hold);
    GCommandPtr result = run(printer, documentStart());
    EXPECT_EQ(codeOf(result), 55);
    EXPECT_EQ(printer.jobState(), pipeline::kJobIdle);
    // The attempt to open is logged, and no close follows it, since the channel never became open.
    EXPECT_EQ(channels.log.events, (Log{"open Report"}));
    channels.provider.setMode(MemoryChannelProvider::Mode::channels);
}

TEST_F(PrinterTest, AChannelCarriedByTheCommandIsNeitherOpenedNorClosed) {
    GObjectPtr hold(makePrinter());
    auto& printer = static_cast<GPrinter&>(*hold);
    qvtest::MemoryChannelLog carriedLog;
    // Declared after the printer, so the channel is destroyed before it. That is sound because the
    // printer drops its pointer at the document end, as checked below. The log is declared before
    // the channel and outlives it.
    qvtest::MemoryChannel carried(carriedLog);
    // The test opens the channel itself under another title, so an open by the printer would show
    // as a second entry, "open Report", in carriedLog.
    ASSERT_EQ(carried.open(RWWString(u"mine")), 0);
    GDocumentStart* start = documentStart();
    start->setOutputChannel(&carried);
    EXPECT_EQ(codeOf(run(printer, start)), 0);
    EXPECT_EQ(printer.outputChannel(), &carried);
    EXPECT_EQ(printer.ownsChannel(), 0);
    EXPECT_EQ(codeOf(run(printer, new GDocumentEnd)), 0);
    EXPECT_EQ(carriedLog.bytes, "@PJL JOB\nPDL-START\nPDL-END\n@PJL EOJ\n");
    EXPECT_EQ(carriedLog.events, (Log{"open mine"}));  // no close, not destroyed
    EXPECT_TRUE(carried.isOpen());
    EXPECT_EQ(printer.outputChannel(), nullptr);  // forgotten at the document's end
    // The provider was not asked for a channel at all, so the carried one replaced the usual
    // lookup.
    EXPECT_EQ(channels.log.channelsMade, 0);
}

TEST_F(PrinterTest, AJobAbortGoesToThePageLanguageFirstThenAbortsTheChannel) {
    GObjectPtr hold(makePrinter());
    auto& printer = static_cast<GPrinter&>(*hold);
    run(printer, documentStart());
    run(printer, new GPageStart);
    // Dropping the events of the start and the page leaves just those of the abort to compare.
    g_events.clear();
    EXPECT_EQ(codeOf(run(printer, new GJobAbort)), 0);
    // The whole list is compared here, with the child's prefix, because the order between the two
    // children matters. eventsOf would split them and lose it.
    EXPECT_EQ(g_events, (Log{"pdl:jobAbort", "pjl:jobAbort"}));
    // An aborted job ends with "abort" in place of "close"; the channel is still deleted
    // afterwards.
    EXPECT_EQ(channels.log.events, (Log{"open Report", "abort", "destroyed"}));
    EXPECT_EQ(printer.jobState(), pipeline::kJobIdle);
    EXPECT_EQ(generator->isDocumentStarted(), 0);
}

TEST_F(PrinterTest, APageEndOnAnAbortedChannelFailsWithCode1) {
    GObjectPtr hold(makePrinter());
    auto& printer = static_cast<GPrinter&>(*hold);
    run(printer, documentStart());
    ASSERT_NE(printer.outputChannel(), nullptr);
    // The channel is aborted directly, without a job abort command, so the printer still believes
    // the job is running when the page end arrives.
    printer.outputChannel()->abort();
    GCommandPtr result = run(printer, new GPageEnd);
    EXPECT_EQ(codeOf(result), pipeline::kChannelClosedStatus);
    // The closed channel does not cut the routing short: both children have taken the page end
    // although the command fails.
    EXPECT_EQ(eventsOf("pdl").back(), "pageEnd");
    EXPECT_EQ(eventsOf("pjl").back(), "pageEnd");
}

TEST_F(PrinterTest, ChildrenShareThePrintersMergedStatesAndDispatchThemThemselves) {
    GObjectPtr hold(makePrinter());
    auto& printer = static_cast<GPrinter&>(*hold);
    // These compare pointers, not contents. The children must hold the printer's own state
    // objects; equal copies would fail.
    EXPECT_EQ(generator->currentState(), printer.currentState());
    EXPECT_EQ(jobControl->currentState(), printer.currentState());
    EXPECT_EQ(generator->defaultState(), printer.defaultState());

    auto* attributes = new GState(0);
    // The first argument is the attribute's id and the second its value, so a child that handles
    // this one logs "value42=2".
    attributes->insert(new GValueAttribute(2, 42));
    run(printer, new GDocumentStart(RWWString(u"Doc"), RWCString("user"), RWWString(u"LPT1:"), nullptr, attributes));
    // The job-control child hears the document's attributes first and leaves
    // them pending, so the page-language child hears them too.
    EXPECT_EQ(g_events, (Log{"pjl:value42=2", "pjl:documentStart", "pdl:value42=2", "pdl:documentStart"}));
    run(printer, new GDocumentEnd);
}

// A child's attribute handler that fails fails the command it came with,
// at every point where the printer dispatches; the child still takes the
// command itself.
TEST_F(PrinterTest, AChildsFailedAttributeHandlerFailsTheCommand) {
    struct Case {
        const char* name;
        // The maker takes over the state: it either hands it to the new command or, for a drawing,
        // releases it after copying the entries.
        std::function<GCommand*(GState*)> make;
        const char* handled;  // the generator's event for the command itself
    };
    const Case cases[] = {
        {"document start",
         [](GState* s) {
             return new GDocumentStart(RWWString(u"Doc"), RWCString("user"), RWWString(u"LPT1:"), nullptr, s);
         },
         "documentStart"},
        {"drawing",
         [](GState* s) {
             auto* bundle = new GGraphicBundle;
             // A drawing carries its attributes in a bundle rather than a state. The bundle gets
             // copies, so the state can be released straight after the loop.
             for (uint32_t i = 0; i < s->entries(); ++i) bundle->insert(s->at(i)->copy());
             framework::releaseObject(s);
             return new TestGraphic(GraphicKind::arc, bundle);
         },
         "arc"},
        {"page end", [](GState* s) { return new GPageEnd(s, 0); }, "pageEnd"},
        {"document end", [](GState* s) { return new GDocumentEnd(RWWString(u"Doc"), RWWString(u"LPT1:"), s); },
         "documentEnd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        channels.log.clear();
        GObjectPtr hold(makePrinter());
        auto& printer = static_cast<GPrinter&>(*hold);
        // The wrapping in std::string makes this a comparison of text; two char pointers would be
        // compared by address.
        const bool atStart = std::string(c.name) == "document start";
        if (!atStart) {
            // The other cases need an open document and page first. The document start case must
            // meet an idle printer, as it opens the job itself.
            ASSERT_EQ(codeOf(run(printer, documentStart())), 0);
            ASSERT_EQ(codeOf(run(printer, new GPageStart)), 0);
        }
        // The handler for value 7 will return 42, which must come out as the command's status. The
        // setup commands above carry no attributes and so cannot trip it.
        generator->failOn = "value7";
        generator->failStatus = 42;
        // Attributes of a document start travel in a state with id 0, those of the other commands
        // in one with the graphics state id.
        auto* attributes = new GState(atStart ? 0 : graphics::kGraphicsStateId);
        attributes->insert(new GValueAttribute(1, 7));
        EXPECT_EQ(codeOf(run(printer, c.make(attributes))), 42);
        const Log pdl = eventsOf("pdl");
        // Guards the index below: with fewer than two events, size() - 2 would wrap around to a
        // huge unsigned number.
        ASSERT_GE(pdl.size(), 2u);
        // Id 1 with value 7 is logged as "value7=1". It has to stand directly before the command's
        // own event, which shows that the failed handler did not keep the command from the child.
        EXPECT_EQ(pdl[pdl.size() - 2], "value7=1");
        EXPECT_EQ(pdl.back(), c.handled);
        generator->failOn.clear();
        run(printer, new GJobAbort);
    }
}

// A printer without a page-language child cannot print the job: its
// document start and its drawing fail instead of vanishing with success.
TEST_F(PrinterTest, WithoutAPageLanguageTheJobFails) {
    // Same printer as in makePrinter but without the generator, so languageChild() has nothing to
    // find.
    auto* printer = new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId);
    GObjectPtr hold(printer);
    printer->insert(new TestJobControl);
    ASSERT_EQ(printer->languageChild(), nullptr);
    EXPECT_EQ(codeOf(run(*printer, documentStart())), pipeline::kNoLanguageStatus);
    EXPECT_EQ(codeOf(run(*printer, new GPageStart)), pipeline::kNoLanguageStatus);
    EXPECT_EQ(codeOf(run(*printer, new TestGraphic(GraphicKind::arc, new GGraphicBundle))),
              pipeline::kNoLanguageStatus);
    run(*printer, new GJobAbort);
}

TEST_F(PrinterTest, AGeneratorChildCarriesItsNameInTheSharedState) {
    GObjectPtr hold(makePrinter());
    auto& printer = static_cast<GPrinter&>(*hold);
    // The attribute still belongs to the printer's state, so the pointer must not be deleted or
    // used after the child is removed.
    auto* name = dynamic_cast<GStringAttribute*>(printer.currentState()->findById(pipeline::kChildNameAttributeId));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->value(), RWCString("pdl"));

    // Removal hands the child back to the caller, who deletes it below. It also takes the name
    // attribute out of the shared state, which would otherwise name a child that has gone.
    GObject* removed = printer.removeById(pipeline::kLanguageChildId);
    ASSERT_EQ(removed, generator);
    EXPECT_EQ(printer.languageChild(), nullptr);
    EXPECT_EQ(printer.currentState()->findById(pipeline::kChildNameAttributeId), nullptr);
    delete removed;

    // Without a page-language child, drawing commands fail.
    EXPECT_EQ(codeOf(run(printer, new GPageStart)), pipeline::kNoLanguageStatus);
    // An object that is not a peripheral does not become a child: the count stays at 1, the
    // job-control child.
    printer.insert(new GStringAttribute("not a peripheral", 1));
    EXPECT_EQ(printer.childCount(), 1u);
}

// The adoption the generators' and the PJL writer's handlers run.
class AdoptingPrinter : public GPrinter {
public:
    using GPrinter::adoptChild;
};

TEST_F(PrinterTest, AdoptingAGeneratorReplacesTheChildByACopy) {
    AdoptingPrinter printer;
    printer.insert(new TestJobControl);
    printer.insert(new TestGenerator("old", pipeline::kLanguageChildId));
    // This generator lives on the stack with an id of its own, 7. The printer therefore has to
    // adopt a copy and give that copy the page-language id; keeping the original would leave a
    // dangling child.
    TestGenerator incoming("new", 7);
    // A value set after construction, checked below to prove that the copy carries over more than
    // name and id.
    incoming.setCompositeDepth(2);
    ASSERT_EQ(printer.adoptChild(incoming, pipeline::kLanguageChildId), 0);
    ASSERT_EQ(printer.childCount(), 2u);
    GPeripheral* child = printer.languageChild();
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child, &incoming);
    EXPECT_EQ(child->name(), RWCString("new"));
    EXPECT_EQ(child->id(), pipeline::kLanguageChildId);
    EXPECT_EQ(static_cast<TestGenerator*>(child)->compositeDepth(), 2);
    EXPECT_EQ(child->parentAt(0), &printer);
    EXPECT_EQ(child->currentState(), printer.currentState());
    // Replacing one child must leave the other on the same state object as well, or the two would
    // stop seeing the same attributes.
    EXPECT_EQ(printer.jobControlChild()->currentState(), printer.currentState());
    auto* name = dynamic_cast<GStringAttribute*>(printer.currentState()->findById(pipeline::kChildNameAttributeId));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->value(), RWCString("new"));

    // Adopting the very child again keeps one page-language child.
    ASSERT_EQ(printer.adoptChild(*child, pipeline::kLanguageChildId), 0);
    EXPECT_EQ(printer.childCount(), 2u);
    // The child is fetched again here, because the earlier pointer may belong to the object that
    // was just replaced.
    EXPECT_EQ(printer.languageChild()->name(), RWCString("new"));
}

TEST_F(PrinterTest, AcceptingAPcl5eGeneratorMakesACopyOfItThePageLanguageChild) {
    GObjectPtr hold(makePrinter());
    auto& printer = static_cast<GPrinter&>(*hold);
    GPcl5e pcl("PCL 5e", nullptr, nullptr, pipeline::kLanguageChildId);
    // Accepting the printer makes the generator install itself there, which is the public way to
    // the adoption tested above through the protected method. The fixture's generator pointer must
    // not be used after this, since that child has been replaced.
    EXPECT_EQ(pcl.accept(printer), 0);
    GPeripheral* child = printer.languageChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->isA(), classid::GPcl5e);
    EXPECT_NE(child, &pcl);
    EXPECT_EQ(printer.childCount(), 2u);
    EXPECT_EQ(printer.jobControlChild(), jobControl);
    EXPECT_EQ(child->currentState(), printer.currentState());
    EXPECT_EQ(jobControl->currentState(), printer.currentState());
    auto* name = dynamic_cast<GStringAttribute*>(printer.currentState()->findById(pipeline::kChildNameAttributeId));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->value(), RWCString("PCL 5e"));
}

TEST_F(PrinterTest, TheDriversPjlAndPcl5eChildrenWriteOneJobIntoTheChannel) {
    GPrinter printer("printer", nullptr, nullptr, pipeline::kPrinterChainId);
    printer.insert(new GPJL("PJL", nullptr, nullptr, pipeline::kJobControlChildId));
    printer.insert(new GPcl5e("PCL 5e", nullptr, nullptr, pipeline::kLanguageChildId));
    ASSERT_NE(printer.jobControlChild(), nullptr);
    ASSERT_NE(printer.languageChild(), nullptr);
    EXPECT_EQ(codeOf(run(printer, documentStart())), 0);
    EXPECT_EQ(codeOf(run(printer, new GPageStart)), 0);
    EXPECT_EQ(codeOf(run(printer, new GPageEnd)), 0);
    EXPECT_EQ(codeOf(run(printer, new GDocumentEnd)), 0);
    EXPECT_EQ(channels.log.events, (Log{"open Report", "close", "destroyed"}));
    // The job header first, the page language's reset and page after it,
    // the end of job last.
    const std::string& bytes = channels.log.bytes;
    // The escape sequence that leaves the current printer language and returns to PJL. The job
    // must both begin and end with it.
    const std::string uel = "\x1b%-12345X";
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    ASSERT_EQ(bytes.rfind(uel + "@PJL JOB NAME=\"Report\"", 0), 0u) << bytes;
    const size_t language = bytes.find("@PJL ENTER LANGUAGE");
    // The literal is split because a hex escape takes in every hex digit that follows; written in
    // one piece, the E would become part of the number.
    const size_t reset = bytes.find("\x1b" "E");
    const size_t formFeed = bytes.find('\f');
    const size_t endOfJob = bytes.find("@PJL EOJ NAME=\"Report\"");
    ASSERT_NE(language, std::string::npos);
    ASSERT_NE(endOfJob, std::string::npos);
    // Missing marks are caught by this chain too. A reset that is not found is npos, which cannot
    // be less than formFeed, and a missing form feed cannot be less than endOfJob.
    EXPECT_LT(language, reset);
    EXPECT_LT(reset, formFeed);
    EXPECT_LT(formFeed, endOfJob);
    // The subtraction cannot wrap around, since the prefix check above has shown that the output
    // is at least as long as the sequence.
    EXPECT_EQ(bytes.substr(bytes.size() - uel.size()), uel);
}

TEST_F(PrinterTest, AnAddOnJoinsThePageLanguageChildForOneJob) {
    AddOnModules modules;
    AddOnRecord* record = modules.install("pcladd.dll");
    ASSERT_NE(record, nullptr) << "the scripted add-on module";
    // The baseline for the loaded modules, so the checks below count just the add-on's image and
    // not whatever was loaded before.
    const int32_t imagesBefore = QVEng_LoadedImages();

    GObjectPtr hold(makePrinter());
    auto& printer = static_cast<GPrinter&>(*hold);
    auto* generatorPart = new GConfiguration(198);
    generatorPart->insert(addOnList({"pcladd.dll"}));
    // The add-on is named in the generator's own configuration, so it joins as a child of the
    // generator and not of the printer.
    generator->setConfiguration(generatorPart);

    // Two jobs on one printer show that the add-on is loaded and let go per job, and that the
    // second job starts as cleanly as the first.
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE(job);
        channels.log.clear();
        run(printer, documentStart());
        EXPECT_EQ(generator->childCount(), 1u);
        EXPECT_EQ(record->liveAddOns, 1);
        EXPECT_EQ(QVEng_LoadedImages(), imagesBefore + 1);
        run(printer, new GPageStart);
        run(printer, new GPageEnd);
        run(printer, new GDocumentEnd);
        // The add-on wrote after the generator at document start; it saw the
        // boundaries the generator hands on, never the page start.
        EXPECT_EQ(channels.log.bytes, "@PJL JOB\nPDL-START\nADDON\nPAGE\nENDPAGE\nPDL-END\n@PJL EOJ\n");
        EXPECT_EQ(generator->childCount(), 0u);
        EXPECT_EQ(record->liveAddOns, 0);
        // The module is unloaded with the job, not merely its add-on object destroyed.
        EXPECT_EQ(QVEng_LoadedImages(), imagesBefore);
    }
    // One creation and one destruction for each of the two jobs; an add-on kept between jobs would
    // give 1.
    EXPECT_EQ(record->createCalls, 2);
    EXPECT_EQ(record->destroyCalls, 2);
    EXPECT_EQ(record->enableCalls, record->disableCalls);
    // Copies the first three recorded class ids, which belong to the first job. The missing
    // GPageStart between the document start and the page end is the point of the check.
    const std::vector<uint16_t> seen(record->seen, record->seen + 3);
    EXPECT_EQ(seen, (std::vector<uint16_t>{classid::GDocumentStart, classid::GPageEnd, classid::GDocumentEnd}));
}

// A document whose end failed before the printer (or was kept back with
// its abort) leaves its add-on in place: the next document runs it once,
// not a second copy beside it.
TEST_F(PrinterTest, AnAddOnLeftByAFailedDocumentRunsOnceInTheNext) {
    AddOnModules modules;
    AddOnRecord* record = modules.install("pcladd.dll");
    ASSERT_NE(record, nullptr) << "the scripted add-on module";
    GObjectPtr hold(makePrinter());
    auto& printer = static_cast<GPrinter&>(*hold);
    auto* generatorPart = new GConfiguration(198);
    generatorPart->insert(addOnList({"pcladd.dll"}));
    generator->setConfiguration(generatorPart);
    run(printer, documentStart());
    run(printer, new GPageStart);
    run(printer, new GPageEnd);
    // No end and no abort reach the printer; the next document starts.
    channels.log.clear();
    // The printer gets a new document start while the first job is still open and its add-on still
    // attached.
    run(printer, documentStart());
    EXPECT_EQ(generator->childCount(), 1u);
    EXPECT_EQ(record->liveAddOns, 1);
    // The single ADDON line is the proof: a second copy beside the first would have written the
    // line twice.
    EXPECT_EQ(channels.log.bytes, "@PJL JOB\nPDL-START\nADDON\n");
    // A normal end clears the add-on even though it was carried over from the earlier document.
    run(printer, new GDocumentEnd);
    EXPECT_EQ(generator->childCount(), 0u);
    EXPECT_EQ(record->liveAddOns, 0);
}

// A composite whose child fails the document end still lets its add-ons
// go at that end.
TEST_F(PrinterTest, ACompositesAddOnsGoAtAFailedDocumentEnd) {
    AddOnModules modules;
    AddOnRecord* record = modules.install("genadd.dll");
    ASSERT_NE(record, nullptr) << "the scripted add-on module";
    auto* configuration = new GConfiguration(198);
    configuration->insert(addOnList({"genadd.dll"}));
    // Here a plain composite loads the add-ons, so the list id, the kind and the mode are passed
    // in explicitly along with the configuration.
    GPeripheralComposite root("root", nullptr, configuration, 353, pipeline::kDefaultAddOnListId,
                              pipeline::kAddOnKindGeneric, pipeline::kAddOnModeKept);
    auto* stage = new RecordingStage("filter");
    // The stage fails just the document end, so the start below goes through and the add-on gets
    // in.
    stage->failOn = classid::GDocumentEnd;
    stage->failStatus = 42;
    root.insert(stage);
    run(root, documentStart());
    // The filter plus the add-on that joined at the document start.
    ASSERT_EQ(root.childCount(), 2u);
    EXPECT_EQ(record->liveAddOns, 1);
    // The stage's status 42 is still reported. Letting the add-on go must neither hide the failure
    // nor be skipped because of it.
    EXPECT_EQ(codeOf(run(root, new GDocumentEnd)), 42);
    EXPECT_EQ(root.childCount(), 1u);
    EXPECT_EQ(record->liveAddOns, 0);
}

TEST_F(PrinterTest, StoredFormKeepsTheModeAndFindsTheChildrenAgain) {
    for (Carrier carrier : kCarriers) {
        SCOPED_TRACE(carrierName(carrier));
        GObjectPtr hold(makePrinter());
        auto& printer = static_cast<GPrinter&>(*hold);
        // A mode other than the default, so the check on the copy cannot pass merely because the
        // field was never stored. A fresh printer, tested at the end, is not in mode one.
        printer.setPrinterMode(pipeline::kPrinterModeOne);
        // The restored object owns everything that copy points to below and must stay alive until
        // the end of the iteration.
        GObjectPtr restored = roundTrip(carrier, printer);
        auto* copy = dynamic_cast<GPrinter*>(restored.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->isModeOne(), 1);
        EXPECT_EQ(copy->id(), pipeline::kPrinterChainId);
        ASSERT_NE(copy->languageChild(), nullptr);
        ASSERT_NE(copy->jobControlChild(), nullptr);
        EXPECT_EQ(copy->languageChild()->isA(), kTestGeneratorId);
        // Sharing is a matter of pointers, so it has to be set up anew after loading. The restored
        // child must point to the restored printer's state, not to a separate copy.
        EXPECT_EQ(copy->languageChild()->currentState(), copy->currentState());
        EXPECT_EQ(copy->jobControlChild()->parentAt(0), copy);
        // Compared before the copy prints, while neither printer has run a job.
        EXPECT_TRUE(copy->equals(printer));
        // The restored printer prints.
        g_events.clear();
        channels.log.clear();
        run(*copy, documentStart());
        run(*copy, new GDocumentEnd);
        EXPECT_EQ(channels.log.bytes, "@PJL JOB\nPDL-START\nPDL-END\n@PJL EOJ\n");
    }
    GPrinter fresh;
    EXPECT_EQ(fresh.isModeOne(), 0);
    EXPECT_EQ(fresh.printerMode(), pipeline::kDefaultPrinterMode);
}

}  // namespace
