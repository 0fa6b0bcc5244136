// A scripted add-on module for the peripheral-chain tests: a peripheral of
// its own, made and taken back through the entry points of every add-on
// kind. It records what it was asked and what its add-ons saw, and its
// add-on writes a marker into the document's channel when it sees a
// document start that carries one. The driver's classes come from the test
// program that loads it.
#include <cstdint>
#include <cstring>

#include "graphics/command.h"
#include "graphics/document_command.h"
#include "pipeline/peripheral.h"
#include "platform/output_channel.h"

namespace {

constexpr int kSeenCapacity = 64;

struct ModuleRecord {
    int enableCalls;
    int disableCalls;
    int createCalls;
    int destroyCalls;
    int liveAddOns;
    int seenCount;
    uint16_t seen[kSeenCapacity];
};

ModuleRecord g_record = {};

class AddOnPeripheral : public GPeripheral {
public:
    AddOnPeripheral() { ++g_record.liveAddOns; }
    AddOnPeripheral(const AddOnPeripheral& other) : GPeripheral(other) { ++g_record.liveAddOns; }
    ~AddOnPeripheral() override { --g_record.liveAddOns; }

    GObject* copy() const override { return new AddOnPeripheral(*this); }

    GCommand* processCommand(GCommand* cmd) override {
        if (!cmd) return cmd;
        if (g_record.seenCount < kSeenCapacity) g_record.seen[g_record.seenCount++] = cmd->isA();
        if (cmd->isA() == classid::GDocumentStart) {
            GOutputChannel* channel = static_cast<GDocumentStart*>(cmd)->outputChannel();
            static const char kMarker[] = "ADDON\n";
            uint32_t written = 0;
            if (channel && channel->startDocument() == 0) channel->writeBytes(kMarker, sizeof(kMarker) - 1, &written);
        }
        return cmd;
    }
};

intptr_t create(const intptr_t* arguments) {
    ++g_record.createCalls;
    if (arguments[0] != 0 || arguments[1] != 0) return 0;
    return reinterpret_cast<intptr_t>(static_cast<GPeripheral*>(new AddOnPeripheral));
}

intptr_t destroy(const intptr_t* arguments) {
    ++g_record.destroyCalls;
    delete reinterpret_cast<GPeripheral*>(arguments[0]);
    return 0;
}

}  // namespace

extern "C" {

ModuleRecord* qvtest_addon_record() { return &g_record; }

intptr_t EnableAddon(intptr_t) {
    ++g_record.enableCalls;
    return 1;
}

intptr_t DisableAddon(intptr_t) {
    ++g_record.disableCalls;
    return 0;
}

intptr_t _C_GENERIC_ADDON(const intptr_t* arguments) { return create(arguments); }
intptr_t _D_GENERIC_ADDON(const intptr_t* arguments) { return destroy(arguments); }
intptr_t _C_PCL_ADDON(const intptr_t* arguments) { return create(arguments); }
intptr_t _D_PCL_ADDON(const intptr_t* arguments) { return destroy(arguments); }
intptr_t _C_PJL_ADDON(const intptr_t* arguments) { return create(arguments); }
intptr_t _D_PJL_ADDON(const intptr_t* arguments) { return destroy(arguments); }

}  // extern "C"
