// The document boundaries: GDocumentCommand, the abstract base that carries
// the document and port names and the document attribute set, and its
// kinds GDocumentStart, GDocumentEnd and GManualDuplexFirstHalf.
//
// A document command always carries a GState as payload, filed under the
// document sub-state id 246. The output channel a printer opens for the
// document is noted on the command so that later stages can reach it; the
// command never owns it (the peripheral that opened it does).
//
// A document start names the device that issued it. Stored, the device is
// written as its handle in the driver's device directory and looked up
// again on restore (no device when the handle is unknown there).
//
// Stored forms (after the command part):
//   document command: version 1, document name, port name (wide strings)
//   document start:   version 1, int 1 and the device handle (u32) when a
//                     device with a handle is set, else int 0
//   document end and manual-duplex first half: nothing
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "classlib/wstring.h"
#include "graphics/command.h"

class GDevice;
class GOutputChannel;
class GState;

class GDocumentCommand : public GCommand {
    QV_KIND(GDocumentCommand)
    QV_STORED_FIELDS()
public:
    // Every form without a payload (or with a null one) gets a new empty
    // GState with id 246; a given payload is relabelled 246.
    explicit GDocumentCommand(const uint32_t& id = 0);
    GDocumentCommand(GState* payload, const uint32_t& id);
    GDocumentCommand(const RWWString& documentName, const RWWString& portName, const uint32_t& id);
    GDocumentCommand(const RWWString& documentName, const RWWString& portName, GState* payload,
                     const uint32_t& id);
    // Shares the payload and the channel pointer.
    GDocumentCommand(const GDocumentCommand& other);
    // Leaves the channel alone.
    ~GDocumentCommand() override;

    // Equal command parts and equal names.
    bool equals(const GObject& other) const override;

    const RWWString& documentName() const { return documentName_; }
    const RWWString& portName() const { return portName_; }
    // Notes the channel; the one noted before is only forgotten, never
    // deleted, since commands do not own channels.
    void setOutputChannel(GOutputChannel* channel) { outputChannel_ = channel; }
    GOutputChannel* outputChannel() const { return outputChannel_; }

protected:
    // Only a GState (kind of 758); it is filed under 246.
    bool acceptsPayload(const GObject* p) const override;
    void preparePayload(GObject& p) override;

private:
    RWWString documentName_;
    RWWString portName_;
    GOutputChannel* outputChannel_ = nullptr;
};

class GDocumentStart : public GDocumentCommand {
    QV_PERSISTENT(GDocumentStart)
    QV_STORED_FIELDS()
public:
    GDocumentStart();
    explicit GDocumentStart(const uint32_t& id);
    GDocumentStart(const RWWString& documentName, const RWWString& portName, GDevice* device,
                   const uint32_t& id = 0);
    GDocumentStart(const RWWString& documentName, const RWCString& userName, const RWWString& portName,
                   GDevice* device, GState* attributes, const uint32_t& id = 0);
    GDocumentStart(const GDocumentStart& other);
    ~GDocumentStart() override;

    // Also the same device object; the user name is not compared.
    bool equals(const GObject& other) const override;
    // The peripheral's onDocumentStart.
    uint16_t accept(GPeripheral& peripheral) override;

    GDevice* device() const { return device_; }
    const RWCString& userName() const { return userName_; }

private:
    GDevice* device_ = nullptr;  // not owned
    RWCString userName_;         // not stored
};

class GDocumentEnd : public GDocumentCommand {
    QV_PERSISTENT(GDocumentEnd)
public:
    GDocumentEnd();
    explicit GDocumentEnd(const uint32_t& id);
    GDocumentEnd(const RWWString& documentName, const RWWString& portName, const uint32_t& id = 0);
    GDocumentEnd(const RWWString& documentName, const RWWString& portName, GState* payload,
                 const uint32_t& id = 0);
    GDocumentEnd(const GDocumentEnd& other);
    ~GDocumentEnd() override;

    // The peripheral's onDocumentEnd.
    uint16_t accept(GPeripheral& peripheral) override;
};

// Sent by the manual-duplex filter after the first half of a manually
// duplexed document.
class GManualDuplexFirstHalf : public GDocumentCommand {
    QV_PERSISTENT(GManualDuplexFirstHalf)
public:
    GManualDuplexFirstHalf();
    explicit GManualDuplexFirstHalf(const uint32_t& id);
    GManualDuplexFirstHalf(const RWWString& documentName, const RWWString& portName, const uint32_t& id = 0);
    GManualDuplexFirstHalf(const RWWString& documentName, const RWWString& portName, GState* payload,
                           const uint32_t& id = 0);
    GManualDuplexFirstHalf(const GManualDuplexFirstHalf& other);
    ~GManualDuplexFirstHalf() override;

    // The peripheral's onManualDuplexFirstHalf.
    uint16_t accept(GPeripheral& peripheral) override;

    // Set by the stage that drops the break because no second pass follows
    // (the document prints single-sided, a booklet goes to no manual
    // duplex): whoever submitted it learns that it had no effect.
    void setIgnored() { ignored_ = true; }
    bool ignored() const { return ignored_; }

private:
    bool ignored_ = false;
};

namespace graphics {

inline constexpr uint32_t kDocumentCommandVersion = 1;
inline constexpr uint32_t kDocumentStartVersion = 1;

// The device directory a stored document start goes through: the handle
// under which a device is registered, and the device registered under a
// handle. The driver's device server installs its own look-ups; until then
// no device has a handle and no handle names a device.
using DeviceHandleLookup = bool (*)(const GDevice* device, uint32_t& handle);
using DeviceLookup = GDevice* (*)(uint32_t handle);
// Installs the two look-ups (null restores the default of each).
void setDeviceDirectory(DeviceHandleLookup handleOf, DeviceLookup deviceFor);
bool deviceHandle(const GDevice* device, uint32_t& handle);
GDevice* deviceForHandle(uint32_t handle);

bool registerDocumentCommandClasses();

}  // namespace graphics
