// The PCL byte stream: the pipeline's output stream under the names the PCL
// 5e generator, its template expander and its font and raster writers use.
#pragma once

#include <cstdint>

#include "pipeline/output_stream.h"

using GPclStream = GOutputStream;
using GPclStreamSink = GOutputStreamSink;
using GPclMemorySink = GOutputMemorySink;

inline GPclStream* pclStreamCreate(int32_t size, GPclStreamSink* sink, void* cookie,
                                   int16_t* statusOut = nullptr) {
    return outputStreamCreate(size, sink, cookie, statusOut);
}
inline uint32_t pclStreamDestroy(GPclStream* stream) { return outputStreamDestroy(stream); }
// A failed flush is kept by the generator, the stream's sink, and answered
// by its next handler: the answer here adds nothing.
inline void pclStreamFlush(GPclStream* stream) { (void)outputStreamFlush(stream); }
inline void pclStreamPutByte(GPclStream* stream, uint8_t byte) { outputStreamPutByte(stream, byte); }
inline void pclStreamWrite(GPclStream* stream, const void* data, int32_t length) {
    outputStreamWrite(stream, data, length);
}
