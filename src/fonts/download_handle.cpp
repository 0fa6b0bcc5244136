/*
 * Forwards queries and changes about a font download to a GDownloadRecord that several handles may
 * share, and keeps that record alive by counting. Constructing a handle adds one to the record's
 * count and destroying it takes one away, so a change made through one handle is seen through the
 * others. Without a record, queries answer 0, false or an empty name, and changes do nothing.
 */
#include "fonts/download_handle.h"

namespace {
// name() answers by reference, so the empty name has to outlive the call; the static object does,
// where a temporary would dangle.
const RWCString& emptyName() {
    static const RWCString empty;
    return empty;
}
}  // namespace

GDownloadHandle::GDownloadHandle(GDownloadRecord* record) : record_(record) {
    if (record_) record_->addHandle();
}

GDownloadHandle::~GDownloadHandle() {
    // dropHandle answers true when the count reaches zero. For a pinned record it answers false,
    // so that record outlives its handles.
    if (record_ && record_->dropHandle()) delete record_;
}

int32_t GDownloadHandle::kind() const { return record_ ? record_->kind() : 0; }
uint32_t GDownloadHandle::size() const { return record_ ? record_->size() : 0; }
int32_t GDownloadHandle::tag() const { return record_ ? record_->tag() : 0; }
int16_t GDownloadHandle::id() const { return record_ ? record_->id() : 0; }
int16_t GDownloadHandle::counter() const { return record_ ? record_->counter() : 0; }
uint32_t GDownloadHandle::stamp() const { return record_ ? record_->stamp() : 0; }
int32_t GDownloadHandle::wordB() const { return record_ ? record_->wordB() : 0; }
int GDownloadHandle::hasChar(uint32_t code) const { return record_ ? record_->hasChar(code) : 0; }

int GDownloadHandle::forEachChar(GDownloadRecord::CharVisitor visitor, void* userData) const {
    return record_ ? record_->forEachChar(visitor, userData) : 0;
}

int32_t GDownloadHandle::state() const { return record_ ? record_->state() : 0; }

void GDownloadHandle::markRemoved() {
    if (record_) record_->markRemoved();
}

// The constructor counts the new handle, so the clone keeps the record alive even after this
// handle is deleted.
GDownloadHandle* GDownloadHandle::clone() const { return new GDownloadHandle(record_); }

void GDownloadHandle::setKind(int32_t kind) {
    if (record_) record_->setKind(kind);
}

void GDownloadHandle::addBytes(uint32_t bytes) {
    if (record_) record_->addBytes(bytes);
}

void GDownloadHandle::setTag(int32_t tag) {
    if (record_) record_->setTag(tag);
}

void GDownloadHandle::release() {
    if (record_) record_->release();
}

void GDownloadHandle::setId(int16_t id) {
    if (record_) record_->setId(id);
}

void GDownloadHandle::addCounter(int16_t n) {
    if (record_) record_->addCounter(n);
}

void GDownloadHandle::setStamp(uint32_t stamp) {
    if (record_) record_->setStamp(stamp);
}

void GDownloadHandle::setWordB(int32_t word) {
    if (record_) record_->setWordB(word);
}

bool GDownloadHandle::markChar(uint32_t code) { return record_ && record_->markChar(code); }

void GDownloadHandle::unmarkChar(uint32_t code) {
    if (record_) record_->unmarkChar(code);
}

const RWCString& GDownloadHandle::name() const { return record_ ? record_->name() : emptyName(); }

void GDownloadHandle::setName(const RWCString& name) {
    if (record_) record_->name() = name;
}
