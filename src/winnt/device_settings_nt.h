// GDeviceSettingsNT: the settings half of a Windows device. It builds the
// device's settings root from the printer's defaults and stored groups (and,
// once DEVMODEs are read, from the job's DEVMODE), keeps the device
// settings (365), the job profiles (366) and the plug-in modules (368) in
// the printer data, and maps between the spooler's forms and the driver's
// paper ids and media.
//
// It works on the printer data of the device it belongs to (the Windows
// device holds one and passes itself).
//
// Spooler forms are read through the engine's form list of the printer
// (level 1) each time they are needed; a list that can't be read counts as
// empty. A form is addressed by its 1-based number in that list; a form
// that is not built in has paper id 0x3FFF + number.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/wstring.h"
#include "engine/ddi.h"

class GAttributeComposite;
class GDevModeNT;
class GDevModeView;
class GCustomMediaSize;
class GObject;
class GMedia;
class GPrinterData;

// One spooler form: flags (1 = built in), name, size in 1/1000 mm.
struct GSpoolerForm {
    uint32_t flags = 0;
    RWWString name;
    int32_t width = 0;
    int32_t height = 0;
};

class GDeviceSettingsNT {
public:
    explicit GDeviceSettingsNT(GPrinterData& data);
    ~GDeviceSettingsNT();
    GDeviceSettingsNT(const GDeviceSettingsNT&) = delete;
    GDeviceSettingsNT& operator=(const GDeviceSettingsNT&) = delete;

    // Bit 0: the settings root must be rebuilt.
    uint32_t flags() const { return flags_; }
    // Clears the printer data's DEVMODE option flags.
    void clearDevModeFlags();

    // A new settings root (id 360) from the printer's defaults, the caller
    // owns it: the printer configuration's template 359, the default
    // state's document group 246 (as 362, its media replaced by the default
    // paper id) and page group 256 (as 363), the profile the printer-data
    // value "Base" names, and the spooler's user forms. Null when the
    // chain has no printer.
    GAttributeComposite* buildDefaultSettings();
    // A new settings root for the job (caller owns), or null. The stored
    // device settings (365) are applied to the printer configuration first.
    // With a DEVMODE: its settings with the printer data's groups 365, 366
    // and 368; null when the printer's copy of one of those is missing or
    // cannot be restored (or memory ran out), never the printer's defaults
    // in place of the job's. (A device without a printer gets its defaults.)
    GAttributeComposite* currentSettings();
    // The stored group named by `id` in decimal when it is an attribute
    // composite (caller owns); null otherwise.
    GAttributeComposite* loadStoredGroup(uint32_t id);
    // Keeps the group in the printer data under its id in decimal; answers
    // the store result (0 without a group).
    int storeGroup(GAttributeComposite* group);

    // A new media for the paper id, or null: the user size 0x4000 from the
    // settings (1260, 1261), the spooler's forms above it, the media pool
    // below it.
    GMedia* mediaForPaperId(int32_t paperId, int xdpi, int ydpi, int orientation);
    // The pool media that matches the form within 0.1 mm, else a custom
    // media of the form's size; null for a number outside the list.
    GMedia* mediaForSpoolerForm(uint32_t number, int xdpi, int ydpi, int orientation);
    // 1 without `check`; else 1 when the form's size lies between the
    // smallest (17385) and the largest (17384) custom size of the media
    // pool at that orientation and resolution (a bound the pool lacks does
    // not limit).
    int formFits(const GSpoolerForm& form, int xdpi, int ydpi, int orientation, int check);
    // 1 when width and height of the form and of the media (taken upright)
    // differ by at most the tolerance (1/1000 mm).
    static int formMatchesMedia(const GSpoolerForm& form, const GMedia& media, int32_t tolerance);
    // Empties the settings' user form list (276) and fills it with one
    // custom size per form that is not built in; answers the number added
    // (0 without the list).
    int rebuildFormList(GAttributeComposite* settings);

    // The printer's spooler forms, in order (empty when unreadable).
    std::vector<GSpoolerForm> spoolerForms() const;

    // --- The DEVMODE.
    // Takes the DEVMODE the engine hands over (null allowed): the same one
    // again changes nothing; a null one is taken once. A new DEVMODE object
    // starts from the spooler's printer DEVMODE (with the stored device
    // settings) or from the printer's defaults, then merges the given one.
    // Sets bit 0 of flags() when the settings changed. Answers 1 or the
    // merge's answer.
    int setDevMode(const GDevModeView& devMode);
    int setDevMode(const DEVMODEW* devMode);
    // Writes the settings into the DEVMODE without the groups the printer
    // data keeps (365, 366, 368) and without 283; 0 when the blob did not
    // fit.
    int writeDevMode(GAttributeComposite* settings);
    void settingsChanged(GAttributeComposite*) {}
    GDevModeNT* devMode() const { return devMode_; }
    // The settings the DEVMODE gave (borrowed), or null.
    GAttributeComposite* devModeSettings() const;
    // Forgets the DEVMODE (a device taken over by another printer).
    void forgetDevMode();
    // Exchanges the DEVMODE objects of two devices (a PDEV reset); each
    // attaches the one it received to its own printer data.
    int exchangeDevMode(GDeviceSettingsNT& other);
    void clearRebuild() { flags_ &= ~kRebuildFlag; }

    // --- The printer-data questions about paper, through the spooler forms.
    int isFormAvailable(int32_t orientation, uint16_t xdpi, uint16_t ydpi, int check, uint16_t formNumber);
    int paperIdForForm(uint16_t formNumber, int16_t& paperId);
    int formForPaperId(int16_t paperId, uint16_t& formNumber);
    // The spooler forms that fit at the settings' resolution and
    // orientation, each with its paper id; when the settings' form-to-tray
    // database assigns forms, only the forms it holds. Answers the count.
    int enumerateForms(GPrinterData::FormCallback callback, void* data, int check, GObject* settings);
    // The same with every built-in form, fitting or not, and whatever the
    // database holds.
    int enumerateCustomForms(GPrinterData::FormCallback callback, void* data, int check, GObject* settings);
    int checkPaper(GObject* settings, int16_t paperId, int32_t orientation, uint16_t xdpi, uint16_t ydpi);
    int16_t effectivePaperId(GObject* settings, int16_t paperId);
    // Forms are not added to or removed from the spooler: 0, nothing changes.
    int addCustomForm(GCustomMediaSize*, GObject*) { return 0; }
    int removeFromList(GObject*, GObject*) { return 0; }
    int isServerPrinter();

    static constexpr uint32_t kRebuildFlag = 0x1;

private:
    int enumerate(GPrinterData::FormCallback callback, void* data, int check, GObject* settings, bool custom);

    GPrinterData& data_;
    GDevModeNT* devMode_ = nullptr;
    int32_t cached_ = -1;
    int noDevModeSeen_ = 0;
    uint32_t flags_ = 0;
};
