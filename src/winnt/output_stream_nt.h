// GOutputStreamNT: an object stream of one format written into the
// caller's buffer or into a new file (created, or truncated, with
// permission 0644 through the driver's file layer). Formats as for
// GInputStreamNT; another format, or a file that cannot be created, gives a
// holder without stream.
#pragma once

#include <cstdint>

#include "classlib/wstring.h"
#include "platform/os_factory.h"

class GOutputStreamNT : public GStreamHolder {
public:
    // Into the caller's buffer of `size` bytes; a full buffer fails the
    // stream.
    GOutputStreamNT(void* buffer, uint32_t size, int format);
    // Into a new file at the (Windows-style) path.
    GOutputStreamNT(const RWWString& path, int format);
    // Deletes the stream, then closes the file.
    ~GOutputStreamNT() override;

    RWvios* stream() override;
    // Bytes written so far (the write position).
    uint64_t position() override;
    bool seek(uint64_t position) override;

private:
    RWvostream* stream_ = nullptr;
};
