// A Windows NT device on a bench: its chain root records the commands it is
// given and carries the configuration of the default printer model (so the
// device finds its capability records and media), and the engine device is
// a made-up handle bound to the bench's PDEV record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/pdev.h"
#include "engine/ddi.h"
#include "engine/testing.h"
#include "framework/configuration.h"
#include "framework/class_ids.h"
#include "graphics/command.h"
#include "graphics/graphic.h"
#include "graphics/error_command.h"
#include "pipeline/peripheral.h"
#include "pipeline/pipeline_ids.h"
#include "runtime/heap.h"
#include "support/printer_fixture.h"
#include "winnt/device_nt.h"

namespace ntbench {

// A chain root standing for the printer peripheral: it records the classes
// of the commands and answers an error command for the n-th one when asked.
class RecordingChain : public GPeripheral {
public:
    RecordingChain() : GPeripheral(pipeline::kPrinterChainId) {}
    std::vector<RWCollectableId>* log = nullptr;
    int failAt = 0;  // 1-based command number that fails; 0 never
    uint16_t failCode = 2;
    // The failing command also meets a refused allocation (as a page store
    // that ran out of memory does).
    bool failForMemory = false;
    int seen = 0;

    GCommand* processCommand(GCommand* cmd) override {
        if (!cmd) return nullptr;
        ++seen;
        if (log) log->push_back(cmd->isA());
        if (failAt && seen == failAt) {
            if (failForMemory) {
                QVEng_FailAllocationAfter(1, 0);
                runtime::free(runtime::malloc(16));
                QVEng_FailAllocationAfter(0, 0);
            }
            return new GErrorCommand(failCode, cmd);
        }
        return cmd;
    }
};

// A copy of the printer configuration of the default model (caller owns).
inline GConfiguration* modelConfiguration() {
    qvmodel::BuiltModel built;
    std::string error;
    if (!qvtest::buildModel(built, error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    GObject* printer = built.chain() ? built.chain()->findById(pipeline::kPrinterChainId) : nullptr;
    auto* peripheral = dynamic_cast<GPeripheral*>(printer);
    GConfiguration* configuration = peripheral ? peripheral->configuration() : nullptr;
    return configuration ? static_cast<GConfiguration*>(configuration->deepCopy()) : nullptr;
}

struct DeviceBench {
    std::vector<RWCollectableId> log;
    RecordingChain* chain = new RecordingChain;
    GDeviceNT device{nullptr, RWWString(u"Office"), RWWString(u"qvdrv"), RWWString(u"LPT1:"), nullptr};
    GPdev record;
    HDEV hdev;
    HSURF hsurf = nullptr;
    SURFOBJ* surface = nullptr;

    explicit DeviceBench(bool withConfiguration = true, uintptr_t engineDevice = 0x7000) {
        hdev = reinterpret_cast<HDEV>(engineDevice);
        chain->log = &log;
        if (withConfiguration) chain->setConfiguration(modelConfiguration());
        device.setRootPeripheral(chain);
        record.device = &device;
        QVEng_SetDevicePdev(hdev, reinterpret_cast<DHPDEV>(&record));
    }
    ~DeviceBench() {
        if (surface) EngUnlockSurface(surface);
        QVEng_SetDevicePdev(hdev, nullptr);
        if (record.palette) EngDeletePalette(record.palette);
    }
    // Enable, complete and enable the surface; the page surface is the
    // engine's object of the device surface.
    void ready() {
        ASSERT_EQ(device.enablePDEV(&record, RWWString(u"LPT1:")), 1);
        device.completePDEV(hdev);
        hsurf = device.enableSurface();
        ASSERT_NE(hsurf, nullptr);
        lockSurface();
    }
    void lockSurface() {
        if (surface) EngUnlockSurface(surface);
        surface = EngLockSurface(hsurf);
        ASSERT_NE(surface, nullptr);
    }
};

// A chain root that keeps every graphic it is given.
class KeepingChain : public RecordingChain {
public:
    std::vector<GCommandPtr> graphics;
    GCommand* processCommand(GCommand* cmd) override {
        GCommand* r = RecordingChain::processCommand(cmd);
        if (cmd && cmd->isKindOf(classid::GGraphic)) graphics.emplace_back(cmd);
        return r;
    }
};

// A bench whose device is in a page (in the raster mode given, if one
// is), with a chain that keeps graphics.
struct PageBench {
    DeviceBench b;
    KeepingChain* chain = new KeepingChain;
    explicit PageBench(std::optional<int> rasterMode = std::nullopt) {
        chain->setConfiguration(modelConfiguration());
        b.device.setRootPeripheral(chain);
        b.ready();
        if (rasterMode) b.device.setRasterMode(*rasterMode);
        EXPECT_TRUE(b.device.startDoc(RWWString(u"Doc"), 1));
        EXPECT_TRUE(b.device.startPage(b.surface));
    }
    // The graphic the chain got last, or null.
    GGraphic* last() {
        return chain->graphics.empty() ? nullptr : static_cast<GGraphic*>(chain->graphics.back().get());
    }
    std::size_t count() const { return chain->graphics.size(); }
};

}  // namespace ntbench
