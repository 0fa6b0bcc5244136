#include "pclxl/xl_frame.h"

#include <algorithm>
#include <cstring>

#include "driver/driver_ids.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/value_attribute.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/job_abort.h"
#include "graphics/pass_through_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "fonts/download_list.h"
#include "pclxl/korval_members.h"
#include "pclxl/xl_ids.h"
#include "pclxl/xl_operators.h"
#include "pipeline/composite_children.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"
#include "runtime/byte_order.h"

namespace pclxl {

namespace {

using framework::findSetting;
using framework::findSettingValue;
using pipeline::jobSettings;
using pipeline::markPending;
using pipeline::pageSettings;

void ubyteAttribute(GXLStream* s, uint8_t value, uint8_t id) {
    xlUByte(s, value);
    xlWriteAttribute(s, id);
}

void textAttribute(GXLStream* s, const RWCString& text, uint8_t id) {
    xlUByteArray(s, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.length()));
    xlWriteAttribute(s, id);
}

void readJobSettings(GKorval& g) {
    GKorvalMembers& m = korvalMembers(g);
    GObject* job = jobSettings(g);
    int16_t value = 0;
    if (findSettingValue(job, driver::kAttrSurfaceColor, value)) m.colorOutput = value == 0 ? 1 : 0;
    GObject* group = findSetting(job, objectid::kResolutionGroup);
    int16_t rx = 0, ry = 0;
    if (findSettingValue(group, objectid::kResolutionX, rx) && findSettingValue(group, objectid::kResolutionY, ry) &&
        rx > 0 && ry > 0) {
        m.resolutionX = static_cast<uint16_t>(rx);
        m.resolutionY = static_cast<uint16_t>(ry);
    }
    if (findSettingValue(job, pipeline::setting::kPatternScaling, value))
        m.patternScaleFlag = value == 1 ? 1 : 0;
    int16_t depth = 0;
    if (findSettingValue(job, objectid::kResolutionMode, depth)) m.twoBitsPerPixel = depth == 2 ? 1 : 0;
    if (findSettingValue(job, driver::kAttrCompressionMethod, value)) m.compressionMethod = value;
    if (findSettingValue(job, driver::kAttrImageRasterMode, value)) {
        m.rasterMode = value;
        if (value == 1) m.compressionMethod = 4;
        if (value == 0 || value == 2) m.compressionMethod = 512;
    }
    int16_t keyA = 0, keyB = 0;
    findSettingValue(job, driver::kAttrDitherKeyA, keyA);
    findSettingValue(job, driver::kAttrDitherKeyB, keyB);
    m.ditherMatrix =
        findDitherMatrix(findSetting(g.configuration(), pipeline::setting::kDitherMatrices), m.resolutionX,
                         m.resolutionY, static_cast<uint8_t>(depth & 0xFF), static_cast<uint8_t>(keyA & 0xFF), keyB);
}

// The media of the page: the page's own, else the document's. A page
// without one still gets a valid BeginPage (see writePageSize).
const GMedia* pageMedia(GKorval& g) {
    if (auto* media = dynamic_cast<const GMedia*>(findSetting(pageSettings(g), driver::kAttrPageMedia))) return media;
    return dynamic_cast<const GMedia*>(findSetting(jobSettings(g), driver::kAttrPageMedia));
}

// MediaType (on change), then the size: the paper's PCL XL name from the
// configuration's paper map, else the media's own size in inches (turned
// with the page), else a Letter page.
void writePageMedia(GKorval& g, GXLStream* s, uint8_t orientation) {
    GKorvalMembers& m = korvalMembers(g);
    const GMedia* media = pageMedia(g);
    m.currentMedia = media;
    if (!media) {
        textAttribute(s, "LETTER", attr::kMediaSize);
        return;
    }
    const RWCString& type = media->mediaType();
    if (!type.isNull() && type != m.lastMediaType) {
        textAttribute(s, type, attr::kMediaType);
        m.lastMediaType = type;
    }
    RWCString name;
    GObject* paper = pipeline::configurationEntry(g.configuration(), driver::setting::kPaperList, media->paperId());
    if (framework::settingText(paper, name) && !name.isNull()) {
        textAttribute(s, name, attr::kMediaSize);
        return;
    }
    const uint16_t rx = media->resolutionX() ? media->resolutionX() : kDefaultResolution;
    const uint16_t ry = media->resolutionY() ? media->resolutionY() : kDefaultResolution;
    const GReal width(static_cast<float>(media->size().x()) / rx);
    const GReal height(static_cast<float>(media->size().y()) / ry);
    if (orientation == 1 || orientation == 3) {
        xlReal32XY(s, height, width);
    } else {
        xlReal32XY(s, width, height);
    }
    xlWriteAttribute(s, attr::kCustomMediaSize);
    ubyteAttribute(s, 0, attr::kCustomMediaSizeUnits);
}

void closeSession(GKorval& g) {
    GXLStream* s = g.stream();
    if (GDownloadList* list = g.downloadList()) list->releaseAll();
    xlCloseDataSource(s);
    xlEndSession(s);
}

}  // namespace

uint8_t orientationCode(int32_t degrees) {
    switch (degrees) {
        case 90: return 1;
        case 180: return 2;
        case 270: return 3;
        default: return 0;
    }
}

uint16_t xlDocumentStart(GKorval& g, GDocumentStart& command) {
    // Without its stream every command of the job would be dropped while
    // the job reports success: refuse the job instead.
    GXLStream* s = g.stream();
    if (!s) return kStatusNoStream;
    if (const uint16_t status = g.GPdlPeripheral::onDocumentStart(command)) return status;
    // A new job on a new channel: a failure of an earlier one is over.
    g.rearmOutput();
    g.writeStreamHeader(0);
    readJobSettings(g);
    GKorvalMembers& m = korvalMembers(g);
    xlBeginSession(s, m.resolutionX, m.resolutionY, 0, 3);
    xlOpenDataSource(s, 0, 1);
    m.lastMediaSource = -1;
    m.lastMediaType = RWCString();
    m.duplexMode = kDuplexNone;
    findSettingValue(jobSettings(g), driver::kAttrDuplex, m.duplexMode);
    m.jobDuplex = m.duplexMode;
    m.backSideNext = 0;
    GObject* job = jobSettings(g);
    int16_t value = 0;
    if (findSettingValue(job, setting::kVendorFeature, value))
        xlVendorUnique(s, kVendorPrinterSetting, static_cast<uint8_t>(value & 0xFF));
    // The printer's memory is known by now (the base's document start).
    if (findSettingValue(job, setting::kMemoryReserve, value)) g.printerMemory().setReserveWithinLimit(value);
    m.endChannelDocumentFirst = 0;
    g.resetTextState();
    markPending(job);
    g.enterDocument();
    g.writeRawStrings();
    return g.takeWriteError();
}

uint16_t xlDocumentEnd(GKorval& g, GDocumentEnd&) {
    g.writeRawStrings();
    g.enterIdle();
    closeSession(g);
    g.resetTextState();
    g.flushStream();
    g.setDocumentStarted(0);
    return g.releaseDocumentChannel(g.takeWriteError());
}

uint16_t xlPageStart(GKorval& g, GPageStart& command) {
    if (const uint16_t status = g.GPdlPeripheral::onPageStart(command)) return status;
    GKorvalMembers& m = korvalMembers(g);
    GXLStream* s = g.stream();
    if (!s) return kStatusNoStream;
    if (m.endChannelDocumentFirst) {
        if (const uint16_t status = g.restartChannelDocument()) return status;
    }
    g.refreshGraphicsState();
    g.resetTextState();
    const GDitherMatrix* matrix = m.ditherMatrix;
    if (matrix && matrix->flags() == 0 && matrix->bitsPerPixel() == 2 && matrix->resolutionX() == 600) {
        if (matrix->selectorB() == kHalftoneSelectorFine) xlVendorUniqueCode(s, kVendorHalftoneFine);
        if (matrix->selectorB() == kHalftoneSelectorSmooth) xlVendorUniqueCode(s, kVendorHalftoneSmooth);
    }
    GObject* page = pageSettings(g);
    int16_t value = 0;
    int16_t degrees = 0;
    findSettingValue(page, objectid::kOrientation, degrees);
    const uint8_t orientation = orientationCode(degrees);
    ubyteAttribute(s, orientation, attr::kOrientation);
    if (findSettingValue(page, driver::kAttrFirstTray, value) && value != m.lastMediaSource) {
        m.lastMediaSource = value;
        int16_t tray = 0;
        GObject* entry = pipeline::configurationEntry(g.configuration(), driver::setting::kTrayMap, value);
        framework::settingValue(entry, tray);
        ubyteAttribute(s, static_cast<uint8_t>(tray), attr::kMediaSource);
    }
    writePageMedia(g, s, orientation);
    // A page's own duplex setting: the job's goes in its PJL, which every
    // page without one of its own follows. A change of binding takes effect
    // on a sheet's front (the back side keeps its front's, which its
    // BeginPage repeats); a change to one side takes effect at once.
    int16_t duplex = kDuplexNone;
    const int16_t jobDuplex = m.jobDuplex;
    // The page's own: in its page start (the page settings keep an earlier
    // page's), or, for a page start without settings, the page settings.
    if (!findSettingValue(command.payload() ? command.payload() : page, driver::kAttrDuplex, duplex))
        duplex = jobDuplex;
    if (m.duplexMode == kDuplexNone) m.backSideNext = 0;
    if (duplex != m.duplexMode && (duplex == kDuplexNone || !m.backSideNext)) {
        m.duplexMode = duplex;
        if (duplex == kDuplexNone) m.backSideNext = 0;
    }
    duplex = m.duplexMode;
    const bool backSide = duplex != kDuplexNone && m.backSideNext;
    m.backSideNext = duplex != kDuplexNone && !m.backSideNext;
    // A sheet is printed as often as its first side asks: the printer
    // cannot repeat one side of a sheet and not the other, and a back takes
    // its front's copies as it takes its binding.
    if (!backSide) {
        int16_t copies = 1;
        findSettingValue(page, driver::kAttrPageCopies, copies);
        m.copyCount = copies;
    }
    if (duplex != jobDuplex) {
        if (duplex == kDuplexShortEdge || duplex == kDuplexLongEdge)
            ubyteAttribute(s, duplex == kDuplexShortEdge ? kDuplexHorizontalBinding : kDuplexVerticalBinding,
                           attr::kDuplexPageMode);
        else
            ubyteAttribute(s, kSimplexFrontSide, attr::kSimplexPageMode);
    }
    xlWriteOperator(s, op::kBeginPage);
    // A matrix larger than the printer takes would be refused and end the
    // job: the page then keeps the printer's own halftone.
    if (matrix && matrix->flags() != 0 && matrix->hasCells() && matrix->width() <= kLargestDitherMatrixSide &&
        matrix->height() <= kLargestDitherMatrixSide) {
        // The whole 16-bit sizes (a stored matrix may be 256 wide), the
        // cells row by row.
        const uint16_t w = matrix->width();
        const uint16_t h = matrix->height();
        xlSetHalftoneMatrix(s, w, h, 2, 0);
        xlDataLength(s, uint32_t{w} * h);
        std::vector<uint8_t> row(w);
        for (uint16_t y = 0; y < h; ++y) {
            const uint32_t copied = matrix->copyRow(row.data(), w, 0, y);
            // A row the matrix cannot give still takes its place.
            std::fill(row.begin() + copied, row.end(), uint8_t{0});
            xlRawBytes(s, row.data(), w);
        }
    }
    xlSetClipMode(s, 0);
    m.sent = GKorvalSentState();
    m.sent.clipMode = 0;
    markPending(page);
    g.enterPage();
    return g.takeWriteError();
}

uint16_t xlPageEnd(GKorval& g, GPageEnd&) {
    g.enterDocument();
    GKorvalMembers& m = korvalMembers(g);
    // The sheet's copies, taken at its front's page start (a side gathered
    // from several pages ends with its last page's settings).
    int16_t copies = m.copyCount;
    if (copies < 1) {
        copies = 1;
        findSettingValue(pageSettings(g), driver::kAttrPageCopies, copies);
    }
    xlEndPage(g.stream(), static_cast<uint16_t>(copies));
    g.flushStream();
    g.setCompositeDepth(0);
    g.setBuildingClipPath(0);
    m.currentMedia = nullptr;
    return g.takeWriteError();
}

uint16_t xlJobAbort(GKorval& g, GJobAbort& command) {
    g.enterIdle();
    if (g.isDocumentStarted()) {
        closeSession(g);
        g.flushStream();
        g.clearJobFlags();
    }
    if (const uint16_t status = g.GPdlPeripheral::onJobAbort(command)) return status;
    return g.takeWriteError();
}

uint16_t xlManualDuplexFirstHalf(GKorval& g, GManualDuplexFirstHalf&) {
    // A Comment of letters H between the passes, written as it is: a ubyte
    // array counted by a ubyte, CommentData, Comment.
    GXLStream* s = g.stream();
    static const uint8_t kStart[] = {kTagUByteArray, kTagUByte, kManualDuplexCommentLength};
    static const uint8_t kEnd[] = {kTagAttribute, attr::kCommentData, op::kComment};
    uint8_t letters[kManualDuplexCommentLength];
    std::memset(letters, 'H', sizeof letters);
    xlRawBytes(s, kStart, sizeof kStart);
    xlRawBytes(s, letters, sizeof letters);
    xlRawBytes(s, kEnd, sizeof kEnd);
    g.flushStream();
    if (const uint16_t status = g.takeWriteError()) return status;
    GOutputChannel* channel = g.outputChannel();
    return channel ? channel->endDocument() : 0;
}

uint16_t xlPassThrough(GKorval& g, GPassThroughCommand& command) {
    if (command.targetClassId() != classid::GKorval) return 0;
    g.flushStream();
    // The data goes after what the stream held: not when that failed.
    if (const uint16_t status = g.takeWriteStatus()) return status;
    GOutputChannel* channel = g.outputChannel();
    // After a failed write nothing more goes out, the raw data no more than
    // the driver's own bytes (the failure was answered once already).
    if (!channel || !g.outputUsable()) return 0;
    // The command's length is 16 bits, so the length word is always its own.
    const uint16_t length = command.data() ? command.length() : 0;
    uint8_t head[3] = {op::kPassThrough};
    runtime::putLittleEndian16(head + 1, length);
    uint32_t written = 0;
    uint16_t status = channel->writeBytes(head, 1, &written);
    if (!status) status = channel->writeBytes(head + 1, 2, &written);
    if (!status && length) status = channel->writeBytes(command.data(), length, &written);
    if (!status) return 0;
    // A failed write stops the output as one of the stream's own does:
    // nothing more goes out after it, and the failure is this command's.
    g.setWriteState(status, 0);
    return g.takeWriteStatus();
}

}  // namespace pclxl

// --- The generator's handlers ------------------------------------------------------------

uint16_t GKorval::onDocumentStart(GDocumentStart& command) { return pclxl::xlDocumentStart(*this, command); }
uint16_t GKorval::onDocumentEnd(GDocumentEnd& command) { return pclxl::xlDocumentEnd(*this, command); }
uint16_t GKorval::onPageStart(GPageStart& command) { return pclxl::xlPageStart(*this, command); }
uint16_t GKorval::onPageEnd(GPageEnd& command) { return pclxl::xlPageEnd(*this, command); }
uint16_t GKorval::onJobAbort(GJobAbort& command) { return pclxl::xlJobAbort(*this, command); }
uint16_t GKorval::onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) {
    return pclxl::xlManualDuplexFirstHalf(*this, command);
}
uint16_t GKorval::onPassThrough(GPassThroughCommand& command) { return pclxl::xlPassThrough(*this, command); }
