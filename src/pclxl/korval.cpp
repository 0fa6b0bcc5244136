/*
 * Gives the PCL XL generator its life cycle, stored form, protocol choice and output path. The
 * generator is the sink of its own stream: bytes written to the stream come back through flush,
 * which passes them on to the output channel. Failures do not interrupt the writing; they wait
 * until takeWriteError is asked for them. Construction, copying, assignment and restoring go
 * through setUpGenerator, while the stream and the download records are never taken from another
 * generator.
 */
#include "pclxl/korval.h"

#include <cstdio>

#include "driver/device.h"
#include "fonts/char_id_allocator.h"
#include "fonts/download_list.h"
#include "pclxl/xl_font_records.h"
#include "framework/build_version.h"
#include "framework/configuration.h"
#include "framework/fields.h"
#include "framework/value_attribute.h"
#include "pclxl/xl_ids.h"
#include "pclxl/xl_operators.h"
#include "pipeline/composite_children.h"
#include "platform/output_channel.h"

namespace {

// The maker's notice of the stream header's comment.
constexpr char kMakerNotice[] = " QV printer driver PCL XL generator";

}  // namespace

// Starts from a default-built value and copies only the listed fields, so the rest, such as the
// current media, the text and sent states and the poll count, begin afresh. A new field that
// copies must keep has to be added here. The dither matrix is copied as a pointer, so both
// generators refer to the same object.
GKorvalMembers GKorvalMembers::copiedFrom(const GKorvalMembers& o) {
    GKorvalMembers m;
    m.persistedFlag = o.persistedFlag;
    m.resolutionX = o.resolutionX;
    m.resolutionY = o.resolutionY;
    m.colorOutput = o.colorOutput;
    m.patternScaleFlag = o.patternScaleFlag;
    m.twoBitsPerPixel = o.twoBitsPerPixel;
    m.compressionMethod = o.compressionMethod;
    m.rasterMode = o.rasterMode;
    m.ditherMatrix = o.ditherMatrix;
    m.currentX = o.currentX;
    m.currentY = o.currentY;
    m.copyCount = o.copyCount;
    m.endChannelDocumentFirst = o.endChannelDocumentFirst;
    return m;
}

// --- Construction ----------------------------------------------------------------------

GKorval::GKorval() {
    setUpGenerator(false);
}

GKorval::GKorval(const uint32_t& id) : GPdlPeripheral(id) {
    setUpGenerator(false);
}

GKorval::GKorval(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id,
                 uint32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GPdlPeripheral(name, defaultState, configuration, id, addOnListId, addOnKind, addOnMode) {
    setUpGenerator(true);
}

// stream_ and refusalReported_ are not in the initializer list, so they take their defaults (null
// and false) and the source's stream is never shared.
GKorval::GKorval(const GKorval& other)
    : GPdlPeripheral(other), GChannelSink(other), members_(GKorvalMembers::copiedFrom(other.members_)) {
    setUpGenerator(true);
}

GKorval& GKorval::operator=(const GKorval& other) {
    // When the base assignment answers false, the members and the output stay as they were.
    if (!assignGeneratorParts(other, *this, other)) return *this;
    members_ = GKorvalMembers::copiedFrom(other.members_);
    setUpGenerator(true);
    return *this;
}

GKorval::~GKorval() { xlStreamDestroy(stream_); }

void GKorval::replaceOutput() {
    // The old stream goes first because stream_ is its only holder here. On first use stream_ is
    // still null.
    xlStreamDestroy(stream_);
    stream_ = xlStreamCreate(pclxl::kGeneratorStreamSize, static_cast<GChannelSink*>(this), nullptr);
    // A new stream may be refused in its turn, and takeWriteError must be able to report that.
    refusalReported_ = false;
}

GXLStream* GKorval::stream() {
    if (!stream_) replaceOutput();
    return stream_;
}

void GKorval::createDownloadRecords() {
    setDownloadList(new GKorvalDownloadList);
    setDownloadIds(new GKorvalCharIdAllocator);
}

// --- Root operations -------------------------------------------------------------------

QV_DEFINE_PERSISTENT(GKorval, GPdlPeripheral, classid::GKorval)

bool GKorval::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* generator = sameGeneratorBase<GKorval>(other);
    if (!generator) return false;
    const GKorvalMembers& a = members_;
    const GKorvalMembers& b = generator->members_;
    // The resolutions are stored but not compared: two generators differing only in 600 against
    // 1200 dots are equal.
    return a.persistedFlag == b.persistedFlag && a.colorOutput == b.colorOutput && a.currentX == b.currentX &&
           a.currentY == b.currentY;
}

// --- Stored form -----------------------------------------------------------------------

QV_DEFINE_STORED_FIELDS(GKorval, GPdlPeripheral)

void GKorval::writeOwnFields(GFieldWriter& out) const {
    pipeline::writeGeneratorTail(out, pclxl::kGeneratorVersion, *this,
                                 {members_.persistedFlag, members_.resolutionX, members_.resolutionY,
                                  members_.colorOutput});
}

void GKorval::readOwnFields(GFieldReader& in) {
    // The tail is filled with the present values before reading, and the members are set only
    // after a successful read.
    pipeline::GeneratorTail tail{members_.persistedFlag, members_.resolutionX, members_.resolutionY,
                                 members_.colorOutput};
    if (!pipeline::readGeneratorTail(in, pclxl::kGeneratorVersion, *this, tail)) return;
    setUpGenerator(true);
    members_.persistedFlag = tail.flag;
    members_.resolutionX = tail.resolutionX;
    members_.resolutionY = tail.resolutionY;
    members_.colorOutput = tail.colour;
}

// --- Peripheral operations -------------------------------------------------------------

uint16_t GKorval::accept(GPeripheral& target) {
    uint16_t status = 0;
    // When the target adopts the generator, the adoption's status is the answer and onKorval is
    // not called.
    return adoptedBy(target, status) ? status : target.onKorval(*this);
}

GCommand* GKorval::processCommand(GCommand* cmd) { return processAsGenerator(cmd); }

void GKorval::reset() {
    resetGenerator(*this, stream_);
    createDownloadRecords();
}

void GKorval::rebuildStates(GPeripheral*) { rebuildGeneratorStates(); }

int GKorval::containsEscape(const RWCString& data) { return data.contains("!") ? 1 : 0; }

// --- Protocol level --------------------------------------------------------------------

void GKorval::protocolLevel(uint16_t& protocolClass, uint16_t& revision) const {
    // The defaults are set first, so each early return below answers 2.0. One setting found
    // without the other changes nothing.
    protocolClass = 2;
    revision = 0;
    int16_t c = 0, r = 0;
    GObject* config = const_cast<GKorval*>(this)->configuration();
    if (!framework::findSettingValue(config, pclxl::setting::kProtocolClass, c) ||
        !framework::findSettingValue(config, pclxl::setting::kProtocolRevision, r))
        return;
    const GDevice* device = jobDevice();
    // Without a job device there is no flag to check, and the settings apply.
    if (device && (device->devModeFlags() & pclxl::kFlagBaseProtocol)) return;
    protocolClass = static_cast<uint16_t>(c);
    revision = static_cast<uint16_t>(r);
}

int GKorval::protocolAtLeast(uint16_t protocolClass, uint16_t revision) const {
    uint16_t c = 0, r = 0;
    protocolLevel(c, r);
    // The revision counts only when the classes are equal: asked for 2.1, level 3.0 answers 1 and
    // level 2.0 answers 0.
    return (c > protocolClass || (c == protocolClass && r >= revision)) ? 1 : 0;
}

void GKorval::writeStreamHeader(int noComment) {
    uint16_t c = 0, r = 0;
    protocolLevel(c, r);
    char comment[128] = "";
    int length = 0;
    if (!noComment) {
        uint32_t first = 0, second = 0;
        getBuildVersion(first, second);
        // Each number packs two 16-bit parts, high half first: 0x00020005 prints as 2.5.
        length = std::snprintf(comment, sizeof comment, "%s Version %u.%u.%u.%u", kMakerNotice, first >> 16,
                               first & 0xFFFF, second >> 16, second & 0xFFFF);
        if (length < 0) length = 0;
        // snprintf returns the length the whole text would have had, so a cut comment is limited
        // to the 127 characters the buffer really holds.
        if (length >= static_cast<int>(sizeof comment)) length = sizeof comment - 1;
    }
    // stream() rather than stream_, so that a missing stream is made before the header is written.
    xlWriteStreamHeader(stream(), c, r, comment, length);
}

// --- Output ----------------------------------------------------------------------------

uint16_t GKorval::takeWriteError() {
    // The channel's failure goes first. A refusal present at the same time stays unreported and is
    // answered by a later call.
    if (const uint16_t status = takeWriteStatus()) return status;
    if (stream_ && stream_->status != pclxl::kOk && !refusalReported_) {
        refusalReported_ = true;
        return pclxl::kStatusStreamRefused;
    }
    return 0;
}

uint16_t GKorval::flush(GOutputStream* stream, void* cookie, const uint8_t* data, int32_t length) {
    // The poll count lives in the members because it must carry over from one flush to the next.
    return flushAndPoll(stream, cookie, data, length, members_.lastPollCount, pclxl::kPollInterval);
}

GOutputChannel* GKorval::sinkChannel() const { return outputChannel(); }
