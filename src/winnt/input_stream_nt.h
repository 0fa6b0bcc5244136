// GInputStreamNT: an object stream of one format read from memory or from a
// file mapped whole through the engine (EngLoadModule, EngMapModule).
// Formats: 0 portable text, 1 binary, 2 binary with the stored byte order
// (little-endian, the host's). A file that cannot be loaded, or another
// format, gives a holder without stream.
#pragma once

#include <cstdint>

#include "classlib/wstring.h"
#include "engine/ddi.h"
#include "platform/os_factory.h"

class GInputStreamNT : public GStreamHolder {
public:
    // Over bytes the caller keeps alive.
    GInputStreamNT(const void* bytes, uint32_t length, int format);
    // Over the file at the (Windows-style) path.
    GInputStreamNT(const RWWString& path, int format);
    // Deletes the stream and frees the file's module.
    ~GInputStreamNT() override;

    RWvios* stream() override;
    // Bytes read so far.
    uint64_t position() override;

    HANDLE module() const { return module_; }

private:
    void attach(const void* bytes, std::size_t length, int format);

    RWvistream* stream_ = nullptr;
    HANDLE module_ = nullptr;
};
