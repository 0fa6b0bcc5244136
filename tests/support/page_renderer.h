// A print stream rendered into pictures of its pages by a real interpreter:
// the PCL interpreter serves PCL 5e and PCL XL streams; another page
// language brings its own interpreter as another renderer
// (support/ghostscript_renderer.h). Where a renderer is missing its pages
// cannot be rendered, and it says why (`PageRenderer::unavailable`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/png_gray.h"

namespace qvtest {

class PageRenderer {
public:
    virtual ~PageRenderer() = default;
    virtual std::string name() const = 0;
    // Why this renderer cannot run here, or "" when it can.
    virtual std::string unavailable() const = 0;
    // The stream's pages as 8-bit grey pictures at `dpi`, rendered into
    // files beside the stream; none (and `error` set) when rendering failed.
    virtual std::vector<GrayPicture> render(const std::filesystem::path& stream, int dpi,
                                            std::string& error) const = 0;
};

// A renderer that runs a program writing one raw 8-bit grey picture a page
// (PGM; with `channels` 3, an RGB PPM), every `averaged` x `averaged`
// pixels then averaged into one:
// `program` `arguments` -r<dpi> -o <folder>/page-%d.pnm <stream>.
class CommandRenderer : public PageRenderer {
public:
    CommandRenderer(std::string name, std::string program, std::string arguments, std::string missingReason,
                    uint32_t channels = 1, uint32_t averaged = 1);
    std::string name() const override { return name_; }
    std::string unavailable() const override;
    std::vector<GrayPicture> render(const std::filesystem::path& stream, int dpi, std::string& error) const override;

private:
    std::string name_, program_, arguments_, missingReason_;
    uint32_t channels_, averaged_;
};

// Colour pages held as grey ones: each page of a renderer of RGB pages
// comes as three grey pictures, its red, green and blue channels, so that
// the comparisons below hold colour pages channel by channel.
class ChannelRenderer : public PageRenderer {
public:
    explicit ChannelRenderer(std::unique_ptr<PageRenderer> colour) : colour_(std::move(colour)) {}
    std::string name() const override { return colour_->name() + " channels"; }
    std::string unavailable() const override { return colour_->unavailable(); }
    std::vector<GrayPicture> render(const std::filesystem::path& stream, int dpi, std::string& error) const override;

private:
    std::unique_ptr<PageRenderer> colour_;
};

// The red, green and blue channels of RGB pages, three grey pictures a
// page in that order; grey pages as they are.
std::vector<GrayPicture> channelsOf(const std::vector<GrayPicture>& pages);

// PCL 5e, GL/2 and PCL XL streams through the PCL interpreter (see
// pclInterpreter()).
std::unique_ptr<PageRenderer> pclRenderer();
// The same, each `dots` x `dots` square of dots averaged into one grey
// pixel, so that halftoned greys compare as greys.
std::unique_ptr<PageRenderer> averagedPclRenderer(int dots);
// The same in colour: RGB pages (see ChannelRenderer).
std::unique_ptr<PageRenderer> averagedColourPclRenderer(int dots);

}  // namespace qvtest
