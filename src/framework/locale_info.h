// GLocaleInfo: a persistent record of regional settings (date, time, number
// and currency conventions) with United States defaults. The operating-
// system services make one on request; the only setting the driver itself
// reads is the country code, from which the printer data picks its default
// paper.
//
// Stored part (after the root part): version 1, the eleven numbers as
// unsigned 32-bit words, then the twelve texts, each as the class library's
// string form, all in field order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/cstring.h"
#include "framework/object.h"

class GLocaleInfo : public GObject {
    QV_PERSISTENT(GLocaleInfo)
    // The root's 12, 96 for the version, the numbers and the text lengths,
    // and the bytes of the twelve texts.
    // Reads the fields only with version 1, and changes them only when all
    // of them arrived: damaged data leaves the settings as they were.
    QV_STORED_FIELDS()
public:
    // The eleven numbers, in field order. Only the first one has a meaning
    // the driver relies on.
    enum Number : std::size_t {
        countryCode = 0,
        number1, number2, number3, number4, number5,
        number6, number7, number8, number9, number10,
        numberCount
    };
    // The twelve texts, in field order.
    enum Text : std::size_t {
        morningDesignator = 0,
        afternoonDesignator,
        countryName,
        currencySymbol,
        dateSeparator,
        decimalSeparator,
        languageAbbreviation,
        listSeparator,
        longDateFormat,
        shortDateFormat,
        thousandsSeparator,
        timeSeparator,
        textCount
    };

    // Id 0 or the given id; every field at its United States default.
    GLocaleInfo();
    explicit GLocaleInfo(const uint32_t& id);
    GLocaleInfo(const GLocaleInfo& other) = default;
    GLocaleInfo& operator=(const GLocaleInfo& other);
    ~GLocaleInfo() override;

    // Same object; or same class, same id and every field equal byte for byte.
    bool equals(const GObject& other) const override;

    uint32_t number(Number field) const { return field < numberCount ? numbers_[field] : 0; }
    void setNumber(Number field, uint32_t value) {
        if (field < numberCount) numbers_[field] = value;
    }
    uint32_t country() const { return numbers_[countryCode]; }
    void setCountry(uint32_t value) { numbers_[countryCode] = value; }

    const RWCString& text(Text field) const;
    // The text from a null-terminated string (null gives the empty text).
    void setText(Text field, const char* value);

private:
    void setDefaults();

    uint32_t numbers_[numberCount];
    RWCString texts_[textCount];
};

namespace framework {

inline constexpr uint32_t kLocaleInfoVersion = 1;
// The United States defaults, in field order.
inline constexpr uint32_t kLocaleDefaultNumbers[GLocaleInfo::numberCount] = {1, 2, 0, 0, 2, 1, 1, 1, 0, 0, 409};
inline constexpr const char* kLocaleDefaultTexts[GLocaleInfo::textCount] = {
    "AM", "PM", "United States", "$", "/", ".", "ENU", ",", "dddd, MMMM dd, yyyy", "M/d/yy", ",", ":"};

// Registers GLocaleInfo with the class factory: an initialiser of the run
// time (nothing happens while the factory is closed).
bool registerLocaleInfoClasses();

}  // namespace framework
