// Where the page filters read the printer's settings: the configuration of
// the printer peripheral of the document's device, that is the printer's
// own configuration followed by those of its page-language generator and
// its PJL writer (the printer composite merges the three).
//
// The printer's configuration also carries the template of the user's
// settings (the defaults of the job, device and document groups). Those
// are not the printer's state: the device group's value of an id may mean
// something else there (its 308 says whether a duplex unit is installed,
// its 245 is the user's option that the printer data copies into the
// printer's own 245), and a printer that lacks a setting must not take
// that template's value for it. So a printer setting is searched depth
// first through the three configurations but never inside the template.
#pragma once

#include <cstdint>

class GDevice;
class GObject;

namespace filters {

// The printer configuration of the device (null without a device or a
// printer in its chain).
GObject* printerConfigurationOf(GDevice* device);
// The first setting with that id in the printer configuration, outside
// the settings template; null when there is none.
GObject* findPrinterSetting(GObject* printer, uint32_t id);
// Its 16-bit value when it is a value attribute, else `fallback`.
int16_t printerValueOr(GObject* printer, uint32_t id, int16_t fallback);

}  // namespace filters
