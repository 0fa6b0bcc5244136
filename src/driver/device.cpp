#include "driver/device.h"

#include "driver/driver_constants.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/object_ptr.h"
#include "framework/range_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/job_abort.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/peripheral.h"

namespace {

// Copies of attributes that a command payload takes: each child of the
// group deep-copied into a new state.
GState* stateFromGroup(GAttributeComposite* group, uint32_t id) {
    GState* state = new GState(id);
    if (!state || !group) return state;
    for (uint32_t i = 0; i < group->entries(); ++i) {
        GObject* child = group->at(i);
        GObject* copy = child ? child->deepCopy() : nullptr;
        if (copy) state->insert(copy);
    }
    return state;
}

// Attribute id of the copies range in the chain's configuration.
constexpr uint32_t kAttrCopiesRange = 199;

}  // namespace

GDevice::~GDevice() { delete settings_; }

GDevice* GDevice::device() { return this; }

GMedia* GDevice::paperSize(int32_t) { return nullptr; }
GMedia* GDevice::imageableArea(int32_t, int, int, int) { return nullptr; }
void GDevice::applyMargins(GMedia*&) {}
void GDevice::setMediaOrientation(GMedia*, int) {}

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
    monochromeSurface_ = 0;
    surfaceColorMode_ = 0;
}

void GDevice::releaseJobResources() {
    GPrinterData::releaseJobResources();
    state_ = 0;
    channelMode_ = 0;
    ignoreOutput_ = 0;
}

void GDevice::setSettings(GAttributeComposite* root) {
    if (root == settings_) return;
    delete settings_;
    settings_ = root;
}

GAttributeComposite* GDevice::takeSettings() {
    GAttributeComposite* root = settings_;
    settings_ = nullptr;
    return root;
}

GAttributeComposite* GDevice::settingsGroup(uint32_t group) const {
    if (!settings_) return nullptr;
    GObject* found = settings_->findById(group);
    return found && found->isKindOf(classid::GAttributeComposite) ? static_cast<GAttributeComposite*>(found)
                                                                  : nullptr;
}

int GDevice::valueOf(uint32_t group, uint32_t id, int fallback) const {
    GAttributeComposite* g = settingsGroup(group);
    GObject* found = g ? g->findById(id) : nullptr;
    if (!found || !found->isKindOf(classid::GValueAttribute)) return fallback;
    return static_cast<GValueAttribute*>(found)->value();
}

int GDevice::setValue(uint32_t group, uint32_t id, int16_t value) {
    GAttributeComposite* g = settingsGroup(group);
    if (!g) return 0;
    GObject* found = g->findById(id);
    if (found && found->isKindOf(classid::GValueAttribute)) {
        static_cast<GValueAttribute*>(found)->setValue(value);
        return 1;
    }
    GValueAttribute* made = new GValueAttribute(value, id);
    if (!made) return 0;
    g->insert(made);
    return 1;
}

int GDevice::loadJobSettings() {
    using namespace driver;
    state_ = 0;
    channelMode_ = 0;
    ignoreOutput_ = 0;
    documentStartPending_ = 0;
    documentStarted_ = 0;
    textFlag_ = valueOf(kJobGroup, kAttrTextFlag, 0) == 1;
    printTextInBlack_ = valueOf(kJobGroup, kAttrTextInBlack, 0) == 1;
    layoutFlags_ = kLayoutNotAsked;
    int mode = valueOf(kJobGroup, kAttrRasterMode, 0);
    rasterMode_ = (mode >= kRasterNone && mode <= kRasterAll) ? mode : kRasterNone;
    int color = valueOf(kJobGroup, kAttrSurfaceColor, -1);
    if (color != -1) surfaceColorMode_ = color == 0 ? 1 : color == 3 ? 2 : 0;
    return 0;
}

int GDevice::isAborted() { return aborted_; }

GPeripheral* GDevice::rootChain() const { return dynamic_cast<GPeripheral*>(rootPeripheral()); }

GState* GDevice::buildDocumentState() {
    using namespace driver;
    copyParameters();
    GState* state = stateFromGroup(settingsGroup(kDocumentGroup), 0);
    if (!state) return nullptr;
    if (GAttributeComposite* profile = jobSettings()) state->insert(profile);
    if (GValueAttribute* channel = new GValueAttribute(static_cast<int16_t>(channelMode_), kAttrChannelMode))
        state->insert(channel);
    return state;
}

GCommand* GDevice::createDocumentStart(const RWWString& documentName, const RWWString& portName) {
    pageCount_ = 0;
    return new GDocumentStart(documentName, userName_, portName, this, buildDocumentState(), 0);
}

GCommand* GDevice::createDocumentEnd() { return new GDocumentEnd(0); }

GCommand* GDevice::createPageStart() {
    ++pageCount_;
    return new GPageStart(stateFromGroup(settingsGroup(driver::kPageGroup), 0), 0);
}

GCommand* GDevice::createPageEnd() {
    GState* state = new GState();
    if (state) {
        GAttributeComposite* page = settingsGroup(driver::kPageGroup);
        GObject* copies = page ? page->findById(driver::kAttrPageCopies) : nullptr;
        if (GObject* copy = copies ? copies->deepCopy() : nullptr) state->insert(copy);
    }
    layoutFlags_ = driver::kLayoutNotAsked;
    return new GPageEnd(state, 0);
}

uint16_t GDevice::submitPendingPageStart() {
    if (!pageStartPending_) return 0;
    uint16_t status = submit(createPageStart());
    pageStartPending_ = 0;
    inPage_ = 1;
    return status;
}

uint16_t GDevice::pendingError() { return 0; }

uint16_t GDevice::submitGraphic(GCommand* command) {
    uint16_t status = pendingError();
    if (!status) status = submitPendingPageStart();
    if (status) {
        graphics::releaseRefused(command);
        return status;
    }
    return submit(command);
}

uint16_t GDevice::submit(GCommand* command) {
    GPeripheral* root = rootChain();
    if (!root) {
        // Without a chain nothing can take the command: the job cannot go on.
        graphics::releaseRefused(command);
        state_ = driver::kDeviceAborted;
        return driver::status::kDeviceGone;
    }
    GCommandPtr result(root->processCommand(command));
    uint16_t status = 0;
    GCommand* r = result.get();
    if (r && r->isKindOf(classid::GErrorCommand)) {
        status = static_cast<GErrorCommand*>(r)->errorCode();
        if (!status) status = driver::status::kWrongOrder;
    }
    if (status) {
        GCommandPtr aborted(root->processCommand(new GJobAbort(0)));
        state_ = driver::kDeviceAborted;
    }
    return status;
}

int GDevice::setCopyCount(int16_t& requested, int16_t& granted) {
    int n = requested < 0 ? 1 : requested;
    if (GPeripheral* root = rootChain()) {
        GConfiguration* config = root->configuration();
        GObject* range = config ? config->findById(kAttrCopiesRange) : nullptr;
        if (range && range->isKindOf(classid::GRangeAttribute)) {
            int maximum = static_cast<GRangeAttribute*>(range)->maximum();
            if (n > maximum) n = maximum;
        }
    }
    granted = static_cast<int16_t>(n);
    int old = valueOf(driver::kJobGroup, driver::kAttrCopies, 1);
    setValue(driver::kJobGroup, driver::kAttrCopies, granted);
    copyParameters();
    return old;
}

void GDevice::copyParameters() {
    using namespace driver;
    int copies = valueOf(kJobGroup, kAttrCopies, 1);
    bool deviceRepeats = valueOf(kDeviceGroup, kAttrDeviceKeepsDocument, 0) == 1 &&
                         (valueOf(kDeviceGroup, kAttrDeviceCollates, 0) == 1 ||
                          valueOf(kJobGroup, kAttrCollateRequest, 0) == 1);
    setValue(kDocumentGroup, kAttrCopies, static_cast<int16_t>(copies));
    setValue(kDocumentGroup, kAttrDocumentCopies, static_cast<int16_t>(deviceRepeats ? copies : 1));
    setValue(kPageGroup, kAttrPageCopies, static_cast<int16_t>(deviceRepeats ? 1 : copies));
}

uint16_t GDevice::submitDocumentStart() {
    if (!documentStartPending_) {
        state_ = driver::kDeviceAborted;
        return driver::status::kAborted;
    }
    if (resetChainMark_) {
        if (GPeripheral* root = rootChain()) root->reset();
    }
    uint16_t status = submit(createDocumentStart(documentName_, jobPortName_));
    resetChainMark_ = 1;
    if (status) state_ = driver::kDeviceAborted;
    documentStarted_ = 1;
    documentStartPending_ = 0;
    return status;
}

void GDevice::endJob() {}

GAttributeComposite* GDevice::jobSettings() {
    GAttributeComposite* profile = collectJobSettings();
    if (profile) return profile;
    profile = new GAttributeComposite(driver::kAttrJobProfile);
    if (!profile) return nullptr;
    if (GValueAttribute* kind = new GValueAttribute(driver::kDefaultJobProfileKind, driver::kAttrJobProfileKind))
        profile->insert(kind);
    return profile;
}

GAttributeComposite* GDevice::collectJobSettings() { return nullptr; }

int GDevice::rendersAsRaster(int forText) const {
    if (rasterMode_ == driver::kRasterAll) return 1;
    if (rasterMode_ == driver::kRasterGraphics) return forText ? 0 : 1;
    return 0;
}
