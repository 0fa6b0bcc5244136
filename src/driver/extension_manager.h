// GExtensionManager: the plug-in modules of one printer data in a job. Up
// to four modules named in the device's settings (group 368, list 987) are
// loaded at each document start and unloaded at its end, so no module state
// spans two jobs. They are told of the document and page boundaries; their
// answers at the document boundaries become string attributes (composites
// 985 and 986) in the payload of the document start or end, their answers
// at the page boundaries pass-through commands for the page-language
// generator right after the page start or right before the page end. The
// two hook page filters of the chain drive it, in this order:
//
//   startDocument  (first filter)   events 32, 128
//   startPage(.., 0) / endPage(.., 0)   (first filter)   events 512 / 1024
//   startPage(.., 1) / endPage(.., 1)   (second filter)  events 2048 / 4096
//   endDocument    (second filter)  events 64, 256, then every module's end
//
// The modules are untrusted: a module file name is a plain file name of
// the driver directory (a name with a path in it is never loaded), the
// record texts are cut to their fields, an answer longer than
// kMaxAnswerBytes (or without bytes) is dropped, and a module that fails to
// load or answers an error leaves the job printing without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/cstring.h"
#include "driver/extension_interface.h"
#include "framework/object_memory.h"
#include "framework/object_ptr.h"
#include "pipeline/pipeline_ids.h"
#include "platform/platform_ids.h"

class GAttributeComposite;
class GCommand;
class GDynamicLibrary;
class GObject;
class GPeripheral;
class GPrinterData;

namespace driver {
// Modules of one job, and the slots (995) that name them.
inline constexpr int kExtensionModules = 4;
// The largest answer a module may add to a job, in bytes: a document text
// for the job-control writer or the raw data of one page boundary. A
// longer answer is dropped whole (cutting raw printer data would leave a
// broken command in the stream).
inline constexpr uint16_t kMaxAnswerBytes = 16384;
// Settings ids.
inline constexpr uint32_t kExtensionModuleGroup = platform::kModulesGroup;
inline constexpr uint32_t kExtensionModuleList = 987;
inline constexpr uint32_t kExtensionSettingsGroup = 367;
inline constexpr uint32_t kExtensionSettingsList = 997;
inline constexpr uint32_t kExtensionSlot = 995;
inline constexpr uint32_t kExtensionSettingsText = 998;
inline constexpr uint32_t kExtensionFlags = 996;
inline constexpr uint16_t kExtensionLoadFlag = 0x08;
inline constexpr uint32_t kExtensionFirstName = 988;
inline constexpr uint32_t kExtensionName = 989;
inline constexpr uint32_t kExtensionThirdName = 990;
inline constexpr uint32_t kExtensionFourthText = 991;
inline constexpr uint32_t kExtensionFileName = 992;
inline constexpr uint32_t kExtensionFifthText = 993;
inline constexpr uint32_t kExtensionSixthText = 994;
// The document texts the answers land in.
inline constexpr uint32_t kExtensionTextsA = pipeline::setting::kExtraPjlLines;
inline constexpr uint32_t kExtensionTextsB = pipeline::setting::kRawStrings;
}  // namespace driver

// One module's record, made from its entry of list 987. Every text is cut
// to its field less one byte and always terminated.
struct GExtensionModuleRecord : GHeapObject {
    uint16_t slot = 0;
    char firstName[40] = {};
    char extensionName[40] = {};
    char thirdName[32] = {};
    uint16_t flags = 0;
    char fourthText[30] = {};
    char fileName[30] = {};
    char fifthText[40] = {};
    char sixthText[60] = {};
};
static_assert(sizeof(GExtensionModuleRecord) == 276, "the module record keeps its size");

// What the value getters read while a module is asked.
struct GExtensionSharedRecord {
    GPrinterData* printerData = nullptr;
    GAttributeComposite* settingsRoot = nullptr;
    // The command being handled: document start, page start, page end or
    // document end (null between documents).
    GCommand* command = nullptr;
    GPeripheral* generator = nullptr;
    GExtensionModuleRecord* records[driver::kExtensionModules] = {};
    RWCString settings[driver::kExtensionModules];
    uint16_t count = 0;
};

class GExtensionManager : public GHeapObject {
public:
    explicit GExtensionManager(GPrinterData& owner);
    // Unloads what a document left loaded.
    virtual ~GExtensionManager();
    GExtensionManager(const GExtensionManager&) = delete;
    GExtensionManager& operator=(const GExtensionManager&) = delete;

    // Loads the modules of the settings and asks them for the document
    // start's texts (events 32 and 128).
    virtual void startDocument(GCommand* documentStart);
    // The command to pass on: the page start itself when no module
    // answered, else a new GCommandComposite holding the page start (made
    // private) and then one pass-through command per answer in module
    // order. `second` selects event 2048 instead of 512.
    virtual GCommandPtr startPage(GCommandPtr& pageStart, int second);
    // The same at the page end (events 4096 / 1024): the pass-through
    // commands first, the page end last.
    virtual GCommandPtr endPage(GCommandPtr& pageEnd, int second);
    // The document end's texts (events 64 and 256), every module's end, then
    // the modules are unloaded and their records freed.
    virtual void endDocument(GCommand* documentEnd);
    // Whether a module is there to hear events: without one the manager
    // changes no command.
    virtual bool hasModules() const { return count_ != 0; }

    GExtensionSharedRecord* sharedRecord() { return &shared_; }
    GPrinterData& owner() const { return owner_; }
    // Inspection: the module's library (null when none was made), its table
    // and its event mask.
    const GDynamicLibrary* library(int slot) const;
    const QVExtInterface& moduleTable(int slot) const { return tables_[slot]; }
    uint16_t eventMask(int slot) const { return masks_[slot]; }

private:
    // Asks every module for the event; hands each accepted answer to
    // `take` (bytes, length) and frees it. Answers how many were taken.
    template <class Take>
    int askModules(uint16_t eventCode, Take take);
    // The document texts of one event into a new composite inserted into
    // the payload (deleted when nobody answered).
    void addDocumentTexts(GCommand* command, uint16_t eventCode, uint32_t compositeId);
    GCommandPtr pageBoundary(GCommandPtr& command, uint16_t eventCode, bool commandFirst);
    void readModules(GAttributeComposite* settings);
    void loadModules();
    // Frees the records and unloads every module.
    void releaseModules();

    GPrinterData& owner_;
    int mark_ = 0;
    GExtensionModuleRecord* records_[driver::kExtensionModules] = {};
    QVExtInterface tables_[driver::kExtensionModules] = {};
    GDynamicLibrary* libraries_[driver::kExtensionModules] = {};
    uint16_t masks_[driver::kExtensionModules] = {};
    QVDrvQueryInterfaceProc driverInterface_;
    uint32_t group_ = driver::kExtensionModuleGroup;
    uint16_t count_ = 0;
    GExtensionSharedRecord shared_;
};
