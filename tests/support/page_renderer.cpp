/*
 * Renders print streams into page pictures by running an external program through the shell and
 * reading back the raw PNM files it writes. CommandRenderer builds the command line, runs it,
 * collects the numbered pages in order and averages their pixels. The factory functions set it up
 * with an output device, a channel count and an averaging width. channelsOf splits RGB pages into
 * grey ones, and ChannelRenderer applies it to what its inner renderer returns, leaving the error
 * text as that renderer set it.
 */
#include "support/page_renderer.h"

#include <algorithm>
#include <cstdlib>

#include "support/printer_models.h"
#include "support/test_paths.h"

namespace qvtest {

namespace fs = std::filesystem;

CommandRenderer::CommandRenderer(std::string name, std::string program, std::string arguments,
                                 std::string missingReason, uint32_t channels, uint32_t averaged)
    : name_(std::move(name)),
      program_(std::move(program)),
      arguments_(std::move(arguments)),
      missingReason_(std::move(missingReason)),
      channels_(channels),
      averaged_(averaged) {}

std::string CommandRenderer::unavailable() const {
    // missingReason_ has to be a non-empty text, because render() takes an empty answer to mean
    // that the program can run.
    if (program_.empty() || !fs::exists(program_)) return missingReason_;
    return std::string();
}

std::vector<GrayPicture> CommandRenderer::render(const fs::path& stream, int dpi, std::string& error) const {
    std::vector<GrayPicture> pages;
    if (const std::string why = unavailable(); !why.empty()) {
        error = why;
        return pages;
    }
    const fs::path dir = stream.parent_path() / (stream.stem().string() + "-pages");
    // Pages left by an earlier run have to go first, since the loop below takes in numbered files
    // until one is missing.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path log = dir / "log.txt";
    const std::string command = shellQuoted(program_) + " " + arguments_ + " -r" + std::to_string(dpi) + " -o " +
                                shellQuoted((dir / "page-%d.pnm").string()) + " " + shellQuoted(stream.string()) +
                                " >" + shellQuoted(log.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string said = readWholeFile(log);
    // Leaving out the first letter matches both "Error" and "error", so a run that logs an error
    // fails even with exit status 0.
    if (status != 0 || said.find("rror") != std::string::npos) {
        error = name_ + " failed on " + stream.filename().string() + ": " + said.substr(0, 400);
        return pages;
    }
    for (int n = 1;; ++n) {
        const fs::path page = dir / ("page-" + std::to_string(n) + ".pnm");
        if (!fs::exists(page)) break;
        GrayPicture picture = readRawPnm(page.string());
        // The page read, its file goes (a page of 600 dpi is 33 MB grey).
        fs::remove(page);
        if (picture.empty() || picture.channels != channels_) {
            error = name_ + " wrote a page that is not an 8-bit raw " + (channels_ == 1 ? "PGM" : "PPM") + ": " +
                    page.string();
            // One bad page drops the good ones before it, so a caller does not compare a partial
            // job.
            pages.clear();
            break;
        }
        pages.push_back(averagedBy(picture, averaged_));
    }
    if (pages.empty() && error.empty()) error = name_ + " printed no page of " + stream.filename().string();
    return pages;
}

std::unique_ptr<PageRenderer> pclRenderer() {
    return std::make_unique<CommandRenderer>("pcl6", pclInterpreter(), "-dNOPAUSE -sDEVICE=pgmraw", kNoPclInterpreter);
}

std::unique_ptr<PageRenderer> averagedPclRenderer(int dots) {
    return std::make_unique<CommandRenderer>(
        "pcl6 averaged", pclInterpreter(), "-dNOPAUSE -sDEVICE=pgmraw", kNoPclInterpreter, 1,
        static_cast<uint32_t>(std::max(dots, 1)));
}

std::unique_ptr<PageRenderer> averagedColourPclRenderer(int dots) {
    return std::make_unique<CommandRenderer>("pcl6 averaged colour", pclInterpreter(), "-dNOPAUSE -sDEVICE=ppmraw",
                                             kNoPclInterpreter, 3, static_cast<uint32_t>(std::max(dots, 1)));
}

std::vector<GrayPicture> channelsOf(const std::vector<GrayPicture>& pages) {
    std::vector<GrayPicture> out;
    for (const GrayPicture& page : pages) {
        if (page.channels != 3) {
            out.push_back(page);
            continue;
        }
        for (uint32_t c = 0; c < 3; ++c) {
            GrayPicture channel;
            channel.width = page.width;
            channel.height = page.height;
            channel.pixels.resize(std::size_t{page.width} * page.height);
            // Samples lie interleaved as RGBRGB, so the green (c = 1) of the second pixel (i = 1)
            // is at index 4.
            for (std::size_t i = 0; i < channel.pixels.size(); ++i) channel.pixels[i] = page.pixels[i * 3 + c];
            out.push_back(std::move(channel));
        }
    }
    return out;
}

std::vector<GrayPicture> ChannelRenderer::render(const fs::path& stream, int dpi, std::string& error) const {
    return channelsOf(colour_->render(stream, dpi, error));
}

}  // namespace qvtest
