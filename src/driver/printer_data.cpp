/*
 * Answers questions about one printer from its peripheral chain, its settings root and the
 * resource maps that translate between outside numbers and paper or source ids.
 * applyDeviceSettings writes the device group's values and the objects stored for the printer into
 * the chain's configurations, where the later tray and media queries find them. Lookups tolerate
 * missing or differently typed objects and fall back to a default answer. The object owns the
 * peripheral, maps and settings it is given, and makes a symmetric media pool and an extension
 * manager on first use; reset drops that pool and marks the output option stale.
 */
#include "driver/printer_data.h"

#include "driver/extension_manager.h"

#include <algorithm>
#include <memory>

#include "driver/driver_ids.h"
#include "fonts/device_font_list.h"
#include "fonts/fonts_ids.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/enum_attribute.h"
#include "framework/framework_ids.h"
#include "framework/locale_info.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/object.h"
#include "framework/object_iterator.h"
#include "framework/paper_handling_device.h"
#include "framework/persistent_composite.h"
#include "framework/range_attribute.h"
#include "framework/resource_mapping.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/tray.h"
#include "framework/value32_attribute.h"
#include "framework/value_attribute.h"
#include "pipeline/peripheral.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "platform/os_factory.h"
#include "platform/platform_ids.h"
#include "platform/provider_registry.h"
#include "platform/unicode.h"

namespace {

namespace id = driver::setting;

// Settings are read whatever class holds their 16-bit value.
using framework::findSetting;
using framework::findSettingValue;
using framework::settingValueOr;

using framework::setSettingValue;

// destination := the source's value, when both exist.
void copyValue(GObject* from, uint32_t fromId, GObject* to, uint32_t toId) {
    // A source without the setting ends the copy here, so the destination keeps its old value
    // instead of being set to 0.
    int16_t value = 0;
    if (!findSettingValue(from, fromId, value)) return;
    setSettingValue(findSetting(to, toId), value);
}

// Calls visit(child) for every direct child of a composite, in order, while
// it answers true.
template <class Visit>
void forEachChild(GObject* composite, Visit visit) {
    // A null object or one that is no composite counts as having no children, which lets callers
    // pass the result of a lookup unchecked.
    if (!composite || !composite->asComposite()) return;
    GOwnedIterator iterator(composite->createIterator());
    if (!iterator) return;
    while (iterator->advance()) {
        GObject* child = iterator->current();
        if (child && !visit(*child)) break;
    }
}

// The trays (or bins) of a paper-handling device's current mode.
template <class Visit>
void forEachTray(GPaperHandlingDevice& device, Visit visit) {
    GOwnedIterator iterator(device.createIterator());
    if (!iterator) return;
    while (iterator->advance()) {
        // Entries that are not trays are skipped without ending the walk; only a visitor's false
        // does that.
        auto* tray = dynamic_cast<GTray*>(iterator->current());
        if (tray && !visit(*tray)) break;
    }
}

GResourceMappingList* asMappingList(GObject* object) { return dynamic_cast<GResourceMappingList*>(object); }

// Upper case of the Latin letters (ASCII and Latin-1); other characters
// stay as they are.
char16_t upperCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - (u'a' - u'A'));
    // For example 0xE9 becomes 0xC9. 0xF7 is the division sign, and 0x20 below it lies the
    // multiplication sign, so it is left alone. 0xFF is outside the range because its capital is
    // not in Latin-1.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    return c;
}

bool equalUpperCased(const RWWString& a, const RWWString& b) {
    // Equal lengths are required first, so the loop can index both strings with one counter.
    if (a.length() != b.length()) return false;
    for (std::size_t i = 0; i < a.length(); ++i)
        if (upperCase(a[i]) != upperCase(b[i])) return false;
    return true;
}

// A media's size as a pair, (0, 0) without one.
GShortPair sizeOf(const GMedia* media, const GShortPair& fallback) { return media ? media->size() : fallback; }

}  // namespace

// --- Life ----------------------------------------------------------------------------------

GPrinterData::~GPrinterData() {
    // Goes first, while the peripheral, maps and settings of the printer data it was constructed
    // with are still held.
    delete extensionManager_;
    replace(rootPeripheral_, nullptr);
    replace(formMap_, nullptr);
    replace(osTrayMap_, nullptr);
    replace(sourceMap_, nullptr);
    setSettingsRoot(nullptr);
    framework::releaseObject(symmetricMediaPool_);
    symmetricMediaPool_ = nullptr;
}

void GPrinterData::replace(GObject*& cell, GObject* object) {
    // Setting the object already held must do nothing: releasing it first could destroy the very
    // object the cell then keeps. Otherwise the old object is released and the new one stored
    // without a further reference, so the cell takes over the caller's.
    if (cell == object) return;
    framework::releaseObject(cell);
    cell = object;
}

void GPrinterData::setRootPeripheral(GObject* peripheral) { replace(rootPeripheral_, peripheral); }
void GPrinterData::setFormMap(GObject* map) { replace(formMap_, map); }
void GPrinterData::setOsTrayMap(GObject* map) { replace(osTrayMap_, map); }
void GPrinterData::setSourceMap(GObject* map) { replace(sourceMap_, map); }

void GPrinterData::setSettingsRoot(GAttributeComposite* settings) {
    // replace needs a reference to a GObject pointer, which the typed member cannot bind to. The
    // local stands in for it: the old settings are released through it, then the member is
    // updated.
    GObject* cell = settings_;
    replace(cell, settings);
    settings_ = settings;
}

GAttributeComposite* GPrinterData::takeSettingsRoot() {
    // Clears the member without a release, so ownership passes to the caller and the destructor no
    // longer touches the settings.
    GAttributeComposite* settings = settings_;
    settings_ = nullptr;
    return settings;
}

// --- The operations the other halves of a device answer ------------------------------------

void GPrinterData::clearDevModeFlags() {}
GDevice* GPrinterData::device() { return nullptr; }
GObject* GPrinterData::auxiliaryObject() { return nullptr; }
GAttributeComposite* GPrinterData::buildDefaultSettings() { return nullptr; }
GAttributeComposite* GPrinterData::currentSettings() { return settings_; }
void GPrinterData::releaseJobResources() {}
int32_t GPrinterData::reservedFlag() { return 0; }
int GPrinterData::isServerPrinter() { return 0; }
int GPrinterData::enumerateForms(FormCallback, void*, int, GObject*) { return 0; }
int GPrinterData::enumerateCustomForms(FormCallback, void*, int, GObject*) { return 0; }
GPrinterIdentity* GPrinterData::createPrinterIdentity() { return nullptr; }
int16_t GPrinterData::effectivePaperId(GObject*, int16_t paperId) { return paperId; }
uint16_t GPrinterData::extensionRequest(const RWCString&, int) { return 0; }
int GPrinterData::reservedCheck(int, int) { return 0; }
GAttributeComposite* GPrinterData::devModeSettings() { return nullptr; }
HANDLE GPrinterData::printerHandle() const { return nullptr; }
HDEV GPrinterData::engineDevice() const { return nullptr; }

void GPrinterData::reset(GPrinterIdentity*) {
    // The next outputOption call reads the configuration again; until then the old value stays in
    // its field. The symmetric pool is derived from the printer's media pool and is rebuilt when
    // next wanted.
    outputOptionStale_ = 1;
    framework::releaseObject(symmetricMediaPool_);
    symmetricMediaPool_ = nullptr;
}

// --- The configuration ---------------------------------------------------------------------

GConfiguration* GPrinterData::printerConfiguration() const {
    // Looked up anew on each call, so a new root peripheral takes effect at once. Null results
    // when there is no root, no printer chain under it, or a child that is no peripheral.
    GObject* printer = rootPeripheral_ ? rootPeripheral_->findById(pipeline::kPrinterChainId) : nullptr;
    auto* peripheral = dynamic_cast<GPeripheral*>(printer);
    return peripheral ? peripheral->configuration() : nullptr;
}

GPeripheral* GPrinterData::pageLanguagePeripheral() const {
    GObject* printer = rootPeripheral_ ? rootPeripheral_->findById(pipeline::kPrinterChainId) : nullptr;
    // Searched by class within the printer chain, not from the root, so a page-language peripheral
    // elsewhere in the tree is not considered.
    return dynamic_cast<GPeripheral*>(printer ? printer->findByKind(classid::GPdlPeripheral) : nullptr);
}

// The configuration of the chain's child with that id where settings are
// kept: a composite's own configuration (its merged one is rebuilt from the
// parts), else the peripheral's configuration.
GConfiguration* GPrinterData::generatorConfiguration(uint32_t childId) const {
    auto* child = dynamic_cast<GPeripheral*>(rootPeripheral_ ? rootPeripheral_->findById(childId) : nullptr);
    if (!child) return nullptr;
    if (auto* composite = dynamic_cast<GPeripheralComposite*>(child))
        if (auto* local = dynamic_cast<GConfiguration*>(composite->localConfiguration())) return local;
    return child->configuration();
}

GMediaPool* GPrinterData::printerMediaPool() const {
    return dynamic_cast<GMediaPool*>(findSetting(printerConfiguration(), id::kMediaPool));
}

GMediaPool* GPrinterData::mediaPool() {
    GConfiguration* printer = printerConfiguration();
    // The alternative pool takes precedence over the symmetric one. When it is asked for but
    // missing the answer is null, with no fall back to the normal pool.
    if (settingValueOr(settings_, id::kUseAlternativePool, 0) != 0)
        return dynamic_cast<GMediaPool*>(findSetting(printer, id::kAlternativeMediaPool));
    GMediaPool* pool = printerMediaPool();
    // With the symmetric setting absent or 0, the printer's own pool is answered, not a copy.
    if (!pool || settingValueOr(settings_, id::kUseSymmetricPool, 0) == 0) return pool;
    return symmetricPool(*pool);
}

// Every media of the pool with its left and right margins made equal to the
// larger of the two, and likewise top and bottom; built once.
GMediaPool* GPrinterData::symmetricPool(GMediaPool& pool) {
    // Built from the first pool passed in and then answered unchanged. Pointers into it hold until
    // reset or the destructor releases it.
    if (symmetricMediaPool_) return symmetricMediaPool_;
    auto* symmetric = new GMediaPool(pool.id());
    if (!symmetric) return nullptr;
    for (uint32_t i = 0; i < pool.entries(); ++i) {
        const auto* media = dynamic_cast<const GMedia*>(pool.at(i));
        if (!media) continue;
        const GShortPair& size = media->size();
        const GShortPair& imageable = media->imageableSize();
        const GShortPair& origin = media->imageableOrigin();
        // The right margin is what remains after the origin and the imageable width. With width
        // 5100, imageable width 4800 and origin 100 it is 200, so both margins become 200 and the
        // new imageable width is 5100 - 400 = 4700. The work is done in 32 bits and narrowed only
        // for the new media.
        const int32_t right = int32_t{size.width()} - imageable.width() - origin.x();
        const int32_t bottom = int32_t{size.height()} - imageable.height() - origin.y();
        const int32_t mx = std::max<int32_t>(origin.x(), right);
        const int32_t my = std::max<int32_t>(origin.y(), bottom);
        auto* copy = new GMedia(media->name().data(), size,
                                GShortPair(static_cast<int16_t>(size.width() - 2 * mx),
                                           static_cast<int16_t>(size.height() - 2 * my)),
                                GShortPair(static_cast<int16_t>(mx), static_cast<int16_t>(my)),
                                media->orientation(), media->paperId(), media->resolutionX(),
                                media->resolutionY(), media->id(), media->extraCode(),
                                media->alternateName().data(), media->mediaType().data());
        if (!copy) continue;
        // The enabled flag is not among the constructor's arguments and has to be carried over
        // separately.
        copy->setEnabled(media->enabledFlag());
        symmetric->insert(copy);
    }
    symmetricMediaPool_ = symmetric;
    return symmetricMediaPool_;
}

int16_t GPrinterData::printerFontDownloadDefault() const {
    return settingValueOr(printerConfiguration(), id::kFontDownloadDefault, 0);
}

GExtensionManager* GPrinterData::extensionManager() {
    // Made on the first request and kept for later ones; the destructor deletes it, so callers
    // must not.
    if (!extensionManager_) extensionManager_ = new GExtensionManager(*this);
    return extensionManager_;
}

uint16_t GPrinterData::outputOption() {
    if (outputOptionStale_) {
        auto* root = dynamic_cast<GPeripheral*>(rootPeripheral_);
        int16_t value = 0;
        // A missing peripheral or setting leaves the earlier value in place.
        if (root && findSettingValue(root->configuration(), id::kOutputOption, value))
            outputOption_ = static_cast<uint16_t>(value);
        // Cleared even when nothing was found, so a missing setting is not searched for again on
        // each call. Only reset asks for another read.
        outputOptionStale_ = 0;
    }
    return outputOption_;
}

RWWString GPrinterData::configurationText() {
    RWCString text;
    RWWString wide;
    // Without the setting the string answered is empty.
    if (framework::findSettingText(printerConfiguration(), id::kConfigurationText, text)) narrowToWide(text, wide);
    return wide;
}

uint16_t GPrinterData::openConfigurationSource() {
    // Only the existence of the source matters for the status; it is released again before the
    // return.
    GObject* source = GProviderRegistry::instance().createConfigurationSource(
        this, portName_, platform::kConfigurationSourceCapability);
    if (!source) return driver::kNoConfigurationSource;
    // No source of this driver loads a configuration: with one, the printer
    // configuration stays as it is.
    const uint16_t status = printerConfiguration() ? 0 : driver::kNoConfigurationSource;
    framework::releaseObject(source);
    return status;
}

// --- Device settings -----------------------------------------------------------------------

int GPrinterData::applyDeviceSettings(GObject* settings) {
    // Null means the settings root held here. With neither there is nothing to apply and the
    // answer is 0.
    if (!settings) settings = settings_;
    if (!settings) return 0;
    // The caller may pass the device group itself or a root that contains it. When no group is
    // found the copies below have no source, but the objects stored for the printer are still
    // restored.
    GObject* device = settings->id() == platform::kDeviceGroup ? settings : settings->findById(platform::kDeviceGroup);
    GConfiguration* printer = printerConfiguration();
    GObject* options = findSetting(printer, id::kInstallableOptions);
    GConfiguration* language = generatorConfiguration(pipeline::kLanguageChildId);
    GConfiguration* jobControl = generatorConfiguration(pipeline::kJobControlChildId);

    // The printer memory of the page-language generator: the installable
    // option shared when the generator has none of its own.
    if (language) {
        GObject* memory = findSetting(language, pipeline::kPrinterMemoryAttributeId);
        if (!memory) {
            if (GObject* shared = findSetting(options, pipeline::kPrinterMemoryAttributeId)) {
                language->insert(shared);
                // Looked up again instead of using the shared pointer, so the value below is
                // written only if the generator's configuration really answers the attribute now.
                memory = findSetting(language, pipeline::kPrinterMemoryAttributeId);
            }
        }
        int16_t value = 0;
        if (memory && findSettingValue(device, id::kDeviceMemory, value)) setSettingValue(memory, value);
    }

    copyValue(device, id::kDevice925, options, id::kOption201);
    copyValue(device, id::kDevice1001, options, id::kOption1002);
    copyValue(device, id::kDeviceDuplexUnit, options, id::kDuplexUnit);
    copyValue(device, driver::setting::kPrintOnBackSide, printer, driver::setting::kPrintOnBackSide);
    copyValue(device, driver::kAttrDeviceKeepsDocument, options, id::kCollate);
    copyValue(device, id::kDevice311, printer, id::kDevice311);
    int16_t option226 = 0;
    // Not a plain copy: only 1 turns the option on, and another stored value, such as 2, is
    // written as 0. Without the device setting the option is left alone.
    if (findSettingValue(device, id::kDevice239, option226))
        setSettingValue(findSetting(options, id::kOption226), option226 == 1 ? 1 : 0);
    copyValue(device, id::kDevice317, language, id::kDevice317);

    // What a configuration tool stored for this printer.
    replaceFromPrinterData(driver::kBinPoolValue, options, id::kPaperHandlingPool);
    if (GObject* trays = restoreStoredObject(driver::kOsTrayMapValue)) {
        // A mapping list is handed over to the member, which then owns it. An object of another
        // class is released and the present tray map stays.
        if (asMappingList(trays)) {
            setOsTrayMap(trays);
        } else {
            framework::releaseObject(trays);
        }
    }
    GObject* languageGroup = findSetting(language, pipeline::kConfigurationId);
    // The tray map belongs in the configuration group inside the generator's configuration when
    // there is one, else in that configuration directly. The bin map below follows the same rule.
    replaceFromPrinterData(driver::kPdlTrayMapValue, languageGroup ? languageGroup : language, id::kTrayMap);
    GObject* jobControlGroup = findSetting(jobControl, pipeline::kConfigurationId);
    replaceFromPrinterData(driver::kPjlBinMapValue, jobControlGroup ? jobControlGroup : jobControl, id::kBinMap);

    // Must follow the restore of the paper-handling pool above: the installed marks and modes are
    // set on the pool's units, and replacing the pool afterwards would throw them away.
    if (options && device) applyAccessories(*device, *options);

    copyValue(device, id::kDevice441, options, id::kDevice441);
    copyValue(device, id::kForcedFitToPaper, printer, id::kForcedFitToPaper);
    return 1;
}

// The child `childId` of the target is replaced by the object stored under
// the printer-data value; a missing or damaged value changes nothing.
void GPrinterData::replaceFromPrinterData(const char16_t* name, GObject* target, uint32_t childId) {
    if (!target) return;
    GObject* stored = restoreStoredObject(RWWString(name));
    if (!stored) return;
    // The stored object takes the place of the child: it answers to its id.
    stored->setId(childId);
    target->replaceById(childId, stored);
    // The reference obtained from the restore is given up here, unlike the tray map's, which
    // setOsTrayMap takes over.
    framework::releaseObject(stored);
}

// Installs the optional accessories the device settings name and selects the
// modes they ask for.
void GPrinterData::applyAccessories(GObject& device, GObject& options) {
    // A missing pool needs no check, since the walk below treats null as having no children.
    GObject* pool = options.findById(id::kPaperHandlingPool);
    RWCString outputName, inputName;
    const bool haveOutputName = framework::findSettingText(&device, id::kOutputAccessoryName, outputName);
    // This flag and the input mode and envelope flags are not const because the walk clears them
    // once a unit has met the request.
    bool haveInputName = framework::findSettingText(&device, id::kInputAccessoryName, inputName);
    int16_t outputMode = 0, inputMode = 0, envelope = 0, fixedMode = 0;
    const bool haveOutputMode = findSettingValue(&device, id::kOutputAccessoryMode, outputMode);
    bool haveInputMode = findSettingValue(&device, id::kInputAccessoryMode, inputMode);
    bool envelopeWanted = findSettingValue(&device, id::kEnvelopeFeeder, envelope) && envelope == 1;
    const bool haveFixedMode = findSettingValue(&device, id::kFixedDeviceMode, fixedMode);

    forEachChild(pool, [&](GObject& child) {
        auto* unit = dynamic_cast<GPaperHandlingDevice*>(&child);
        if (!unit) return true;
        // Built-in units keep their installed state. Their mode changes only when the device
        // settings name one, the unit has more than one mode and the wanted mode is among them.
        if (!unit->isOptional()) {
            const auto mode = static_cast<uint16_t>(fixedMode);
            if (haveFixedMode && unit->modeCount() > 1 && unit->hasMode(mode)) unit->selectMode(mode);
            return true;
        }
        if (unit->kind() == framework::kOutputDevice) {
            // Each optional output unit is marked either way, so one that was installed earlier
            // and is no longer named becomes uninstalled. With no name stored, all of them do.
            const bool installed = haveOutputName && unit->name() == outputName;
            unit->setInstalled(installed ? 1 : 0);
            if (installed && haveOutputMode) unit->selectMode(static_cast<uint16_t>(outputMode));
            return true;
        }
        if (unit->kind() != framework::kInputDevice) return true;
        // Cleared first, because either of the two tests below may install the unit: the matching
        // name or the envelope source.
        unit->setInstalled(0);
        if (haveInputName && unit->name() == inputName) {
            unit->setInstalled(1);
            const auto mode = static_cast<uint16_t>(inputMode);
            if (haveInputMode && unit->modeCount() > 1 && unit->hasMode(mode)) unit->selectMode(mode);
            // The request is used up by the first matching unit; a second one of the same name
            // stays uninstalled unless the envelope test installs it.
            haveInputName = false;
            haveInputMode = false;
        }
        if (envelopeWanted) {
            int16_t firstSource = 0;
            bool hasTray = false;
            // Answering false at once stops after the first tray, so only that tray's source id
            // decides whether the unit is an envelope feeder.
            forEachTray(*unit, [&](GTray& tray) {
                firstSource = tray.sourceId();
                hasTray = true;
                return false;
            });
            if (hasTray && firstSource == driver::kEnvelopeSourceId) {
                unit->setInstalled(1);
                // One envelope feeder is enough, and later units are no longer tested for it.
                envelopeWanted = false;
            }
        }
        return true;
    });
}

// --- Forms, sources and resolutions --------------------------------------------------------

int GPrinterData::isFormAvailable(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY, int checkCustom,
                                  uint16_t formNumber) {
    GShortPair minimum(0, 0);
    // Starting limits of 0 and the largest size apply when custom limits are not asked for or
    // there is no pool. Below, a limit whose media is not found also keeps its starting value.
    GShortPair maximum(driver::kLargestDots, driver::kLargestDots);
    GMediaPool* pool = mediaPool();
    if (pool && checkCustom) {
        minimum = sizeOf(pool->findMedia(driver::kSmallestCustomPaperId, 0, resolutionX, resolutionY), minimum);
        maximum = sizeOf(pool->findMedia(driver::kLargestCustomPaperId, 0, resolutionX, resolutionY), maximum);
    }

    GResourceMappingList* forms = asMappingList(formMap_);
    // The form number is an outside number, and media carry paper ids, so the form map has to
    // translate it before the pool can be searched.
    const GResourceMapping* mapping = forms ? forms->findByExternalId(formNumber) : nullptr;
    if (pool && mapping) {
        // The iterator yields media for this orientation and resolution within the size limits, so
        // finding the paper id among them is enough to answer 1.
        std::unique_ptr<GFilteredMediaIterator> iterator(
            pool->createFilteredIterator(orientation, resolutionX, resolutionY, minimum, maximum));
        bool found = false;
        while (iterator && !found && iterator->advance()) {
            const GMedia* media = iterator->currentMedia();
            found = media && media->paperId() == mapping->internalId();
        }
        if (found) return 1;
    }

    // Without settings there are no user forms to compare with, and the form counts as available.
    if (!settings_) return 1;
    int available = 0;
    forEachChild(settings_->findById(platform::kUserForms), [&](GObject& child) {
        const auto* form = dynamic_cast<const GCustomMediaSize*>(&child);
        uint16_t number = 0;
        // Here the translation runs the other way, from the user form's paper id to its form
        // number. A form without a mapping is passed over.
        if (!form || !formForPaperId(form->paperId(), number) || number != formNumber) return true;
        uint32_t width = 0, height = 0;
        form->sizeInDots(resolutionX, resolutionY, width, height);
        // A form matches when both sides lie within the limits, ends included. Negative limits are
        // raised to 0 before the cast; otherwise -1 would turn into 4294967295 as an unsigned
        // number.
        if (width >= static_cast<uint32_t>(std::max<int16_t>(minimum.width(), 0)) &&
            height >= static_cast<uint32_t>(std::max<int16_t>(minimum.height(), 0)) &&
            width <= static_cast<uint32_t>(std::max<int16_t>(maximum.width(), 0)) &&
            height <= static_cast<uint32_t>(std::max<int16_t>(maximum.height(), 0))) {
            available = 1;
            return false;
        }
        return true;
    });
    return available;
}

// The pool of paper-handling devices: the one among the installable options,
// else the first found in the printer configuration.
GObject* GPrinterData::paperHandlingPool() const {
    GConfiguration* printer = printerConfiguration();
    // The installable options come first because that is where applyDeviceSettings puts a stored
    // pool and marks the accessories.
    if (GObject* pool = findSetting(findSetting(printer, id::kInstallableOptions), id::kPaperHandlingPool)) return pool;
    return findSetting(printer, id::kPaperHandlingPool);
}

int GPrinterData::isSourceAvailable(uint16_t sourceNumber) {
    GResourceMappingList* trays = asMappingList(osTrayMap_);
    // Without a tray map no tray can be matched to a source number, so no source is available.
    if (!trays) return 0;
    int available = 0;
    forEachChild(paperHandlingPool(), [&](GObject& child) {
        auto* unit = dynamic_cast<GPaperHandlingDevice*>(&child);
        // Optional units that applyAccessories left uninstalled are skipped, so their trays do not
        // count.
        if (!unit || unit->kind() != framework::kInputDevice || !unit->isInstalled()) return true;
        forEachTray(*unit, [&](GTray& tray) {
            // The tray's source id is the map's internal id and the asked number its external id.
            // Two trays may map to the same number; the first match is enough.
            const GResourceMapping* mapping = trays->findByInternalId(tray.sourceId());
            if (mapping && mapping->externalId() == sourceNumber) available = 1;
            return available == 0;
        });
        // The inner walk stops only the trays of one unit; this answer stops the walk over the
        // units as well.
        return available == 0;
    });
    return available;
}

int GPrinterData::isResolutionSupported(uint16_t resolutionX, uint16_t resolutionY) {
    int supported = 0;
    forEachChild(findSetting(printerConfiguration(), id::kResolutionList), [&](GObject& entry) {
        int16_t x = 0, y = 0;
        // The list holds signed 16-bit values, so both are compared as unsigned: 40000 is stored
        // as -25536 and still matches. Both directions must agree within the same entry.
        if (findSettingValue(&entry, objectid::kResolutionX, x) && findSettingValue(&entry, objectid::kResolutionY, y) &&
            static_cast<uint16_t>(x) == resolutionX && static_cast<uint16_t>(y) == resolutionY)
            supported = 1;
        return supported == 0;
    });
    return supported;
}

int GPrinterData::paperIdForForm(uint16_t formNumber, int16_t& paperId) {
    GResourceMappingList* forms = asMappingList(formMap_);
    const GResourceMapping* mapping = forms ? forms->findByExternalId(formNumber) : nullptr;
    // On a 0 answer paperId is not written, so the caller keeps what it had.
    if (!mapping) return 0;
    paperId = mapping->internalId();
    return 1;
}

int GPrinterData::formForPaperId(int16_t paperId, uint16_t& formNumber) {
    GResourceMappingList* forms = asMappingList(formMap_);
    // The reverse of paperIdForForm, on the same map: it searches by internal id and answers the
    // external one. formNumber is not written when there is no mapping.
    const GResourceMapping* mapping = forms ? forms->findByInternalId(paperId) : nullptr;
    if (!mapping) return 0;
    formNumber = mapping->externalId();
    return 1;
}

int16_t GPrinterData::defaultPaperId() {
    // 0 means not determined yet; after that the locale is not asked again.
    if (defaultPaper_) return defaultPaper_;
    GOSFactory* factory = GOSFactory::instance();
    GLocaleInfo* locale = factory ? factory->createLocaleInfo() : nullptr;
    // This answer is not stored, so a later call tries the locale again.
    if (!locale) return driver::kLetterPaperId;
    const uint32_t country = locale->country();
    framework::releaseObject(locale);
    // A4 unless the country code falls in one of the ranges, whose ends both count.
    defaultPaper_ = driver::kA4PaperId;
    for (const auto& range : driver::kLetterCountryRanges)
        if (country >= range[0] && country <= range[1]) defaultPaper_ = driver::kLetterPaperId;
    return defaultPaper_;
}

int GPrinterData::addCustomForm(GCustomMediaSize* form, GObject* list) {
    // On a 0 answer the form was not inserted and the list is unchanged.
    if (!form || !list) return 0;
    // The ids the list's forms use.
    constexpr int kIdCount = driver::kLastCustomFormPaperId - driver::kFirstCustomFormPaperId + 1;
    bool used[kIdCount] = {};
    forEachChild(list, [&](GObject& child) {
        if (const auto* other = dynamic_cast<const GCustomMediaSize*>(&child)) {
            // Turns a paper id into a position in the table, the first custom id being 0. Ids
            // outside the range are ignored, so they cannot write beyond the table.
            const int index = other->paperId() - driver::kFirstCustomFormPaperId;
            if (index >= 0 && index < kIdCount) used[index] = true;
        }
        return true;
    });
    int index = 0;
    while (index < kIdCount && used[index]) ++index;
    // Checked before the form or the list is touched. A form of the same name still occupies its
    // id at this point, so a list that uses every id refuses even a replacement.
    if (index == kIdCount) return 0;
    // The lowest free id is taken: with positions 0 and 1 used and 2 free, the form gets the first
    // custom id plus 2.
    form->setPaperId(static_cast<int16_t>(driver::kFirstCustomFormPaperId + index));
    form->setId(driver::kUserFormId);

    GObject* sameName = nullptr;
    forEachChild(list, [&](GObject& child) {
        const auto* other = dynamic_cast<const GCustomMediaSize*>(&child);
        // The new form itself is excluded, so it is not taken for its own predecessor if the list
        // already holds it.
        if (other && other != form && other->name() == form->name()) {
            sameName = &child;
            return false;
        }
        return true;
    });
    // Removed only after the walk has ended, because taking a child out during it would change the
    // list under the iterator.
    if (sameName) framework::releaseObject(list->remove(sameName));
    list->insert(form);
    return 1;
}

int GPrinterData::removeFromList(GObject* object, GObject* list) {
    if (!object || !list) return 0;
    GObject* removed = list->remove(object);
    // An object that is not in the list is not released, and the answer is 0.
    if (!removed) return 0;
    framework::releaseObject(removed);
    return 1;
}

int GPrinterData::checkPaperForSettings(GObject* settings, int16_t paperId) {
    GObject* resolution = findSetting(settings, objectid::kResolutionGroup);
    // Used for each direction on its own when the settings have no resolution group or the group
    // lacks that value.
    const int16_t fallback = framework::kDefaultMediaResolution;
    const auto x = static_cast<uint16_t>(settingValueOr(resolution, objectid::kResolutionX, fallback));
    const auto y = static_cast<uint16_t>(settingValueOr(resolution, objectid::kResolutionY, fallback));
    return checkPaper(settings, paperId, settingValueOr(settings, objectid::kOrientation, 0), x, y);
}

int GPrinterData::checkPaper(GObject*, int16_t paperId, int32_t, uint16_t, uint16_t) {
    constexpr int kKnown = 1;
    constexpr int kUnknown = 2;
    // Ids above the standard range are answered as unknown without consulting the list, even for a
    // printer that has none. Orientation and resolution play no part in this check.
    if (paperId > driver::kLastStandardPaperId) return kUnknown;
    auto* papers = dynamic_cast<MAssociationList*>(findSetting(printerConfiguration(), id::kPaperList));
    // A printer without a paper list sets no limit, so each standard id counts as known.
    if (!papers) return kKnown;
    const GValueAttribute key(paperId, 0);
    return papers->findAssociation(key) ? kKnown : kUnknown;
}

// --- Profiles, fonts, sources, layout --------------------------------------------------------

int GPrinterData::applySettingsProfile(const RWWString& name, GAttributeComposite* target) {
    if (!target) return 0;
    int applied = 0;
    forEachChild(findSetting(printerConfiguration(), id::kProfileList), [&](GObject& entry) {
        RWCString narrow;
        RWWString entryName;
        // An entry without a name cannot be chosen; the search goes on with the next one.
        if (!framework::findSettingText(&entry, id::kProfileName, narrow)) return true;
        narrowToWide(narrow, entryName);
        // Case is ignored for ASCII and Latin-1 letters only, as upperCase defines it.
        if (!equalUpperCased(entryName, name)) return true;
        if (auto* profile = dynamic_cast<GEnableable*>(entry.findById(platform::kSettingsRoot))) target->assign(*profile);
        // Reports that the name was found, even if the entry has no settings root and the target
        // was left as it was. The first match ends the search.
        applied = 1;
        return false;
    });
    return applied;
}

namespace {

// Removes the mass-storage lists the added fonts lack from the printer's
// font lists; answers the lists and the added fonts to merge, or null when
// nothing is to be merged.
GDeviceFontListComposite* keepAddedLists(GObject* configuration, GObject* addedFonts,
                                         GDeviceFontListComposite*& added) {
    auto* lists = dynamic_cast<GDeviceFontListComposite*>(findSetting(configuration, fonts::kDeviceFontListCompositeId));
    if (!lists) return nullptr;
    added = dynamic_cast<GDeviceFontListComposite*>(addedFonts);
    // Null, another class and a composite without lists are treated alike: there is nothing to
    // add, and all the mass-storage lists below are removed.
    const bool empty = !added || added->listCount() == 0;
    for (uint32_t listId : id::kMassStorageFontLists) {
        if (!lists->findListById(listId)) continue;
        // A list that the added fonts also have is kept for now, so that the merge can replace it
        // in its place instead of putting the new one in front.
        if (empty || !added->findListById(listId)) framework::releaseObject(lists->removeListById(listId));
    }
    return empty ? nullptr : lists;
}

}  // namespace

void GPrinterData::mergeAddedFonts(GObject* addedFonts) {
    GDeviceFontListComposite* added = nullptr;
    // Every added list replaces the list of the same id, or goes in front.
    if (GDeviceFontListComposite* lists = keepAddedLists(printerConfiguration(), addedFonts, added))
        lists->mergeLists(*added);
}

void GPrinterData::mergeAddedFontsTaking(GObject* addedFonts) {
    GDeviceFontListComposite* added = nullptr;
    // The same lists in the same order as mergeLists, without copying every
    // description of a list that goes in front (a 64,000-entry list cost as
    // much to copy as to restore).
    if (GDeviceFontListComposite* lists = keepAddedLists(printerConfiguration(), addedFonts, added))
        lists->mergeListsTaking(*added);
}

GObject* GPrinterData::restoreStoredObject(const RWWString& name) {
    GOSFactory* factory = GOSFactory::instance();
    // The caller receives the object and must release it or hand it on. Null covers both a missing
    // factory and a value that could not be restored.
    return factory ? factory->restoreObject(this, name, 0) : nullptr;
}

void GPrinterData::buildTemporarySourceMap(GResourceMappingList& list) {
    GAttributeComposite* settings = settings_ ? settings_ : currentSettings();
    if (!settings) return;
    uint16_t n = 0;
    forEachChild(settings->findById(platform::kUserMediaTypes), [&](GObject&) {
        // Numbers follow the position among the user media types: the third, with n = 2, gets the
        // first source number plus 2 and the first source id plus 2.
        const auto external = static_cast<uint16_t>(driver::kFirstUserMediaSource + n);
        auto* mapping = new GResourceMapping(external, external,
                                             static_cast<int16_t>(driver::kFirstUserMediaSourceId + n));
        // A mapping the list refuses still belongs to this function and is deleted here.
        if (mapping && !list.insertUnique(mapping)) delete mapping;
        // Counted even when the mapping was refused, so the later media types keep the numbers
        // their positions give them.
        ++n;
        return true;
    });
}

int GPrinterData::isSourceKnown(uint16_t sourceNumber) {
    // The lasting source map is asked first; the temporary one is needed only for numbers it does
    // not hold.
    if (GResourceMappingList* sources = asMappingList(sourceMap_))
        if (sources->findByExternalId(sourceNumber)) return 1;
    auto* temporary = new GResourceMappingList;
    if (!temporary) return 0;
    // Built afresh for each question, so a change to the user media types shows at once.
    buildTemporarySourceMap(*temporary);
    const int known = temporary->findByExternalId(sourceNumber) ? 1 : 0;
    delete temporary;
    return known;
}

void GPrinterData::copyLayoutSettings(GObject* from, GObject* to) {
    GObject* document = findSetting(from, driver::kDocumentGroup);
    GObject* layout = findSetting(to, driver::kLayoutGroup);
    // Both groups must exist; nothing is created in the target.
    if (!document || !layout) return;
    // Each setting has the same id on both sides. One the document group lacks leaves the layout's
    // value as it was.
    for (uint32_t layoutId : id::kLayoutIds) copyValue(document, layoutId, layout, layoutId);
}
