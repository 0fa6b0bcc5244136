#include "driver/driver_ids.h"
#include "filters/letterhead_filter.h"

#include "driver/device.h"
#include "filters/filter_ids.h"
#include "filters/manual_duplex_filter.h"
#include "filters/printer_settings.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/object_registry.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/state_command.h"

namespace {

const framework::GClassRegistration kLetterheadFilterClasses[] = {
    {classid::GLetterheadFilter, "GLetterheadFilter", &GLetterheadFilter::createInstance},
};
framework::GClassGroup g_letterheadFilterClasses(kLetterheadFilterClasses);

}  // namespace

QV_DEFINE_PERSISTENT(GLetterheadFilter, GPageFilter, classid::GLetterheadFilter)

GLetterheadFilter::GLetterheadFilter() : GPageFilter(classid::GLetterheadFilter) {}
GLetterheadFilter::GLetterheadFilter(const uint32_t&) : GPageFilter(classid::GLetterheadFilter) {}
GLetterheadFilter::GLetterheadFilter(const GLetterheadFilter& other) : GPageFilter(other) {}
GLetterheadFilter::~GLetterheadFilter() = default;

namespace filters {

int16_t turnedHalfway(int16_t degrees) {
    switch (degrees) {
        case 0: return 180;
        case 90: return 270;
        case 180: return 0;
        case 270: return 90;
        default: return degrees;
    }
}

bool turnPageHalfway(GObject* settings) {
    GValueAttribute* orientation = framework::findValueAttribute(settings, objectid::kOrientation);
    if (!orientation) return false;
    orientation->setValue(turnedHalfway(orientation->value()));
    return true;
}

}  // namespace filters

void GLetterheadFilter::startDocument(GCommand& command) {
    // The settings are taken out while they are changed and put back after.
    GObjectPtr settings(command.payload());
    command.releasePayload();
    device_ = static_cast<GDocumentStart&>(command).device();
    GObject* printer = filters::printerConfigurationOf(device_);
    GObject* s = settings.get();
    auto* media = dynamic_cast<GMedia*>(s ? s->findById(driver::kAttrPageMedia) : nullptr);
    GValueAttribute* order = framework::findValueAttribute(s, filters::kReverseOrder);
    // A document already in reverse order is letterhead too: its pages must
    // still be turned for the paper, and the user's reverse reverses the
    // sheets as letterhead prints them (the first sheet first, each back
    // before its front). Left alone, it printed every page upright on
    // paper loaded for turned pages.
    // Deviation: the pages are turned and reversed only for a sheet the
    // printer turns itself (the manual-duplex filter's decision, as the
    // back cover asks it): further on, that filter prints the document
    // single-sided when the printer cannot turn this paper (an envelope, no
    // duplex unit), or in two passes of its own; letterhead pages turned
    // for a duplex that was dropped came out upside down and last first,
    // one to a sheet.
    const bool acts = filters::printerValueOr(printer, filters::kLetterheadAvailable, 0) != 0 && media &&
                      media->mediaType() == filters::kLetterheadMediaType &&
                      framework::valueOr(s, driver::kAttrDuplex, 0) != 0 &&
                      framework::valueOr(s, filters::kManualDuplexChoice, 0) == 0 && order &&
                      !filters::decideManualDuplex(s, printer).clearDuplex;
    if (acts) {
        order->setValue(order->value() == filters::kReversed ? filters::kReversedLetterheadSheets : filters::kReversed);
        activate();
    } else {
        deactivate();
    }
    if (settings) command.setPayload(settings.get());
}

GCommandPtr GLetterheadFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    if (cmd->isA() == classid::GDocumentStart)
        startDocument(*cmd);
    else if (cmd->isA() == classid::GPageStart && filters::turnPageHalfway(cmd->payload()))
        cmd->setChanged(1);
    return cmd;
}

namespace filters {
bool registerLetterheadFilterClasses() { return g_letterheadFilterClasses.registerClasses(&framework::unregisterGroup<g_letterheadFilterClasses>); }
}  // namespace filters
