/*
 * Stamps each text, graphics or raster command with a halftone and a colour map taken from the
 * document's settings. The document start loads six choices, one pair per object type, into
 * members; filterCommand then sorts every later command by class id and looks up its pair there.
 * The document start therefore has to pass through before the graphics that rely on it. Commands
 * are returned as the same object, with attributes added to the payload in place, unless a
 * document handler reports an error status.
 */
#include "filters/color_smart_filter.h"

#include "driver/device.h"
#include "framework/class_ids.h"
#include "framework/color_smart_settings.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/mapped_attribute.h"
#include "graphics/state.h"

namespace {

const framework::GClassRegistration kColorSmartFilterClasses[] = {
    {classid::GColorSmartFilter, "GColorSmartFilter", &GColorSmartFilter::createInstance},
};
framework::GClassGroup g_colorSmartFilterClasses(kColorSmartFilterClasses);

// The kind of object a graphic class draws, or -1 for one the filter
// leaves alone (page frame, pre-scaled rasters, anything else).
int objectTypeOf(RWCollectableId kind) {
    switch (kind) {
    case classid::GTextGraphic:
    case classid::GTextStringGraphic:
        return framework::kColorSmartText;
    case classid::GPathGraphic:
    case classid::GGraphicComposite:
    case 702:
        return framework::kColorSmartGraphics;
    case classid::GRasterGraphic:
        return framework::kColorSmartPhoto;
    // Both ends of the range count, so a kind of 655 without a case of its own gives graphics,
    // while a kind outside the range gives -1 and passes untouched.
    default:
        // The point-list graphics.
        if (kind >= 651 && kind <= 663) return framework::kColorSmartGraphics;
        return -1;
    }
}

// A 16-bit choice, sign-extended: a missing one reads -1.
int32_t signExtended(uint16_t value) { return static_cast<int16_t>(value); }

}  // namespace

QV_DEFINE_PERSISTENT(GColorSmartFilter, GPeripheral, classid::GColorSmartFilter)
QV_DEFINE_STORED_FIELDS(GColorSmartFilter, GPeripheral)

GColorSmartFilter::GColorSmartFilter() : GPeripheral(classid::GColorSmartFilter) {}

// Any nonzero argument is stored as 1, because filterCommand tests for exactly 1.
GColorSmartFilter::GColorSmartFilter(const RWCString& name, GState* defaultState, GConfiguration* configuration,
                                     const uint32_t& id, int enabled)
    : GPeripheral(name, defaultState, configuration, id), enabled_(enabled ? 1 : 0) {}

GColorSmartFilter::GColorSmartFilter(const GColorSmartFilter& other) : GPeripheral(other) {}

GColorSmartFilter::~GColorSmartFilter() = default;

void GColorSmartFilter::writeOwnFields(GFieldWriter& out) const {
    out.version(filters::kColorSmartVersion);
    out.i16(static_cast<int16_t>(enabled_));
}

// With another version nothing more is read and the flag keeps its present value. The field order
// must match writeOwnFields.
void GColorSmartFilter::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != filters::kColorSmartVersion) return;
    int16_t enabled = 0;
    if (in.i16(enabled)) enabled_ = enabled;
}

uint32_t GColorSmartFilter::layoutFlags() { return 0; }

// Any type other than text or graphics gets the photo choice, so callers must sort out the -1 of
// objectTypeOf first.
int32_t GColorSmartFilter::halftoneFor(int objectType) const {
    if (objectType == framework::kColorSmartText) return textHalftone_;
    if (objectType == framework::kColorSmartGraphics) return graphicsHalftone_;
    return photoHalftone_;
}

int32_t GColorSmartFilter::colorMapFor(int objectType) const {
    if (objectType == framework::kColorSmartText) return textColorMap_;
    if (objectType == framework::kColorSmartGraphics) return graphicsColorMap_;
    return photoColorMap_;
}

uint16_t GColorSmartFilter::readSettings(GObject* settings) {
    enabled_ = 0;
    if (!device_ || !settings || loaded_) return 0;
    // Set before the capability test, so an unsuitable device also counts as read for this
    // document.
    loaded_ = 1;
    const uint16_t capability = device_->outputOption();
    if (capability != 0 && capability != 1) return 0;
    enabled_ = 1;
    // The settings come as unsigned 16-bit values: 0xFFFF becomes -1 here, where plain widening
    // would give 65535.
    textHalftone_ = signExtended(textHalftoneSetting(settings));
    graphicsHalftone_ = signExtended(graphicsHalftoneSetting(settings));
    photoHalftone_ = signExtended(photoHalftoneSetting(settings));
    textColorMap_ = signExtended(textColorMapSetting(settings));
    graphicsColorMap_ = signExtended(graphicsColorMapSetting(settings));
    photoColorMap_ = signExtended(photoColorMapSetting(settings));
    return 0;
}

// Only the loaded mark is cleared; the enabled flag and the six choices keep their values until
// the next readSettings.
uint16_t GColorSmartFilter::forgetSettings() {
    loaded_ = 0;
    return 0;
}

uint16_t GColorSmartFilter::onDocumentStart(GDocumentStart& command) {
    // This must precede readSettings, which otherwise returns early with the enabled flag at 0.
    // The device must be set first too, since its capability is checked there.
    loaded_ = 0;
    device_ = command.device();
    readSettings(command.payload());
    if (!enabled_) deactivate();
    return 0;
}

uint16_t GColorSmartFilter::onDocumentEnd(GDocumentEnd&) { return forgetSettings(); }
uint16_t GColorSmartFilter::onManualDuplexFirstHalf(GManualDuplexFirstHalf&) { return forgetSettings(); }
uint16_t GColorSmartFilter::onJobAbort(GJobAbort&) { return forgetSettings(); }

GCommandPtr GColorSmartFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const RWCollectableId kind = cmd->isA();
    if (kind == classid::GDocumentStart || kind == classid::GDocumentEnd) {
        const uint16_t status = kind == classid::GDocumentStart
                                    ? onDocumentStart(static_cast<GDocumentStart&>(*cmd))
                                    : onDocumentEnd(static_cast<GDocumentEnd&>(*cmd));
        // A nonzero status sends an error command on in place of the document command.
        if (status) {
            auto* error = new GErrorCommand(status, cmd.get());
            if (error) return GCommandPtr(error);
        }
        return cmd;
    }
    const int type = objectTypeOf(kind);
    if (type < 0 || enabled_ != 1) return cmd;
    auto* halftone = new GHalftone(halftoneFor(type), 0u);
    auto* colorMap = new GColorMap(colorMapFor(type), 0u);
    // The bundle is changed in place: the graphic keeps its own reference.
    auto* bundle = dynamic_cast<GState*>(cmd->payload());
    // Each attribute is checked separately, so a graphic with its own halftone can still receive
    // the colour map. The pointer is cleared once inserted, which leaves the deletes below to free
    // only what the bundle did not take, including both when the payload is no GState.
    if (bundle && halftone && !bundle->findByClass(classid::GHalftone)) {
        bundle->insert(halftone);
        halftone = nullptr;
    }
    if (bundle && colorMap && !bundle->findByClass(classid::GColorMap)) {
        bundle->insert(colorMap);
        colorMap = nullptr;
    }
    delete halftone;
    delete colorMap;
    return cmd;
}

namespace filters {
bool registerColorSmartFilterClasses() {
    return g_colorSmartFilterClasses.registerClasses(&framework::unregisterGroup<g_colorSmartFilterClasses>);
}
}  // namespace filters
