// Commands: payload rules, copies, the stored forms of every command class,
// pass-through bytes, font downloads, document starts through the device
// directory, and command composites.
#include <cstring>
#include <functional>
#include <memory>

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
#include "graphics_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;

// Resets the destruction counters before each test, so the tests can compare them with absolute
// numbers such as 1 or 2 instead of taking a difference.
class CommandTest : public HeapBalanceTest {
protected:
    void SetUp() override {
        HeapBalanceTest::SetUp();
        g_attributesDestroyed = 0;
        g_fontsDestroyed = 0;
    }
    TestClassScope classes_;
};

// Returns a raw new state holding one value attribute; the caller must hand it to a command or
// holder that will free it. The id is often just 0 at the call sites, because page and document
// commands overwrite it with their own.
GState* stateWith(uint32_t id, int16_t value) {
    auto* state = new GState(id);
    state->insert(new GValueAttribute(value, 1));
    return state;
}

// --- Payloads ------------------------------------------------------------------------------

struct PayloadCase {
    const char* name;
    std::function<GCommand*(GState*)> make;  // null: built without attributes
    uint32_t payloadId;
};

// Each maker covers two constructors: given a null state it uses the default one, otherwise the
// one that takes the state. The last column is the id the payload must carry in both cases.
const PayloadCase kPayloadCases[] = {
    {"PageStart", [](GState* s) { return s ? new GPageStart(s, 0) : new GPageStart; }, graphics::kPageStateId},
    {"PageEnd", [](GState* s) { return s ? new GPageEnd(s, 0) : new GPageEnd; }, graphics::kPageStateId},
    {"DocumentStart",
     [](GState* s) { return s ? new GDocumentStart(u"doc", "user", u"port", nullptr, s) : new GDocumentStart; },
     graphics::kDocumentStateId},
    {"DocumentEnd", [](GState* s) { return s ? new GDocumentEnd(u"doc", u"port", s) : new GDocumentEnd; },
     graphics::kDocumentStateId},
    {"ManualDuplexFirstHalf",
     [](GState* s) { return s ? new GManualDuplexFirstHalf(u"d", u"p", s) : new GManualDuplexFirstHalf; },
     graphics::kDocumentStateId},
};

// Runs each row through the payload's whole life: default construction, construction with a given
// state, a refused replacement and an accepted one. Comparing pointers rather than contents shows
// whether the very same state object was kept, and not an equal one.
TEST_F(CommandTest, StateAndDocumentCommandsAlwaysCarryAStateUnderTheirId) {
    for (const PayloadCase& c : kPayloadCases) {
        SCOPED_TRACE(c.name);
        GCommandPtr plain(c.make(nullptr));
        ASSERT_NE(plain->payload(), nullptr);
        EXPECT_EQ(plain->payload()->isA(), classid::GState);
        EXPECT_EQ(plain->payload()->id(), c.payloadId);
        EXPECT_EQ(plain->payload()->entries(), 0u);

        // The state starts out under id 77. The constructor must keep this same object and rewrite
        // its id to the one in the row, so the id a caller chose does not survive.
        GState* given = stateWith(77, 1);
        GCommandPtr labelled(c.make(given));
        EXPECT_EQ(labelled->payload(), given);
        EXPECT_EQ(given->id(), c.payloadId);

        // A payload of the wrong class is let go and the payload stays.
        labelled->setPayload(new TestAttribute(classid::GPen, classid::GPen, 1));
        EXPECT_EQ(labelled->payload(), given);
        EXPECT_EQ(g_attributesDestroyed, 1);
        // Each row expects exactly one destroyed attribute, so the count has to go back to zero
        // before the next row runs.
        g_attributesDestroyed = 0;
        // Null counts as a refused payload too: it does not clear the command, which would
        // otherwise be left without a state.
        labelled->setPayload(nullptr);
        EXPECT_EQ(labelled->payload(), given);

        // A right one is adopted and relabelled.
        GState* next = new GState(5);
        // After this the command holds next in place of given, so given is not read again below.
        labelled->setPayload(next);
        EXPECT_EQ(labelled->payload(), next);
        EXPECT_EQ(next->id(), c.payloadId);
    }
}

// Refusing a payload must drop only the command's own claim to it. Here held still refers to the
// attribute, so it must not be destroyed, and its count must return to 0, the value for a single
// holder.
TEST_F(CommandTest, ARefusedPayloadHeldElsewhereSurvives) {
    GCommandPtr page(new GPageStart);
    GObjectPtr held(new TestAttribute(classid::GPen, classid::GPen, 1));
    page->setPayload(held.get());
    EXPECT_EQ(g_attributesDestroyed, 0);
    EXPECT_EQ(held->referenceCount(), 0);
}

TEST_F(CommandTest, GraphicsTakeOnlyBundlesFiledUnder244) {
    auto* bundle = new GGraphicBundle;
    GCommandPtr graphic(new TestGraphic(GraphicKind::arc, bundle));
    EXPECT_EQ(graphic->payload(), bundle);
    // This state already has the id that graphics use, yet it is refused: the class of the payload
    // decides, not its id.
    GState* state = new GState(244);
    graphic->setPayload(state);  // not a bundle: deleted
    EXPECT_EQ(graphic->payload(), bundle);
    auto* other = new GGraphicBundle;
    // The bundle is given id 3 to show that adoption relabels it, just as page and document
    // commands relabel their states.
    other->setId(3);
    graphic->setPayload(other);
    EXPECT_EQ(graphic->payload(), other);
    EXPECT_EQ(other->id(), graphics::kGraphicsStateId);
    EXPECT_EQ(static_cast<GGraphic*>(graphic.get())->boundingBox(), GRect16{});
    EXPECT_TRUE(graphic->isKindOf(classid::GGraphic));
    EXPECT_TRUE(graphic->isKindOf(classid::GCommand));
    EXPECT_TRUE(graphic->isKindOf(classid::GObject));
}

TEST_F(CommandTest, ANoCommandNeverHoldsAPayload) {
    GCommandPtr none(new GNoCommand);
    none->setPayload(new TestAttribute(classid::GPen, classid::GPen, 1));
    EXPECT_EQ(none->payload(), nullptr);
    EXPECT_EQ(g_attributesDestroyed, 1);
    GObjectPtr p(new TestAttribute(classid::GPen, classid::GPen, 2));
    // Unlike the null command in the next test, whose caller keeps a valid pointer after sharing,
    // this class also empties the caller's pointer. That was the last holder, so the attribute is
    // destroyed and the count goes from 1 to 2.
    none->sharePayload(p);
    EXPECT_FALSE(p);
    EXPECT_EQ(g_attributesDestroyed, 2);
}

// Traces the reference count, which is one less than the number of holders: 0 for a single holder,
// 1 once the command shares the state, 2 with the extra reference from payloadRef, back to 1 after
// the reset and 0 after the release. Code that releases a payload needs to know this to tell
// whether it has become the owner.
TEST_F(CommandTest, SharedAndReleasedPayloads) {
    GCommandPtr command(new GNullCommand);
    GObjectPtr state(new GState(1));
    command->sharePayload(state);
    EXPECT_EQ(command->payload(), state.get());
    EXPECT_EQ(state->referenceCount(), 1);
    GObjectPtr ref = command->payloadRef();
    EXPECT_EQ(state->referenceCount(), 2);
    ref.reset();
    // Released while another holder remains: the caller does not own it.
    EXPECT_EQ(command->releasePayload(), state.get());
    EXPECT_EQ(command->payload(), nullptr);
    EXPECT_EQ(state->referenceCount(), 0);

    // Released as its last holder: the caller owns it.
    auto* alone = new GState(2);
    command->setPayload(alone);
    GObject* released = command->releasePayload();
    EXPECT_EQ(released, alone);
    // With no holder left the count is -1, which marks the object as belonging to the caller.
    // Nothing else will free it, hence the delete.
    EXPECT_EQ(released->referenceCount(), -1);
    delete released;
}

// --- Copies ------------------------------------------------------------------------------------

TEST_F(CommandTest, ACopyHasIdZeroANewSerialNumberAndSharesThePayload) {
    const std::vector<std::function<GCommand*()>> makers = {
        [] { return new GPageStart(stateWith(0, 1), 9); },
        [] { return new GDocumentStart(u"d", "u", u"p", nullptr, stateWith(0, 1), 9); },
        [] { return new GNullCommand(stateWith(0, 1), 9); },
        [] { return new GErrorCommand(3, nullptr, 9); },
        [] { return new GDownloadHeaderCommand(19, 9); },
        [] { return new GCommandComposite(stateWith(0, 1), 9); },
        [] { return new TestGraphic(GraphicKind::pie, new GGraphicBundle); },
    };
    for (const auto& make : makers) {
        GCommandPtr source(make());
        SCOPED_TRACE(source->isA());
        source->setChanged(1);
        GCommandPtr copy(static_cast<GCommand*>(source->copy()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->isA(), source->isA());
        EXPECT_EQ(copy->id(), 0u);
        EXPECT_NE(copy->serialNumber(), source->serialNumber());
        EXPECT_EQ(copy->payload(), source->payload());
        EXPECT_EQ(copy->changed(), 0);
    }
}

// --- Stored forms -----------------------------------------------------------------------------

class RoundTripTest : public CommandTest {};

// Stores and restores one or more examples of each class through each carrier and compares the
// result by class, id and equals. A new command class should get a maker here, including one for
// its empty form if it has one.
TEST_F(RoundTripTest, EveryCommandClassComesBackEqual) {
    // Static, so that the lambdas can name it without a capture. The zero in the middle would
    // expose code that treats the bytes as a terminated string and stops after two of the four.
    static const uint8_t kBytes[] = {0x1B, 'E', 0, 0xFF};
    const std::vector<std::function<GCommand*()>> makers = {
        [] { return new GPageStart(stateWith(0, 4), 11); },
        [] { return new GPageEnd(stateWith(0, 5), 12); },
        [] { return new GDocumentStart(u"Report \u00e9", "user", u"LPT1:", nullptr, stateWith(0, 6), 13); },
        [] { return new GDocumentEnd(u"Report", u"LPT1:", stateWith(0, 7), 14); },
        [] { return new GManualDuplexFirstHalf(u"Report", u"FILE:", 15); },
        [] { return new GJobAbort(16); },
        [] { return new GNoCommand(17); },
        [] { return new GNullCommand(stateWith(88, 8), 18); },
        [] { return new GDownloadHeaderCommand(19, 19); },
        [] {
            auto* p = new GPassThroughCommand(kBytes, sizeof kBytes, classid::GPcl5e, 20);
            // A restored pass-through owns its bytes, and equality also compares ownership.
            // Without this call the original would still be borrowing and could not equal its
            // restored form.
            p->copyData();
            return p;
        },
        [] { return new GPassThroughCommand(nullptr, 0, classid::GPostScript, 21); },
        [] { return new GErrorCommand(7, new GPageEnd(22), 22); },
        [] { return new GErrorCommand(9, nullptr, 23); },
        [] { return new GDownloadFace(new TestFont(3, "Face"), 2, 24); },
        [] { return new GDownloadFace(); },
        [] { return new TestGraphic(GraphicKind::arc, new GGraphicBundle); },
        [] {
            auto* composite = new GCommandComposite(25);
            composite->insert(new GPageStart(stateWith(0, 1), 1));
            composite->insert(new TestGraphic(GraphicKind::arc, new GGraphicBundle));
            composite->insert(new GPageEnd(2));
            return composite;
        },
    };
    for (Carrier c : kCarriers) {
        for (const auto& make : makers) {
            GCommandPtr original(make());
            SCOPED_TRACE(std::string(carrierName(c)) + " class " + std::to_string(original->isA()));
            const Bytes bytes = storeObject(c, original.get());
            // The size computed in advance is checked against the bytes written for the file
            // carrier only.
            if (c == Carrier::file) {
                EXPECT_EQ(bytes.size(), recursiveStoreSize(original.get()));
            }
            // The cast yields null if the restored object is not a GObject, so that case ends in
            // the assertion below rather than in a bad pointer.
            GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(c, bytes)));
            ASSERT_TRUE(restored);
            EXPECT_EQ(restored->isA(), original->isA());
            EXPECT_EQ(restored->id(), original->id());
            if (original->isA() == classid::GErrorCommand) {
                // The failed command is another object after a restore.
                auto* e = static_cast<GErrorCommand*>(restored.get());
                auto* o = static_cast<GErrorCommand*>(original.get());
                EXPECT_EQ(e->errorCode(), o->errorCode());
                EXPECT_EQ(e->failedCommand() != nullptr, o->failedCommand() != nullptr);
                if (o->failedCommand()) {
                    EXPECT_TRUE(e->failedCommand()->equals(*o->failedCommand()));
                }
            } else {
                EXPECT_TRUE(restored->equals(*original));
            }
        }
    }
}

// A null buffer wins over the stated length: the command built with length 5 comes back with
// length 0, no data and no ownership, but still with its target class. With real bytes the reverse
// holds: the original only borrows them, while the restored command has to own them, since the
// caller's buffer is not part of the record.
TEST_F(RoundTripTest, APassThroughWithoutBytesRestoresOwningNothing) {
    static const uint8_t kBytes[] = {1, 2, 3};
    GCommandPtr empty(new GPassThroughCommand(nullptr, 5, classid::GKorval));  // a length but no bytes
    GCommandPtr borrowing(new GPassThroughCommand(kBytes, 3, classid::GKorval));
    for (Carrier c : kCarriers) {
        GObjectPtr restored = roundTrip(c, *empty);
        ASSERT_TRUE(restored);
        auto* p = static_cast<GPassThroughCommand*>(restored.get());
        EXPECT_EQ(p->length(), 0);
        EXPECT_EQ(p->data(), nullptr);
        EXPECT_EQ(p->ownsData(), 0);
        EXPECT_EQ(p->targetClassId(), classid::GKorval);

        GObjectPtr withBytes = roundTrip(c, *borrowing);
        ASSERT_TRUE(withBytes);
        auto* q = static_cast<GPassThroughCommand*>(withBytes.get());
        EXPECT_EQ(q->ownsData(), 1);
        ASSERT_EQ(q->length(), 3);
        EXPECT_EQ(std::memcmp(q->data(), kBytes, 3), 0);
    }
}

// Pins the stored layout at the end of the record. The code takes two bytes, low byte first, so
// 0x1234 becomes 34 12; the absent failed command follows as four zero bytes.
TEST_F(RoundTripTest, TheErrorCommandWritesZeroWithoutAFailedCommand) {
    GCommandPtr error(new GErrorCommand(0x1234, nullptr));
    const Bytes bytes = storeObject(Carrier::file, error.get());
    // The last six bytes: the code and the int 0.
    ASSERT_GE(bytes.size(), 6u);
    const Bytes tail(bytes.end() - 6, bytes.end());
    EXPECT_EQ(tail, (Bytes{0x34, 0x12, 0, 0, 0, 0}));
}

// Cuts each record at nearly every length and expects no object at all, not a half-filled one. The
// classes chosen have nested or variable-length parts: raw bytes, strings, a failed command, a
// font and a list of elements.
TEST_F(RoundTripTest, TruncatedRecordsAreRefusedWithoutCrashing) {
    static const uint8_t kBytes[] = {9, 8, 7, 6, 5};
    const std::vector<std::function<GCommand*()>> makers = {
        [] { return new GPassThroughCommand(kBytes, sizeof kBytes, classid::GPcl5e); },
        [] { return new GDocumentStart(u"name", "u", u"port", nullptr, stateWith(0, 3)); },
        [] { return new GErrorCommand(4, new GJobAbort); },
        [] { return new GDownloadFace(new TestFont(1, "F"), 0); },
        [] {
            auto* composite = new GCommandComposite;
            composite->insert(new GPageStart);
            composite->insert(new GPageEnd);
            return composite;
        },
    };
    for (const auto& make : makers) {
        GCommandPtr original(make());
        for (Carrier c : {Carrier::file, Carrier::binary}) {
            const Bytes bytes = storeObject(c, original.get());
            // For a record of 10 bytes n runs from 0 to 8, so the empty record is tried as well.
            // Writing the limit as n + 1 avoids subtracting from an unsigned size, which would
            // wrap round for an empty one.
            for (std::size_t n = 0; n + 1 < bytes.size(); ++n) {
                GObjectPtr partial(dynamic_cast<GObject*>(restoreObject(c, Bytes(bytes.begin(), bytes.begin() + n))));
                EXPECT_FALSE(partial) << "class " << original->isA() << " cut at " << n;
            }
        }
    }
}

TEST_F(RoundTripTest, AStoredPayloadOfTheWrongClassIsNotTaken) {
    // A page start whose stored payload is a value attribute: built by
    // storing a null command with that payload and changing the class tag.
    GCommandPtr carrier(new GNullCommand(new GValueAttribute(1, 2), 0));
    Bytes bytes = storeObject(Carrier::file, carrier.get());
    // Checks that the class tag really sits in bytes 4 and 5, low byte first, before they are
    // overwritten. If the layout changes, the test stops here instead of damaging some other
    // field.
    ASSERT_EQ(bytes[4] | (bytes[5] << 8), classid::GNullCommand);
    bytes[4] = classid::GPageStart & 0xFF;
    bytes[5] = classid::GPageStart >> 8;
    GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(Carrier::file, bytes)));
    ASSERT_TRUE(restored);
    // The restore itself still succeeds. The page start rejects the value attribute and keeps a
    // state of its own under the page id, so the rule that a page command has a state also holds
    // for records read back.
    auto* page = static_cast<GPageStart*>(restored.get());
    ASSERT_NE(page->payload(), nullptr);
    EXPECT_EQ(page->payload()->isA(), classid::GState);
    EXPECT_EQ(page->payload()->id(), graphics::kPageStateId);
}

// --- Document starts and the device directory ------------------------------------------------

struct FakeDevice {
    // A made-up address that serves only as an identity. The functions here compare it or hand it
    // back and do not dereference it, so no real device is needed.
    static inline GDevice* const kDevice = reinterpret_cast<GDevice*>(0x1000);
    // Returns false and leaves handle untouched for a device it does not know, null included.
    static bool handleOf(const GDevice* device, uint32_t& handle) {
        if (device != kDevice) return false;
        handle = 0x1A2B;
        return true;
    }
    static GDevice* deviceFor(uint32_t handle) { return handle == 0x1A2B ? kDevice : nullptr; }
    // Stands for a directory in which the device has gone since the record was written.
    static GDevice* nothingFor(uint32_t) { return nullptr; }
};

// A device pointer cannot be stored, so the command writes the handle that the directory gives for
// it and looks the device up again on restore. The directory is global state: it is set to null
// again at the end so that later tests start without one. The user name is not carried over and
// comes back null.
TEST_F(RoundTripTest, ADocumentStartFindsItsDeviceAgainThroughTheDirectory) {
    graphics::setDeviceDirectory(&FakeDevice::handleOf, &FakeDevice::deviceFor);
    GCommandPtr start(new GDocumentStart(u"doc", "someone", u"port", FakeDevice::kDevice, nullptr));
    for (Carrier c : kCarriers) {
        GObjectPtr restored = roundTrip(c, *start);
        ASSERT_TRUE(restored);
        auto* s = static_cast<GDocumentStart*>(restored.get());
        EXPECT_EQ(s->device(), FakeDevice::kDevice);
        EXPECT_TRUE(s->userName().isNull());
        EXPECT_EQ(s->documentName(), RWWString(u"doc"));
    }
    // A handle that names no device any more restores without one.
    const Bytes bytes = storeObject(Carrier::binary, start.get());
    // The bytes were written while the device still had a handle; only the lookup is exchanged.
    // The restore must still give a command, just one with a null device.
    graphics::setDeviceDirectory(&FakeDevice::handleOf, &FakeDevice::nothingFor);
    GObjectPtr orphan(dynamic_cast<GObject*>(restoreObject(Carrier::binary, bytes)));
    ASSERT_TRUE(orphan);
    EXPECT_EQ(static_cast<GDocumentStart*>(orphan.get())->device(), nullptr);
    graphics::setDeviceDirectory(nullptr, nullptr);

    // Without a directory no device has a handle: stored as none, 4 bytes less.
    GCommandPtr noDevice(new GDocumentStart(u"doc", "someone", u"port", nullptr, nullptr));
    // The command still points at the device here, but with no directory to ask for a handle it
    // takes the same space as one without a device. The size therefore depends on the directory
    // installed at the time, which must not change between measuring and storing.
    EXPECT_EQ(start->binaryStoreSize(), noDevice->binaryStoreSize());
    graphics::setDeviceDirectory(&FakeDevice::handleOf, &FakeDevice::deviceFor);
    EXPECT_EQ(start->binaryStoreSize(), noDevice->binaryStoreSize() + 4);
    graphics::setDeviceDirectory(nullptr, nullptr);
}

// Commands a and b differ only in the user, which equality ignores; c differs from a only in the
// device and d only in the document name, and either is enough to make them unequal.
TEST_F(CommandTest, DocumentStartsCompareDevicesButNotUsers) {
    GCommandPtr a(new GDocumentStart(u"d", "one", u"p", FakeDevice::kDevice, nullptr));
    GCommandPtr b(new GDocumentStart(u"d", "two", u"p", FakeDevice::kDevice, nullptr));
    GCommandPtr c(new GDocumentStart(u"d", "one", u"p", nullptr, nullptr));
    GCommandPtr d(new GDocumentStart(u"e", "one", u"p", FakeDevice::kDevice, nullptr));
    EXPECT_TRUE(a->equals(*b));
    EXPECT_FALSE(a->equals(*c));
    EXPECT_FALSE(a->equals(*d));
}

// --- Pass-through bytes --------------------------------------------------------------------------

TEST_F(CommandTest, PassThroughEqualityNeedsLengthTargetOwnershipAndBytes) {
    uint8_t bytes[] = {1, 2, 3, 4};
    uint8_t same[] = {1, 2, 3, 4};
    uint8_t other[] = {1, 2, 3, 5};
    GPassThroughCommand base(bytes, 4, classid::GPcl5e);
    struct Case {
        const char* name;
        std::function<GPassThroughCommand*()> make;
        bool equal;
    };
    const Case cases[] = {
        {"same buffer", [&] { return new GPassThroughCommand(bytes, 4, classid::GPcl5e); }, true},
        {"equal bytes", [&] { return new GPassThroughCommand(same, 4, classid::GPcl5e); }, true},
        {"other bytes", [&] { return new GPassThroughCommand(other, 4, classid::GPcl5e); }, false},
        {"shorter", [&] { return new GPassThroughCommand(bytes, 3, classid::GPcl5e); }, false},
        {"other target", [&] { return new GPassThroughCommand(bytes, 4, classid::GPostScript); }, false},
        {"owning", [&] {
             auto* p = new GPassThroughCommand(bytes, 4, classid::GPcl5e);
             p->copyData();
             return p;
         }, false},
        {"no buffer", [&] { return new GPassThroughCommand(nullptr, 4, classid::GPcl5e); }, false},
    };
    for (const Case& c : cases) {
        GCommandPtr p(c.make());
        EXPECT_EQ(base.equals(*p), c.equal) << c.name;
    }
}

TEST_F(CommandTest, CopyDataMakesTheBytesPrivate) {
    uint8_t bytes[] = {1, 2, 3};
    GCommandPtr holder(new GPassThroughCommand(bytes, 3, classid::GPcl5e));
    auto* p = static_cast<GPassThroughCommand*>(holder.get());
    EXPECT_EQ(p->copyData(), 1);
    EXPECT_EQ(p->ownsData(), 1);
    EXPECT_NE(p->data(), bytes);
    const uint8_t* owned = p->data();
    // Changing the caller's buffer must not show through: the command's first byte stays 1.
    bytes[0] = 99;
    EXPECT_EQ(p->data()[0], 1);
    // The second call also reports success but must keep the buffer it has. Copying again would
    // invalidate pointers callers already got from data().
    EXPECT_EQ(p->copyData(), 1);  // already private
    EXPECT_EQ(p->data(), owned);
}

// Copying follows ownership. An owning source gives the copy a buffer of its own, since sharing
// one would leave the copy with freed bytes or free them twice; a borrowing source passes on the
// same pointer, so the caller's buffer must outlive both commands.
TEST_F(CommandTest, ACopyOfAnOwningPassThroughOutlivesItsSource) {
    uint8_t bytes[] = {7, 7, 7};
    GCommandPtr source(new GPassThroughCommand(bytes, 3, classid::GPcl5e));
    static_cast<GPassThroughCommand*>(source.get())->makeDataPrivate();
    GCommandPtr copy(static_cast<GCommand*>(source->copy()));
    auto* c = static_cast<GPassThroughCommand*>(copy.get());
    EXPECT_NE(c->data(), static_cast<GPassThroughCommand*>(source.get())->data());
    EXPECT_EQ(c->ownsData(), 1);
    EXPECT_TRUE(c->equals(*source));
    source.reset();
    ASSERT_EQ(c->length(), 3);
    EXPECT_EQ(c->data()[2], 7);  // read after the source is gone (sanitizer checks)

    // A copy of a borrowing command borrows the same bytes.
    GCommandPtr borrowing(new GPassThroughCommand(bytes, 3, classid::GPcl5e));
    GCommandPtr borrowedCopy(static_cast<GCommand*>(borrowing->copy()));
    EXPECT_EQ(static_cast<GPassThroughCommand*>(borrowedCopy.get())->data(), bytes);
    EXPECT_EQ(static_cast<GPassThroughCommand*>(borrowedCopy.get())->ownsData(), 0);
}

// --- Font downloads -------------------------------------------------------------------------------

TEST_F(CommandTest, SetFontLetsTheOldFontGo) {
    GCommandPtr holder(new GDownloadFace(new TestFont(1, "A"), 0));
    auto* face = static_cast<GDownloadFace*>(holder.get());
    EXPECT_EQ(face->setFont(new TestFont(3, "B")), 1);
    EXPECT_EQ(g_fontsDestroyed, 1);
    GFont* current = face->font();
    // Setting the font it already holds must not free it first, or the command would be left with
    // a dangling pointer. The destroyed count stays at 1 until the holder goes, then reaches 2.
    EXPECT_EQ(face->setFont(current), 1);  // the same font: kept
    EXPECT_EQ(g_fontsDestroyed, 1);
    holder.reset();
    EXPECT_EQ(g_fontsDestroyed, 2);
}

// Type 1 asks for bitmap glyphs, types 3 and 0 for outlines. The request also carries the
// command's character set, here 0x55, and is made directly on the font the command holds, so the
// raw font pointer can be used to inspect it.
TEST_F(CommandTest, MakeDataPrivateAsksForTheGlyphModeOfTheFontType) {
    struct Case {
        int32_t type;
        int32_t mode;
    };
    for (const Case& c : {Case{1, graphics::kBitmapGlyphMode}, Case{3, graphics::kOutlineGlyphMode},
                          Case{0, graphics::kOutlineGlyphMode}}) {
        auto* font = new TestFont(c.type, "F");
        GCommandPtr face(new GDownloadFace(font, 0x55));
        face->makeDataPrivate();
        ASSERT_EQ(font->requests.size(), 1u);
        EXPECT_EQ(font->requests[0], std::make_pair(c.mode, 0x55));
        // Storing completes the glyphs as well.
        storeObject(Carrier::binary, face.get());
        EXPECT_EQ(font->requests.size(), 2u);
    }
    GCommandPtr empty(new GDownloadFace);
    empty->makeDataPrivate();  // no font: nothing to ask
}

// Unlike a payload, which a copied command shares, the font is duplicated: the copy has a
// different object with equal contents. Character set and font number come along, and all of this
// must satisfy equals.
TEST_F(CommandTest, ACopiedDownloadFaceHoldsACopyOfTheFontWithCharSetAndNumber) {
    auto* font = new TestFont(3, "Face");
    GCommandPtr source(new GDownloadFace(font, 2));
    static_cast<GDownloadFace*>(source.get())->setFontId(42);
    GCommandPtr copy(static_cast<GCommand*>(source->copy()));
    auto* c = static_cast<GDownloadFace*>(copy.get());
    EXPECT_NE(c->font(), font);
    ASSERT_NE(c->font(), nullptr);
    EXPECT_TRUE(c->font()->equals(*font));
    EXPECT_EQ(c->charSet(), 2);
    EXPECT_EQ(c->fontId(), 42);
    EXPECT_TRUE(c->equals(*source));
    GCommandPtr otherSet(new GDownloadFace(new TestFont(3, "Face"), 3));
    EXPECT_FALSE(otherSet->equals(*source));
}

// --- Command composites ---------------------------------------------------------------------------

TEST_F(CommandTest, ACompositeTakesCommandsOnly) {
    GCommandPtr holder(new GCommandComposite);
    auto* composite = static_cast<GCommandComposite*>(holder.get());
    // A non-command is destroyed on refusal, and since nothing was added the changed flag stays 0.
    composite->insert(new TestAttribute(classid::GPen, classid::GPen, 1));
    EXPECT_EQ(composite->entries(), 0u);
    EXPECT_EQ(g_attributesDestroyed, 1);
    EXPECT_EQ(composite->changed(), 0);
    auto* graphic = new TestGraphic(GraphicKind::arc, new GGraphicBundle);
    composite->insert(graphic);
    composite->prepend(new GPageStart(4));
    EXPECT_EQ(composite->entries(), 2u);
    EXPECT_EQ(composite->changed(), 1);
    EXPECT_EQ(composite->findById(4)->isA(), classid::GPageStart);
    EXPECT_NE(composite->asComposite(), nullptr);

    // Clears the flag left by the two insertions, so that the next check shows what remove does by
    // itself.
    composite->clearChanged();
    // Removal hands the element back. The composite was its only holder, so the caller has to
    // delete it.
    GObject* removed = composite->remove(graphic);
    EXPECT_EQ(removed, graphic);
    EXPECT_EQ(composite->changed(), 1);
    delete removed;
    composite->clearChanged();
    // Looking for an id that is not there returns null and does not mark the composite as changed.
    EXPECT_EQ(composite->removeById(12345), nullptr);
    EXPECT_EQ(composite->changed(), 0);
}

TEST_F(CommandTest, ACompositeNeverTakesItselfIn) {
    // Inside itself it would never end a walk, nor be freed.
    GCommandPtr holder(new GCommandComposite);
    auto* composite = static_cast<GCommandComposite*>(holder.get());
    // Refusing itself must not follow the usual path of destroying a rejected object, because the
    // composite is still in use by its holder.
    composite->insert(composite);
    composite->prepend(composite);
    EXPECT_EQ(composite->entries(), 0u);
    EXPECT_EQ(composite->changed(), 0);
    EXPECT_EQ(composite->findById(12345), nullptr);
}

// The pass-through sits two levels down, so the request has to travel through the inner composite.
// The raw pointer stays valid because inner holds the command and outer holds inner.
TEST_F(CommandTest, ACompositeMakesEveryElementPrivate) {
    uint8_t bytes[] = {1, 2};
    auto* pass = new GPassThroughCommand(bytes, 2, classid::GPcl5e);
    auto* inner = new GCommandComposite;
    inner->insert(pass);
    GCommandPtr outer(new GCommandComposite);
    outer->insert(inner);
    outer->makeDataPrivate();
    EXPECT_EQ(pass->ownsData(), 1);
}

// The copy has its own list but the same elements: it finds the identical page object, whose count
// of 1 means two holders, the original composite and the copy.
TEST_F(CommandTest, ACopyOfACompositeSharesItsElements) {
    GCommandPtr holder(new GCommandComposite);
    auto* page = new GPageStart;
    holder->insert(page);
    GCommandPtr copy(static_cast<GCommand*>(holder->copy()));
    EXPECT_EQ(copy->findByClass(classid::GPageStart), page);
    EXPECT_EQ(page->referenceCount(), 1);
}

// The same page is inserted twice, so the list has two entries for one object. The restore must
// rebuild that sharing, with both entries pointing to a single page, rather than create two equal
// pages.
TEST_F(CommandTest, AStoredCompositeWithASharedElementRestoresItOnce) {
    GCommandPtr holder(new GCommandComposite);
    auto* page = new GPageStart;
    holder->insert(page);
    holder->insert(page);
    for (Carrier c : kCarriers) {
        GObjectPtr restored = roundTrip(c, *holder);
        ASSERT_TRUE(restored);
        auto* composite = static_cast<GCommandComposite*>(restored.get());
        ASSERT_EQ(composite->entries(), 2u);
        GObject* elements = composite->asComposite();
        // The iterator starts before the first element, so advance must be called before current.
        // It belongs to the caller, who deletes it.
        GObjectIterator* it = elements->createIterator();
        ASSERT_TRUE(it->advance());
        GObject* first = it->current();
        ASSERT_TRUE(it->advance());
        EXPECT_EQ(it->current(), first);
        delete it;
        // Filling the composite during a restore does not count as a change.
        EXPECT_EQ(composite->changed(), 0);
    }
}

}  // namespace
