// Runs PostScript print streams in Ghostscript: the PostScript between the
// PJL lines (TBCP quoting undone) goes through `gs -dSAFER -dBATCH
// -dNOPAUSE` into a gray raster device, and the run's exit status, its
// messages and the rendered pages come back for the test to check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// The Ghostscript program (QV_GS, else gs on the PATH), or "" where there
// is none.
std::string ghostscript();

// Undoes TBCP quoting (0x01 and the byte XOR 0x40); a trailing lone 0x01
// is dropped.
std::string untbcp(const std::string& quoted);

// The PostScript job of a print stream: what follows the PJL "ENTER
// LANGUAGE" line up to the closing universal exit, without the control-D
// bytes that frame it and with TBCP quoting undone when the job switches to
// it. A stream without PJL is taken whole.
std::string postscriptOfStream(const std::string& stream);

// The count of the last "%%Pages:" comment that gives one, or -1.
int dscPageCount(const std::string& postscript);

struct GrayPage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // row by row, 0 black, 255 white
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

struct GhostscriptRun {
    int status = -1;      // the program's exit status
    std::string output;   // everything it wrote on stdout and stderr
    std::vector<GrayPage> pages;
    // No error text in the output: nothing like "Error:" or "%%[ Error".
    bool clean() const;
};

// Runs `postscript` at `resolution` dots per inch into 8-bit gray pages.
GhostscriptRun runGhostscript(const std::string& postscript, int resolution = 72);

}  // namespace qvtest
