/*
 * Builds each piece of a PostScript job as text or encoded bytes and passes it through an output
 * stream to the sink. Short pieces go through put, which calls room to flush first when they would
 * not fit; pieces of any length go through send and writeBytes, which leave the splitting to the
 * stream. Without a stream both paths end in held_, which takes at most kCapacity bytes. The
 * procset, page and set-up writers let DocumentState format into a local string and then send it.
 * Data blocks run in the order beginData, writeData, endData, and application data ends with
 * finishPassThrough.
 */
#include "postscript/pslib_context.h"

#include <algorithm>
#include <climits>

GPslibContext::GPslibContext(GOutputStreamSink* sink, void* cookie) {
    if (sink != nullptr) stream_ = outputStreamCreate(kCapacity, sink, cookie);
}

GPslibContext::~GPslibContext() { outputStreamDestroy(stream_); }

int32_t GPslibContext::length() const {
    // The stream counts its free bytes, so the bytes in use are the difference: a size of 8192
    // with 8000 free gives 192.
    return stream_ ? stream_->size - stream_->free : int32_t(held_.size());
}

int GPslibContext::flush() {
    if (stream_ == nullptr) return kStatusNoSink;
    // A failed write is kept by the generator, the stream's sink, and
    // answered by its next handler.
    (void)outputStreamFlush(stream_);
    return 0;
}

// Replacing data_ and passThrough_ drops a half-filled base-85 group or a partly matched universal
// exit, so neither can run into later output. Putting free and position back to their starting
// values empties the stream's buffer without calling the sink.
void GPslibContext::reset() {
    DocumentState::reset();
    hexColumn = 0;
    dataLength = 0;
    lastColour[0] = lastColour[1] = lastColour[2] = 0;
    ropCode = 0;
    data_ = postscript::DataBlock();
    passThrough_ = postscript::PassThroughFilter();
    held_.clear();
    if (stream_ != nullptr) {
        stream_->free = stream_->size;
        stream_->position = stream_->buffer;
    }
}

// The two calls together cover everything: reset clears the buffer, the encoders and the context's
// own fields but keeps the page count and set-up lines, which clearJob then drops.
void GPslibContext::startJob() {
    reset();
    clearJob();
}

// Answers 0 when the caller may write. With 100 bytes free, a count of 150 flushes first. A count
// above the whole buffer size answers 0 without a flush, because no flush could make it fit in one
// piece. Without a stream, 8190 held bytes and a count of 3 pass kCapacity and answer 5.
int GPslibContext::room(size_t count) {
    if (stream_ == nullptr) return held_.size() + count > size_t(kCapacity) ? kStatusNoSink : 0;
    if (count <= size_t(stream_->free) || count > size_t(stream_->size)) return 0;
    return flush();
}

// The room check comes before any byte is added, so a text refused for want of a sink leaves held_
// as it was.
int GPslibContext::put(const std::string& text) {
    if (text.empty()) return 0;
    if (const int status = room(text.size())) return status;
    if (stream_ == nullptr)
        held_ += text;
    else
        outputStreamWrite(stream_, text.data(), int32_t(text.size()));
    return 0;
}

int GPslibContext::writeString(const std::string& text) { return put(text); }

int GPslibContext::send(const std::string& text) {
    return writeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int GPslibContext::writeBytes(const uint8_t* data, size_t count) {
    if (stream_ == nullptr) return put(std::string(reinterpret_cast<const char*>(data), count));
    while (count > 0) {
        // The stream takes its length as a signed 32-bit number, so a larger count goes out in
        // pieces of at most INT32_MAX bytes.
        const size_t piece = std::min(count, size_t(INT32_MAX));
        outputStreamWrite(stream_, data, int32_t(piece));
        data += piece;
        count -= piece;
    }
    return 0;
}

int GPslibContext::writeTbcp(const uint8_t* data, size_t count) {
    // Quoted pairs are put whole, so none splits across two deliveries.
    std::string pair;
    for (size_t i = 0; i < count; ++i) {
        pair.clear();
        postscript::appendTbcp(data + i, 1, pair);
        // Only a context without a stream can stop here; the bytes before this one then stay in
        // held_.
        if (const int status = put(pair)) return status;
    }
    return 0;
}

int GPslibContext::writePassThrough(const uint8_t* data, size_t count, bool controlD) {
    if (binary) {
        // Binary data goes round the filter, so its last byte is noted by hand; finishPassThrough
        // needs it to decide whether a line end is due.
        if (count > 0) passThrough_.noteLastByte(data[count - 1]);
        return writeTbcp(data, count);
    }
    passThrough_.binary = false;
    passThrough_.controlD = controlD;
    std::string out;
    passThrough_.write(data, count, out);
    return send(out);
}

void GPslibContext::notePassedThrough(uint8_t last) { passThrough_.noteLastByte(last); }

int GPslibContext::finishPassThrough() {
    std::string out;
    passThrough_.finish(out);
    return put(out);
}

int GPslibContext::beginData(bool open) {
    // The block takes its own copy of the encoding, so writeData and endData keep to what was
    // opened even if the job's modes change in between.
    data_.binary = binary != 0;
    data_.ascii85 = ascii85 != 0;
    std::string out;
    data_.begin(open, out);
    return put(out);
}

int GPslibContext::writeData(const uint8_t* data, size_t count) {
    // The binary case uses writeTbcp rather than the block's own writer, because that puts each
    // quoted pair as one unit.
    if (data_.binary) return writeTbcp(data, count);
    std::string out;
    data_.write(data, count, out);
    return send(out);
}

int GPslibContext::endData(int32_t compression, bool close) {
    std::string out;
    data_.end(compression, close, out);
    return put(out);
}

int GPslibContext::writeHex(const uint8_t* data, size_t count) {
    std::string out;
    postscript::appendHex(data, count, out);
    return send(out);
}

int GPslibContext::writeHexBracketed(const uint8_t* data, size_t count) {
    std::string out = "<";
    postscript::appendHex(data, count, out);
    out += '>';
    return send(out);
}

int GPslibContext::writeHexLines(const uint8_t* data, size_t count) {
    // The column starts at 0 on each call, so each call begins its own line count.
    // writeHexLinesContinued passes hexColumn instead, which lets a run of calls fill lines as if
    // the data came in one piece.
    uint32_t column = 0;
    std::string out;
    postscript::appendHexLines(data, count, column, out);
    return send(out);
}

int GPslibContext::writeHexLinesContinued(const uint8_t* data, size_t count) {
    std::string out;
    postscript::appendHexLines(data, count, hexColumn, out);
    return send(out);
}

int GPslibContext::writeHexWords(const uint16_t* values, size_t count) {
    std::string out;
    postscript::appendHexWords(values, count, out);
    return send(out);
}

int GPslibContext::writeIntArray(const uint16_t* values, size_t count) {
    std::string out = "[";
    // appendInt leaves a blank after each number, so the values 1, 2 and 3 come out as [1 2 3 ].
    for (size_t i = 0; i < count; ++i) postscript::appendInt(values[i], out);
    out += ']';
    return send(out);
}

int GPslibContext::writeInt(int32_t value) {
    std::string out;
    postscript::appendInt(value, out);
    return put(out);
}

int GPslibContext::writeReal(double value) {
    std::string out;
    postscript::appendReal(value, out);
    return put(out);
}

int GPslibContext::writeRealPadded(double value) {
    std::string out;
    postscript::appendRealPadded(value, out);
    return put(out);
}

int GPslibContext::writeOperator(uint32_t code, bool newline) {
    std::string out;
    postscript::appendOperator(code, newline, out);
    return put(out);
}

int GPslibContext::sendProcset(int32_t index) {
    std::string out;
    // The qualified name picks the base class's formatter, which this method hides. It updates the
    // state while it formats, so the procset counts as downloaded before send gives its status.
    DocumentState::sendProcset(index, out);
    return send(out);
}
int GPslibContext::openProcset(int32_t index) {
    std::string out;
    DocumentState::openProcset(index, out);
    return send(out);
}
int GPslibContext::closeProcset(int32_t index) {
    std::string out;
    DocumentState::closeProcset(index, out);
    return send(out);
}
int GPslibContext::beginDocument(bool ctrlD) {
    std::string out;
    DocumentState::beginDocument(ctrlD, out);
    return send(out);
}
int GPslibContext::beginPage() {
    std::string out;
    DocumentState::beginPage(out);
    return send(out);
}
int GPslibContext::endPage() {
    std::string out;
    DocumentState::endPage(out);
    return send(out);
}
int GPslibContext::endDocument(bool ctrlD) {
    std::string out;
    DocumentState::endDocument(ctrlD, out);
    return send(out);
}
int GPslibContext::writePageDevice() {
    std::string out;
    DocumentState::writePageDevice(out);
    return send(out);
}
int GPslibContext::writeRenderingSetup() {
    std::string out;
    DocumentState::writeRenderingSetup(out);
    return send(out);
}
int GPslibContext::writeColourModel() {
    std::string out;
    DocumentState::writeColourModel(out);
    return send(out);
}
