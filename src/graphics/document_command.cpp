/*
 * Carries the document and port names through the pipeline with a state as payload, and sends each
 * kind of command to its own peripheral handler through accept. The base class holds the names,
 * their stored form and the rule that the payload is a GState under the document state id.
 * GDocumentStart adds a device, which is stored as a handle, since a pointer means nothing in a
 * record. Two replaceable lookup functions translate between device and handle, so the directory
 * has to be set before commands with a device are written or restored.
 */
#include "graphics/document_command.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "pipeline/peripheral.h"

namespace {

// GDocumentCommand has no entry: it is the base of these three, which store its fields as part of
// their own records.
const framework::GClassRegistration kDocumentCommandClasses[] = {
    {classid::GDocumentStart, "GDocumentStart", &GDocumentStart::createInstance},
    {classid::GDocumentEnd, "GDocumentEnd", &GDocumentEnd::createInstance},
    {classid::GManualDuplexFirstHalf, "GManualDuplexFirstHalf", &GManualDuplexFirstHalf::createInstance},
};
framework::GClassGroup g_documentCommandClasses(kDocumentCommandClasses);

// These defaults serve until a directory is set, so the two pointers below are not null and can be
// called without a test.
bool noHandle(const GDevice*, uint32_t&) { return false; }
GDevice* noDevice(uint32_t) { return nullptr; }

graphics::DeviceHandleLookup g_handleOf = &noHandle;
graphics::DeviceLookup g_deviceFor = &noDevice;

// The payload a document command starts with: the given state relabelled,
// or a new empty one.
GState* documentPayload(GState* given) {
    // A given state is relabelled in place, so the caller's object itself changes its id.
    GState* state = given ? given : new GState(graphics::kDocumentStateId);
    if (state) state->setId(graphics::kDocumentStateId);
    return state;
}

}  // namespace

namespace graphics {

void setDeviceDirectory(DeviceHandleLookup handleOf, DeviceLookup deviceFor) {
    // A null argument brings back the default, which knows no device; each lookup can be reset on
    // its own.
    g_handleOf = handleOf ? handleOf : &noHandle;
    g_deviceFor = deviceFor ? deviceFor : &noDevice;
}

bool deviceHandle(const GDevice* device, uint32_t& handle) {
    // The handle is cleared first, so it is 0 for a null device and when the default lookup
    // refuses.
    handle = 0;
    return device && g_handleOf(device, handle);
}

GDevice* deviceForHandle(uint32_t handle) { return g_deviceFor(handle); }

bool registerDocumentCommandClasses() { return g_documentCommandClasses.registerClasses(&framework::unregisterGroup<g_documentCommandClasses>); }

}  // namespace graphics

// --- GDocumentCommand ----------------------------------------------------------------

GDocumentCommand::GDocumentCommand(const uint32_t& id) : GCommand(id) { adoptPayload(documentPayload(nullptr)); }

GDocumentCommand::GDocumentCommand(GState* payload, const uint32_t& id) : GCommand(id) {
    adoptPayload(documentPayload(payload));
}

GDocumentCommand::GDocumentCommand(const RWWString& documentName, const RWWString& portName, const uint32_t& id)
    : GCommand(id), documentName_(documentName), portName_(portName) {
    adoptPayload(documentPayload(nullptr));
}

GDocumentCommand::GDocumentCommand(const RWWString& documentName, const RWWString& portName, GState* payload,
                                   const uint32_t& id)
    : GCommand(id), documentName_(documentName), portName_(portName) {
    adoptPayload(documentPayload(payload));
}

// The names and the output channel are copied here; the payload is left to GCommand's copy
// constructor, and documentPayload is not called again.
GDocumentCommand::GDocumentCommand(const GDocumentCommand& other)
    : GCommand(other),
      documentName_(other.documentName_),
      portName_(other.portName_),
      outputChannel_(other.outputChannel_) {}

GDocumentCommand::~GDocumentCommand() = default;

QV_DEFINE_KIND(GDocumentCommand, GCommand, classid::GDocumentCommand)
QV_DEFINE_STORED_FIELDS(GDocumentCommand, GCommand)

bool GDocumentCommand::equals(const GObject& other) const {
    if (this == &other) return true;
    // The class test has to come before the cast below. The output channel takes no part in the
    // comparison.
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    const auto& document = static_cast<const GDocumentCommand&>(other);
    return documentName_ == document.documentName_ && portName_ == document.portName_;
}

bool GDocumentCommand::acceptsPayload(const GObject* p) const { return p && p->isKindOf(classid::GState); }

// Gives a payload the same id as documentPayload does in the constructors, so the state carries
// one id whichever way it came in.
void GDocumentCommand::preparePayload(GObject& p) { p.setId(graphics::kDocumentStateId); }

void GDocumentCommand::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kDocumentCommandVersion);
    out.wstring(documentName_);
    out.wstring(portName_);
}

void GDocumentCommand::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kDocumentCommandVersion) return;
    RWWString documentName;
    RWWString portName;
    // Both strings must arrive before either member changes, so a record that breaks off keeps the
    // old pair together.
    if (!in.wstring(documentName) || !in.wstring(portName)) return;
    documentName_ = documentName;
    portName_ = portName;
}

// --- GDocumentStart ------------------------------------------------------------------

GDocumentStart::GDocumentStart() = default;

GDocumentStart::GDocumentStart(const uint32_t& id) : GDocumentCommand(id) {}

GDocumentStart::GDocumentStart(const RWWString& documentName, const RWWString& portName, GDevice* device,
                               const uint32_t& id)
    : GDocumentCommand(documentName, portName, id), device_(device) {}

GDocumentStart::GDocumentStart(const RWWString& documentName, const RWCString& userName,
                               const RWWString& portName, GDevice* device, GState* attributes,
                               const uint32_t& id)
    : GDocumentCommand(documentName, portName, attributes, id), device_(device), userName_(userName) {}

GDocumentStart::GDocumentStart(const GDocumentStart& other)
    : GDocumentCommand(other), device_(other.device_), userName_(other.userName_) {}

GDocumentStart::~GDocumentStart() = default;

QV_DEFINE_PERSISTENT(GDocumentStart, GDocumentCommand, classid::GDocumentStart)
QV_DEFINE_STORED_FIELDS(GDocumentStart, GDocumentCommand)

bool GDocumentStart::equals(const GObject& other) const {
    // The base test passes only for the same object or the same class, which makes the cast below
    // valid. Devices are compared by address, and the user name is not compared.
    if (!GDocumentCommand::equals(other)) return false;
    return device_ == static_cast<const GDocumentStart&>(other).device_;
}

void GDocumentStart::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kDocumentStartVersion);
    // A device the directory does not know is stored as no device: a
    // handle that names nothing would only be looked up in vain.
    uint32_t handle = 0;
    if (graphics::deviceHandle(device_, handle)) {
        out.i32(graphics::kDeviceStored);
        out.u32(handle);
    } else {
        out.i32(graphics::kNoDeviceStored);
    }
}

void GDocumentStart::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kDocumentStartVersion) return;
    int32_t present = 0;
    if (!in.i32(present)) return;
    // Cleared before the marker is looked at, so an object that is read into keeps no device or
    // user name from before. The user name is not stored, so it is empty after a restore.
    device_ = nullptr;
    userName_ = RWCString();
    // A handle follows only when a device was stored; reading one after the other marker would
    // take bytes of whatever comes next.
    if (present == graphics::kNoDeviceStored) return;
    uint32_t handle = 0;
    if (in.u32(handle)) device_ = graphics::deviceForHandle(handle);
}

uint16_t GDocumentStart::accept(GPeripheral& peripheral) { return peripheral.onDocumentStart(*this); }

// --- GDocumentEnd --------------------------------------------------------------------

GDocumentEnd::GDocumentEnd() = default;
GDocumentEnd::GDocumentEnd(const uint32_t& id) : GDocumentCommand(id) {}
GDocumentEnd::GDocumentEnd(const RWWString& documentName, const RWWString& portName, const uint32_t& id)
    : GDocumentCommand(documentName, portName, id) {}
GDocumentEnd::GDocumentEnd(const RWWString& documentName, const RWWString& portName, GState* payload,
                           const uint32_t& id)
    : GDocumentCommand(documentName, portName, payload, id) {}
GDocumentEnd::GDocumentEnd(const GDocumentEnd& other) : GDocumentCommand(other) {}
GDocumentEnd::~GDocumentEnd() = default;

QV_DEFINE_PERSISTENT(GDocumentEnd, GDocumentCommand, classid::GDocumentEnd)

uint16_t GDocumentEnd::accept(GPeripheral& peripheral) { return peripheral.onDocumentEnd(*this); }

// --- GManualDuplexFirstHalf ----------------------------------------------------------

GManualDuplexFirstHalf::GManualDuplexFirstHalf() = default;
GManualDuplexFirstHalf::GManualDuplexFirstHalf(const uint32_t& id) : GDocumentCommand(id) {}
GManualDuplexFirstHalf::GManualDuplexFirstHalf(const RWWString& documentName, const RWWString& portName,
                                               const uint32_t& id)
    : GDocumentCommand(documentName, portName, id) {}
GManualDuplexFirstHalf::GManualDuplexFirstHalf(const RWWString& documentName, const RWWString& portName,
                                               GState* payload, const uint32_t& id)
    : GDocumentCommand(documentName, portName, payload, id) {}
GManualDuplexFirstHalf::GManualDuplexFirstHalf(const GManualDuplexFirstHalf& other) : GDocumentCommand(other) {}
GManualDuplexFirstHalf::~GManualDuplexFirstHalf() = default;

QV_DEFINE_PERSISTENT(GManualDuplexFirstHalf, GDocumentCommand, classid::GManualDuplexFirstHalf)

uint16_t GManualDuplexFirstHalf::accept(GPeripheral& peripheral) {
    // Though built from the same fields as GDocumentEnd, this kind has a handler of its own, so a
    // peripheral can tell the two apart.
    return peripheral.onManualDuplexFirstHalf(*this);
}
