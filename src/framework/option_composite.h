// GOptMediaComposite and GBookletComposite: settings nodes that carry an
// ordered list of signed 16-bit values beside two 16-bit fields. The
// booklet composite's values come in pairs. Only the first value and the
// list take part in equality; the second value is stored and copied.
//
// Neither has children: createIterator answers null and a dispatch answers 1
// without calling any handler.
//
// Stored form (after the GEnableable part): version 2; the first value and
// the second value (signed 16-bit each); the value count (unsigned 32-bit);
// the values (signed 16-bit each) in list order. The two values are read
// whatever the stored version; a version above 2 leaves the list as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/enableable.h"

namespace framework {
inline constexpr uint32_t kOptionCompositeVersion = 2;
// What valueAt answers for a position outside the list.
inline constexpr uint16_t kNoOptionValue = 0xFFFF;
bool registerOptionCompositeClasses();
}  // namespace framework

// The part both composites share; it has no class id of its own.
class GOptionValueList : public GEnableable {
    QV_STORED_FIELDS()
public:
    // Both values 0, no list.
    GOptionValueList() = default;
    // Id 0, the two values, an empty list.
    GOptionValueList(int16_t firstValue, int16_t secondValue);
    GOptionValueList(const GOptionValueList& other) = default;
    GOptionValueList& operator=(const GOptionValueList& other) = default;
    ~GOptionValueList() override;

    // Same class, same id, same first value and the same values position
    // by position.
    bool equals(const GObject& other) const override;
    // No child iterator.
    GObjectIterator* createIterator() override;
    // Answers 1 and calls no handler.
    uint16_t accept(GPeripheral& peripheral) override;

    // The slots that follow accept: A answers 0, B and D do nothing, C
    // answers 1.
    virtual int32_t placeholderA();
    virtual void placeholderB(int32_t value);
    virtual int32_t placeholderC();
    virtual void placeholderD();
    // The value at a 0-based position; 0xFFFF when the position (taken as a
    // signed 16-bit number) is negative or not below the count.
    virtual uint16_t valueAt(int32_t index) const;

    int16_t firstValue() const { return firstValue_; }
    int16_t secondValue() const { return secondValue_; }
    uint16_t valueCount() const { return static_cast<uint16_t>(values_.size()); }

protected:
    // False when the list already holds 0xFFFF values (it is unchanged).
    bool append(int16_t value);
    // The most values a list holds (its count is answered in 16 bits).
    static constexpr uint32_t kMaxValues = 0xFFFF;

private:
    int16_t secondValue_ = 0;
    int16_t firstValue_ = 0;
    std::vector<int16_t> values_;
};

class GOptMediaComposite : public GOptionValueList {
    QV_PERSISTENT(GOptMediaComposite)
public:
    GOptMediaComposite() = default;
    GOptMediaComposite(int16_t firstValue, int16_t secondValue) : GOptionValueList(firstValue, secondValue) {}
    GOptMediaComposite(const GOptMediaComposite& other) = default;
    GOptMediaComposite& operator=(const GOptMediaComposite& other) = default;
    ~GOptMediaComposite() override;

    // Appends one value (both entry points alike).
    void appendValue(int16_t value) { append(value); }
    void addValue(int16_t value) { append(value); }
};

class GBookletComposite : public GOptionValueList {
    QV_PERSISTENT(GBookletComposite)
public:
    GBookletComposite() = default;
    GBookletComposite(int16_t firstValue, int16_t secondValue) : GOptionValueList(firstValue, secondValue) {}
    GBookletComposite(const GBookletComposite& other) = default;
    GBookletComposite& operator=(const GBookletComposite& other) = default;
    ~GBookletComposite() override;

    // Appends a, then b (both entry points alike).
    void appendPair(int16_t a, int16_t b);
    void addPair(int16_t a, int16_t b) { appendPair(a, b); }
};
