// PostScript print streams rendered by Ghostscript for the differential
// check: the PostScript job of the stream (PJL and TBCP taken off) into
// 8-bit grey PNG pages (RGB ones when asked for colour), every `averaged` x
// `averaged` dots averaged into one pixel so that halftoned greys compare
// as greys.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/page_renderer.h"

namespace qvtest {

class GhostscriptRenderer : public PageRenderer {
public:
    explicit GhostscriptRenderer(int averaged, bool colour = false) : averaged_(averaged), colour_(colour) {}
    std::string name() const override { return colour_ ? "gs averaged colour" : "gs averaged"; }
    std::string unavailable() const override;
    std::vector<GrayPicture> render(const std::filesystem::path& stream, int dpi, std::string& error) const override;

private:
    int averaged_;
    bool colour_;
};

}  // namespace qvtest
