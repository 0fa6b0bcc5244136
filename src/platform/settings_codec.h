// GSettingsCodec: the compact tagged settings stream, seen from the
// operating-system services. The services store and restore settings
// objects in printer-data values through it when the printer configuration
// asks for the compact form. This base writes and reads nothing: write
// answers 0 and read null, so until a real codec is installed such values
// are neither stored nor restored.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class GObject;
class GPrinterData;
class GStreamHolder;
class RWvistream;
class RWvostream;

class GSettingsCodec : public GHeapObject {
public:
    // Mode 0: 16-bit version and id fields (the DEVMODE's private data);
    // mode 1: 32-bit fields (printer-data values).
    static constexpr int kCompactMode = 0;
    static constexpr int kFullMode = 1;

    GSettingsCodec() = default;
    GSettingsCodec(const GSettingsCodec&) = delete;
    GSettingsCodec& operator=(const GSettingsCodec&) = delete;
    virtual ~GSettingsCodec() = default;

    // Writes the object to the stream; `position` is the stream's holder,
    // whose position and seek patch length fields. Answers 1 when every
    // record was written, 0 otherwise.
    virtual int32_t write(const GObject* /*object*/, RWvostream& /*stream*/, GStreamHolder& /*position*/,
                          int /*mode*/) {
        return 0;
    }
    // Reads one object, owned by the caller, or null. The printer data
    // supplies the defaults the stream is checked against; a codec keeps
    // what it derives from them per printer data.
    virtual GObject* read(RWvistream& /*stream*/, GStreamHolder& /*position*/, GPrinterData* /*printer*/,
                          int /*mode*/) {
        return nullptr;
    }
};
