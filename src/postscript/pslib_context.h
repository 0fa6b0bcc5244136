// GPslibContext: everything a PostScript job writes goes through one
// context. It holds the job's document state (procsets, page count,
// page-device entries and modes) and an 8192-byte output stream whose sink
// is the generator; its writers put text, numbers, operators and data into
// that stream in the job's encodings. Statuses: 0, 5 when there is no sink
// to flush to (the buffer keeps its bytes), 6 when a number could not be
// formatted (never, with the formatters used here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/output_stream.h"
#include "postscript/pslib_document.h"
#include "postscript/pslib_encode.h"

class GPslibContext : public postscript::DocumentState {
public:
    static constexpr int32_t kCapacity = 8192;
    static constexpr int kStatusNoSink = 5;
    static constexpr int kStatusNumber = 6;

    // A context whose full buffers go to `sink`; without a sink every
    // flush answers 5 and the writers keep what fits.
    explicit GPslibContext(GOutputStreamSink* sink, void* cookie = nullptr);
    GPslibContext(const GPslibContext&) = delete;
    GPslibContext& operator=(const GPslibContext&) = delete;
    // Drops what is still buffered.
    ~GPslibContext();

    // Bytes held in the buffer.
    int32_t length() const;
    // Whether the output stream was made (a sink was given and memory for
    // the buffer found).
    bool hasStream() const { return stream_ != nullptr; }

    // Hands the buffer to the sink and empties it; 5 without a sink.
    int flush();
    // The document state as at construction but for the page count and
    // the set-up lines, and an empty buffer (its bytes are not sent).
    void reset();
    // As reset, and the document state forgets the set-up lines and the
    // page count too: the start of a new job.
    void startJob();

    // Raw output. A text never splits across two deliveries unless it is
    // longer than the buffer.
    int writeString(const std::string& text);
    int writeBytes(const uint8_t* data, size_t count);
    int writeTbcp(const uint8_t* data, size_t count);
    // Application data: TBCP in binary mode, else the bytes with whatever
    // would end the job's framing taken out (see PassThroughFilter).
    int writePassThrough(const uint8_t* data, size_t count, bool controlD);
    // Application data that went straight to the channel (raw mode) ended
    // with `last`.
    void notePassedThrough(uint8_t last);
    // Writes what the pass-through filter kept back (a possible universal
    // exit at the end of the last piece), then a line end when the data did
    // not end in white space, so the driver's next operator stands apart.
    int finishPassThrough();

    // Data blocks in the job's encoding.
    int beginData(bool open);
    int writeData(const uint8_t* data, size_t count);
    int endData(int32_t compression, bool close);

    // Hex.
    int writeHex(const uint8_t* data, size_t count);
    int writeHexBracketed(const uint8_t* data, size_t count);
    int writeHexLines(const uint8_t* data, size_t count);
    int writeHexLinesContinued(const uint8_t* data, size_t count);
    int writeHexWords(const uint16_t* values, size_t count);
    int writeIntArray(const uint16_t* values, size_t count);

    // Numbers, each followed by one blank, and operators.
    int writeInt(int32_t value);
    int writeShort(int16_t value) { return writeInt(value); }
    int writeUShort(uint16_t value) { return writeInt(value); }
    int writeNumber(int32_t value) { return writeInt(value); }
    int writeReal(double value);
    int writeRealPadded(double value);
    int writeOperator(uint32_t code, bool newline);

    // The document frame (see DocumentState), written to the stream.
    int sendProcset(int32_t index);
    int openProcset(int32_t index);
    int closeProcset(int32_t index);
    int beginDocument(bool ctrlD);
    int beginPage();
    int endPage();
    int endDocument(bool ctrlD);
    int writePageDevice();
    int writeRenderingSetup();
    int writeColourModel();

    uint32_t hexColumn = 0;
    int32_t dataLength = 0;
    uint8_t lastColour[3] = {0, 0, 0};
    int32_t ropCode = 0;

private:
    // Makes room for `count` bytes: flushes first when they do not fit.
    int room(size_t count);
    int put(const std::string& text);
    // Any length, in as many deliveries as it takes.
    int send(const std::string& text);

    GOutputStream* stream_ = nullptr;
    postscript::DataBlock data_;
    postscript::PassThroughFilter passThrough_;
    // Bytes kept while there is no sink.
    std::string held_;
};

namespace postscript {

// Writes the operator `name` (one to four characters), then a blank or,
// with `newline`, a line end.
inline void put(GPslibContext& ps, const char* name, bool newline = false) { ps.writeOperator(op(name), newline); }

}  // namespace postscript
