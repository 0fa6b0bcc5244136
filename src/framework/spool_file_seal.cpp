#include "framework/spool_file_seal.h"

#include "classlib/rwfile.h"

#include <zlib.h>

namespace {

// The crc32 of the file's bytes [0, end), read a slice at a time; false when
// a read failed.
bool spoolSealCrc(RWFile& file, int64_t end, uint32_t& crc) {
    uLong sum = crc32(0L, Z_NULL, 0);
    if (!file.SeekTo(0)) return false;
    unsigned char slice[4096];
    int64_t left = end;
    while (left > 0) {
        const std::size_t n = left < static_cast<int64_t>(sizeof slice) ? static_cast<std::size_t>(left) : sizeof slice;
        if (!file.Read(slice, n)) return false;
        sum = crc32(sum, slice, static_cast<uInt>(n));
        left -= static_cast<int64_t>(n);
    }
    crc = static_cast<uint32_t>(sum);
    return true;
}

}  // namespace

namespace framework {

bool sealSpoolFile(RWFile& file, int64_t at) {
    if (!file.isValid() || at < 0) return false;
    uint32_t crc = 0;
    if (!spoolSealCrc(file, at, crc)) {
        file.ClearErr();
        return false;
    }
    return file.SeekTo(at) && file.Write(static_cast<unsigned>(kSpoolSealMagic)) &&
           file.Write(static_cast<unsigned>(crc)) && file.Flush() && !file.Error();
}

bool sealSpoolFile(const char* path) {
    if (!path) return false;
    RWFile file(path, "rb+");
    return file.isValid() && sealSpoolFile(file, file.Size());
}

int64_t sealedSpoolFileData(RWFile& file) {
    const int64_t size = file.isValid() ? file.Size() : -1;
    if (size < static_cast<int64_t>(kSpoolSealBytes)) return -1;
    const int64_t data = size - kSpoolSealBytes;
    uint32_t magic = 0, stored = 0, crc = 0;
    // The bytes first, from the start: the seal after them is then read
    // where the file was read last (one read of a small file).
    const bool sealed = spoolSealCrc(file, data, crc) && file.SeekTo(data) && file.Read(magic) &&
                        file.Read(stored) && magic == kSpoolSealMagic && crc == stored;
    file.ClearErr();
    // A file that cannot go back to its start keeps the failure in its
    // error flag: the reader's first read answers it.
    (void)file.SeekTo(0);
    return sealed ? data : -1;
}

bool spoolFileSealed(RWFile& file) { return sealedSpoolFileData(file) >= 0; }

}  // namespace framework
