// GPrinterData: everything one printer device knows about its printer: the
// root of the device's peripheral chain with the printer configuration in
// it (the configuration of the chain's printer peripheral, child 76), the
// settings tree of the device, the resource maps that translate the
// spooler's form and paper-source numbers into the driver's own ids, the
// DEVMODE option flags, and the questions the device, the DEVMODE code and
// the page filters ask about the printer.
//
// It is the virtual base of every device: the device half (GDevice) and the
// settings half of a Windows device share one printer data. The driver
// server fills a new device from the stored objects of the printer's data
// file: the chain root (353), the form map (191), the operating-system tray
// map (84) and the source map (194).
//
// Operations the settings half or the device answers ("abstract" ones) have
// default bodies here that answer 0 or null.
//
// Missing things are never errors: a missing printer configuration, group
// or attribute answers 0, null or the stated default.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "classlib/wstring.h"
#include "engine/ddi.h"
#include "framework/object_memory.h"

class GAttributeComposite;
class GConfiguration;
class GCustomMediaSize;
class GDevice;
class GExtensionManager;
class GMediaPool;
class GObject;
class GPeripheral;
class GPrinterIdentity;
class GResourceMappingList;

class GPrinterData : public GHeapObject {
public:
    // Called once per form by the form enumerations: the number of the form
    // among those reported (1 for the first), its paper id, its name and
    // the caller's data. Any answer but 1 ends the walk.
    using FormCallback = int (*)(int count, int16_t paperId, const RWWString& name, void* data);

    // Every object null, the output option stale.
    GPrinterData() = default;
    GPrinterData(const GPrinterData&) = delete;
    GPrinterData& operator=(const GPrinterData&) = delete;
    // Deletes the root peripheral, the three maps, the settings root and
    // the derived media pool.
    virtual ~GPrinterData();

    // --- Operations of the printer data, in slot order.

    // Clears the DEVMODE option flags (the settings half does); nothing here.
    virtual void clearDevModeFlags();
    // The device itself; null here.
    virtual GDevice* device();
    // Null for every device.
    virtual GObject* auxiliaryObject();
    // A settings root built from the printer's defaults (the settings half
    // builds it; the caller owns it); null here.
    virtual GAttributeComposite* buildDefaultSettings();
    // The settings root of the device, borrowed. The settings half builds it
    // from the DEVMODE on demand; here it is the root set with
    // setSettingsRoot (null when there is none).
    virtual GAttributeComposite* currentSettings();
    // Asks the provider registry for a configuration source of this printer
    // (port name, capability 0x10000): 603 without one or without a printer
    // configuration. The source is deleted.
    virtual uint16_t openConfigurationSource();
    // Carries the device settings (group 365 of `settings`, or `settings`
    // itself when its id is 365) into the printer configuration, the
    // generators' configurations, the printer-data objects and the
    // installed accessories. A null `settings` takes the settings root; 0
    // when there is neither, else 1.
    virtual int applyDeviceSettings(GObject* settings);
    // Marks the output option stale and drops the symmetric media pool. The
    // identity is not used here (a reused device adopts it).
    virtual void reset(GPrinterIdentity* identity);
    // Gives up what a finished job held (a device put aside).
    virtual void releaseJobResources();
    // Nonzero when the device freed memory on request; 0 here.
    virtual int32_t reservedFlag();
    // Attribute 339 of the root peripheral's configuration, read again
    // after each reset (unchanged when missing).
    virtual uint16_t outputOption();
    // The plug-in modules of the printer's jobs (made on first use, kept
    // with the printer data); null when memory ran out.
    virtual GExtensionManager* extensionManager();
    // 1 when the form can be printed at the orientation and resolution
    // (Algorithms of the printer's media pool, its form map and the user's
    // forms), else 0.
    virtual int isFormAvailable(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY, int checkCustom,
                                uint16_t formNumber);
    // 0 here (the settings half asks the spooler).
    virtual int isServerPrinter();
    // 1 when an installed input tray is mapped to that operating-system
    // source number.
    virtual int isSourceAvailable(uint16_t sourceNumber);
    // 1 when the printer's resolution list (206) holds x by y.
    virtual int isResolutionSupported(uint16_t resolutionX, uint16_t resolutionY);
    // The form map both ways: 1 with the id found, else 0 (unchanged).
    virtual int paperIdForForm(uint16_t formNumber, int16_t& paperId);
    virtual int formForPaperId(int16_t paperId, uint16_t& formNumber);
    // 1 (Letter) for the countries that use it, else 23 (A4); computed once
    // from the locale's country code.
    virtual int16_t defaultPaperId();
    // Gives the form the lowest free custom paper id (16385..17383) and the
    // user-defined form id, removes a form of the same name from the list
    // and appends the form (the list takes it). 0 when every id is taken
    // (the form stays the caller's), else 1.
    virtual int addCustomForm(GCustomMediaSize* form, GObject* list);
    // 1 when the list removed the object (which is deleted), else 0.
    virtual int removeFromList(GObject* object, GObject* list);
    // The form enumerations of the settings half; 0 here.
    virtual int enumerateForms(FormCallback callback, void* data, int flag, GObject* settings);
    virtual int enumerateCustomForms(FormCallback callback, void* data, int flag, GObject* settings);
    // checkPaper with the orientation (265) and the resolution (323 and 324
    // of group 249) of the settings.
    virtual int checkPaperForSettings(GObject* settings, int16_t paperId);
    // 2 for user-defined sizes (above 0x3FFF); 1 without a paper list
    // (192); else 1 when the list holds the paper, 2 when not.
    virtual int checkPaper(GObject* settings, int16_t paperId, int32_t orientation, uint16_t resolutionX,
                           uint16_t resolutionY);
    // The text of attribute 401 of the printer configuration; empty when
    // missing.
    virtual RWWString configurationText();
    // A new copy of the device's printer identity, owned by the caller; null
    // here.
    virtual GPrinterIdentity* createPrinterIdentity();
    // Assigns the settings of the printer's profile of that name (list 369,
    // compared without regard to case) into the target: 1, or 0 when none
    // matches.
    virtual int applySettingsProfile(const RWWString& name, GAttributeComposite* target);
    // The paper id to use for the paper (the settings half may answer
    // another); the paper id itself here.
    virtual int16_t effectivePaperId(GObject* settings, int16_t paperId);
    // Nothing calls it; 0.
    virtual uint16_t extensionRequest(const RWCString& text, int flag);
    virtual int reservedCheck(int a, int b);
    // The settings built from the DEVMODE (the settings half); null here.
    virtual GAttributeComposite* devModeSettings();

    // The spooler printer handle and the engine device of the printer; null
    // here (the Windows device answers them).
    virtual HANDLE printerHandle() const;
    virtual HDEV engineDevice() const;

    // --- The stored objects: each setter deletes the object it replaces
    // and keeps the new one (null allowed).
    void setRootPeripheral(GObject* peripheral);
    void setFormMap(GObject* map);
    void setOsTrayMap(GObject* map);
    void setSourceMap(GObject* map);
    GObject* rootPeripheral() const { return rootPeripheral_; }
    GObject* formMap() const { return formMap_; }
    GObject* osTrayMap() const { return osTrayMap_; }
    GObject* sourceMap() const { return sourceMap_; }

    // The settings root; the printer data deletes it (null allowed).
    void setSettingsRoot(GAttributeComposite* settings);
    GAttributeComposite* settingsRoot() const { return settings_; }
    // Hands the settings root over to the caller, leaving none.
    GAttributeComposite* takeSettingsRoot();

    // Set after every document start and end; while set, the next document
    // start first resets the peripheral chain.
    int resetChainMark() const { return resetChainMark_; }
    void setResetChainMark(int mark) { resetChainMark_ = mark; }

    const RWWString& deviceName() const { return deviceName_; }
    const RWWString& modelName() const { return modelName_; }
    const RWWString& portName() const { return portName_; }
    void setDeviceName(const RWWString& name) { deviceName_ = name; }
    void setModelName(const RWWString& name) { modelName_ = name; }
    void setPortName(const RWWString& name) { portName_ = name; }

    uint32_t devModeFlags() const { return devModeFlags_; }
    void setDevModeFlags(uint32_t flags) { devModeFlags_ = flags; }

    // --- What the printer configuration holds.

    // The configuration of the chain's printer peripheral (child 76), or
    // null when the chain has none.
    GConfiguration* printerConfiguration() const;
    // The page-language generator of the chain (kind 765), found from the
    // printer peripheral; null when there is none.
    GPeripheral* pageLanguagePeripheral() const;
    // The printer's media pool (189 of the printer configuration), or null.
    GMediaPool* printerMediaPool() const;
    // The pool for paper sizes: the alternative pool 195 when the settings
    // root's 711 is nonzero; else pool 189, or its symmetric copy when the
    // settings root's 713 is nonzero.
    GMediaPool* mediaPool();
    // Value 958 of the printer configuration; 0 when missing.
    int16_t printerFontDownloadDefault() const;

    // Removes from the printer's font lists (414) the mass-storage lists the
    // added fonts lack (all of them without added fonts), then merges the
    // added fonts' lists in.
    void mergeAddedFonts(GObject* addedFonts);
    // The same for added fonts the caller deletes afterwards (a document
    // start): a list that goes in front is moved out of them, not copied.
    void mergeAddedFontsTaking(GObject* addedFonts);
    // Brings the lists stored under "AddedFonts" up to date with the
    // printer's font-list files (printing never calls it; installing a list
    // file does): refreshes "MassStorageFonts", then for each font source
    // whose file opens and that is enabled (or, for sources 0 to 5, not
    // disabled) marks it enabled and adds its list, or replaces the stored
    // list when that one's stamp is lower than the file's; a source whose
    // file does not open or does not read as a list gets state 0; the stored
    // list of any source not used goes. When anything changed,
    // "MassStorageFonts" tells whether lists remain and "AddedFonts" is
    // stored again. Answers 1 when nothing needed storing or every write
    // succeeded; 0 when a write of a state, the flag or the lists failed
    // (the rebuild stops there, and the printer's values are to be kept as
    // they were).
    int rebuildAddedFonts();
    // The object stored under the printer-data value of that name, owned by
    // the caller; null when missing or damaged.
    GObject* restoreStoredObject(const RWWString& name);
    // Appends a mapping (external 0x4132 + n, internal 50 + n) for each
    // entry n of the settings root's user media types (701).
    void buildTemporarySourceMap(GResourceMappingList& list);
    // 1 when the source map, or else a temporary source map, knows the
    // external source number.
    int isSourceKnown(uint16_t sourceNumber);
    // Copies 266, 267 and 268 from group 362 of `from` into group 329 of
    // `to`, where both exist.
    static void copyLayoutSettings(GObject* from, GObject* to);

protected:
    int resetChainMark_ = 0;

private:
    static void replace(GObject*& cell, GObject* object);
    GConfiguration* generatorConfiguration(uint32_t childId) const;
    GObject* paperHandlingPool() const;
    GMediaPool* symmetricPool(GMediaPool& pool);
    void replaceFromPrinterData(const char16_t* name, GObject* target, uint32_t childId);
    void applyAccessories(GObject& device, GObject& options);

    RWWString deviceName_;
    RWWString modelName_;
    RWWString portName_;
    uint32_t devModeFlags_ = 0;
    GObject* rootPeripheral_ = nullptr;
    int32_t outputOptionStale_ = 1;
    uint16_t outputOption_ = 0;
    GObject* formMap_ = nullptr;
    GObject* osTrayMap_ = nullptr;
    GObject* sourceMap_ = nullptr;
    GAttributeComposite* settings_ = nullptr;
    GMediaPool* symmetricMediaPool_ = nullptr;
    int16_t defaultPaper_ = 0;
    GExtensionManager* extensionManager_ = nullptr;  // owned
};
