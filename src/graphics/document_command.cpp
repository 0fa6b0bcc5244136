#include "graphics/document_command.h"

#include "classlib/persist.h"
#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "pipeline/peripheral.h"

namespace {

namespace stored = framework::stored;

const framework::GClassRegistration kClasses[] = {
    {classid::GDocumentStart, "GDocumentStart", &GDocumentStart::createInstance},
    {classid::GDocumentEnd, "GDocumentEnd", &GDocumentEnd::createInstance},
    {classid::GManualDuplexFirstHalf, "GManualDuplexFirstHalf", &GManualDuplexFirstHalf::createInstance},
};
framework::GClassGroup g_classes(kClasses);

bool noHandle(const GDevice*, uint32_t&) { return false; }
GDevice* noDevice(uint32_t) { return nullptr; }

graphics::DeviceHandleLookup g_handleOf = &noHandle;
graphics::DeviceLookup g_deviceFor = &noDevice;

// The payload a document command starts with: the given state relabelled,
// or a new empty one.
GState* documentPayload(GState* given) {
    GState* state = given ? given : new GState(graphics::kDocumentStateId);
    if (state) state->setId(graphics::kDocumentStateId);
    return state;
}

// Bytes of a wide string on the file carrier: the count, then 2 per unit.
uint32_t storedWideSize(const RWWString& text) { return static_cast<uint32_t>(text.binaryStoreSize()); }

void putWide(RWFile& f, const RWWString& text) { text.saveOn(f); }
void putWide(RWvostream& s, const RWWString& text) { text.saveOn(s); }
bool getWide(RWFile& f, RWWString& text) { return text.restoreFrom(f); }
bool getWide(RWvistream& s, RWWString& text) {
    text.restoreFrom(s);
    return s.good();
}

}  // namespace

namespace graphics {

void setDeviceDirectory(DeviceHandleLookup handleOf, DeviceLookup deviceFor) {
    g_handleOf = handleOf ? handleOf : &noHandle;
    g_deviceFor = deviceFor ? deviceFor : &noDevice;
}

bool deviceHandle(const GDevice* device, uint32_t& handle) {
    handle = 0;
    return device && g_handleOf(device, handle);
}

GDevice* deviceForHandle(uint32_t handle) { return g_deviceFor(handle); }

bool registerDocumentCommandClasses() { return g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }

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

GDocumentCommand::GDocumentCommand(const GDocumentCommand& other)
    : GCommand(other),
      documentName_(other.documentName_),
      portName_(other.portName_),
      outputChannel_(other.outputChannel_) {}

GDocumentCommand::~GDocumentCommand() = default;

RWCollectableId GDocumentCommand::isA() const { return classid::GDocumentCommand; }

bool GDocumentCommand::isKindOf(RWCollectableId classId) const {
    return classId == classid::GDocumentCommand || GCommand::isKindOf(classId);
}

bool GDocumentCommand::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    const auto& document = static_cast<const GDocumentCommand&>(other);
    return documentName_ == document.documentName_ && portName_ == document.portName_;
}

bool GDocumentCommand::acceptsPayload(const GObject* p) const { return p && p->isKindOf(classid::GState); }

void GDocumentCommand::preparePayload(GObject& p) { p.setId(graphics::kDocumentStateId); }

uint32_t GDocumentCommand::binaryStoreSize() const {
    return GCommand::binaryStoreSize() + sizeof(uint32_t) + storedWideSize(documentName_) +
           storedWideSize(portName_);
}

template <class Out>
void GDocumentCommand::saveFields(Out& out) const {
    stored::putVersion(out, graphics::kDocumentCommandVersion);
    putWide(out, documentName_);
    putWide(out, portName_);
}

template <class In>
void GDocumentCommand::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kDocumentCommandVersion) return;
    RWWString documentName;
    RWWString portName;
    if (!getWide(in, documentName) || !getWide(in, portName)) return;
    documentName_ = documentName;
    portName_ = portName;
}

void GDocumentCommand::saveGuts(RWvostream& stream) const {
    GCommand::saveGuts(stream);
    saveFields(stream);
}

void GDocumentCommand::saveGuts(RWFile& file) const {
    GCommand::saveGuts(file);
    saveFields(file);
}

void GDocumentCommand::restoreGuts(RWvistream& stream) {
    GCommand::restoreGuts(stream);
    restoreFields(stream);
}

void GDocumentCommand::restoreGuts(RWFile& file) {
    GCommand::restoreGuts(file);
    restoreFields(file);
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

GObject* GDocumentStart::newSpecies() const { return new GDocumentStart; }
GObject* GDocumentStart::copy() const { return new GDocumentStart(*this); }
RWCollectableId GDocumentStart::isA() const { return classid::GDocumentStart; }

bool GDocumentStart::isKindOf(RWCollectableId classId) const {
    return classId == classid::GDocumentStart || GDocumentCommand::isKindOf(classId);
}

bool GDocumentStart::equals(const GObject& other) const {
    if (!GDocumentCommand::equals(other)) return false;
    return device_ == static_cast<const GDocumentStart&>(other).device_;
}

uint32_t GDocumentStart::binaryStoreSize() const {
    uint32_t handle = 0;
    const bool withDevice = graphics::deviceHandle(device_, handle);
    return GDocumentCommand::binaryStoreSize() + sizeof(uint32_t) + sizeof(int32_t) +
           (withDevice ? sizeof(uint32_t) : 0);
}

template <class Out>
void GDocumentStart::saveFields(Out& out) const {
    stored::putVersion(out, graphics::kDocumentStartVersion);
    // A device the directory does not know is stored as no device: a
    // handle that names nothing would only be looked up in vain.
    uint32_t handle = 0;
    if (graphics::deviceHandle(device_, handle)) {
        stored::putI32(out, graphics::kDeviceStored);
        stored::putU32(out, handle);
    } else {
        stored::putI32(out, graphics::kNoDeviceStored);
    }
}

template <class In>
void GDocumentStart::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kDocumentStartVersion) return;
    int32_t present = 0;
    if (!stored::getI32(in, present)) return;
    device_ = nullptr;
    userName_ = RWCString();
    if (present == graphics::kNoDeviceStored) return;
    uint32_t handle = 0;
    if (stored::getU32(in, handle)) device_ = graphics::deviceForHandle(handle);
}

void GDocumentStart::saveGuts(RWvostream& stream) const {
    GDocumentCommand::saveGuts(stream);
    saveFields(stream);
}

void GDocumentStart::saveGuts(RWFile& file) const {
    GDocumentCommand::saveGuts(file);
    saveFields(file);
}

void GDocumentStart::restoreGuts(RWvistream& stream) {
    GDocumentCommand::restoreGuts(stream);
    restoreFields(stream);
}

void GDocumentStart::restoreGuts(RWFile& file) {
    GDocumentCommand::restoreGuts(file);
    restoreFields(file);
}

uint16_t GDocumentStart::accept(GPeripheral& peripheral) { return peripheral.onDocumentStart(*this); }

RWCollectable* GDocumentStart::createInstance() { return new GDocumentStart; }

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

GObject* GDocumentEnd::newSpecies() const { return new GDocumentEnd; }
GObject* GDocumentEnd::copy() const { return new GDocumentEnd(*this); }
RWCollectableId GDocumentEnd::isA() const { return classid::GDocumentEnd; }

bool GDocumentEnd::isKindOf(RWCollectableId classId) const {
    return classId == classid::GDocumentEnd || GDocumentCommand::isKindOf(classId);
}

uint16_t GDocumentEnd::accept(GPeripheral& peripheral) { return peripheral.onDocumentEnd(*this); }

RWCollectable* GDocumentEnd::createInstance() { return new GDocumentEnd; }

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

GObject* GManualDuplexFirstHalf::newSpecies() const { return new GManualDuplexFirstHalf; }
GObject* GManualDuplexFirstHalf::copy() const { return new GManualDuplexFirstHalf(*this); }
RWCollectableId GManualDuplexFirstHalf::isA() const { return classid::GManualDuplexFirstHalf; }

bool GManualDuplexFirstHalf::isKindOf(RWCollectableId classId) const {
    return classId == classid::GManualDuplexFirstHalf || GDocumentCommand::isKindOf(classId);
}

uint16_t GManualDuplexFirstHalf::accept(GPeripheral& peripheral) {
    return peripheral.onManualDuplexFirstHalf(*this);
}

RWCollectable* GManualDuplexFirstHalf::createInstance() { return new GManualDuplexFirstHalf; }
