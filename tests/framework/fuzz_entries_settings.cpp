// Fuzz entry of the settings codec's reader. The input's first byte picks
// the mode (bit 0) and whether the rest is a whole stream (bit 1) or the
// part after the signature, which is then put in front; the stream is read
// against the test template (every record kind and every id a reading rule
// names) and the result, if any, is written again and dropped.
#include <cstddef>
#include <cstdint>

#include "entry/layer_startups.h"
#include "runtime/runtime.h"
#include "settings_codec_support.h"

int qvFuzzSettingsCodec(const uint8_t* data, size_t size) {
    if (!runtime::runtimeRunning() && !driver::startLayers()) return 0;
    if (size == 0) return 0;
    const int mode = (data[0] & 1) ? codectest::kMode1 : codectest::kMode0;
    codectest::Bytes stream;
    if (!(data[0] & 2)) stream = codectest::B(mode).signature();
    stream.insert(stream.end(), data + 1, data + size);

    static codectest::TestPrinter printer;
    GSettingsCodec codec;
    GObject* result = codectest::decode(codec, stream, &printer, mode);
    if (result) {
        // What was read must be writable again.
        codectest::encode(codec, result, mode);
        framework::releaseObject(result);
    }
    return 0;
}
