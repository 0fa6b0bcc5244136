// GDownloadHeaderCommand: asks the PostScript generator to download one of
// its headers; `kind` names which. The device's header-download escape
// sends the first 16-bit word of its input, and its form-begin sends 19
// right after the pass-through block that redefines showpage.
//
// Stored form (after the command part): version 1, kind (int).
#pragma once

#include <cstdint>

#include "graphics/command.h"

class GDownloadHeaderCommand : public GCommand {
    QV_PERSISTENT(GDownloadHeaderCommand)
    QV_STORED_FIELDS()
public:
    // Kind 0.
    GDownloadHeaderCommand();
    explicit GDownloadHeaderCommand(const uint32_t& id);
    GDownloadHeaderCommand(int32_t kind, const uint32_t& id);
    GDownloadHeaderCommand(const GDownloadHeaderCommand& other);
    ~GDownloadHeaderCommand() override;

    // Same class, the same kind and equal command parts.
    bool equals(const GObject& other) const override;
    // The peripheral's onDownloadHeader.
    uint16_t accept(GPeripheral& peripheral) override;

    int32_t kind() const { return kind_; }

private:
    int32_t kind_ = 0;
};

namespace graphics {
inline constexpr uint32_t kDownloadHeaderVersion = 1;
bool registerDownloadHeaderCommandClasses();
}  // namespace graphics
