// The seal that ends each of a printer's stored files (layout in
// engine/testing.h), for the store's readers and writers.
#pragma once

#include "printer_store.h"

#include <cstddef>
#include <string>

enum class StoreSeal {
    Sealed,    // the file ends in a seal that matches its bytes
    Unsealed,  // no seal: a file of a printer made before files were sealed
    Damaged,   // a seal that does not match the bytes before it
};

// The length of the file's bytes without their seal, and what the seal says
// of them (the whole size when there is none).
size_t qveng_sealed_length(const void* bytes, size_t size, StoreSeal& state);
// The seal of the bytes: the binary form, or a last line for a text file.
std::string qveng_seal_of(const void* bytes, size_t size, bool text);
// Replaces the file as qveng_replace_file does, with the bytes sealed.
bool qveng_write_sealed_file(const std::string& path, const void* data, size_t size, bool text);
