// Every procedure of the standard procedure set runs in Ghostscript and
// the pixels it paints are checked: one page a case, in the driver's own
// user space (one unit a pixel at 72 dpi, y growing downwards).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "postscript/pslib_resources.h"
#include "support/ghostscript_check.h"

namespace {

struct Pixel {
    int x;
    int y;
    int low;   // the gray value must lie in [low, high]
    int high;
};

constexpr int kBlack = 0, kWhite = 255;
// Black and white each allow 40 levels of slack. The limits lie far apart, so a middle gray passes
// neither; cases that expect a gray give their own range, such as 118 to 138 around 128.
Pixel black(int x, int y) { return {x, y, kBlack, 40}; }
Pixel white(int x, int y) { return {x, y, 215, kWhite}; }

// One page of the job: a program and the pixels to look at afterwards. The name appears only in
// failure messages.
struct Case {
    const char* name;
    // Runs in a space whose y axis is flipped, which is why the font matrices have a negative
    // fourth number: [40 0 0 -40 0 0] turns the glyphs upright again. Newlines around inline image
    // data belong to the program and must stay where they are.
    std::string program;
    // Counted from the top left corner of the page, like the program's own coordinates. The "AF
    // default matrix" case shows the difference: its square at the origin is expected near row
    // 787, at the bottom, and not near row 5.
    std::vector<Pixel> pixels;
};

// Opens the job once for all cases. No def follows the two names here, so the procedure set texts
// must supply it themselves. MS_Win35_Proc is begun last and is therefore searched first when both
// dictionaries define a name. Both stay open to the end of the job.
std::string prolog() {
    return "%!PS\n<< /PageSize [612 792] >> setpagedevice\n/QV_Standard_Proc " + std::string(postscript::standardProcsetText()) + "\n/MS_Win35_Proc " +
           std::string(postscript::win35ProcsetText()) + "\nQV_Standard_Proc begin MS_Win35_Proc begin\n";
}

// Each case pairs pixels that must be painted with pixels that must stay clear, so painting too
// much fails like painting too little. In "B rectangle" the numbers 100 50 10 20 span x 10 to 110
// and y 20 to 70: (60,40) and (11,21) are inside, while (115,40) and (60,75) lie just beyond two
// edges. A case must produce no page of its own, because pages are matched to cases by position.
// Image data with zero bytes needs a string of explicit length, as in the run-length case.
std::vector<Case> cases() {
    return {
        {"B rectangle", "0 F 100 50 10 20 B", {black(60, 40), black(11, 21), white(5, 40), white(115, 40), white(60, 75)}},
        {"BP path then P", "0 F O 100 50 10 20 BP P", {black(60, 40), white(115, 40)}},
        {"Q and M polyline with a pen", "5 V 0 J O 100 100 Q 2 c M 300 100 300 200 P",
         {black(200, 100), black(300, 150), white(200, 110), white(200, 150)}},
        {"BZ curve", "3 V 0 J O 100 100 Q 3 c BZ 150 100 250 100 300 100 P", {black(200, 100), white(200, 110)}},
        {"C chord counter-clockwise", "100 100 300 300 b 0 F I 0 a O 300 200 200 100 C P",
         {black(200, 250), black(150, 200), white(270, 130)}},
        {"C chord clockwise", "100 100 300 300 b 0 F I 1 a O 300 200 200 100 C P",
         {black(270, 130), white(200, 250)}},
        {"A open arc with a pen", "100 100 300 300 b 4 V 0 J 0 a O 300 200 100 200 A P",
         {black(200, 299), white(200, 101), white(200, 200)}},
        {"D ellipse", "100 100 300 200 b 0 F I O D P", {black(200, 150), black(104, 150), white(110, 110)}},
        {"AA pie", "100 100 300 300 b 0 F I 0 a O 300 200 200 300 AA P", {black(250, 250), white(150, 150), white(250, 150)}},
        {"AB rounded rectangle", "100 100 300 200 b 40 40 d 0 F I O AB P",
         {black(200, 150), black(200, 102), white(101, 101), white(299, 199)}},
        {"S scan line runs", "0 F S 50 60 2 10 20 5 30\n",
         {black(70, 60), black(100, 60), white(82, 60), white(70, 62), white(55, 60)}},
        {"T even-odd fill", "0 F I 1 T O 300 300 0 0 BP 100 100 100 100 BP P", {black(50, 50), white(150, 150)}},
        {"T winding fill", "0 F I 0 T O 300 300 0 0 BP 100 100 100 100 BP P", {black(50, 50), black(150, 150)}},
        {"CB rectangle clip and Y", "100 100 10 10 CB 0 F 300 300 0 0 B Y 0 F 10 10 400 400 B",
         {black(50, 50), white(150, 150), black(405, 405)}},
        {"AG even-odd clip (U 0)", "0 U O 300 300 0 0 BP 100 100 100 100 BP AG 0 F 400 400 0 0 B",
         {black(50, 50), white(150, 150), white(350, 350)}},
        {"AG winding clip (U 1)", "1 U O 300 300 0 0 BP 100 100 100 100 BP AG 0 F 400 400 0 0 B",
         {black(50, 50), black(150, 150)}},
        {"E and J outline only", "E 0 J 4 V O 100 100 50 50 BP P", {white(100, 100), black(50, 100)}},
        {"I and F fill only", "I 0 F O 100 100 50 50 BP P", {black(100, 100), black(52, 100)}},
        {"F gray level", "128 F 100 100 0 0 B", {{50, 50, 118, 138}}},
        {"H brush colour", "255 0 0 H 100 100 0 0 B", {{50, 50, 110, 150}}},
        {"L pen colour", "E 0 0 255 L 20 V O 0 50 Q 1 c M 200 50 P", {{100, 50, 50, 90}}},
        {"R3 170 leaves the page", "170 R3 0 F 100 100 0 0 B 204 R3", {white(50, 50)}},
        {"W dash", "[20 20] W 2 V 0 J E O 0 100 Q 1 c M 200 100 P [] W", {black(10, 100), white(30, 100), black(50, 100)}},
        {"AH square cap", "2 AH 20 V 0 J E O 100 100 Q 1 c M 200 100 P", {black(95, 100), black(205, 100)}},
        {"AH butt cap", "0 AH 20 V 0 J E O 100 100 Q 1 c M 200 100 P", {white(95, 100), black(105, 100)}},
        {"AI and AJ joins", "0 AI 10 AJ 20 V 0 J E O 100 100 Q 2 c M 200 100 200 200 P", {black(208, 92)}},
        {"AE and AC", "gsave 100 50 AE 2 2 AC 0 F 10 10 0 0 B grestore", {black(110, 60), white(105, 45), white(125, 60)}},
        {"AD rotation", "gsave 200 200 AE 90 AD 0 F 50 10 0 0 B grestore", {black(195, 225), white(225, 205)}},
        {"AF default matrix", "gsave AF 0 F 10 10 0 0 B grestore", {black(5, 787), white(5, 5)}},
        {"image gray ASCIIHex", "0 AK O 100 100 Q 0 h 8 i 2 j 2 k 100 100 g AP 0 2 0 1 AQ 0 l\n00FFFF00>\nAR",
         {black(125, 125), white(175, 125), white(125, 175), black(175, 175)}},
        {"image RGB ASCII85", "1 AK O 100 100 Q 8 i 2 j 1 k 100 50 g AP 0 1 0 2 AQ 0 l\nzz~>\nAR 0 AK",
         {black(125, 125), black(175, 125), white(125, 155)}},
        {"image gray binary run-length",
         std::string("0 AK O 100 100 Q 8 i 2 j 2 k 100 100 g AP 0 2 1 0 AQ 0 l\n") + '\x03' + std::string("\0\xFF\xFF\0", 4) +
             '\x80' + "\nAR",
         {black(125, 125), white(175, 125), white(125, 175), black(175, 175)}},
        {"image block placed by its start line",
         "0 AK O 100 100 Q 8 i 1 j 4 k 40 40 g AP 2 2 0 1 AQ 0 l\n0000>\nAR", {white(120, 105), black(120, 125)}},
        {"AL indexed gray image", "0 1 <FF00> AL O 100 100 Q 1 i 8 j 1 k 80 10 g AP 0 1 0 1 AQ 0 l\n0F>\nAR 0 AK",
         {white(120, 105), black(160, 105)}},
        {"R3 mask image paints the brush", "136 R3 0 F O 100 100 Q 1 i 8 j 1 k 80 10 g AP 0 1 0 1 AQ 0 l\n0F>\nAR 204 R3",
         {black(120, 105), white(160, 105)}},
        {"AM AN AO G pattern brush",
         "0 F 1 i 8 j 8 k 0 m 16 16 g AM 0 8 0 1 AN 8 l\nFF00FF00FF00FF00>\nAO G I 80 80 0 0 B",
         {white(4, 0), black(4, 3), white(4, 4), black(4, 7)}},
        {"K transparent pen pattern", "0 F 1 i 8 j 8 k 1 m 16 16 g AM 0 8 0 1 AN 8 l\n00000000FFFFFFFF>\nAO 2 K 20 V O 0 50 Q 1 c M 200 50 P",
         {white(100, 44), black(100, 52)}},
        {"DF and SH text", "[40 0 0 -40 0 0] 0 /Helvetica DF 100 200 moveto (I) 0 SH", {black(105, 190), white(115, 190)}},
        {"SH pseudo-bold", "[40 0 0 -40 0 0] 0 /Helvetica DF 100 200 moveto (I) 5 SH", {black(110, 190)}},
        // Four impressions 0 to 9 units apart close the gap two would
        // leave between the stems.
        {"SH pseudo-bold in four impressions", "[40 0 0 -40 0 0] 0 /Helvetica DF 100 200 moveto (I) 9 SH",
         {black(105, 190), black(110, 190), black(115, 190), white(120, 190)}},
        // A transparent pattern brush fills the glyphs' outlines: its 0
        // rows black, its 1 rows leave the gray beneath.
        {"SH and XS with a pattern brush under transparency",
         "128 F 300 300 0 0 B 1 i 8 j 8 k 1 m 16 16 g AM 0 8 0 1 AN 8 l\nFF00FF00FF00FF00>\nAO G 1 Z brushcolour "
         "[200 0 0 -200 0 0] 0 /Helvetica DF 100 200 moveto (I) 0 SH 100 260 moveto (II) [60 60] 0 XS 0 Z",
         {black(128, 102), {128, 100, 110, 150}, {200, 102, 110, 150}, black(188, 250), {188, 248, 110, 150}}},
        {"XS advances", "[40 0 0 -40 0 0] 0 /Helvetica DF 100 200 moveto (II) [30 30] 0 XS", {black(135, 190), white(120, 190)}},
        {"YS advances", "[40 0 0 -40 0 0] 0 /Helvetica DF 100 200 moveto (II) [-50 0] 0 YS", {black(105, 140)}},
        {"XYS advances", "[40 0 0 -40 0 0] 0 /Helvetica DF 100 200 moveto (II) [30 -50 0 0] 0 XYS", {black(135, 140)}},
        {"CB outside clip keeps the outside", "1 e 100 100 10 10 CB 0 e 0 F 300 300 0 0 B",
         {white(50, 50), black(5, 5), black(150, 150)}},
        {"AG replaces the clip before it", "100 100 0 0 CB O 100 100 200 200 BP AG 0 F 400 400 0 0 B",
         {white(50, 50), black(250, 250)}},
        {"an image after a clip has its current point",
         "O 10 10 Q 600 600 0 0 CB 0 8 <00FF> AL 100 100 Q 1 h 1 i 8 j 1 k 80 10 g AP 0 1 0 1 AQ 0 l\n0F>\nAR 0 AK",
         {black(120, 105), white(160, 105)}},
        {"a transparent one-bit pattern paints its palette's first colour",
         "0 8 <99FF> AL 0 0 Q 1 h 1 i 1 m 8 j 8 k 16 16 g AM 0 8 0 1 AN 8 l\nFF00FF00FF00FF00>\nAO G I 80 80 0 0 B",
         {white(4, 0), {4, 3, 140, 165}, white(4, 4)}},
        {"state setters", "1 a 1 2 3 4 b 5 c 6 7 d 1 e 8 9 g 1 h 1 Z 1 m 0 F 10 10 0 0 B", {black(5, 5)}},
    };
}

}  // namespace

// All cases go through a single Ghostscript run, which saves starting it once per case. The price
// is that an error in one program stops the whole test before a single pixel is compared; the
// Ghostscript output in the message then has to tell which one.
TEST(PostScriptProcset, EveryProcedurePaintsWhatItShould) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    const std::vector<Case> all = cases();
    std::string job = prolog();
    // The translate and scale turn user y into 792 - y, so y = 20 lies 772 units above the bottom
    // edge, which is row 20 from the top. The gsave and grestore pair keeps that flip and a case's
    // clip from reaching the next page. It does not bring back dictionary entries, so initstate
    // runs anew for each case, and some programs end by setting a value back themselves, as with
    // "0 AK" or "204 R3".
    for (const Case& c : all)
        job += "gsave 0 792 translate 1 -1 scale initstate initclip\n" + c.program + "\ngrestore AS\n";
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(job);
    // Status and output are checked before the pages, since after an error the remaining pages may
    // be missing and pixel failures would only hide the cause.
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(run.clean()) << run.output;
    // Page i is taken for case i below. One page too few or too many would shift all later cases
    // onto the wrong page, and too few would also index past the end.
    ASSERT_EQ(run.pages.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const qvtest::GrayPage& page = run.pages[i];
        // The size in pixels equals the page size in points, so one unit is one pixel and the
        // coordinates in the cases can index the page directly. At another resolution they would
        // point elsewhere.
        ASSERT_EQ(page.width, 612);
        ASSERT_EQ(page.height, 792);
        for (const Pixel& p : all[i].pixels) {
            const int value = page.at(p.x, p.y);
            // Both limits are inclusive. This is an expectation and not an assertion, so one run
            // reports all wrong pixels of all cases, each with its case name, position and wanted
            // range.
            EXPECT_TRUE(value >= p.low && value <= p.high)
                << all[i].name << ": pixel " << p.x << "," << p.y << " is " << value << ", wanted " << p.low << "-" << p.high;
        }
    }
}

// Runs the error handler alone, without the procedure sets from prolog(), so it has to work with
// what plain PostScript offers.
TEST(PostScriptProcset, TheErrorHandlerPrintsAnErrorPage) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    // Dividing by zero raises undefinedresult, an error any interpreter reports, after the handler
    // has been installed.
    const std::string job = "%!PS\n" + std::string(postscript::errorHandlerText()) + "\n1 0 div\n";
    // Neither the status nor clean() is checked here, unlike in the test above, because this job
    // fails on purpose.
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(job);
    // The error page is expected second, at index 1. The assertion guards that access, and on
    // failure it shows what Ghostscript printed.
    ASSERT_GE(run.pages.size(), 2u) << run.output;
    int marked = 0;
    // Counts pixels darker than middle gray. A blank page would give 0, and a few stray dots stay
    // below the limit of 200, so passing needs a fair amount of ink. What the text says is not
    // compared.
    for (uint8_t v : run.pages[1].pixels) marked += v < 128 ? 1 : 0;
    EXPECT_GT(marked, 200) << "the error page carries no text";
}
