// GResourceMapping: one correspondence between a number the operating
// system uses for a resource (the DEVMODE's paper source, the spooler's
// form number) and the driver's own id of the same resource (a tray id, a
// paper id), with a value kept unique within a list.
// GResourceMappingList: a list of such records that refuses duplicates
// (insertUnique) and is searched from either side.
//
// Stored parts: a mapping writes the root part, version 1, the value
// (unsigned 32-bit), the external id (unsigned 16-bit) and the internal id
// (signed 16-bit); a list writes the persistent composite's part, then its
// own version word 1, which a restore reads and ignores.
#pragma once

#include <cstdint>

#include "framework/object.h"
#include "framework/persistent_composite.h"

namespace framework {
inline constexpr uint32_t kResourceMappingVersion = 1;
inline constexpr uint32_t kResourceMappingListVersion = 1;
// The value of a mapping made without one.
inline constexpr uint32_t kUnsetMappingValue = 0x0FFFFFFF;
// Registers both classes with the class factory (an initialiser of the run time).
bool registerResourceMappingClasses();
}  // namespace framework

class GResourceMapping : public GObject {
    QV_PERSISTENT(GResourceMapping)
    // The root's 12 + 12.
    // The three fields with version 1, taken only when all of them arrived.
    QV_STORED_FIELDS()
public:
    // Value 0x0FFFFFFF, both ids 0, object id 0.
    GResourceMapping() = default;
    GResourceMapping(uint32_t value, uint16_t externalId, int16_t internalId, const uint32_t& objectId = 0);
    GResourceMapping(const GResourceMapping& other) = default;
    GResourceMapping& operator=(const GResourceMapping& other);
    ~GResourceMapping() override;

    // Same object; or same class, same object id, value and both ids.
    bool equals(const GObject& other) const override;

    uint32_t value() const { return value_; }
    uint16_t externalId() const { return externalId_; }
    int16_t internalId() const { return internalId_; }

private:
    uint32_t value_ = framework::kUnsetMappingValue;
    uint16_t externalId_ = 0;
    int16_t internalId_ = 0;
};

class GResourceMappingList : public MPersistentComposite {
    QV_PERSISTENT(GResourceMappingList)
    QV_STORED_FIELDS()
public:
    GResourceMappingList() = default;
    explicit GResourceMappingList(const uint32_t& id) : MPersistentComposite(id) {}
    // The composite copy: same id and serial number, records shared.
    GResourceMappingList(const GResourceMappingList& other) = default;
    GResourceMappingList& operator=(const GResourceMappingList& other) = default;
    ~GResourceMappingList() override;

    // Same object; or same class and the composite's equality.
    bool equals(const GObject& other) const override;
    // A new list with this id holding copies of the records. (The general
    // deep copy inserts the copies, and insert keeps nothing here.)
    GObject* deepCopy() override;

    // Does nothing: the object is neither kept nor deleted. Records go in
    // with insertUnique.
    void insert(GObject* object) override;
    // Appends the mapping and answers 1, unless the list holds a mapping
    // with the same internal id or the same value: then 0, and the mapping
    // stays the caller's.
    int insertUnique(GResourceMapping* mapping);

    // The first record in list order with that id or value (borrowed), or null.
    GResourceMapping* findByExternalId(uint16_t externalId) const;
    GResourceMapping* findByInternalId(int16_t internalId) const;
    GResourceMapping* findByValue(uint32_t value) const;
    // The matching find, then remove: the caller receives the record (or a
    // copy while others hold it) and deletes it; null when none matched.
    GResourceMapping* removeByExternalId(uint16_t externalId);
    GResourceMapping* removeByInternalId(int16_t internalId);
    GResourceMapping* removeByValue(uint32_t value);

protected:
    // A stored list keeps its resource mappings and nothing else.
    bool acceptsStoredChild(const GObject& child) const override;

private:
    template <class Match>
    GResourceMapping* findFirstMapping(Match match) const;
    GResourceMapping* removeFound(GResourceMapping* found);
};
