// The page-language generators the order harnesses drive, made as a
// printer of each language configures them: the papers they are asked for
// and, for PCL 5e, the printer's placement of pixels.
#pragma once

#include <cstdint>

class GPdlPeripheral;

namespace ordertest {

enum class Language { Pcl5e, PclXl, PostScript };

const char* nameOf(Language language);

struct Paper {
    const char* name;
    int16_t id, width, height;
    const char* pclSize;
    const char* xlSize;
};
// Letter, A4 and Legal.
extern const Paper kPapers[3];

// A new generator of the language (the caller's), configured.
GPdlPeripheral* makeGenerator(Language language);

}  // namespace ordertest
