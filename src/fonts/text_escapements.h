// GTextEscapements: the advance of every character of a text run, split
// into an x and a y component, each a copy-on-write GSharedArray of 16-bit
// signed values that may be missing (a missing array reads as zeros).
#pragma once

#include <cstdint>

#include "framework/object.h"
#include "framework/real.h"

class GSharedArray;

class GTextEscapements : public GObject {
    QV_PERSISTENT(GTextEscapements)
    QV_STORED_FIELDS()
public:
    // Empty: count 0, no arrays.
    GTextEscapements() = default;
    // Takes both records as they are (either may be null).
    GTextEscapements(GSharedArray* xAdvances, GSharedArray* yAdvances, uint16_t count);
    // From the advances along the baseline and the text angle in degrees
    // (takes the record). At exactly 0, 90, 180 and 270 degrees the
    // advances become one component (negated at 90 and 180); at any other
    // angle both components are the differences of the rounded positions,
    // so the sum of the first i advances is the rounded position of
    // character i. Without memory the list is empty.
    GTextEscapements(GSharedArray* advances, GReal angle);
    // Count and owned copies of the arrays that are present.
    GTextEscapements(const GTextEscapements& other);
    GTextEscapements& operator=(const GTextEscapements&) = delete;
    ~GTextEscapements() override;

    bool equals(const GObject& other) const override;

    uint16_t count() const { return count_; }
    // The value at position i; 0 when the array is missing or too short.
    int16_t xAdvance(uint32_t i) const;
    int16_t yAdvance(uint32_t i) const;
    // The elements, or null when the array is missing or empty.
    const int16_t* xAdvances() const;
    const int16_t* yAdvances() const;
    // A nonzero value where there is no array first makes one of count
    // zeros; a zero value there changes nothing. Otherwise the array is made
    // private and the value stored when i lies inside it. False when memory
    // ran out.
    bool setXAdvance(uint32_t i, int16_t value);
    bool setYAdvance(uint32_t i, int16_t value);

private:
    bool setAdvance(GSharedArray*& array, uint32_t i, int16_t value);
    void dropArrays();

    GSharedArray* xAdvances_ = nullptr;
    GSharedArray* yAdvances_ = nullptr;
    uint16_t count_ = 0;
};
