/*
 * Makes engine fonts from a file or from bytes in memory, both constructors filling a spec that
 * make() turns into the font and its record.
 */
#include "support/engine_font.h"

#include "engine/testing.h"

namespace qvtest {

RecordedFont::RecordedFont(const std::string& file, ULONG ppem, FLONG flags) {
    const std::string path = !file.empty() && file[0] == '/' ? file : kDejaVuDir + file;
    QVEngFontSpec s{};
    // The spec holds only a pointer into `path`, which therefore has to live until make() returns.
    s.path = path.c_str();
    s.ppemX = s.ppemY = ppem;
    s.flags = flags;
    make(s);
}

RecordedFont::RecordedFont(const std::vector<uint8_t>& bytes, ULONG ppem) {
    QVEngFontSpec s{};
    s.data = bytes.data();
    s.size = bytes.size();
    s.ppemX = s.ppemY = ppem;
    make(s);
}

void RecordedFont::make(const QVEngFontSpec& spec) {
    fo = QVEng_CreateFont(&spec);
    if (fo) {
        fo->pvConsumer = &record;
        fonts::renewFontFileView(fo, record, true);
    }
}

RecordedFont::~RecordedFont() { QVEng_DeleteFont(fo); }

}  // namespace qvtest
