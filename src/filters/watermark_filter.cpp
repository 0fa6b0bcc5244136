/*
 * Adds a watermark graphic to the command stream, with filterCommand as the way in. A document
 * start has to come first: it sets the device and reads the mode and the description from the
 * settings. A page start then counts the page and keeps a copy of its media. At the end of a
 * marked page the graphic is built from the description and that media, and goes out in a
 * composite ahead of the page end. Document end and job abort drop the graphic and the media
 * copies.
 */
#include "driver/driver_ids.h"
#include "filters/watermark_filter.h"

#include "driver/device.h"
#include "filters/filter_ids.h"
#include "framework/class_ids.h"
#include "framework/media.h"
#include "framework/object_registry.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "platform/unicode.h"

namespace {

const framework::GClassRegistration kWatermarkFilterClasses[] = {
    {classid::GWatermarkFilter, "GWatermarkFilter", &GWatermarkFilter::createInstance},
};
// unregisterGroup takes this object as a template argument below, so it has to keep static
// storage.
framework::GClassGroup g_watermarkFilterClasses(kWatermarkFilterClasses);

// A null tree, a missing attribute or one that is not a string all give the fallback.
RWWString wideText(GObject* tree, uint32_t id, const char* fallback) {
    auto* text = dynamic_cast<GStringAttribute*>(tree ? tree->findById(id) : nullptr);
    RWWString wide;
    narrowToWide(text ? text->value() : RWCString(fallback), wide);
    return wide;
}

int32_t valueIn(GObject* tree, uint32_t id) { return framework::valueOr(tree, id, 0); }

// The copy is deep, so later changes to the page's settings do not reach the media kept here.
// Empty when the settings are null or carry no media.
GObjectPtr mediaCopy(GObject* settings) {
    auto* media = dynamic_cast<GMedia*>(settings ? settings->findById(driver::kAttrPageMedia) : nullptr);
    return media ? GObjectPtr(media->deepCopy()) : GObjectPtr();
}

}  // namespace

QV_DEFINE_PERSISTENT(GWatermarkFilter, GPageFilter, classid::GWatermarkFilter)

GWatermarkFilter::GWatermarkFilter() : GPageFilter(classid::GWatermarkFilter) {}
GWatermarkFilter::GWatermarkFilter(const GWatermarkFilter& other) : GPageFilter(other) {}
// In a destructor the virtual call runs this class's cleanUp, not an override in a derived class.
GWatermarkFilter::~GWatermarkFilter() { cleanUp(); }

bool GWatermarkFilter::marksThisPage() const {
    return mode_ == filters::kWatermarkEveryPage || (mode_ == filters::kWatermarkFirstPage && pageCounter_ == 1);
}

// Only zero or not zero counts in each component: (200, 0, 0) and (1, 0, 0) at level 128 both give
// (255, 128, 128). Level 255 would turn a pure hue white, so the hues use 232 there. Black, and a
// colour with all three components set, fall through to the grey.
GRGBColor GWatermarkFilter::tintColour(uint8_t r, uint8_t g, uint8_t b, int16_t level) {
    const uint8_t v = static_cast<uint8_t>(level);
    const uint8_t t = level == 255 ? 232 : v;
    if (device_ && device_->printTextInBlack()) return GRGBColor(v, v, v, 255);
    const bool R = r != 0, G = g != 0, B = b != 0;
    if (R && !G && !B) return GRGBColor(255, t, t, 255);
    if (R && G && !B) return GRGBColor(255, 255, t, 255);
    if (!R && G && !B) return GRGBColor(t, 255, t, 255);
    if (!R && G && B) return GRGBColor(t, 255, 255, 255);
    if (!R && !G && B) return GRGBColor(t, t, 255, 255);
    if (R && !G && B) return GRGBColor(255, t, 255, 255);
    return GRGBColor(v, v, v, 255);
}

void GWatermarkFilter::loadDescription(GObject* w) {
    description_ = GWatermarkDescription();
    description_.text = wideText(w, filters::kWatermarkText, "");
    description_.textLength = static_cast<int32_t>(description_.text.length());
    description_.faceName = wideText(w, filters::kWatermarkFace, "Arial");
    description_.value392 = valueIn(w, filters::kWatermark392);
    description_.value387 = valueIn(w, filters::kWatermark387);
    // A style of 5 sets bits 0 and 2: weight 700 and underlined, neither italic nor struck out.
    const int32_t style = valueIn(w, filters::kWatermarkStyle);
    description_.weight = (style & 1) ? 700 : 400;
    description_.italic = (style >> 1) & 1;
    description_.underline = (style >> 2) & 1;
    description_.strikeOut = (style >> 3) & 1;
    description_.pointSize = framework::valueOr(w, filters::kWatermarkPointSize, 20);
    // Has to be set before the colour, which is worked out from this level.
    description_.tintLevel = framework::valueOr(w, filters::kWatermarkTint, 0);
    description_.colour = tintColour(static_cast<uint8_t>(valueIn(w, filters::kWatermarkRed)),
                                     static_cast<uint8_t>(valueIn(w, filters::kWatermarkGreen)),
                                     static_cast<uint8_t>(valueIn(w, filters::kWatermarkBlue)), description_.tintLevel);
    description_.value396 = valueIn(w, filters::kWatermark396);
    description_.value397 = valueIn(w, filters::kWatermark397);
    description_.value393 = valueIn(w, filters::kWatermark393);
    description_.value394 = valueIn(w, filters::kWatermark394);
}

// The mode is off from the start, so each early return leaves the filter without a watermark.
// Needs device_ to be set already.
void GWatermarkFilter::configure(GObject* settings) {
    mode_ = filters::kWatermarkOff;
    configured_ = 0;
    pending_.reset();
    if (!device_) return;
    GObject* w = settings ? settings->findById(filters::kWatermarkSettings) : nullptr;
    // Neither 0 nor 1, so a missing page choice ends as off.
    int16_t pages = -1;
    if (w && framework::findValue(w, filters::kWatermarkPages, pages))
        mode_ = pages == 0 ? filters::kWatermarkEveryPage
                           : pages == 1 ? filters::kWatermarkFirstPage : filters::kWatermarkOff;
    if (mode_ == filters::kWatermarkOff) return;
    // A missing entry counts as no watermark chosen; only a stored 0 loads the description.
    int16_t none = 1;
    if (framework::findValue(w, filters::kWatermarkNone, none) && none == 0) {
        configured_ = 1;
        loadDescription(w);
    } else {
        mode_ = filters::kWatermarkOff;
    }
}

void GWatermarkFilter::buildWatermarkGraphic() {
    pending_.reset();
    if (!configured_ || !device_) return;
    auto* media = dynamic_cast<GMedia*>(latestMedia_.get());
    if (!font_) {
        const int32_t resolution = media ? media->resolutionX() : 0;
        // Points to dots, as a negative height: 20 points at 600 dots per inch give 12000 / -72 =
        // -166, cut towards zero. Without media the resolution, and so the height, is 0.
        description_.height = resolution * description_.pointSize / -72;
        const GShortPair size = media ? media->size() : GShortPair();
        font_ = device_->createWatermarkFont(description_, size, fontValue_);
    }
    if (!font_) return;
    GCommand* graphic = device_->createWatermarkGraphic(description_.text, font_, fontValue_, description_.colour, media,
                                                        description_.value387);
    if (graphic) pending_ = GCommandPtr(graphic);
    device_->releaseWatermarkFont(font_);
}

void GWatermarkFilter::releaseWatermark() {
    pending_.reset();
    if (configured_ && device_ && font_) device_->releaseWatermarkFont(font_);
}

void GWatermarkFilter::cleanUp() {
    releaseWatermark();
    latestMedia_.reset();
    currentMedia_.reset();
}

uint16_t GWatermarkFilter::onDocumentStart(GDocumentStart& command) {
    pageCounter_ = 0;
    // Before configure, which gives up without a device and asks it about black text for the tint.
    device_ = command.device();
    configure(command.payload());
    if (mode_ == filters::kWatermarkOff) deactivate();
    return 0;
}

uint16_t GWatermarkFilter::onDocumentEnd(GDocumentEnd&) {
    cleanUp();
    return 0;
}

// The page count runs on here, so the first page of the second half is not taken for page 1.
uint16_t GWatermarkFilter::onManualDuplexFirstHalf(GManualDuplexFirstHalf&) { return 0; }

uint16_t GWatermarkFilter::onJobAbort(GJobAbort&) {
    cleanUp();
    return 0;
}

GCommandPtr GWatermarkFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const RWCollectableId kind = cmd->isA();
    if (kind == classid::GDocumentStart || kind == classid::GDocumentEnd || kind == classid::GManualDuplexFirstHalf ||
        kind == classid::GJobAbort)
        return GPageFilter::filterCommand(cmd);
    if (kind == classid::GPageStart) {
        // Counted before the test, so the first page of a document is number 1.
        ++pageCounter_;
        if (marksThisPage()) {
            currentMedia_ = mediaCopy(cmd->payload());
            if (!latestMedia_) latestMedia_ = mediaCopy(cmd->payload());
        }
        return cmd;
    }
    if (kind == classid::GPageEnd && marksThisPage()) {
        // A page start without media leaves currentMedia_ empty; the media of an earlier page then
        // serves.
        if (currentMedia_) latestMedia_ = currentMedia_;
        if (!pending_) buildWatermarkGraphic();
        if (pending_) {
            auto* page = new GCommandComposite(0u);
            if (!page) return cmd;
            GCommandPtr out(page);
            // The order of the two inserts puts the graphic ahead of the page end.
            page->insert(pending_.get());
            page->insert(cmd.get());
            // The next marked page builds its own graphic, for its own media.
            pending_.reset();
            return out;
        }
    }
    return cmd;
}

namespace filters {
bool registerWatermarkFilterClasses() { return g_watermarkFilterClasses.registerClasses(&framework::unregisterGroup<g_watermarkFilterClasses>); }
}  // namespace filters
