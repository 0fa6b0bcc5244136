#include "driver/device.h"

#include "classlib/native_routines.h"
#include "driver/driver_ids.h"
#include "fonts/font_repository.h"
#include "fonts/ftdtabse.h"
#include "framework/attribute_composite.h"
#include "framework/binary_data.h"
#include "framework/capabilities.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/framework_ids.h"
#include "framework/imageable_area.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/object_iterator.h"
#include "framework/object_ptr.h"
#include "framework/range_attribute.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/job_abort.h"
#include "graphics/no_command.h"
#include "graphics/pass_through_command.h"
#include "graphics/path_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/transform_attribute.h"
#include "pipeline/composite_children.h"
#include "pipeline/peripheral.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "platform/os_factory.h"
#include "runtime/heap.h"

using namespace driver;

namespace {

using framework::findSetting;
GValueAttribute* valueAttribute(GObject* tree, uint32_t id) { return framework::findValueAttribute(tree, id); }
using framework::findValue;
using framework::valueOr;

// Sets the value attribute with that id in the composite, inserting one
// when it has none (so repeated writes never leave a stale copy in front).
void putValue(GObject* composite, uint32_t id, int16_t value) {
    if (!composite) return;
    if (GValueAttribute* v = valueAttribute(composite, id)) {
        v->setValue(value);
        return;
    }
    composite->insert(new GValueAttribute(value, id));
}

// Inserts a deep copy of the attribute (when there is one) unless the set
// already holds that id: the set's own attribute wins, as the first one
// found always does.
void insertCopy(GObject& set, GObject* attribute) {
    if (!attribute || set.findById(attribute->id())) return;
    if (GObject* copy = attribute->deepCopy()) set.insert(copy);
}

// A new state holding deep copies of the group's children.
GState* stateFromGroup(GObject* group, uint32_t id) {
    auto* state = new GState(id);
    if (!state || !group || !group->asComposite()) return state;
    pipeline::OwnedIterator it(group->createIterator());
    if (!it) return state;
    while (it->advance())
        if (GObject* child = it->current())
            if (GObject* copy = child->deepCopy()) state->insert(copy);
    return state;
}

GAttributeComposite* asGroup(GObject* object) {
    return object && object->isKindOf(classid::GAttributeComposite) ? static_cast<GAttributeComposite*>(object)
                                                                      : nullptr;
}

// The resolution (323, 324 of group 249) and orientation (265) of a set.
void resolutionOf(GObject* set, int& xdpi, int& ydpi) {
    GObject* group = findSetting(set, objectid::kResolutionGroup);
    xdpi = valueOr(group, objectid::kResolutionX, framework::kDefaultMediaResolution);
    ydpi = valueOr(group, objectid::kResolutionY, framework::kDefaultMediaResolution);
}

uint16_t dpi(int value) { return value > 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0; }

// The user form with that paper id in list 276, or null.
GCustomMediaSize* userForm(GObject* settings, int32_t paperId) {
    GObject* list = findSetting(settings, platform::kUserForms);
    if (!list || !list->asComposite()) return nullptr;
    GCustomMediaSize* found = nullptr;
    pipeline::OwnedIterator it(list->createIterator());
    while (it && !found && it->advance()) {
        auto* form = dynamic_cast<GCustomMediaSize*>(it->current());
        if (form && form->paperId() == paperId) found = form;
    }
    return found;
}

}  // namespace

// --- Life -------------------------------------------------------------------------------------

GDevice::GDevice() : scale_{GReal(int32_t{1}), GReal(int32_t{1})}, pdlClassId_(kAnyPdlClassId),
                     layoutFlags_(kLayoutNotAsked) {
    fontDatabase_ = new GFontDatabase(this);
    if (GOSFactory* os = GOSFactory::instance()) fontDownloadTable_ = os->createFontDownloadTable(this);
}

GDevice::~GDevice() {
    dropFontDownloadTable();
    delete fontDatabase_;
    framework::releaseObject(scaledDocumentState_);
    clearPaths();
}

GDevice* GDevice::device() { return this; }

void GDevice::dropFontDownloadTable() {
    delete fontDownloadTable_;
    fontDownloadTable_ = nullptr;
}

void GDevice::dropFontDatabase() {
    delete fontDatabase_;
    fontDatabase_ = nullptr;
}

void GDevice::reset(GPrinterIdentity* identity) {
    GPrinterData::reset(identity);
    aborted_ = 0;
    firstPageOverride_ = 0;
    if (resetChainMark_) {
        if (GPeripheral* root = rootChain()) root->reset();
        resetChainMark_ = 0;
    }
    loadJobSettings();
    documentStartPending_ = 0;
    documentStarted_ = 0;
    documentName_ = RWWString();
    jobPortName_ = RWWString();
    // A new job, a new font database (the old one's files go with it).
    delete fontDatabase_;
    fontDatabase_ = new GFontDatabase(this);
    // After the job set-up: a kept device starts without a surface choice.
    monochromeSurface_ = 0;
    surfaceColorMode_ = 0;
    pageScaled_ = 0;
    framework::releaseObject(scaledDocumentState_);
    scaledDocumentState_ = nullptr;
}

void GDevice::releaseJobResources() {
    GPrinterData::releaseJobResources();
    state_ = 0;
    channelMode_ = 0;
    ignoreOutput_ = 0;
    if (fontDatabase_) fontDatabase_->release();
    framework::releaseObject(scaledDocumentState_);
    scaledDocumentState_ = nullptr;
    bundleCache_.reset();
    lastCap_ = -1;
}

// --- Settings ---------------------------------------------------------------------------------

GAttributeComposite* GDevice::settingsGroup(uint32_t group) const {
    GAttributeComposite* root = settingsRoot();
    return root ? asGroup(root->findById(group)) : nullptr;
}

int GDevice::valueOf(uint32_t group, uint32_t id, int fallback) const {
    GValueAttribute* v = valueAttribute(settingsGroup(group), id);
    return v ? v->value() : fallback;
}

int GDevice::setValue(uint32_t group, uint32_t id, int16_t value) {
    GAttributeComposite* g = settingsGroup(group);
    if (!g) return 0;
    putValue(g, id, value);
    return 1;
}

GPeripheral* GDevice::rootChain() const { return dynamic_cast<GPeripheral*>(rootPeripheral()); }

GPrinter* GDevice::chainPrinter() const {
    GPeripheral* root = rootChain();
    if (auto* printer = dynamic_cast<GPrinter*>(root)) return printer;
    auto* chain = dynamic_cast<GPeripheralComposite*>(root);
    for (uint32_t i = chain ? chain->childCount() : 0; i-- > 0;)
        if (auto* printer = dynamic_cast<GPrinter*>(chain->childAt(i))) return printer;
    return nullptr;
}

GCapabilities* GDevice::capability(uint32_t entry) const {
    GObject* records = findSetting(printerConfiguration(), kCapabilityRecords);
    return dynamic_cast<GCapabilities*>(findSetting(records, entry));
}

// --- Job set-up -------------------------------------------------------------------------------

int GDevice::loadJobSettings() {
    GAttributeComposite* job = settingsGroup(kJobGroup);
    const uint32_t flags = devModeFlags();
    const bool haveCapabilities = findSetting(printerConfiguration(), kCapabilityRecords) != nullptr;

    // 1. A fresh job.
    state_ = 0;
    channelMode_ = 0;
    ignoreOutput_ = 0;
    documentStartPending_ = 0;
    documentStarted_ = 0;
    capStyle_ = defaultCapStyle_;
    joinStyle_ = defaultJoinStyle_;
    miterLimit_ = defaultMiterLimit_;

    // 2. Text.
    textFlag_ = valueOr(job, kAttrTextFlag, 0) == 1;
    printTextInBlack_ = valueOr(job, kAttrTextInBlack, 0) == 1;

    // 3. The page language.
    GPeripheral* language = pageLanguagePeripheral();
    pdlClassId_ = language ? static_cast<uint16_t>(language->isA()) : kAnyPdlClassId;
    isPostScript_ = language && language->isKindOf(classid::GPostScript);
    isPclXl_ = language && language->isKindOf(classid::GKorval);
    layoutFlags_ = kLayoutNotAsked;

    // 4. Raw pass-through.
    passThroughAllowed_ = 0;
    if (haveCapabilities) {
        GCapabilities* refused = capability(kCapPassThrough);
        passThroughAllowed_ = refused && refused->hasCapability(kCapBitNoPassThrough) ? 0 : 1;
        if (passThroughAllowed_ && isPclXl_) {
            GOSFactory* os = GOSFactory::instance();
            passThroughAllowed_ = os && os->printerDataDword(this, RWWString(kPassThroughValue), 0) != 0;
        }
    }

    // 5. TrueType download (PostScript only).
    trueTypeDownloadMode_ = -1;
    trueTypeDownloadOption_ = 0;
    if (isPostScript_) {
        int16_t mode = 0;
        if (findValue(job, kAttrTrueTypeMode, mode)) {
            textFlag_ = 0;
            trueTypeDownloadMode_ = 2;
            if (mode == 0) trueTypeDownloadMode_ = printerFontDownloadDefault() ? 1 : 0;
            if (mode == 1) {
                textFlag_ = 1;
                trueTypeDownloadMode_ = 1;
            }
        }
        int16_t option = 0;
        if (findValue(job, kAttrTrueTypeOption, option) && option >= 0 && option <= 2) trueTypeDownloadOption_ = option;
    }

    // 6. Raster mode.
    const int16_t requested = valueOr(job, kAttrRasterMode, 0);
    if (requested >= kRasterNone && requested <= kRasterAll)
        rasterMode_ = requested;
    else
        rasterMode_ = (flags & kFlagRasterAll) ? kRasterAll : (flags & kFlagRasterGraphics) ? kRasterGraphics : kRasterNone;
    if (rasterMode_ != kRasterAll) {
        GCapabilities* raster = capability(kCapPrinterFeatures);
        const bool lacksA = !raster || !raster->hasCapability(kCapBitPixelPlacement);
        const bool lacksB = !raster || !raster->hasCapability(kCapBitLogicalOps);
        if (((flags & kFlagForceRasterA) && lacksA) || ((flags & kFlagForceRasterB) && lacksB)) rasterMode_ = kRasterAll;
    }

    // 7. The 1-bit surface.
    if (GCapabilities* surface = capability(kCapSurface)) {
        const bool refused = rasterMode_ == kRasterNone ? surface->hasCapability(kCapBitNoMonoVector)
                                                        : surface->hasCapability(kCapBitNoMonoRaster);
        GPeripheral* root = rootChain();
        monochromeSurface_ = refused ? 0 : (root ? root->allowsMonochromeSurface() : 0);
    }

    // 8. Surface colours.
    int16_t color = 0;
    if (findValue(job, kAttrSurfaceColor, color))
        surfaceColorMode_ = color == kColorFull ? kSurfaceColor24 : color == kColorMonochrome ? kSurfaceMono : 0;

    // 9. Extended capabilities.
    extCapsFull_ = 0;
    extCapsBasic_ = 0;
    if (haveCapabilities) {
        GCapabilities* clip = capability(kCapClip);
        extCapsFull_ = clip && clip->hasCapability(kCapBitExtendedFull) ? 1 : 0;
        GCapabilities* extended = capability(kCapExtended);
        if (extended && extended->hasCapability(kCapBitExtendedBasic) && rendersAsRaster(0) == 0 &&
            (!(flags & kFlagBasicExtCapsOff) || extCapsFull_))
            extCapsBasic_ = 1;
        else
            extCapsFull_ = 0;
    }
    if (isPclXl_ && (flags & kFlagPclXlNoExtCaps)) extCapsFull_ = extCapsBasic_ = 0;

    // 10. Page layout in the printer (PostScript).
    printerDoesPageLayout_ = 0;
    if (isPostScript_ && (flags & kFlagPrinterLayout)) {
        const int16_t booklet = valueOr(settingsRoot(), kAttrBooklet, 0);
        printerDoesPageLayout_ = booklet != 0 || valueOr(settingsGroup(kLayoutGroup), kAttrPagesPerSide, 0) != 0;
    }

    // 11. The scale query and the path brackets start again.
    framework::releaseObject(scaledDocumentState_);
    scaledDocumentState_ = nullptr;
    clearPaths();
    pathDefaultMode_ = 1;
    lastCap_ = -1;
    return 0;
}

void GDevice::selectGrayConversion(int mode) {
    GPeripheral* root = rootChain();
    GObject* group = findSetting(root ? root->configuration() : nullptr, kGrayGroup);
    auto* weights = dynamic_cast<GBinaryData*>(findSetting(group, kAttrGrayWeights));
    auto* tables = dynamic_cast<GBinaryData*>(findSetting(group, kAttrGrayTables));
    const auto m = static_cast<uint16_t>(mode == kGrayModeTables || mode == kGrayModeWeights ? mode : kGrayModeDefault);
    grayConversion_ = chooseGrayConversion(m, weights ? weights->data() : nullptr, weights ? weights->length() : 0,
                                           tables ? tables->data() : nullptr, tables ? tables->length() : 0);
}

// --- Pass-through -----------------------------------------------------------------------------

uint16_t GDevice::createPassThrough(const uint8_t* data, uint32_t length, uint16_t target, int withBundle,
                                    int markPending, int direct) {
    // A command holds at most 65535 bytes: longer data goes in pieces.
    constexpr uint32_t kMaxCommandBytes = 0xFFFF;
    uint16_t code = 0;
    uint32_t done = 0;
    do {
        const uint32_t piece = length - done > kMaxCommandBytes ? kMaxCommandBytes : length - done;
        auto* command = new GPassThroughCommand(data ? data + done : nullptr, static_cast<uint16_t>(piece), target, 0);
        if (!command) return status::kNoMemory;
        if (withBundle) {
            auto* bundle = new GGraphicBundle;
            if (bundle) {
                bundle->insert(new GValueAttribute(1, kAttrPassThroughFlag));
                command->setPayload(bundle);
            }
        }
        if (markPending) passThroughPort_.setPending(command);
        code = isPostScript_ && !direct ? submit(command) : submitGraphic(command);
        done += piece;
    } while (!code && done < length);
    return code;
}

int32_t GDevice::enableRecordValue() { return 0; }
int32_t GDevice::reservedQuery(int32_t, int32_t, int32_t) { return 0; }
void GDevice::reservedNotify(int32_t) {}
int32_t GDevice::reportMessage(const RWWString&) { return 0; }
int GDevice::isAborted() { return aborted_; }
RWWString GDevice::jobPort() { return jobPortName_; }

// --- Document and pages -----------------------------------------------------------------------

uint32_t GDevice::firstSheetPages() const {
    GAttributeComposite* document = settingsGroup(kDocumentGroup);
    if (valueOr(document, kAttrDuplex, 0) == 0 || valueOr(document, kAttrBooklet, 0) != 0) return 1;
    int16_t perSide = 0;
    if (findValue(settingsGroup(kLayoutGroup), kAttrPagesPerSide, perSide) && perSide > 0)
        return 2u * static_cast<uint32_t>(perSide);
    return 2;
}

void GDevice::applyFirstSheetRule(GState& set, uint32_t pageNumber) {
    GObject* removed = set.removeById(kAttrPaperId);
    if (!removed) return;
    GMedia* media = nullptr;
    if (auto* paper = dynamic_cast<GValueAttribute*>(removed)) media = paperSize(paper->value());
    if (!media) {
        set.insert(removed);
        return;
    }
    framework::releaseObject(removed);
    media->setId(kAttrPageMedia);
    GAttributeComposite* job = settingsGroup(kJobGroup);
    const bool laterSheet = pageNumber > firstSheetPages() && firstPageOverride_ != 1 &&
                            valueOr(job, kAttrLaterSheetsDiffer, 0) == 1;
    auto* type = dynamic_cast<GStringAttribute*>(findSetting(job, laterSheet ? kAttrLaterMediaType : kAttrFirstMediaType));
    if (type) media->setMediaType(type->value().data());
    if (pageNumber > 0) {
        GPoint16 origin;
        origin.x = media->imageableOrigin().x();
        origin.y = media->imageableOrigin().y();
        set.insert(new GTransformAttribute(0, origin, GRealPoint(GReal(int32_t{1}), GReal(int32_t{1}))));
    }
    // Deviation: a copy of the media goes along as the page's drawn media
    // (kAttrDrawnPageMedia). A layout filter replaces 259 with its sheet's
    // paper, and the PostScript generator placed the application's own
    // PostScript, whose origin is the page's bottom corner, from that
    // sheet's: off by the difference of the two papers' heights (a Letter
    // page fitted to A4, a Legal page on an N-up sheet of Letter).
    if (auto* drawn = new GMedia(*media)) {
        drawn->setId(kAttrDrawnPageMedia);
        set.insert(drawn);
    }
    set.insert(media);
}

void GDevice::forceFitToPaper(GState& set) {
    int xdpi = 0, ydpi = 0;
    resolutionOf(&set, xdpi, ydpi);
    const int16_t orientation = valueOr(&set, objectid::kOrientation, 0);
    const int16_t paperId = valueOr(&set, kAttrPaperId, kLetterPaperId);
    uint16_t form = 0;
    if (!formForPaperId(paperId, form) || isFormAvailable(orientation, dpi(xdpi), dpi(ydpi), 0, form)) return;
    const int16_t target = paperId == kForcedFitFrom22   ? kForcedFitTo22
                           : paperId == kForcedFitFrom44 ? kForcedFitTo44
                                                         : kLetterPaperId;
    putValue(&set, kAttrFitPaper, target);
    putValue(&set, kAttrFitCompanion, 1);
    putValue(&set, kAttrFitToPaper, 1);
    putValue(&set, kAttrPagesPerSide, 1);
    putValue(&set, kAttrScaling, kNoScaling);
    GCapabilities* surface = capability(kCapSurface);
    if (!surface || !surface->hasCapability(kCapBitKeepTextUnderFit)) putValue(&set, kAttrTextFlag, 0);
    putValue(&set, kAttrBooklet, 0);
}

GState* GDevice::buildDocumentState() {
    GAttributeComposite* job = settingsGroup(kJobGroup);
    GAttributeComposite* document = settingsGroup(kDocumentGroup);
    GAttributeComposite* deviceGroup = settingsGroup(platform::kDeviceGroup);

    // 1-2. Copies spread, then the document group and the margins switch.
    copyParameters(job, document, settingsGroup(kPageGroup), deviceGroup);
    GState* set = stateFromGroup(document, 0);
    if (!set) return nullptr;
    insertCopy(*set, findSetting(settingsRoot(), kAttrMarginsSwitch));
    // The page layout (pages per sheet, their order, cell borders) goes
    // along for the filters that lay pages out.
    insertCopy(*set, settingsGroup(kLayoutGroup));

    // 3. Forced fit to paper.
    if (valueOr(deviceGroup, setting::kForcedFitToPaper, 0) == 1 && valueOr(set, kAttrFitToPaper, 0) == 0)
        forceFitToPaper(*set);

    // 4. The document's media.
    applyFirstSheetRule(*set, 0);

    // 5. Fit to paper: its target paper as a media.
    if (valueOr(set, kAttrFitToPaper, 0) == 1) {
        GObject* removed = set->removeById(kAttrFitPaper);
        auto* paper = dynamic_cast<GValueAttribute*>(removed);
        GMedia* media = paper ? paperSize(paper->value()) : nullptr;
        if (media) {
            media->setId(kAttrFitMedia);
            set->insert(media);
        } else {
            putValue(set, kAttrFitToPaper, 0);
        }
        framework::releaseObject(removed);
    }

    // 6. Booklet: its paper as a media, unless the printer lays out pages.
    const int16_t booklet = valueOr(set, kAttrBooklet, 0);
    if (booklet == 1 || booklet == 2) {
        GObject* removed = set->removeById(kAttrBookletPaper);
        auto* paper = dynamic_cast<GValueAttribute*>(removed);
        GMedia* media = paper ? paperSize(paper->value()) : nullptr;
        if (!printerDoesPageLayout_ && media) {
            media->setId(kAttrBookletMedia);
            set->insert(media);
        } else {
            framework::releaseObject(media);
            putValue(set, kAttrBooklet, 0);
        }
        framework::releaseObject(removed);
    }

    // 7-9. Job attributes that go along with the document.
    for (uint32_t id : kJobCopiesToDocument) insertCopy(*set, findSetting(job, id));
    if (findSetting(job, objectid::kColorSmartSettings))
        for (uint32_t id : kJobTextGroupToDocument) insertCopy(*set, findSetting(job, id));
    int16_t grayMode = 0;
    if (findValue(job, kAttrDitherKeyA, grayMode)) {
        insertCopy(*set, findSetting(job, kAttrDitherKeyA));
        selectGrayConversion(grayMode == kGrayModeTableRequest ? kGrayModeTables : kGrayModeDefault);
    }
    insertCopy(*set, findSetting(job, kAttrDitherKeyB));
    if (isPostScript_)
        for (uint32_t id : kPostScriptJobToDocument) insertCopy(*set, findSetting(job, id));

    // 10. The job profile and the channel mode.
    if (GAttributeComposite* profile = jobSettings()) set->insert(profile);
    set->insert(new GValueAttribute(static_cast<int16_t>(channelMode_), kAttrChannelMode));
    return set;
}

GCommand* GDevice::createDocumentStart(const RWWString& documentName, const RWWString& portName) {
    pageCount_ = 0;
    scaledPage_ = 0;
    documentDuplex_ = 0;
    documentHasDuplex_ = findValue(settingsGroup(kDocumentGroup), kAttrDuplex, documentDuplex_) ? 1 : 0;
    GState* state = buildDocumentState();
    GCommand* command = new GDocumentStart(documentName, userName_, portName, this, state, 0);
    // The command would have owned the state: without it nobody does.
    if (!command) delete state;
    return command;
}

GCommand* GDevice::createDocumentEnd() { return new GDocumentEnd(0); }

GCommand* GDevice::createPageStart() {
    ++pageCount_;
    GAttributeComposite* document = settingsGroup(kDocumentGroup);
    GAttributeComposite* job = settingsGroup(kJobGroup);
    GState* set = stateFromGroup(settingsGroup(kPageGroup), 0);
    if (!set) return nullptr;
    for (uint32_t id : {objectid::kOrientation, kAttrPaperId, objectid::kResolutionGroup})
        if (GObject* attribute = findSetting(document, id))
            if (GObject* copy = attribute->deepCopy()) set->insert(copy);
    // Deviation: the duplex setting only when the page asks for other than
    // the document did at its start, not in every page: a page without one
    // prints as the document does, which the filters may have changed
    // (manual duplex and media printed single-sided print simplex, a turned
    // N-up or booklet sheet binds at its other edge). A copy in every page
    // would undo that.
    int16_t pageDuplex = 0;
    if (findValue(document, kAttrDuplex, pageDuplex) && (!documentHasDuplex_ || pageDuplex != documentDuplex_))
        if (GObject* attribute = findSetting(document, kAttrDuplex))
            if (GObject* copy = attribute->deepCopy()) set->insert(copy);

    // The tray: the following sheets may come from another one.
    const bool laterSheet =
        pageCount_ > firstSheetPages() && valueOr(job, kAttrLaterSheetsDiffer, 0) == 1 && firstPageOverride_ == 0;
    if (laterSheet) {
        if (GObject* tray = findSetting(job, kAttrLaterTray))
            if (GObject* copy = tray->deepCopy()) {
                copy->setId(kAttrFirstTray);
                set->insert(copy);
            }
    } else if (GObject* tray = findSetting(job, kAttrFirstTray)) {
        if (GObject* copy = tray->deepCopy()) set->insert(copy);
    }

    applyFirstSheetRule(*set, pageCount_);

    pageScaled_ = 0;
    if (monochromeSurface_) {
        if (!scaledDocumentState_) scaledDocumentState_ = buildDocumentState();
        if (GPeripheral* root = rootChain()) {
            uint32_t word = 0;
            const std::pair<GReal, GReal> factors =
                root->scaleFactors(scaledDocumentState_, set, static_cast<int32_t>(pageCount_), &word);
            scale_[0] = factors.first;
            scale_[1] = factors.second;
        }
        scaledPage_ = pageCount_;
        const GReal one(int32_t{1}), zero(int32_t{0});
        const bool identity = scale_[0] == one && scale_[1] == one;
        const bool none = scale_[0] == zero && scale_[1] == zero;
        pageScaled_ = identity || none ? 0 : 1;
    }
    GCommand* command = new GPageStart(set, 0);
    if (!command) delete set;
    return command;
}

GCommand* GDevice::createPageEnd() {
    GState* state = new GState();
    if (state) insertCopy(*state, findSetting(settingsGroup(kPageGroup), kAttrPageCopies));
    if (monochromeSurface_) scaledPage_ = 0;
    layoutFlags_ = kLayoutNotAsked;
    GCommand* command = new GPageEnd(state, 0);
    if (!command) delete state;
    return command;
}

// --- Paper sizes ------------------------------------------------------------------------------

GMedia* GDevice::mediaFor(int32_t paperId, int xdpi, int ydpi, int orientation, bool fromSettings) {
    GAttributeComposite* settings = settingsRoot();
    GConfiguration* configuration = printerConfiguration();
    if (paperId == kUserPaperId) {
        int16_t width = 0, height = 0;
        if (!findValue(settings, kAttrUserPaperWidth, width) || !findValue(settings, kAttrUserPaperHeight, height))
            return nullptr;
        const GCustomMediaSize size(kUserPaperId, "", kMicrometreUnit,
                                    static_cast<uint32_t>(static_cast<uint16_t>(width)) * kTenthMmToMicrometres,
                                    static_cast<uint32_t>(static_cast<uint16_t>(height)) * kTenthMmToMicrometres);
        return fromSettings ? computeImageableAreaFromSettings(size, settings, configuration)
                            : computeImageableArea(size, configuration, dpi(xdpi), dpi(ydpi), orientation);
    }
    if (paperId >= kFirstCustomFormPaperId && paperId <= kLastCustomFormPaperId) {
        GCustomMediaSize* form = userForm(settings, paperId);
        if (!form) return nullptr;
        GMedia* media = fromSettings ? computeImageableAreaFromSettings(*form, settings, configuration)
                                     : computeImageableArea(*form, configuration, dpi(xdpi), dpi(ydpi), orientation);
        if (media) media->setPaperId(kUserPaperId);
        return media;
    }
    if (paperId < INT16_MIN || paperId > INT16_MAX) return nullptr;
    GMediaPool* pool = mediaPool();
    const std::optional<GMedia> match =
        pool ? pool->printerMediaFor(static_cast<int16_t>(paperId), orientation, dpi(xdpi), dpi(ydpi)) : std::nullopt;
    return match ? new GMedia(*match) : nullptr;
}

GMedia* GDevice::paperSize(int32_t paperId) {
    GAttributeComposite* settings = settingsRoot();
    const int xdpi = valueOr(settings, objectid::kResolutionX, framework::kDefaultMediaResolution);
    const int ydpi = valueOr(settings, objectid::kResolutionY, framework::kDefaultMediaResolution);
    const int orientation = valueOr(settings, objectid::kOrientation, 0);
    GMedia* media = mediaFor(paperId, xdpi, ydpi, orientation, true);
    if (media && paperId != kUserPaperId && valueOr(settings, kAttrMarginsSwitch, 0) == 1) applyMargins(media);
    return media;
}

GMedia* GDevice::imageableArea(int32_t paperId, int xdpi, int ydpi, int orientation) {
    GMedia* media = mediaFor(paperId, xdpi, ydpi, orientation, false);
    if (media && paperId != kUserPaperId && valueOr(settingsRoot(), kAttrMarginsSwitch, 0) == 1) applyMargins(media);
    return media;
}

void GDevice::applyMargins(GMedia*& media) {
    if (!media) return;
    GConfiguration* configuration = printerConfiguration();
    const int32_t orientation = normalizeAngle(media->orientation());
    const bool portrait = orientation == 0 || orientation == 180;
    const int32_t m1 = valueOr(configuration, portrait ? kAttrMarginX : kAttrMarginY, 0);
    const int32_t m2 = valueOr(configuration, portrait ? kAttrMarginY : kAttrMarginX, 0);
    const int32_t mx = static_cast<int32_t>(int64_t{media->resolutionX()} * m1 / kMarginUnitsPerInch);
    const int32_t my = static_cast<int32_t>(int64_t{media->resolutionY()} * m2 / kMarginUnitsPerInch);
    auto* margined = new GMedia(media->withMargins({mx, my, mx, my}));
    if (!margined) return;
    margined->setId(objectid::kImageableAreaMedia);
    framework::releaseObject(media);
    media = margined;
}

void GDevice::setMediaOrientation(GMedia* media, int orientation) {
    if (!media || normalizeAngle(media->orientation()) == orientation) return;
    // Deviation: the medium is turned as the printer measures a turned
    // sheet (turnedOnPrinter over this device's media pool), as the PCL 5e
    // frame turns its sheet, not rebuilt from the pool's entry or the form
    // of its paper id. A medium with the printer's own margins takes the
    // printer's margins for the paper turned that way, as before. Margins
    // a stage made its own turn with the paper, where the rebuilt medium
    // put the pool's in their place; a paper the pool lacks and a custom
    // size (paper id 0x4000, which no form is listed under) are turned,
    // where they were left as they came, their sides across the turned
    // page; and the medium keeps its media type, which the rebuilt one
    // lost.
    *media = framework::turnedOnPrinter(mediaPool(), *media, orientation);
}

// --- Submission -------------------------------------------------------------------------------

GPathGraphic* GDevice::ensureCurrentPath() {
    if (!currentPath_) currentPath_ = new GPathGraphic(nullptr);
    return currentPath_;
}

uint16_t GDevice::submitPendingPageStart() {
    if (!pageStartPending_) return 0;
    const uint16_t code = submit(createPageStart());
    pageStartPending_ = 0;
    inPage_ = 1;
    return code;
}

uint16_t GDevice::pendingError() { return 0; }

uint16_t GDevice::submitGraphic(GCommand* command) {
    uint16_t code = pendingError();
    if (!code) code = submitPendingPageStart();
    if (code) {
        graphics::releaseRefused(command);
        return code;
    }
    return submit(command);
}

uint16_t GDevice::submit(GCommand* command) {
    // A command that could not be made (its allocation failed) would pass
    // as done while nothing of it is printed: the job cannot go on.
    if (!command) return status::kNoMemory;
    // A page or document end whose state could not be made is not shown to
    // the stages that finish the page or the job (form feed, end of job):
    // passed on, the job would end as done with a short stream.
    const RWCollectableId kind = command->isA();
    if ((kind == classid::GDocumentEnd || kind == classid::GPageEnd) && !command->payload()) {
        graphics::releaseRefused(command);
        return status::kNoMemory;
    }
    // Raw bytes still buffered go first (their own block passes without a
    // second flush).
    if (const uint16_t flushed = passThroughPort_.beforeSubmit(command)) {
        // The command never reaches the chain: nothing else would free it.
        graphics::releaseRefused(command);
        return flushed;
    }
    GPeripheral* root = rootChain();
    if (!root) {
        // Without a chain nothing can take the command: the job cannot go on.
        graphics::releaseRefused(command);
        state_ = kDeviceAborted;
        return status::kDeviceGone;
    }
    const uint32_t failedBefore = runtime::failedAllocations();
    const uint32_t shortagesBefore = rwnative::handleShortages();
    GPrinter* printer = chainPrinter();
    if (kind == classid::GDocumentStart) printerDocumentsBefore_ = printer ? printer->documentsEnded() : 0;
    GCommandPtr result(root->processCommand(command));
    GCommand* r = result.get();
    // The first error command the chain answered: the answer itself, or the
    // first among a composite's.
    GErrorCommand* error = nullptr;
    GObject* errors = nullptr;
    if (r && r->isKindOf(classid::GErrorCommand)) {
        error = static_cast<GErrorCommand*>(r);
    } else if (r && r->asComposite()) {
        errors = r->selectByClass(classid::GErrorCommand);
        pipeline::OwnedIterator it(errors && errors->asComposite() ? errors->createIterator() : nullptr);
        if (it && it->advance()) error = dynamic_cast<GErrorCommand*>(it->current());
    }
    uint16_t code = 0;
    if (error) code = error->errorCode() ? error->errorCode() : status::kWrongOrder;
    // The page filters answer a page store they could not write as a full
    // disk; one that failed because memory ran out says so.
    if (code == status::kDiskFull && runtime::failedAllocations() != failedBefore) code = status::kNoMemory;
    // A spool file that could not be made or opened again because every
    // file handle was in use is neither a full disk nor a damaged page: the
    // caller is told the limit stopped it.
    if ((code == status::kDiskFull || code == pipeline::kStoreUnreadableStatus) &&
        rwnative::handleShortages() != shortagesBefore)
        code = status::kNoHandles;
    framework::releaseObject(errors);
    // A document end the chain took without failing must have ended the
    // document at the printer, with pages when the job drew any: a stage
    // that held the document back and never handed it on (or handed it on
    // without its pages) would otherwise leave an empty or unfinished
    // stream that passes as printed.
    if (!code && kind == classid::GDocumentEnd && printer &&
        (printer->documentsEnded() == printerDocumentsBefore_ || (pageCount_ > 0 && printer->pagesInDocument() == 0)))
        code = status::kPagesLost;
    if (code) {
        GCommandPtr aborted(root->processCommand(new GJobAbort(0)));
        state_ = kDeviceAborted;
    }
    return code;
}

uint16_t GDevice::submitDocumentStart() {
    if (!documentStartPending_) {
        state_ = kDeviceAborted;
        return status::kAborted;
    }
    if (resetChainMark_) {
        if (GPeripheral* root = rootChain()) root->reset();
    }
    const uint16_t code = submit(createDocumentStart(documentName_, jobPortName_));
    resetChainMark_ = 1;
    if (code) state_ = kDeviceAborted;
    documentStarted_ = 1;
    documentStartPending_ = 0;
    return code;
}

// The job's spooled font files are no longer needed.
void GDevice::endJob() {
    if (fontDatabase_) fontDatabase_->release();
}

uint16_t GDevice::submitNoCommand() {
    if (!monochromeSurface_ || (scaledPage_ != 0 && scaledPage_ == pageCount_)) return 0;
    return submitGraphic(new GNoCommand(0));
}

// --- Copies -----------------------------------------------------------------------------------

void GDevice::copyParameters(GAttributeComposite* job, GAttributeComposite* document, GAttributeComposite* page,
                             GAttributeComposite* deviceGroup) {
    const int16_t copies = valueOr(job, kAttrCopies, 1);
    if (findSetting(job, kAttrCopies)) putValue(document, kAttrCopies, copies);
    const bool deviceRepeats = valueOr(deviceGroup, kAttrDeviceKeepsDocument, 0) == 1 &&
                               (valueOr(deviceGroup, kAttrDeviceCollates, 0) == 1 ||
                                valueOr(job, kAttrCollateRequest, 0) == 1);
    putValue(document, kAttrDocumentCopies, deviceRepeats ? copies : int16_t{1});
    putValue(page, kAttrPageCopies, deviceRepeats ? int16_t{1} : copies);
}

void GDevice::copyParameters() {
    copyParameters(settingsGroup(kJobGroup), settingsGroup(kDocumentGroup), settingsGroup(kPageGroup),
                   settingsGroup(platform::kDeviceGroup));
}

int GDevice::setCopyCount(int16_t& requested, int16_t& granted) {
    int n = requested < 0 ? 1 : requested;
    if (GPeripheral* root = rootChain()) {
        auto* range = dynamic_cast<GRangeAttribute*>(findSetting(root->configuration(), kAttrCopiesRange));
        if (range && n > range->maximum()) n = range->maximum();
    }
    granted = static_cast<int16_t>(n);
    const int old = valueOf(kJobGroup, kAttrCopies, 1);
    setValue(kJobGroup, kAttrCopies, granted);
    copyParameters();
    return old;
}

// --- Job profiles -----------------------------------------------------------------------------

GAttributeComposite* GDevice::jobSettings() {
    GAttributeComposite* profile = collectJobSettings();
    if (profile) {
        profile->setId(kAttrJobProfile);
        return profile;
    }
    profile = new GAttributeComposite(kAttrJobProfile);
    if (profile) profile->insert(new GValueAttribute(kDefaultJobProfileKind, kAttrJobProfileKind));
    return profile;
}

GAttributeComposite* GDevice::collectJobSettings() {
    GObject* selection = findSetting(settingsGroup(kJobGroup), kAttrJobProfile);
    GValueAttribute* mode = valueAttribute(selection, kAttrJobProfileKind);
    GValueAttribute* type = valueAttribute(selection, kAttrJobProfileType);
    auto* name = dynamic_cast<GStringAttribute*>(findSetting(selection, kAttrJobProfileName));
    if (!mode || mode->value() == kDefaultJobProfileKind || !type || !name || name->value().length() == 0) return nullptr;
    if (type->value() != 0) return nullptr;
    GObject* list = findSetting(settingsGroup(platform::kJobProfilesGroup), platform::kJobProfileList);
    if (!list || !list->asComposite()) return nullptr;
    GAttributeComposite* copy = nullptr;
    pipeline::OwnedIterator it(list->createIterator());
    while (it && !copy && it->advance()) {
        GObject* entry = it->current();
        auto* entryName = dynamic_cast<GStringAttribute*>(findSetting(entry, kAttrProfileEntryName));
        if (!entryName || !(entryName->value() == name->value())) continue;
        GObject* made = entry->deepCopy();
        copy = asGroup(made);
        if (!copy) framework::releaseObject(made);
        break;
    }
    if (!copy) return nullptr;
    copy->insert(mode->deepCopy());
    copy->insert(type->deepCopy());
    return copy;
}

// --- Accessors --------------------------------------------------------------------------------

int GDevice::rendersAsRaster(int forText) const {
    if (rasterMode_ == kRasterAll) return 1;
    if (rasterMode_ == kRasterGraphics) return forText ? 0 : 1;
    return 0;
}

// --- Path brackets ----------------------------------------------------------------------------

void GDevice::clearPaths() {
    framework::releaseObject(currentPath_);
    currentPath_ = nullptr;
    for (GPathGraphic* path : pathStack_) framework::releaseObject(path);
    pathStack_.clear();
    for (SavedClip& saved : clipStack_) framework::releaseObject(saved.clip);
    clipStack_.clear();
    framework::releaseObject(pathClip_);
    pathClip_ = nullptr;
    pathDepth_ = 0;
}

int GDevice::beginPath() {
    if (pathDepth_ > 0) {
        // A nested bracket collects a sub-path of the enclosing one.
        auto* inner = new GPathGraphic(nullptr);
        if (!inner) return pathDepth_;
        if (currentPath_) pathStack_.push_back(currentPath_);
        currentPath_ = inner;
    } else if (!currentPath_) {
        // A path no clip consumed is continued by the next bracket.
        currentPath_ = new GPathGraphic(nullptr);
    }
    return ++pathDepth_;
}

int GDevice::endPath(const uint8_t* pathInfo, uint32_t length) {
    if (pathDepth_ > 0) --pathDepth_;
    if (!currentPath_) return pathDepth_;
    if (pathDepth_ > 0) {
        if (closesFigure(pathInfo, length)) currentPath_->setClosed();
        if (!pathStack_.empty()) {
            GPathGraphic* outer = pathStack_.back();
            pathStack_.pop_back();
            outer->insert(currentPath_);
            currentPath_ = outer;
        }
    } else {
        pathEnded(pathInfo, length);
    }
    return pathDepth_;
}

void GDevice::pathEnded(const uint8_t*, uint32_t) {}
int GDevice::closesFigure(const uint8_t*, uint32_t) { return 0; }

int GDevice::clipToPath(int fillMode, int mode) {
    int32_t exclusive = 0;
    int32_t winding = 0;
    switch (mode) {
    case kClipSave:
        saveClip();
        return 1;
    case kClipRestore:
        restoreClip();
        return 1;
    case kClipToPathInside:
        winding = fillMode != kPathFillAlternate ? 1 : 0;
        break;
    case kClipToPathOutside:
        exclusive = 1;
        break;
    default:
        return 0;
    }
    GGraphicBundle* bundle = pathBundle();
    framework::releaseObject(pathClip_);
    pathClip_ = nullptr;
    if (currentPath_) {
        auto* copy = static_cast<GPathGraphic*>(currentPath_->deepCopy());
        pathClip_ = copy ? new GClipToPath(copy, exclusive, winding, graphics::kClipId) : nullptr;
        if (bundle && pathClip_) bundle->setClip(static_cast<GGraphicAttribute*>(pathClip_->deepCopy()));
        // The clip consumed the path.
        framework::releaseObject(currentPath_);
        currentPath_ = nullptr;
    } else if (bundle) {
        bundle->setClip(new GClipToPage(graphics::kClipId));
    }
    return 1;
}

void GDevice::saveClip() {
    GGraphicAttribute* clip = pathClip_ ? static_cast<GGraphicAttribute*>(pathClip_->deepCopy()) : nullptr;
    clipStack_.push_back(SavedClip{capStyle_, joinStyle_, miterLimit_, pathDefaultMode_, clip});
}

void GDevice::restoreClip() {
    framework::releaseObject(pathClip_);
    pathClip_ = nullptr;
    if (!clipStack_.empty()) {
        SavedClip saved = clipStack_.back();
        clipStack_.pop_back();
        capStyle_ = saved.capStyle;
        joinStyle_ = saved.joinStyle;
        miterLimit_ = saved.miterLimit;
        pathDefaultMode_ = saved.pathDefaultMode;
        pathClip_ = saved.clip;
    }
    GGraphicBundle* bundle = pathBundle();
    if (!bundle) return;
    if (capStyle_ != lastCap_) {
        bundle->setCap(new GCap(capStyle_, graphics::kCapId));
        lastCap_ = capStyle_;
    }
    if (joinStyle_)
        bundle->setJoint(new GJoint(joinStyle_, graphics::kJointId));
    else
        bundle->setJoint(new GMiterJoint(miterLimit_, graphics::kJointId));
    bundle->setClip(pathClip_ ? static_cast<GGraphicAttribute*>(pathClip_->deepCopy())
                              : new GClipToPage(graphics::kClipId));
}

GGraphicBundle* GDevice::pathBundle() {
    // The device's own handle is one reference; more mean graphics share it.
    if (bundleCache_ && bundleCache_->referenceCount() > 0) {
        auto* copy = static_cast<GGraphicBundle*>(bundleCache_->deepCopy());
        bundleCache_ = GCountedHandle<GGraphicBundle>(copy);
    }
    if (!bundleCache_) bundleCache_ = GCountedHandle<GGraphicBundle>(new GGraphicBundle());
    return bundleCache_.get();
}

// --- Watermark hooks: this device draws no watermark. ---------------------------------------

uintptr_t GDevice::createWatermarkFont(const GWatermarkDescription&, const GShortPair&, int32_t&) { return 0; }

GCommand* GDevice::createWatermarkGraphic(const RWWString&, uintptr_t, int32_t, const GRGBColor&, GMedia*, int32_t) {
    return nullptr;
}

void GDevice::releaseWatermarkFont(uintptr_t& font) { font = 0; }
