// The escapes of the Windows device: what they answer, what reaches the
// chain, and that no buffer is read or written past the size given.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/range_attribute.h"
#include "graphics/download_header_command.h"
#include "postscript/post_script.h"
#include "runtime/byte_order.h"
#include "winnt/procset_source.h"
#include "winnt/escape_bench.h"
#include "winnt/winnt_ids.h"

namespace {

using namespace escbench;
using namespace driver;
namespace esc = winnt::escape;

// Answers exactly what the support query answers for that number, with no last error checked. The
// number goes in as a full 32-bit word, because a 16-bit input asks nothing and would answer 0
// whatever the escape.
ULONG query(EscapeBench& bench, uint32_t number) { return bench.escape(esc::kQueryEscSupport, word32(number)); }

// Swaps the copies range in the chain's configuration rather than adding a second one. The old
// attribute has to be taken out first, or two ranges of the same id would sit in the
// configuration. The removed object comes back to the caller, which releases it here, while the
// new one is handed over to the configuration.
void setCopiesMaximum(EscapeBench& bench, int16_t maximum) {
    GConfiguration* configuration = bench.chain->configuration();
    framework::releaseObject(configuration->removeById(kAttrCopiesRange));
    configuration->insert(new GRangeAttribute(1, maximum, 1, 1, kAttrCopiesRange));
}

// One table holds the answers of both device kinds, so a row such as 0, 1 marks an escape that
// only the PostScript device claims. The last rows are numbers that neither device supports.
TEST(EscapeTest, QueryEscapeSupportAnswersPerDeviceKind) {
    const struct {
        uint32_t number;
        ULONG pcl, postScript;
    } cases[] = {
        {esc::kQueryEscSupport, 1, 1},
        {esc::kGetTechnology, 1, 1},
        {esc::kExtDeviceCaps, 1, 1},
        {esc::kPrivatePassThrough, 1, 1},
        {esc::kSetCopyCount, 7, 7},          // the copies maximum, not 1
        {esc::kPassThrough, 1, 1},
        {esc::kPrivateJobInfo, 0, 0},        // handled, but only its low 16 bits are asked
        {esc::kGetFaceName, 0, 1},
        {esc::kDownloadFace, 0, 1},
        {esc::kEpsPrinting, 0, 1},
        {esc::kPostScriptData, 0, 1},
        {esc::kBeginPath, 0, 1},
        {esc::kTransformCtm, 0, 1},
        {esc::kEncapsulatedPostScript, 0, 1},
        {esc::kBeginForm, 0, 1},
        {esc::kFormState, 0, 1},
        {0x5654, 0, 0},
        {4102, 0, 0},
        {4117, 0, 0},
        {12345, 0, 0},
    };
    // Two benches serve the whole table. The maximum of 7 must be in both before the loop, since
    // the kSetCopyCount row expects that number back and a plain "supported" answer of 1 has to be
    // told apart from it.
    EscapeBench pcl(Language::Pcl), ps(Language::PostScript);
    setCopiesMaximum(pcl, 7);
    setCopiesMaximum(ps, 7);
    for (const auto& c : cases) {
        EXPECT_EQ(query(pcl, c.number), c.pcl) << c.number;
        EXPECT_EQ(query(ps, c.number), c.postScript) << c.number;
    }
    // POSTSCRIPT_DATA is refused under its DEVMODE flag.
    ps.device().setDevModeFlags(esc::kFlagNoPostScriptData);
    // The same number answered 1 on this device in the loop above, so the 0 comes from the flag
    // alone.
    EXPECT_EQ(query(ps, esc::kPostScriptData), 0u);
    // The number asked about is a 32-bit word: a shorter input asks nothing.
    EXPECT_EQ(pcl.escape(esc::kQueryEscSupport, word16(esc::kQueryEscSupport)), 0u);
    EXPECT_EQ(pcl.escape(esc::kQueryEscSupport, {}), 0u);
}

// Raw data on an open page is held back until the page ends, and the answer counts only the bytes
// behind the two leading ones of the input. The test looks at the chain both before and after
// endPage to pin down when the data moves.
TEST(EscapeTest, RawDataReachesTheChainInOrderWithTheDrawing) {
    EscapeBench bench;
    bench.startDocument();
    bench.startPage();
    // The document and page starts may already have put commands in the list, so everything below
    // is counted from this mark.
    const size_t before = bench.chain->received.size();
    EXPECT_EQ(bench.escape(esc::kPassThrough, rawInput("")), 0u) << "two bytes carry no data";
    // The literal is split because a hex escape takes every hex digit that follows: "\x1bE" would
    // be read as one oversized character instead of the two bytes 0x1B and 'E'.
    EXPECT_EQ(bench.escape(esc::kPassThrough, rawInput("\x1b" "E")), 2u);
    EXPECT_EQ(bench.escape(esc::kPassThrough, rawInput("12345678")), 8u);
    // Buffered: nothing reached the chain yet.
    EXPECT_EQ(bench.chain->received.size(), before);
    bench.endPage();
    // Both pieces went as one command for the page's language, before the
    // page end.
    std::vector<Received> got(bench.chain->received.begin() + static_cast<long>(before), bench.chain->received.end());
    // An ASSERT rather than an EXPECT, since the lines below index both elements and would run off
    // a shorter vector.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, classid::GPassThroughCommand);
    // The 2 bytes and the 8 bytes of the two calls are joined here in call order, 10 bytes in one
    // command.
    EXPECT_EQ(got[0].bytes, std::string("\x1b" "E12345678"));
    EXPECT_EQ(got[0].target, classid::GPcl5e);
    EXPECT_FALSE(got[0].epsFlag);
    EXPECT_EQ(got[1].kind, classid::GPageEnd);

    // A block larger than a command holds arrives whole and in order.
    bench.startPage();
    std::string big(70000, '\0');
    // The letters run through a to z over and over, so the comparison at the end checks the order
    // of the content as well as its length.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    std::vector<uint8_t> input(big.size() + 2);
    // The two leading bytes stay zero, and 70000 would not fit a 16-bit word anyway. The answer is
    // still 70000, so here the length is taken from the input size and not from those bytes.
    std::memcpy(input.data() + 2, big.data(), big.size());
    const size_t mark = bench.chain->received.size();
    EXPECT_EQ(bench.escape(esc::kPassThrough, input), big.size());
    bench.endPage();
    std::string arrived;
    // Joins the bytes of whatever arrived after the mark without fixing how many commands carried
    // them. The page end is among the entries, so it must contribute no bytes for the comparison
    // to hold.
    for (size_t i = mark; i < bench.chain->received.size(); ++i) arrived += bench.chain->received[i].bytes;
    EXPECT_EQ(arrived, big);
}

// The support query and the escape itself must agree: where raw data is refused, the query answers
// 0 as well. On PCL the layouts 0x02 and 0x04 refuse it and 0x10 does not, while PostScript takes
// it under both 0x02 and 0x04. The wanted 4 is the length of "abcd".
TEST(EscapeTest, LayoutFlagsRefuseRawDataExceptForPostScript) {
    const struct {
        Language language;
        uint32_t layout;
        ULONG want;
    } cases[] = {
        {Language::Pcl, 0, 4}, {Language::Pcl, 0x02, 0}, {Language::Pcl, 0x04, 0}, {Language::Pcl, 0x10, 4},
        {Language::PostScript, 0x04, 4}, {Language::PostScript, 0x02, 4},
    };
    for (const auto& c : cases) {
        EscapeBench bench(c.language);
        // Set before the document starts, so that the start of the document and of the page
        // already run under this layout.
        bench.chain->layout = c.layout;
        bench.startDocument();
        bench.startPage();
        // The query answers 1 and not the byte count, so the wanted count is reduced to yes or no.
        EXPECT_EQ(query(bench, esc::kPassThrough), c.want ? 1u : 0u) << c.layout;
        EXPECT_EQ(bench.escape(esc::kPassThrough, rawInput("abcd")), c.want) << c.layout;
    }
}

// Raw data cannot go out ahead of the document start, so the escape sends a start that is still
// pending first. The later startPage must then not send it a second time, which the exact list of
// kinds checks. Both languages behave alike except for the channel mode left behind.
TEST(EscapeTest, RawDataBeforeTheFirstPagePushesTheDocumentStart) {
    for (Language language : {Language::Pcl, Language::PostScript}) {
        EscapeBench bench(language);
        bench.startDocument();
        // Taken after startDocument. That the document start shows up behind this mark proves it
        // was still pending and was sent by the escape.
        const size_t before = bench.chain->received.size();
        EXPECT_EQ(bench.escape(esc::kPassThrough, rawInput("xy")), 2u);
        // Guards the index in the next line, which is valid only if something arrived.
        ASSERT_GT(bench.chain->received.size(), before);
        EXPECT_EQ(bench.chain->received[before].kind, classid::GDocumentStart);
        EXPECT_EQ(bench.device().documentStartPending(), 0);
        // Raw data outside a page leaves a PostScript device in channel mode 2, the same mode that
        // the open channel escape sets. A PCL device stays at 0.
        EXPECT_EQ(bench.device().channelMode(), language == Language::PostScript ? 2 : 0);
        bench.startPage();
        bench.endPage();
        // One document start, the data, then the one page.
        const std::vector<RWCollectableId> expected = {classid::GDocumentStart, classid::GPassThroughCommand,
                                                       classid::GPageStart, classid::GPageEnd};
        std::vector<RWCollectableId> kinds = bench.chain->kinds();
        EXPECT_EQ(std::vector<RWCollectableId>(kinds.begin() + static_cast<long>(before), kinds.end()), expected);
        // Data between pages goes ahead of the next page, which starts once.
        const size_t between = bench.chain->received.size();
        // The document start has been sent by now, so this time the data needs nothing ahead of
        // it.
        EXPECT_EQ(bench.escape(esc::kPassThrough, rawInput("zz")), 2u);
        bench.startPage();
        bench.endPage();
        kinds = bench.chain->kinds();
        // The expected list without its first element: data, page start, page end. A second
        // document start or page start would make the lists differ.
        EXPECT_EQ(std::vector<RWCollectableId>(kinds.begin() + static_cast<long>(between), kinds.end()),
                  std::vector<RWCollectableId>(expected.begin() + 1, expected.end()));
        // Gathered over the whole document: "xy" from before the first page, then "zz" from
        // between the pages, each exactly once.
        EXPECT_EQ(bench.chain->rawData(), "xyzz");
    }
}

// The switch in force when the data is given travels with that data, not the one in force when the
// page ends. The data is buffered, so by endPage the switch is already off, and yet the first
// piece must still carry the flag.
TEST(EscapeTest, EpsSwitchRidesWithRawData) {
    EscapeBench bench(Language::PostScript);
    bench.startDocument();
    bench.startPage();
    EXPECT_EQ(bench.escape(esc::kEpsPrinting, word16(1)), 1u);
    EXPECT_EQ(bench.escape(esc::kPostScriptPassThrough, rawInput("%!eps")), 5u);
    EXPECT_EQ(bench.escape(esc::kEpsOff, {}), 1u);
    // A different escape number from the one above, but it ends up as the same kind of command.
    EXPECT_EQ(bench.escape(esc::kPostScriptData, rawInput("plain")), 5u);
    bench.endPage();
    std::vector<Received> raw;
    for (const Received& r : bench.chain->received)
        if (r.kind == classid::GPassThroughCommand) raw.push_back(r);
    // Two commands, although consecutive raw data is otherwise joined into one: pieces with
    // different flags must stay apart, because the flag applies to a whole command.
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].bytes, "%!eps");
    EXPECT_TRUE(raw[0].epsFlag);
    EXPECT_EQ(raw[0].target, classid::GPostScript);
    EXPECT_EQ(raw[1].bytes, "plain");
    EXPECT_FALSE(raw[1].epsFlag);
}

// Unlike the plain pass-through, this escape has no leading bytes to skip and is not held until
// the page ends: the commands are in the chain as soon as the call returns. One command takes at
// most 65535 bytes here, so 70000 bytes become 65535 and 4465.
TEST(EscapeTest, PrivateRawDataGoesInPiecesToThePclXlGenerator) {
    EscapeBench bench;
    bench.startDocument();
    bench.startPage();
    std::vector<uint8_t> data(70000);
    // Stored modulo 256, so the data runs through all byte values, zeros included. Code that
    // stopped at a NUL would come up short.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    const size_t before = bench.chain->received.size();
    EXPECT_EQ(bench.escape(esc::kPrivatePassThrough, data), 70000u);
    ASSERT_EQ(bench.chain->received.size(), before + 2);
    const Received& a = bench.chain->received[before];
    const Received& b = bench.chain->received[before + 1];
    EXPECT_EQ(a.target, esc::kPrivatePassThroughTarget);
    EXPECT_EQ(a.bytes.size(), 65535u);
    EXPECT_EQ(b.bytes.size(), 70000u - 65535u);
    // Built from iterators so that the zero bytes in the data are kept in the string.
    EXPECT_EQ(a.bytes + b.bytes, std::string(data.begin(), data.end()));
    // The draw escape takes it too; nothing to send answers 0.
    EXPECT_EQ(bench.device().drawEscape(esc::kPrivatePassThrough, 3, data.data()), 3u);
    EXPECT_EQ(bench.device().drawEscape(esc::kPrivatePassThrough, 0, data.data()), 0u);
}

// The answer and the output word say different things. With 2 copies set and a maximum of 3,
// asking for 5 answers the old 2, writes the clamped 3 to the output and stores 3 in the job
// settings.
TEST(EscapeTest, SetCopyCountClampsAndAnswersThePreviousCount) {
    EscapeBench bench;
    setCopiesMaximum(bench, 3);
    bench.device().setValue(kJobGroup, kAttrCopies, 2);
    // Filled with 0xEE so that an untouched output can be told from one that was written with
    // zeros.
    std::vector<uint8_t> out(4, 0xEE);
    // Sizes other than 4 and 4 are refused and leave the output alone.
    std::vector<uint8_t> shortIn = word16(5);
    EXPECT_EQ(bench.escape(esc::kSetCopyCount, shortIn, &out), 0u);
    std::vector<uint8_t> shortOut(2, 0xEE);
    EXPECT_EQ(bench.escape(esc::kSetCopyCount, word32(5), &shortOut), 0u);
    // Checked before the valid call, which does write to this buffer.
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0xEE));
    EXPECT_EQ(bench.escape(esc::kSetCopyCount, word32(5), &out), 2u);
    EXPECT_EQ(runtime::getLittleEndian32(out.data()), 3u);
    EXPECT_EQ(bench.device().valueOf(kJobGroup, kAttrCopies, 0), 3);
}

// "PCL 5e" is 6 characters and needs 7 bytes. With only 6 the answer is the text's length and
// nothing is written, not even a part of it. With 7 the text is copied and the answer is 1, so the
// answer alone tells the two cases apart.
TEST(EscapeTest, TechnologyTextNeedsRoomForItsNul) {
    EscapeBench bench(Language::Pcl, "PCL 5e");
    std::vector<uint8_t> exact(6, 0xEE), room(7, 0xEE);
    EXPECT_EQ(bench.escape(esc::kGetTechnology, {}, &exact), 6u);
    EXPECT_EQ(exact, std::vector<uint8_t>(6, 0xEE));
    EXPECT_EQ(bench.escape(esc::kGetTechnology, {}, &room), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(room.data())), "PCL 5e");
}

// The index picks which word is answered, and only index 1 is tried both with and without the
// capability entry: 0x0A with it, 0xFFFF without. A failing index has two forms. Index 6 answers 0
// and leaves the output alone, while 8 and -1 answer 0 but still write a zero word.
TEST(EscapeTest, ExtendedDeviceCapsByIndex) {
    const struct {
        int16_t index;
        bool withEntry;
        ULONG answer;
        uint32_t word;  // 0xEEEEEEEE: not written
    } cases[] = {
        {1, true, 1, 0x0A},  {1, false, 1, 0xFFFF}, {2, true, 1, 0x80008}, {3, true, 1, 0},
        {4, true, 1, 0xFFFF}, {5, true, 1, 1},      {7, true, 1, 7},       {6, true, 0, 0xEEEEEEEE},
        {8, true, 0, 0},     {-1, true, 0, 0},
    };
    for (const auto& c : cases) {
        // A new bench for each row, because the capability entry is part of the bench and differs
        // between rows.
        EscapeBench bench;
        bench.setCapability(esc::kCapDeviceCaps, {0, 2}, c.withEntry);
        std::vector<uint8_t> out(4, 0xEE);
        // The input word is unsigned, so the index -1 travels as 0xFFFF.
        EXPECT_EQ(bench.escape(esc::kExtDeviceCaps, word16(static_cast<uint16_t>(c.index)), &out), c.answer)
            << c.index;
        EXPECT_EQ(runtime::getLittleEndian32(out.data()), c.word) << c.index;
    }
    // A short output is not written.
    EscapeBench bench;
    std::vector<uint8_t> out(3, 0xEE);
    EXPECT_EQ(bench.escape(esc::kExtDeviceCaps, word16(2), &out), 0u);
    EXPECT_EQ(out, std::vector<uint8_t>(3, 0xEE));
}

// Looks the text up in the document group and copies it by its stored length, not up to a NUL. An
// absent attribute, or one that is not a string, gives "(none)", so it cannot be mistaken for an
// empty text. The document group itself must exist.
std::string storedText(EscapeBench& bench, uint32_t id) {
    auto* text = dynamic_cast<GStringAttribute*>(bench.device().settingsGroup(kDocumentGroup)->findById(id));
    return text ? std::string(text->value().data(), text->value().length()) : std::string("(none)");
}

// Storing a text of an id that is already there must replace it. If the new text were only added,
// a lookup could keep finding the old one, and a job could go out with the text of an earlier job.
TEST(EscapeTest, AStoredJobTextReplacesTheOneBefore) {
    EscapeBench bench;
    const struct {
        uint32_t number;
        uint32_t id;
    } cases[] = {
        {esc::kStoredJobText1009, 1009}, {esc::kStoredJobText999, 999},   {esc::kStoredJobText1000, 1000},
        {esc::kStoredJobText975, 975},   {esc::kStoredJobText1008, 1008}, {esc::kStoredJobText1123, 1123},
    };
    for (const auto& c : cases) {
        // The escape answers 0 even when it has stored the text, so success can only be seen in
        // the settings.
        EXPECT_EQ(bench.escape(c.number, {'f', 'i', 'r', 's', 't', 0}), 0u);
        EXPECT_EQ(storedText(bench, c.id), "first") << c.id;
        // The second text has no NUL: it is bounded by its size. It is the
        // one in force, and the only one of its id.
        EXPECT_EQ(bench.escape(c.number, {'s', 'e', 'c'}), 0u);
        EXPECT_EQ(storedText(bench, c.id), "sec") << c.id;
        GAttributeComposite* document = bench.device().settingsGroup(kDocumentGroup);
        // Taking out one attribute and finding none afterwards shows there was just one. A
        // leftover "first" would turn up in the next lookup.
        framework::releaseObject(document->removeById(c.id));
        EXPECT_EQ(document->findById(c.id), nullptr) << c.id;
    }
    // The fallback job name is replaced the same way.
    std::vector<uint8_t> first = {'A'}, second = {'B', 'C'};
    // Called on the device directly, since storing is the form with an input and no output. The
    // sizes 1 and 2 are the only bounds, as neither text has a NUL.
    bench.device().escape(esc::kJobFallbackName, 1, first.data(), 0, nullptr);
    bench.device().escape(esc::kJobFallbackName, 2, second.data(), 0, nullptr);
    EXPECT_EQ(storedText(bench, winnt::kAttrJobFallbackName), "BC");

    // The settings root outlives a document: the next document's PIN is
    // the one in force.
    bench.startDocument();
    // Stored after startDocument and left in the settings when the document ends, so the next
    // document begins with "1111" in place.
    bench.escape(esc::kStoredJobText975, {'1', '1', '1', '1', 0});
    bench.startPage();
    bench.endPage();
    ASSERT_TRUE(bench.device().endDoc(0));
    bench.startDocument();
    bench.escape(esc::kStoredJobText975, {'2', '2', '2', '2', 0});
    EXPECT_EQ(storedText(bench, 975), "2222");
    bench.startPage();
    bench.endPage();
    ASSERT_TRUE(bench.device().endDoc(0));
}

// The reset has to carry over the text that was stored last. Three candidates exist: "0000" in the
// settings of the other PDEV, then "1111" and "2222" from the escapes. Only "2222" may be left,
// and only once.
TEST(EscapeTest, AResetPdevCarriesTheLatestStoredJobText) {
    EscapeBench bench;
    ntbench::DeviceBench fresh{true, 0x7300};
    // The second PDEV has to be enabled and completed before settings are given to it.
    ASSERT_EQ(fresh.device.enablePDEV(&fresh.record, RWWString()), 1);
    fresh.device.completePDEV(fresh.hdev);
    auto* root = new GAttributeComposite(0);
    auto* document = new GAttributeComposite(kDocumentGroup);
    // A different text under the same id, so a reset that merely added the carried text would
    // leave two of them.
    document->insert(new GStringAttribute("0000", 975));
    root->insert(document);
    fresh.device.setSettings(root);

    bench.startDocument();
    bench.startPage();
    bench.endPage();
    bench.escape(esc::kStoredJobText975, {'1', '1', '1', '1', 0});
    bench.escape(esc::kStoredJobText975, {'2', '2', '2', '2', 0});
    ASSERT_EQ(bench.device().resetPDEV(&fresh.device), 1);
    EXPECT_EQ(storedText(bench, 975), "2222");
    GAttributeComposite* carried = bench.device().settingsGroup(kDocumentGroup);
    // Removes the one text that was carried. Had "0000" or "1111" survived beside it, the lookup
    // below would find it.
    framework::releaseObject(carried->removeById(975));
    EXPECT_EQ(carried->findById(975), nullptr) << "one text of the id";

    // The engine's order: a surface for the new PDEV, then the old one goes.
    HSURF next = bench.device().enableSurface();
    ASSERT_NE(next, nullptr);
    fresh.device.disableSurface();
    fresh.device.disablePDEV();
    // The bench still holds the handle of the earlier surface. It must be given the new one and
    // lock it before endDoc works on that surface.
    bench.b.hsurf = next;
    bench.b.lockSurface();
    ASSERT_TRUE(bench.device().endDoc(0));
}

// Input and output sizes choose between two forms of one escape: input without output stores a
// fallback name, output without input asks for the name of the stored job.
TEST(EscapeTest, FallbackJobName) {
    EscapeBench bench;
    // With an input and no output: the fallback name is kept.
    std::vector<uint8_t> name = {'R', 'e', 'p', 'o', 'r', 't'};
    // Exactly six bytes with no NUL, so the name has to be bounded by the size given.
    EXPECT_EQ(bench.device().escape(esc::kJobFallbackName, 6, name.data(), 0, nullptr), 0u);
    auto* kept = dynamic_cast<GStringAttribute*>(
        bench.device().settingsGroup(kDocumentGroup)->findById(winnt::kAttrJobFallbackName));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::string(kept->value().data(), kept->value().length()), "Report");
    // The query form copies the stored job's name only when it fits with
    // its NUL (no name: the empty text needs one byte).
    std::vector<uint8_t> none;
    EXPECT_EQ(bench.escape(esc::kJobFallbackName, {}, &none), 0u);
    std::vector<uint8_t> one(1, 0xEE);
    // The answer is an empty text although "Report" was stored just above: the query does not fall
    // back on that name.
    EXPECT_EQ(bench.escape(esc::kJobFallbackName, {}, &one), 1u);
    EXPECT_EQ(one[0], 0);
}

// The record is three 32-bit words, 12 bytes in all: signature, enable, colour. The escape answers
// 0 whether or not it accepts the record, so each step reads the device's state instead.
TEST(EscapeTest, PrivateJobInformationSwitchesTheColourOverride) {
    auto record = [](uint32_t signature, uint32_t enable, uint32_t color) {
        std::vector<uint8_t> r = word32(signature);
        for (uint32_t w : {enable, color})
            for (uint8_t b : word32(w)) r.push_back(b);
        return r;
    };
    EscapeBench bench;
    EXPECT_EQ(bench.escape(esc::kPrivateJobInfo, record(esc::kJobInfoSignature, 1, 0x0000FF)), 0u);
    EXPECT_EQ(bench.device().overrideActive(), 1);
    EXPECT_EQ(bench.device().overrideColor(), 0x0000FFu);
    // Wrong signature or size: nothing changes.
    EXPECT_EQ(bench.escape(esc::kPrivateJobInfo, record(0x12345678, 0, 0)), 0u);
    std::vector<uint8_t> longer = record(esc::kJobInfoSignature, 0, 0);
    // 13 bytes with a valid signature: the size must match exactly, not merely be large enough.
    longer.push_back(0);
    EXPECT_EQ(bench.escape(esc::kPrivateJobInfo, longer), 0u);
    EXPECT_EQ(bench.device().overrideActive(), 1);
    // The draw escape switches it off.
    std::vector<uint8_t> off = record(esc::kJobInfoSignature, 0, 0);
    EXPECT_EQ(bench.device().drawEscape(esc::kPrivateJobInfo, 12, off.data()), 0u);
    EXPECT_EQ(bench.device().overrideActive(), 0);
}

// The first row meets all conditions, and each other row breaks one of them: no stage, an inactive
// stage, no duplex, no back side printing, or a second word of 2 instead of 1. The wanted value
// serves twice, as the escape's answer and as the number of first-half commands in the chain, so a
// refused break must also send nothing.
TEST(EscapeTest, ManualDuplexBreakNeedsAnActiveStageAndDuplex) {
    const struct {
        bool stage, active;
        int16_t duplex, backSide;
        uint32_t secondWord;
        ULONG want;
    } cases[] = {
        {true, true, 1, 1, 1, 1}, {false, false, 1, 1, 1, 0}, {true, false, 1, 1, 1, 0},
        {true, true, 0, 1, 1, 0}, {true, true, 1, 0, 1, 0},   {true, true, 1, 1, 2, 0},
    };
    for (const auto& c : cases) {
        EscapeBench bench;
        if (c.stage) {
            bench.chain->duplexStage = new GPeripheral;
            if (c.active) bench.chain->duplexStage->activate();
            else bench.chain->duplexStage->deactivate();
        }
        // Both settings are made before the document starts, so they are in force for all of it.
        bench.device().setValue(kDocumentGroup, kAttrDuplex, c.duplex);
        bench.device().setValue(kDocumentGroup, setting::kPrintOnBackSide, c.backSide);
        bench.startDocument();
        bench.startPage();
        std::vector<uint8_t> record = word32(0);
        for (uint8_t b : word32(c.secondWord)) record.push_back(b);
        for (uint8_t b : word32(0)) record.push_back(b);
        // The element's distance from the start of the array is its row number, which names the
        // failing row. It works because c is a reference into the array and not a copy.
        EXPECT_EQ(bench.escape(esc::kManualDuplexBreak, record), c.want) << &c - cases;
        EXPECT_EQ(bench.chain->count(classid::GManualDuplexFirstHalf), c.want) << &c - cases;
    }
}

// A break the chain failed (the first pass met a damaged page) is the job's
// failure: the escape answers DDI_ERROR with the reason set, rather than
// the 0 of a printer without manual duplex, and the document's end then
// answers that nothing more was printed.
TEST(EscapeTest, AFailedManualDuplexBreakFailsTheJob) {
    EscapeBench bench;
    bench.chain->duplexStage = new GPeripheral;
    bench.chain->duplexStage->activate();
    bench.device().setValue(kDocumentGroup, kAttrDuplex, 1);
    bench.device().setValue(kDocumentGroup, setting::kPrintOnBackSide, 1);
    bench.startDocument();
    bench.startPage();
    // Sends the page first, so that the failure set up next hits the break and not the page's own
    // commands.
    ASSERT_TRUE(bench.device().sendPage());
    // Counted from what the chain has seen so far, so the very next command is the one that fails.
    bench.chain->failAt = bench.chain->seen + 1;
    bench.chain->failCode = pipeline::kStoreUnreadableStatus;
    // Cleared so that the reason read below can only come from this escape.
    EngSetLastError(0);
    // Called without a record, unlike the 12-byte input of the test before: the break is tried
    // with an empty input too.
    EXPECT_EQ(bench.device().escape(esc::kManualDuplexBreak, 0, nullptr, 0, nullptr), static_cast<ULONG>(DDI_ERROR));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_FILE_CORRUPT));
    EXPECT_EQ(bench.device().state(), driver::kDeviceAborted);
    EXPECT_FALSE(bench.device().endDoc(0)) << "the document was not printed";
}

// The name source is set through a free function and not on the bench, so it outlives the bench.
// It is set at the start here, and the test leaves it null at the end.
TEST(EscapeTest, DownloadHeaderAnswersTheProcsetName) {
    winnt::setProcsetNameSource(&GPostScript::procsetName);
    EscapeBench bench(Language::PostScript);
    bench.startDocument();
    bench.startPage();
    std::vector<uint8_t> small(3, 0xEE), room(40, 0xEE);
    EXPECT_EQ(bench.escape(esc::kDownloadHeader, word16(0), &small), 1u);
    EXPECT_EQ(small[0], 0);
    // Only the NUL of the empty text was written; the byte behind it keeps its fill.
    EXPECT_EQ(small[1], 0xEE);
    EXPECT_EQ(bench.escape(esc::kDownloadHeader, word16(1), &room), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(room.data())), "QV_Standard_Proc");
    // Both calls sent their command, also the one that gave back an empty name.
    ASSERT_EQ(bench.chain->count(classid::GDownloadHeaderCommand), 2u);
    EXPECT_EQ(bench.chain->received.back().headerKind, 1);
    // Without a PostScript generator in the driver there is no procset.
    winnt::setProcsetNameSource(nullptr);
    EXPECT_EQ(bench.escape(esc::kDownloadHeader, word16(0), &room), 0u);
}

// Beginning and ending a path answer how many paths are open afterwards: 1, 2, then 1, then 0.
// Channel and ignore escapes answer 1 both for on and for off, so their effect is read from the
// device.
TEST(EscapeTest, PathBracketsAndChannel) {
    EscapeBench bench(Language::PostScript);
    bench.startDocument();
    bench.startPage();
    EXPECT_EQ(bench.escape(esc::kBeginPath, {}), 1u);
    EXPECT_EQ(bench.escape(esc::kBeginPath, {}), 2u);
    EXPECT_EQ(bench.escape(esc::kEndPath, {}), 1u) << "without a record the path ends open";
    EXPECT_EQ(bench.escape(esc::kEndPath, word16(2)), 0u);
    EXPECT_EQ(bench.escape(esc::kOpenChannel, {}), 1u);
    EXPECT_EQ(bench.device().channelMode(), 2);
    EXPECT_EQ(bench.escape(esc::kCloseChannel, {}), 1u);
    EXPECT_EQ(bench.device().channelMode(), 0);
    EXPECT_EQ(bench.escape(esc::kPostScriptIgnore, word16(1)), 1u);
    EXPECT_EQ(bench.device().ignoreOutput(), 1);
    EXPECT_EQ(bench.escape(esc::kPostScriptIgnore, word16(0)), 1u);
    EXPECT_EQ(bench.device().ignoreOutput(), 0);
}

// The error is cleared before each call, because a value left by the call before would let the
// check pass by itself.
TEST(EscapeTest, UnknownEscapesSetTheLastError) {
    EscapeBench pcl;
    EngSetLastError(0);
    EXPECT_EQ(pcl.escape(12345, {}), 0u);
    EXPECT_EQ(EngGetLastError(), 87u);
    EngSetLastError(0);
    EXPECT_EQ(pcl.escape(esc::kEpsPrinting, word16(1)), 0u) << "PostScript escapes on a PCL device";
    EXPECT_EQ(EngGetLastError(), 87u);
    EngSetLastError(0);
    // The escape entry takes this number, the draw entry does not, so here it counts as unknown.
    EXPECT_EQ(pcl.device().drawEscape(esc::kPassThrough, 0, nullptr), 0u);
    EXPECT_EQ(EngGetLastError(), 87u);
    // A refused short input of a first-level escape sets none.
    EngSetLastError(0);
    // One byte is too short for the 32-bit number, but the escape itself is known. The refusal
    // shows only in the answer of 0.
    EXPECT_EQ(pcl.escape(esc::kQueryEscSupport, {1}), 0u);
    EXPECT_EQ(EngGetLastError(), 0u);
}

// Every escape with every input and output size up to past what it needs,
// in buffers of exactly that size: nothing is read or written outside them
// (the sanitizer build checks every access), and nothing crashes.
TEST(EscapeTest, ShortAndOversizedBuffersStayInBounds) {
    // Set here again, since the source may have been left null by another test and the header
    // escape would then answer 0 before touching its output.
    winnt::setProcsetNameSource(&GPostScript::procsetName);
    const uint32_t numbers[] = {
        esc::kQueryEscSupport, esc::kSetCopyCount, esc::kPassThrough, esc::kGetTechnology, esc::kExtDeviceCaps,
        esc::kPrivatePassThrough, esc::kJobFallbackName, esc::kStoredJobText1009, esc::kPrivateJobInfo,
        esc::kManualDuplexBreak, esc::kEpsPrinting, esc::kPostScriptData, esc::kPostScriptIgnore, esc::kBeginPath,
        esc::kClipToPath, esc::kEndPath, esc::kDownloadHeader, esc::kPostScriptPassThrough, esc::kBeginForm,
        esc::kEndForm, esc::kPlaceForm, esc::kDeleteForm, esc::kFormState, 0x5654,
    };
    // The sizes lie close around the lengths that matter: 3, 4, 5 for a 32-bit word, 11, 12, 13
    // for a record of three words, and 75, 76, 77 for the form record's size word.
    const uint32_t sizes[] = {0, 1, 2, 3, 4, 5, 11, 12, 13, 36, 75, 76, 77, 200};
    for (Language language : {Language::Pcl, Language::PostScript}) {
        EscapeBench bench(language);
        // Turned on before the document starts, so that the form escapes are tried with forms
        // enabled.
        bench.device().setValue(kDocumentGroup, esc::kAttrFormsEnabled, 1);
        bench.startDocument();
        bench.startPage();
        // All combinations run on one open page: 24 numbers with 14 input and 14 output sizes,
        // 4704 rounds per language. What one escape leaves behind, such as an open path, is still
        // there for the next.
        for (uint32_t number : numbers) {
            for (uint32_t inSize : sizes) {
                for (uint32_t outSize : sizes) {
                    // Heap buffers of exactly the size, filled with a
                    // pattern that is no valid record.
                    std::unique_ptr<uint8_t[]> in(inSize ? new uint8_t[inSize] : nullptr);
                    std::unique_ptr<uint8_t[]> out(outSize ? new uint8_t[outSize] : nullptr);
                    if (inSize) std::memset(in.get(), 'A', inSize);
                    // The word says 76 whatever the real size is. With 12 bytes the record claims
                    // more than it has, with 200 less, so the claimed size must not be taken as
                    // the bound.
                    if (inSize >= 2 && number >= esc::kBeginForm) {
                        in[0] = 76;  // a form record's size word
                        in[1] = 0;
                    }
                    // The answers are not compared, since what counts here is which bytes are
                    // touched. A size of 0 comes with a null pointer.
                    bench.device().escape(number, inSize, in.get(), outSize, out.get());
                    bench.device().drawEscape(number, inSize, in.get());
                }
            }
        }
        bench.endPage();
    }
}

}  // namespace
