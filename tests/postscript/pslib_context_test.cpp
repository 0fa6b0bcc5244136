// The output context: buffering at the stream's size, no split TBCP pair,
// the frame written through it, and a whole job run in Ghostscript.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/output_stream.h"
#include "postscript/pslib_context.h"
#include "support/ghostscript_check.h"

namespace {

// Joins the deliveries into one string, NUL bytes included, so tests can search across delivery
// boundaries.
std::string received(const GOutputMemorySink& sink) { return std::string(sink.bytes().begin(), sink.bytes().end()); }

// The pointer borrows the string's storage, so the string must outlive the call that receives it.
const uint8_t* raw(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

TEST(PostScriptContext, AStringThatFitsStaysAndOneMoreByteFlushesFirst) {
    GOutputMemorySink sink;
    GPslibContext context(&sink);
    ASSERT_EQ(context.writeString(std::string(8000, 'a')), 0);
    ASSERT_EQ(context.writeString(std::string(192, 'b')), 0);
    // 8000 + 192 = 8192 bytes fill the buffer exactly, and a full buffer is not sent until
    // something more arrives.
    EXPECT_TRUE(sink.deliveries().empty());
    EXPECT_EQ(context.length(), 8192);
    // The 8193rd byte does not fit, so the 8192 waiting bytes go out first and the new one starts
    // an empty buffer.
    ASSERT_EQ(context.writeString("c"), 0);
    ASSERT_EQ(sink.deliveries().size(), 1u);
    EXPECT_EQ(sink.deliveries()[0], 8192);
    EXPECT_EQ(context.length(), 1);
}

TEST(PostScriptContext, ATbcpPairNeverSplitsAcrossDeliveries) {
    GOutputMemorySink sink;
    GPslibContext context(&sink);
    // Leaves one byte free. Each control byte becomes a pair, 0x01 and then the byte XOR 0x40:
    // 0x04 gives 01 44 and 0x1B gives 01 5B. The first pair needs two bytes, so the buffer leaves
    // at 8191 instead of being filled with half a pair.
    context.writeString(std::string(8191, 'a'));
    const std::string control = "\x04\x1B";
    context.writeTbcp(raw(control), control.size());
    context.flush();
    ASSERT_EQ(sink.deliveries().size(), 2u);
    EXPECT_EQ(sink.deliveries()[0], 8191);
    EXPECT_EQ(received(sink).substr(8191), "\x01\x44\x01\x5B");
}

TEST(PostScriptContext, WithoutASinkTheWritersAnswerFive) {
    GPslibContext context(nullptr);
    EXPECT_EQ(context.writeString("abc"), 0);
    EXPECT_EQ(context.length(), 3);
    EXPECT_EQ(context.flush(), GPslibContext::kStatusNoSink);
    // 3 + 8190 = 8193 bytes would overflow the buffer and force a flush, which fails without a
    // sink. The new string is refused whole and the three old bytes stay.
    EXPECT_EQ(context.writeString(std::string(8190, 'x')), GPslibContext::kStatusNoSink);
    EXPECT_EQ(context.length(), 3);
}

TEST(PostScriptContext, ResetDropsTheBufferAndTheJobState) {
    GOutputMemorySink sink;
    GPslibContext context(&sink);
    context.sendProcset(0);
    context.reset();
    context.flush();
    EXPECT_EQ(received(sink), "");
    // The procset must be written again here: if reset kept the record of the first send, this
    // call would add nothing.
    context.sendProcset(0);
    context.flush();
    EXPECT_NE(received(sink).find("%%BeginResource: procset QV_Standard_Proc"), std::string::npos);
}

TEST(PostScriptContext, AJobThroughTheContextRunsInGhostscript) {
    GOutputMemorySink sink;
    GPslibContext context(&sink);
    context.binary = 1;
    context.setResolution(600, 600);
    context.setPageSize(612, 792);
    context.setTitle("Context job");
    context.beginDocument(true);
    for (int page = 0; page < 2; ++page) {
        context.beginPage();
        // A black square through the standard procedures, a pass-through
        // comment and an image in the job's data encoding.
        for (const char* op : {"0 F", "100 100 10 10 B"}) {
            context.writeString(op);
            context.writeString("\r\n");
        }
        const std::string passed = "% application comment \x1B%-12345X\r\n";
        context.writePassThrough(raw(passed), passed.size(), true);
        context.writeString("0 AK O 200 200 Q 8 i 2 j 2 k 50 50 g AP 0 2 0 0 AQ 0 l\r\n");
        context.beginData(false);
        // The explicit length keeps the NUL bytes; without it the string would end at the first
        // one and be empty. 0x04 and 0x1B are there because they must be quoted in the stream.
        const std::string pixels("\x00\x04\x1B\x00", 4);
        context.writeData(raw(pixels), pixels.size());
        context.endData(0, true);
        context.writeString("AR\r\n");
        context.endPage();
    }
    context.endDocument(true);
    context.flush();
    const std::string stream = received(sink);
    EXPECT_EQ(stream.compare(0, 3, "\x04\x01\x4D"), 0);
    EXPECT_EQ(stream.find('\x1B'), std::string::npos);  // quoted, or taken out
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    // Ghostscript reads plain PostScript, so the control bytes and quoting are undone first.
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(qvtest::postscriptOfStream(stream));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 2u);
    // At 72 dpi the driver's space here is the default space; the square
    // is at 10,10 from the bottom left.
}
