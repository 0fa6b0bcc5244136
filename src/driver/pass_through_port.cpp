/*
 * Forwards raw bytes to one owned writer and decides when a command going down the chain must push
 * the buffered bytes out first. Two marks steer this: the pending command passes without a flush,
 * and the flushing flag stops a flush from starting another. The writer base class supplies
 * neutral answers of 0.
 */
#include "driver/pass_through_port.h"

GPassThroughWriter::~GPassThroughWriter() = default;
uint16_t GPassThroughWriter::kind() const { return 0; }
void GPassThroughWriter::attach(GPassThroughPort*, GDevice*) {}
int32_t GPassThroughWriter::query(int32_t) { return 0; }
uint16_t GPassThroughWriter::write(const uint8_t*, uint32_t, uint16_t, int) { return 0; }
uint16_t GPassThroughWriter::flush() { return 0; }

GPassThroughPort::~GPassThroughPort() { delete writer_; }

int GPassThroughPort::hasPending() const { return pending_ ? 1 : 0; }

int32_t GPassThroughPort::writerQuery(int32_t a) { return writer_ ? writer_->query(a) : 0; }

uint16_t GPassThroughPort::write(const uint8_t* data, uint32_t length, uint16_t target, int withBundle) {
    return writer_ ? writer_->write(data, length, target, withBundle) : 0;
}

void GPassThroughPort::attach(GPassThroughWriter* writer, GDevice* device) {
    // Attaching the writer already held must not delete it; it is only attached again, perhaps to
    // another device.
    if (writer != writer_) {
        delete writer_;
        writer_ = writer;
    }
    if (writer_) writer_->attach(this, device);
}

uint16_t GPassThroughPort::beforeSubmit(GCommand* command) {
    if (!pending_) {
        // The writer's own blocks come back through here while it flushes:
        // they must not start another flush.
        if (flushing_) return 0;
        return flush();
    }
    // The mark goes only when the pending command itself arrives; a different command passes
    // without a flush and leaves it set.
    if (command == pending_) pending_ = nullptr;
    return 0;
}

uint16_t GPassThroughPort::flush() {
    if (!writer_ || flushing_) return 0;
    flushing_ = true;
    const uint16_t status = writer_->flush();
    flushing_ = false;
    return status;
}

void GPassThroughPort::setPending(GCommand* command) { pending_ = command; }

int GPassThroughPort::ensureWriter(uint16_t kind) {
    constexpr int kWriterReady = 1;
    constexpr int kWriterNeeded = 2;
    if (!writer_) return kWriterNeeded;
    if (writer_->kind() == kind) return kWriterReady;
    // Flushed before the delete, because the port deletes a writer without sending what it still
    // buffers.
    flush();
    delete writer_;
    writer_ = nullptr;
    return kWriterNeeded;
}

GPassThroughWriter* GPassThroughPort::writerOfKind(uint16_t kind) const {
    return writer_ && writer_->kind() == kind ? writer_ : nullptr;
}
