/*
 * Builds an object stream over either the caller's buffer or a freshly opened file, choosing the
 * portable class for one format and the binary class for the other two. For a file, bytes pass
 * from the stream to a sink that owns the open handle, so deleting the stream is what closes the
 * file. A null stream_ marks a holder whose setup failed, and the accessors answer null, 0 or
 * false for it.
 */
#include "winnt/output_stream_nt.h"

#include <memory>
#include <new>

#include "classlib/bstream.h"
#include "classlib/pstream.h"
#include "classlib/vstream.h"
#include "framework/object_memory.h"
#include "runtime/km_file.h"
#include "winnt/winnt_ids.h"

namespace {

bool validFormat(int format) {
    return format == platform::kStreamPortable || format == platform::kStreamBinary ||
           format == platform::kStreamBinaryTagged;
}

// A file of the driver's file layer as the carrier of a stream; closes the
// file when the stream lets go of it.
class FileLayerSink : public RWByteSink, public GHeapObject {
public:
    explicit FileLayerSink(HANDLE file) : file_(file) {}
    // The file layer writes straight through (write below answers what it
    // took): the close has no bytes of its own to lose.
    ~FileLayerSink() override { (void)runtime::_close(file_); }

    std::size_t write(const void* bytes, std::size_t n) override {
        std::size_t done = 0;
        const char* p = static_cast<const char*>(bytes);
        while (done < n) {
            const std::size_t rest = n - done;
            // The file layer answers a signed 32-bit count, so one call is capped at INT32_MAX:
            // 3000000000 bytes go out as 2147483647 and then 852516353.
            const uint32_t chunk = rest > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(rest);
            const int32_t written = runtime::_write(file_, p + done, chunk);
            // An answer of 0 must stop the loop too, or it would never end; the caller sees the
            // failure as a count below n.
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
        }
        return done;
    }
    uint64_t tell() const override {
        // A failed query reads as position 0, the same as the start of the file.
        const int32_t at = runtime::_tell(file_);
        return at < 0 ? 0 : static_cast<uint64_t>(at);
    }
    bool seek(uint64_t position) override {
        // The range test comes first because the file layer's offsets are signed 32-bit; a larger
        // position would be changed by the cast.
        return position <= INT32_MAX &&
               runtime::_lseek(file_, static_cast<int32_t>(position), runtime::kSeekSet) ==
                   static_cast<int32_t>(position);
    }
    bool flush() override { return true; }

private:
    HANDLE file_;
};

// When the stream cannot be allocated, the sink is destroyed on return, which closes the file.
RWvostream* makeStream(std::unique_ptr<RWByteSink> sink, int format) {
    if (format == platform::kStreamPortable) return new (std::nothrow) RWpostream(std::move(sink));
    return new (std::nothrow) RWbostream(std::move(sink));
}

}  // namespace

GOutputStreamNT::GOutputStreamNT(void* buffer, uint32_t size, int format) {
    if (!buffer || !validFormat(format)) return;
    if (format == platform::kStreamPortable)
        stream_ = new (std::nothrow) RWpostream(buffer, size);
    else
        stream_ = new (std::nothrow) RWbostream(buffer, size);
}

GOutputStreamNT::GOutputStreamNT(const RWWString& path, int format) {
    // Tested before the open, so a wrong format never creates or truncates a file.
    if (!validFormat(format)) return;
    int flags = runtime::kOpenWrite | runtime::kOpenCreate | runtime::kOpenTruncate;
    if (format != platform::kStreamPortable) flags |= runtime::kOpenBinary;
    HANDLE file = runtime::_wopen(path.data(), flags, winnt::kOutputFilePermission);
    if (!file) return;
    FileLayerSink* sink = new FileLayerSink(file);
    if (!sink) {
        (void)runtime::_close(file);
        return;
    }
    stream_ = makeStream(std::unique_ptr<RWByteSink>(sink), format);
}

GOutputStreamNT::~GOutputStreamNT() {
    // The flush has to precede the delete, while the stream still has its sink or buffer to write
    // into.
    if (stream_) stream_->flush();
    delete stream_;
}

RWvios* GOutputStreamNT::stream() { return stream_; }

uint64_t GOutputStreamNT::position() { return stream_ ? stream_->tell() : 0; }

bool GOutputStreamNT::seek(uint64_t position) { return stream_ && stream_->seekTo(position); }
