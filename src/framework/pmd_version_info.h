// GPMDVersionInfo: the version record of the printer model data: two
// version words (major number in the high half, minor in the low half), a
// kind, two numbers and a list of strings.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/cstring.h"
#include "framework/object.h"

namespace framework {
inline constexpr uint32_t kPMDVersionInfoVersion = 1;
// Capacity of the string list after construction and after clearing a
// list of two or more strings; a shorter list clears to 1.
inline constexpr uint32_t kPMDStringListCapacity = 64;
inline constexpr uint32_t kPMDStringListSmallCapacity = 1;
// Default kind of a version record.
inline constexpr uint16_t kPMDDefaultKind = 1;
// A version half at this value no longer counts up.
inline constexpr uint16_t kPMDVersionHalfLimit = 0xFFFF;
bool registerPMDVersionInfoClasses();
}  // namespace framework

class GPMDVersionInfo : public GObject {
    QV_PERSISTENT(GPMDVersionInfo)
    // Root part + version, second version, first version, kind, first
    // value, second value, count, strings.
    // A string count beyond what the carrier can still hold fails the
    // carrier; reading stops at the first failure, keeping the strings read.
    QV_STORED_FIELDS()
public:
    // Versions 0, kind 1, values 0, no strings.
    GPMDVersionInfo();
    GPMDVersionInfo(uint32_t firstVersion, uint32_t secondVersion, uint16_t kind, const uint32_t& id = 0);
    // Same id and serial number; every field and string copied.
    GPMDVersionInfo(const GPMDVersionInfo& other) = default;
    GPMDVersionInfo& operator=(const GPMDVersionInfo& other) = default;
    ~GPMDVersionInfo() override;

    // Same class, same id, versions, kind, values and the same strings in
    // the same order.
    bool equals(const GObject& other) const override;

    uint32_t firstVersion() const { return firstVersion_; }
    uint32_t secondVersion() const { return secondVersion_; }
    uint16_t kind() const { return kind_; }
    uint32_t firstValue() const { return firstValue_; }
    uint32_t secondValue() const { return secondValue_; }
    void setFirstValue(uint32_t value) { firstValue_ = value; }
    void setSecondValue(uint32_t value) { secondValue_ = value; }

    // Count the minor half up (unless it is 0xFFFF); answer it as it was.
    uint16_t nextFirstMinor() { return nextMinor(firstVersion_); }
    uint16_t nextSecondMinor() { return nextMinor(secondVersion_); }
    // Count the major half up and set the minor half to 0 (unless the major
    // half is 0xFFFF); answer the major half as it was.
    uint16_t nextFirstMajor() { return nextMajor(firstVersion_); }
    uint16_t nextSecondMajor() { return nextMajor(secondVersion_); }
    static uint16_t nextMinor(uint32_t& version);
    static uint16_t nextMajor(uint32_t& version);

    // --- The string list.
    const std::vector<RWCString>& strings() const { return strings_; }
    uint32_t stringCount() const { return static_cast<uint32_t>(strings_.size()); }
    uint32_t stringCapacity() const { return capacity_; }
    void appendString(const RWCString& text);
    // Index of the first equal string, or -1.
    int32_t indexOfString(const RWCString& text) const;
    uint32_t occurrencesOf(const RWCString& text) const;
    // 1 when the first occurrence was removed, else 0.
    int removeString(const RWCString& text);
    // Removes every occurrence, keeping the order of the others; answers how many.
    uint32_t removeAllStrings(const RWCString& text);
    void clearStrings();

private:
    uint32_t firstVersion_ = 0;
    uint32_t secondVersion_ = 0;
    uint16_t kind_ = framework::kPMDDefaultKind;
    uint32_t firstValue_ = 0;
    uint32_t secondValue_ = 0;
    std::vector<RWCString> strings_;
    // The list's capacity as the stored-object library counts it.
    uint32_t capacity_ = framework::kPMDStringListCapacity;
};
