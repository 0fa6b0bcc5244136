// GSettingsCodec: the compact tagged settings stream. It turns a settings
// tree into a short byte stream and back where space matters: the private
// settings of the DEVMODE (mode 0, 16-bit version and id fields) and the
// settings objects kept in printer-data values when the printer's
// configuration asks for the compact form (mode 1, 32-bit fields).
//
// Reading checks every record against a template tree built from the
// printer's defaults: records of ids the template does not know end the
// reading of their parent, children of another type are dropped, and every
// setting the stream lacks is filled in with a copy of the template's. A
// stream written by another configuration therefore always reads back as a
// complete, well-typed tree.
//
// The stream (little-endian): 20 signature bytes 0x73, then one container
// record. A container record is tag (byte), V, I, L (16-bit: the bytes
// from L's first byte through the end byte, plus 1), the child records and
// the end byte 0. The record forms are listed in settings_codec.cpp.
//
// Damaged input: the end or failure of the stream ends every open record
// (what was read is kept), a length that points behind the reader fails
// its record, nesting is bounded, and every loop reads at least one byte a
// round, so no stream makes the reader loop or skip without bound. A
// length or text that does not fit its 16-bit field fails the write.
//
// The template is derived from the printer data of each read, never kept
// across printers: two printers served by one codec each read against
// their own defaults.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class GAttributeComposite;
class GObject;
class GPrinterData;
class GStreamHolder;
class RWvistream;
class RWvostream;

namespace platform {
// The signature: 20 bytes of 0x73.
inline constexpr int kCodecSignatureLength = 20;
inline constexpr uint8_t kCodecSignatureByte = 0x73;
// Subtrees nested deeper than this end the read of their parent.
inline constexpr int kCodecMaxDepth = 32;
}  // namespace platform

class GSettingsCodec : public GHeapObject {
public:
    // Mode 0: 16-bit version and id fields (the DEVMODE's private data);
    // mode 1: 32-bit fields (printer-data values).
    static constexpr int kCompactMode = 0;
    static constexpr int kFullMode = 1;

    // The codec keeps no state between calls: several threads may use one.
    GSettingsCodec() = default;
    GSettingsCodec(const GSettingsCodec&) = delete;
    GSettingsCodec& operator=(const GSettingsCodec&) = delete;
    virtual ~GSettingsCodec();

    // Writes the signature and the object as a container record;
    // `position` is the stream's holder, whose position and seek patch the
    // length fields. Answers 1 when every record was written (a null object
    // writes the signature alone), 0 for another mode (nothing written),
    // for an object or child of a kind the codec cannot write, for a length
    // beyond 16 bits and for a stream that failed. After 0 the stream holds
    // no complete settings and must not be kept.
    virtual int32_t write(const GObject* object, RWvostream& stream, GStreamHolder& position, int mode);
    // Reads one object, owned by the caller, or null: another mode, a wrong
    // signature, a top record that cannot be read. The printer data gives
    // the template (null: a template without the printer's defaults).
    virtual GObject* read(RWvistream& stream, GStreamHolder& position, GPrinterData* printer, int mode);

    // A new template tree for the printer data, owned by the caller: a
    // root with id 0 holding the printer's default settings (360), an
    // empty composite 1101, the composite 0x4000005C with the printer
    // configuration's node 375 (when there is one), the composite 380 of
    // text settings inside node 378 and an empty custom size 0x40000019
    // inside node 276. Null only when memory ran out.
    static GAttributeComposite* buildTemplate(GPrinterData* printer);
};
