/*
 * Keeps a block of bytes that is either owned or borrowed, with owns_ deciding whether clear()
 * frees it. The destructor, setData and readOwnFields drop the old block through clear(), while
 * release() gives it up without freeing. Copying and restoring both end with a freshly allocated,
 * owned block.
 */
#include "framework/binary_data.h"

#include <cstring>

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "runtime/heap.h"

GBinaryData::GBinaryData() = default;

// Null data forces length 0 and no ownership, whatever was passed: (nullptr, 16, true) gives an
// empty object.
GBinaryData::GBinaryData(const uint8_t* data, uint32_t length, bool owns, const uint32_t& id)
    : GObject(id), data_(const_cast<uint8_t*>(data)), length_(data ? length : 0), owns_(data && owns) {}

GBinaryData::GBinaryData(const GBinaryData& other) : GObject() {
    // Each early return leaves the in-class defaults, so a failed copy is a valid empty object.
    if (!other.data_ || other.length_ == 0) return;
    auto* bytes = static_cast<uint8_t*>(runtime::malloc(other.length_));
    if (!bytes) return;
    std::memcpy(bytes, other.data_, other.length_);
    data_ = bytes;
    length_ = other.length_;
    owns_ = true;
}

GBinaryData::~GBinaryData() { clear(); }

QV_DEFINE_PERSISTENT(GBinaryData, GObject, classid::GBinaryData)
QV_DEFINE_STORED_FIELDS(GBinaryData, GObject)

bool GBinaryData::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* data = dynamic_cast<const GBinaryData*>(&other);
    if (!data || data->length_ != length_) return false;
    // With length 0 the pointers do not matter: a null block equals an empty non-null one.
    if (data->data_ == data_ || length_ == 0) return true;
    return data_ && data->data_ && std::memcmp(data_, data->data_, length_) == 0;
}

void GBinaryData::setData(const uint8_t* data, uint32_t length, bool owns) {
    // Passing the current pointer again changes only length and ownership; clearing here would
    // free the very bytes being kept.
    if (data != data_) clear();
    data_ = const_cast<uint8_t*>(data);
    length_ = data ? length : 0;
    owns_ = data && owns;
}

uint8_t* GBinaryData::release() {
    uint8_t* bytes = data_;
    data_ = nullptr;
    length_ = 0;
    owns_ = false;
    return bytes;
}

void GBinaryData::clear() {
    if (owns_ && data_) runtime::free(data_);
    data_ = nullptr;
    length_ = 0;
    owns_ = false;
}

// The bytes go one character each, so the portable text form escapes them
// as single characters.
void GBinaryData::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kBinaryDataVersion);
    out.u32(length_);
    out.i32(owns_ ? 1 : 0);
    out.chars(data_, length_);
}

void GBinaryData::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kBinaryDataVersion)) return;
    // From here on a failed read leaves the object empty; a version mismatch above keeps the old
    // bytes.
    clear();
    uint32_t length = 0;
    int32_t storedOwns = 0;
    if (!in.u32(length) || !in.i32(storedOwns)) return;
    if (length == 0) return;
    // Checked before allocating, so a damaged length cannot ask for a huge block.
    if (!in.canHold(length)) {
        in.markFailed();
        return;
    }
    auto* bytes = static_cast<uint8_t*>(runtime::malloc(length));
    if (!bytes) {
        // Skipping the bytes leaves the reader at the next field, so what follows can still be
        // read.
        in.skipChars(length);
        return;
    }
    if (!in.chars(bytes, length)) {
        runtime::free(bytes);
        return;
    }
    data_ = bytes;
    length_ = length;
    owns_ = true;
}

namespace framework {

namespace {
const GClassRegistration kBinaryDataClasses[] = {
    {classid::GBinaryData, "GBinaryData", &GBinaryData::createInstance},
};
GClassGroup g_binaryDataClasses(kBinaryDataClasses);
}  // namespace

bool registerBinaryDataClasses() { return g_binaryDataClasses.registerClasses(&unregisterGroup<g_binaryDataClasses>); }

}  // namespace framework
