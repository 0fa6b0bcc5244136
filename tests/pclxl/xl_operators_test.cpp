// The PCL XL operator writers: the bytes of every form the generator
// sends, and that the test-side reader takes all of them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pclxl/xl_operators.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::function<void(GXLStream*)>& write) {
    GOutputMemorySink sink;
    GXLStream* s = xlStreamCreate(8192, &sink, nullptr);
    write(s);
    xlStreamFlush(s);
    EXPECT_EQ(s->status, 0);
    xlStreamDestroy(s);
    return sink.bytes();
}

const uint8_t kA4[] = {'A', '4'};
const uint8_t kPlain[] = {'P', 'l'};

}  // namespace

TEST(XlOperators, EveryFormTheFrameSendsHasItsBytes) {
    struct Case {
        const char* what;
        std::function<void(GXLStream*)> write;
        Bytes expected;
    };
    const Case cases[] = {
        {"BeginSession", [](GXLStream* s) { xlBeginSession(s, 600, 600, 0, 3); },
         {0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86, 0xC0, 0x03, 0xF8, 0x8F, 0x41}},
        {"BeginSession without ErrorReport", [](GXLStream* s) { xlBeginSession(s, 300, 300, 0); },
         {0xD1, 0x2C, 0x01, 0x2C, 0x01, 0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86, 0x41}},
        {"OpenDataSource", [](GXLStream* s) { xlOpenDataSource(s, 0, 1); },
         {0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48}},
        {"OpenDataSource type only", [](GXLStream* s) { xlOpenDataSource(s, 0); }, {0xC0, 0x00, 0xF8, 0x88, 0x48}},
        {"CloseDataSource", [](GXLStream* s) { xlCloseDataSource(s); }, {0x49}},
        {"EndSession", [](GXLStream* s) { xlEndSession(s); }, {0x42}},
        {"EndPage copies", [](GXLStream* s) { xlEndPage(s, 3); }, {0xC1, 0x03, 0x00, 0xF8, 0x31, 0x44}},
        {"EndPage", [](GXLStream* s) { xlEndPage(s); }, {0x44}},
        {"VendorUnique setting", [](GXLStream* s) { xlVendorUnique(s, pclxl::kVendorPrinterSetting, 5); },
         {0xC2, 0x02, 0x20, 0x76, 0x71, 0xF8, 0x91, 0xC0, 0x05, 0xF8, 0x93, 0x46}},
        {"VendorUnique halftone", [](GXLStream* s) { xlVendorUniqueCode(s, pclxl::kVendorHalftoneFine); },
         {0xC2, 0x08, 0x20, 0x76, 0x71, 0xF8, 0x91, 0x46}},
        {"SetClipMode", [](GXLStream* s) { xlSetClipMode(s, 0); }, {0xC0, 0x00, 0xF8, 0x54, 0x7F}},
        {"SetHalftoneMethod matrix", [](GXLStream* s) { xlSetHalftoneMatrix(s, 8, 8, 2, 0); },
         {0xD1, 8, 0, 8, 0, 0xF8, 0x32, 0xC0, 0x02, 0xF8, 0x33, 0xC0, 0x00, 0xF8, 0x22, 0x6D}},
        {"Comment", [](GXLStream* s) { xlComment(s, kA4, 2); }, {0xC8, 0xC1, 2, 0, 'A', '4', 0xF8, 0x81, 0x47}},
        {"RemoveFont", [](GXLStream* s) { xlRemoveFont(s, kA4, 2); },
         {0xC8, 0xC1, 2, 0, 'A', '4', 0xF8, 0xA8, 0x55}},
        {"BeginPage standard", [](GXLStream* s) { xlBeginPage(s, 1, 2, nullptr, 0, -1); },
         {0xC0, 0x01, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43}},
        {"BeginPage standard with source and type", [](GXLStream* s) { xlBeginPage(s, 0, 2, kPlain, 2, 4); },
         {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0xC8, 0xC1, 2, 0, 'P', 'l', 0xF8, 0x27, 0xC0, 0x04,
          0xF8, 0x26, 0x43}},
        {"BeginPage custom with source",
         [](GXLStream* s) { xlBeginPageCustom(s, 0, 5100, 6600, 2, nullptr, 0, 1); },
         {0xC0, 0x00, 0xF8, 0x28, 0xD1, 0xEC, 0x13, 0xC8, 0x19, 0xF8, 0x2F, 0xC0, 0x02, 0xF8, 0x30, 0xC0, 0x01,
          0xF8, 0x26, 0x43}},
    };
    for (const Case& c : cases) EXPECT_EQ(bytesOf(c.write), c.expected) << c.what;
}
