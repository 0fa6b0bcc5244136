#include "framework/margin_pool.h"

#include <cstring>

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "runtime/heap.h"

namespace {

using framework::kMarginRecordBytes;
using framework::kMarginValuesPerRecord;

// Room for `count` records on the driver's heap, or null. Sizes are 64-bit,
// so no count a 32-bit field can hold overflows them.
uint32_t* allocateRecords(uint64_t count) {
    if (count == 0) return nullptr;
    return static_cast<uint32_t*>(runtime::operatorNew(static_cast<std::size_t>(count * kMarginRecordBytes)));
}

uint32_t saturate32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

}  // namespace

GMarginPool::GMarginPool() = default;

GMarginPool::GMarginPool(const uint32_t& id) : GObject(id) {}

GMarginPool::GMarginPool(const GMarginPool& other) : GObject(other) { copyRecords(other.values_, other.count_); }

GMarginPool& GMarginPool::operator=(const GMarginPool& other) {
    if (this == &other) return *this;
    GObject::operator=(other);
    copyRecords(other.values_, other.count_);
    return *this;
}

GMarginPool::~GMarginPool() { release(); }

void GMarginPool::release() {
    runtime::operatorDelete(values_);
    values_ = nullptr;
    count_ = 0;
}

bool GMarginPool::copyRecords(const uint32_t* values, uint32_t count) {
    uint32_t* copied = values ? allocateRecords(count) : nullptr;
    release();
    if (!copied) return count == 0 || !values;
    std::memcpy(copied, values, count * kMarginRecordBytes);
    values_ = copied;
    count_ = count;
    return true;
}

GObject* GMarginPool::newSpecies() const { return new GMarginPool; }

GObject* GMarginPool::copy() const {
    auto* result = new GMarginPool(*this);
    // A copy that could not take every record is no copy.
    if (result && result->count_ != count_) {
        delete result;
        return nullptr;
    }
    return result;
}

RWCollectableId GMarginPool::isA() const { return classid::GMarginPool; }

bool GMarginPool::isKindOf(RWCollectableId classId) const {
    return classId == classid::GMarginPool || GObject::isKindOf(classId);
}

int32_t GMarginPool::addRecord(const uint32_t* values) {
    if (!values || count_ >= uint32_t(INT32_MAX)) return -1;
    uint32_t* grown = allocateRecords(uint64_t(count_) + 1);
    if (!grown) return -1;
    if (values_) std::memcpy(grown, values_, count_ * kMarginRecordBytes);
    std::memcpy(grown + std::size_t(count_) * kMarginValuesPerRecord, values, kMarginRecordBytes);
    runtime::operatorDelete(values_);
    values_ = grown;
    return static_cast<int32_t>(count_++);
}

const uint32_t* GMarginPool::record(uint32_t index) const {
    if (!values_ || index >= count_) return nullptr;
    return values_ + std::size_t(index) * kMarginValuesPerRecord;
}

// --- Persistence ---

uint32_t GMarginPool::binaryStoreSize() const {
    const uint64_t records = values_ ? uint64_t(count_) * kMarginRecordBytes : 0;
    return saturate32(uint64_t(GObject::binaryStoreSize()) + sizeof(uint32_t) + sizeof(uint32_t) + records);
}

template <class Out>
void GMarginPool::save(Out& out) const {
    namespace stored = framework::stored;
    GObject::saveGuts(out);
    stored::putVersion(out, framework::kMarginPoolVersion);
    const uint32_t count = values_ ? count_ : 0;
    stored::putU32(out, count);
    for (std::size_t i = 0; i < std::size_t(count) * kMarginValuesPerRecord; ++i) stored::putU32(out, values_[i]);
}

template <class In>
void GMarginPool::restore(In& in) {
    namespace stored = framework::stored;
    release();
    GObject::restoreGuts(in);
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != framework::kMarginPoolVersion) return;
    uint32_t count = 0;
    if (!stored::getU32(in, count) || count == 0) return;
    // Every value takes at least one byte of the carrier: a count the
    // carrier cannot hold is damage, never a size to allocate.
    if (!stored::canHold(in, uint64_t(count) * kMarginValuesPerRecord)) {
        stored::markFailed(in);
        return;
    }
    uint32_t* values = allocateRecords(count);
    if (!values) {
        // The records cannot be taken, and what follows them could not be
        // found: the record is refused.
        stored::markFailed(in);
        return;
    }
    values_ = values;
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t* record = values + std::size_t(r) * kMarginValuesPerRecord;
        for (std::size_t v = 0; v < kMarginValuesPerRecord; ++v)
            if (!stored::getU32(in, record[v])) return;
        count_ = r + 1;
    }
}

void GMarginPool::saveGuts(RWvostream& stream) const { save(stream); }
void GMarginPool::saveGuts(RWFile& file) const { save(file); }
void GMarginPool::restoreGuts(RWvistream& stream) { restore(stream); }
void GMarginPool::restoreGuts(RWFile& file) { restore(file); }

RWCollectable* GMarginPool::createInstance() { return new GMarginPool; }

namespace framework {

namespace {
const GClassRegistration kMarginPoolClasses[] = {
    {classid::GMarginPool, "GMarginPool", &GMarginPool::createInstance},
};
GClassGroup g_marginPoolClasses(kMarginPoolClasses);
}  // namespace

bool registerMarginPoolClasses() { return g_marginPoolClasses.registerClasses(&unregisterGroup<g_marginPoolClasses>); }

}  // namespace framework
