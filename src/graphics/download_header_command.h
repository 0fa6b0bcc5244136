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
public:
    // Kind 0.
    GDownloadHeaderCommand();
    explicit GDownloadHeaderCommand(const uint32_t& id);
    GDownloadHeaderCommand(int32_t kind, const uint32_t& id);
    GDownloadHeaderCommand(const GDownloadHeaderCommand& other);
    ~GDownloadHeaderCommand() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;
    RWCollectableId isA() const override;
    bool isKindOf(RWCollectableId classId) const override;
    // Same class, the same kind and equal command parts.
    bool equals(const GObject& other) const override;
    uint32_t binaryStoreSize() const override;
    void restoreGuts(RWvistream& stream) override;
    void restoreGuts(RWFile& file) override;
    void saveGuts(RWvostream& stream) const override;
    void saveGuts(RWFile& file) const override;
    // The peripheral's onDownloadHeader.
    uint16_t accept(GPeripheral& peripheral) override;

    int32_t kind() const { return kind_; }

    static RWCollectable* createInstance();

private:
    template <class Out>
    void saveFields(Out& out) const;
    template <class In>
    void restoreFields(In& in);

    int32_t kind_ = 0;
};

namespace graphics {
inline constexpr uint32_t kDownloadHeaderVersion = 1;
bool registerDownloadHeaderCommandClasses();
}  // namespace graphics
