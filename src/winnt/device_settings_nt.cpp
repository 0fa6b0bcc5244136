#include "winnt/device_settings_nt.h"

#include "driver/printer_data.h"

GDeviceSettingsNT::GDeviceSettingsNT(GPrinterData& data) : data_(data) {}
GDeviceSettingsNT::~GDeviceSettingsNT() = default;

void GDeviceSettingsNT::clearDevModeFlags() { flags_ = 0; }
GAttributeComposite* GDeviceSettingsNT::buildDefaultSettings() { return nullptr; }
GAttributeComposite* GDeviceSettingsNT::currentSettings() { return nullptr; }
GAttributeComposite* GDeviceSettingsNT::loadStoredGroup(uint32_t) { return nullptr; }
int GDeviceSettingsNT::storeGroup(GAttributeComposite*) { return 0; }
GMedia* GDeviceSettingsNT::mediaForPaperId(int32_t, int, int, int) { return nullptr; }
