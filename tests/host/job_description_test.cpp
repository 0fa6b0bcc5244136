// The job-description reader: what a well-formed description gives, the
// placement rules, and a clear "JOB:LINE: ..." for every kind of bad input,
// including over-long and malformed texts; and the fonts text statements
// may name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "image_file.h"
#include "job_description.h"
#include "job_fonts.h"

#include "engine/testing.h"
#include "host_test_support.h"
#include "job_player.h"

namespace {

namespace fs = std::filesystem;

// A rejected text is recorded with EXPECT_TRUE and not ASSERT_TRUE, because gtest's ASSERT macros
// return without a value and cannot stand in a function that returns one. The caller therefore
// goes on with whatever parseJob left in the description, so a test that indexes statements by
// position should first assert their count.
job::JobDescription parsed(const std::string& text) {
    job::JobDescription job;
    std::string error;
    EXPECT_TRUE(job::parseJob("t.job", text, job, error)) << error;
    return job;
}

// One statement of nearly each kind, in a mix that also tries the line handling: a comment line, a
// trailing comment, a blank line, one CR LF ending among LF endings, and both spellings of a paper
// name. Statements are then picked by index, so a line added to the text shifts the indexes, the
// keyword list and the line list together.
TEST(JobDescription, EveryStatementWithItsValuesAndLine) {
    // The text literal is split after \x9F because a C++ hexadecimal escape takes as many hex
    // digits as follow, and the next letter, e, is one. Written in one piece, the escape would
    // swallow that letter and no longer give the byte meant.
    const job::JobDescription job = parsed(
        "# a comment line\n"
        "job \"Report \\\"Q3\\\" \\x41\\\\\"   # trailing comment\n"
        "paper a4\n"
        "orientation landscape\r\n"
        "copies 3\n"
        "duplex short\n"
        "resolution 300\n"
        "\n"
        "page\n"
        "paper Letter\n"
        "rect -5 +6 7 8 gray 0\n"
        "path move 1 2 line 3 4 bezier 5 6 7 8 9 10 close move 0 0 line 1 1 fill gray 40\n"
        "text 10 20 \"Gr\xC3\xBC\xC3\x9F" "e\tdu\" size 9 font \"Courier\"\n"
        "image 0 0 file pic.pbm\n"
        "endpage\n"
        "page\n"
        "abort\n");
    ASSERT_EQ(job.statements.size(), 15u);
    // The second page has no endpage. It ends with abort, which is accepted in its place, and it
    // still counts as a page.
    EXPECT_EQ(job.pageCount, 2u);
    EXPECT_EQ(job.documentName(), "Report \"Q3\" A\\");
    const std::vector<std::string> keywords = {"job",  "paper", "orientation", "copies", "duplex",
                                               "resolution", "page", "paper", "rect", "path",
                                               "text", "image", "endpage", "page", "abort"};
    // Lines are counted from 1 in the text as written, so 1 and 8 are missing here: the comment
    // and the blank line yield no statement but still advance the number that error messages use.
    const std::vector<std::size_t> lines = {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        EXPECT_EQ(job::keyword(job.statements[i].body), keywords[i]) << i;
        EXPECT_EQ(job.statements[i].line, lines[i]) << i;
    }
    // The paper was written a4 and comes back under its listed spelling A4, so paper names are
    // matched without regard to case.
    EXPECT_EQ(std::get<job::Paper>(job.statements[1].body).form, 9);
    EXPECT_EQ(std::get<job::Paper>(job.statements[1].body).name, "A4");
    EXPECT_EQ(std::get<job::SetOrientation>(job.statements[2].body).value, job::Orientation::Landscape);
    EXPECT_EQ(std::get<job::Copies>(job.statements[3].body).count, 3);
    EXPECT_EQ(std::get<job::SetDuplex>(job.statements[4].body).value, job::Duplex::Short);
    EXPECT_EQ(std::get<job::Resolution>(job.statements[5].body).dpi, 300);
    EXPECT_EQ(std::get<job::Paper>(job.statements[7].body).form, 1);
    const auto& r = std::get<job::Rect>(job.statements[8].body);
    // Comparing the five values as vectors shows them all in one failure message. The leading + of
    // +6 is accepted as a sign, and the gray 0 written here differs from the default checked
    // further down.
    EXPECT_EQ(std::vector<int32_t>({r.x, r.y, r.width, r.height, r.gray}), std::vector<int32_t>({-5, 6, 7, 8, 0}));
    const auto& p = std::get<job::Path>(job.statements[9].body);
    // Each operation is one segment: move, line, bezier, close, move, line. The closing word fill
    // is not a segment; it ends the path and sets its paint.
    ASSERT_EQ(p.segments.size(), 6u);
    EXPECT_EQ(p.segments[2].op, job::PathSegment::Op::Bezier);
    // A bezier stores its six numbers in the order written, here 5 6 7 8 9 10, so index 5 is the
    // last one, the y of its end point.
    EXPECT_EQ(p.segments[2].points[5], 10);
    EXPECT_EQ(p.segments[3].op, job::PathSegment::Op::Close);
    EXPECT_EQ(p.paint, job::Paint::Fill);
    EXPECT_EQ(p.gray, 40);
    const auto& t = std::get<job::Text>(job.statements[10].body);
    // The tab inside the quotes is kept as it is, unlike the byte \x01, which the bad-input table
    // expects to be refused in a text. The UTF-8 bytes also pass through unchanged; nothing is
    // converted at this stage.
    EXPECT_EQ(t.text, "Gr\xC3\xBC\xC3\x9F" "e\tdu");
    EXPECT_EQ(t.font, "Courier");
    EXPECT_EQ(t.size, 9);
    EXPECT_EQ(std::get<job::Image>(job.statements[11].body).file, "pic.pbm");
    // The paper after page is a setting and the image is a drawing, while endpage is not a
    // drawing. The placement rule that a setting may not follow a drawing on its page needs this
    // distinction.
    EXPECT_TRUE(job::isSetting(job.statements[7].body));
    EXPECT_TRUE(job::isDrawing(job.statements[11].body));
    EXPECT_FALSE(job::isDrawing(job.statements[12].body));

    // Defaults: black fills, 12-point text, no document name.
    const job::JobDescription plain = parsed("page\nrect 0 0 1 1\ntext 0 0 \"x\"\nendpage\n");
    EXPECT_EQ(std::get<job::Rect>(plain.statements[1].body).gray, job::kBlackPercent);
    EXPECT_EQ(std::get<job::Text>(plain.statements[2].body).size, job::kDefaultPointSize);
    EXPECT_EQ(plain.documentName(), "");
    // An empty text is a valid job without statements, not an error.
    EXPECT_TRUE(parsed("").statements.empty());
}

TEST(JobDescription, DrawingOptionsAndClipsAreRead) {
    // Some lines test where one option ends and the next begins. The dash list takes numbers until
    // the word cap, so it holds 30 10 5 10. In "join miter miter 4" the first miter is the value
    // of join and the second names the limit. The clip rectangles are read four numbers at a time
    // until the line ends, so eight numbers give two.
    const job::JobDescription job = parsed(
        "page\n"
        "path move 0 0 line 9 9 stroke width 12 dash 30 10 5 10 cap flat join miter miter 4 gray 50\n"
        "path move 0 0 line 9 9 close fill winding hatch diagcross\n"
        "rect 1 2 3 4 hatch vertical gray 20\n"
        "clip rect 1 2 3 4 5 6 7 8\n"
        "clip path move 0 0 bezier 1 2 3 4 5 6 close winding\n"
        "clip page\n"
        "image 0 0 file a.pbm size 4 5 mirror xy\n"
        "path move 0 0 line 1 1 stroke\n"
        "endpage\n");
    ASSERT_EQ(job.statements.size(), 10u);
    const auto& stroke = std::get<job::Path>(job.statements[1].body);
    EXPECT_EQ(stroke.pen.width, 12);
    EXPECT_EQ(stroke.pen.dashes, (std::vector<int32_t>{30, 10, 5, 10}));
    EXPECT_EQ(stroke.pen.cap, job::Cap::Flat);
    EXPECT_EQ(stroke.pen.join, job::Join::Miter);
    EXPECT_EQ(stroke.pen.miterLimit, 4);
    EXPECT_EQ(stroke.gray, 50);
    const auto& fill = std::get<job::Path>(job.statements[2].body);
    EXPECT_TRUE(fill.winding);
    EXPECT_EQ(fill.hatch, job::Hatch::DiagonalCross);
    const auto& rect = std::get<job::Rect>(job.statements[3].body);
    EXPECT_EQ(rect.hatch, job::Hatch::Vertical);
    EXPECT_EQ(rect.gray, 20);
    const auto& rects = std::get<job::Clip>(job.statements[4].body);
    EXPECT_EQ(rects.kind, job::Clip::Kind::Rectangles);
    ASSERT_EQ(rects.rectangles.size(), 2u);
    EXPECT_EQ(rects.rectangles[1], (std::array<int32_t, 4>{5, 6, 7, 8}));
    const auto& clipPath = std::get<job::Clip>(job.statements[5].body);
    EXPECT_EQ(clipPath.kind, job::Clip::Kind::Path);
    // The clip's segments are move, bezier and close. The word winding after them is the fill rule
    // and not an operation, so it does not count.
    EXPECT_EQ(clipPath.segments.size(), 3u);
    EXPECT_TRUE(clipPath.winding);
    EXPECT_EQ(std::get<job::Clip>(job.statements[6].body).kind, job::Clip::Kind::Page);
    // The three forms of clip share one statement type and one keyword, and differ by their kind.
    // A clip also does not count as a drawing.
    EXPECT_EQ(job::keyword(job.statements[6].body), std::string("clip"));
    EXPECT_FALSE(job::isDrawing(job.statements[6].body));
    const auto& image = std::get<job::Image>(job.statements[7].body);
    EXPECT_EQ(image.mirror, job::Mirror::XY);
    // The size option goes to drawWidth, apart from the picture's own width, which is filled in
    // only when the job is read from a file and the image can be opened. parseJob works on the
    // text alone, so a.pbm need not exist here.
    EXPECT_EQ(image.drawWidth, 4);
    // Without options: the cosmetic pen, solid, round, alternate fills.
    const auto& plain = std::get<job::Path>(job.statements[8].body);
    EXPECT_EQ(plain.pen.width, 0);
    EXPECT_TRUE(plain.pen.dashes.empty());
    EXPECT_EQ(plain.pen.cap, job::Cap::Round);
    EXPECT_EQ(plain.pen.miterLimit, job::kDefaultMiterLimit);
    EXPECT_FALSE(plain.winding);
    EXPECT_EQ(plain.hatch, job::Hatch::None);
    EXPECT_FALSE(plain.outline.on);
    // A fill also outlined: the fill's options, then the pen's and its colour.
    const job::JobDescription outlined =
        parsed("page\npath move 0 0 line 9 9 close fill gray 30 winding stroke width 5 gray 80 cap flat\nendpage\n");
    ASSERT_EQ(outlined.statements.size(), 3u);
    const auto& both = std::get<job::Path>(outlined.statements[1].body);
    EXPECT_EQ(both.paint, job::Paint::Fill);
    EXPECT_EQ(both.gray, 30);
    EXPECT_TRUE(both.winding);
    EXPECT_TRUE(both.outline.on);
    // The outline has a colour of its own, but its width and cap are kept in the path's pen, the
    // same field a plain stroke uses. The paint stays Fill, and outline.on is what tells a filled
    // path that is also outlined.
    EXPECT_EQ(both.outline.gray, 80);
    EXPECT_EQ(both.pen.width, 5);
    EXPECT_EQ(both.pen.cap, job::Cap::Flat);
}

// Pattern brushes: a fill's (in place of a hatch), a stroke's, and an
// outline's after its `stroke`.
TEST(JobDescription, PatternBrushesAreRead) {
    // The patterns cover each of the bit depths 1, 4, 8, 24 and 32, and the last one uses both
    // ends of the size range, 1024 wide and 1 high. The third path carries two patterns, one for
    // the fill before stroke and one for the outline after it, which must not overwrite each
    // other.
    const job::JobDescription job = parsed(
        "page\n"
        "rect 1 2 3 4 gray 20 pattern 160 160 24\n"
        "path move 0 0 line 9 9 stroke width 8 pattern 8 8 1\n"
        "path move 0 0 line 9 9 close fill pattern 256 256 8 winding stroke width 2 pattern 16 16 32\n"
        "rect 1 2 3 4 pattern 1024 1 4\n"
        "endpage\n");
    ASSERT_EQ(job.statements.size(), 6u);
    // Tests set() as well as the numbers, so a pattern with the right size that does not report
    // itself as given still fails.
    const auto is = [](const job::Pattern& p, int w, int h, int bits) {
        return p.set() && p.width == w && p.height == h && p.bits == bits;
    };
    const auto& rect = std::get<job::Rect>(job.statements[1].body);
    EXPECT_TRUE(is(rect.pattern, 160, 160, 24));
    EXPECT_EQ(rect.gray, 20);
    EXPECT_EQ(rect.hatch, job::Hatch::None);
    EXPECT_TRUE(is(std::get<job::Path>(job.statements[2].body).pattern, 8, 8, 1));
    const auto& both = std::get<job::Path>(job.statements[3].body);
    EXPECT_TRUE(is(both.pattern, 256, 256, 8));
    EXPECT_TRUE(both.winding);
    EXPECT_TRUE(is(both.outline.pattern, 16, 16, 32));
    EXPECT_TRUE(is(std::get<job::Rect>(job.statements[4].body).pattern, 1024, 1, 4));
    // Without the option set() must be false. The description is a temporary that lives to the end
    // of this expression; a reference to its rectangle kept for later lines would dangle.
    EXPECT_FALSE(std::get<job::Rect>(parsed("page\nrect 0 0 1 1\nendpage\n").statements[1].body).pattern.set());
}

TEST(JobDescription, ColoursOfFillsStrokesAndTextAreRead) {
    // The colour stands before the other options in some lines and after them in others, since rgb
    // may be mixed freely with hatch, width, winding and size. The last rectangle uses gray to
    // show that it leaves the rgb value unset.
    const job::JobDescription job = parsed(
        "page\n"
        "rect 1 2 3 4 rgb 200 30 0 hatch cross\n"
        "path move 0 0 line 9 9 stroke rgb 0 128 255 width 4\n"
        "path move 0 0 line 9 9 close fill winding rgb 255 255 255\n"
        "text 5 6 \"red\" rgb 220 20 60 size 9\n"
        "rect 1 2 3 4 gray 40\n"
        "endpage\n");
    ASSERT_EQ(job.statements.size(), 7u);
    // The set flag is part of the comparison because the three levels alone cannot tell a colour
    // that was given from one that was not: 0 is a level a job may ask for.
    const auto same = [](const job::Rgb& c, int r, int g, int b) {
        return c.set && c.red == r && c.green == g && c.blue == b;
    };
    const auto& rect = std::get<job::Rect>(job.statements[1].body);
    EXPECT_TRUE(same(rect.rgb, 200, 30, 0));
    EXPECT_EQ(rect.hatch, job::Hatch::Cross);
    const auto& stroke = std::get<job::Path>(job.statements[2].body);
    EXPECT_TRUE(same(stroke.rgb, 0, 128, 255));
    EXPECT_EQ(stroke.pen.width, 4);
    EXPECT_TRUE(same(std::get<job::Path>(job.statements[3].body).rgb, 255, 255, 255));
    const auto& text = std::get<job::Text>(job.statements[4].body);
    EXPECT_TRUE(same(text.rgb, 220, 20, 60));
    EXPECT_EQ(text.size, 9);
    EXPECT_FALSE(std::get<job::Rect>(job.statements[5].body).rgb.set) << "a gray level is no colour";
}

struct BadCase {
    // A C string ends at its first zero byte, so a case in the table cannot contain one. Inputs
    // with zero bytes, among them UTF-16 and UTF-32 text, are built as std::string with an
    // explicit length after the loop.
    const char* text;
    const char* message;  // the whole error, "t.job:LINE: ..."
};

TEST(JobDescription, BadInputGetsItsLineAndReason) {
    // One byte over the limit, so that accepting a line of this length would show up. It is made
    // of x characters and would also be an unknown statement; the expected message shows that the
    // length is judged before the words are.
    const std::string longLine(job::kMaxLineBytes + 1, 'x');
    // The line as a whole is far below the line limit, so it is the limit on a quoted text that
    // must stop it.
    const std::string longText = "job \"" + std::string(job::kMaxTextBytes + 1, 'a') + "\"\n";
    // The numbers suggested for units are rounded to the nearest. At 600 dots to the inch 10mm is
    // 10 * 600 / 25.4 = 236.2, written 236, 2.5cm is 590.6, written 591, and 12pt is 12 * 600 / 72
    // = 100. With resolution 300 above it, 1IN gives 300. A text size counts points instead, so
    // 5mm is 14.2, written 14. An unknown unit such as em gets no number, and a percent sign gets
    // one only where a percentage is expected: 12.5% gives 13.
    const std::vector<BadCase> cases = {
        {"bogus 1\n", "t.job:1: unknown statement 'bogus'"},
        {"pgae\n", "t.job:1: unknown statement 'pgae' (did you mean page?)"},
        {"page\nrectangle 0 0 1 1\n", "t.job:2: unknown statement 'rectangle' (did you mean rect?)"},
        {"dulpex long\n", "t.job:1: unknown statement 'dulpex' (did you mean duplex?)"},
        {"manualduplx on\n", "t.job:1: unknown statement 'manualduplx' (did you mean manualduplex?)"},
        {"\xEF\xBB\xBF" "bogus\n", "t.job:1: unknown statement 'bogus'"},
        {"page\n\xEF\xBB\xBF" "endpage\n", "t.job:2: unknown statement '\xEF\xBB\xBF" "endpage' (did you mean endpage?)"},
        {"\"page\"\n", "t.job:1: a statement starts with a keyword, not a quoted text"},
        {"rect 0 0 1 1\n", "t.job:1: rect outside a page"},
        {"endpage\n", "t.job:1: endpage without a page"},
        {"page\npage\n", "t.job:2: page inside a page (the page of line 1 has no endpage)"},
        {"\npage\nrect 0 0 1 1\n", "t.job:2: the page started here has no endpage"},
        {"page extra\n", "t.job:1: page: unexpected 'extra'"},
        {"abort\npage\n", "t.job:2: nothing may follow abort (line 1)"},
        {"page\nendpage\njob \"x\"\n", "t.job:3: job must come before the first page"},
        {"job \"a\"\njob \"b\"\n", "t.job:2: the job is named twice (first on line 1)"},
        {"job name\n", "t.job:1: job: the document name must be in double quotes, not 'name'"},
        {"job\n", "t.job:1: job needs the document name"},
        {"page\nresolution 300\n", "t.job:2: resolution must come before the first page"},
        {"page\nendpage\npaper A4\n", "t.job:3: paper between pages: give it right after page, for that page"},
        {"page\nrect 0 0 1 1\ncopies 2\n", "t.job:3: copies after drawing: give it right after page"},
        {"duplex long\nduplex off\n", "t.job:2: duplex given twice for the document (first on line 1)"},
        {"paper Tabloid\n", "t.job:1: unknown paper 'Tabloid' (known: Letter, Legal, Executive, A4, A5, B5, Com10, DL, C5, Monarch)"},
        {"orientation sideways\n", "t.job:1: orientation is portrait or landscape, not 'sideways'"},
        // A word a slip away from one of its statement's words is named.
        {"orientation landscap\n",
         "t.job:1: orientation is portrait or landscape, not 'landscap' (did you mean landscape?)"},
        {"duplex shrot\n", "t.job:1: duplex is off, long or short, not 'shrot' (did you mean short?)"},
        {"emulatemargins scale\n",
         "t.job:1: emulatemargins is scaled, media or off, not 'scale' (did you mean scaled?)"},
        {"page\nclip rects 0 0 1 1\n", "t.job:2: clip is rect, path or page, not 'rects' (did you mean rect?)"},
        {"page\nrect 0 0 1 1 hatch crosss\n",
         "t.job:2: rect: unknown hatch style 'crosss' (did you mean cross?) (horizontal, vertical, fdiagonal, bdiagonal, "
         "cross, diagcross)"},
        {"duplex both\n", "t.job:1: duplex is off, long or short, not 'both'"},

        {"copies two\n", "t.job:1: copies: the number of copies must be a whole number, not 'two'"},
        {"copies -\n", "t.job:1: copies: the number of copies must be a whole number, not '-'"},
        {"copies \"2\"\n", "t.job:1: copies: the number of copies must be a whole number, not '2'"},
        {"resolution 600 600\n", "t.job:1: resolution: unexpected '600'"},
        // A length written with a unit: what the job counts, and the number
        // to write.
        {"page\nrect 1in 0 5 5\n",
         "t.job:2: rect: x must be a whole number of dots (600 to the inch at the job's resolution), not '1in': "
         "write 600"},
        {"page\nrect 0 0 10mm 5\n",
         "t.job:2: rect: a width must be a whole number of dots (600 to the inch at the job's resolution), not "
         "'10mm': write 236"},
        {"page\nimage 0 0 file a.pbm size 5 2.5cm\n",
         "t.job:2: image: a height must be a whole number of dots (600 to the inch at the job's resolution), not "
         "'2.5cm': write 591"},
        {"resolution 300\npage\npath move 0 0 line 1IN 0 stroke\n",
         "t.job:3: path: an x coordinate must be a whole number of dots (300 to the inch at the job's resolution), "
         "not '1IN': write 300"},
        {"page\nclip rect 0 0 5 12pt\n",
         "t.job:2: clip: a height must be a whole number of dots (600 to the inch at the job's resolution), not "
         "'12pt': write 100"},
        {"page\nrect 0 0 10em 5\n",
         "t.job:2: rect: a width must be a whole number of dots (600 to the inch at the job's resolution), not "
         "'10em'"},
        {"page\ntext 0 0 \"a\" size 12pt\n", "t.job:2: text: a size in points must be a whole number, not '12pt': write 12"},
        {"page\ntext 0 0 \"a\" size 5mm\n", "t.job:2: text: a size in points must be a whole number, not '5mm': write 14"},
        // A percentage with its sign: the number to write.
        {"page\nrect 0 0 1 1 gray 50%\n",
         "t.job:2: rect: a gray level in percent must be a whole number, without '%', not '50%': write 50"},
        {"page\npath move 0 0 line 1 1 stroke gray 12.5%\n",
         "t.job:2: path: a gray level in percent must be a whole number, without '%', not '12.5%': write 13"},
        {"scale 70%\n", "t.job:1: scale: the page scale in percent must be a whole number, without '%', not '70%': write 70"},
        {"page\nrect 0 0 1 1 gray half%\n", "t.job:2: rect: a gray level in percent must be a whole number, not 'half%'"},
        {"page\nrect 0 0 50% 1\n", "t.job:2: rect: a width must be a whole number, not '50%'"},
        {"copies 2x\n", "t.job:1: copies: the number of copies must be a whole number, not '2x'"},
        {"page\nrect 0 0 0 5\n", "t.job:2: rect: a width 0 is out of range (1 to 1000000)"},
        {"page\nrect 1000001 0 1 5\n", "t.job:2: rect: x 1000001 is out of range (-1000000 to 1000000)"},
        {"page\nrect 0 0 1 1 gray 101\n", "t.job:2: rect: a gray level in percent 101 is out of range (0 to 100)"},
        {"page\nrect 0 0 1\n", "t.job:2: rect needs a height"},
        {"page\nrect 0 0 1 1 red\n", "t.job:2: rect: unexpected 'red'"},
        {"page\npath move 0 0 line 1 1\n", "t.job:2: path must end with stroke or fill"},
        {"page\npath stroke\n", "t.job:2: path has no move"},
        {"page\npath line 1 1 stroke\n", "t.job:2: path: line before the first move"},
        {"page\npath move 0 0 arc 1 1 stroke\n",
         "t.job:2: path: unknown operation 'arc' (move, line, bezier, close, stroke, fill)"},
        {"page\npath move 0 0 bezier 1 1 2 2 stroke\n",
         "t.job:2: path: an x coordinate must be a whole number, not 'stroke'"},
        {"page\npath move 0 0 line 1 1 stroke fill\n", "t.job:2: path: unexpected 'fill'"},
        {"page\ntext 0 0 hello\n", "t.job:2: text: the text must be in double quotes, not 'hello'"},
        // Single quotes are no quotes: the text is shown as written.
        {"page\ntext 100 800 'Hello'\n", "t.job:2: text: the text must be in double quotes, not 'Hello'"},
        {"page\ntext 0 0 \"a\" size 0\n", "t.job:2: text: a size in points 0 is out of range (1 to 1000)"},
        {"page\ntext 0 0 \"a\" size 9 size 10\n",
         "t.job:2: text: unexpected 'size' (font \"NAME\", size N and rgb R G B, once each)"},
        {"page\ntext 0 0 \"a\" font \"\"\n", "t.job:2: text: the font name is empty"},
        {"page\ntext 0 0 \"a\"b\n", "t.job:2: a blank must follow a closing quote"},
        {"page\ntext 0 0 \"open\n", "t.job:2: text without its closing quote"},
        {"page\ntext 0 0 \"bad \\q\"\n", "t.job:2: unknown escape \\q in a text"},
        {"page\ntext 0 0 \"\\x4\"\n", "t.job:2: \\x needs two hexadecimal digits"},
        {"page\ntext 0 0 \"\\x00\"\n", "t.job:2: a text cannot hold \\x00"},
        {"page\ntext 0 0 \"\\xC3\"\n", "t.job:2: text that is not UTF-8: its \\x escapes make no UTF-8 character"},
        // A file saved in another encoding says which, and what to do.
        {"page\ntext 0 0 \"caf\xE9\"\n",
         "t.job:2: text that is not UTF-8 (the byte 0xE9): the file looks saved as Latin-1 or Windows-1252 "
         "(Windows' \"ANSI\"); save it as UTF-8"},
        {"page\rtext 0 0 \"a\"\rendpage\r",
         "t.job:1: the lines end in a carriage return alone (as old Mac editors saved them): save the file with LF "
         "or CR LF line ends"},
        {"page\nrect 0 0 1 1\r\r\n", "t.job:2: control character in the line"},
        {"\xFF\xFEp", "t.job:1: the job file is UTF-16 (little-endian) (Notepad's \"Unicode\"): save it as UTF-8"},
        {"\xFE\xFF", "t.job:1: the job file is UTF-16 (big-endian) (Notepad's \"Unicode\"): save it as UTF-8"},
        // A slip in an option's name is answered with the nearest.
        {"page\nrect 0 0 1 1 grey 50\n", "t.job:2: rect: unexpected 'grey' (did you mean gray?)"},
        {"page\npath move 0 0 line 1 1 stroke widht 3\n", "t.job:2: path: unexpected 'widht' (did you mean width?)"},
        {"page\ntext 0 0 \"a\" sise 9\n", "t.job:2: text: unexpected 'sise' (did you mean size?)"},
        {"page\ntext 0 0 \"a\x01\"\n", "t.job:2: control character in a text"},
        {"page\nrect 0\x01 0 1 1\n", "t.job:2: control character in the line"},
        {"pa\"ge\n", "t.job:1: a quote inside a word"},
        {"page\nimage 0 0 picture.pbm\n", "t.job:2: image: expected file, not 'picture.pbm'"},
        {"page\nimage 0 0 file\n", "t.job:2: image needs a file name"},
        {"page\nimage 0 0 file \"\"\n", "t.job:2: image: the file name is empty"},
        {"page\nimage 0 0 file a.pbm size 0 5\n", "t.job:2: image: a width 0 is out of range (1 to 32767)"},
        {"page\nimage 0 0 file a.pbm size 5 32768\n", "t.job:2: image: a height 32768 is out of range (1 to 32767)"},
        {"page\nimage 0 0 file a.pbm size 5\n", "t.job:2: image needs a height"},
        {"page\nimage 0 0 file a.pbm mirror z\n", "t.job:2: image: mirror is x, y or xy, not 'z'"},
        {"page\nimage 0 0 file a.pbm mirror x size 5 5\n", "t.job:2: image: unexpected 'size'"},
        {"page\nrect 0 0 1 1 hatch dots\n",
         "t.job:2: rect: unknown hatch style 'dots' (horizontal, vertical, fdiagonal, bdiagonal, cross, diagcross)"},
        {"page\nrect 0 0 1 1 gray 5 gray 6\n", "t.job:2: rect: unexpected 'gray'"},
        {"page\nrect 0 0 1 1 gray 5 rgb 1 2 3\n", "t.job:2: rect: unexpected 'rgb'"},
        {"page\nrect 0 0 1 1 rgb 1 2\n", "t.job:2: rect needs a blue level"},
        {"page\nrect 0 0 1 1 rgb 1 256 3\n", "t.job:2: rect: a green level 256 is out of range (0 to 255)"},
        {"page\nrect 0 0 1 1 rgb -1 2 3\n", "t.job:2: rect: a red level -1 is out of range (0 to 255)"},
        {"page\npath move 0 0 line 1 1 stroke rgb 1 2 3 gray 5\n",
         "t.job:2: path: gray and rgb are two colours for one path: give one"},
        {"page\npath move 0 0 line 1 1 fill rgb 1 2 3 rgb 1 2 3\n", "t.job:2: path: rgb given twice"},
        {"page\ntext 0 0 \"a\" rgb 1 2 x\n", "t.job:2: text: a blue level must be a whole number, not 'x'"},
        {"page\ntext 0 0 \"a\" rgb 1 2 3 rgb 1 2 3\n",
         "t.job:2: text: unexpected 'rgb' (font \"NAME\", size N and rgb R G B, once each)"},
        {"page\npath move 0 0 line 1 1 stroke hatch cross\n", "t.job:2: path: unexpected 'hatch'"},
        {"page\nrect 0 0 1 1 pattern 8 8 2\n", "t.job:2: rect: a pattern has 1, 4, 8, 24 or 32 bits a pixel, not 2"},
        {"page\nrect 0 0 1 1 pattern 0 8 1\n",
         "t.job:2: rect: a pattern width in pixels 0 is out of range (1 to 1024)"},
        {"page\nrect 0 0 1 1 pattern 8 1025 1\n",
         "t.job:2: rect: a pattern height in pixels 1025 is out of range (1 to 1024)"},
        {"page\nrect 0 0 1 1 pattern 8 8\n", "t.job:2: rect needs bits a pixel"},
        {"page\nrect 0 0 1 1 hatch cross pattern 8 8 1\n",
         "t.job:2: rect: a hatch and a pattern are two brushes for one fill: give one"},
        {"page\npath move 0 0 line 1 1 fill pattern 8 8 1 hatch cross\n",
         "t.job:2: path: a hatch and a pattern are two brushes for one fill: give one"},
        {"page\npath move 0 0 line 1 1 stroke pattern 8 8 1 pattern 8 8 1\n", "t.job:2: path: pattern given twice"},
        {"page\nrect 0 0 1 1 patern 8 8 1\n", "t.job:2: rect: unexpected 'patern' (did you mean pattern?)"},
        {"page\npath move 0 0 line 1 1 fill width 3\n", "t.job:2: path: unexpected 'width'"},
        {"page\npath move 0 0 line 1 1 fill stroke hatch cross\n", "t.job:2: path: unexpected 'hatch'"},
        {"page\npath move 0 0 line 1 1 fill stroke width 3 stroke\n", "t.job:2: path: unexpected 'stroke'"},
        {"page\npath move 0 0 line 1 1 stroke width 10001\n",
         "t.job:2: path: a pen width in pixels 10001 is out of range (0 to 10000)"},
        {"page\npath move 0 0 line 1 1 stroke dash 5\n",
         "t.job:2: path: dash needs at least two lengths (dash, gap, ...)"},
        {"page\npath move 0 0 line 1 1 stroke dash 5 0\n",
         "t.job:2: path: a dash length 0 is out of range (1 to 32767)"},
        {"page\npath move 0 0 line 1 1 stroke dash 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n",
         "t.job:2: path: more than 16 dash lengths"},
        {"page\npath move 0 0 line 1 1 stroke cap butt\n", "t.job:2: path: cap is round, square or flat, not 'butt'"},
        {"page\npath move 0 0 line 1 1 stroke join sharp\n",
         "t.job:2: path: join is round, bevel or miter, not 'sharp'"},
        {"page\npath move 0 0 line 1 1 stroke miter 0\n",
         "t.job:2: path: a miter limit 0 is out of range (1 to 100)"},
        {"page\npath move 0 0 line 1 1 stroke cap flat cap round\n", "t.job:2: path: cap given twice"},
        {"clip page\n", "t.job:1: clip outside a page"},
        {"page\nclip\n", "t.job:2: clip needs rect, path or page"},
        {"page\nclip circle\n", "t.job:2: clip is rect, path or page, not 'circle'"},
        {"page\nclip page 1\n", "t.job:2: clip: unexpected '1'"},
        {"page\nclip rect 0 0 5\n", "t.job:2: clip needs a height"},
        {"page\nclip rect 0 0 5 5 1 1\n", "t.job:2: clip needs a width"},
        {"page\nclip path\n", "t.job:2: clip: the path has no move"},
        {"page\nclip path line 1 1\n", "t.job:2: clip: line before the first move"},
        {"page\nclip path move 0 0 line 1 1 fill\n",
         "t.job:2: clip: unexpected 'fill' (move, line, bezier, close, then winding)"},
        {"page\nclip page\npaper A4\n", "t.job:3: paper after drawing: give it right after page"},
    };
    // Each case runs on its own description and error string, so the order of the table does not
    // matter and a case can be added anywhere in it.
    for (const BadCase& c : cases) {
        // Adds the input to any failure in this turn of the loop; the expected message alone would
        // not always tell which text was read.
        SCOPED_TRACE(c.text);
        job::JobDescription job;
        std::string error;
        EXPECT_FALSE(job::parseJob("t.job", c.text, job, error));
        EXPECT_EQ(error, c.message);
    }
    // The embedded NUL needs its own length.
    job::JobDescription job;
    // These two are reused by the calls below without being cleared. Each comparison therefore
    // also shows that a failing call replaces the earlier message and does not add to it.
    std::string error;
    // The length is 5 bytes for the page line, 12 for the rect, then the zero and the line feed,
    // 19 in all. Without it the string would end before the zero and the test would pass a
    // different text.
    EXPECT_FALSE(job::parseJob("t.job", std::string("page\nrect 0 0 1 1\0\n", 19), job, error));
    EXPECT_EQ(error, "t.job:2: control character in the line");
    EXPECT_FALSE(job::parseJob("t.job", "page\n" + longLine + "\n", job, error));
    // The limit is spelled out here as 1048576 while the input is built from the constant, so a
    // changed constant fails this check until the message is updated. The same holds for the 4096
    // below.
    EXPECT_EQ(error, "t.job:2: line longer than 1048576 bytes");
    EXPECT_FALSE(job::parseJob("t.job", longText, job, error));
    EXPECT_EQ(error, "t.job:1: text longer than 4096 bytes");
    // UTF-16, as Notepad saves "Unicode" text, with or without its mark.
    for (const auto& [name, text] : std::vector<std::pair<const char*, std::string>>{
             {"little-endian", std::string("p\0a\0g\0e\0\n\0", 10)},
             {"big-endian", std::string("\0p\0a\0g\0e\0\n", 10)},
             {"little-endian", std::string("\xFF\xFEp\0a\0g\0e\0\n\0", 12)}}) {
        // The first two texts have no byte order mark. What is left to tell them apart is where
        // the zeros fall: after each letter in little-endian text and before it in big-endian
        // text. The third has the mark and then the same little-endian text, 2 + 10 bytes.
        EXPECT_FALSE(job::parseJob("t.job", text, job, error));
        EXPECT_EQ(error, std::string("t.job:1: the job file is UTF-16 (") + name +
                             ") (Notepad's \"Unicode\"): save it as UTF-8");
    }
    // UTF-32, with or without its mark, is named as such.
    for (const auto& [name, text] : std::vector<std::pair<const char*, std::string>>{
             {"little-endian", std::string("p\0\0\0a\0\0\0\n\0\0\0", 12)},
             {"big-endian", std::string("\0\0\0p\0\0\0a\0\0\0\n", 12)},
             {"little-endian", std::string("\xFF\xFE\0\0p\0\0\0\n\0\0\0", 12)},
             {"big-endian", std::string("\0\0\xFE\xFF\0\0\0p\0\0\0\n", 12)}}) {
        // The little-endian UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE. The reader
        // has to recognise the four-byte form first, or the third text would be reported as
        // UTF-16. Each text is 12 bytes, three characters of four bytes, with the mark counted as
        // one where it is present.
        EXPECT_FALSE(job::parseJob("t.job", text, job, error));
        EXPECT_EQ(error, std::string("t.job:1: the job file is UTF-32 (") + name + "): save it as UTF-8");
    }
}

// Copies are held against the printer's range when the job is played,
// however large the count: the parser keeps it as written.
TEST(JobDescription, CopiesBeyondAnyCountAreKeptAsWritten) {
    const job::JobDescription job = parsed("copies 99999999999999999999999\npage\nendpage\n");
    const auto& copies = std::get<job::Copies>(job.statements[0].body);
    // The count is held at the largest 32-bit value instead of overflowing, and the digits are
    // kept beside it as text, so the number the job really asked for is not lost.
    EXPECT_EQ(copies.count, INT32_MAX);
    EXPECT_EQ(copies.written, "99999999999999999999999");
    // A negative count stops at -2147483647, the negation of the positive limit, which is one
    // above INT32_MIN. It too is accepted here and not refused as out of range.
    EXPECT_EQ(std::get<job::Copies>(parsed("copies -99999999999\npage\nendpage\n").statements[0].body).count,
              INT32_MIN + 1);
}

TEST(JobDescription, PathsAreBounded) {
    std::string path = "page\npath move 0 0";
    // The move already counts as one operation, so the loop starts at 1 and adds 16383 lines to
    // reach exactly the limit of 16384. The closing stroke is not counted: the first text is
    // accepted with it, and one more line is what makes the second fail.
    for (std::size_t i = 1; i < job::kMaxPathSegments; ++i) path += " line 1 1";
    job::JobDescription job;
    std::string error;
    EXPECT_TRUE(job::parseJob("t.job", path + " stroke\nendpage\n", job, error)) << error;
    EXPECT_FALSE(job::parseJob("t.job", path + " line 2 2 stroke\nendpage\n", job, error));
    EXPECT_EQ(error, "t.job:2: path: more than 16384 operations");
}

TEST(JobDescription, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
    // As Windows editors save UTF-8; the lines keep their numbers.
    const job::JobDescription job = parsed("\xEF\xBB\xBFpage\r\nendpage\n");
    ASSERT_EQ(job.statements.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<job::PageStart>(job.statements[0].body));
    EXPECT_EQ(job.statements[0].line, 1u);
    EXPECT_EQ(job.statements[1].line, 2u);
}

// Valid sequences of one to four bytes, then the malformed ones UTF-8 forbids. For example E2 82
// AC gives 0x2000 + 0x80 + 0x2C = U+20AC, a single unit, while F0 9F 98 80 is U+1F600 and becomes
// the surrogate pair D83D DE00. Among the refused, ED A0 80 would be U+D800 and F4 90 80 80 would
// be U+110000.
TEST(JobDescription, Utf8ToUtf16) {
    struct Case {
        std::string in;
        bool ok;
        std::u16string out;
    };
    const Case cases[] = {
        {"abc", true, u"abc"},
        {"\xC3\xA9", true, u"\u00E9"},
        {"\xE2\x82\xAC", true, u"\u20AC"},
        {"\xF0\x9F\x98\x80", true, u"\U0001F600"},
        {"\xC0\x80", false, u""},          // overlong NUL
        {"\xE0\x80\xAF", false, u""},      // overlong
        {"\xED\xA0\x80", false, u""},      // surrogate
        {"\xF4\x90\x80\x80", false, u""},  // past U+10FFFF
        {"\xE2\x82", false, u""},          // cut short
        {"\x80", false, u""},              // stray continuation
        {"a\xFF", false, u""},
    };
    for (const Case& c : cases) {
        std::u16string out;
        EXPECT_EQ(job::utf8ToUtf16(c.in, out), c.ok) << c.in;
        // The output is compared only on success. What a failed conversion leaves in it is not
        // fixed by this test, so callers should not read it after a false result.
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in;
        }
    }
}

// A scratch folder removed at the end.
class Folder {
public:
    // mkdtemp replaces the six X characters in place with a unique ending, so the pattern must be
    // a writable array and not a pointer to a literal. On failure it returns null and the path
    // stays empty.
    Folder() {
        char pattern[] = "/tmp/qv-job-XXXXXX";
        const char* dir = mkdtemp(pattern);
        path_ = dir ? dir : "";
    }
    // The error_code form of remove_all reports trouble without throwing, which matters in a
    // destructor. An empty path means no folder was made, and there is nothing to remove. A copy
    // of this object would remove the same folder when it goes, so hand it on by reference.
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    fs::path path() const { return path_; }

private:
    std::string path_;
};

// The job file and its picture are rewritten between the steps, and the later steps rely on what
// the earlier ones left in the folder. First the lookup of the image beside the job is tested,
// then the image headers.
TEST(JobDescription, FilesAndTheirImages) {
    Folder folder;
    const fs::path jobFile = folder.path() / "a.job";
    // The stream is a temporary that is destroyed at the end of the statement, which flushes and
    // closes the file before the reader opens it. Kept in a named variable, it could still hold
    // the text in its buffer.
    std::ofstream(jobFile) << "page\nimage 1 2 file pic.pbm\nendpage\n";
    job::JobDescription job;
    std::string error;
    EXPECT_FALSE(job::readJobFile(jobFile.string(), job, error));
    // Named as written, and where it was looked for: beside the job.
    EXPECT_EQ(error, jobFile.string() + ":2: image file 'pic.pbm' not found (looked for " +
                         (folder.path() / "pic.pbm").string() + ")");
    // A Windows path gets a word on the separator.
    std::ofstream(jobFile) << "page\nimage 1 2 file images\\pic.pbm\nendpage\n";
    EXPECT_FALSE(job::readJobFile(jobFile.string(), job, error));
    EXPECT_EQ(error, jobFile.string() + ":2: image file 'images\\pic.pbm' not found (looked for " +
                         (folder.path() / "images\\pic.pbm").string() + "): separate folders with '/', not '\\'");
    // A name with blanks is quoted.
    std::ofstream(jobFile) << "page\nimage 1 2 file \"my pic.pbm\"\nendpage\n";
    // The smallest plain PBM, one pixel by one. The file has to be a real picture, as reading the
    // job also checks the images it names.
    std::ofstream(folder.path() / "my pic.pbm") << "P1\n1 1\n0\n";
    ASSERT_TRUE(job::readJobFile(jobFile.string(), job, error)) << error;
    // After reading, the file field no longer holds the name as written but the full path beside
    // the job, so later steps do not depend on the current directory.
    EXPECT_EQ(std::get<job::Image>(job.statements[1].body).file, (folder.path() / "my pic.pbm").string());
    std::ofstream(jobFile) << "page\nimage 1 2 file pic.pbm\nendpage\n";
    std::ofstream(folder.path() / "pic.pbm") << "P1\n1 1\n0\n";
    ASSERT_TRUE(job::readJobFile(jobFile.string(), job, error)) << error;
    EXPECT_EQ(std::get<job::Image>(job.statements[1].body).file, (folder.path() / "pic.pbm").string());
    EXPECT_EQ(job.source, jobFile.string());

    EXPECT_EQ(std::get<job::Image>(job.statements[1].body).width, 1);

    // Image headers: the kinds taken and what is refused.
    struct ImageCase {
        std::string bytes;
        const char* why;  // null: taken
        int32_t width, height;
    };
    // The raw formats are tried at their exact size and one byte short of it. A P4 row of 9 pixels
    // needs 2 bytes, so two rows take 4. P5 with a maximum of 65535 uses 2 bytes a sample, so 2 by
    // 2 pixels take 8. Sizes are tried at 0, 32768 and a number too large for any integer type,
    // which must be called out of range and not wrap around.
    const ImageCase images[] = {
        {"P1\n# a comment\n3 2\n0 1 0\n1 0 1\n", nullptr, 3, 2},
        {"P2 2 1 255\n0 255\n", nullptr, 2, 1},
        {std::string("P4\n9 2\n") + std::string(4, '\0'), nullptr, 9, 2},
        {std::string("P5 2 2 65535\n") + std::string(8, '\x7f'), nullptr, 2, 2},
        {std::string("P4\n9 2\n") + std::string(3, '\0'), "the pixels are cut short", 0, 0},
        {std::string("P5 2 2 65535\n") + std::string(7, '\x7f'), "the pixels are cut short", 0, 0},
        {"P6 1 1 255\n...", "not a PBM, PGM, PNG or JPEG image", 0, 0},
        {"GIF89a", "not a PBM, PGM, PNG or JPEG image", 0, 0},
        {"", "not a PBM, PGM, PNG or JPEG image", 0, 0},
        {"P1 x 1\n", "damaged header", 0, 0},
        {"P1 1", "damaged header", 0, 0},
        {"P1 0 1\n", "size out of range (1 to 32767 pixels a side)", 0, 0},
        {"P1 32768 1\n", "size out of range (1 to 32767 pixels a side)", 0, 0},
        {"P1 99999999999999999999 1\n", "size out of range (1 to 32767 pixels a side)", 0, 0},
        {"P2 1 1 0\n0\n", "gray levels out of range (1 to 65535)", 0, 0},
        {"P2 1 1 65536\n0\n", "gray levels out of range (1 to 65535)", 0, 0},
    };
    for (const ImageCase& c : images) {
        SCOPED_TRACE(c.bytes);
        // Binary mode keeps the bytes as given, and trunc drops the previous case's picture, whose
        // leftover bytes could otherwise hide a cut-short one.
        std::ofstream(folder.path() / "pic.pbm", std::ios::binary | std::ios::trunc) << c.bytes;
        const bool ok = job::readJobFile(jobFile.string(), job, error);
        EXPECT_EQ(ok, c.why == nullptr) << error;
        // The statement is looked at only if the read succeeded. When a good picture is wrongly
        // refused, the check above has already failed, and indexing the statements could then
        // reach past their end.
        if (c.why) {
            EXPECT_EQ(error, jobFile.string() + ":2: image file 'pic.pbm': " + c.why);
        } else if (ok) {
            EXPECT_EQ(std::get<job::Image>(job.statements[1].body).width, c.width);
            EXPECT_EQ(std::get<job::Image>(job.statements[1].body).height, c.height);
        }
    }

    EXPECT_FALSE(job::readJobFile((folder.path() / "missing.job").string(), job, error));
    EXPECT_EQ(error, (folder.path() / "missing.job").string() + ": no such job file");
    // A folder given as the job file must be refused as well; only the refusal is tested, not its
    // wording.
    EXPECT_FALSE(job::readJobFile(folder.path().string(), job, error));
}

// Every case goes through both load, which gives the pixels, and check, which gives only the size
// or the reason. The two must accept the same files and give the same reason, since a picture
// passed by the check is expected to decode later when the job is played.
TEST(JobDescription, NetpbmPixelsDecodeToTheirLevelsAndTheCheckAgreesWithTheDecoder) {
    Folder folder;
    const std::string file = (folder.path() / "pic").string();
    using Bytes = image::Bytes;
    using namespace std::string_literals;
    // Decoded rows are padded to 4 bytes; levels are scaled to 0..255
    // rounding to the nearest, values above the maximum taken as it.
    struct Case {
        std::string bytes;
        const char* why;  // null: taken
        // For a refused file this and the data are placeholders: the loop moves on before
        // comparing them.
        int bits;
        Bytes data;
    };
    // Halves round up. With a maximum of 100 the sample 0x32 is 50, and 50 * 255 / 100 = 127.5
    // gives 128, while 0x7F is 127, above the maximum, and gives 255. Above 255 a sample has two
    // bytes, high byte first: 01 F4 is 500 of 1000, again 128. One-bit rows are packed from the
    // top bit, so the ten pixels 1010101010 become AA 80. The s suffix keeps the zero bytes in the
    // literals.
    const Case cases[] = {
        {"P5 3 2 255\n\x00\x80\xFF\x01\x02\x03"s, nullptr, 8,
         {0, 0x80, 0xFF, 0, 1, 2, 3, 0}},
        {"P5 2 1 100\n\x32\x7F"s, nullptr, 8, {128, 255, 0, 0}},
        {"P5 4 2 255\n\x01\x02\x03\x04\x05\x06\x07\x08"s, nullptr, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"P5 4 2 255\n\x01\x02\x03\x04\x05\x06\x07"s, "the pixels are cut short", 0, {}},
        {"P5 2 1 1000\n\x01\xF4\x27\x10"s, nullptr, 8, {128, 255, 0, 0}},
        {"P5 1 1 65535\n\x80\x00"s, nullptr, 8, {128, 0, 0, 0}},
        {"P2 # levels\n3 1 4\n0 2 4\n", nullptr, 8, {0, 128, 255, 0}},
        // A plain sample above the maximum is refused with its line, not
        // taken as the maximum (white).
        {"P2 # levels\n3 1 4\n0 2 9\n", "the sample 9 on line 3 is above the file's maximum 4", 0, {}},
        {"P1 10 1\n1010101010\n", nullptr, 1, {0xAA, 0x80, 0, 0}},
        {"P4 10 1\n\xAA\xC0"s, nullptr, 1, {0xAA, 0xC0, 0, 0}},
        {"P5 3 2 255\n\x00\x80\xFF\x01\x02"s, "the pixels are cut short", 0, {}},
        {"P5 2 1 1000\n\x01\xF4\x27"s, "the pixels are cut short", 0, {}},
        {"P2 2 1 9\n1 x\n", "damaged pixels", 0, {}},
        {"P2 2 1 9\n1", "the pixels are cut short", 0, {}},
        {"P5 2 1 255", "damaged header", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        image::Pixels pixels;
        std::string why;
        const bool loaded = image::load(file, pixels, why);
        int32_t width = 0, height = 0;
        std::string checkWhy;
        const bool checked = image::check(file, width, height, checkWhy);
        EXPECT_EQ(loaded, c.why == nullptr) << why;
        // Compared with the result of load and not with the table, so a disagreement between the
        // two shows up even where the expectation itself is wrong.
        EXPECT_EQ(checked, loaded);
        EXPECT_EQ(checkWhy, why);
        if (c.why) {
            EXPECT_EQ(why, c.why);
            // After a failure the pixels are not defined by this test, so none of the comparisons
            // below may run.
            continue;
        }
        EXPECT_EQ(pixels.bits, c.bits);
        EXPECT_EQ(pixels.stride, 4u);  // every case is at most 4 bytes wide
        EXPECT_EQ(pixels.data, c.data);
        EXPECT_EQ(width, pixels.width);
        EXPECT_EQ(height, pixels.height);
    }
}

// The checking pass decodes a compressed picture and keeps it for the
// decode that follows: the same pixels as a decode of its own, and a file
// changed in between is read again.
TEST(JobDescription, ACheckedPictureIsTakenByTheNextLoadUnlessItsFileChanged) {
    Folder folder;
    const std::string file = (folder.path() / "pic.jpg").string();
    const std::string other = (folder.path() / "other.pgm").string();
    fs::copy_file(hosttest::sourceDir() + "/fuzz/corpus/job_description/image-colour.jpg", file);
    std::ofstream(other, std::ios::binary) << "P5 1 1 255\n\x10";
    // The first picture is loaded before any check of this file, so it is the reference: a decode
    // that cannot have come from an earlier checking pass. The second is loaded right after a
    // check and must match it.
    image::Pixels fresh, kept;
    std::string why;
    ASSERT_TRUE(image::load(file, fresh, why)) << why;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(image::check(file, width, height, why)) << why;
    EXPECT_EQ(width, fresh.width);
    EXPECT_EQ(height, fresh.height);
    ASSERT_TRUE(image::load(file, kept, why)) << why;
    EXPECT_EQ(kept.bits, 24);
    EXPECT_EQ(kept.stride, fresh.stride);
    // Uses == inside EXPECT_TRUE so that a mismatch does not print the pixel buffers.
    EXPECT_TRUE(kept.data == fresh.data);

    // Checked, then replaced by another picture: the new one is read.
    ASSERT_TRUE(image::check(file, width, height, why)) << why;
    // copy_file without options fails if the target exists, so the old picture is removed first.
    fs::remove(file);
    fs::copy_file(other, file);
    image::Pixels changed;
    ASSERT_TRUE(image::load(file, changed, why)) << why;
    // The new file is a PGM under a name ending in .jpg. It is read all the same, so the format is
    // taken from the contents and not from the name.
    EXPECT_EQ(changed.width, 1);
    EXPECT_EQ(changed.bits, 8);
    EXPECT_EQ(changed.data[0], 0x10);
}

TEST(JobDescription, TextFontsNameFacesOfTheEnginesFontListAndAnUnknownOneStopsTheCheck) {
    // The office names and style words go through the font configuration
    // to faces of the same widths (the Liberation faces); the full names of
    // the list are taken as they are; case does not matter; no font is
    // DejaVu Sans; a name the configuration only falls back for is unknown.
    const struct {
        const char* family;
        const char* face;  // "" for unknown
    } cases[] = {
        {"Helvetica", "Liberation Sans"},
        {"Courier", "Liberation Mono"},
        {"Times", "Liberation Serif"},
        {"helvetica", "Liberation Sans"},
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"Helvetica Bold", "Liberation Sans Bold"},
        {"Times Italic", "Liberation Serif Italic"},
        {"Helvetica Bold Oblique", "Liberation Sans Bold Italic"},
        {"Times New Roman Bold", "Liberation Serif Bold"},
        {"Courier New Bold Italic", "Liberation Mono Bold Italic"},
        {"DejaVu Serif Bold", "DejaVu Serif Bold"},
        {"dejavu sans mono", "DejaVu Sans Mono"},
        {"", "DejaVu Sans"},
        {"Wingdings", ""},
        {"No Such Face", ""},
        {"Bold", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        // Starts at 1 so that the 0 expected below proves that faceFor writes the value, also for
        // an unknown name, for which it returns an empty string.
        FLONG simulations = 1;
        EXPECT_EQ(jobfont::faceFor(c.family, &simulations), c.face);
        EXPECT_EQ(simulations, 0u) << "each face has the style asked for";
    }
    // A style the family has no face for is simulated on the face it has.
    if (!jobfont::faceFor("Noto Mono").empty()) {
        const struct {
            const char* family;
            FLONG simulations;
        } simulated[] = {{"Noto Mono Bold", FO_SIM_BOLD},
                         {"Noto Mono Italic", FO_SIM_ITALIC},
                         {"Noto Mono Bold Oblique", FO_SIM_BOLD | FO_SIM_ITALIC},
                         {"Noto Mono Regular", 0}};
        for (const auto& c : simulated) {
            SCOPED_TRACE(c.family);
            FLONG simulations = 0;
            // The face stays the same for each style, so the name alone does not say how to draw
            // it. A caller must also use the flags, which combine as bits: Bold Oblique asks for
            // both, Regular for none.
            EXPECT_EQ(jobfont::faceFor(c.family, &simulations), jobfont::faceFor("Noto Mono"));
            EXPECT_EQ(simulations, c.simulations);
        }
    }
    const std::vector<std::string> known = jobfont::knownFamilies();
    // Stops the test before the next line takes the first six entries, which would be out of
    // bounds in a shorter list.
    ASSERT_GE(known.size(), 9u);
    // The office names come first, in this fixed order, and the faces of the engine's font list
    // are looked for after them without relying on a position.
    EXPECT_EQ(std::vector<std::string>(known.begin(), known.begin() + 6),
              (std::vector<std::string>{"Helvetica", "Courier", "Times", "Arial", "Courier New", "Times New Roman"}));
    EXPECT_NE(std::find(known.begin(), known.end(), "DejaVu Sans Mono"), known.end());

    // The check names the file, the line and the known names; the job is
    // read no further.
    const job::JobDescription job = parsed("page\ntext 0 0 \"a\" font \"Courier\"\ntext 0 0 \"b\" font \"Arial\"\n"
                                           "text 0 0 \"c\" font \"Wingdings\"\ntext 0 0 \"d\" font \"Symbol\"\nendpage\n");
    std::string error;
    EXPECT_FALSE(jobfont::checkFonts("t.job", job.statements, error));
    EXPECT_EQ(error, "t.job:4: text: the font \"Wingdings\" is not known; qvprint fonts lists the names a text may use");
    // Cleared so that a failure of the next check does not print the message left from this one.
    error.clear();
    EXPECT_TRUE(jobfont::checkFonts("t.job", parsed("page\ntext 0 0 \"a\"\nendpage\n").statements, error)) << error;

    // Without fonts in the engine's directory the message says where they
    // come from.
    Folder empty;
    // The font directory is a setting of the engine and not of one call, so it must be put back
    // before the test ends or later tests would find no fonts. The check in between uses EXPECT,
    // which does not leave the test, so the line that sets it back is reached even if the check
    // goes wrong.
    ASSERT_TRUE(QVEng_SetFontDirectory(empty.path().c_str()));
    EXPECT_FALSE(jobfont::checkFonts("t.job", parsed("page\ntext 0 0 \"a\"\nendpage\n").statements, error));
    ASSERT_TRUE(QVEng_SetFontDirectory(nullptr));
    EXPECT_EQ(error, "t.job:2: text: the default font \"DejaVu Sans\" is not installed: the engine's font list is "
                     "empty (the DejaVu fonts come with the Debian package fonts-dejavu-core)");
}

}  // namespace

namespace {

// Keyword and line of each statement, in order.
std::vector<std::pair<std::string, std::size_t>> outline(const std::vector<job::Statement>& statements) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const job::Statement& s : statements) out.emplace_back(job::keyword(s.body), s.line);
    return out;
}

}  // namespace

// Each text is read three ways that must agree: whole, page by page, and page by page with the
// summary of the checking pass. That pass runs before the third reader, because it fills the
// summary the reader is opened with.
TEST(JobDescription, ReadingAPageAtATimeGivesWhatReadingTheWholeFileGives) {
    Folder folder;
    std::ofstream(folder.path() / "pic.pbm") << "P1\n2 1\n0 1\n";
    // The texts cover settings before the first page, a page ended by abort, a job without
    // statements, and a file with mixed line ends whose last line has no line end at all.
    const std::string texts[] = {
        "job \"a\"\npaper A4\npage\nrect 0 0 1 1\nendpage\npage\ncopies 2\nimage 0 0 file pic.pbm\nendpage\n",
        "page\nrect 0 0 1 1\nendpage\npage\nabort\n",
        "# nothing but a comment\n",
        "resolution 300\npage\r\npath move 0 0 line 5 5 stroke\r\nendpage",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const fs::path file = folder.path() / "j.job";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        job::JobDescription whole;
        std::string error;
        ASSERT_TRUE(job::readJobFile(file.string(), whole, error)) << error;

        job::JobSummary summary;
        // The font check is handed to the checking pass, which takes it by pointer; the other test
        // passes null there to leave fonts out.
        jobfont::FontCheck fonts(file.string());
        ASSERT_TRUE(job::checkJobFile(file.string(), summary, &fonts, error)) << error;
        EXPECT_EQ(summary.pageCount, whole.pageCount);

        job::JobReader reader;
        ASSERT_TRUE(reader.open(file.string(), error)) << error;
        std::vector<job::Statement> all, chunk;
        std::size_t chunks = 0;
        while (true) {
            ASSERT_TRUE(reader.next(chunk, error)) << error;
            // next returns true with an empty chunk at the end of the job and false only on a
            // fault, so the end has to be recognised by the empty chunk.
            if (chunk.empty()) break;
            ++chunks;
            // A chunk that is not empty holds at least one statement, so there can be no more
            // chunks than statements. The limit stops the test if the reader repeats itself
            // without end.
            ASSERT_LE(chunks, whole.statements.size()) << "the reader ends";
            // A chunk never holds more than one page.
            std::size_t pages = 0;
            for (const job::Statement& s : chunk) pages += std::holds_alternative<job::PageStart>(s.body) ? 1 : 0;
            EXPECT_LE(pages, 1u);
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(outline(all), outline(whole.statements));
        // Given the checking pass's summary, the reader takes the image
        // sizes found there and gives the same statements.
        job::JobReader informed;
        ASSERT_TRUE(informed.open(file.string(), error, &summary)) << error;
        std::vector<job::Statement> again;
        // The fixed count keeps a reader that never ends from hanging the test. Stopping there
        // would leave too many statements, and the comparison after the loop would fail.
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(informed.next(chunk, error)) << error;
            if (chunk.empty()) break;
            again.insert(again.end(), chunk.begin(), chunk.end());
        }
        // Must stop the test on a difference: the loop below uses one index for both lists and
        // takes an image from the second wherever the first has one.
        ASSERT_EQ(outline(again), outline(all));
        for (std::size_t i = 0; i < again.size(); ++i)
            if (const auto* image = std::get_if<job::Image>(&again[i].body)) {
                EXPECT_EQ(image->file, std::get<job::Image>(all[i].body).file);
                EXPECT_EQ(image->width, 2);
                EXPECT_EQ(image->height, 1);
            }
        // One chunk for each page. The first text has two pages and gives two chunks, so its job
        // and paper lines travel with the first page and not in a chunk of their own. The
        // comment-only text gives none. The 1 is for a job that has statements but no page.
        EXPECT_EQ(chunks, std::max<std::size_t>(whole.pageCount, whole.statements.empty() ? 0 : 1));
        for (std::size_t i = 0; i < all.size(); ++i)
            if (const auto* image = std::get_if<job::Image>(&all[i].body)) {
                EXPECT_EQ(image->file, (folder.path() / "pic.pbm").string());
                EXPECT_EQ(image->width, 2);
            }
    }
}

// Three ways of reading meet the same faulty job. The whole read and the checking pass must give
// the same message, while the page-by-page reader cannot look ahead and may stop earlier, at a
// fault the other two rank behind a later one.
TEST(JobDescription, TheCheckingPassFindsEveryFaultWithTheMessageOfReadingTheWholeFile) {
    Folder folder;
    const fs::path file = folder.path() / "bad.job";
    struct Case {
        std::string text;
        // Holds the part after the file name, starting with the colon. Empty means that the reader
        // is expected to stop with the same message as the whole read.
        std::string readerFault;  // when the reader stops at another fault: its line and message
    };
    const Case cases[] = {
        // A fault on a later page.
        {"page\nrect 0 0 1 1\nendpage\npage\nrect 0 0 0 1\nendpage\n", ""},
        // A missing image before a fault in the text: the text's fault is
        // named, as when the whole file is read; the reader stops at the
        // first one it meets.
        {"page\nimage 0 0 file none.pgm\nendpage\npage\nbogus\nendpage\n",
         ":2: image file 'none.pgm' not found (looked for " + (folder.path() / "none.pgm").string() + ")"},
        {"page\nimage 0 0 file none.pgm\nendpage\n", ""},
        {"page\nrect 0 0 1 1\n", ""},
        {"page\nendpage\nabort\npage\n", ""},
    };
    for (const Case& c : cases) {
        const std::string& text = c.text;
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        job::JobDescription whole;
        std::string wholeError, checkError, readError;
        // The expected message is taken from the whole read and not written out. This test fixes
        // that the ways of reading agree; the wording itself is fixed by the tests above.
        ASSERT_FALSE(job::readJobFile(file.string(), whole, wholeError));
        job::JobSummary summary;
        EXPECT_FALSE(job::checkJobFile(file.string(), summary, nullptr, checkError));
        EXPECT_EQ(checkError, wholeError);
        // Read a page at a time, the same fault stops the reading where it is.
        job::JobReader reader;
        // Opening succeeds even for a faulty job, because faults in the text come up only as next
        // reaches them. Pages before the fault are therefore handed out already, which is why a
        // job is put through the checking pass first.
        ASSERT_TRUE(reader.open(file.string(), readError));
        std::vector<job::Statement> chunk;
        bool failed = false;
        // Stops at the first failure, so that a further call cannot replace the message. Ten calls
        // are more than these short jobs need; a reader that reports the end and no fault leaves
        // failed false.
        for (int i = 0; i < 10 && !failed; ++i) failed = !reader.next(chunk, readError);
        EXPECT_TRUE(failed);
        EXPECT_EQ(readError, c.readerFault.empty() ? wholeError : file.string() + c.readerFault);
    }
    job::JobSummary summary;
    std::string error;
    EXPECT_FALSE(job::checkJobFile((folder.path() / "missing.job").string(), summary, nullptr, error));
    EXPECT_EQ(error, (folder.path() / "missing.job").string() + ": no such job file");
}
