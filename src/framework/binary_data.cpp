#include "framework/binary_data.h"

#include <cstring>

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "runtime/heap.h"

GBinaryData::GBinaryData() = default;

GBinaryData::GBinaryData(const uint8_t* data, uint32_t length, bool owns, const uint32_t& id)
    : GObject(id), data_(const_cast<uint8_t*>(data)), length_(data ? length : 0), owns_(data && owns) {}

GBinaryData::GBinaryData(const GBinaryData& other) : GObject() {
    if (!other.data_ || other.length_ == 0) return;
    auto* bytes = static_cast<uint8_t*>(runtime::malloc(other.length_));
    if (!bytes) return;
    std::memcpy(bytes, other.data_, other.length_);
    data_ = bytes;
    length_ = other.length_;
    owns_ = true;
}

GBinaryData::~GBinaryData() { clear(); }

GObject* GBinaryData::newSpecies() const { return new GBinaryData; }

GObject* GBinaryData::copy() const { return new GBinaryData(*this); }

RWCollectableId GBinaryData::isA() const { return classid::GBinaryData; }

bool GBinaryData::isKindOf(RWCollectableId classId) const {
    return classId == classid::GBinaryData || GObject::isKindOf(classId);
}

bool GBinaryData::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* data = dynamic_cast<const GBinaryData*>(&other);
    if (!data || data->length_ != length_) return false;
    if (data->data_ == data_ || length_ == 0) return true;
    return data_ && data->data_ && std::memcmp(data_, data->data_, length_) == 0;
}

void GBinaryData::setData(const uint8_t* data, uint32_t length, bool owns) {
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

uint32_t GBinaryData::binaryStoreSize() const {
    const uint64_t size = uint64_t(GObject::binaryStoreSize()) + 3 * sizeof(uint32_t) + length_;
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

namespace {

// The bytes go one char each, so the portable text form escapes them as
// single characters.
void putBytes(RWFile& f, const uint8_t* bytes, uint32_t n) {
    if (n) f.Write(reinterpret_cast<const char*>(bytes), n);
}
void putBytes(RWvostream& s, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) s << static_cast<char>(bytes[i]);
}
bool getBytes(RWFile& f, uint8_t* bytes, uint32_t n) { return f.Read(reinterpret_cast<char*>(bytes), n); }
bool getBytes(RWvistream& s, uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n && s.good(); ++i) {
        char c = 0;
        s >> c;
        bytes[i] = static_cast<uint8_t>(c);
    }
    return s.good();
}
template <class In>
bool skipBytes(In& in, uint32_t n) {
    char c = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!framework::stored::getChar(in, c)) return false;
    return true;
}

}  // namespace

template <class Out>
void GBinaryData::save(Out& out) const {
    GObject::saveGuts(out);
    framework::stored::putVersion(out, framework::kBinaryDataVersion);
    framework::stored::putU32(out, length_);
    framework::stored::putI32(out, owns_ ? 1 : 0);
    putBytes(out, data_, length_);
}

template <class In>
void GBinaryData::restore(In& in) {
    namespace stored = framework::stored;
    GObject::restoreGuts(in);
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != framework::kBinaryDataVersion) return;
    clear();
    uint32_t length = 0;
    int32_t storedOwns = 0;
    if (!stored::getU32(in, length) || !stored::getI32(in, storedOwns)) return;
    if (length == 0) return;
    if (!stored::canHold(in, length)) {
        stored::markFailed(in);
        return;
    }
    auto* bytes = static_cast<uint8_t*>(runtime::malloc(length));
    if (!bytes) {
        skipBytes(in, length);
        return;
    }
    if (!getBytes(in, bytes, length)) {
        runtime::free(bytes);
        return;
    }
    data_ = bytes;
    length_ = length;
    owns_ = true;
}

void GBinaryData::saveGuts(RWvostream& stream) const { save(stream); }
void GBinaryData::saveGuts(RWFile& file) const { save(file); }
void GBinaryData::restoreGuts(RWvistream& stream) { restore(stream); }
void GBinaryData::restoreGuts(RWFile& file) { restore(file); }

RWCollectable* GBinaryData::createInstance() { return new GBinaryData; }

namespace framework {

namespace {
const GClassRegistration kBinaryDataClasses[] = {
    {classid::GBinaryData, "GBinaryData", &GBinaryData::createInstance},
};
GClassGroup g_binaryDataClasses(kBinaryDataClasses);
}  // namespace

bool registerBinaryDataClasses() { return g_binaryDataClasses.registerClasses(&unregisterGroup<g_binaryDataClasses>); }

}  // namespace framework
