// GPassThroughCommand: raw bytes for one page-language generator, named by
// its class id (788 PCL 5e, 767 PCL XL, 768 PostScript); the other
// generators pass it by without writing.
//
// The bytes are borrowed from the caller until copyData makes them private
// (a command that has to outlive the call that built it is made private
// first). A copy of a command that owns its bytes takes its own copy, so
// neither depends on the other's lifetime; a copy of a borrowing command
// borrows the same bytes.
//
// Stored form (after the command part): version 1, length and target class
// id (16-bit each), then the bytes. A command without bytes is stored with
// length 0, so a reader never expects bytes that were not written.
#pragma once

#include <cstdint>

#include "graphics/command.h"

class GPassThroughCommand : public GCommand {
    QV_PERSISTENT(GPassThroughCommand)
    QV_STORED_FIELDS()
public:
    // No data, length 0, target 0.
    GPassThroughCommand();
    // Borrows the bytes.
    GPassThroughCommand(const uint8_t* data, uint16_t length, uint16_t targetClassId, const uint32_t& id = 0);
    // Borrows what a borrowing source borrows; copies what an owning source
    // owns (no bytes when that copy cannot be made).
    GPassThroughCommand(const GPassThroughCommand& other);
    // Frees owned bytes.
    ~GPassThroughCommand() override;

    // Same class, equal command parts, equal length, target and ownership,
    // then the same buffer or equal bytes (a null and a set buffer differ).
    bool equals(const GObject& other) const override;
    // Copies borrowed bytes (copyData).
    void makeDataPrivate() override;
    // The peripheral's onPassThrough.
    uint16_t accept(GPeripheral& peripheral) override;

    // Makes the bytes private: 1 when they are (already or now), 0 when the
    // copy could not be allocated (the bytes stay borrowed).
    int copyData();

    const uint8_t* data() const { return data_; }
    uint16_t length() const { return length_; }
    uint16_t targetClassId() const { return targetClassId_; }
    int32_t ownsData() const { return ownsData_; }

private:
    // Bytes a stored command carries: none without a buffer.
    uint16_t storedLength() const { return data_ ? length_ : 0; }
    void freeData();

    const uint8_t* data_ = nullptr;
    uint16_t length_ = 0;
    uint16_t targetClassId_ = 0;
    int32_t ownsData_ = 0;
};

namespace graphics {
inline constexpr uint32_t kPassThroughVersion = 1;
bool registerPassThroughCommandClasses();
}  // namespace graphics
