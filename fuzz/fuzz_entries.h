// The entry functions of the readers whose fuzz entries live beside their
// tests (tests/<layer>/fuzz_entries_*.cpp): the tests run them over seeded
// mutations, the fuzz targets here over whatever libFuzzer makes. Each takes
// any bytes, answers 0 and leaves a fault to the sanitizers (or stops the
// process on a broken invariant). The driver's run time must be running.
#pragma once

#include <cstddef>
#include <cstdint>

// Settings codec streams (first byte: mode and framing).
int qvFuzzSettingsCodec(const uint8_t* data, size_t size);
// A DEVMODE as an application or a spool file hands it in.
int qvFuzzDevMode(const uint8_t* data, size_t size);
// LZW-compressed data, and a compressed bitmap's data.
int qvFuzzLzwDecode(const uint8_t* data, size_t size);
// Run-length encoded bitmap data (first three bytes: encoding and size).
int qvFuzzRleExpand(const uint8_t* data, size_t size);
// A TrueType font file or collection.
int qvFuzzTrueType(const uint8_t* data, size_t size);
