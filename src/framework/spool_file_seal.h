// The seal of a spool file: the files the driver writes while a job runs
// and reads back before the job ends (page stores, per-page font files)
// end in eight bytes that say the file is whole:
//
//   magic "QVSL" (u32 0x4C535651, little-endian), then the zlib crc32 of
//   every byte of the file before the magic (u32, little-endian).
//
// The seal is the file's last eight bytes, found without reading any value
// of the file. A reader checks it before it reads anything else, so one
// byte changed anywhere in the file (a value that would still read as one)
// fails the read instead of printing a wrong page. Spool files live only as
// long as the job that writes them (a job's leftovers are swept by the next
// job, never read), so no file of the unsealed form is ever met.
#pragma once

#include <cstdint>

class RWFile;

namespace framework {

inline constexpr uint32_t kSpoolSealMagic = 0x4C535651;
inline constexpr uint32_t kSpoolSealBytes = 8;

// Writes the seal at `at` (the crc of the bytes before it); the file must
// end there once written (`at` at or past its last byte of data). The file
// is open for reading and writing. False when a read or write failed.
bool sealSpoolFile(RWFile& file, int64_t at);
// Seals the whole file at the path (written and closed before): the seal
// goes after its last byte. False when it could not be done.
bool sealSpoolFile(const char* path);
// Whether the file ends in a seal that matches its bytes; the file is left
// positioned at its start and its error flag clear.
bool spoolFileSealed(RWFile& file);
// The file's size without its seal (the bytes a reader may use): the size
// less the seal, or -1 when the file is not sealed.
int64_t sealedSpoolFileData(RWFile& file);

}  // namespace framework
