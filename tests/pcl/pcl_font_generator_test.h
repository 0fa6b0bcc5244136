// A PCL 5e generator writing into a recording channel, with a fresh
// TrueType pool and the font-number counter as a process that has just
// loaded the driver has them: the bench of the font download and text tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "classlib/cstring.h"
#include "fonts/ttflplnt.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl_font_record.h"
#include "pcl5e_test_support.h"
#include "platform/code_page_converter.h"
#include "winnt/os_factory_nt.h"

namespace pcl5etest {

class FontGeneratorTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = pcl::fontNumberCounter.load();
        pcl::fontNumberCounter.store(pcl::kFontNumberStart);
        GTTFontPool::destroySingleton();
        GTTFontPoolNT::createSingleton();
        generator = std::make_unique<GPcl5e>(RWCString("PCL"), nullptr, nullptr, 101);
        generator->setOutputChannel(&channel, 0);
    }
    void TearDown() override {
        generator->setOutputChannel(nullptr, 0);
        generator.reset();
        GTTFontPool::destroySingleton();
        GCodePageConverter::destroyInstance();
        pcl::fontNumberCounter.store(saved_);
    }
    // Switches the printer's universal font download on or off.
    void universal(int32_t on) {
        GPcl5eCapabilityFlags flags = generator->capabilities();
        flags.capFontDownload = on;
        generator->setCapabilities(flags);
    }
    // What the generator sent since the last call.
    std::string sent() {
        generator->flushStream();
        std::string out(channel.bytes().begin() + static_cast<std::ptrdiff_t>(taken_), channel.bytes().end());
        taken_ = channel.bytes().size();
        return out;
    }

    GOSFactoryNT factory;
    RecordingChannel channel;
    std::unique_ptr<GPcl5e> generator;
    std::size_t taken_ = 0;
    uint32_t saved_ = 0;
};

}  // namespace pcl5etest
