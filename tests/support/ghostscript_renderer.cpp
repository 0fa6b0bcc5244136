#include "support/ghostscript_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/ghostscript_check.h"
#include "support/printer_models.h"

namespace qvtest {

namespace fs = std::filesystem;

std::string GhostscriptRenderer::unavailable() const {
    return ghostscript().empty() ? "Ghostscript is not installed" : "";
}

std::vector<GrayPicture> GhostscriptRenderer::render(const fs::path& stream, int dpi, std::string& error) const {
    std::vector<GrayPicture> pages;
    const fs::path dir = stream.parent_path() / (stream.stem().string() + "-gs");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path job = dir / "job.ps";
    {
        const std::string postscript = postscriptOfStream(readWholeFile(stream));
        std::ofstream(job, std::ios::binary) << postscript;
    }
    const fs::path log = dir / "log.txt";
    // A grey page converts a PostScript colour as a PostScript printer
    // does (grey = 0.3 red + 0.59 green + 0.11 blue, as the driver makes
    // its own greys): Ghostscript's default colour management gives another
    // grey (0.53 for 0, 150, 170 where the rule gives 0.42), which an
    // application's own colours on a monochrome printer would be read by.
    // Raw pictures, averaged here: see readRawPnm.
    const std::string command = shellQuoted(ghostscript()) + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" +
                                (colour_ ? "ppmraw" : "pgmraw -dUseFastColor") + " -r" + std::to_string(dpi) + " -o " +
                                shellQuoted((dir / "page-%d.pnm").string()) + " " + shellQuoted(job.string()) +
                                " >" + shellQuoted(log.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string messages = readWholeFile(log);
    if (status != 0 || messages.find("Error") != std::string::npos) {
        error = "Ghostscript: " + messages;
        return {};
    }
    for (int n = 1; fs::exists(dir / ("page-" + std::to_string(n) + ".pnm")); ++n) {
        const fs::path page = dir / ("page-" + std::to_string(n) + ".pnm");
        GrayPicture picture = readRawPnm(page.string());
        fs::remove(page);
        if (picture.empty()) {
            error = "Ghostscript wrote a page that is not a raw PGM or PPM: " + page.string();
            return {};
        }
        pages.push_back(averagedBy(picture, static_cast<uint32_t>(std::max(averaged_, 1))));
    }
    if (pages.empty()) error = "Ghostscript printed no page";
    return pages;
}

}  // namespace qvtest
