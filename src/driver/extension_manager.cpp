#include "driver/extension_manager.h"

#include <cstring>

#include "driver/printer_data.h"
#include "engine/ddi.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/object_iterator.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/command.h"
#include "graphics/command_composite.h"
#include "graphics/pass_through_command.h"
#include "pipeline/peripheral.h"
#include "platform/dynamic_library.h"
#include "platform/unicode.h"

namespace {

using namespace driver;

constexpr const char* kModuleQueryName = "QVExt_QueryInterface";

// Calls visit(child) for every direct child of a composite, in order.
template <class Visit>
void forEachChild(GObject* composite, Visit visit) {
    if (!composite || !composite->asComposite()) return;
    GOwnedIterator iterator(composite->createIterator());
    if (!iterator) return;
    while (iterator->advance()) {
        if (GObject* child = iterator->current()) visit(*child);
    }
}

// The entry's slot, or -1 when it has none or one outside 0..3.
int slotOf(GObject& entry) {
    int16_t slot = -1;
    if (!framework::findSettingValue(&entry, kExtensionSlot, slot)) return -1;
    return slot >= 0 && slot < kExtensionModules ? slot : -1;
}

// Copies the setting's text into a field of `capacity` bytes: at most
// capacity - 1 bytes, always terminated. Answers whether it fitted whole.
template <std::size_t capacity>
bool copyText(GObject& entry, uint32_t id, char (&field)[capacity]) {
    std::memset(field, 0, capacity);
    RWCString text;
    if (!framework::findSettingText(&entry, id, text)) return true;
    // A text ends at its first zero byte, as a record text does.
    const std::size_t length = std::strlen(text.data());
    const std::size_t kept = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(field, text.data(), kept);
    return kept == length;
}

// The class id of the chain's generator when it takes pass-through data
// addressed by class (PCL XL, PCL 5e), else 0.
uint16_t passThroughTarget(const GPeripheral* generator) {
    if (!generator) return 0;
    const RWCollectableId kind = generator->isA();
    return kind == classid::GKorval || kind == classid::GPcl5e ? static_cast<uint16_t>(kind) : 0;
}

}  // namespace

GExtensionManager::GExtensionManager(GPrinterData& owner) : owner_(owner), driverInterface_(&QVDrv_QueryInterface) {
    shared_.printerData = &owner;
}

GExtensionManager::~GExtensionManager() { releaseModules(); }

const GDynamicLibrary* GExtensionManager::library(int slot) const {
    return slot >= 0 && slot < kExtensionModules ? libraries_[slot] : nullptr;
}

void GExtensionManager::startDocument(GCommand* documentStart) {
    // A document that never ended leaves nothing behind.
    releaseModules();
    mark_ = 0;
    for (int i = 0; i < kExtensionModules; ++i) {
        tables_[i] = QVExtInterface{};
        masks_[i] = 0;
        shared_.settings[i] = RWCString();
    }
    count_ = 0;
    shared_.printerData = &owner_;
    shared_.generator = owner_.pageLanguagePeripheral();
    shared_.command = documentStart;
    shared_.settingsRoot = owner_.currentSettings();
    shared_.count = 0;

    readModules(shared_.settingsRoot);
    loadModules();
    for (int i = 0; i < kExtensionModules; ++i) {
        if (!records_[i] || !tables_[i].init) continue;
        masks_[i] = QVEXT_MASK_PRESET;
        uint16_t mask = QVEXT_MASK_PRESET;
        if (tables_[i].init(driverInterface_, &mask) == 0) masks_[i] = mask;
    }
    addDocumentTexts(documentStart, QVEXT_DOCUMENT_START_A, kExtensionTextsA);
    addDocumentTexts(documentStart, QVEXT_DOCUMENT_START_B, kExtensionTextsB);
}

void GExtensionManager::readModules(GAttributeComposite* settings) {
    if (!settings) return;
    GObject* group = settings->findById(group_);
    if (!group) return;
    forEachChild(group->findById(kExtensionModuleList), [&](GObject& entry) {
        const int slot = slotOf(entry);
        // A slot named twice keeps its first module.
        if (slot < 0 || records_[slot]) return;
        auto* record = new GExtensionModuleRecord;
        if (!record) return;
        record->slot = static_cast<uint16_t>(slot);
        int16_t flags = 0;
        framework::findSettingValue(&entry, kExtensionFlags, flags);
        record->flags = static_cast<uint16_t>(flags);
        copyText(entry, kExtensionFirstName, record->firstName);
        copyText(entry, kExtensionName, record->extensionName);
        copyText(entry, kExtensionThirdName, record->thirdName);
        copyText(entry, kExtensionFourthText, record->fourthText);
        // A file name cut short would name another file: such a module is
        // kept (its record is there for the getters) but never loaded.
        if (!copyText(entry, kExtensionFileName, record->fileName)) record->flags &= ~kExtensionLoadFlag;
        copyText(entry, kExtensionFifthText, record->fifthText);
        copyText(entry, kExtensionSixthText, record->sixthText);
        records_[slot] = record;
        ++count_;
    });
    for (int i = 0; i < kExtensionModules; ++i) shared_.records[i] = records_[i];
    shared_.count = count_;

    GObject* strings = settings->findById(kExtensionSettingsGroup);
    if (!strings) return;
    forEachChild(strings->findById(kExtensionSettingsList), [&](GObject& entry) {
        const int slot = slotOf(entry);
        if (slot < 0) return;
        RWCString text;
        if (framework::findSettingText(&entry, kExtensionSettingsText, text)) shared_.settings[slot] = text;
    });
}

void GExtensionManager::loadModules() {
    for (int i = 0; i < kExtensionModules; ++i) {
        GExtensionModuleRecord* record = records_[i];
        if (!record || !(record->flags & kExtensionLoadFlag)) continue;
        RWWString name;
        narrowToWide(RWCString(record->fileName), name);
        // Only a plain file name of the driver directory is ever loaded.
        if (name.length() == 0 || !GDynamicLibrary::isAcceptableModuleName(name)) continue;
        auto* library = new GDynamicLibrary(name);
        if (!library) continue;
        libraries_[i] = library;
        if (!library->load()) continue;
        if (!EngFindImageProcAddress(library->image(), kModuleQueryName)) continue;
        QVExtInterface table{};
        if (library->callProc(kModuleQueryName, QVEXT_MODULE_VERSION, &table) == 0) tables_[i] = table;
    }
}

template <class Take>
int GExtensionManager::askModules(uint16_t eventCode, Take take) {
    int taken = 0;
    for (int i = 0; i < kExtensionModules; ++i) {
        const QVExtInterface& table = tables_[i];
        if (!records_[i] || !table.event || !(masks_[i] & eventCode)) continue;
        void* data = nullptr;
        uint16_t length = 0;
        if (table.event(eventCode, &data, &length, this) != 0) continue;
        // An answer without bytes, or beyond the bound, is not taken.
        if (data && length <= kMaxAnswerBytes && take(static_cast<const uint8_t*>(data), length)) ++taken;
        if (table.freeData) table.freeData(data, data, this);
    }
    return taken;
}

void GExtensionManager::addDocumentTexts(GCommand* command, uint16_t eventCode, uint32_t compositeId) {
    auto* texts = new GAttributeComposite(compositeId);
    if (!texts) return;
    const int taken = askModules(eventCode, [&](const uint8_t* data, uint16_t length) {
        auto* text = new GStringAttribute(RWCString(reinterpret_cast<const char*>(data), length), 0);
        if (!text) return false;
        const uint32_t before = texts->entries();
        texts->insert(text);
        return texts->entries() != before;
    });
    GObject* payload = command ? command->payload() : nullptr;
    if (taken && payload) {
        payload->insert(texts);
    } else {
        delete texts;
    }
}

GCommandPtr GExtensionManager::pageBoundary(GCommandPtr& command, uint16_t eventCode, bool commandFirst) {
    shared_.command = command.get();
    if (!command) return command;
    auto* made = new GCommandComposite;
    if (!made) return command;
    GCommandPtr composite(made);
    const uint16_t target = passThroughTarget(shared_.generator);
    const int taken = askModules(eventCode, [&](const uint8_t* data, uint16_t length) {
        auto* passThrough = new GPassThroughCommand(data, length, target, 0);
        if (!passThrough) return false;
        // The module takes its bytes back right after: without a private
        // copy the command is dropped.
        if (!passThrough->copyData()) {
            delete passThrough;
            return false;
        }
        const uint32_t before = made->entries();
        made->insert(passThrough);
        return made->entries() != before;
    });
    if (!taken) return command;
    command->makeDataPrivate();
    const uint32_t before = made->entries();
    // The composite takes a reference of its own; the caller's handle
    // keeps the command alive whatever happens to it.
    if (commandFirst) {
        made->prepend(command.get());
    } else {
        made->insert(command.get());
    }
    // A boundary that could not join its commands goes on alone.
    return made->entries() != before ? composite : command;
}

GCommandPtr GExtensionManager::startPage(GCommandPtr& pageStart, int second) {
    return pageBoundary(pageStart, second ? QVEXT_PAGE_START_SECOND : QVEXT_PAGE_START_FIRST, true);
}

GCommandPtr GExtensionManager::endPage(GCommandPtr& pageEnd, int second) {
    return pageBoundary(pageEnd, second ? QVEXT_PAGE_END_SECOND : QVEXT_PAGE_END_FIRST, false);
}

void GExtensionManager::endDocument(GCommand* documentEnd) {
    shared_.command = documentEnd;
    addDocumentTexts(documentEnd, QVEXT_DOCUMENT_END_A, kExtensionTextsA);
    addDocumentTexts(documentEnd, QVEXT_DOCUMENT_END_B, kExtensionTextsB);
    for (int i = 0; i < kExtensionModules; ++i) {
        if (records_[i] && tables_[i].end) tables_[i].end(this);
    }
    releaseModules();
    shared_.command = nullptr;
}

void GExtensionManager::releaseModules() {
    for (int i = 0; i < kExtensionModules; ++i) {
        tables_[i] = QVExtInterface{};
        delete records_[i];
        records_[i] = nullptr;
        shared_.records[i] = nullptr;
        masks_[i] = 0;
    }
    count_ = 0;
    shared_.count = 0;
    for (int i = 0; i < kExtensionModules; ++i) {
        if (!libraries_[i]) continue;
        libraries_[i]->unload();
        delete libraries_[i];
        libraries_[i] = nullptr;
    }
}
