/*
 * Manages the life of a PostScript generator: construction, copying, assignment, storing,
 * comparison and reset, together with the output context it owns. Constructors end in
 * setUpGenerator, given false for a bare object and true for one that takes over a name and
 * configuration or another generator's state. The context is made by replaceOutput() with the
 * generator itself as its sink, so buffered bytes come back through flush() on their way to the
 * channel sinkChannel() names. Copying and assignment both pass through
 * GPostScriptMembers::copiedFrom, which decides what outlives the original's job.
 */
#include "postscript/post_script.h"

#include <new>

#include "fonts/char_id_allocator.h"
#include "fonts/download_list.h"
#include "framework/fields.h"
#include "framework/media.h"
#include "pipeline/composite_children.h"
#include "platform/output_channel.h"
#include "postscript/ps_fonts.h"
#include "postscript/ps_settings.h"
#include "postscript/pslib_encode.h"

GPostScriptMembers GPostScriptMembers::copiedFrom(const GPostScriptMembers& o) {
    // Starts from the defaults, so a field not listed below begins afresh in a copy; a new member
    // that copies must keep has to be added here. pageMedia, for one, stays null instead of being
    // shared.
    GPostScriptMembers m;
    m.option = o.option;
    m.resolutionX = o.resolutionX;
    m.resolutionY = o.resolutionY;
    m.colour = o.colour;
    m.smoothing = o.smoothing;
    m.preRenderingEnhance = o.preRenderingEnhance;
    m.ascii85 = o.ascii85;
    m.ditherEntry = o.ditherEntry;
    m.lastArcX = o.lastArcX;
    m.lastArcY = o.lastArcY;
    m.textDownloadMode = o.textDownloadMode;
    return m;
}

// --- Construction ----------------------------------------------------------------------

GPostScript::GPostScript() {
    setUpGenerator(false);
}

GPostScript::GPostScript(const uint32_t& id) : GPdlPeripheral(id) {
    setUpGenerator(false);
}

GPostScript::GPostScript(const RWCString& name, GState* defaultState, GConfiguration* configuration,
                         const uint32_t& id, uint32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GPdlPeripheral(name, defaultState, configuration, id, addOnListId, addOnKind, addOnMode) {
    setUpGenerator(true);
}

GPostScript::GPostScript(const GPostScript& other)
    : GPdlPeripheral(other), GChannelSink(other), members_(GPostScriptMembers::copiedFrom(other.members_)) {
    // context_ is not in the initialiser list and so starts null: two generators never own the
    // same context.
    setUpGenerator(true);
}

GPostScript& GPostScript::operator=(const GPostScript& other) {
    // A false answer ends the assignment before members_ is touched.
    if (!assignGeneratorParts(other, *this, other)) return *this;
    members_ = GPostScriptMembers::copiedFrom(other.members_);
    setUpGenerator(true);
    return *this;
}

GPostScript::~GPostScript() = default;

void GPostScript::replaceOutput() {
    // The old context is destroyed here, so a pointer taken from context() earlier must not be
    // used afterwards. The nothrow form gives null when memory runs out, which the check below
    // allows for.
    context_.reset(new (std::nothrow) GPslibContext(static_cast<GChannelSink*>(this)));
    // A context whose stream could not be made would keep the job's bytes
    // to itself: there is none instead, made again when next asked for, and
    // a job that still finds none is refused.
    if (context_ && !context_->hasStream()) context_.reset();
}

GPslibContext* GPostScript::context() {
    if (!context_) replaceOutput();
    return context_.get();
}

void GPostScript::createDownloadRecords() {
    setDownloadList(new GPSDownloadList);
    setDownloadIds(new GPSCharIdAllocator);
}

// --- Root operations -------------------------------------------------------------------

QV_DEFINE_PERSISTENT(GPostScript, GPdlPeripheral, classid::GPostScript)

bool GPostScript::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* generator = sameGeneratorBase<GPostScript>(other);
    if (!generator) return false;
    const GPostScriptMembers& a = members_;
    const GPostScriptMembers& b = generator->members_;
    // The resolutions and smoothing do not count, although copies keep them: generators that
    // differ only in resolutionX compare equal.
    return a.option == b.option && a.colour == b.colour && a.lastArcX == b.lastArcX && a.lastArcY == b.lastArcY;
}

// --- Stored form -----------------------------------------------------------------------

QV_DEFINE_STORED_FIELDS(GPostScript, GPdlPeripheral)

void GPostScript::writeOwnFields(GFieldWriter& out) const {
    // The braces give option, resolutionX, resolutionY and colour in the order readOwnFields lists
    // them; the two must change together.
    pipeline::writeGeneratorTail(out, postscript::kGeneratorVersion, *this,
                                 {members_.option, members_.resolutionX, members_.resolutionY, members_.colour});
}

void GPostScript::readOwnFields(GFieldReader& in) {
    // Reads into a local that begins with the current values, so a failed read or another version
    // leaves members_ alone.
    pipeline::GeneratorTail tail{members_.option, members_.resolutionX, members_.resolutionY, members_.colour};
    if (!pipeline::readGeneratorTail(in, postscript::kGeneratorVersion, *this, tail)) return;
    // Set-up comes first and the stored values last, so they stand whatever the set-up writes.
    setUpGenerator(true);
    members_.option = tail.flag;
    members_.resolutionX = tail.resolutionX;
    members_.resolutionY = tail.resolutionY;
    members_.colour = tail.colour;
}

// --- Peripheral operations -------------------------------------------------------------

uint16_t GPostScript::accept(GPeripheral& target) {
    uint16_t status = 0;
    return adoptedBy(target, status) ? status : target.onPostScript(*this);
}

GCommand* GPostScript::processCommand(GCommand* cmd) { return processAsGenerator(cmd); }

void GPostScript::reset() {
    // The context drops what it buffered itself.
    resetGenerator(*this, nullptr);
    // Goes through context() and not context_, so a context that could not be made earlier gets
    // another try here.
    if (GPslibContext* ps = context()) ps->reset();
    createDownloadRecords();
    GPostScriptMembers& m = members_;
    m.raw = 0;
    m.drawingMode = 0;
    m.coordinateSwitching = 0;
    m.keepApplicationState = 0;
    m.deviceFontsOnly = 0;
    // Both counters describe fonts of the download list replaced above, so they restart with it.
    m.downloadCounter = 0;
    m.usageCounter = 0;
}

void GPostScript::rebuildStates(GPeripheral*) { rebuildGeneratorStates(); }

int GPostScript::procsetName(int32_t /*kind*/, RWCString& name) {
    name = RWCString(postscript::procsetTable()[postscript::kProcsetStandard].name);
    return 1;
}

// --- Output ----------------------------------------------------------------------------

void GPostScript::flushStream() {
    // Reads context_ directly: without a context nothing is buffered, and none is made just to be
    // flushed.
    if (context_) context_->flush();
}

uint16_t GPostScript::flush(GOutputStream* stream, void* cookie, const uint8_t* data, int32_t length) {
    return flushAndPoll(stream, cookie, data, length, members_.lastPollCount, postscript::kPollInterval);
}

GOutputChannel* GPostScript::sinkChannel() const { return outputChannel(); }
