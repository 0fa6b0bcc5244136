#include "winnt/device_settings_nt.h"

#include <algorithm>
#include <string>

#include "driver/driver_ids.h"
#include "driver/printer_data.h"
#include "engine/ddi.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/imageable_area.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/object_iterator.h"
#include "framework/value_attribute.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "pipeline/peripheral.h"
#include "pipeline/pipeline_ids.h"
#include "platform/os_factory.h"
#include "platform/unicode.h"
#include "winnt/winnt_ids.h"

using namespace winnt;

namespace {

GObject* find(GObject* tree, uint32_t id) { return framework::findSetting(tree, id); }
using framework::findValue;

GAttributeComposite* asGroup(GObject* object) {
    return object && object->isKindOf(classid::GAttributeComposite) ? static_cast<GAttributeComposite*>(object)
                                                                      : nullptr;
}

// A deep copy of a group relabelled, or null (nothing kept) when the
// object is missing or no composite.
GAttributeComposite* copyGroup(GObject* group, uint32_t id) {
    if (!asGroup(group)) return nullptr;
    GObject* copy = group->deepCopy();
    GAttributeComposite* made = asGroup(copy);
    if (!made) {
        framework::releaseObject(copy);
        return nullptr;
    }
    made->setId(id);
    return made;
}

RWWString decimalName(uint32_t id) {
    const std::string digits = std::to_string(id);
    return RWWString::fromAscii(digits.c_str());
}

uint16_t dpi(int value) { return value > 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0; }

// A dot count at a resolution in 1/1000 mm (0 at resolution 0).
int64_t micrometres(int32_t dots, uint16_t resolution) {
    return resolution ? int64_t{dots} * kMicrometresPerInch / resolution : 0;
}

// A media's sheet in 1/1000 mm, upright: the pool keeps media turned by 90
// or 270 degrees with width and height exchanged.
void uprightSize(const GMedia& media, int64_t& width, int64_t& height) {
    width = micrometres(media.size().width(), media.resolutionX());
    height = micrometres(media.size().height(), media.resolutionY());
    const int32_t orientation = normalizeAngle(media.orientation());
    if (orientation == 90 || orientation == 270) std::swap(width, height);
}

// A form record's name, up to its terminator or the buffer's end; empty
// when the name does not lie inside the buffer.
RWWString nameFrom(const uint8_t* buffer, std::size_t size, const WCHAR* name) {
    const auto* start = reinterpret_cast<const uint8_t*>(name);
    if (!name || start < buffer || start >= buffer + size) return RWWString();
    const std::size_t units = static_cast<std::size_t>(buffer + size - start) / sizeof(WCHAR);
    std::size_t n = 0;
    while (n < units && name[n] != 0) ++n;
    return RWWString(name, n);
}

}  // namespace

GDeviceSettingsNT::GDeviceSettingsNT(GPrinterData& data) : data_(data) {}
GDeviceSettingsNT::~GDeviceSettingsNT() = default;

void GDeviceSettingsNT::clearDevModeFlags() { data_.setDevModeFlags(0); }

// --- Settings roots ---------------------------------------------------------------------------

GAttributeComposite* GDeviceSettingsNT::buildDefaultSettings() {
    auto* printer = dynamic_cast<GPeripheral*>(find(data_.rootPeripheral(), pipeline::kPrinterChainId));
    if (!printer) return nullptr;
    GConfiguration* configuration = printer->configuration();
    GState* defaults = printer->defaultState();

    // The template of the printer configuration, or an empty root.
    GAttributeComposite* result = copyGroup(find(configuration, kSettingsTemplate), kSettingsRootId);
    if (!result) result = new GAttributeComposite(kSettingsRootId);
    if (!result) return nullptr;

    // The document defaults: the printer's default medium stands for the
    // paper of the country; a default state that names its paper id keeps
    // it.
    if (GAttributeComposite* document = copyGroup(find(defaults, graphics::kDocumentStateId), driver::kDocumentGroup)) {
        GObject* media = document->removeById(driver::kAttrPageMedia);
        if (media || !document->findById(driver::kAttrPaperId))
            document->insert(new GValueAttribute(data_.defaultPaperId(), driver::kAttrPaperId));
        framework::releaseObject(media);
        result->insert(document);
    }
    if (GAttributeComposite* page = copyGroup(find(defaults, graphics::kPageStateId), driver::kPageGroup)) result->insert(page);

    // The printer's base profile.
    if (GOSFactory* os = GOSFactory::instance()) {
        RWWString base;
        const RWWString none(driver::kNoProfileName);
        os->printerDataString(base, &data_, RWWString(driver::kBaseProfileValue), none);
        if (base.compareTo(none) != 0) data_.applySettingsProfile(base, result);
    }

    rebuildFormList(result);
    return result;
}

GAttributeComposite* GDeviceSettingsNT::currentSettings() {
    if (GAttributeComposite* stored = loadStoredGroup(driver::kDeviceGroup)) {
        data_.applyDeviceSettings(stored);
        framework::releaseObject(stored);
    }
    // No DEVMODE is read yet: the printer's defaults are the job's settings.
    return buildDefaultSettings();
}

GAttributeComposite* GDeviceSettingsNT::loadStoredGroup(uint32_t id) {
    GObject* stored = data_.restoreStoredObject(decimalName(id));
    if (GAttributeComposite* group = asGroup(stored)) return group;
    framework::releaseObject(stored);
    return nullptr;
}

int GDeviceSettingsNT::storeGroup(GAttributeComposite* group) {
    GOSFactory* os = GOSFactory::instance();
    if (!group || !os) return 0;
    return os->storeObject(&data_, decimalName(group->id()), group);
}

// --- Spooler forms ----------------------------------------------------------------------------

std::vector<GSpoolerForm> GDeviceSettingsNT::spoolerForms() const {
    std::vector<GSpoolerForm> forms;
    HANDLE printer = data_.printerHandle();
    if (!printer) return forms;
    DWORD needed = 0, count = 0;
    if (EngEnumForms(printer, kFormLevel, nullptr, 0, &needed, &count) || needed == 0) return forms;
    const DWORD size = needed;
    auto* buffer = static_cast<uint8_t*>(EngAllocMem(0, size, 0));
    if (!buffer) return forms;
    if (EngEnumForms(printer, kFormLevel, buffer, size, &needed, &count)) {
        // Never more records than the buffer holds, whatever the count says.
        const DWORD fits = size / static_cast<DWORD>(sizeof(FORM_INFO_1));
        const auto* records = reinterpret_cast<const FORM_INFO_1*>(buffer);
        for (DWORD i = 0; i < count && i < fits; ++i) {
            GSpoolerForm form;
            form.flags = records[i].Flags;
            form.name = nameFrom(buffer, size, records[i].pName);
            form.width = records[i].Size.cx;
            form.height = records[i].Size.cy;
            forms.push_back(form);
        }
    }
    EngFreeMem(buffer);
    return forms;
}

int GDeviceSettingsNT::formMatchesMedia(const GSpoolerForm& form, const GMedia& media, int32_t tolerance) {
    int64_t width = 0, height = 0;
    uprightSize(media, width, height);
    const int64_t dw = width - form.width;
    const int64_t dh = height - form.height;
    return (dw <= tolerance && -dw <= tolerance && dh <= tolerance && -dh <= tolerance) ? 1 : 0;
}

int GDeviceSettingsNT::formFits(const GSpoolerForm& form, int xdpi, int ydpi, int orientation, int check) {
    if (!check) return 1;
    GMediaPool* pool = data_.mediaPool();
    GMedia* smallest = pool ? pool->findMedia(driver::kSmallestCustomPaperId, orientation, dpi(xdpi), dpi(ydpi)) : nullptr;
    GMedia* largest = pool ? pool->findMedia(driver::kLargestCustomPaperId, orientation, dpi(xdpi), dpi(ydpi)) : nullptr;
    int64_t w = 0, h = 0;
    if (smallest) {
        uprightSize(*smallest, w, h);
        if (form.width < w || form.height < h) return 0;
    }
    if (largest) {
        uprightSize(*largest, w, h);
        if (form.width > w || form.height > h) return 0;
    }
    return 1;
}

GMedia* GDeviceSettingsNT::mediaForSpoolerForm(uint32_t number, int xdpi, int ydpi, int orientation) {
    const std::vector<GSpoolerForm> forms = spoolerForms();
    if (number < 1 || number > forms.size()) return nullptr;
    const GSpoolerForm& form = forms[number - 1];
    if (GMediaPool* pool = data_.mediaPool()) {
        for (uint32_t i = 0; i < pool->entries(); ++i) {
            const auto* media = dynamic_cast<const GMedia*>(pool->at(i));
            if (!media || normalizeAngle(media->orientation()) != normalizeAngle(orientation) ||
                media->resolutionX() != dpi(xdpi) || media->resolutionY() != dpi(ydpi))
                continue;
            if (formMatchesMedia(form, *media, kFormTolerance)) return static_cast<GMedia*>(media->copy());
        }
    }
    RWCString name;
    wideToNarrow(form.name, name);
    const auto a = static_cast<uint32_t>(std::max(form.width, 0));
    const auto b = static_cast<uint32_t>(std::max(form.height, 0));
    const GCustomMediaSize size(driver::kUserPaperId, name.data(), driver::kMicrometreUnit, std::min(a, b),
                                std::max(a, b));
    return computeImageableArea(size, data_.printerConfiguration(), dpi(xdpi), dpi(ydpi), orientation);
}

GMedia* GDeviceSettingsNT::mediaForPaperId(int32_t paperId, int xdpi, int ydpi, int orientation) {
    if (paperId == driver::kUserPaperId) {
        GAttributeComposite* settings = data_.settingsRoot();
        int16_t width = 0, height = 0;
        if (!findValue(settings, driver::kAttrUserPaperWidth, width) ||
            !findValue(settings, driver::kAttrUserPaperHeight, height))
            return nullptr;
        const GCustomMediaSize size(
            driver::kUserPaperId, "", driver::kMicrometreUnit,
            static_cast<uint32_t>(static_cast<uint16_t>(width)) * driver::kTenthMmToMicrometres,
            static_cast<uint32_t>(static_cast<uint16_t>(height)) * driver::kTenthMmToMicrometres);
        return computeImageableArea(size, data_.printerConfiguration(), dpi(xdpi), dpi(ydpi), orientation);
    }
    if (paperId > driver::kUserPaperId) return mediaForSpoolerForm(static_cast<uint32_t>(paperId - kFormPaperIdBase),
                                                                   xdpi, ydpi, orientation);
    if (paperId < INT16_MIN) return nullptr;
    GMediaPool* pool = data_.mediaPool();
    GMedia* match = pool ? pool->findMedia(static_cast<int16_t>(paperId), orientation, dpi(xdpi), dpi(ydpi)) : nullptr;
    return match ? static_cast<GMedia*>(match->copy()) : nullptr;
}

int GDeviceSettingsNT::rebuildFormList(GAttributeComposite* settings) {
    GObject* list = find(settings, driver::setting::kUserForms);
    if (!list || !list->asComposite()) return 0;
    list->clear();
    const std::vector<GSpoolerForm> forms = spoolerForms();
    int added = 0;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const GSpoolerForm& form = forms[i];
        if (form.flags & kBuiltInFormFlag) continue;
        // Paper ids above the custom range name the pool's size bounds.
        const int32_t paperId = kFormPaperIdBase + static_cast<int32_t>(i + 1);
        if (paperId > driver::kLastCustomFormPaperId) break;
        RWCString name;
        wideToNarrow(form.name, name);
        const auto a = static_cast<uint32_t>(std::max(form.width, 0));
        const auto b = static_cast<uint32_t>(std::max(form.height, 0));
        auto* custom = new GCustomMediaSize(static_cast<int16_t>(paperId), name.data(), driver::kMicrometreUnit,
                                            std::min(a, b), std::max(a, b), 0);
        if (!custom) continue;
        const uint32_t before = list->entries();
        list->insert(custom);
        if (list->entries() > before) ++added;
    }
    return added;
}
