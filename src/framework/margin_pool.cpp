#include "framework/margin_pool.h"

#include <cstring>

#include "framework/fields.h"
#include "framework/object_registry.h"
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

QV_DEFINE_KIND(GMarginPool, GObject, classid::GMarginPool)
QV_DEFINE_STORED_FIELDS(GMarginPool, GObject)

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

RWCollectable* GMarginPool::createInstance() { return new GMarginPool; }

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

void GMarginPool::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kMarginPoolVersion);
    const uint32_t count = values_ ? count_ : 0;
    out.u32(count);
    for (std::size_t i = 0; i < std::size_t(count) * kMarginValuesPerRecord; ++i) out.u32(values_[i]);
}

void GMarginPool::readOwnFields(GFieldReader& in) {
    release();
    if (!in.expectVersion(framework::kMarginPoolVersion)) return;
    uint32_t count = 0;
    if (!in.u32(count) || count == 0) return;
    // Every value takes at least one byte of the carrier: a count the
    // carrier cannot hold is damage, never a size to allocate.
    if (!in.canHold(uint64_t(count) * kMarginValuesPerRecord)) {
        in.markFailed();
        return;
    }
    uint32_t* values = allocateRecords(count);
    if (!values) {
        // The records cannot be taken, and what follows them could not be
        // found: the record is refused.
        in.markFailed();
        return;
    }
    values_ = values;
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t* record = values + std::size_t(r) * kMarginValuesPerRecord;
        for (std::size_t v = 0; v < kMarginValuesPerRecord; ++v)
            if (!in.u32(record[v])) return;
        count_ = r + 1;
    }
}

namespace framework {

namespace {
const GClassRegistration kMarginPoolClasses[] = {
    {classid::GMarginPool, "GMarginPool", &GMarginPool::createInstance},
};
GClassGroup g_marginPoolClasses(kMarginPoolClasses);
}  // namespace

bool registerMarginPoolClasses() { return g_marginPoolClasses.registerClasses(&unregisterGroup<g_marginPoolClasses>); }

}  // namespace framework
