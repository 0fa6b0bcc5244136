/*
 * Puts an object stream over memory, either the caller's bytes or a file that the engine maps
 * whole. Both constructors end in attach, which picks the stream class; stream_ stays null when
 * nothing could be opened, and position then answers 0.
 */
#include "winnt/input_stream_nt.h"

#include <new>

#include "classlib/bstream.h"
#include "classlib/pstream.h"

GInputStreamNT::GInputStreamNT(const void* bytes, uint32_t length, int format) { attach(bytes, length, format); }

GInputStreamNT::GInputStreamNT(const RWWString& path, int format) {
    module_ = EngLoadModule(path.data());
    if (!module_) return;
    ULONG size = 0;
    const void* view = EngMapModule(module_, &size);
    // An empty file maps to no view: it is an empty stream all the same.
    static const char kEmpty = 0;
    attach(view ? view : &kEmpty, view ? size : 0, format);
}

GInputStreamNT::~GInputStreamNT() {
    // The stream goes first because it was made over the module's mapping.
    delete stream_;
    if (module_) EngFreeModule(module_);
}

void GInputStreamNT::attach(const void* bytes, std::size_t length, int format) {
    if (!bytes) return;
    if (format == platform::kStreamPortable)
        stream_ = new (std::nothrow) RWpistream(bytes, length);
    else if (format == platform::kStreamBinary || format == platform::kStreamBinaryTagged)
        stream_ = new (std::nothrow) RWbistream(bytes, length);
}

RWvios* GInputStreamNT::stream() { return stream_; }

uint64_t GInputStreamNT::position() { return stream_ ? stream_->tell() : 0; }
