/*
 * Builds the printer's settings tree and keeps it in step with the DEVMODE, the groups stored in
 * the printer data and the spooler's forms. A DEVMODE enters through setDevMode, which starts from
 * the printer's own or from built defaults and merges the given one on top; currentSettings then
 * joins a copy of that result with the stored groups and a fresh form list. Paper questions go
 * through the spooler's form list, where a form is known by its 1-based position, so a number
 * holds only while that list keeps its order.
 */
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
#include "framework/form_to_tray_database.h"
#include "framework/imageable_area.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/object_iterator.h"
#include "framework/resource_mapping.h"
#include "framework/value_attribute.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "pipeline/peripheral.h"
#include "pipeline/pipeline_ids.h"
#include "platform/os_factory.h"
#include "platform/unicode.h"
#include "winnt/dev_mode.h"
#include "winnt/winnt_ids.h"
#include "framework/framework_ids.h"

using namespace winnt;

namespace {

using framework::findSetting;
using framework::findValue;

// Checks the class id before the static_cast, so a null or an object of another class gives null
// and callers can test the result alone.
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

// The key under which a group is stored: id 1234 becomes "1234". Loading and storing both build it
// here, so a change of format would leave groups already stored out of reach.
RWWString decimalName(uint32_t id) {
    const std::string digits = std::to_string(id);
    return RWWString::fromAscii(digits.c_str());
}

// Resolutions outside 1 to 65535 become 0 instead of wrapping in the narrower type: 70000 would
// otherwise turn into 4464.
uint16_t dpi(int value) { return value > 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0; }

// A dot count at a resolution in 1/1000 mm (0 at resolution 0).
int64_t micrometres(int32_t dots, uint16_t resolution) {
    // The product is taken in 64 bits because it outgrows 32 bits early: 100000 dots times 25400
    // is already 2540000000. The division truncates; 5100 dots at 600 dpi give 215900, the width
    // of a Letter sheet.
    return resolution ? int64_t{dots} * kMicrometresPerInch / resolution : 0;
}

// A media's sheet in 1/1000 mm, upright: the pool keeps media turned by 90
// or 270 degrees with width and height exchanged.
void uprightSize(const GMedia& media, int64_t& width, int64_t& height) {
    width = micrometres(media.size().width(), media.resolutionX());
    height = micrometres(media.size().height(), media.resolutionY());
    const int32_t orientation = normalizeAngle(media.orientation());
    // The exchange comes after the conversion, so that each dot count is divided by the resolution
    // of its own axis even where the two resolutions differ.
    if (orientation == 90 || orientation == 270) std::swap(width, height);
}

// A form record's name, up to its terminator or the buffer's end; empty
// when the name does not lie inside the buffer.
RWWString nameFrom(const uint8_t* buffer, std::size_t size, const WCHAR* name) {
    const auto* start = reinterpret_cast<const uint8_t*>(name);
    if (!name || start < buffer || start >= buffer + size) return RWWString();
    // Only whole characters up to the buffer's end are counted: with 7 bytes left and 2-byte
    // characters, at most 3 are read, even if no terminator follows.
    const std::size_t units = static_cast<std::size_t>(buffer + size - start) / sizeof(WCHAR);
    std::size_t n = 0;
    while (n < units && name[n] != 0) ++n;
    return RWWString(name, n);
}

}  // namespace

GDeviceSettingsNT::GDeviceSettingsNT(GPrinterData& data) : data_(data) {}
// The DEVMODE object belongs to this one; it changes hands only in exchangeDevMode, by swapping
// the pointers.
GDeviceSettingsNT::~GDeviceSettingsNT() { delete devMode_; }

void GDeviceSettingsNT::clearDevModeFlags() { data_.setDevModeFlags(0); }

// --- Settings roots ---------------------------------------------------------------------------

GAttributeComposite* GDeviceSettingsNT::buildDefaultSettings() {
    auto* printer = dynamic_cast<GPeripheral*>(findSetting(data_.rootPeripheral(), pipeline::kPrinterChainId));
    if (!printer) return nullptr;
    GConfiguration* configuration = printer->configuration();
    GState* defaults = printer->defaultState();

    // The template of the printer configuration, or an empty root.
    GAttributeComposite* result = copyGroup(findSetting(configuration, platform::kSettingsTemplate), platform::kSettingsRoot);
    if (!result) result = new GAttributeComposite(platform::kSettingsRoot);
    if (!result) return nullptr;

    // The document defaults: the printer's default medium stands for the
    // paper of the country; a default state that names its paper id keeps
    // it.
    if (GAttributeComposite* document = copyGroup(findSetting(defaults, graphics::kDocumentStateId), driver::kDocumentGroup)) {
        // Taking the medium out decides the paper id: if there was one, or the copy holds no paper
        // id, the default paper id goes in. A copy with a paper id and no medium is left alone.
        GObject* media = document->removeById(driver::kAttrPageMedia);
        if (media || !document->findById(driver::kAttrPaperId))
            document->insert(new GValueAttribute(data_.defaultPaperId(), driver::kAttrPaperId));
        framework::releaseObject(media);
        result->insert(document);
    }
    if (GAttributeComposite* page = copyGroup(findSetting(defaults, graphics::kPageStateId), driver::kPageGroup)) result->insert(page);

    // The printer's base profile.
    if (GOSFactory* os = GOSFactory::instance()) {
        RWWString base;
        // The placeholder name doubles as the fallback of the query, so getting it back means that
        // no profile is to be applied.
        const RWWString none(driver::kNoProfileName);
        os->printerDataString(base, &data_, RWWString(driver::kBaseProfileValue), none);
        // The profile is applied after the groups are in place, because it works on the finished
        // tree and can then change the values they brought.
        if (base.compareTo(none) != 0) data_.applySettingsProfile(base, result);
    }

    rebuildFormList(result);
    return result;
}

// Returns a new tree the caller must release, or null. The stored device group is applied to the
// printer data first, before either path reads from it. The tree from devModeSettings still
// belongs to the DEVMODE, which is why it is copied and never released here.
GAttributeComposite* GDeviceSettingsNT::currentSettings() {
    if (GAttributeComposite* stored = loadStoredGroup(platform::kDeviceGroup)) {
        data_.applyDeviceSettings(stored);
        framework::releaseObject(stored);
    }
    GAttributeComposite* fromDevMode = devModeSettings();
    if (!fromDevMode) return buildDefaultSettings();
    // The job's settings are never traded for the printer's defaults: when
    // the copy cannot be made or a printer's stored group is missing or
    // cannot be restored, there are no settings (the device refuses the
    // job).
    GAttributeComposite* result = asGroup(fromDevMode->deepCopy());
    if (!result) return nullptr;
    // The printer data's groups, never the DEVMODE's.
    for (uint32_t id : {platform::kDeviceGroup, platform::kJobProfilesGroup, platform::kModulesGroup}) {
        while (GObject* old = result->removeById(id)) framework::releaseObject(old);
        GAttributeComposite* group = loadStoredGroup(id);
        if (!group) {
            framework::releaseObject(result);
            // A device without a printer has no stored groups to lose: its
            // defaults are all there is.
            return data_.printerHandle() ? nullptr : buildDefaultSettings();
        }
        result->insert(group);
    }
    rebuildFormList(result);
    return result;
}

// --- The DEVMODE ------------------------------------------------------------------------------

GAttributeComposite* GDeviceSettingsNT::devModeSettings() const { return devMode_ ? devMode_->settings() : nullptr; }

// Puts the object back to the state before any DEVMODE was set, so the next setDevMode starts
// again from the printer's own. The rebuild flag marks settings derived from the old one as
// outdated.
void GDeviceSettingsNT::forgetDevMode() {
    delete devMode_;
    devMode_ = nullptr;
    noDevModeSeen_ = 0;
    cached_ = -1;
    flags_ |= kRebuildFlag;
}

int GDeviceSettingsNT::setDevMode(const DEVMODEW* devMode) { return setDevMode(GDevModeView::fromEngine(devMode)); }

// Returns 1 when a DEVMODE is in place afterwards and 0 only when none could be created. With one
// already there, an equal or a missing DEVMODE changes nothing in it; otherwise the old object is
// replaced by one made afresh from the printer, so nothing of the previous job's settings carries
// over into the merge.
int GDeviceSettingsNT::setDevMode(const GDevModeView& given) {
    const bool hasGiven = given.valid();
    if (devMode_) {
        if (hasGiven) {
            if (devMode_->equals(given)) return 1;
            noDevModeSeen_ = 0;
        } else {
            // No DEVMODE after one: the one there stays.
            noDevModeSeen_ = 1;
            return 1;
        }
    }
    cached_ = -1;
    // A DEVMODE given, or one replacing another, changes the settings; the
    // first null one only makes the printer's own.
    if (hasGiven || devMode_) flags_ |= kRebuildFlag;
    if (!hasGiven) noDevModeSeen_ = 1;
    delete devMode_;
    devMode_ = new GDevModeNT(*this, data_, data_.printerHandle());
    if (!devMode_) return 0;
    // The base for the merge: the printer's own DEVMODE if it was accepted and has settings,
    // otherwise the built defaults written into the new object. The given DEVMODE must come after
    // this, or the base would overwrite the job's choices.
    if (devMode_->acceptedFromPrinter() && devMode_->settings()) {
        if (GAttributeComposite* stored = loadStoredGroup(platform::kDeviceGroup)) {
            data_.applyDeviceSettings(stored);
            framework::releaseObject(stored);
        }
        devMode_->adjustCollate();
    } else if (GAttributeComposite* defaults = buildDefaultSettings()) {
        writeDevMode(defaults);
        framework::releaseObject(defaults);
    }
    // A merge that took nothing still leaves a sound DEVMODE: the answer is 1.
    if (hasGiven) devMode_->mergeFrom(given);
    // Read after the merge, so that the option flags and the time bias are those of the job and
    // not just of the printer.
    data_.setDevModeFlags(devMode_->optionFlags());
    if (GOSFactory* os = GOSFactory::instance()) os->setTimeBias(devMode_->timeBias());
    return 1;
}

// Works on the caller's tree and changes it: the groups are taken out for the refresh and put back
// afterwards, but the user form list stays empty until rebuildFormList fills it. Returns the
// result of the refresh, or 0 without settings or a DEVMODE.
int GDeviceSettingsNT::writeDevMode(GAttributeComposite* settings) {
    if (!settings || !devMode_) return 0;
    if (GObject* forms = findSetting(settings, platform::kUserForms))
        if (forms->asComposite()) forms->clear();
    // Runs before the groups are removed, so that the printer data sees the whole tree.
    data_.applyDeviceSettings(settings);
    // The groups the printer data keeps stay out of the DEVMODE.
    GObject* taken[4] = {};
    const uint32_t ids[4] = {platform::kTemplateOnlyGroup, platform::kModulesGroup, platform::kJobProfilesGroup,
                             platform::kDeviceGroup};
    for (int i = 0; i < 4; ++i) taken[i] = settings->removeById(ids[i]);
    settings->clearSerialNumbers();
    const int written = devMode_->refresh(settings);
    for (int i = 0; i < 4; ++i) {
        GObject* back = taken[i];
        // A group that was absent comes back as an empty state, so the tree holds the last three
        // ids after the call whatever it had before. The first id, the template-only group,
        // returns only if it was there.
        if (!back && i > 0) back = new GState(ids[i]);
        if (back) settings->insert(back);
    }
    return written;
}

// Swaps the DEVMODEs of two devices without copying. Both cached values are dropped because they
// were worked out from the other DEVMODE, and each object is attached to its new owner's printer
// data; without that it would go on working with the data of the device it left.
int GDeviceSettingsNT::exchangeDevMode(GDeviceSettingsNT& other) {
    std::swap(devMode_, other.devMode_);
    std::swap(noDevModeSeen_, other.noDevModeSeen_);
    cached_ = other.cached_ = -1;
    if (devMode_) devMode_->attach(data_);
    if (other.devMode_) other.devMode_->attach(other.data_);
    return 1;
}

// Returns the restored group, which the caller must release or insert into a tree. An object that
// is no composite is released here and counts as missing.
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
    // The first call passes no buffer and only asks for the size. Success at this point means
    // there is nothing to return, and a failure that names no size leaves nothing to allocate;
    // both give an empty list.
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
            // The name pointers lead into the same buffer as the records, so the names have to be
            // read before it is freed.
            form.name = nameFrom(buffer, size, records[i].pName);
            form.width = records[i].Size.cx;
            form.height = records[i].Size.cy;
            // Built-in forms are kept in the list too: form n is element n - 1, and leaving any
            // out would shift the numbers of those behind it.
            forms.push_back(form);
        }
    }
    EngFreeMem(buffer);
    return forms;
}

// Compares width with width and height with height, limits included. At a tolerance of 1000, a
// sheet 215900 wide matches a form of 216500, as the difference is -600; a form with its sides
// exchanged does not match. The 64-bit differences cannot overflow.
int GDeviceSettingsNT::formMatchesMedia(const GSpoolerForm& form, const GMedia& media, int32_t tolerance) {
    int64_t width = 0, height = 0;
    uprightSize(media, width, height);
    const int64_t dw = width - form.width;
    const int64_t dh = height - form.height;
    return (dw <= tolerance && -dw <= tolerance && dh <= tolerance && -dh <= tolerance) ? 1 : 0;
}

// Tests a form against the pool's smallest and largest custom sizes, each side by itself. A bound
// the pool does not have sets no limit, and a check of 0 accepts any form. The two media remain
// the pool's and are not released here.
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

// Prefers a medium the pool already has at this size and otherwise computes one from the form's
// measurements. The caller releases the result. Numbers start at 1; 0 or one past the end of the
// list gives null.
GMedia* GDeviceSettingsNT::mediaForSpoolerForm(uint32_t number, int xdpi, int ydpi, int orientation) {
    const std::vector<GSpoolerForm> forms = spoolerForms();
    if (number < 1 || number > forms.size()) return nullptr;
    const GSpoolerForm& form = forms[number - 1];
    if (GMediaPool* pool = data_.mediaPool()) {
        for (uint32_t i = 0; i < pool->entries(); ++i) {
            const auto* media = dynamic_cast<const GMedia*>(pool->at(i));
            // Orientation and resolution must agree as well as size, because a medium's
            // measurements are in dots of its own resolution and turned with it. Angles are
            // normalized on both sides so that equal directions compare equal.
            if (!media || normalizeAngle(media->orientation()) != normalizeAngle(orientation) ||
                media->resolutionX() != dpi(xdpi) || media->resolutionY() != dpi(ydpi))
                continue;
            if (formMatchesMedia(form, *media, kFormTolerance)) return static_cast<GMedia*>(media->copy());
        }
    }
    RWCString name;
    wideToNarrow(form.name, name);
    // Negative sizes are raised to 0 before the cast, since -1 would become 4294967295. The
    // shorter side then goes first: a form of 297000 by 210000 is passed on as 210000 by 297000.
    const auto a = static_cast<uint32_t>(std::max(form.width, 0));
    const auto b = static_cast<uint32_t>(std::max(form.height, 0));
    const GCustomMediaSize size(driver::kUserPaperId, name.data(), driver::kMicrometreUnit, std::min(a, b),
                                std::max(a, b));
    return computeImageableArea(size, data_.printerConfiguration(), dpi(xdpi), dpi(ydpi), orientation);
}

// Three ranges of paper ids lead to three sources: the user paper id to the width and height in
// the settings, higher ids to a spooler form, lower ones to the pool. The caller must release what
// it gets, so a pool medium is handed out through copy().
GMedia* GDeviceSettingsNT::mediaForPaperId(int32_t paperId, int xdpi, int ydpi, int orientation) {
    if (paperId == driver::kUserPaperId) {
        GAttributeComposite* settings = data_.settingsRoot();
        int16_t width = 0, height = 0;
        if (!findValue(settings, driver::kAttrUserPaperWidth, width) ||
            !findValue(settings, driver::kAttrUserPaperHeight, height))
            return nullptr;
        // The settings hold tenths of a millimetre in a signed 16-bit value. Going through
        // uint16_t restores sizes above 32767: 40000 is stored as -25536 and read back as 40000. A
        // width of 2100 becomes 210000 micrometres.
        const GCustomMediaSize size(
            driver::kUserPaperId, "", driver::kMicrometreUnit,
            static_cast<uint32_t>(static_cast<uint16_t>(width)) * driver::kTenthMmToMicrometres,
            static_cast<uint32_t>(static_cast<uint16_t>(height)) * driver::kTenthMmToMicrometres);
        return computeImageableArea(size, data_.printerConfiguration(), dpi(xdpi), dpi(ydpi), orientation);
    }
    if (paperId > driver::kUserPaperId) return mediaForSpoolerForm(static_cast<uint32_t>(paperId - kFormPaperIdBase),
                                                                   xdpi, ydpi, orientation);
    // Below this limit the cast would wrap into a different, valid-looking id: -32769 would become
    // 32767.
    if (paperId < INT16_MIN) return nullptr;
    GMediaPool* pool = data_.mediaPool();
    GMedia* match = pool ? pool->findMedia(static_cast<int16_t>(paperId), orientation, dpi(xdpi), dpi(ydpi)) : nullptr;
    return match ? static_cast<GMedia*>(match->copy()) : nullptr;
}

// Refills an existing user form list from the spooler and returns how many entries it gained. A
// tree without such a list is left as it is, and none is created.
int GDeviceSettingsNT::rebuildFormList(GAttributeComposite* settings) {
    GObject* list = findSetting(settings, platform::kUserForms);
    if (!list || !list->asComposite()) return 0;
    list->clear();
    const std::vector<GSpoolerForm> forms = spoolerForms();
    int added = 0;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const GSpoolerForm& form = forms[i];
        if (form.flags & kBuiltInFormFlag) continue;
        // Paper ids above the custom range name the pool's size bounds.
        const int32_t paperId = kFormPaperIdBase + static_cast<int32_t>(i + 1);
        // Ids rise with the position, so once one is past the range the later ones are too and the
        // loop can end.
        if (paperId > driver::kLastCustomFormPaperId) break;
        RWCString name;
        wideToNarrow(form.name, name);
        const auto a = static_cast<uint32_t>(std::max(form.width, 0));
        const auto b = static_cast<uint32_t>(std::max(form.height, 0));
        auto* custom = new GCustomMediaSize(static_cast<int16_t>(paperId), name.data(), driver::kMicrometreUnit,
                                            std::min(a, b), std::max(a, b), 0);
        if (!custom) continue;
        // The count is taken from the list's growth, so an insert that adds no entry is not
        // reported as added.
        const uint32_t before = list->entries();
        list->insert(custom);
        if (list->entries() > before) ++added;
    }
    return added;
}

// --- Paper questions through the spooler forms --------------------------------------------------

int GDeviceSettingsNT::isFormAvailable(int32_t orientation, uint16_t xdpi, uint16_t ydpi, int check,
                                       uint16_t formNumber) {
    const std::vector<GSpoolerForm> forms = spoolerForms();
    if (formNumber < 1 || formNumber > forms.size()) return 0;
    return formFits(forms[formNumber - 1], xdpi, ydpi, orientation, check);
}

// Forms added by users get their id by arithmetic, while built-in forms and numbers outside the
// list are left to the base class. On a 0 for an id past the custom range, paperId is not written.
int GDeviceSettingsNT::paperIdForForm(uint16_t formNumber, int16_t& paperId) {
    if (formNumber == winnt::devmode::kUserForm) {
        paperId = driver::kUserPaperId;
        return 1;
    }
    const std::vector<GSpoolerForm> forms = spoolerForms();
    if (formNumber >= 1 && formNumber <= forms.size() && !(forms[formNumber - 1].flags & kBuiltInFormFlag)) {
        const int32_t id = kFormPaperIdBase + formNumber;
        if (id > driver::kLastCustomFormPaperId) return 0;
        paperId = static_cast<int16_t>(id);
        return 1;
    }
    return data_.GPrinterData::paperIdForForm(formNumber, paperId);
}

// The reverse of paperIdForForm. Ids above the user paper id are converted without asking whether
// the form still exists; mediaForSpoolerForm checks the number against the list. Other ids try the
// base class's mapping first and then a search by size.
int GDeviceSettingsNT::formForPaperId(int16_t paperId, uint16_t& formNumber) {
    if (paperId == driver::kUserPaperId) {
        formNumber = winnt::devmode::kUserForm;
        return 1;
    }
    if (paperId > driver::kUserPaperId) {
        formNumber = static_cast<uint16_t>(paperId - kFormPaperIdBase);
        return 1;
    }
    if (data_.GPrinterData::formForPaperId(paperId, formNumber)) return 1;
    // A user form of the same size as the pool's paper.
    GAttributeComposite* settings = data_.settingsRoot();
    int16_t x = 600, y = 600;
    findValue(settings, objectid::kResolutionX, x);
    findValue(settings, objectid::kResolutionY, y);
    const int orientation = devMode_ && devMode_->publicField(winnt::devmode::kOrientation) == winnt::devmode::kLandscape ? 90 : 0;
    // Only ids below the user paper id get this far, so the medium comes from the pool. The
    // orientation merely selects the pool entry, as formMatchesMedia turns the sheet upright
    // before comparing.
    GMedia* media = mediaForPaperId(paperId, x, y, orientation);
    if (!media) return 0;
    const std::vector<GSpoolerForm> forms = spoolerForms();
    int found = 0;
    for (std::size_t i = 0; i < forms.size() && !found; ++i) {
        if (forms[i].flags & kBuiltInFormFlag) continue;
        if (formMatchesMedia(forms[i], *media, kFormTolerance)) {
            formNumber = static_cast<uint16_t>(i + 1);
            found = 1;
        }
    }
    framework::releaseObject(media);
    return found;
}

// Reports the forms on offer to the callback and returns the number reported, including one at
// which the callback stopped. The custom variant ignores tray assignments and does not test
// built-in forms for size; it still lists them if they are mapped.
int GDeviceSettingsNT::enumerate(GPrinterData::FormCallback callback, void* data, int check, GObject* settings,
                                 bool custom) {
    int16_t x = 600, y = 600, orientation = 0;
    findValue(settings, objectid::kResolutionX, x);
    findValue(settings, objectid::kResolutionY, y);
    findValue(settings, objectid::kOrientation, orientation);
    // Settings carry the database whether or not it assigns anything: only
    // assignments narrow the forms offered.
    auto* database =
        custom ? nullptr
               : dynamic_cast<GFormToTrayDatabase*>(findSetting(settings, driver::setting::kFormToTrayDatabase));
    const bool restricted = database && database->hasAssignments();
    auto* formMap = dynamic_cast<GResourceMappingList*>(data_.formMap());
    const std::vector<GSpoolerForm> forms = spoolerForms();
    int count = 0;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const GSpoolerForm& form = forms[i];
        const auto number = static_cast<uint16_t>(i + 1);
        const bool builtIn = (form.flags & kBuiltInFormFlag) != 0;
        if (!(custom && builtIn) && !formFits(form, x, y, orientation, check)) continue;
        int32_t paperId = 0;
        if (builtIn) {
            const GResourceMapping* m = formMap ? formMap->findByExternalId(number) : nullptr;
            // A built-in form without a mapping has no paper id to offer and is passed over.
            if (!m || !m->externalId()) continue;
            paperId = m->internalId();
        } else {
            paperId = driver::kUserPaperId + static_cast<int32_t>(i);
            // Goes on instead of ending the loop, because a built-in form further down takes its
            // id from the map and may still be valid.
            if (paperId > driver::kLastCustomFormPaperId) continue;
        }
        if (restricted && !database->containsForm(static_cast<int16_t>(paperId))) continue;
        ++count;
        // Any answer but 1 ends the enumeration. Without a callback the loop only counts.
        if (callback && callback(count, static_cast<int16_t>(paperId), form.name, data) != 1) break;
    }
    return count;
}

int GDeviceSettingsNT::enumerateForms(GPrinterData::FormCallback callback, void* data, int check, GObject* settings) {
    return enumerate(callback, data, check, settings, false);
}

int GDeviceSettingsNT::enumerateCustomForms(GPrinterData::FormCallback callback, void* data, int check,
                                            GObject* settings) {
    return enumerate(callback, data, check, settings, true);
}

// Replaces the paper id by that of the medium behind its form before asking the base class. If the
// form yields no medium, the id passed on is 0; a paper without a form is checked under its own
// id.
int GDeviceSettingsNT::checkPaper(GObject* settings, int16_t paperId, int32_t orientation, uint16_t xdpi,
                                  uint16_t ydpi) {
    uint16_t form = 0;
    if (formForPaperId(paperId, form)) {
        int16_t id = 0;
        if (GMedia* media = mediaForSpoolerForm(form, xdpi, ydpi, orientation)) {
            id = media->paperId();
            framework::releaseObject(media);
        }
        return data_.GPrinterData::checkPaper(settings, id, orientation, xdpi, ydpi);
    }
    return data_.GPrinterData::checkPaper(settings, paperId, orientation, xdpi, ydpi);
}

int16_t GDeviceSettingsNT::effectivePaperId(GObject* settings, int16_t paperId) {
    uint16_t form = 0;
    if (!formForPaperId(paperId, form)) return paperId;
    int16_t x = 600, y = 600, orientation = 0;
    findValue(settings, objectid::kResolutionX, x);
    findValue(settings, objectid::kResolutionY, y);
    findValue(settings, objectid::kOrientation, orientation);
    GMedia* media = mediaForSpoolerForm(form, x, y, orientation);
    if (!media) return paperId;
    const int16_t id = media->paperId();
    framework::releaseObject(media);
    // Only ids from 0 to 3999 are taken over from the medium; for anything else the id asked for
    // is returned unchanged.
    return (id >= 0 && id < 4000) ? id : paperId;
}

// Answers 1 when the printer's level 2 record names a server. No printer handle, a failed query or
// an implausible size all answer 0.
int GDeviceSettingsNT::isServerPrinter() {
    HANDLE printer = data_.printerHandle();
    if (!printer) return 0;
    DWORD needed = 0;
    EngGetPrinter(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W) || needed > 1024 * 1024) return 0;
    // Allocated in 8-byte units so that the record, which holds pointers, is properly aligned. The
    // size is rounded up: 1001 bytes need 126 units, or 1008 bytes.
    std::vector<uint64_t> block((needed + 7) / 8);
    if (!EngGetPrinter(printer, 2, reinterpret_cast<BYTE*>(block.data()), needed, &needed)) return 0;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
    return info->pServerName && info->pServerName[0] ? 1 : 0;
}
