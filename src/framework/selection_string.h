// GSelectionString: a printer-language text with a 16-bit code. The
// page-language generators map settings to command strings through lists
// of them; a code above kLastSelectionCode counts as no printer selection.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/object.h"

namespace framework {
inline constexpr uint32_t kSelectionStringVersion = 1;
// The highest code that names a printer selection; codes above it count as
// no selection.
inline constexpr uint16_t kLastSelectionCode = 0x3FFF;
bool registerSelectionStringClasses();
}  // namespace framework

class GSelectionString : public GObject {
    QV_PERSISTENT(GSelectionString)
    // Root part + version, text, code.
    QV_STORED_FIELDS()
public:
    // Code 0, empty text.
    GSelectionString();
    GSelectionString(const char* text, int16_t code, const uint32_t& id = 0);
    // Same id and serial number; code and text copied.
    GSelectionString(const GSelectionString& other) = default;
    // Copies id, serial number, code and text.
    GSelectionString& operator=(const GSelectionString& other) = default;
    ~GSelectionString() override;

    // Same class, same id, same code and the same text bytes.
    bool equals(const GObject& other) const override;

    const RWCString& string() const { return text_; }
    int16_t value() const { return code_; }
    // Whether the code names a printer selection at all.
    bool isSelection() const { return static_cast<uint16_t>(code_) <= framework::kLastSelectionCode; }

private:
    int16_t code_ = 0;
    RWCString text_;
};

namespace framework {
// Whether a value taken from a settings list names a printer selection:
// every value does but a selection string whose code is above
// kLastSelectionCode, which the page-language generators take as no entry
// at all.
inline bool namesSelection(const GObject* value) {
    const auto* selection = dynamic_cast<const GSelectionString*>(value);
    return !selection || selection->isSelection();
}
}  // namespace framework
