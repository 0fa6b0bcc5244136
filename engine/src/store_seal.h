// The seal that ends each of a printer's stored files (layout in
// engine/testing.h), for the store's readers and writers.
#pragma once

#include "printer_store.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class StoreSeal {
    Sealed,    // the file ends in a seal that matches its bytes
    Unsealed,  // no seal: a file of a printer made before files were sealed
    Damaged,   // a seal that does not match the bytes before it
};

// The bytes of a printer's identity (QVEng_TiePrinter), as a seal keeps it.
inline constexpr std::size_t kStoreIdentityBytes = 16;
// The most bytes a seal adds to a file.
inline constexpr std::size_t kLargestSeal = 64;

// The length of the file's bytes without their seal, and what the seal says
// of them (the whole size when there is none); `identity` (when given) gets
// the printer identity the seal holds (kStoreIdentityBytes bytes), or ""
// for a seal without one (and for no seal).
size_t qveng_sealed_length(const void* bytes, size_t size, StoreSeal& state, std::string* identity = nullptr);
// The seal of the bytes: the binary form, or a last line for a text file;
// with the printer's identity in it when `identity` is not empty.
std::string qveng_seal_of(const void* bytes, size_t size, bool text, const std::string& identity = std::string());
// Replaces the file as qveng_replace_file does, with the bytes sealed (with
// the printer's identity when it is not empty).
bool qveng_write_sealed_file(const std::string& path, const void* data, size_t size, bool text,
                             const std::string& identity = std::string());

// The identity as the host sees it: 32 lowercase hex digits ("" for none).
std::string qveng_identity_text(const std::string& identity);

// What reading a stored file found.
enum class StoredRead {
    Read,        // its bytes are in `out`
    Missing,     // there is no such file
    NotRegular,  // a folder, a FIFO, a device or a socket stands in its place
    TooLarge,    // more than the limit (and room for a seal)
    Failed,      // it could not be opened or read (errno tells why)
};
// Reads the stored file whole: at most `limit` bytes and a seal. It is
// opened without waiting and must be a regular file, so that a FIFO put in
// its place fails at once instead of blocking the reader for ever, a
// device (a link to /dev/zero) is not read without end, and a large (or
// sparse) file is refused by its size before a byte of it is read.
StoredRead qveng_read_stored_file(const std::string& path, size_t limit, std::vector<uint8_t>& out);

// Notes an open that failed with `error`: one for want of descriptors
// (EMFILE, ENFILE) is kept for QVEng_DescriptorShortage, so that the
// host tells a process out of descriptors from a file that is damaged or
// missing. Nothing for other errors.
void qveng_note_open_failure(int error);
