// The test-side PCL XL reader against streams assembled byte by byte from
// the public format: what it accepts, what it refuses and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pclxl_reader.h"

using qvtest::PclXlReader;

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in order. An empty part adds nothing, which is what lets page() leave its body
// out.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The bracket in front is the binding byte and says that multi-byte values run low byte first. The
// 2 and the 1 come back as protocolClass() and protocolRevision().
const Bytes kHeader = text(") QV-PCL XL;2;1;Comment hand made\n");
// UnitsPerMeasure 600 x 600, Measure inch, ErrorReport 3.
const Bytes kBeginSession = {0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86,
                             0xC0, 0x03, 0xF8, 0x8F, 0x41};
// A value stands before the attribute that names it: ubyte 0 under attribute 136 (0x88), ubyte 1
// under attribute 130 (0x82), and then operator 0x48 takes both.
const Bytes kOpenSource = {0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48};
// Orientation portrait, MediaSize "A4" by name.
const Bytes kBeginPage = {0xC0, 0x00, 0xF8, 0x28, 0xC8, 0xC1, 0x02, 0x00, 'A', '4', 0xF8, 0x25, 0x43};
// C1 02 00 is the uint16 2, given to attribute 49 (0x31). The type counts as much as the number:
// the same 2 sent as a ubyte is the "wrong type" case below.
const Bytes kEndPage = {0xC1, 0x02, 0x00, 0xF8, 0x31, 0x44};
const Bytes kClose = {0x49, 0x42};

Bytes page(const Bytes& body = {}) { return cat({kBeginPage, body, kEndPage}); }

// What surrounds the pages is accepted as it stands, so an error reported for a job built here
// comes from the pages passed in.
Bytes job(const Bytes& pages) { return cat({kHeader, kBeginSession, kOpenSource, pages, kClose}); }

std::string allErrors(const PclXlReader& r) {
    std::string out;
    for (const std::string& e : r.errors()) out += e + "\n";
    return out;
}

}  // namespace

TEST(PclXlReader, AcceptsAWholeSessionAndReportsItsParts) {
    // The body of the second page puts ubyte 0 under attribute 84 (0x54) for operator 0x7F, which
    // the reader names SetClipMode.
    PclXlReader r(job(cat({page(), page({0xC0, 0x00, 0xF8, 0x54, 0x7F})})));
    EXPECT_TRUE(r.errors().empty()) << allErrors(r);
    EXPECT_EQ(r.protocolClass(), 2);
    EXPECT_EQ(r.protocolRevision(), 1);
    EXPECT_EQ(r.sessions(), 1);
    EXPECT_EQ(r.pages(), 2);
    EXPECT_EQ(r.names(), (std::vector<std::string>{"BeginSession", "OpenDataSource", "BeginPage", "EndPage",
                                                   "BeginPage", "SetClipMode", "EndPage", "CloseDataSource",
                                                   "EndSession"}));
    const auto* begin = r.find("BeginPage").front();
    EXPECT_EQ(begin->attribute(37)->text(), "A4");
    EXPECT_EQ(r.find("EndPage").front()->attribute(49)->number(), 2);
    const auto* session = r.find("BeginSession").front();
    // Attribute 137 is 0x89, and its bytes 58 02 are 0x0258, which is 600, for both halves of the
    // pair.
    EXPECT_EQ(session->attribute(137)->numbers, (std::vector<double>{600, 600}));
}

TEST(PclXlReader, ReadsEveryValueShapeAndType) {
    // Real32 pair (1.5, -2) under CustomMediaSize, with units, on a page.
    Bytes custom = {0xC0, 0x01, 0xF8, 0x28, 0xD5, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0,
                    0xF8, 0x2F, 0xC0, 0x00, 0xF8, 0x30, 0x43};
    // Here custom takes the place of kBeginPage, so page() cannot build this job. 00 00 C0 3F is
    // 0x3FC00000, or 1.5, and 00 00 00 C0 is 0xC0000000, or -2. Both are exact in binary, so the
    // numbers can be compared for equality.
    PclXlReader r(job(cat({custom, kEndPage})));
    EXPECT_TRUE(r.errors().empty()) << allErrors(r);
    const auto* size = r.find("BeginPage").front()->attribute(47);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->shape, qvtest::XlShape::XY);
    EXPECT_EQ(size->type, qvtest::XlType::Real32);
    EXPECT_EQ(size->numbers, (std::vector<double>{1.5, -2}));
}

TEST(PclXlReader, RefusesWhatAStrictInterpreterRefuses) {
    struct Case {
        const char* what;
        Bytes stream;
        const char* expected;
    };
    // This is kBeginSession without attributes 134 and 143. The case looks for the complaint about
    // 134.
    const Bytes noMeasure = {0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0x41};
    // The expected text is a fragment of a message. In the matrix case the data tag 0xFB announces
    // 3 bytes and 3 follow, so the stream itself is well formed and the complaint is about the 4
    // bytes the operator calls for.
    const Case cases[] = {
        {"no binding byte", cat({text("( TEST;2;0\n"), kBeginSession}), "binding"},
        {"unknown tag", job(page({0xBE})), "unknown tag 0xBE"},
        {"value without attribute", job(page({0xC0, 0x00, 0x7F})), "not followed by an attribute"},
        {"missing attribute", cat({kHeader, noMeasure, text("B")}), "BeginSession lacks attribute 134"},
        {"wrong type", job(cat({kBeginPage, {0xC0, 0x02, 0xF8, 0x31, 0x44}})), "attribute 49 of type scalar ubyte"},
        {"enumeration", job(cat({{0xC0, 0x04, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43}, kEndPage})),
         "outside its enumeration"},
        {"attribute not taken", job(page({0xC0, 0x00, 0xF8, 0x28, 0x7F})), "does not take attribute 40"},
        {"page outside data source", cat({kHeader, kBeginSession, page(), {0x42}}), "BeginPage outside"},
        {"ends inside a page", cat({kHeader, kBeginSession, kOpenSource, kBeginPage}), "ends inside a page"},
        {"stray data", job(page({0xFB, 0x01, 0x00})), "no operator expects it"},
        {"matrix data length",
         job(page({0xD1, 0x02, 0x00, 0x02, 0x00, 0xF8, 0x32, 0xC0, 0x02, 0xF8, 0x33, 0xC0, 0x00, 0xF8, 0x22, 0x6D,
                   0xFB, 0x03, 1, 2, 3})),
         "3 data bytes where 4 are announced"},
        {"cut short", cat({kHeader, {0xD1, 0x58}}), "cut short"},
        {"two sizes", job(cat({{0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0xD1, 1, 0, 1, 0, 0xF8, 0x2F, 0xC0,
                                0x00, 0xF8, 0x30, 0x43},
                               kEndPage})),
         "two media sizes"},
    };
    for (const Case& c : cases) {
        PclXlReader r(c.stream);
        // A fragment found anywhere in the joined errors is enough, so a stream may draw further
        // errors without failing its case.
        EXPECT_NE(allErrors(r).find(c.expected), std::string::npos) << c.what << ":\n" << allErrors(r);
    }
}

TEST(PclXlReader, ListsThePassThroughExtensionWithoutCallingItAnError) {
    // Operator 0xBA carries a uint16 length, here 3, and then that many raw bytes. The reader must
    // step over them to find the second page. The stream writer refuses to write this same
    // operator.
    PclXlReader r(job(cat({page(), {0xBA, 0x03, 0x00, 'a', 'b', 'c'}, page()})));
    EXPECT_TRUE(r.errors().empty()) << allErrors(r);
    ASSERT_EQ(r.passThroughs().size(), 1u);
    EXPECT_EQ(r.passThroughs()[0].data, text("abc"));
    EXPECT_EQ(r.pages(), 2);
}

TEST(PclXlReader, FindsThePclXlPartOfAPjlJob) {
    const std::string uel = "\x1B%-12345X";
    Bytes xl = job(page());
    Bytes whole = cat({text(uel + "@PJL JOB NAME=\"t\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n"), xl,
                       text(uel + "@PJL EOJ NAME=\"t\"\r\n" + uel)});
    // Equality of the whole vector means that neither the PJL lines in front nor the escape
    // sequence behind may slip into the part.
    EXPECT_EQ(qvtest::pclXlPart(whole), xl);
    EXPECT_TRUE(qvtest::pclXlPart(text(uel + "@PJL ENTER LANGUAGE=PCL\r\nE")).empty());
}
