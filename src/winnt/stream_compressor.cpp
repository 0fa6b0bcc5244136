/*
 * Packs and unpacks zlib streams in a single call each. compress works through a scratch block,
 * whereas decompress writes straight into the caller's buffer, so a failed expansion may leave
 * partial data there with `written` at 0.
 */
#include "winnt/stream_compressor.h"

#include <cstring>
#include <limits>

#include <zlib.h>

#include "runtime/heap.h"

GStreamCompressor::~GStreamCompressor() = default;

int GStreamCompressor::compress(const uint8_t* in, std::size_t size, uint8_t* out, std::size_t capacity,
                                std::size_t& written) {
    written = 0;
    // Half the range of uLong leaves room for compressBound to add its overhead without wrapping.
    if ((!in && size) || size > std::numeric_limits<uLong>::max() / 2) return 0;
    uLongf bound = compressBound(static_cast<uLong>(size));
    auto* scratch = static_cast<Bytef*>(runtime::malloc(bound ? bound : 1));
    if (!scratch) return 0;
    const int status = ::compress(scratch, &bound, in ? in : reinterpret_cast<const Bytef*>(""), static_cast<uLong>(size));
    // `bound` now holds the real length. A result that does not fit still answers 1, so callers
    // must look at `written` as well.
    if (status == Z_OK && out && bound <= capacity) {
        std::memcpy(out, scratch, bound);
        written = bound;
    }
    runtime::free(scratch);
    return status == Z_OK ? 1 : 0;
}

int GStreamCompressor::decompress(const uint8_t* in, std::size_t size, uint8_t* out, std::size_t capacity,
                                  std::size_t& written) {
    written = 0;
    if (!in || !out || size == 0 || size > std::numeric_limits<uInt>::max() ||
        capacity > std::numeric_limits<uInt>::max())
        return 0;
    // One inflate into the caller's buffer: a stream that needs more room
    // than it has fails instead of running past it.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(capacity);
    // Z_FINISH asks for the whole stream at once; truncated input or a full buffer ends in a
    // status other than Z_STREAM_END.
    const int status = inflate(&z, Z_FINISH);
    const std::size_t produced = capacity - z.avail_out;
    inflateEnd(&z);
    if (status != Z_STREAM_END) return 0;
    written = produced;
    return 1;
}
