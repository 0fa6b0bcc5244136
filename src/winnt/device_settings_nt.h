// GDeviceSettingsNT: the settings half of a Windows device. It builds the
// device's settings root from the printer's defaults and stored groups (and,
// once DEVMODEs are read, from the job's DEVMODE), and finds media for
// paper ids, spooler forms included.
#pragma once

#include <cstdint>

class GAttributeComposite;
class GMedia;
class GPrinterData;

class GDeviceSettingsNT {
public:
    explicit GDeviceSettingsNT(GPrinterData& data);
    ~GDeviceSettingsNT();
    GDeviceSettingsNT(const GDeviceSettingsNT&) = delete;
    GDeviceSettingsNT& operator=(const GDeviceSettingsNT&) = delete;

    // Bit 0: the settings root must be rebuilt.
    uint32_t flags() const { return flags_; }
    void clearDevModeFlags();

    // A new settings root from the printer's defaults (caller owns), or null.
    GAttributeComposite* buildDefaultSettings();
    // A new settings root for the job (caller owns), or null.
    GAttributeComposite* currentSettings();
    // The stored group named by `id` in decimal when it is an attribute
    // composite (caller owns); null otherwise.
    GAttributeComposite* loadStoredGroup(uint32_t id);
    // Keeps the group in the printer data under its id; answers the store
    // result.
    int storeGroup(GAttributeComposite* group);
    // A new media for the paper id, or null.
    GMedia* mediaForPaperId(int32_t paperId, int xdpi, int ydpi, int orientation);

private:
    GPrinterData& data_;
    uint32_t flags_ = 0;
};
