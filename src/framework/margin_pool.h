// GMarginPool: the printer's unprintable margins per orientation. Each
// record holds sixteen unsigned 32-bit values in micrometres: four groups,
// for the orientations 0, 90, 180 and 270 degrees in this order, each with
// the left, top, right and bottom margin. The imageable-area computation
// reads record 0.
//
// Stored form after the root part: version 1; the record count (unsigned
// 32-bit; 0 when there is no array); then each record's sixteen values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/object.h"

namespace framework {
inline constexpr uint32_t kMarginPoolVersion = 1;
// Layout of a record.
inline constexpr std::size_t kMarginSidesPerGroup = 4;    // left, top, right, bottom
inline constexpr std::size_t kMarginGroupsPerRecord = 4;  // 0, 90, 180, 270 degrees
inline constexpr std::size_t kMarginValuesPerRecord = kMarginSidesPerGroup * kMarginGroupsPerRecord;
inline constexpr std::size_t kMarginRecordBytes = kMarginValuesPerRecord * sizeof(uint32_t);
// Position of a side within its group.
inline constexpr std::size_t kMarginLeft = 0;
inline constexpr std::size_t kMarginTop = 1;
inline constexpr std::size_t kMarginRight = 2;
inline constexpr std::size_t kMarginBottom = 3;
bool registerMarginPoolClasses();
}  // namespace framework

class GMarginPool : public GObject {
    QV_KIND(GMarginPool)
    // Empties the pool, then reads it. An unknown version leaves it empty.
    // A count beyond what the carrier can still hold fails the carrier and
    // leaves the pool empty; a carrier that ends inside the records keeps
    // the records read whole.
    QV_STORED_FIELDS()
public:
    // Empty.
    GMarginPool();
    explicit GMarginPool(const uint32_t& id);
    // Id, serial number and a copy of every record; when memory runs out
    // the copy is empty.
    GMarginPool(const GMarginPool& other);
    GMarginPool& operator=(const GMarginPool& other);
    ~GMarginPool() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;

    // Appends a copy of the sixteen values and answers the record's index;
    // -1 (records unchanged) for null values or when memory runs out.
    int32_t addRecord(const uint32_t* values);
    // The sixteen values of the record, or null for an index not below the
    // count.
    const uint32_t* record(uint32_t index) const;
    uint32_t recordCount() const { return count_; }

    static RWCollectable* createInstance();

private:
    void release();
    // Replaces the records by a copy of `count` records; false (pool empty)
    // when memory runs out.
    bool copyRecords(const uint32_t* values, uint32_t count);

    uint32_t count_ = 0;
    uint32_t* values_ = nullptr;
};
