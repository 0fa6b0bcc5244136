// GDisplayString: the text a user interface shows for a paper-handling
// device, a tray or a bin: a resource id (the text's id in the interface's
// string resources) and two texts. The paper-handling classes embed one by
// value and store it without an object record of its own.
//
// Stored form (after the root part): version 1; the second text; the text
// (each a 32-bit length and the bytes); the resource id (unsigned 16-bit).
// Another version leaves the fields unread.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/object.h"

namespace framework {
inline constexpr uint32_t kDisplayStringVersion = 1;
bool registerDisplayStringClasses();
}  // namespace framework

class GDisplayString : public GObject {
    QV_PERSISTENT(GDisplayString)
    QV_STORED_FIELDS()
public:
    // Resource id 0, both texts empty.
    GDisplayString() = default;
    // A null text stands for the empty text.
    GDisplayString(uint16_t resourceId, const char* text, const char* secondText);
    GDisplayString(const GDisplayString& other) = default;
    // Id, serial number, resource id and both texts (nothing for itself).
    GDisplayString& operator=(const GDisplayString& other) = default;
    ~GDisplayString() override;

    // Same class, same id, same resource id and byte-equal texts.
    bool equals(const GObject& other) const override;

    uint16_t resourceId() const { return resourceId_; }
    void setResourceId(uint16_t id) { resourceId_ = id; }
    const RWCString& text() const { return text_; }
    void setText(const char* text) { text_ = RWCString(text); }
    const RWCString& secondText() const { return secondText_; }
    void setSecondText(const char* text) { secondText_ = RWCString(text); }

private:
    uint16_t resourceId_ = 0;
    RWCString text_;
    RWCString secondText_;
};
