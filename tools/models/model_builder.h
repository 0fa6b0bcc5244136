// Builds a printer model from its description with the driver's own
// classes: the printer's data file (a root composite holding the chain root
// 353 with the printer 76 and its generators 101 and 106, the form map 191,
// the operating-system tray map 84 and the source map 194) and the objects
// kept as printer-data values; and writes them as a printer of the engine's
// printer store, with a spooler file that names the driver, the port and
// the spooler forms.
//
// The driver's run time must be running (its classes are made through the
// class factory).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model_description.h"

class GObject;

namespace qvmodel {

// The file a model folder holds besides the printer's data file and
// printer-data values: UTF-8 lines "driver\tNAME", "port\tNAME",
// "model\tNAME" and one "form\tFLAGS\tWIDTH\tHEIGHT\tLEFT\tTOP\tRIGHT\tBOTTOM\tNAME"
// per spooler form (sizes in 1/1000 mm).
inline constexpr const char* kSpoolerFile = "spooler.txt";
inline constexpr const char* kDataFile = "data-file.bin";
inline constexpr const char* kValuesFile = "printer-data.bin";
// The printer's DEVMODE as the driver makes it for the model's defaults.
inline constexpr const char* kDevModeFile = "devmode.bin";
// The flag of a spooler form that comes with the system.
inline constexpr unsigned kBuiltInForm = 1;

// What a model is made of; the objects are released with it.
class BuiltModel {
public:
    BuiltModel() = default;
    BuiltModel(const BuiltModel&) = delete;
    BuiltModel& operator=(const BuiltModel&) = delete;
    ~BuiltModel();

    // The data file's root composite (353, 191, 84, 194).
    GObject* root = nullptr;
    // The printer-data values holding stored objects, by name.
    std::vector<std::pair<std::u16string, GObject*>> values;
    // How the values are stored (the printer configuration's 359.366.940):
    // 1 in the settings codec's form, otherwise as object records.
    int16_t storageMode = 0;

    // The chain root (353) inside the root composite, or null.
    GObject* chain() const;
    // Hands the root over to the caller (who releases it).
    GObject* takeRoot();
};

// Builds the model; false with a one-line reason.
bool buildModel(const Description& description, BuiltModel& model, std::string& error);

// Writes the model as printer `name` of the printer store `store` (a host
// directory): <store>/<name>/data-file.bin, printer-data.bin and
// spooler.txt. The printer-data values are written through the driver's
// own printer-data code, so they are stored exactly as the driver reads
// them. The store of the engine is set to `store` while writing and set
// back afterwards.
bool writeModel(const Description& description, const std::string& store, const std::string& name,
                std::string& error);

// The spooler file's text for the description.
std::string spoolerText(const Description& description);

}  // namespace qvmodel
