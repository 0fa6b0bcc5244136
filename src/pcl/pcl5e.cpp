/*
 * Manages the life of a generator that writes printer commands into a buffered byte stream:
 * construction, copying, assignment, storing, restoring and reset. A generator that is
 * constructed, copied, assigned or restored from a matching version runs setUpGenerator and then
 * readCapabilities; a restore afterwards lays the stored members over the result. The stream is
 * held by a raw pointer that the template expander also uses, so the two are always changed
 * together.
 */
#include "pcl/pcl5e.h"

#include "framework/configuration.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/document_command.h"
#include "graphics/job_abort.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pcl/pcl_font_allocator.h"
#include "pcl/pcl_font_list.h"
#include "pcl/pcl_ids.h"
#include "pipeline/composite_children.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"

namespace {

const framework::GClassRegistration kPcl5eClasses[] = {
    {classid::GPcl5e, pcl::kGeneratorClassName, &GPcl5e::createInstance},
};
framework::GClassGroup g_pcl5eClasses(kPcl5eClasses);

constexpr uint8_t kEscape = 0x1B;

}  // namespace

namespace pcl {
bool registerPcl5eClasses() { return g_pcl5eClasses.registerClasses(&framework::unregisterGroup<g_pcl5eClasses>); }
}  // namespace pcl

// --- Construction ----------------------------------------------------------------------

GPcl5e::GPcl5e() {
    // Also here: a generator made by the class factory always holds a
    // device-font list, even before a stored form is read into it.
    setUpGenerator(false);
    readCapabilities();
}

GPcl5e::GPcl5e(const uint32_t& id) : GPdlPeripheral(id) {
    // False asks for a set-up without a download list and allocator; the full constructor, the
    // copies and the restore pass true.
    setUpGenerator(false);
    readCapabilities();
}

GPcl5e::GPcl5e(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id,
               uint32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GPdlPeripheral(name, defaultState, configuration, id, addOnListId, addOnKind, addOnMode) {
    setUpGenerator(true);
    readCapabilities();
}

// The stream pointer is deliberately not among the initialisers and starts null. Taking over the
// source's pointer would make both destructors destroy the same stream.
GPcl5e::GPcl5e(const GPcl5e& other)
    : GPdlPeripheral(other),
      GPcl5eSink(other),
      capabilities_(other.capabilities_),
      members_(GPcl5eMembers::copiedFrom(other.members_)) {
    setUpGenerator(true);
    // The flags copied above matter when the configuration has no capability record, since this
    // call then leaves them as they are.
    readCapabilities();
}

GPcl5e& GPcl5e::operator=(const GPcl5e& other) {
    if (!assignGeneratorParts(other, *this, other)) return *this;
    capabilities_ = other.capabilities_;
    members_ = GPcl5eMembers::copiedFrom(other.members_);
    // The last polygon belongs to what this object drew before the assignment, so it is dropped
    // rather than carried on.
    pathPoints_.clear();
    setUpGenerator(true);
    readCapabilities();
    return *this;
}

GPcl5e::~GPcl5e() { pclStreamDestroy(stream_); }

void GPcl5e::replaceOutput() {
    pclStreamDestroy(stream_);
    stream_ = pclStreamCreate(pcl::kGeneratorStreamSize, static_cast<GPclStreamSink*>(this), nullptr);
    // The expander must be given the new stream at once, or it would be left with the one just
    // destroyed. If creation failed, it gets null, and ensureStream tries again on its next call.
    expander_.setStream(stream_);
}

bool GPcl5e::ensureStream() {
    if (!stream_) replaceOutput();
    return stream_ != nullptr;
}

void GPcl5e::createDownloadRecords() {
    setDownloadList(new GPclDownloadList);
    setDownloadIds(new GPclCharIdAllocator);
}

// --- Root operations -------------------------------------------------------------------

QV_DEFINE_PERSISTENT(GPcl5e, GPdlPeripheral, classid::GPcl5e)

bool GPcl5e::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* generator = sameGeneratorBase<GPcl5e>(other);
    if (!generator) return false;
    const GPcl5eMembers& a = members_;
    const GPcl5eMembers& b = generator->members_;
    // These five members decide, together with the base. Two generators that differ only in
    // resolution therefore compare equal, although the resolution is stored.
    return a.currentPattern == b.currentPattern && a.colorMode == b.colorMode &&
           a.colorCapability == b.colorCapability && a.cursorX == b.cursorX && a.cursorY == b.cursorY;
}

// --- Stored form -----------------------------------------------------------------------

QV_DEFINE_STORED_FIELDS(GPcl5e, GPdlPeripheral)

GPcl5eStoredFields GPcl5e::storedFields() const {
    GPcl5eStoredFields fields;
    fields.currentPattern = members_.currentPattern;
    // The write status and the usable flag belong to the output latch, not to members_, so they
    // are read through accessors here and go back through setWriteState on a restore.
    fields.writeStatus = writeStatus();
    fields.outputUsable = outputUsable();
    fields.resolutionX = members_.resolutionX;
    fields.resolutionY = members_.resolutionY;
    fields.colorMode = members_.colorMode;
    fields.colorCapability = members_.colorCapability;
    return fields;
}

void GPcl5e::writeOwnFields(GFieldWriter& out) const {
    out.version(pcl::kGeneratorVersion);
    storedFields().save(out);
}

void GPcl5e::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.good() || !in.version(version) || version != pcl::kGeneratorVersion) return;
    // Set-up has to come before the stored values are applied, so that they land on the finished
    // generator and are not overwritten by it.
    setUpGenerator(true);
    readCapabilities();
    // The fields go into a local first, so a record that breaks off changes none of the members
    // and still leaves a generator that is set up.
    GPcl5eStoredFields fields;
    if (!fields.restore(in)) return;
    members_.currentPattern = fields.currentPattern;
    setWriteState(fields.writeStatus, fields.outputUsable);
    members_.resolutionX = fields.resolutionX;
    members_.resolutionY = fields.resolutionY;
    members_.colorMode = fields.colorMode;
    members_.colorCapability = fields.colorCapability;
}

// --- Peripheral operations -------------------------------------------------------------

uint16_t GPcl5e::accept(GPeripheral& target) {
    uint16_t status = 0;
    // The target's own handler runs only when adoptedBy declines; otherwise the status it filled
    // in is the answer.
    return adoptedBy(target, status) ? status : target.onPcl5e(*this);
}

GCommand* GPcl5e::processCommand(GCommand* cmd) { return processAsGenerator(cmd); }

void GPcl5e::reset() {
    // The present stream is passed on to be emptied, not replaced, so the expander's pointer to it
    // stays valid.
    resetGenerator(*this, stream_);
    members_ = GPcl5eMembers();
    pathPoints_.clear();
    createDownloadRecords();
}

// The peripheral that changed is ignored, because the states are rebuilt as a whole whichever one
// it was.
void GPcl5e::rebuildStates(GPeripheral*) { rebuildGeneratorStates(); }

void GPcl5e::readCapabilities() { capabilities_.readFrom(configuration()); }

void GPcl5e::flushStream() { pclStreamFlush(stream_); }

GOutputChannel* GPcl5e::sinkChannel() const { return outputChannel(); }

int GPcl5e::containsEscape(const RWCString& data) {
    const char* bytes = data.data();
    // The scan goes by length, not to a terminating zero, so an escape behind a zero byte in
    // binary data is still found. Empty data answers 0.
    for (std::size_t i = 0; i < data.length(); ++i)
        if (static_cast<uint8_t>(bytes[i]) == kEscape) return 1;
    return 0;
}

// --- Job and page handlers -------------------------------------------------------------

// The job and page handlers are the frame's: pcl5e_frame.cpp.
