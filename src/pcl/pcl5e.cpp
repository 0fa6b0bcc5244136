#include "pcl/pcl5e.h"

#include "fonts/char_id_allocator.h"
#include "fonts/download_list.h"
#include "framework/configuration.h"
#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "graphics/document_command.h"
#include "graphics/job_abort.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pcl/pcl_ids.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"

namespace {

namespace stored = framework::stored;

const framework::GClassRegistration kClasses[] = {
    {classid::GPcl5e, pcl::kGeneratorClassName, &GPcl5e::createInstance},
};
framework::GClassGroup g_classes(kClasses);

constexpr uint8_t kEscape = 0x1B;

}  // namespace

namespace pcl {
void registerPcl5eClasses() { g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }
}  // namespace pcl

// --- Construction ----------------------------------------------------------------------

GPcl5e::GPcl5e() {
    replaceStream();
    // Also here: a generator made by the class factory always holds a
    // device-font list, even before a stored form is read into it.
    attachDeviceFontList();
    readCapabilities();
}

GPcl5e::GPcl5e(const uint32_t& id) : GPdlPeripheral(id) {
    replaceStream();
    attachDeviceFontList();
    readCapabilities();
}

GPcl5e::GPcl5e(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id,
               uint32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GPdlPeripheral(name, defaultState, configuration, id, addOnListId, addOnKind, addOnMode) {
    replaceStream();
    createDownloadRecords();
    attachDeviceFontList();
    readCapabilities();
}

GPcl5e::GPcl5e(const GPcl5e& other)
    : GPdlPeripheral(other),
      GPcl5eSink(other),
      capabilities_(other.capabilities_),
      members_(GPcl5eMembers::copiedFrom(other.members_)) {
    replaceStream();
    createDownloadRecords();
    attachDeviceFontList();
    readCapabilities();
}

GPcl5e& GPcl5e::operator=(const GPcl5e& other) {
    if (this == &other || !differs(other)) return *this;
    // The base deletes a channel this generator owned.
    GPdlPeripheral::operator=(other);
    GPcl5eSink::operator=(other);
    capabilities_ = other.capabilities_;
    members_ = GPcl5eMembers::copiedFrom(other.members_);
    replaceStream();
    createDownloadRecords();
    attachDeviceFontList();
    readCapabilities();
    return *this;
}

GPcl5e::~GPcl5e() { pclStreamDestroy(stream_); }

void GPcl5e::replaceStream() {
    pclStreamDestroy(stream_);
    stream_ = pclStreamCreate(pcl::kGeneratorStreamSize, static_cast<GPclStreamSink*>(this), nullptr);
    expander_.setStream(stream_);
}

bool GPcl5e::ensureStream() {
    if (!stream_) replaceStream();
    return stream_ != nullptr;
}

void GPcl5e::createDownloadRecords() {
    setDownloadList(new GDownloadList);
    setDownloadIds(new GCharIdAllocator);
}

RWCollectable* GPcl5e::createInstance() { return new GPcl5e; }

// --- Root operations -------------------------------------------------------------------

GObject* GPcl5e::newSpecies() const { return new GPcl5e; }

GObject* GPcl5e::copy() const { return new GPcl5e(*this); }

RWCollectableId GPcl5e::isA() const { return classid::GPcl5e; }

bool GPcl5e::isKindOf(RWCollectableId classId) const {
    return classId == classid::GPcl5e || GPdlPeripheral::isKindOf(classId);
}

bool GPcl5e::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA()) return false;
    const auto* generator = dynamic_cast<const GPcl5e*>(&other);
    if (!generator || !GPdlPeripheral::equals(other)) return false;
    const GPcl5eMembers& a = members_;
    const GPcl5eMembers& b = generator->members_;
    return a.currentPattern == b.currentPattern && a.colorMode == b.colorMode &&
           a.colorCapability == b.colorCapability && a.cursorX == b.cursorX && a.cursorY == b.cursorY;
}

// --- Stored form -----------------------------------------------------------------------

uint32_t GPcl5e::binaryStoreSize() const { return GPdlPeripheral::binaryStoreSize() + pcl::kGeneratorStoredSize; }

GPcl5eStoredFields GPcl5e::storedFields() const {
    GPcl5eStoredFields fields;
    fields.currentPattern = members_.currentPattern;
    fields.writeStatus = writeStatus();
    fields.outputUsable = outputUsable();
    fields.resolutionX = members_.resolutionX;
    fields.resolutionY = members_.resolutionY;
    fields.colorMode = members_.colorMode;
    fields.colorCapability = members_.colorCapability;
    return fields;
}

template <class Out>
void GPcl5e::saveFields(Out& out) const {
    stored::putVersion(out, pcl::kGeneratorVersion);
    storedFields().save(out);
}

template <class In>
void GPcl5e::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::isGood(in) || !stored::getVersion(in, version) || version != pcl::kGeneratorVersion) return;
    replaceStream();
    createDownloadRecords();
    attachDeviceFontList();
    readCapabilities();
    GPcl5eStoredFields fields;
    if (!fields.restore(in)) return;
    members_.currentPattern = fields.currentPattern;
    setWriteState(fields.writeStatus, fields.outputUsable);
    members_.resolutionX = fields.resolutionX;
    members_.resolutionY = fields.resolutionY;
    members_.colorMode = fields.colorMode;
    members_.colorCapability = fields.colorCapability;
}

void GPcl5e::saveGuts(RWvostream& stream) const {
    GPdlPeripheral::saveGuts(stream);
    saveFields(stream);
}

void GPcl5e::saveGuts(RWFile& file) const {
    GPdlPeripheral::saveGuts(file);
    saveFields(file);
}

void GPcl5e::restoreGuts(RWvistream& stream) {
    GPdlPeripheral::restoreGuts(stream);
    restoreFields(stream);
}

void GPcl5e::restoreGuts(RWFile& file) {
    GPdlPeripheral::restoreGuts(file);
    restoreFields(file);
}

// --- Peripheral operations -------------------------------------------------------------

uint16_t GPcl5e::accept(GPeripheral& target) { return target.onPcl5e(*this); }

GCommand* GPcl5e::processCommand(GCommand* cmd) { return processAsGenerator(cmd); }

void GPcl5e::reset() {
    GPdlPeripheral::reset();
    members_ = GPcl5eMembers();
    rearmOutput();
    // Bytes of an earlier job never reach the next one.
    if (stream_) {
        stream_->free = stream_->size;
        stream_->position = stream_->buffer;
    }
    createDownloadRecords();
}

void GPcl5e::rebuildStates(GPeripheral*) {
    refillConfiguration();
    GCountedPtr current(new GState(pipeline::kPeripheralStateId));
    GCountedPtr defaults(new GState(pipeline::kPeripheralStateId));
    auto* merged = static_cast<GState*>(current.get());
    auto* mergedDefaults = static_cast<GState*>(defaults.get());
    if (merged && mergedDefaults) {
        if (GState* local = localCurrentState()) merged->assign(*local);
        if (GState* local = localDefaultState()) mergedDefaults->assign(*local);
        for (uint32_t i = 0; i < childCount(); ++i) {
            GPeripheral* child = childAt(i);
            if (!child) continue;
            if (GState* state = child->currentState()) merged->assign(*state);
            if (GState* state = child->defaultState()) mergedDefaults->assign(*state);
        }
        GPeripheral::setCurrentState(merged);
        GPeripheral::setDefaultState(mergedDefaults);
        for (uint32_t i = 0; i < childCount(); ++i) {
            GPeripheral* child = childAt(i);
            if (!child) continue;
            child->setDefaultState(mergedDefaults);
            child->setCurrentState(merged);
        }
    }
    GPeripheral::rebuildStates(this);
}

void GPcl5e::readCapabilities() { capabilities_.readFrom(configuration()); }

void GPcl5e::flushStream() { pclStreamFlush(stream_); }

GOutputChannel* GPcl5e::sinkChannel() const { return outputChannel(); }

int GPcl5e::containsEscape(const RWCString& data) {
    const char* bytes = data.data();
    for (std::size_t i = 0; i < data.length(); ++i)
        if (static_cast<uint8_t>(bytes[i]) == kEscape) return 1;
    return 0;
}

// --- Job and page handlers -------------------------------------------------------------

// The job and page handlers are the frame's: pcl5e_frame.cpp.
