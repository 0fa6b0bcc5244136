// The job and page frame of the PostScript generator: document start and
// end, page start and end, abort, application PostScript passed through and
// the header-download request; the switch between the driver's coordinates
// and the application's.
#include <array>
#include <string>

#include "driver/driver_ids.h"
#include "framework/association_lookup.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/color_smart_attribute.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/persistent_composite.h"
#include "framework/value_attribute.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/download_header_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/job_abort.h"
#include "graphics/pass_through_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/transform_attribute.h"
#include "driver/device.h"
#include "fonts/download_list.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"
#include "platform/unicode.h"
#include "postscript/post_script.h"
#include "postscript/ps_members.h"
#include "postscript/ps_fonts.h"
#include "postscript/ps_frame.h"
#include "postscript/ps_settings.h"
#include "postscript/ps_type1.h"

namespace postscript {

namespace {

using framework::findSetting;
using framework::findSettingValue;
using framework::settingValueOr;
using pipeline::jobSettings;
using pipeline::markPending;
using pipeline::pageSettings;

// The entry of the dither list for the job's resolution, else its last.
const GDitherMatrix* ditherEntry(GObject* configuration, uint16_t resolutionX) {
    GObject* list = findSetting(configuration, pipeline::setting::kDitherMatrices);
    auto* persistent = dynamic_cast<MPersistentComposite*>(list);
    auto* attributes = persistent ? nullptr : dynamic_cast<GAttributeComposite*>(list);
    if (!persistent && !attributes) return nullptr;
    const GDitherMatrix* last = nullptr;
    for (uint32_t i = 0; i < list->entries(); ++i) {
        const auto* matrix = dynamic_cast<const GDitherMatrix*>(persistent ? persistent->at(i) : attributes->at(i));
        if (!matrix) continue;
        if (matrix->resolutionX() == resolutionX) return matrix;
        last = matrix;
    }
    return last;
}

// The six page set-up lines of the colour-smart choices: per kind of
// object, the colour map's line (list 537) and the halftone's (list 533).
void colourSmartLines(GPostScript& g, GPslibContext& ps, GObject* job) {
    if (!findSetting(job, objectid::kColorSmartSettings)) return;
    const int16_t pages = settingValueOr(job, objectid::kColorSmartSelector, 0);
    const bool first = postScriptMembers(g).pageCounter == 0;
    const uint32_t id = (first && pages == 10) || (!first && pages == 9) ? objectid::kColorSmartAlternate
                                                                          : objectid::kColorSmartSettings;
    const auto* choices = dynamic_cast<const GColorSmartAttribute*>(findSetting(job, id));
    if (!choices) return;
    std::array<std::string, 6> lines;
    for (int kind = 0; kind < 3; ++kind) {
        for (int column = 0; column < 2; ++column) {
            uint8_t value = 0;
            if (!choices->setting(kind, column, value)) continue;
            const uint32_t list = column == 0 ? objectid::kColorMapCodeList : objectid::kHalftoneCodeList;
            lines[size_t(kind * 2 + column)] = framework::findAssociatedString(list, g.configuration(), value).data();
        }
    }
    ps.setPageSetupLines(lines);
}

}  // namespace

void sendFontProcedures(GPostScript& g, GPslibContext& ps, bool encodings) {
    GPostScriptMembers& m = postScriptMembers(g);
    // The Type 3 and Type 42 font procedures that application PostScript
    // may call on, and the encoding tables of printer-font text. Made in
    // global VM, as the fonts that hold the procedures' parts are.
    std::string text = "currentglobal true setglobal\r\n";
    text += procsetTable()[kProcsetStandard].name;
    text += " begin\r\n";
    text += fontProcedureSets();
    if (encodings) text += allMappingsLines();
    text += "\r\n end setglobal\r\n";
    ps.writeString(text);
    m.t3PrologSent = 1;
    m.t42PrologSent = 1;
}

namespace {

// The DSC header and prolog: at the first page, or at the end of a
// document that has none, so that even an empty job is a whole document.
void beginDocumentOutput(GPostScript& g, GPslibContext& ps, GObject* job) {
    GPostScriptMembers& m = postScriptMembers(g);
    int16_t extended = 0;
    if (findSettingValue(job, driver::kAttrMarginsSwitch, extended) && extended >= 0)
        ps.setExtendedPrintArea(extended != 0 ? 1 : 0);
    ps.beginDocument(m.controlDBefore != 0);
    m.drawingMode = 1;
}

}  // namespace

uint16_t psDocumentStart(GPostScript& g, GDocumentStart& command) {
    GPslibContext* ps = g.context();
    // Without its context every command of the job would be dropped while
    // the job reports success: refuse the job instead.
    if (!ps) return kStatusNoContext;
    if (const uint16_t status = g.GPdlPeripheral::onDocumentStart(command)) return status;
    // A new job on a new channel: a failure of an earlier one is over, and
    // nothing of its document state carries over.
    g.rearmOutput();
    ps->startJob();
    GPostScriptMembers& m = postScriptMembers(g);
    GObject* job = jobSettings(g);
    const GDevice* device = g.jobDevice();
    const uint32_t flags = device ? device->devModeFlags() : 0;
    m.keepApplicationState = (flags & kFlagKeepApplicationState) ? 1 : 0;
    m.deviceFontsOnly = (flags & kFlagDeviceFontsOnly) ? 1 : 0;

    DocumentInputs in;
    in.job = job;
    in.configuration = g.configuration();
    in.deviceFontsOnly = m.deviceFontsOnly != 0;
    in.fontDownloadDefault = device && device->printerFontDownloadDefault() != 0;
    in.printerDoesLayout = device && device->printerDoesPageLayout() != 0;
    const JobChoices choices = applyDocumentSettings(*ps, in);
    m.raw = choices.raw;
    if (!m.raw) {
        RWCString title;
        wideToNarrow(command.documentName(), title);
        ps->setTitle(title.data());
    }
    m.colour = choices.colour;
    m.smoothing = choices.smoothing;
    m.preRenderingEnhance = choices.preRenderingEnhance;
    m.ascii85 = choices.ascii85;
    m.textDownloadMode = choices.textDownloadMode;
    m.trueTypeHandling = choices.trueTypeHandling;
    m.resolutionX = choices.resolutionX;
    m.resolutionY = choices.resolutionY;
    m.controlDBefore = settingValueOr(job, setting::kControlDBefore, 0) == 1 ? 1 : 0;
    m.controlDAfter = settingValueOr(job, setting::kControlDAfter, 0) == 1 ? 1 : 0;
    m.ditherEntry = ditherEntry(g.configuration(), m.resolutionX);

    m.lastPaperSource = -1;
    m.sideCount = 0;
    m.lastMediaType = RWCString();
    m.firstPagePending = 1;
    m.pageCounter = 0;
    m.drawingMode = 0;
    m.driverMatrixKept = 0;
    m.coordinateSwitching = 0;
    m.t1PrologSent = m.t3PrologSent = m.t42PrologSent = 0;
    m.pageMedia = nullptr;
    m.pathDepth = m.clipPathActive = m.scanLinesActive = 0;
    m.arcDirection = -1;
    markPending(job);
    g.enterDocument();
    return g.takePendingStatus();
}

uint16_t psPageStart(GPostScript& g, GPageStart& command) {
    if (const uint16_t status = g.GPdlPeripheral::onPageStart(command)) return status;
    GPslibContext* ps = g.context();
    if (!ps) return kStatusNoContext;
    GPostScriptMembers& m = postScriptMembers(g);
    if (m.pageCounter > 0) {
        if (const uint16_t status = g.restartChannelDocument()) return status;
    }
    g.refreshGraphicsState();
    m.fontSelection.clear();
    GObject* page = pageSettings(g);
    GObject* job = jobSettings(g);
    if (!m.raw) {
        PreviousPage previous;
        previous.paperSource = m.lastPaperSource;
        previous.sides = m.sideCount;
        previous.mediaType = m.lastMediaType.data();
        applyPageSettings(*ps, page, job, g.configuration(), previous, command.payload());
        m.lastPaperSource = int16_t(previous.paperSource);
        m.sideCount = previous.sides;
        m.lastMediaType = RWCString(previous.mediaType.c_str());
    }
    m.pageMedia = pageMedia(page, job);
    colourSmartLines(g, *ps, job);
    ++m.pageCounter;
    if (m.firstPagePending) {
        if (m.raw) m.drawingMode = 2;
        else beginDocumentOutput(g, *ps, job);
        m.firstPagePending = 0;
    }
    if (!m.raw) {
        ps->beginPage();
        // Every page starts in its own default coordinates (the page
        // set-up's gsave holds them); the driver's are set below.
        m.drawingMode = 0;
        m.driverMatrixKept = 0;
    }
    markPending(page);
    g.enterPage();
    // The page's transform at once, so application PostScript meets the
    // same coordinates whether or not the driver drew before it.
    // (The handler answers, and so takes, any failure pending from the
    // page start's writes: it is the page start's to answer.)
    if (!m.raw) {
        if (GTransformAttribute* transform = g.pageTransform(); transform && transform->isEnabled()) {
            if (const uint16_t status = g.onTransformAttribute(*transform)) return status;
        }
    }
    return g.takePendingStatus();
}

uint16_t psPageEnd(GPostScript& g, GPageEnd&) {
    g.enterDocument();
    GPostScriptMembers& m = postScriptMembers(g);
    if (GPslibContext* ps = g.context()) {
        ps->finishPassThrough();
        if (!m.raw) {
            ps->endPage();
        }
        ps->flush();
    }
    m.pageMedia = nullptr;
    m.fontSelection.clear();
    g.setCompositeDepth(0);
    g.setBuildingClipPath(0);
    return g.takePendingStatus();
}

uint16_t psDocumentEnd(GPostScript& g, GDocumentEnd&) {
    g.enterIdle();
    GPostScriptMembers& m = postScriptMembers(g);
    if (GDownloadList* list = g.downloadList()) list->releaseAll();
    if (GPslibContext* ps = g.context()) {
        ps->finishPassThrough();
        if (!m.raw && m.firstPagePending) {
            beginDocumentOutput(g, *ps, jobSettings(g));
            m.firstPagePending = 0;
        }
        if (!m.raw) ps->endDocument(m.controlDAfter != 0);
        ps->flush();
    }
    g.setDocumentStarted(0);
    m.drawingMode = 0;
    m.driverMatrixKept = 0;
    m.fontSelection.clear();
    return g.releaseDocumentChannel(g.takePendingStatus());
}

uint16_t psJobAbort(GPostScript& g, GJobAbort& command) {
    g.enterIdle();
    GPostScriptMembers& m = postScriptMembers(g);
    if (g.isDocumentStarted()) {
        if (GDownloadList* list = g.downloadList()) list->releaseAll();
        if (GPslibContext* ps = g.context()) ps->flush();
        m.pageMedia = nullptr;
        m.fontSelection.clear();
        g.clearJobFlags();
    }
    m.drawingMode = 0;
    m.driverMatrixKept = 0;
    if (const uint16_t status = g.GPdlPeripheral::onJobAbort(command)) return status;
    return g.takePendingStatus();
}

uint16_t psPassThrough(GPostScript& g, GPassThroughCommand& command) {
    if (command.targetClassId() != classid::GPostScript) return 0;
    GPslibContext* ps = g.context();
    if (!ps) return kStatusNoContext;
    GPostScriptMembers& m = postScriptMembers(g);
    // The font procedures are defined before the application's data may
    // open a save level that would take them away at its restore.
    if (!m.raw && !(m.t3PrologSent && m.t42PrologSent)) sendFontProcedures(g, *ps, false);
    if (!m.raw && !m.t1PrologSent) sendType1Procedures(g, *ps);
    g.setDrawingMode(2);
    ps->flush();
    const uint16_t length = command.data() ? command.length() : 0;
    if (length == 0) return g.takePendingStatus();
    if (m.raw) {
        GOutputChannel* channel = g.outputChannel();
        // After a failed write nothing more goes out, as for the driver's
        // own bytes, and the failure was answered once already.
        if (!channel || !g.outputUsable()) return g.takePendingStatus();
        uint32_t written = 0;
        const uint16_t status = channel->writeBytes(command.data(), length, &written);
        if (status) g.setWriteState(status, 0);
        ps->notePassedThrough(command.data()[length - 1]);
        // The graphics state the data may have changed is unknown now.
        // Deviation: emptied but for the page's placement on the sheet, as
        // after the application's data below: emptied whole, the next
        // graphic's bundle held the only transform and the next page
        // placed on the same sheet was drawn in this one's place.
        g.forgetGraphicsState();
        return g.takePendingStatus();
    }
    ps->writePassThrough(command.data(), length, m.controlDBefore || m.controlDAfter);
    // What the driver last set may be gone: the data may change the
    // graphics state, and its restore of a save made in earlier data takes
    // back the pens and brushes the driver defined since. They go again
    // before its next drawing, the page's placement on the sheet first.
    g.forgetGraphicsState();
    return g.takePendingStatus();
}

uint16_t psDownloadHeader(GPostScript& g, GDownloadHeaderCommand& command) {
    GPslibContext* ps = g.context();
    if (!ps) return kStatusNoContext;
    GPostScriptMembers& m = postScriptMembers(g);
    if (command.kind() == kDownloadHeaderAgain) {
        ps->sendProcset(kProcsetStandardAgain);
        return g.takePendingStatus();
    }
    ps->sendProcset(kProcsetStandard);
    if (m.raw && !(m.t3PrologSent && m.t42PrologSent)) sendFontProcedures(g, *ps, true);
    return g.takePendingStatus();
}

// --- Coordinates ------------------------------------------------------------------------

namespace {

// Deviation: with the application's state kept, the way back sets the
// driver's matrix again after its grestore. Application data that opens a
// save level and closes it in later data (the save kept in a name) makes
// that grestore restore the state the save kept, the application's, not
// the driver's gsave: the driver then drew in the application's points,
// off the page. The matrix goes in userdict (local VM, as the matrix is),
// before the gsave, so a restore of a later save leaves it as it was.
constexpr const char* kKeepDriverMatrix = "userdict /QVDriverMatrix matrix currentmatrix put\r";
constexpr const char* kDriverMatrixBack = "userdict /QVDriverMatrix get setmatrix\r";

// The paper the page's drawing is laid out on: the page's drawn media,
// else the page's media as printed (a job from before the drawn media was
// kept, a pipeline without the device).
// Deviation: the application's PostScript is placed from the drawn page's
// corner, not from the media the page is printed on: a layout filter puts
// its sheet's paper there (fit, N-up and booklet on other paper), and the
// application's marks landed away from the page's own drawing by the
// difference of the two papers' heights.
const GMedia* drawnPageMedia(GPostScript& g) {
    const GPostScriptMembers& m = postScriptMembers(g);
    if (const auto* drawn = dynamic_cast<const GMedia*>(findSetting(pageSettings(g), driver::kAttrDrawnPageMedia)))
        return drawn;
    return m.pageMedia;
}

}  // namespace

void psSetDrawingMode(GPostScript& g, int32_t mode) {
    GPostScriptMembers& m = postScriptMembers(g);
    if (mode == m.drawingMode) return;
    GPslibContext* ps = g.context();
    if (!ps) return;
    // Application data may select any font.
    if (mode == 2) m.fontSelection.clear();
    const double rx = m.resolutionX ? m.resolutionX : 600.0;
    const double ry = m.resolutionY ? m.resolutionY : 600.0;
    const bool transforms = m.raw != 2 && m.coordinateSwitching;
    if (mode == 2 && m.drawingMode != 0) {
        // The media's size and printable origin in dots place the
        // application's page (origin bottom left, y up, points) on the
        // driver's (origin at the printable area's top left, y down, dots).
        // Without a media description the page is the size asked for in
        // points (Letter when nothing was asked), printable from its corner.
        double height = (ps->pageHeight ? ps->pageHeight : 792) * ry / 72.0, left = 0, top = 0;
        if (const GMedia* media = drawnPageMedia(g)) {
            height = media->size().height();
            left = media->imageableOrigin().x();
            top = media->imageableOrigin().y();
        }
        m.applicationOriginX = -left;
        m.applicationOriginY = height - top;
    }
    if (mode == 2 && m.keepApplicationState) {
        ps->writeString(kKeepDriverMatrix);
        m.driverMatrixKept = 1;
    }
    if (mode == 2 && m.drawingMode == 0) {
        // Still in the page's own coordinates: nothing to switch; the state
        // kept for the application is still bracketed, as the way back
        // restores it.
        m.coordinateSwitching = 1;
        if (m.keepApplicationState) ps->writeString("gsave\r");
    } else if (mode == 2) {
        if (m.keepApplicationState) ps->writeString("gsave\r");
        // Deviation: the application's data starts on the whole page with
        // the application's state not kept too, not only with it kept: the
        // clip the driver last set (a clip rectangle or path of its own
        // drawing) would otherwise cut the application's marks, which the
        // application drew for a page without it. The driver's state is
        // taken as lost after the data (psPassThrough), so its next
        // drawing sets its clip again.
        if (m.keepApplicationState || !m.raw) ps->writeOperator(op("Y"), true);
        if (transforms) {
            ps->writeReal(m.applicationOriginX);
            ps->writeReal(m.applicationOriginY);
            ps->writeOperator(op("AE"), true);
            ps->writeReal(rx / 72.0);
            ps->writeReal(-(ry / 72.0));
            ps->writeOperator(op("AC"), true);
        }
        if (m.raw) ps->closeProcset(kProcsetStandard);
    } else if (mode == 1 && m.drawingMode == 2) {
        ps->finishPassThrough();
        if (m.raw) ps->openProcset(kProcsetStandard);
        if (m.keepApplicationState) {
            ps->writeString("grestore\r");
            if (m.driverMatrixKept) ps->writeString(kDriverMatrixBack);
            m.driverMatrixKept = 0;
        } else if (transforms) {
            ps->writeReal(72.0 / rx);
            ps->writeReal(-(72.0 / ry));
            ps->writeOperator(op("AC"), true);
            ps->writeReal(-m.applicationOriginX);
            ps->writeReal(-m.applicationOriginY);
            ps->writeOperator(op("AE"), true);
        }
    }
    m.drawingMode = mode;
}

}  // namespace postscript

// --- The generator's handlers ------------------------------------------------------------

uint16_t GPostScript::onDocumentStart(GDocumentStart& command) { return postscript::psDocumentStart(*this, command); }
uint16_t GPostScript::onDocumentEnd(GDocumentEnd& command) { return postscript::psDocumentEnd(*this, command); }
uint16_t GPostScript::onPageStart(GPageStart& command) { return postscript::psPageStart(*this, command); }
uint16_t GPostScript::onPageEnd(GPageEnd& command) { return postscript::psPageEnd(*this, command); }
uint16_t GPostScript::onJobAbort(GJobAbort& command) { return postscript::psJobAbort(*this, command); }
uint16_t GPostScript::onPassThrough(GPassThroughCommand& command) { return postscript::psPassThrough(*this, command); }
uint16_t GPostScript::onDownloadHeader(GDownloadHeaderCommand& command) {
    return postscript::psDownloadHeader(*this, command);
}
void GPostScript::setDrawingMode(int32_t mode) { postscript::psSetDrawingMode(*this, mode); }
