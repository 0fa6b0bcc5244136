#include "postscript/ps_settings.h"

#include "driver/driver_ids.h"
#include "framework/association_lookup.h"
#include "framework/media.h"
#include "framework/selection_string.h"
#include "framework/value_attribute.h"
#include "pipeline/pipeline_ids.h"

namespace postscript {

using framework::findSetting;
using framework::findSettingValue;
using framework::settingValueOr;

namespace {

constexpr int16_t kMissing = INT16_MIN;

int16_t valueOf(GObject* tree, uint32_t id) { return settingValueOr(tree, id, kMissing); }

// Points of a length in dots, rounded.
uint16_t points(int32_t dots, uint16_t resolution) {
    if (resolution == 0 || dots <= 0) return 0;
    return uint16_t((int64_t(dots) * 72 * 2 + resolution) / (2 * int64_t(resolution)));
}

}  // namespace

JobChoices applyDocumentSettings(DocumentState& state, const DocumentInputs& in) {
    JobChoices choices;
    GObject* job = in.job;
    // The value itself is kept: mode 2 is raw mode without the coordinate
    // transforms around application data.
    const int16_t rawMode = valueOf(job, driver::kAttrChannelMode);
    choices.raw = rawMode == kMissing ? 0 : rawMode;
    if (!choices.raw) state.setDeferredMediaSelection(1);

    const int16_t errorHandler = valueOf(job, setting::kErrorHandler);
    if (errorHandler != kMissing) state.setErrorHandler(errorHandler == 1 ? 1 : 0);
    const int16_t colourMode = valueOf(job, driver::kAttrSurfaceColor);
    if (colourMode != kMissing) {
        state.cmykModel = colourMode == 0 ? 1 : 0;
        choices.colour = colourMode == 0 ? 1 : 0;
    }
    const int16_t line1 = valueOf(job, driver::kAttrSetupLine1);
    if (line1 != kMissing)
        state.setSetupLine1(framework::findAssociatedString(setting::kSetupLine1List, in.configuration, line1).data());
    const int16_t line2 = valueOf(job, driver::kAttrSetupLine2);
    if (line2 != kMissing)
        state.setSetupLine2(framework::findAssociatedString(setting::kSetupLine2List, in.configuration, line2).data());
    state.mirror = valueOf(job, setting::kMirror) == 1 ? 1 : 0;
    if (valueOf(job, setting::kNegative) == 1) {
        state.negative = 1;
        state.setSetupLine1("<< /CMYKInkSet 0 >> setpagedevice");
        state.setSetupLine2("<< /SpotColorMatching false >> setpagedevice");
        state.cmykModel = 0;
        choices.colour = 0;
    }
    // A setting the printer leaves out leaves its entry as it stands.
    const int16_t asciiData = valueOf(job, setting::kAsciiData);
    if (asciiData != kMissing) state.binary = (asciiData == 0 && !choices.raw) ? 1 : 0;
    // Deviation: a printer that leaves 580 out has its data in ASCII85, the
    // setting's default (the generator's own flag of the same setting
    // defaults to it), where the entry would stay at the context's 0 and
    // the data go as ASCIIHex: one setting left out read as two defaults,
    // and a printer without it printed otherwise than one holding it at
    // its default.
    const int16_t ascii85 = valueOf(job, setting::kAscii85);
    state.ascii85 = ascii85 == kMissing || ascii85 == 1 ? 1 : 0;
    if (valueOf(job, driver::kAttrNoRenderingSetup) == 1) {
        state.setRenderingSetup(0);
    } else {
        state.setRenderingSetup(1);
        const int16_t angle = valueOf(job, driver::kAttrScreenAngle);
        const int16_t frequency = valueOf(job, driver::kAttrScreenFrequency);
        if (angle != kMissing) state.screenAngle = uint16_t(angle);
        if (frequency != kMissing) state.screenFrequency = uint16_t(frequency);
    }
    const int16_t trueType = valueOf(job, driver::kAttrTrueTypeMode);
    if (in.deviceFontsOnly)
        choices.trueTypeHandling = 1;
    else if (trueType == 0)
        choices.trueTypeHandling = in.fontDownloadDefault ? 1 : 8;
    else if (trueType == 2)
        choices.trueTypeHandling = 2;
    else
        choices.trueTypeHandling = 1;
    const int16_t textMode = valueOf(job, driver::kAttrTrueTypeOption);
    if (textMode != kMissing) choices.textDownloadMode = textMode;

    GObject* group = findSetting(job, objectid::kResolutionGroup);
    int16_t x = 0, y = 0;
    if (group && findSettingValue(group, objectid::kResolutionX, x) && findSettingValue(group, objectid::kResolutionY, y) &&
        x > 0 && y > 0) {
        choices.resolutionX = uint16_t(x);
        choices.resolutionY = uint16_t(y);
    }
    state.setResolution(choices.resolutionX, choices.resolutionY);
    choices.preRenderingEnhance = valueOf(job, objectid::kResolutionMode) == 2 ? 1 : 0;
    state.setPreRenderingEnhance(choices.preRenderingEnhance ? 2 : 1);
    state.setEconoMode(settingValueOr(job, pipeline::setting::kEconomyMode, 0));
    if (in.printerDoesLayout) state.tumbleSwap = 1;
    state.setDuplex(settingValueOr(job, driver::kAttrDuplex, 0));
    state.setPostRenderingEnhance(settingValueOr(job, pipeline::setting::kResolutionEnhancement, 4));
    const int16_t copies = settingValueOr(job, driver::kAttrDocumentCopies, 1);
    state.setNumCopies(copies);
    state.setCollate(copies > 1 ? 1 : 0);
    // Left out, smoothing and the run-length images keep their defaults
    // (on): a printer without them printed pattern brushes at a quarter of
    // their size and sent its images uncompressed.
    const int16_t smoothing = valueOf(job, pipeline::setting::kPatternScaling);
    if (smoothing != kMissing) choices.smoothing = smoothing == 1 ? 1 : 0;
    if (ascii85 != kMissing) choices.ascii85 = ascii85 != 0 ? 1 : 0;
    return choices;
}

GMedia* pageMedia(GObject* page, GObject* job) {
    if (auto* media = dynamic_cast<GMedia*>(findSetting(page, driver::kAttrPageMedia))) return media;
    return dynamic_cast<GMedia*>(findSetting(job, driver::kAttrPageMedia));
}

void applyPageSettings(DocumentState& state, GObject* page, GObject* job, GObject* configuration,
                       PreviousPage& previous, GObject* own) {
    state.setOrientation(uint8_t(framework::orientationCode(settingValueOr(page, objectid::kOrientation, 0))));
    // A page's own duplex (its page start carries one only when it differs
    // from the document's; the page settings keep an earlier page's); the
    // next page without one goes back to the document's. Left at the
    // document's, a simplex page printed on the back of the page before it.
    // On the back of a sheet the sheet's binding stays (only simplex ends
    // the sheet there); a simplex page takes a sheet of its own.
    if (state.duplex.value == 0 && (previous.sides & 1)) ++previous.sides;
    const int16_t pageDuplex = valueOf(own, driver::kAttrDuplex);
    const int16_t duplex = pageDuplex != kMissing ? pageDuplex : settingValueOr(job, driver::kAttrDuplex, 0);
    if (duplex != state.duplex.value && (duplex == 0 || (previous.sides & 1) == 0)) state.setDuplex(duplex);
    // A page's own copies hold for that page alone: the next page that says
    // 1 goes back to the document's copies (the page device keeps what was
    // set last, and every later page was printed as often).
    // A sheet is printed as often as its first side asks: a back keeps its
    // front's copies, as it keeps its binding (the printer cannot repeat
    // one side of a sheet and not the other).
    const bool backSide = state.duplex.value != 0 && (previous.sides & 1) != 0;
    const int16_t copies = backSide ? kMissing : valueOf(page, driver::kAttrPageCopies);
    if (copies != kMissing && copies > 1) {
        state.setNumCopies(copies);
        state.setCollate(0);
    } else if (copies == 1) {
        const int16_t documentCopies = settingValueOr(job, driver::kAttrDocumentCopies, 1);
        if (documentCopies > 0 && state.numCopies.value != documentCopies) {
            state.setNumCopies(documentCopies);
            state.setCollate(documentCopies > 1 ? 1 : 0);
        }
    }
    ++previous.sides;

    const int16_t source = valueOf(page, driver::kAttrFirstTray);
    if (source != kMissing && source != previous.paperSource) {
        previous.paperSource = source;
        uint16_t code = 0;
        const bool known = framework::findAssociatedValue(driver::setting::kTrayMap, configuration, source, code);
        if (known && code == 0xFD) {
            state.setMediaPosition(3);
            state.setManualFeed(1);
        } else if (known && code != 0xFE && code != 0xFF) {
            state.setMediaPosition(code);
            state.setManualFeed(0);
        }
    }

    GMedia* media = pageMedia(page, job);
    if (media) {
        const std::string type = media->mediaType().data();
        if (type != previous.mediaType) {
            previous.mediaType = type;
            state.setMediaType(type);
        }
    }
    const int16_t rotates = valueOf(page, setting::kLandscapeRotates);
    if (rotates != kMissing && rotates != 0) {
        // The paper's code in the paper list (a value, or a selection
        // string's code): a paper the list lacks, or one whose code is past
        // the printer's own selections, lets a landscape page turn.
        GObject* entry =
            media ? framework::findAssociatedEntry(driver::setting::kPaperList, configuration, media->paperId()) : nullptr;
        int16_t code = 0;
        if (!entry || !framework::settingValue(entry, code) || static_cast<uint16_t>(code) > framework::kLastSelectionCode)
            state.landscapeRotates = 1;
    }
    uint16_t width = 612, height = 792;
    if (media) {
        const uint16_t w = points(media->size().width(), media->resolutionX());
        const uint16_t h = points(media->size().height(), media->resolutionY());
        if (w > 0 && h > 0) {
            width = w;
            height = h;
        }
    }
    state.setPageSize(width, height);
}

}  // namespace postscript
