// What PCL XL writer calls put into a fresh stream, for tests of the
// writers: the bytes in order, the stream checked healthy at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "pclxl/xl_stream.h"

namespace qvtest {

inline std::vector<uint8_t> xlWritten(const std::function<void(GXLStream*)>& write) {
    GOutputMemorySink sink;
    GXLStream* s = xlStreamCreate(8192, &sink, nullptr);
    write(s);
    xlStreamFlush(s);
    EXPECT_EQ(s->status, 0);
    xlStreamDestroy(s);
    return sink.bytes();
}

}  // namespace qvtest
