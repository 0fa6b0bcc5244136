// The DEVMODE reader's fuzz entry: any bytes as a DEVMODE handed in by an
// application or a spool file. Each input is looked at, validated, merged
// into a DEVMODE of the default model's printer, its blob decoded in each
// form, and taken by a device's settings half. It answers 0; any fault is
// the sanitizers' to report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/attribute_composite.h"
#include "framework/child_vector.h"
#include "runtime/runtime.h"
#include "support/printer_fixture.h"
#include "winnt/dev_mode.h"
#include "winnt/device_nt.h"

namespace {

// A device of the default model without a spooler printer: made at the
// first input and deleted when the driver's run time stops (the layers must
// be started).
GDeviceNT* gDevice = nullptr;

void releaseDevice() {
    delete gDevice;
    gDevice = nullptr;
}

GDeviceNT* fuzzDevice() {
    if (gDevice) return gDevice;
    qvmodel::BuiltModel model;
    std::string error;
    if (!qvtest::buildModel(model, error)) return nullptr;
    auto* made = new GDeviceNT(nullptr, RWWString(u"Fuzz"), RWWString(u"QV Printer Driver"), RWWString(u"FILE:"),
                               nullptr);
    if (!made) return nullptr;
    made->setRootPeripheral(model.root->removeById(353));
    made->setFormMap(model.root->removeById(191));
    made->setOsTrayMap(model.root->removeById(84));
    made->setSourceMap(model.root->removeById(194));
    // The settings root the device keeps once anything asks for it (the
    // source check does, to know the user media types): made here, it is no
    // input's growth.
    made->currentSettings();
    // atexit answers 0 when the function is registered.
    if (runtime::atexit(&releaseDevice) != 0) {
        delete made;
        return nullptr;
    }
    gDevice = made;
    return gDevice;
}

}  // namespace

int qvFuzzDevMode(const uint8_t* data, size_t size) {
    GDeviceNT* device = fuzzDevice();
    if (!device) return 0;
    const GDevModeView view(data, size);
    {
        GDevModeNT devMode(device->deviceSettings(), *device, nullptr);
        uint32_t errors = 0;
        devMode.validate(view, 1, errors);
        devMode.isCompatible(view);
        devMode.equals(view);
        for (int flags : {0, winnt::devmode::kDecodeOlder, winnt::devmode::kDecodeOlder | winnt::devmode::kDecodeLzw})
            framework::releaseObject(devMode.decodeSettingsBlob(view, flags));
        if (GAttributeComposite* defaults = device->buildDefaultSettings()) {
            devMode.refresh(defaults);
            framework::releaseObject(defaults);
        }
        devMode.mergeFrom(view);
    }
    GDeviceSettingsNT& half = device->deviceSettings();
    half.setDevMode(view);
    framework::releaseObject(half.currentSettings());
    half.forgetDevMode();
    return 0;
}
