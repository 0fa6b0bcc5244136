#include "driver/driver_ids.h"
#include "filters/scale_page_filter.h"

#include <algorithm>
#include <cstdint>

#include "filters/filter_ids.h"
#include "filters/nup_filter.h"
#include "filters/transform_placement.h"
#include "framework/class_ids.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/object_registry.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/state.h"

namespace {

const framework::GClassRegistration kScalePageFilterClasses[] = {
    {classid::GScalePageFilter, "GScalePageFilter", &GScalePageFilter::createInstance},
};
framework::GClassGroup g_scalePageFilterClasses(kScalePageFilterClasses);

constexpr int16_t kPercent = 100;

// The scale the document asks for: its percentage over 100, else 1.
GReal askedScale(GObject* settings) {
    int16_t percent = 0;
    if (settings && framework::findValue(settings, driver::kAttrScaling, percent))
        return GReal(percent) / GReal(kPercent);
    return GReal(int32_t{1});
}

}  // namespace

QV_DEFINE_PERSISTENT(GScalePageFilter, GPageFilter, classid::GScalePageFilter)

GScalePageFilter::GScalePageFilter() : GPageFilter(classid::GScalePageFilter) {}
GScalePageFilter::GScalePageFilter(const GScalePageFilter& other)
    : GPageFilter(other),
      transform_(other.transform_),
      scale_(other.scale_),
      acted_(other.acted_),
      offset_(other.offset_) {}
GScalePageFilter::~GScalePageFilter() = default;

int GScalePageFilter::centreForDuplex(GTransformAttribute& transform, GObject* settings) {
    int16_t duplex = 0, centring = 1;
    if (!settings || !framework::findValue(settings, driver::kAttrDuplex, duplex) || duplex == 0) return 0;
    if (!framework::findValue(settings, filters::kDuplexCentring, centring) || centring != 0) return 0;
    auto* media = dynamic_cast<GMedia*>(settings->findById(driver::kAttrPageMedia));
    if (!media) return 0;
    const int32_t W = media->size().width(), H = media->size().height();
    const int32_t ox = media->imageableOrigin().x(), oy = media->imageableOrigin().y();
    const int32_t iw = media->imageableSize().width(), ih = media->imageableSize().height();
    const int32_t my = std::max(oy, H - ih - oy);
    const int32_t mx = std::max(ox, W - iw - ox);
    // A media whose margins leave no room (or a negative one) cannot be
    // centred: the transform stays as it is.
    if (H - 2 * my <= 0 || W - 2 * mx <= 0 || iw <= 0 || ih <= 0) return 0;
    const GReal ry = GReal(ih) / GReal(H - 2 * my);
    const GReal rx = GReal(iw) / GReal(W - 2 * mx);
    const GRealPoint s = transform.scale();
    const GReal f = static_cast<int32_t>(ry.bits()) < static_cast<int32_t>(rx.bits()) ? ry * s.y() : rx * s.x();
    const int64_t h = (GReal(ih) * f).toLong();
    const int64_t w = (GReal(iw) * f).toLong();
    transform.setScale(GRealPoint(f, f));
    // Deviation: the offset is kept in 32 bits: a page enlarged many times
    // is centred tens of thousands of dots before the sheet's corner
    // (Letter at 1200 dpi at nine times its size: -38,880 across), which 16
    // bits wrapped round to a place off the sheet. What reaches past the
    // sheet is cut at its printable area (filterCommand).
    auto to32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    transform.setOffset(GPoint32{to32((W - w) / 2 - ox), to32((H - h) / 2 - oy)});
    return 1;
}

void GScalePageFilter::prepareDocument(GObject* settings, GDevice* device) {
    transform_ = GTransformAttribute();
    // Under N-up (a booklet's two-up stage too) each page is cut at its
    // cell there; alone, a page grown past the sheet's printable area is cut
    // here, at that area, as every page language then prints it alike. A
    // printer that lays the pages out itself gets each page as alone.
    layoutFollows_ = filters::layoutFollows(settings, device);
    // A page of another paper than the one the document is fitted to is
    // put on that paper by the fit filter, which cuts it there.
    fits_ = false;
    int16_t fit = 0;
    if (auto* fitted = dynamic_cast<GMedia*>(settings ? settings->findById(driver::kAttrFitMedia) : nullptr);
        fitted && framework::findValue(settings, driver::kAttrFitToPaper, fit) && fit == 1) {
        fits_ = true;
        fitPaper_ = *fitted;
        fitPaper_.setId(driver::kAttrPageMedia);
    }
    documentOrientation_ = settings ? normalizeAngle(framework::valueOr(settings, objectid::kOrientation, 0)) : 0;
    cut_ = false;
    const GReal asked = askedScale(settings);
    transform_.setScale(GRealPoint(asked, asked));
    centreForDuplex(transform_, settings);
    scale_ = transform_.scale().y();
    offset_ = transform_.offset();
    if (scale_ == GReal(int32_t{1})) {
        deactivate();
        return;
    }
    acted_ = 1;
    activate();
}

GCommandPtr GScalePageFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const RWCollectableId kind = cmd->isA();
    if (kind == classid::GDocumentStart) {
        auto* start = dynamic_cast<GDocumentStart*>(cmd.get());
        prepareDocument(cmd->payload(), start ? start->device() : nullptr);
        return cmd;
    }
    if (kind == classid::GPageStart) {
        transform_.setScale(GRealPoint(scale_, scale_));
        transform_.setOffset(offset_);
        GTransformAttribute placed = transform_;
        if (GObject* settings = cmd->payload()) {
            if (auto* media = dynamic_cast<GMedia*>(settings->findById(driver::kAttrPageMedia))) {
                const int32_t orientation =
                    normalizeAngle(framework::valueOr(settings, objectid::kOrientation,
                                                      static_cast<int16_t>(documentOrientation_)));
                const GRect16 area = filters::printableAreaOf(*media, orientation);
                // The sheet's printable area is the page's own, taken back
                // through this filter's transform.
                clipArea_ = filters::areaWithin(transform_, area, area);
                // (The fit filter cuts a page it moves to another paper; its
                // media type does not make it another paper.)
                cut_ = !layoutFollows_ && !(fits_ && !filters::samePaper(*media, fitPaper_)) && clipArea_ != area;
            }
            if (GTransformAttribute* own = filters::carriedTransform(*cmd)) {
                filters::composeCarriedTransform(*cmd, transform_, filters::FilterTransformSide::inside);
                placed = *own;
            } else if (auto* copy = new GTransformAttribute(transform_)) {
                settings->insert(copy);
            }
        }
        cmd->makeDataPrivate();
        GCommandPtr result = filters::followedByTransform(cmd, placed, cut_ ? &clipArea_ : nullptr);
        return result ? result : cmd;
    }
    filters::composeCarriedTransform(*cmd, transform_, filters::FilterTransformSide::inside);
    if (cut_) filters::clipCommandTo(*cmd, clipArea_, false, transform_.scale().x().toFloat());
    return cmd;
}

std::pair<GReal, GReal> GScalePageFilter::scaleFactors(GState* documentAttributes, GState*, int32_t,
                                                       uint32_t* word) {
    const GReal asked = askedScale(documentAttributes);
    // Deviation: a layout's question is answered (1, 1) at the page's own
    // size (see filters::kLayoutScaleQuery).
    const GReal one(int32_t{1});
    if (word && *word == filters::kLayoutScaleQuery) return asked == one ? std::pair{one, one} : std::pair{GReal(), GReal()};
    GTransformAttribute fresh;
    fresh.setScale(GRealPoint(asked, asked));
    centreForDuplex(fresh, documentAttributes);
    return {fresh.scale().x(), fresh.scale().y()};
}

uint32_t GScalePageFilter::layoutFlags() { return acted_ ? filters::kScalingLayoutFlags : 0; }

namespace filters {
bool registerScalePageFilterClasses() { return g_scalePageFilterClasses.registerClasses(&framework::unregisterGroup<g_scalePageFilterClasses>); }
}  // namespace filters
