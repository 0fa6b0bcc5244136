// GCommandCompositeOnDisk (606): a command composite whose elements live in
// a file, an on-disk object store embedded in the command. The page filters
// that hold pages back spool each page into one and later send it down the
// pipeline, where the peripherals take its elements one by one (fetched from
// the file through the iterator's currentRef, changed ones written back
// through insertRef).
//
// The payload may name a font-database file (attribute 407) and the device
// it belongs to (408, the device's handle in hexadecimal): iterating the
// composite first has that database reloaded, through the reloader the
// driver layer installs.
//
// Stored form (after the command part): version 1, then the store handle as
// an object record (shared-reference tracked). A restored composite owns no
// file.
#pragma once

#include <cstdint>

#include "framework/forwarding_composite.h"
#include "framework/persistent_composite_on_disk.h"
#include "graphics/command.h"

using GCommandCompositeOnDiskBase = GForwardingComposite<GCommand, MPersistentCompositeOnDisk>;

class GCommandCompositeOnDisk : public GCommandCompositeOnDiskBase {
    QV_PERSISTENT(GCommandCompositeOnDisk)
    QV_STORED_FIELDS()
public:
    // A command with id 0 and a closed store with no file.
    GCommandCompositeOnDisk() = default;
    // Opens the store on the file; removeFile 1: the file goes with the last
    // handle of its name.
    GCommandCompositeOnDisk(const RWWString& fileName, int32_t removeFile, const uint32_t& id);
    GCommandCompositeOnDisk(GObject* payload, const RWWString& fileName, int32_t removeFile, const uint32_t& id);
    // The command's copy (id 0, shared payload) and a handle sharing the store.
    GCommandCompositeOnDisk(const GCommandCompositeOnDisk& other) = default;
    ~GCommandCompositeOnDisk() override;

    bool equals(const GObject& other) const override;
    // Iterates the stored elements; the store is reopened for the iteration
    // when it was closed and closed again when the iterator goes.
    GObjectIterator* createIterator() override;
    // The element with id 406 is the stored payload.
    void sharePayload(GObjectPtr& p) override;
    GObjectPtr payloadRef() override;
    // Reaches no handler.
    uint16_t accept(GPeripheral& peripheral) override;
    [[nodiscard]] int replaceRef(const GObject* object, const GObjectPtr& handle);

    void close() { children().close(); }
    // Also when the page's fonts could not be reloaded for its replay.
    int32_t hasError() const { return children().hasError() || fontsLost_ ? 1 : 0; }
    // The status of a store that failed, saying why (its file damaged or
    // gone, memory, no descriptor left); 0 while it has not.
    uint16_t failureStatus() const;
    MPersistentCompositeOnDisk& elementStore() { return children(); }

    // Reloads the font database `path` into the device registered under
    // `deviceHandle`, false when the fonts could not be read back;
    // installed by the driver layer (null: no reload).
    using FontReloader = bool (*)(uint32_t deviceHandle, const RWWString& path);
    static FontReloader setFontReloader(FontReloader reloader);

protected:
    bool acceptsChild(const GObject& object) const override;
    void listChanged() override { setChanged(1); }

private:
    void reloadFonts();

    // The fonts of the last replay could not be reloaded (the page would
    // print its text without them): why, as a store failure's status.
    uint16_t fontsLost_ = 0;
};

namespace pipeline {
inline constexpr uint32_t kOnDiskCompositeVersion = 1;
inline constexpr uint32_t kStoredPayloadId = 406;
inline constexpr uint32_t kFontDatabasePathId = 407;
inline constexpr uint32_t kFontDatabaseDeviceId = 408;
bool registerCommandCompositeOnDiskClasses();
// The device handle written in attribute 408: hexadecimal digits only, at
// most 8; false for anything else.
bool parseDeviceHandle(const RWCString& text, uint32_t& handle);
}  // namespace pipeline
