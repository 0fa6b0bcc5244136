// The page-language generators (PCL 5e, PCL XL, PostScript) driven through
// seeded random sequences of the operations a caller of the driver may
// issue: documents back to back with and without a reset, pages of other
// papers and orientations, a job abort at any point, raw data, the page's
// transform changed between figures (N-up cells), the same figure again,
// text in three downloaded fonts (two of one face), and a write of the stream failing at any
// write. The invariants, not the bytes, are held:
//
//   latch      after a failed write no byte reaches the channel until the
//              next document (or a reset), and the operation that met the
//              failure, or the next one, answers it;
//   released   every download is released by a document's end or abort;
//   alone      a document printed after others on the same generator
//              prints as it prints alone on a new one: the same bytes, the
//              font counters taken where they stood; with text in PCL 5e
//              and PCL XL the same bytes but for the names and numbers its
//              downloads go under (a font's download record keeps the name
//              an earlier document gave it), which are told apart by their
//              order of first use; PostScript text, whose font programs
//              carry their names inside their encryption, the same render;
//   outside    nothing reaches the channel outside a document;
//   repeat     a figure drawn again prints as a figure drawn anew (the
//              document rendered against one whose repeated figures start
//              at another corner, which nothing can take for a repeat).
//
// CI runs a slice seeded from the build (QV_ORDER_SEED repeats a seed);
// tools/order-check runs it long. A finding is shrunk and printed as a
// sequence that QV_ORDER_REPEAT runs again.
//
// What it leaves out: the job-control writer and the printer peripheral
// around the generator (the document's channel is the caller's), settings
// other than paper and orientation, raster images, clips and pens, the
// printer's memory running out (no eviction), and renders where a renderer
// is missing (counted, not held).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "classlib/wstring.h"
#include "driver/driver_ids.h"
#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/ttflplnt.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/value_attribute.h"
#include "graphics/brush.h"
#include "graphics/color.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/job_abort.h"
#include "graphics/paint.h"
#include "graphics/pass_through_command.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/text_graphic.h"
#include "graphics/transform_attribute.h"
#include "order_generators.h"
#include "order_harness.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl_font_record.h"
#include "pclxl/korval.h"
#include "pipeline/pipeline_ids.h"
#include "platform/code_page_converter.h"
#include "platform/output_channel.h"
#include "postscript/post_script.h"
#include "support/engine_font.h"
#include "support/memory_channel.h"
#include "support/ghostscript_renderer.h"
#include "support/page_renderer.h"
#include "winnt/os_factory_nt.h"

namespace qvt_generator_order_test {

namespace {

namespace fs = std::filesystem;
using ordertest::Op;
using ordertest::Sequence;
using ordertest::Verdict;

constexpr int32_t kUnicode = 16;

using ordertest::Language;
using ordertest::nameOf;
using ordertest::Paper;
using ordertest::kPapers;

using HarnessChannel = qvtest::FailOnceChannel;

const int16_t kDegrees[] = {0, 90, 180, 270};

// The fonts the text operations print in (made once: the engine's font
// objects outlive every generator): two faces, and the first again made
// bold, a download of its own under the same face name.
struct Fonts {
    qvtest::RecordedFont sans{"DejaVuSans.ttf", 100};
    qvtest::RecordedFont serif{"DejaVuSerif.ttf", 60};
    qvtest::RecordedFont bold{"DejaVuSans.ttf", 100, FO_SIM_BOLD};
    GTTFont font(int which) const {
        if (which == 2) {
            GFontRequest request = qvtest::dejaVuRequest(bold.fo, 100);
            request.metrics.weight = 700;
            request.params.effectiveWeight = 700;
            return GTTFont(request);
        }
        return which == 0 ? GTTFont(qvtest::dejaVuRequest(sans.fo, 100))
                          : GTTFont(qvtest::dejaVuRequest(serif.fo, 60, "DejaVu Serif"));
    }
};

const std::u16string kStrings[] = {u"Order", u"Any way", u"\u00C5ngstr\u00F6m"};

// One generator of a language writing into a harness channel.
class Bench {
public:
    Bench(Language language, const Fonts& fonts) : language_(language), fonts_(fonts) { make(); }
    ~Bench() {
        if (g_) g_->setOutputChannel(nullptr, 0);
    }

    GPdlPeripheral& generator() { return *g_; }
    HarnessChannel channel;
    bool inDocument = false;
    bool inPage = false;

    // Runs one operation that is legal where the generator stands (one
    // that is not is skipped: answers false); `status` is its answer.
    bool run(const Op& op, uint16_t& status) {
        status = 0;
        auto value = [&](std::size_t i, int fallback) { return i < op.values.size() ? op.values[i] : fallback; };
        if (op.name == "docstart") {
            if (inDocument) return false;
            auto* start = new GDocumentStart(RWWString(u"order"), RWWString(u"LPT1:"), nullptr);
            start->setOutputChannel(&channel);
            status = send(start);
            inDocument = true;
        } else if (op.name == "docend") {
            if (!inDocument || inPage) return false;
            status = send(new GDocumentEnd());
            inDocument = false;
        } else if (op.name == "abort") {
            if (!inDocument) return false;
            status = send(new GJobAbort());
            inDocument = inPage = false;
        } else if (op.name == "reset") {
            if (inDocument) return false;
            g_->reset();
        } else if (op.name == "page") {
            if (!inDocument || inPage) return false;
            setPage(kPapers[value(0, 0) % 3], kDegrees[value(1, 0) % 4]);
            status = send(new GPageStart());
            inPage = true;
        } else if (op.name == "endpage") {
            if (!inPage) return false;
            status = send(new GPageEnd());
            inPage = false;
        } else if (op.name == "raw") {
            if (!inDocument) return false;
            static const char kPcl[] = "\x1B*p+0X";
            static const char kPs[] = "% raw data\r\n";
            const bool ps = language_ == Language::PostScript;
            const char* data = ps ? kPs : kPcl;
            const auto length = static_cast<uint16_t>(ps ? sizeof kPs - 1 : sizeof kPcl - 1);
            status = send(new GPassThroughCommand(reinterpret_cast<const uint8_t*>(data), length, g_->isA()));
        } else if (op.name == "transform") {
            if (!inPage) return false;
            // A cell of a 2 x 2 sheet, or the whole page.
            const int cell = value(0, 0) % 5;
            GState* graphics = g_->stateFor(graphics::kGraphicsStateId);
            if (!graphics) return false;
            auto* t = cell == 4 ? new GTransformAttribute(0, GPoint16{150, 150}, GRealPoint(GReal(1.0f), GReal(1.0f)))
                                : new GTransformAttribute(0, GPoint16{static_cast<int16_t>(150 + (cell % 2) * 2400),
                                                                      static_cast<int16_t>(150 + (cell / 2) * 3200)},
                                                          GRealPoint(GReal(0.5f), GReal(0.5f)));
            delete graphics->removeByClass(classid::GTransformAttribute);
            graphics->insert(t);
            status = t->accept(*g_);
        } else if (op.name == "figure") {
            if (!inPage) return false;
            status = send(figure(value(0, 0), value(1, 0) != 0));
        } else if (op.name == "text") {
            if (!inPage) return false;
            const std::u16string& s = kStrings[value(1, 0) % 3];
            codes_.emplace_back(s.begin(), s.end());
            widths_.emplace_back(s.size(), 60);
            const GTTFont font = fonts_.font(value(0, 0) % 3);
            status = send(new GTextStringGraphic(new GTTFont(font), kUnicode, codes_.back().data(),
                                                 widths_.back().data(), 0, static_cast<uint32_t>(s.size()),
                                                 GPoint16{300, static_cast<int16_t>(800 + 300 * (value(1, 0) % 3))},
                                                 nullptr, nullptr));
        } else if (op.name == "failwrite") {
            channel.failAt = channel.writes + static_cast<uint64_t>(value(0, 1) < 1 ? 1 : value(0, 1));
        } else {
            return false;
        }
        return true;
    }

private:
    void make() { g_.reset(ordertest::makeGenerator(language_)); }

    void setPage(const Paper& p, int16_t degrees) {
        GState* page = g_->stateFor(graphics::kPageStateId);
        if (!page) return;
        for (uint32_t id : {static_cast<uint32_t>(driver::kAttrPageMedia), static_cast<uint32_t>(objectid::kOrientation)})
            if (GObject* old = page->findById(id)) delete page->remove(old);
        delete page->removeByClass(classid::GTransformAttribute);
        // Every page the device starts carries its placement at the
        // printable corner.
        page->insert(new GTransformAttribute(0, GPoint16{150, 150}, GRealPoint(GReal(1.0f), GReal(1.0f))));
        page->insert(new GMedia(p.name, GShortPair(p.width, p.height),
                                GShortPair(static_cast<int16_t>(p.width - 300), static_cast<int16_t>(p.height - 300)),
                                GShortPair(150, 150), 0, p.id, 600, 600, driver::kAttrPageMedia));
        page->insert(new GValueAttribute(degrees, objectid::kOrientation));
    }

    // A black-filled figure; `anew` starts its outline at another corner,
    // so that the same figure cannot be taken for the last one drawn.
    GCommand* figure(int shape, bool anew) {
        auto* bundle = new GGraphicBundle();
        bundle->setBrush(new GBrush(new GColorPaint(new GRGBColor(0, 0, 0, graphics::kOpaque))));
        if (shape % 3 == 2) return new GRectangleGraphic(GRect16{1200, 2400, 1800, 2800}, bundle);
        std::vector<GPoint16> p = shape % 3 == 0
                                      ? std::vector<GPoint16>{{600, 600}, {2000, 700}, {1200, 2000}}
                                      : std::vector<GPoint16>{{2600, 900}, {3600, 2600}, {2200, 2200}};
        if (anew) std::rotate(p.begin(), p.begin() + 1, p.end());
        p.push_back(p.front());
        // Marked owned, the graphic takes a copy of its own.
        return new GPolygonGraphic(GPoint16Array(p.data(), static_cast<uint32_t>(p.size()), 1), bundle);
    }

    uint16_t send(GCommand* command) {
        GCommandPtr hold(command);
        GCommandPtr result(g_->processCommand(command));
        if (result && result->isA() == classid::GErrorCommand)
            return static_cast<GErrorCommand&>(*result).errorCode();
        return 0;
    }

    Language language_;
    const Fonts& fonts_;
    std::unique_ptr<GPdlPeripheral> g_;
    std::vector<std::vector<uint16_t>> codes_;
    std::vector<std::vector<int16_t>> widths_;
};

// Where the process-wide and per-generator font counters stood.
struct Counters {
    uint32_t pclFontNumber = 0;
    uint32_t nameSerial = 0;
    uint32_t useSerial = 0;
};

Counters countersOf(GPdlPeripheral& g) {
    return Counters{pcl::fontNumberCounter.load(), g.fontNameSerial(), g.fontUseSerial()};
}

// The bytes that may differ between two prints of one document and print
// the same: none but PostScript's creation date.
std::string canonical(const std::string& bytes) {
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        if (bytes.compare(at, 15, "%%CreationDate:") != 0) out.append(bytes, at, end - at);
        at = end;
    }
    return out;
}

// The download names and font numbers of a PCL XL or PCL 5e stream put
// aside: each replaced by the order in which it was first used. A font
// download record lives on the font and keeps the name it was first given
// across releases, so a document after others may download a font under an
// earlier document's name where alone it takes the next one; what the
// document downloads, uses and deletes is still held byte for byte (an
// extra deletion of an earlier font is a name used once more). PCL 5e's
// deletions at the end come in the order the download list holds its
// records, which keeps an earlier document's places: a run of them (of
// PCL XL's RemoveFont too) is compared as a set.
std::string namesAside(const std::string& bytes, Language language) {
    std::map<std::string, int> order;
    auto label = [&](const std::string& key) {
        const auto [at, added] = order.emplace(key, static_cast<int>(order.size()));
        return "<" + std::to_string(at->second) + ">";
    };
    auto digitsAt = [&](std::size_t at) {
        std::size_t end = at;
        while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
        return end;
    };
    std::string out;
    std::vector<std::string> deletions;  // a run of font deletions
    auto flushDeletions = [&] {
        std::sort(deletions.begin(), deletions.end());
        for (const std::string& d : deletions) out += d;
        deletions.clear();
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (language == Language::PclXl && bytes.compare(i, 2, "\xC8\xC1") == 0 && i + 4 <= bytes.size()) {
            // A ubyte array: a download's name is its serial, then TT or BM.
            const std::size_t length = static_cast<uint8_t>(bytes[i + 2]) | static_cast<uint8_t>(bytes[i + 3]) << 8;
            const std::size_t end = digitsAt(i + 4);
            if (end > i + 4 && i + 4 + length <= bytes.size() && end + 2 <= i + 4 + length &&
                (bytes.compare(end, 2, "TT") == 0 || bytes.compare(end, 2, "BM") == 0)) {
                const std::string name =
                    "name" + label(bytes.substr(i + 4, end - i - 4)) + bytes.substr(end, i + 4 + length - end);
                i += 4 + length;
                // FontName, then RemoveFont: a deletion.
                if (bytes.compare(i, 3, "\xF8\xA8\x55") == 0) {
                    deletions.push_back(name + bytes.substr(i, 3));
                    i += 3;
                    continue;
                }
                flushDeletions();
                out += name;
                continue;
            }
        }
        if (language == Language::Pcl5e && bytes[i] == '\x1B' && i + 2 < bytes.size()) {
            // ESC*c#D (a font's number), ESC*c#d#F (its control), ESC(#X
            // (its selection).
            const bool control = bytes.compare(i + 1, 2, "*c") == 0;
            const bool select = bytes[i + 1] == '(';
            const std::size_t from = i + (control ? 3 : 2);
            const std::size_t end = (control || select) ? digitsAt(from) : from;
            if (end > from && end < bytes.size()) {
                const std::string number = bytes.substr(from, end - from);
                if (control && bytes[end] == 'D') {
                    flushDeletions();
                    out += "\x1B*c" + label(number) + "D";
                    i = end + 1;
                    continue;
                }
                if (select && bytes[end] == 'X') {
                    flushDeletions();
                    out += "\x1B(" + label(number) + "X";
                    i = end + 1;
                    continue;
                }
                const std::size_t operation = end + 1 < bytes.size() ? digitsAt(end + 1) : end;
                if (control && bytes[end] == 'd' && operation > end + 1 && operation < bytes.size() &&
                    bytes[operation] == 'F') {
                    const std::string what = "\x1B*c" + label(number) + "d" + bytes.substr(end + 1, operation - end);
                    if (bytes.compare(end + 1, operation - end, "2F") == 0) {
                        deletions.push_back(what);
                    } else {
                        flushDeletions();
                        out += what;
                    }
                    i = operation + 1;
                    continue;
                }
            }
        }
        flushDeletions();
        out += bytes[i++];
    }
    flushDeletions();
    return out;
}

class Harness {
public:
    Harness(Language language, const Fonts& fonts) : language_(language), fonts_(fonts) {}

    ordertest::Tally tally;

    Sequence generate(uint32_t seed, int length) const {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        Sequence s;
        bool inDocument = false, inPage = false;
        int lastFigure = -1;
        for (int i = 0; i < length; ++i) {
            const int r = pick(100);
            if (!inDocument) {
                if (r < 75) {
                    s.push_back({"docstart", {}});
                    inDocument = true;
                } else if (r < 92) {
                    s.push_back({"reset", {}});
                } else {
                    s.push_back({"failwrite", {1 + pick(3)}});
                }
            } else if (!inPage) {
                if (r < 55) {
                    s.push_back({"page", {pick(3), pick(4)}});
                    inPage = true;
                } else if (r < 80) {
                    s.push_back({"docend", {}});
                    inDocument = false;
                } else if (r < 84) {
                    s.push_back({"abort", {}});
                    inDocument = false;
                } else if (r < 95) {
                    s.push_back({"raw", {}});
                } else {
                    s.push_back({"failwrite", {1 + pick(3)}});
                }
            } else {
                if (r < 28) {
                    // The same figure again, often: the reuse of the last
                    // one drawn is what the repeat invariant holds.
                    lastFigure = pick(2) == 0 && lastFigure >= 0 ? lastFigure : pick(3);
                    s.push_back({"figure", {lastFigure}});
                    // As an N-up sheet draws it: the next cell, the same
                    // figure.
                    if (pick(3) == 0) {
                        s.push_back({"transform", {pick(5)}});
                        s.push_back({"figure", {lastFigure}});
                    }
                } else if (r < 46) {
                    s.push_back({"text", {pick(3), pick(3)}});
                } else if (r < 62) {
                    s.push_back({"transform", {pick(5)}});
                } else if (r < 68) {
                    s.push_back({"raw", {}});
                } else if (r < 88) {
                    s.push_back({"endpage", {}});
                    inPage = false;
                } else if (r < 90) {
                    s.push_back({"abort", {}});
                    inDocument = inPage = false;
                } else if (r < 94) {
                    s.push_back({"failwrite", {1 + pick(3)}});
                } else {
                    s.push_back({"endpage", {}});
                    inPage = false;
                }
            }
        }
        if (inPage) s.push_back({"endpage", {}});
        if (inDocument) s.push_back({"docend", {}});
        return s;
    }

    Verdict run(const Sequence& sequence) {
        const uint32_t savedCounter = pcl::fontNumberCounter.load();
        Verdict v = runShared(sequence);
        pcl::fontNumberCounter.store(savedCounter);
        return v;
    }

private:
    Verdict broken(const char* invariant, std::size_t at, const Op& op, const std::string& what) const {
        return Verdict{invariant, "operation " + std::to_string(at + 1) + " (" + op.text() + "): " + what};
    }

    Verdict runShared(const Sequence& sequence) {
        Bench bench(language_, fonts_);
        HarnessChannel& channel = bench.channel;
        ++tally.sequences;
        Sequence document;       // the operations of the document in progress
        bool clean = false;      // no failure, abort or refusal in it so far
        std::size_t documentFrom = 0;
        Counters counters;
        // A failed write not yet answered: the operation it came in.
        std::ptrdiff_t unanswered = -1;
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            const Op& op = sequence[i];
            const bool starts = op.name == "docstart" && !bench.inDocument;
            if (starts || (op.name == "reset" && !bench.inDocument)) {
                // A new document or a reset: the output may go again.
                channel.latched = false;
                channel.afterFailure = 0;
            }
            if (starts) {
                documentFrom = channel.bytes.size();
                counters = countersOf(bench.generator());
                document.clear();
                clean = true;
            }
            const std::size_t before = channel.bytes.size();
            const bool wasInDocument = bench.inDocument;
            channel.failedNow = false;
            uint16_t status = 0;
            if (!bench.run(op, status)) continue;
            ++tally.operations;
            if (bench.inDocument || wasInDocument) document.push_back(op);
            if (channel.failedNow) {
                ++tally.failedWrites;
                clean = false;
            }
            if (status != 0 || op.name == "abort" || op.name == "failwrite") clean = false;

            // latch: nothing after a failed write, and it is answered.
            ++tally.checks;
            if (channel.afterFailure != 0)
                return broken("latch", i, op,
                              std::to_string(channel.afterFailure) + " bytes reached the channel after a failed write");
            if (unanswered >= 0) {
                ++tally.checks;
                if (status == 0 && !channel.failedNow)
                    return broken("latch", static_cast<std::size_t>(unanswered), sequence[unanswered],
                                  "a failed write in it was answered neither by it nor by the next operation");
                unanswered = -1;
            }
            if (channel.failedNow && status == 0) unanswered = static_cast<std::ptrdiff_t>(i);

            // outside: no byte outside a document.
            ++tally.checks;
            if (!wasInDocument && !bench.inDocument && channel.bytes.size() != before)
                return broken("outside", i, op, "bytes reached the channel outside a document");

            const bool ends = wasInDocument && !bench.inDocument;
            if (!ends) continue;
            // released: every download gone by the document's end.
            ++tally.checks;
            ++tally.documents;
            if (GDownloadList* list = bench.generator().downloadList(); list && list->totalSize() != 0)
                return broken("released", i, op,
                              std::to_string(list->totalSize()) + " bytes of downloads still held after the document");
            if (op.name != "docend" || !clean) continue;
            // alone: the document prints as it prints alone.
            ++tally.checks;
            const std::string shared = channel.bytes.substr(documentFrom);
            std::string why;
            if (!printsAlike(shared, document, counters, why))
                return broken("alone", i, op, "the document (" + std::to_string(document.size()) +
                                                  " operations) prints otherwise than alone: " + why);
            ++tally.alonesHeld;
            // repeat: a figure again prints as a figure anew.
            if (repeatChecks_ < kRepeatChecks && repeatsAFigure(document)) {
                ++tally.checks;
                ++repeatChecks_;
                if (!repeatsPrintAnew(document, counters, why))
                    return broken("repeat", i, op, "a figure drawn again prints otherwise than drawn anew: " + why);
            }
        }
        return Verdict{};
    }

    // The document's operations alone on a new generator, the counters
    // where they stood; its bytes.
    std::string printAlone(const Sequence& document, const Counters& counters) {
        const uint32_t saved = pcl::fontNumberCounter.load();
        Bench alone(language_, fonts_);
        pcl::fontNumberCounter.store(counters.pclFontNumber);
        while (alone.generator().fontNameSerial() < counters.nameSerial) alone.generator().nextFontNameSerial();
        while (alone.generator().fontUseSerial() < counters.useSerial) alone.generator().nextFontUseSerial();
        uint16_t status = 0;
        for (const Op& op : document) alone.run(op, status);
        pcl::fontNumberCounter.store(saved);
        return alone.channel.bytes;
    }

    bool printsAlike(const std::string& shared, const Sequence& document, const Counters& counters,
                     std::string& why) {
        const std::string alone = printAlone(document, counters);
        if (canonical(shared) == canonical(alone)) return true;
        // Without text nothing but the generator's own state decides the
        // bytes: they are held. With text the names of downloads may differ
        // (a font's download record keeps the name an earlier document gave
        // it, which the counters do not restore): PCL 5e and PCL XL are held
        // to their bytes with the names put aside, PostScript (its font
        // programs encrypt their names) to its render.
        const bool text = std::any_of(document.begin(), document.end(), [](const Op& op) { return op.name == "text"; });
        if (text && language_ == Language::PostScript) {
            ++heldByRender_;
            return rendersAlike(shared, alone, why);
        }
        if (text && namesAside(shared, language_) == namesAside(alone, language_)) {
            ++heldByNames_;
            return true;
        }
        why = std::string(text ? "the bytes differ, the downloads' names aside" : "the bytes differ") + " (" +
              std::to_string(shared.size()) + " against " + std::to_string(alone.size()) + ")";
        if (const char* dir = std::getenv("QV_ORDER_KEEP"); dir && *dir) {
            std::error_code ec;
            fs::create_directories(dir, ec);
            std::ofstream(fs::path(dir) / "after-others.stream", std::ios::binary) << shared;
            std::ofstream(fs::path(dir) / "alone.stream", std::ios::binary) << alone;
        }
        return false;
    }

    // The figures of a page drawn again: the same shape as the figure
    // before it on its page, nothing drawn in between (text and raw data
    // count as drawing; a transform does not). Their positions.
    static std::vector<std::size_t> repeatedFigures(const Sequence& document) {
        std::vector<std::size_t> out;
        int last = -1;
        for (std::size_t i = 0; i < document.size(); ++i) {
            const Op& op = document[i];
            if (op.name == "figure") {
                const int shape = op.values.empty() ? 0 : op.values[0] % 3;
                if (shape == last) out.push_back(i);
                last = shape;
            } else if (op.name != "transform") {
                last = -1;
            }
        }
        return out;
    }
    static bool repeatsAFigure(const Sequence& document) { return !repeatedFigures(document).empty(); }

    bool repeatsPrintAnew(const Sequence& document, const Counters& counters, std::string& why) {
        Sequence anew = document;
        for (std::size_t i : repeatedFigures(document)) anew[i].values = {anew[i].values[0], 1};
        return rendersAlike(printAlone(document, counters), printAlone(anew, counters), why);
    }

    bool rendersAlike(const std::string& a, const std::string& b, std::string& why) {
        std::unique_ptr<qvtest::PageRenderer> renderer =
            language_ == Language::PostScript ? std::make_unique<qvtest::GhostscriptRenderer>(1)
                                              : qvtest::pclRenderer();
        if (!renderer->unavailable().empty()) {
            // Not held and not found: said in the figures.
            ++unrendered_;
            return true;
        }
        ++tally.rendered;
        const fs::path folder = fs::temp_directory_path() / ("qv-order-" + std::to_string(::getpid()));
        fs::create_directories(folder / "a");
        fs::create_directories(folder / "b");
        // A PCL XL stream is told from PCL by the job control before it.
        const std::string enter = language_ == Language::PclXl ? "\x1B%-12345X@PJL ENTER LANGUAGE=PCLXL\r\n" : "";
        std::ofstream(folder / "a" / "stream", std::ios::binary) << enter << a;
        std::ofstream(folder / "b" / "stream", std::ios::binary) << enter << b;
        std::string errorA, errorB;
        const auto pagesA = renderer->render(folder / "a" / "stream", 50, errorA);
        const auto pagesB = renderer->render(folder / "b" / "stream", 50, errorB);
        std::error_code ec;
        // QV_ORDER_KEEP=DIR keeps the two streams of a comparison that
        // failed, to look at them.
        auto keep = [&] {
            const char* dir = std::getenv("QV_ORDER_KEEP");
            if (!dir || !*dir) return;
            fs::create_directories(dir, ec);
            fs::copy_file(folder / "a" / "stream", fs::path(dir) / "first.stream", fs::copy_options::overwrite_existing, ec);
            fs::copy_file(folder / "b" / "stream", fs::path(dir) / "second.stream", fs::copy_options::overwrite_existing, ec);
        };
        struct Cleanup {
            fs::path folder;
            ~Cleanup() {
                std::error_code e;
                fs::remove_all(folder, e);
            }
        } cleanup{folder};
        if (pagesA.size() != pagesB.size()) {
            keep();
            why = std::to_string(pagesA.size()) + " pages against " + std::to_string(pagesB.size()) + " " + errorA +
                  errorB;
            return false;
        }
        for (std::size_t p = 0; p < pagesA.size(); ++p) {
            const auto& x = pagesA[p];
            const auto& y = pagesB[p];
            if (x.width != y.width || x.height != y.height) {
                keep();
                why = "page " + std::to_string(p + 1) + " of another size";
                return false;
            }
            std::size_t differing = 0;
            for (std::size_t k = 0; k < x.pixels.size(); ++k) differing += std::abs(x.pixels[k] - y.pixels[k]) > 64;
            if (differing > 4) {
                keep();
                why = "page " + std::to_string(p + 1) + ": " + std::to_string(differing) + " pixels differ";
                return false;
            }
        }
        return true;
    }

public:
    uint64_t unrendered_ = 0;
    // Documents with text whose bytes differed from their print alone:
    // held with the downloads' names aside, or through a render.
    uint64_t heldByNames_ = 0;
    uint64_t heldByRender_ = 0;

private:
    Language language_;
    const Fonts& fonts_;
    // Renders of repeated figures a sequence at most (each costs two).
    static constexpr int kRepeatChecks = 2;
    int repeatChecks_ = 0;

public:
    void newSequence() { repeatChecks_ = 0; }
};

class GeneratorOrder : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        GTTFontPool::destroySingleton();
        GTTFontPoolNT::createSingleton();
        fonts_ = std::make_unique<Fonts>();
    }
    void TearDown() override {
        fonts_.reset();
        GTTFontPool::destroySingleton();
        GCodePageConverter::destroyInstance();
    }
    GOSFactoryNT factory_;
    std::unique_ptr<Fonts> fonts_;
};

// CI's slice: 16 sequences of some 40 operations a language, two render
// checks of repeated figures a sequence at most (some 3 s a language).
constexpr int kCiSequences = 16;
constexpr int kCiOperations = 40;

}  // namespace

TEST_P(GeneratorOrder, SeededSequencesHoldTheInvariants) {
    const Language language = GetParam();
    Harness harness(language, *fonts_);
    ASSERT_NE(fonts_->sans.fo, nullptr);
    ASSERT_NE(fonts_->serif.fo, nullptr);
    const std::string failure = ordertest::runHarness(
        std::string("generator-") + nameOf(language), ordertest::seed() ^ static_cast<uint32_t>(language),
        kCiSequences, kCiOperations, [&](uint32_t seed, int length) { return harness.generate(seed, length); },
        [&](const Sequence& sequence) {
            harness.newSequence();
            return harness.run(sequence);
        },
        harness.tally,
        [&] {
            std::string out = ", " + std::to_string(harness.heldByNames_ + harness.heldByRender_) +
                              " with text whose bytes differed (" + std::to_string(harness.heldByNames_) +
                              " held with the downloads' names aside)";
            if (harness.unrendered_) out += ", " + std::to_string(harness.unrendered_) + " not rendered";
            return out;
        });
    EXPECT_EQ(failure, "");
}

// A generator made without a name has its download records made at its
// first document, as a reset makes them: the fonts of that document are
// kept, and released at its end, as on a generator that was reset first.
TEST_P(GeneratorOrder, AFirstDocumentReleasesItsFontsAsAfterAReset) {
    const Sequence document = ordertest::parseSequence("docstart\npage 0 0\ntext 1 1\ntext 0 0\nendpage\ndocend\n");
    const uint32_t saved = pcl::fontNumberCounter.load();
    auto print = [&](bool reset) {
        pcl::fontNumberCounter.store(saved);
        Bench bench(GetParam(), *fonts_);
        if (reset) bench.generator().reset();
        uint16_t status = 0;
        for (const Op& op : document) {
            EXPECT_TRUE(bench.run(op, status)) << op.text();
            EXPECT_EQ(status, 0) << op.text();
        }
        GDownloadList* list = bench.generator().downloadList();
        EXPECT_NE(list, nullptr) << "the document's downloads were kept";
        return bench.channel.bytes;
    };
    const std::string fresh = print(false);
    const std::string reset = print(true);
    pcl::fontNumberCounter.store(saved);
    EXPECT_EQ(canonical(fresh), canonical(reset));
}

// A job aborted on the generator leaves its download records with the
// names they were given; the next document's new downloads never take one
// of those names, so that two fonts it uses never go under one name (PCL XL
// refuses the second header).
TEST_P(GeneratorOrder, AfterAnAbortEveryDownloadHasANameOfItsOwn) {
    const uint32_t saved = pcl::fontNumberCounter.load();
    Bench bench(GetParam(), *fonts_);
    uint16_t status = 0;
    for (const Op& op : ordertest::parseSequence("docstart\npage 0 0\ntext 0 0\nabort\n"
                                                 "docstart\npage 0 0\ntext 2 0\ntext 0 1\n"))
        EXPECT_TRUE(bench.run(op, status)) << op.text();
    EXPECT_EQ(status, 0);
    std::vector<std::string> names;
    if (GDownloadList* list = bench.generator().downloadList())
        for (const GDownloadList::Entry* e = list->first(); e; e = e->next)
            if (e->handle && e->handle->size() != 0) names.emplace_back(e->handle->name().data());
    pcl::fontNumberCounter.store(saved);
    EXPECT_EQ(names.size(), 2u);
    std::sort(names.begin(), names.end());
    const bool shared = std::adjacent_find(names.begin(), names.end()) != names.end();
    EXPECT_FALSE(shared) << "two downloads under the name " << (names.empty() ? "" : names.front());
}

INSTANTIATE_TEST_SUITE_P(Languages, GeneratorOrder,
                         ::testing::Values(Language::Pcl5e, Language::PclXl, Language::PostScript),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(nameOf(info.param)); });

}  // namespace qvt_generator_order_test
