// GBinaryData: a block of bytes carried through settings trees and stored
// objects. The object may own its bytes (allocated with runtime::malloc and
// freed with runtime::free) or only point at bytes the caller keeps.
#pragma once

#include <cstdint>

#include "framework/object.h"

class GBinaryData : public GObject {
    QV_PERSISTENT(GBinaryData)
    // Root part + version, length, owns flag, then the bytes.
    // The current bytes go first. Restored bytes are always freshly
    // allocated and owned by the object, whatever owns flag was stored (the
    // object is then the only one who can free them). A stored length beyond
    // what the carrier can still hold fails the carrier; when memory runs
    // out the bytes are skipped and the length becomes 0.
    QV_STORED_FIELDS()
public:
    // No data, length 0, not owned.
    GBinaryData();
    // Takes the bytes as given; with `owns` the object frees them
    // (runtime::free) when it is done with them.
    GBinaryData(const uint8_t* data, uint32_t length, bool owns, const uint32_t& id = 0);
    // A fresh root part (id 0, a new serial number) and a private copy of
    // the bytes, which it owns (no bytes when memory runs out).
    GBinaryData(const GBinaryData& other);
    GBinaryData& operator=(const GBinaryData&) = delete;
    ~GBinaryData() override;

    // Same class, same id, same length and the same bytes.
    bool equals(const GObject& other) const override;

    const uint8_t* data() const { return data_; }
    uint32_t length() const { return length_; }
    bool ownsData() const { return owns_; }

    // Frees the current bytes when owned, then takes the new ones as given.
    void setData(const uint8_t* data, uint32_t length, bool owns);
    // Hands the bytes to the caller, who now owns them (when this object
    // owned them; otherwise they stay the original owner's), and forgets
    // them: no data, length 0, not owned.
    uint8_t* release();
    // Frees the bytes when owned; no data, length 0, not owned.
    void clear() override;

private:
    uint8_t* data_ = nullptr;
    uint32_t length_ = 0;
    bool owns_ = false;
};

namespace framework {
inline constexpr uint32_t kBinaryDataVersion = 1;
bool registerBinaryDataClasses();
}  // namespace framework
