#include "pcl/pcl5e_frame.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "driver/driver_ids.h"
#include "framework/association_list.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media_pool.h"
#include "framework/persistent_association.h"
#include "framework/selection_string.h"
#include "fonts/download_list.h"
#include "framework/value_attribute.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/job_abort.h"
#include "graphics/pass_through_command.h"
#include "graphics/rect16.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/clip.h"
#include "graphics/transform_attribute.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_expand.h"
#include "pcl/pcl5e_gl2.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_raster.h"
#include "pcl/pcl_ids.h"
#include "pcl/pcl_settings.h"
#include "pipeline/composite_children.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"
#include "platform/output_channel.h"

namespace pcl {

namespace {

using namespace frame;

// A value held to 16 bits, written big-endian.
void putClamped16(uint8_t* at, int32_t value) {
    runtime::putBigEndian16(at, static_cast<uint16_t>(graphics::saturate16(value)));
}

}  // namespace

// Deviation: a configuration's template is expanded into a buffer first,
// not byte by byte into the stream: only so can a malformed one (the
// expander stops at its fault) send nothing rather than the beginning of a
// command, which the printer would take together with what follows.
bool putConfiguredCommand(GPcl5e& g, const char* text, Registers registers) {
    GPclTemplateExpander& expander = g.expander();
    for (const auto& [letter, value] : registers) expander.setRegister(letter, value);
    const int32_t bound = GPclTemplateExpander::outputBound(text);
    if (bound <= 0) return true;
    auto* bytes = static_cast<uint8_t*>(runtime::malloc(static_cast<std::size_t>(bound)));
    if (!bytes) {
        g.stopForLackOfMemory(kStatusNoMemory);
        return false;
    }
    expander.setTemplate(text);
    const int32_t n = expander.expandToBuffer(bytes, bound);
    const bool whole = !expander.failed();
    if (whole)
        pclStreamWrite(g.stream(), bytes, n);
    else
        g.keepFailure(kStatusBadTemplate);
    runtime::free(bytes);
    return whole;
}

GCustomOffsets customOffsets(const GMedia& media, const GMedia& reference, int32_t degrees, bool backSide,
                             bool edge, bool swap) {
    const uint16_t rx = media.resolutionX();
    const uint16_t ry = media.resolutionY();
    const int32_t W = toDecipoints(media.size().x(), rx);
    const int32_t H = toDecipoints(media.size().y(), ry);
    const int32_t Wi = toDecipoints(media.imageableSize().x(), rx);
    const int32_t Hi = toDecipoints(media.imageableSize().y(), ry);
    const int32_t E = toDecipoints(media.size().x() + rx / kEdgeDivisor, rx);
    const int32_t Wr = toDecipoints(reference.size().x(), rx);
    const int32_t Hr = toDecipoints(reference.size().y(), ry);

    int code = orientationCode(degrees);
    if (swap && (code == kOrientationLandscape || code == kOrientationReverseLandscape))
        code = code == kOrientationLandscape ? kOrientationReverseLandscape : kOrientationLandscape;

    int32_t a = W, b = Hi, c = 0, d = 0;
    switch (code) {
    case kOrientationPortrait:
        if (!backSide) {
            c = edge ? E - Wr : (E - Wr) / 2;
            d = Hr - H;
        } else {
            c = edge ? 0 : (Wr - E) / 2;
        }
        break;
    case kOrientationLandscape:
        a = H;
        b = Wi;
        if (!backSide) {
            c = edge ? 0 : (Hr - H) / 2;
            d = Wr - W;
        } else {
            c = edge ? H - Hr : (H - Hr) / 2;
        }
        break;
    case kOrientationReversePortrait:
        if (!backSide) {
            c = edge ? 0 : (Wr - E) / 2;
        } else {
            c = edge ? Wr - E : (E - Wr) / 2;
            d = H - Hr;
        }
        break;
    default:  // 270 degrees
        a = H;
        b = Wi;
        if (!backSide) {
            c = edge ? H - Hr : (H - Hr) / 2;
        } else {
            c = edge ? 0 : (Hr - H) / 2;
            d = W - Wr;
        }
        break;
    }
    return GCustomOffsets{graphics::saturate16(a), graphics::saturate16(b), graphics::saturate16(c), graphics::saturate16(d)};
}

void logicalPageBlock(uint8_t (&block)[kLogicalPageBlockSize], int32_t leftDots, int32_t topDots, int code,
                      int32_t widthDots, int32_t heightDots, uint16_t resolutionX, uint16_t resolutionY) {
    static const char kHead[] = "\x1B&a10W";
    std::memcpy(block, kHead, sizeof kHead - 1);
    uint8_t* data = block + (sizeof kHead - 1);
    putClamped16(data, toDecipoints(leftDots, resolutionX));
    putClamped16(data + 2, toDecipoints(topDots, resolutionY));
    data[4] = static_cast<uint8_t>(code);
    data[5] = 0;
    putClamped16(data + 6, toDecipoints(widthDots, resolutionX));
    putClamped16(data + 8, toDecipoints(heightDots, resolutionY));
}

// --- Handlers ------------------------------------------------------------------------------

namespace {

namespace sid = setting;

// Expands a command template with the registers given.
void put(GPcl5e& g, const char* text, Registers registers = {}) { putCommand(g, text, registers); }


// The key value of the first association of the list whose value text is
// the name.
bool mapKeyForText(GObject* configuration, uint32_t listId, const RWCString& name, int16_t& key) {
    auto* list = dynamic_cast<MAssociationList*>(findSetting(configuration, listId));
    if (!list) return false;
    pipeline::OwnedIterator it(list->createIterator());
    if (!it) return false;
    bool found = false;
    while (!found && it->advance()) {
        auto* association = dynamic_cast<MPersistentAssociation*>(it->current());
        RWCString text;
        if (association && framework::namesSelection(association->value()) &&
            settingText(association->value(), text) && text == name && settingValue(association->key(), key))
            found = true;
    }
    return found;
}

// The width of the job's dither matrix in the job's dots (its patterns
// go at the raster resolution, which the printer scales to its own); the
// reference points are computed modulo it. Without a matrix a width of 1
// keeps the arithmetic defined.
int32_t ditherWidth(const GPcl5eMembers& m) {
    if (!m.ditherMatrix || !m.ditherMatrix->hasCells()) return 1;
    const uint16_t raster = pcl5eRasterResolution(m.resolutionY);
    const int32_t scale = raster && m.resolutionX > raster ? m.resolutionX / raster : 1;
    return m.ditherMatrix->width() * scale;
}

// The media a page is measured on: the page's own (setting 259), else the
// document's, else the one the previous page used, else US Letter at the
// job's resolution. `own` tells whether it came with the page or the
// document, so that the paper commands may be sent for it.
const GMedia* pageMedia(GPcl5e& g, GPcl5eFrameState& frame, bool& own) {
    own = true;
    if (auto* media = dynamic_cast<GMedia*>(findSetting(pipeline::pageSettings(g), driver::kAttrPageMedia))) return media;
    if (auto* media = dynamic_cast<GMedia*>(findSetting(pipeline::jobSettings(g), driver::kAttrPageMedia))) return media;
    own = false;
    if (frame.hasLastMedia) return &frame.lastMedia;
    const GPcl5eMembers& m = pcl5eMembers(g);
    const uint16_t rx = m.resolutionX ? m.resolutionX : static_cast<uint16_t>(pjl::kDefaultResolution);
    const uint16_t ry = m.resolutionY ? m.resolutionY : static_cast<uint16_t>(pjl::kDefaultResolution);
    const int32_t w = kFallbackWidthTenths * rx / 10;
    const int32_t h = kFallbackHeightTenths * ry / 10;
    const int32_t mx = rx / kFallbackMarginDivisor;
    const int32_t my = ry / kFallbackMarginDivisor;
    frame.lastMedia = GMedia("", GShortPair(graphics::saturate16(w), graphics::saturate16(h)), GShortPair(graphics::saturate16(w - 2 * mx), graphics::saturate16(h - 2 * my)),
                             GShortPair(graphics::saturate16(mx), graphics::saturate16(my)), 0, 0, rx, ry, driver::kAttrPageMedia);
    frame.hasLastMedia = true;
    return &frame.lastMedia;
}

void sendOrientation(GPcl5e& g, int code) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (m.orientationSent == static_cast<uint8_t>(code)) return;
    m.orientationSent = static_cast<uint8_t>(code);
    put(g, "#1B&l%fA%A0O", {{'A', code}});
}

}  // namespace

namespace {

// A reset printer holds the defaults: what the generator holds other than
// that is due again (the attributes in both contexts, the input window,
// the raster presentation), and what it remembers having sent (GL/2's
// set-up and context, line type, label direction, palettes, the cursor)
// is forgotten.
void forgetPrinterState(GPcl5e& g) {
    GPcl5eMembers& m = pcl5eMembers(g);
    m.inHpgl = 0;
    m.hpglInitialized = 0;
    m.clipKindSent = gl2::kClipPage;
    m.pclPending = 0;
    m.hpglPending = 0;
    if (m.sourceTransparent != 1) m.pclPending |= kPendingSourceTransparency;
    if (m.patternTransparent != 1) {
        m.pclPending |= kPendingPatternTransparency;
        m.hpglPending |= kHpglPendingTransparency;
    }
    if (m.rop3 != kDefaultRop3 && g.capabilities().capLogicalOps) {
        m.pclPending |= kPendingLogicalOp;
        m.hpglPending |= kHpglPendingMergeControl;
    }
    if (m.clipKind != gl2::kClipPage) m.hpglPending |= kHpglPendingInputWindow;
    m.rasterPresentationPending = -1;
    m.dashedLine = 0;
    m.polygonFlags = 0;
    pcl5ePathPoints(g).clear();
    pcl5eTextState(g).directionSent = GReal(int32_t{0});
    m.paletteSent = kNoPalette;
    m.paletteLoaded = kNoPalette;
    m.cursorXUnknown = 1;
    m.cursorYUnknown = 1;
}

}  // namespace

// The printer reset and the job's units and raster resolution after it.
// Deviation: the raster resolution is one PCL 5e takes (pcl5eRasterResolution),
// not always the job's: a printer reads a 1200-dpi raster resolution as 600,
// and every image then printed twice its size.
void putPrinterReset(GPcl5e& g, const GPcl5eMembers& m) {
    put(g, g.capabilities().capPixelPlacement ? "#1BE#1B*l1R#1B&u%fA%A0D#1B*t%fB%A0R" : "#1BE#1B&u%fA%A0D#1B*t%fB%A0R",
        {{'A', m.resolutionY}, {'B', pcl5eRasterResolution(m.resolutionY)}});
    forgetPrinterState(g);
}

// The job's set-up: the printer reset, then the job's vendor commands.
void putJobSetUp(GPcl5e& g, const GPcl5eMembers& m, GObject* job) {
    putPrinterReset(g, m);
    int16_t value = 0;
    if (findSettingValue(job, sid::kVendorFeatureM, value)) put(g, "#1B*o%fA%A0M", {{'A', value}});
    if (findSettingValue(job, sid::kVendorFeatureF, value)) put(g, "#1B&b%fA%A0F", {{'A', value}});
}

uint16_t pcl5eDocumentStart(GPcl5e& g, GDocumentStart& command) {
    // Without its byte stream every command of the job would be dropped
    // while the job reports success: refuse the job instead.
    if (!g.ensureStream()) return pcl::kStatusNoMemory;
    if (const uint16_t status = g.GPdlPeripheral::onDocumentStart(command)) return status;
    // A new job on a new channel: a failure of an earlier one, answered
    // there, is over (kept, it dropped this whole job with success).
    g.rearmOutput();
    GPcl5eMembers& m = pcl5eMembers(g);
    GObject* job = pipeline::jobSettings(g);

    int16_t rx = 0, ry = 0;
    GObject* group = findSetting(job, objectid::kResolutionGroup);
    if (findSettingValue(group, objectid::kResolutionX, rx) && findSettingValue(group, objectid::kResolutionY, ry) && rx > 0 &&
        ry > 0) {
        m.resolutionX = static_cast<uint16_t>(rx);
        m.resolutionY = static_cast<uint16_t>(ry);
    } else {
        m.resolutionX = m.resolutionY = static_cast<uint16_t>(pjl::kDefaultResolution);
    }
    int16_t value = 0;
    if (findSettingValue(job, sid::kPatternScaling, value)) m.patternScaling = value == 1 ? 1 : 0;
    m.duplexMode = settingValueOr(job, driver::kAttrDuplex, 0);
    m.jobDuplexMode = m.duplexMode;
    // The job's dither matrix: the one of the configuration's list for the
    // job's resolutions, depth and dither keys (0 matching any).
    int16_t depth = 0, keyA = 0, keyB = 0;
    findSettingValue(group, objectid::kResolutionMode, depth);
    findSettingValue(job, driver::kAttrDitherKeyA, keyA);
    findSettingValue(job, driver::kAttrDitherKeyB, keyB);
    m.ditherMatrix = findDitherMatrix(findSetting(g.configuration(), sid::kDitherMatrices), m.resolutionX,
                                      m.resolutionY, static_cast<uint8_t>(depth & 0xFF),
                                      static_cast<uint8_t>(keyA & 0xFF), keyB);
    // Deviation: a printer whose configuration holds no matrix for the job
    // (a resolution added to a model, say) dithers with an 8 x 8 ordered
    // one of its own, as the stock models' are: without one its images went
    // undithered, its grey fills as coarse shadings and its grey hatches
    // blank, and nothing said so.
    if (!m.ditherMatrix || !m.ditherMatrix->hasCells()) {
        if (!m.defaultDitherMatrix) {
            uint8_t cells[kDefaultDitherSide * kDefaultDitherSide] = {};
            graphics::orderedDitherThresholds(kDefaultDitherSide, cells);
            m.defaultDitherMatrix.assign(
                new GDitherMatrix(kDefaultDitherSide, kDefaultDitherSide, cells, m.resolutionX, m.resolutionY, 0, 0, 0, 0u));
        }
        auto* own = static_cast<GDitherMatrix*>(m.defaultDitherMatrix.get());
        if (!own || !own->hasCells()) return kStatusNoMemory;
        m.ditherMatrix = own;
    }
    m.pagesStarted = 0;
    if (findSettingValue(job, driver::kAttrMarginsSwitch, value)) m.defineLogicalPage = value == 1 ? 1 : 0;

    // The printer reset forgets the patterns downloaded before it.
    m.patternCache.clear();
    m.softFontsSent.clear();
    m.softFontsKept = 0;
    putJobSetUp(g, m, job);
    // The printer's memory is known by now (the base's document start).
    if (findSettingValue(job, sid::kMemoryReserve, value)) g.printerMemory().setReserveWithinLimit(value);

    m.sourceSent = -1;
    m.mediaTypeSent = RWCString();
    m.sideCount = 0;
    m.sheetCopies = 0;
    m.backSideNext = 0;
    // The printer reset above forgets the page size: the first page of
    // this job sends its size again even when the last job ended on it.
    m.lastPaperId = -1;
    g.enterDocument();
    g.writeRawStrings();
    return g.takeWriteStatus();
}

namespace {

// The soft fonts leave the printer as their job ends or is aborted: the
// next job's printer reset drops them anyway, so a later document on this
// generator must send them again rather than select what is gone.
void releaseSoftFonts(GPcl5e& g) {
    if (GDownloadList* list = g.downloadList()) list->releaseAll();
    GPcl5eMembers& m = pcl5eMembers(g);
    // Fonts made permanent for the second pass would stay in the printer
    // after the job: delete them too (the release above deleted those the
    // list still held).
    if (m.softFontsKept)
        for (const uint32_t number : m.softFontsSent) put(g, "#1B*c%fA%A0d2F", {{'A', static_cast<int32_t>(number)}});
    m.softFontsSent.clear();
    m.softFontsKept = 0;
    m.fontState.clearSelection();
}

}  // namespace

uint16_t pcl5eDocumentEnd(GPcl5e& g, GDocumentEnd&) {
    g.writeRawStrings();
    g.enterIdle();
    releaseSoftFonts(g);
    g.flushStream();
    g.setDocumentStarted(0);
    return g.releaseDocumentChannel(g.takeWriteStatus());
}

uint16_t pcl5eManualDuplexFirstHalf(GPcl5e& g, GManualDuplexFirstHalf& command) {
    static const uint8_t kZeros[kManualDuplexPadding] = {};
    GPcl5eMembers& m = pcl5eMembers(g);
    // A panel message between the passes leaves the language and enters it
    // again, which resets the printer: the soft fonts of the first pass are
    // made permanent so that the second pass still finds them.
    const bool languageSwitch = command.payload() != nullptr;
    if (languageSwitch) {
        pcl5eLeaveHpgl(g, 0, false);
        for (const uint32_t number : m.softFontsSent) put(g, "#1B*c%fA%A0d5F", {{'A', static_cast<int32_t>(number)}});
        m.softFontsKept = m.softFontsSent.empty() ? 0 : 1;
    }
    pclStreamWrite(g.stream(), kZeros, kManualDuplexPadding);
    g.flushStream();
    if (const uint16_t status = g.takeWriteStatus()) return status;
    if (languageSwitch) {
        // After the job control's message the printer starts from its
        // defaults: the job's set-up goes again before the second pass,
        // and every page, pattern and font selection, and every attribute
        // the first pass left other than a reset printer holds, is sent
        // anew.
        putJobSetUp(g, m, pipeline::jobSettings(g));
        m.patternCache.clear();
        m.fontState.clearSelection();
        m.fontSent = -1;
        m.sourceSent = -1;
        m.mediaTypeSent = RWCString();
        m.lastPaperId = -1;
    }
    GOutputChannel* channel = g.outputChannel();
    return channel ? channel->endDocument() : 0;
}

uint16_t pcl5ePageEnd(GPcl5e& g, GPageEnd&) {
    pcl5eLeaveHpgl(g, 0, false);
    g.enterDocument();
    const GPcl5eMembers& m = pcl5eMembers(g);
    // The sheet's copies, taken at its front's page start (a side gathered
    // from several pages ends with its last page's settings).
    const int32_t copies = m.sheetCopies > 0 ? m.sheetCopies
                                             : settingValueOr(pipeline::pageSettings(g), driver::kAttrPageCopies,
                                                              kDefaultCopies);
    put(g, "#1B&l%fA%A0X#0C", {{'A', copies}});
    g.flushStream();
    g.setCompositeDepth(0);
    g.setBuildingClipPath(0);
    pcl5eMembers(g).media = nullptr;
    return g.takeWriteStatus();
}

uint16_t pcl5eJobAbort(GPcl5e& g, GJobAbort& command) {
    g.enterIdle();
    if (g.isDocumentStarted()) {
        releaseSoftFonts(g);
        g.flushStream();
        g.clearJobFlags();
    }
    if (const uint16_t status = g.GPdlPeripheral::onJobAbort(command)) return status;
    return g.takeWriteStatus();
}

uint16_t pcl5ePassThrough(GPcl5e& g, GPassThroughCommand& command) {
    if (command.targetClassId() != classid::GPcl5e) return 0;
    g.flushStream();
    if (const uint16_t status = g.takeWriteStatus()) return status;
    GOutputChannel* channel = g.outputChannel();
    // After a failed write nothing more goes out, the raw data no more than
    // the driver's own bytes (the failure was answered once already).
    if (!channel || !g.outputUsable() || !command.data() || command.length() == 0) return 0;
    uint32_t written = 0;
    const uint16_t status = channel->writeBytes(command.data(), command.length(), &written);
    if (!status) return 0;
    // A failed write of the data stops the output as one of the stream's
    // own does: what follows it would reach the printer after a gap.
    g.setWriteState(status, 0);
    return g.takeWriteStatus();
}

void pcl5eLeaveHpgl(GPcl5e& g, uint32_t mask, bool resetSetUp) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (resetSetUp) m.hpglInitialized = 0;
    if (m.inHpgl) {
        put(g, "#1B%%0A");
        m.inHpgl = 0;
        m.cursorXUnknown = 1;
        m.cursorYUnknown = 1;
    }
    const uint32_t due = m.pclPending & mask;
    if (due & kPendingLogicalOp && g.capabilities().capLogicalOps) {
        put(g, "#1B*l%fA%A0O", {{'A', m.rop3}});
        m.pclPending &= ~kPendingLogicalOp;
    }
    if (due & kPendingSourceTransparency) {
        put(g, "#1B*v%f1B-%A0N", {{'B', m.sourceTransparent}});
        m.pclPending &= ~kPendingSourceTransparency;
    }
    if (due & kPendingPatternTransparency) {
        put(g, "#1B*v%f1C-%A0O", {{'C', m.patternTransparent}});
        m.pclPending &= ~kPendingPatternTransparency;
    }
}

void pcl5eMoveCursor(GPcl5e& g, int32_t x, int32_t y, bool forceX, bool forceY) {
    pcl5eLeaveHpgl(g, 0, false);
    GPcl5eMembers& m = pcl5eMembers(g);
    const bool sendX = forceX || m.cursorXUnknown || x != m.cursorX;
    const bool sendY = forceY || m.cursorYUnknown || y != m.cursorY;
    m.cursorXUnknown = 0;
    m.cursorYUnknown = 0;
    if (!sendX && !sendY) return;
    if (x >= 0 && y >= 0) {
        if (sendX && sendY)
            put(g, "#1B*p%fA%A0x%fB%A0Y", {{'A', x}, {'B', y}});
        else if (sendX)
            put(g, "#1B*p%fA%A0X", {{'A', x}});
        else
            put(g, "#1B*p%fB%A0Y", {{'B', y}});
    } else {
        // A signed value moves relative to where the cursor is: a negative
        // target is reached from an absolute 0.
        if (sendX) {
            put(g, "#1B*p%fA%A0X", {{'A', x < 0 ? 0 : x}});
            if (x < 0) put(g, "#1B*p%fA%A0X", {{'A', x}});
        }
        if (sendY) {
            put(g, "#1B*p%fB%A0Y", {{'B', y < 0 ? 0 : y}});
            if (y < 0) put(g, "#1B*p%fB%A0Y", {{'B', y}});
        }
    }
    if (sendX) m.cursorX = graphics::saturate16(x);
    if (sendY) m.cursorY = graphics::saturate16(y);
}

int32_t pcl5eLogicalPageLeft(const GPcl5e& g) {
    const GPcl5eMembers& m = pcl5eMembers(g);
    return m.media ? m.logicalPageLeft : 0;
}

int32_t pcl5eImageableShift(const GPcl5e& g) {
    const GPcl5eMembers& m = pcl5eMembers(g);
    return m.media ? m.media->imageableOrigin().x() - m.logicalPageLeft : 0;
}

namespace {

// The printer's cursor frame under the print direction `rotation` (one of
// the quarter turns), from the frame of print direction 0, both counting
// from the logical page's left edge and the sheet's top: turned a quarter
// counter-clockwise the cursor counts from the logical page's bottom left
// corner, a half from its bottom right corner (where the half inch of the
// default bottom margin, which the turn makes the top one, starts), three
// quarters from its top right corner.
struct TurnedFrame {
    int32_t rotation = 0;
    int32_t width = 0;   // the logical page's width
    int32_t height = 0;  // the sheet's height
    int32_t bottomMargin = 0;

    void apply(int64_t x, int64_t y, int64_t& tx, int64_t& ty) const {
        switch (rotation) {
        case kQuarterTurn:
            tx = height - y;
            ty = x;
            break;
        case 2 * kQuarterTurn:
            tx = width - x;
            ty = height - bottomMargin - y;
            break;
        case 3 * kQuarterTurn:
            tx = y;
            ty = width - x;
            break;
        default:
            tx = x;
            ty = y;
            break;
        }
    }
};

TurnedFrame turnedFrame(const GPcl5eMembers& m, int32_t rotation) {
    TurnedFrame f;
    f.rotation = rotation;
    if (m.media) {
        f.width = m.logicalPageRight - m.logicalPageLeft;
        f.height = m.media->size().y();
        f.bottomMargin = m.resolutionY / 2;
    }
    return f;
}

}  // namespace

GPcl5ePlacement pcl5ePlacement(GPcl5e& g, GPcl5eOrigin origin) {
    const GPcl5eMembers& m = pcl5eMembers(g);
    GPcl5ePlacement out;
    const bool imageable = origin == GPcl5eOrigin::ImageableArea && m.media;
    int32_t ox = imageable ? m.media->imageableOrigin().x() : 0;
    int32_t oy = imageable ? m.media->imageableOrigin().y() : 0;
    if (const GTransformAttribute* t = g.pageTransform()) {
        out.scaleX = pipeline::nonZeroScale(t->scale().x());
        out.scaleY = pipeline::nonZeroScale(t->scale().y());
        ox = t->offset().x;
        oy = t->offset().y;
        out.rotation = t->rotation();
    }
    // The transform takes a page point p to offset + turn(scale * p) on the
    // sheet, the turn taking the page's x axis to the sheet's -y (90), -x
    // (180) or +y (270); the print direction turns the cursor's frame by
    // as much, so the page's axes are the cursor's, and drawing's origin
    // sits where the offset does.
    int64_t x = 0, y = 0;
    turnedFrame(m, out.rotation).apply(int64_t{ox} - m.logicalPageLeft, oy, x, y);
    out.x = saturate32(x);
    out.y = saturate32(y);
    return out;
}

GRect16 pcl5eImageableInDrawing(GPcl5e& g, const GPcl5ePlacement& placement) {
    const GPcl5eMembers& m = pcl5eMembers(g);
    if (!m.media) return GRect16{0, 0, INT16_MAX, INT16_MAX};
    // The area's corners in the cursor's frame, then back through the
    // placement.
    const int64_t left = int64_t{m.media->imageableOrigin().x()} - m.logicalPageLeft;
    const int64_t top = m.media->imageableOrigin().y();
    const int64_t right = left + m.media->imageableSize().x();
    const int64_t bottom = top + m.media->imageableSize().y();
    const TurnedFrame frame = turnedFrame(m, placement.rotation);
    int64_t ax = 0, ay = 0, bx = 0, by = 0;
    frame.apply(left, top, ax, ay);
    frame.apply(right, bottom, bx, by);
    auto back = [](int64_t at, int32_t origin, GReal scale) {
        return (GReal(saturate32(at - origin)) / scale).toLong();
    };
    int64_t l = back(ax, placement.x, placement.scaleX), r = back(bx, placement.x, placement.scaleX);
    int64_t u = back(ay, placement.y, placement.scaleY), d = back(by, placement.y, placement.scaleY);
    if (l > r) std::swap(l, r);
    if (u > d) std::swap(u, d);
    return GRect16{saturate16(l), saturate16(u), saturate16(r), saturate16(d)};
}

void pcl5eSetPatternAnchor(GPcl5e& g, bool hatch) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const int32_t wanted = hatch ? 2 : 1;
    if (!m.inHpgl || m.anchorSent == wanted) return;
    // Deviation: GL/2's anchor corner (in dots: the set-up's scaling is in
    // force when it first goes) is not the design's one corner a few dots
    // off the imageable area's. A hatch's tile starts at the imageable
    // area's corner, where PCL XL and PostScript start theirs, so that its
    // lines land where theirs do; the dither tiles of greys and colours
    // start on the sheet's own grid of the tile's width, as a printer's
    // halftone does (a hatch's tile is 32 dots, a dither's 8: no one corner
    // serves both).
    int32_t x = 0, y = 0;
    if (!hatch && m.media) {
        const int32_t w = ditherWidth(m);
        x = (w - m.media->imageableOrigin().x() % w) % w;
        y = (w - m.media->imageableOrigin().y() % w) % w;
    }
    put(g, "AC%fA%A0,%fB%A0", {{'A', x}, {'B', y}});
    m.anchorSent = wanted;
}

const GClipToRectangle* pcl5eClipList(GPcl5e& g) {
    GState* graphics = g.stateFor(graphics::kGraphicsStateId);
    const auto* list = graphics ? dynamic_cast<const GClipToRectangle*>(graphics->findById(graphics::kClipId)) : nullptr;
    return list && list->count() >= 2 && list->isExclusive() != 1 ? list : nullptr;
}

GRect16 pcl5eVisibleRect(GPcl5e& g, GPcl5eOrigin origin, const GRect16* clipBox) {
    GRect16 visible = pcl5eImageableInDrawing(g, pcl5ePlacement(g, origin));
    GState* graphics = g.stateFor(graphics::kGraphicsStateId);
    const GClip* clip = graphics ? dynamic_cast<const GClip*>(graphics->findById(graphics::kClipId)) : nullptr;
    GRect16 box;
    if (clipBox)
        visible = graphics::intersection(visible, *clipBox);
    else if (clip && clip->isExclusive() != 1 && clip->boundingRectangle(box))
        visible = graphics::intersection(visible, box);
    // The engine clips drawing to the page: nothing reaches left of or
    // above its origin.
    visible.left = std::max<int16_t>(visible.left, 0);
    visible.top = std::max<int16_t>(visible.top, 0);
    visible.right = std::max<int16_t>(visible.right, 0);
    visible.bottom = std::max<int16_t>(visible.bottom, 0);
    return visible;
}

void pcl5eApplySourceTransparency(GPcl5e& g, int32_t transparent) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const bool pending = (m.pclPending & kPendingSourceTransparency) != 0;
    const bool differs = transparent != m.sourceTransparent;
    // The printer holds the generator's value unless the bit is set.
    if (pending == differs) return;
    if (m.inHpgl) pcl5eLeaveHpgl(g, 0, false);
    put(g, transparent == 1 ? "#1B*v0N" : "#1B*v1N");
    m.pclPending ^= kPendingSourceTransparency;
}

void pcl5eSelectPalette(GPcl5e& g, uint8_t palette) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if ((m.colorMode != kColorModeGray && m.colorMode != kColorModeColor) || palette == m.paletteSent) return;
    const bool wasInHpgl = m.inHpgl != 0;
    if (wasInHpgl) pcl5eLeaveHpgl(g, 0, false);
    m.paletteSent = palette;
    put(g, "#1B&p%fE%A0S", {{'E', palette}});
    if (palette != kHpglPalette) m.penSent = kPenResend;
    if (wasInHpgl) pcl5eEnterHpgl(g, 0);
}

void pcl5eSetRotation(GPcl5e& g, int16_t degrees) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (degrees == m.rotationSent) return;
    pcl5eEnterHpgl(g, 0);
    put(g, "RO%fA%A0", {{'A', degrees}});
    m.rotationSent = degrees;
}

void pcl5eEnterHpgl(GPcl5e& g, uint32_t mask) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const GPcl5eCapabilityFlags& caps = g.capabilities();
    if (mask & kPendingSourceTransparency) pcl5eApplySourceTransparency(g, 1);
    if (!m.inHpgl) {
        const bool setUp = !m.hpglInitialized;
        if (setUp) {
            // A new page or a new set-up: GL/2's polygon buffer holds
            // nothing of ours.
            pcl5ePathPoints(g).clear();
            pcl5eSelectPalette(g, kHpglPalette);
        }
        put(g, "#1B%%B");
        m.inHpgl = 1;
        if (setUp) {
            // Deviation: the scaling to device dots goes first also where
            // the page's transform scales (its own scaling follows the
            // set-up): the anchor corner below is in dots. Sent under
            // whatever scaling the printer held, the previous page's
            // transform or none, it moved every pattern's phase from the
            // second page on.
            put(g, "SC0,%f1016A/1 10000/+%F6,0,-%f1016B/1 10000/+%F6,2",
                {{'A', m.resolutionX}, {'B', m.resolutionY}});
            pcl5eSetRotation(g, 0);
            put(g, "IR0,100,0,100");
            m.penSent = 1;
            m.penWidthSent = -1;
            // Deviation: GL/2 takes pixel placement 0 (grid intersections)
            // where the set-up would select grid-centred pixels (PP1) as
            // the job's PCL side does: carried over into GL/2, grid-centred
            // pixels fill every figure one dot up and left of where the
            // page's raster, text and the engine's own drawing put it.
            // Strokes of odd widths still lie a dot up and left of the
            // other languages' (GL/2 centres a stroke on the line between
            // two rows of dots, the engine on a row): GL/2's coordinates
            // reach a dot's middle only by moving the whole figure, its
            // fill too, or by drawing each outline apart from its fill in
            // the polygon buffer, for one dot, which the comparison of the
            // languages allows an edge.
            put(g, caps.capPixelPlacement ? "WUSP1PP0PW0TD1IW" : "WUSP1PW0TD1IW");
            m.anchorSent = 0;
            pcl5eSetPatternAnchor(g, false);
            m.clipKindSent = gl2::kClipPage;  // the set-up's input window is the page
            if (m.colorMode == kColorModeGray || m.colorMode == kColorModeColor) m.penSent = 1;
            m.hpglInitialized = 1;
            if (m.transformScaling) pcl5ePutTransformScaling(g);
        }
    }
    const uint32_t due = m.hpglPending & mask;
    if ((due & kHpglPendingMergeControl) && caps.capLogicalOps) {
        put(g, "MC1,%fA%A0", {{'A', m.rop3}});
        m.hpglPending &= ~kHpglPendingMergeControl;
    }
    if (due & kHpglPendingTransparency) {
        put(g, "TR%fB%A0", {{'B', m.patternTransparent}});
        m.hpglPending &= ~kHpglPendingTransparency;
    }
    if (due & kHpglPendingInputWindow) {
        if (m.clipKind == kClipSingleRectangle) {
            int32_t right = m.clipRect.right;
            if (m.defineLogicalPage && m.media) {
                const int32_t imageWidth = m.media->imageableSize().x();
                const int32_t left = m.media->imageableOrigin().x();
                if (right > imageWidth && right < imageWidth + left &&
                    imageWidth + left <= m.media->size().x() - left)
                    right = imageWidth + left;
            }
            pcl5ePutInputWindow(g, m.clipRect.left, m.clipRect.top, right, m.clipRect.bottom);
        } else {
            put(g, "IW");
        }
        m.clipKindSent = m.clipKind;
        m.hpglPending &= ~kHpglPendingInputWindow;
    }
}

namespace {

// How far inside a rectangle's edge its input window's edge lies, in
// device dots. GL/2 draws what lies inside the window and any dot that the
// window's edge touches, and a further dot before its left and top edges:
// a window drawn at the rectangle's own edges ink two dots left of and
// above it and one right of and below it. A window moved a dot and a half
// inwards on every side (turned or mirrored pages exchange the sides)
// covers exactly the rectangle's dots, with a third of a dot to spare
// where the edge lands between plotter units. The inset is in dots of the
// page's resolution, the one the printer is told to render at: a printer
// rendering a 300-dpi page at 600 would draw a window a dot or two short
// of each edge, and the windows of a clip path's thin bands would leave
// rows between them.
constexpr int32_t kWindowInsetHalfDots = 3;

// One edge in thousandths of a user unit, moved `inwards` (+1 or -1) by
// the inset at the page scale `scale`.
int32_t windowEdge(int32_t edge, int32_t inwards, GReal scale) {
    if (scale < GReal(int32_t{0})) scale = -scale;
    const GReal inset = GReal(kWindowInsetHalfDots * 500) / scale;
    const GReal at = GReal(edge) * GReal(int32_t{1000}) + (inwards > 0 ? inset : -inset);
    return at.toLong();
}

// A window edge: whole units as they are, others with three decimals.
void putWindowEdge(GPcl5e& g, int32_t thousandths, bool first) {
    const char* form = thousandths % 1000 == 0 ? "%fA1000/%A0" : "%fA1000/%F3";
    if (!first) put(g, ",");
    put(g, form, {{'A', thousandths}});
}

}  // namespace

void pcl5ePutInputWindow(GPcl5e& g, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const GPcl5eMembers& m = pcl5eMembers(g);
    // Deviation: the window's edges lie a dot and a half inside the
    // rectangle instead of one unit outside its left and top edges: there
    // clipped drawing and the parts of characters cut by a clip inked up
    // to three dots past the clip, where the other page languages and the
    // engine's own drawing stop at its edge.
    int32_t l = windowEdge(left, 1, m.scaleX), r = windowEdge(right, -1, m.scaleX);
    int32_t t = windowEdge(top, 1, m.scaleY), b = windowEdge(bottom, -1, m.scaleY);
    // A rectangle narrower than the inset keeps a window of its middle.
    if (l > r) l = r = static_cast<int32_t>((static_cast<int64_t>(l) + r) / 2);
    if (t > b) t = b = static_cast<int32_t>((static_cast<int64_t>(t) + b) / 2);
    put(g, "IW");
    putWindowEdge(g, l, true);
    putWindowEdge(g, t, false);
    putWindowEdge(g, r, false);
    putWindowEdge(g, b, false);
}

void pcl5eDropInputWindow(GPcl5e& g) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (m.clipKindSent != gl2::kClipRectangle && m.clipKindSent != gl2::kClipWindowOfText) return;
    put(g, "IW");
    m.clipKindSent = gl2::kClipPage;
    if (m.clipKind == gl2::kClipRectangle)
        m.hpglPending |= kHpglPendingInputWindow;
    else
        m.hpglPending &= ~kHpglPendingInputWindow;
}

void pcl5eSetHpglMode(GPcl5e& g, int32_t mode) {
    const bool inHpgl = pcl5eMembers(g).inHpgl != 0;
    if (mode && !inHpgl) pcl5eEnterHpgl(g, 0);
    else if (!mode && inHpgl) pcl5eLeaveHpgl(g, 0, false);
}

namespace {

// Page members back to their page values; the orientation `code` is sent.
void resetPageMembers(GPcl5e& g, int code) {
    GPcl5eMembers& m = pcl5eMembers(g);
    m.fillTypeSent = 0;
    m.penWidthSent = -1;
    // The printer keeps its line type from page to page: a dashed line
    // stays marked so that the next solid pen sends "LT", and its pattern
    // is sent again with the next dashed pen.
    if (m.dashedLine) m.dashCountSent = gl2::kMaxUserLineGaps + 1;  // matches no pattern
    m.penColorSent = GPcl5eSentColor();
    m.brushColorSent = GPcl5eSentColor();
    m.hasBrushColor = 0;
    m.currentPattern = 1;
    m.rotationSent = -1;
    m.fontSent = -1;
    m.textState = 0;
    m.cursorXUnknown = 1;
    m.cursorYUnknown = 1;
    m.graphicsUsePalette1 = 1;
    m.paletteSent = kNoPalette;
    m.paletteLoaded = kNoPalette;
    m.syntheticItalicSent = 0;
    m.syntheticBoldSent = 0;
    // The picture frame set up below defaults GL/2's scaling: a page
    // scales by its own transform (sent again with its first graphic when
    // it has one), never by the previous page's.
    m.transformScaling = 0;
    m.scaleX = GReal(int32_t{1});
    m.scaleY = GReal(int32_t{1});
    m.orientationSent = static_cast<uint8_t>(~code);
    sendOrientation(g, code);
}

// The page's duplex mode and paper source, where they change.
void sendDuplexAndSource(GPcl5e& g, GObject* page, GObject* own, GObject* config) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (m.duplexMode == 0 && (m.sideCount & 1)) ++m.sideCount;

    // A page without a duplex setting of its own (in its page start: the
    // page settings keep an earlier page's) prints as the job does, with
    // the job's setting as the filters left it at its start: after a page
    // of its own, the pages that follow go back to the job's, wherever a
    // filter put them in the document.
    //
    // A back keeps its front's binding: the sides pair as the driver pairs
    // them everywhere (the copies too), a page on other paper than the page
    // before counted as its back although the printer takes a new sheet for
    // it. (By the sides the printer counts, such a page told its own
    // binding in one order of the pages and not in another.)
    int16_t value = 0;
    if (!findSettingValue(own, driver::kAttrDuplex, value)) value = m.jobDuplexMode;
    const bool pairedBack = m.duplexMode != 0 && m.backSideNext;
    if (g.capabilities().capDuplexCommand && value != m.duplexMode && (value == 0 || !pairedBack)) {
        m.duplexMode = value;
        const int32_t a = value == kDuplexShortEdge  ? kDuplexCommandShortEdge
                          : value == kDuplexLongEdge ? kDuplexCommandLongEdge
                                                     : kDuplexCommandSimplex;
        put(g, "#1B&l%fA%A0S", {{'A', a}});
    }

    if (GObject* source = findSetting(page, driver::kAttrFirstTray)) {
        if (settingValue(source, value) && value != m.sourceSent) {
            m.sourceSent = value;
            int32_t tray = kDefaultTrayCode;
            int16_t mapped = 0;
            if (GObject* entry = pipeline::configurationEntry(config, driver::setting::kTrayMap, value); entry && settingValue(entry, mapped))
                tray = mapped;
            put(g, "#1B&l%fA%A0H", {{'A', tray}});
        }
    }
}

// The page's paper as the page start sends it.
struct PagePaper {
    GObject* config = nullptr;
    int code = 0;         // the orientation code
    int32_t degrees = 0;  // and its angle
    // The configuration's paper steps apply (the page has media of its
    // own and the configuration a paper list), the paper's list entry,
    // whether it is a custom size and whether the printer takes that
    // natively.
    bool paperSteps = false;
    GObject* paperEntry = nullptr;
    bool custom = false;
    bool nativeCustom = false;
    bool turned = false;
};

// Chooses the page's media and makes the generator's copy of it turned to
// the page; a native custom size in reverse landscape is printed in
// landscape (sent at once).
PagePaper choosePaper(GPcl5e& g, GPcl5eFrameState& frame, GObject* config, int code, int32_t degrees) {
    GPcl5eMembers& m = pcl5eMembers(g);
    PagePaper p;
    p.config = config;
    bool ownMedia = true;
    const GMedia* chosen = pageMedia(g, frame, ownMedia);
    GObject* paperMap = findSetting(config, driver::setting::kPaperList);
    p.paperSteps = ownMedia && paperMap;
    p.paperEntry =
        p.paperSteps ? pipeline::configurationEntry(config, driver::setting::kPaperList, chosen->paperId()) : nullptr;
    int16_t paperValue = 0;
    p.custom = !p.paperEntry || !settingValue(p.paperEntry, paperValue) || paperValue >= kCustomPaperFrom;
    p.nativeCustom = g.capabilities().capCustomNative && p.custom && p.paperSteps;
    if (p.nativeCustom && code == kOrientationReverseLandscape) {
        code = kOrientationLandscape;
        degrees = kQuarterTurn;
        m.orientationSent = static_cast<uint8_t>(code);
        put(g, "#1B&l%fA%A0O", {{'A', code}});
    }
    p.code = code;
    p.degrees = degrees;
    p.turned = code == kOrientationLandscape || code == kOrientationReverseLandscape;
    // The generator's own copy of the media, turned to the page (an N-up or
    // booklet sheet turned across a portrait medium); an angle that is not
    // a quarter turn counts as 0 degrees.
    // Deviation: turned as the printer measures a turned sheet
    // (turnedOnPrinter over the configuration's media pool), not through
    // the device, which the generator does not have. A medium that holds
    // the printer's own margins takes the printer's margins for the paper
    // turned that way, so the sheet is clipped where a page of that
    // orientation is (and where PCL XL and PostScript clip it); margins a
    // filter made its own, and a paper the pool lacks, turn with the
    // paper. The device turns the layout filters' sheets the same way, so
    // the sheet a layout is laid out on is the one printed here.
    const int32_t turnTo = code * kQuarterTurn;
    frame.rotatedMedia = chosen->orientation() != turnTo
                             ? framework::turnedOnPrinter(
                                   dynamic_cast<GMediaPool*>(findSetting(config, driver::setting::kMediaPool)), *chosen,
                                   turnTo)
                             : GMedia(*chosen);
    m.media = &frame.rotatedMedia;
    frame.lastMedia = frame.rotatedMedia;
    frame.hasLastMedia = true;
    return p;
}

// The colour set-up and the media type: a page on another media type may
// be printed otherwise; one on the same type keeps the set-up of the page
// before. Without the paper steps the page still gets its colours.
void sendMediaType(GPcl5e& g, const PagePaper& p, const GMedia& media) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const RWCString& type = media.mediaType();
    if (!p.paperSteps || type.isNull() || type != m.mediaTypeSent) pcl5eSetUpColor(g);
    if (!p.paperSteps || type.isNull() || type == m.mediaTypeSent) return;
    if (findSetting(p.config, sid::kMediaTypeMap)) {
        int16_t typeCode = 0;
        if (mapKeyForText(p.config, sid::kMediaTypeMap, type, typeCode)) put(g, "#1B&l%fA%A0M", {{'A', typeCode}});
    } else {
        put(g, "#1B&n%fA%A0Wd", {{'A', static_cast<int32_t>(type.length()) + 1}});
        pclStreamWrite(g.stream(), type.data(), static_cast<int32_t>(type.length()));
    }
    m.mediaTypeSent = type;
}

// The paper size (when the paper changed) and the margins of a custom
// size.
void sendPaperSizeAndMargins(GPcl5e& g, const PagePaper& p, const GMedia& media) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const GPcl5eCapabilityFlags& caps = g.capabilities();
    const int32_t width = media.size().x();
    const int32_t height = media.size().y();
    const int32_t left = media.imageableOrigin().x();
    const int32_t imageWidth = media.imageableSize().x();
    const int32_t right = media.margins().right;
    const uint16_t mediaRx = media.resolutionX();
    const uint16_t mediaRy = media.resolutionY();
    const int32_t a = p.turned ? height : width;
    const int32_t b = p.turned ? width : height;
    const Registers sizeRegisters = {{'A', a}, {'B', b}, {'C', m.resolutionX}, {'D', m.resolutionY}};
    if (media.paperId() != m.lastPaperId) {
        m.lastPaperId = media.paperId();
        if (p.custom && caps.capCustomSize && !caps.capCustomNative)
            put(g, "#1B&f%fA720*C+1-C/%A0i%fB720*D+1-D/%A0J", sizeRegisters);
        RWCString entryText;
        if (p.paperEntry && settingText(p.paperEntry, entryText) && !entryText.isNull()) {
            // The configuration's page-size command is a template; it sees
            // the page's size in dots (A, B) and the job's resolutions (C,
            // D).
            putConfiguredCommand(g, entryText.data(), sizeRegisters);
        } else {
            put(g, "#1B&l101A");
        }
        if (m.duplexMode != 0 && (m.sideCount & 1) == 0) ++m.sideCount;
    } else if (p.nativeCustom) {
        put(g, "#1B&l101A");
    }

    // Margins.
    if (p.custom && caps.capCustomSize && !caps.capCustomNative) {
        const int32_t standard = mediaRx / (p.turned ? kLandscapeMarginDivisor : kPortraitMarginDivisor);
        if (left != standard || right != standard) {
            uint8_t block[kLogicalPageBlockSize];
            logicalPageBlock(block, left, 0, p.code, imageWidth, height, mediaRx, mediaRy);
            pclStreamWrite(g.stream(), block, kLogicalPageBlockSize);
        }
    } else if (p.custom && !caps.capCustomSize && !caps.capCustomNative) {
        const GMedia* reference = nullptr;
        if (auto* pool = dynamic_cast<GMediaPool*>(findSetting(p.config, driver::setting::kMediaPool)))
            reference = pool->findMedia(framework::kLargestCustomPaperId, p.degrees, mediaRx, mediaRy);
        // The side is read from the count as it stands after this page's
        // increment: odd is the back row.
        const GCustomOffsets o = customOffsets(media, reference ? *reference : media, p.degrees,
                                               (m.sideCount & 1) != 0, caps.capCustomEdge, caps.capCustomSwap);
        put(g, "#1B&f%fB%A0f%fA%A0G#1B&l%fC%A0u%fD%A0Z", {{'A', o.a}, {'B', o.b}, {'C', o.c}, {'D', o.d}});
    } else if (!p.custom && !caps.capCustomSize && !caps.capCustomNative) {
        put(g, "#1B&l0u0Z");
    }
}

// The distance of the printer's own logical page from the sheet's left
// edge (upright) or short edge (turned), in dots at `resolution`: the PCL
// page sizes fix it, a quarter inch upright and a fifth of an inch turned
// on the US papers, 71 and 59 dots at 300 dpi (0.2367 and 0.1967 inch) on
// the ISO papers and envelopes, by their PCL page-size codes.
int32_t printersLogicalPageLeft(int16_t pageSizeCode, bool turned, int32_t resolution) {
    constexpr int16_t kIsoSizes[] = {26 /* A4 */, 90 /* DL */, 91 /* C5 */, 100 /* B5 envelope */};
    constexpr int32_t kIsoUpright = 71, kIsoTurned = 59, kDotsPerInch = 300;
    for (const int16_t iso : kIsoSizes)
        if (iso == pageSizeCode) return (turned ? kIsoTurned : kIsoUpright) * resolution / kDotsPerInch;
    return resolution / (turned ? kLandscapeMarginDivisor : kPortraitMarginDivisor);
}

// The printer's logical page across the page, in dots from the sheet's
// left edge (upright) or short edge (turned).
struct LogicalPage {
    int32_t left = 0;
    int32_t right = 0;
};

// Where the printer's logical page lies on the page (see
// GPcl5eMembers::logicalPageLeft): where the printer puts it for the
// paper, as far from either edge, unless the driver set it: the logical
// page it defines, or the margins of a custom size, are the imageable
// area's width.
// Deviation: the cursor's x (the pattern reference point, the picture
// frame's anchor and all drawing) counts from where the printer's logical
// page lies, not from the imageable area's left edge: PCL counts from the
// logical page, which the printer places by its own rule for the paper.
// Counted from the imageable area, a page printed off by the difference
// wherever the two differ: on every landscape page (a fifth of an inch
// from the edge, the margin a quarter), on the ISO papers, and on a
// printer whose margins are not PCL's.
LogicalPage logicalPageOf(GPcl5e& g, const PagePaper& p, const GMedia& media) {
    const GPcl5eCapabilityFlags& caps = g.capabilities();
    const bool ownLogicalPage =
        pcl5eMembers(g).defineLogicalPage || (p.paperSteps && p.custom && (caps.capCustomSize || caps.capCustomNative));
    const int32_t imageableLeft = media.imageableOrigin().x();
    if (ownLogicalPage) return LogicalPage{imageableLeft, imageableLeft + media.imageableSize().x()};
    int16_t pageSizeCode = 0;
    if (p.paperEntry) settingValue(p.paperEntry, pageSizeCode);
    const int32_t left = printersLogicalPageLeft(pageSizeCode, p.turned, media.resolutionX());
    return LogicalPage{left, media.size().x() - left};
}

// Deviation: a page whose imageable area starts nearer the sheet's edge
// than the printer's logical page (a printer of narrow margins) gets a
// logical page block and a reset of the top margin the page start does
// not otherwise send: the cursor cannot go left of the logical page, so
// the driver defines one that is the whole sheet, from its corner. Its
// offsets stay 0: with the logical page moved off the corner to the
// imageable area, the turned print directions (in which text and images
// of a page turned in an N-up cell are placed) counted a half and three
// quarters turn from its far edge less the offset once more, 0.2 inch off
// on a printer of a tenth of an inch, and a turned page's sheet printed as
// long as its logical page. Answers the logical page.
LogicalPage defineTheSheetAsLogicalPage(GPcl5e& g, const PagePaper& p, const GMedia& media, LogicalPage logical) {
    const int32_t imageableLeft = media.imageableOrigin().x();
    if (logical.left <= imageableLeft) return logical;
    const int32_t width = media.size().x();
    const int32_t height = media.size().y();
    uint8_t block[kLogicalPageBlockSize];
    // A turned page's block measures the sheet upright.
    if (p.turned)
        logicalPageBlock(block, 0, 0, p.code, height, width, media.resolutionY(), media.resolutionX());
    else
        logicalPageBlock(block, 0, 0, p.code, width, height, media.resolutionX(), media.resolutionY());
    pclStreamWrite(g.stream(), block, kLogicalPageBlockSize);
    put(g, "#1B&l0E");
    return LogicalPage{0, width};
}

// The page's frame: the pattern reference point, the logical page, the
// picture frame and the top offset.
void sendPageFrame(GPcl5e& g, const PagePaper& p, const GMedia& media) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const int32_t width = media.size().x();
    const int32_t height = media.size().y();
    const int32_t left = media.imageableOrigin().x();
    const int32_t top = media.imageableOrigin().y();
    const int32_t imageWidth = media.imageableSize().x();
    const int32_t imageHeight = media.imageableSize().y();
    const int32_t right = media.margins().right;
    const uint16_t mediaRx = media.resolutionX();
    const uint16_t mediaRy = media.resolutionY();

    // Pattern reference point, on the logical page.
    const int32_t w = ditherWidth(m);
    pcl5eMoveCursor(g, w - ((m.logicalPageLeft - 1) % w), kReferencePointY, true, true);
    put(g, "#1B*pR");

    if (m.defineLogicalPage) {
        // PCL reads the logical page's offsets in decipoints, like its sizes.
        put(g, "#1B&a10W%fF%I2%fG%I2%fA%I1#00%fB720*D/%I2%fC720*E/%I2#1B&l0E#1B&a0L",
            {{'A', p.code},
             {'B', imageWidth},
             {'C', imageHeight},
             {'D', mediaRx},
             {'E', mediaRy},
             {'F', toDecipoints(left, mediaRx)},
             {'G', toDecipoints(top, mediaRy)}});
    }

    const bool nativeFrame = p.nativeCustom;
    const int32_t frameWidth = nativeFrame ? width - m.resolutionX / 2 : imageWidth;
    const int32_t frameHeight = nativeFrame ? height - m.resolutionY / 2 : imageHeight;
    put(g, "#1B*c%fA720*C+1-C/%A0x%fB720*D+1-D/%A0Y",
        {{'A', frameWidth}, {'B', frameHeight}, {'C', m.resolutionX}, {'D', m.resolutionY}});

    if (p.nativeCustom && p.code == kOrientationLandscape) put(g, "#1B*c0T#1B&l1C#1B&l17E");

    // GL/2's origin: the imageable area's corner, as drawing counts.
    pcl5eMoveCursor(g, left - m.logicalPageLeft, top, true, true);
    put(g, "#1B*c0T");

    if (const GCapabilities* record = findPcl5eCapabilityRecord(p.config)) {
        const bool any = record->hasCapability(driver::kCapBitTopOffsetAny);
        if (p.turned && (any || record->hasCapability(driver::kCapBitTopOffsetLandscape)))
            put(g, "#1B&l-%fA%A0Z", {{'A', toDecipoints(right, mediaRx)}});
        else if (!p.turned && (any || record->hasCapability(driver::kCapBitTopOffsetPortrait)))
            put(g, "#1B&l-%fA%A0Z", {{'A', toDecipoints(top, mediaRy)}});
    }
}

}  // namespace

uint16_t pcl5ePageStart(GPcl5e& g, GPcl5eFrameState& frame, GPageStart& command) {
    if (const uint16_t status = g.GPdlPeripheral::onPageStart(command)) return status;
    GPcl5eMembers& m = pcl5eMembers(g);
    if (m.sideCount != 0) {
        if (const uint16_t status = g.restartChannelDocument()) return status;
    }
    pcl5eLeaveHpgl(g, 0, true);
    g.refreshGraphicsState();
    m.fontState.clearSelection();

    GObject* page = pipeline::pageSettings(g);
    GObject* config = g.configuration();
    int16_t degreesValue = 0;
    const bool hasDegrees = findSettingValue(page, objectid::kOrientation, degreesValue);
    const int32_t degrees = hasDegrees ? degreesValue : 0;
    const int code = orientationCode(degrees);

    resetPageMembers(g, code);
    // A page start without settings (a direct caller's) leaves the page
    // settings to stand for the page's own.
    sendDuplexAndSource(g, page, command.payload() ? command.payload() : page, config);
    const PagePaper paper = choosePaper(g, frame, config, code, degrees);
    const GMedia& media = frame.rotatedMedia;
    sendMediaType(g, paper, media);
    ++m.sideCount;
    put(g, "#1B&a0P");
    if (paper.paperSteps) sendPaperSizeAndMargins(g, paper, media);
    put(g, "#1B&l0E");
    const LogicalPage logical = defineTheSheetAsLogicalPage(g, paper, media, logicalPageOf(g, paper, media));
    m.logicalPageLeft = logical.left;
    m.logicalPageRight = logical.right;
    sendPageFrame(g, paper, media);
    // A sheet is printed as often as its first side asks: the printer
    // cannot repeat one side of a sheet and not the other, and a back takes
    // its front's copies as it takes its binding.
    const bool backSide = m.duplexMode != 0 && m.backSideNext;
    m.backSideNext = m.duplexMode != 0 && !m.backSideNext;
    if (!backSide) m.sheetCopies = settingValueOr(page, driver::kAttrPageCopies, kDefaultCopies);

    ++m.pagesStarted;
    g.enterPage();
    return g.takeWriteStatus();
}

}  // namespace pcl

// --- The generator's job and page handlers ------------------------------------------------

uint16_t GPcl5e::onDocumentStart(GDocumentStart& command) { return pcl::pcl5eDocumentStart(*this, command); }

uint16_t GPcl5e::onDocumentEnd(GDocumentEnd& command) { return pcl::pcl5eDocumentEnd(*this, command); }

uint16_t GPcl5e::onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) {
    return pcl::pcl5eManualDuplexFirstHalf(*this, command);
}

uint16_t GPcl5e::onPageStart(GPageStart& command) { return pcl::pcl5ePageStart(*this, frame_, command); }

uint16_t GPcl5e::onPageEnd(GPageEnd& command) { return pcl::pcl5ePageEnd(*this, command); }

uint16_t GPcl5e::onJobAbort(GJobAbort& command) { return pcl::pcl5eJobAbort(*this, command); }

uint16_t GPcl5e::onPassThrough(GPassThroughCommand& command) { return pcl::pcl5ePassThrough(*this, command); }

void GPcl5e::enterHpgl(uint32_t mask) { pcl::pcl5eEnterHpgl(*this, mask); }

void GPcl5e::leaveHpgl(uint32_t mask, int32_t resetSetUp) { pcl::pcl5eLeaveHpgl(*this, mask, resetSetUp != 0); }

void GPcl5e::setHpglMode(int32_t mode) { pcl::pcl5eSetHpglMode(*this, mode); }

void GPcl5e::moveCursor(int32_t x, int32_t y, int32_t forceX, int32_t forceY) {
    pcl::pcl5eMoveCursor(*this, x, y, forceX != 0, forceY != 0);
}
