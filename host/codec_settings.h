// The driver's private settings in their compact tagged form: the form a
// printer keeps them in when its configuration asks for it (setting 940 of
// its job profiles at 1), written by the driver into the DEVMODE's blob in
// place of the object-stream text. The host writes a job's settings of the
// driver's own into it as it does into the text form: it finds a settings
// group by its id and sets, or adds, a value or string attribute there.
//
// The stream (little-endian, the compact mode: versions and ids 16-bit):
// 20 signature bytes 0x73, then one container record. A container is tag
// (1 composite, 2 state, 9 enumeration, 12 font lists, 15 association list,
// 16 resource mappings), version, id, L (the bytes from L's first byte
// through its end byte, plus 1), its children and the end byte 0. The
// leaves: 110..130 a value 0..20 (id); 3 another value (id, value); 4 a
// colour-smart choice (version, id, six bytes); 5 a range (version, id,
// four values); 6 a display string (version, id, text, resource id, text);
// 7 a string (id, n = length + 1, the text and 0); 8 a form-to-tray
// database (version, id, two values, association records of tag 10 up to
// an end byte); 11 a custom size (version, id, paper id, text, unit, two
// 32-bit sizes). A codec text is a 32-bit length and its bytes.
//
// The stream comes from the printer's store: every length is checked
// against the bytes there, nesting is bounded, and a stream that does not
// read whole is refused (nothing is edited).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devmode {

// Whether expanded private settings are in the compact tagged form.
bool isCodecStream(const std::string& bytes);

class CodecSettings {
public:
    explicit CodecSettings(std::string bytes) : bytes_(std::move(bytes)) {}

    // Reads the records; false when the stream is not one whole, well-formed
    // settings stream.
    bool read();

    // The value attribute `id` of the first container with id `group`
    // (depth first); false when either is missing.
    bool value(uint32_t group, uint32_t id, int16_t& out) const;
    // Sets that value attribute, adding it at the end of the group when the
    // group lacks it. False with a reason when the group is missing or a
    // container's length no longer fits its field.
    bool setValue(uint32_t group, uint32_t id, int16_t value, std::string& why);
    // The same for a string attribute (the text without its terminator).
    bool setText(uint32_t group, uint32_t id, const std::string& text, std::string& why);

    const std::string& bytes() const { return bytes_; }

private:
    struct Record {
        uint8_t tag = 0;
        std::size_t begin = 0, end = 0;  // the record's bytes
        std::size_t lengthAt = 0;         // a container's L field (0 for a leaf)
        uint32_t id = 0;
        std::vector<Record> children;
    };

    bool container(std::size_t& at, Record& out, int depth);
    bool leaf(std::size_t& at, Record& out);
    const Record* findGroup(const Record& r, uint32_t id) const;
    // Replaces the bytes [begin, end) by `with`, the containers holding
    // them growing or shrinking by the difference; the records are read
    // again after.
    bool splice(std::size_t begin, std::size_t end, const std::string& with, std::string& why);
    bool put(uint32_t group, uint32_t id, bool text, const std::string& record, std::string& why);
    void enclosing(const Record& r, std::size_t at, std::vector<const Record*>& out) const;

    uint16_t u16(std::size_t at) const;
    uint32_t u32(std::size_t at) const;
    bool has(std::size_t at, std::size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }

    std::string bytes_;
    Record root_;
};

}  // namespace devmode
