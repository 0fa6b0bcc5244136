// The output channel's state machine: every operation in every state, the
// write path into writeBytes, and the operating-system version record.
#include "platform/os_version.h"
#include "platform/output_channel.h"
#include "platform/platform_ids.h"
#include "support/memory_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform;

// Records what reaches writeBytes and answers a scripted status.
class RecordingChannel : public qvtest::CaptureChannel {
public:
    RecordingChannel() : CaptureChannel(u"LPT1:") {}
};

enum class Op { open, startDocument, write, endDocument, close, abort };

const char* opName(Op op) {
    switch (op) {
        case Op::open: return "open";
        case Op::startDocument: return "startDocument";
        case Op::write: return "write";
        case Op::endDocument: return "endDocument";
        case Op::close: return "close";
        case Op::abort: return "abort";
    }
    return "?";
}

// Brings a fresh channel into the state through public operations.
void enter(GOutputChannel& channel, uint32_t state) {
    // In-document needs two steps, so kChannelInDocument matches this condition and the next one.
    // kChannelClosed matches none of the three and relies on the channel being freshly made. The
    // steps' statuses are dropped because the state check below catches a step that did not take.
    if (state == kChannelOpen || state == kChannelInDocument) channel.open(RWWString(u"doc"));
    if (state == kChannelInDocument) channel.startDocument();
    if (state == kChannelAborted) channel.abort();
    // A fatal assertion returns only from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop their own test as well.
    ASSERT_EQ(channel.state(), state);
}

// Turns a table row's operation into the call it names. The written pointer reaches write alone,
// and the document name and the data are fixed, so the rows differ only in operation and state.
uint16_t run(GOutputChannel& channel, Op op, uint32_t* written) {
    switch (op) {
        case Op::open: return channel.open(RWWString(u"doc"));
        case Op::startDocument: return channel.startDocument();
        case Op::write: return channel.write(RWCString("data"), written);
        case Op::endDocument: return channel.endDocument();
        case Op::close: return channel.close();
        case Op::abort: return channel.abort();
    }
    // No row expects this status, so an Op without a case above fails the status comparison
    // instead of passing by chance.
    return 0xFFFF;
}

// One expected step: operation op on a channel in state from answers status and leaves the channel
// in state to. writes tells whether exactly one call must reach writeBytes; otherwise none may.
struct Transition {
    Op op;
    uint32_t from;
    uint16_t status;
    uint32_t to;
    bool writes;
};

// Differs from the channel's own answers in the table, 0 for done and 1 for refused, so a 5 can
// only have come from writeBytes.
constexpr uint16_t kWriteStatus = 5;  // what the recording channel's writeBytes answers here

// Every operation in every state. A write that reaches writeBytes answers
// its status.
const Transition kTable[] = {
    {Op::open, kChannelClosed, 0, kChannelOpen, false},
    {Op::open, kChannelOpen, 1, kChannelOpen, false},
    {Op::open, kChannelInDocument, 1, kChannelInDocument, false},
    {Op::open, kChannelAborted, 1, kChannelAborted, false},

    {Op::startDocument, kChannelClosed, 1, kChannelClosed, false},
    {Op::startDocument, kChannelOpen, 0, kChannelInDocument, false},
    {Op::startDocument, kChannelInDocument, 0, kChannelInDocument, false},
    {Op::startDocument, kChannelAborted, 1, kChannelAborted, false},

    {Op::write, kChannelClosed, 1, kChannelClosed, false},
    {Op::write, kChannelOpen, kWriteStatus, kChannelInDocument, true},
    {Op::write, kChannelInDocument, kWriteStatus, kChannelInDocument, true},
    {Op::write, kChannelAborted, 1, kChannelAborted, false},

    {Op::endDocument, kChannelClosed, 1, kChannelClosed, false},
    {Op::endDocument, kChannelOpen, 0, kChannelOpen, false},
    {Op::endDocument, kChannelInDocument, 0, kChannelOpen, false},
    {Op::endDocument, kChannelAborted, 1, kChannelAborted, false},

    {Op::close, kChannelClosed, 1, kChannelClosed, false},
    {Op::close, kChannelOpen, 0, kChannelClosed, false},
    {Op::close, kChannelInDocument, 0, kChannelClosed, false},
    {Op::close, kChannelAborted, 1, kChannelAborted, false},

    {Op::abort, kChannelClosed, 0, kChannelAborted, false},
    {Op::abort, kChannelOpen, 0, kChannelAborted, false},
    {Op::abort, kChannelInDocument, 0, kChannelAborted, false},
    {Op::abort, kChannelAborted, 0, kChannelAborted, false},
};

TEST(OutputChannel, EveryOperationInEveryState) {
    for (const Transition& t : kTable) {
        SCOPED_TRACE(std::string(opName(t.op)) + " from state " + std::to_string(t.from));
        // An aborted channel cannot be opened again, so one channel could not serve all rows.
        RecordingChannel channel;
        channel.writeStatus = kWriteStatus;
        ASSERT_NO_FATAL_FAILURE(enter(channel, t.from));
        uint32_t written = 0;
        EXPECT_EQ(run(channel, t.op, &written), t.status);
        EXPECT_EQ(channel.state(), t.to);
        EXPECT_EQ(channel.writes.size(), t.writes ? 1u : 0u);
        if (t.writes) {
            EXPECT_EQ(channel.writes[0], "data");
            // The caller's own pointer must arrive in writeBytes, not the address of a local count
            // that is copied back afterwards.
            EXPECT_EQ(channel.lastWritten, &written);
            // The four bytes of "data" are reported although the status is 5: a non-zero status
            // does not wipe the count.
            EXPECT_EQ(written, 4u);
        }
    }
}

TEST(OutputChannel, StateQueries) {
    struct Row {
        uint32_t state;
        int closed;
        int open;
    };
    // An aborted channel counts as closed and a channel in a document as open, so the two answers
    // are opposite in each of the four states.
    const Row rows[] = {{kChannelClosed, 1, 0}, {kChannelOpen, 0, 1}, {kChannelInDocument, 0, 1}, {kChannelAborted, 1, 0}};
    for (const Row& r : rows) {
        RecordingChannel channel;
        ASSERT_NO_FATAL_FAILURE(enter(channel, r.state));
        EXPECT_EQ(channel.isClosed(), r.closed) << r.state;
        EXPECT_EQ(channel.isOpen(), r.open) << r.state;
        EXPECT_EQ(channel.byteCount(), 0u);
    }
}

TEST(OutputChannel, ConstructionAndTheBaseDefaults) {
    RWWString name(u"\\\\server\\printer");
    GOutputChannel channel(name);
    // The argument changes after construction; a channel that kept a reference to it would show
    // the extra x.
    name += u'x';
    EXPECT_EQ(channel.name(), RWWString(u"\\\\server\\printer"));  // a copy
    EXPECT_EQ(channel.state(), kChannelClosed);
    EXPECT_EQ(channel.byteCount(), 0u);
    EXPECT_EQ(channel.isUsable(), 0);
    // Starts non-zero so that the 0 expected below must have been stored by the base writeBytes,
    // which reports no bytes taken and yet answers success.
    uint32_t written = 99;
    EXPECT_EQ(channel.writeBytes("x", 1, &written), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(channel.open(RWWString()), 0);
    // write starts the document by itself, which is why the state below is in-document without a
    // call of startDocument. A null count pointer is accepted.
    EXPECT_EQ(channel.write(RWCString("abc"), nullptr), 0);
    EXPECT_EQ(channel.state(), kChannelInDocument);
}

TEST(OutputChannel, DocumentLifeCycle) {
    RecordingChannel channel;
    EXPECT_EQ(channel.open(RWWString(u"job")), 0);
    EXPECT_EQ(channel.write(RWCString("one"), nullptr), 0);  // starts the document
    EXPECT_EQ(channel.write(RWCString(""), nullptr), 0);     // empty text still goes through
    EXPECT_EQ(channel.endDocument(), 0);
    EXPECT_EQ(channel.write(RWCString("two"), nullptr), 0);  // a second document
    EXPECT_EQ(channel.close(), 0);                          // ends it and closes
    EXPECT_EQ(channel.close(), 1);                          // a second close
    EXPECT_EQ(channel.write(RWCString("late"), nullptr), 1);
    // "late" is missing because a refused write stops before writeBytes, while the empty string
    // has an entry of its own.
    EXPECT_EQ(channel.writes, (std::vector<std::string>{"one", "", "two"}));
    EXPECT_EQ(channel.open(RWWString(u"again")), 0);        // a closed channel opens again
    EXPECT_EQ(channel.abort(), 0);
    // Abort is final where close is not: an open succeeded just above on the closed channel and is
    // refused here.
    EXPECT_EQ(channel.open(RWWString(u"after abort")), 1);
    EXPECT_EQ(channel.state(), kChannelAborted);
}

// Overrides that fail show which statuses close, abort and write pass on.
class FailingChannel : public RecordingChannel {
public:
    // A scripted failure returns before the base runs, so the channel's state does not move. With
    // startStatus 0 the base does the real step.
    uint16_t startDocument() override {
        ++startCalls;
        return startStatus ? startStatus : GOutputChannel::startDocument();
    }
    // The base runs first, so the state does go back from in-document to open before the scripted
    // status is answered. A close that follows finds no document left to end.
    uint16_t endDocument() override {
        ++endCalls;
        // The step is counted; its own answer is the one scripted.
        (void)GOutputChannel::endDocument();
        return endStatus;
    }
    uint16_t startStatus = 0;
    uint16_t endStatus = 0;
    int startCalls = 0;
    int endCalls = 0;
};

TEST(OutputChannel, StatusesOfNestedSteps) {
    {   // write on an open channel answers a failed document start at once
        FailingChannel channel;
        channel.startStatus = 7;
        EXPECT_EQ(channel.open(RWWString()), 0);
        // write calls the virtual startDocument, gets 7 and returns it without touching
        // writeBytes, so the channel stays open and outside a document.
        EXPECT_EQ(channel.write(RWCString("x"), nullptr), 7);
        EXPECT_TRUE(channel.writes.empty());
        EXPECT_EQ(channel.state(), kChannelOpen);
    }
    {   // close keeps the status of the document end it made
        FailingChannel channel;
        EXPECT_EQ(channel.open(RWWString()), 0);
        EXPECT_EQ(channel.startDocument(), 0);
        channel.endStatus = 9;
        // The document end answers 9 but has done its step. close still goes on to the closed
        // state and hands back the 9 instead of its own 0.
        EXPECT_EQ(channel.close(), 9);
        EXPECT_EQ(channel.state(), kChannelClosed);
        EXPECT_EQ(channel.endCalls, 1);
    }
    {   // abort answers the last step's status (here the close after the
        // document end) and always ends aborted
        FailingChannel channel;
        EXPECT_EQ(channel.open(RWWString()), 0);
        EXPECT_EQ(channel.startDocument(), 0);
        channel.endStatus = 9;
        // In a document, abort first ends the document (9) and then closes. The close finds the
        // state already open, makes no second document end and answers 0, so the 9 is replaced and
        // endCalls stays 1.
        EXPECT_EQ(channel.abort(), 0);
        EXPECT_EQ(channel.state(), kChannelAborted);
        EXPECT_EQ(channel.endCalls, 1);
    }
}

TEST(OutputChannel, DestroyingAChannelInAnyStateIsSafe) {
    for (uint32_t state : {kChannelClosed, kChannelOpen, kChannelInDocument, kChannelAborted}) {
        auto* channel = new GOutputChannel(RWWString(u"port"));
        ASSERT_NE(channel, nullptr);
        ASSERT_NO_FATAL_FAILURE(enter(*channel, state));
        // There is nothing to compare after the delete: a crash or a memory checker's report is
        // what would fail this test.
        delete channel;
    }
}

// --- Operating-system version record ------------------------------------------------------

TEST(OSVersion, QueryFillsTheDefaultRecord) {
    GOSVersion version;
    // Three values unlike those query stores, so the checks below show that each field is
    // overwritten and not left alone.
    version.kind = 3;
    version.version = 4;
    version.engineVersion = 5;
    EXPECT_EQ(version.query(), 1);
    EXPECT_EQ(version.kind, kOSKindNT);
    EXPECT_EQ(version.version, 0u);
    EXPECT_EQ(version.engineVersion, 0u);
    GOSVersion other;
    // A record not yet queried differs from a queried one. Its own query makes the two equal, and
    // changing a single field parts them again.
    EXPECT_FALSE(version.equals(other));
    other.query();
    EXPECT_TRUE(version.equals(other));
    other.engineVersion = 1;
    EXPECT_FALSE(version.equals(other));
}

TEST(OSVersion, FamilyOfEveryKind) {
    // The index is the kind and the entry its family: kind 9 gives 6, kinds 12 and 13 give 0.
    const uint32_t expected[] = {0, 1, 2, 2, 2, 3, 4, 4, 4, 6, 4, 4, 0, 0};
    for (uint32_t kind = 0; kind < std::size(expected); ++kind) {
        GOSVersion version;
        version.kind = kind;
        EXPECT_EQ(version.family(), expected[kind]) << kind;
    }
    GOSVersion huge;
    // Far beyond the kinds in the table, so a lookup by kind has to check its range and fall back
    // to family 0.
    huge.kind = 0xFFFFFFFFu;
    EXPECT_EQ(huge.family(), 0u);
}

}  // namespace
