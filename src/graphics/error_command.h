// GErrorCommand: the command a peripheral hands back in place of one whose
// handler failed. It carries the handler's 16-bit status and keeps the
// failed command alive through a counted reference. The composites stop at
// it and the device reports the first nonzero code it finds.
//
// Stored form (after the command part): version 1, the code (16-bit), int
// 1 and the failed command's record when there is one, else int 0.
#pragma once

#include <cstdint>

#include "graphics/command.h"

class GErrorCommand : public GCommand {
    QV_PERSISTENT(GErrorCommand)
    QV_STORED_FIELDS()
public:
    GErrorCommand();
    // Code 0, no failed command.
    explicit GErrorCommand(const uint32_t& id);
    // Holds a counted reference to the failed command (null: none).
    GErrorCommand(uint16_t code, GCommand* failed, const uint32_t& id = 0);
    // Shares the failed command.
    GErrorCommand(const GErrorCommand& other);
    ~GErrorCommand() override;

    // Same class, equal command parts, the same code and the very same
    // failed command object.
    bool equals(const GObject& other) const override;
    // The peripheral's onError.
    uint16_t accept(GPeripheral& peripheral) override;

    uint16_t errorCode() const { return errorCode_; }
    GCommand* failedCommand() const { return failedCommand_.get(); }

private:
    uint16_t errorCode_ = 0;
    GCommandPtr failedCommand_;
};

namespace graphics {
inline constexpr uint32_t kErrorCommandVersion = 1;
bool registerErrorCommandClasses();
}  // namespace graphics
