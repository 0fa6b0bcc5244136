// The fuzz corpora replayed: every file of fuzz/corpus/<target>/ runs
// through its target (the same code the libFuzzer programs run), in the
// normal and the sanitizer build, so a crash once found and kept as a
// corpus file stays fixed. The targets check the driver heap themselves;
// here every target must have a corpus and the engine's blocks must all be
// given back.
#include "fuzz_target.h"

#include "engine/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kExpectedTargets[] = {"object_stream", "printer_data", "job_description", "model_description",
                                        "settings_codec", "devmode",       "lzw_decode",      "rle_expand",
                                        "truetype",       "on_disk_store",   "font_list",       "devmode_settings",
                                        "type42_layout",  "type1_outline",   "type3_glyph",     "stored_files"};

std::vector<uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, EveryCorpusFileRunsThroughItsTarget) {
    const std::vector<qvfuzz::Target>& targets = qvfuzz::replayTargets();
    const auto target = std::find_if(targets.begin(), targets.end(),
                                     [&](const qvfuzz::Target& t) { return GetParam() == t.name; });
    ASSERT_NE(target, targets.end()) << "the target is linked into the replay";
    // QV_FUZZ_CORPUS names another corpus root (a finding's folder, say).
    const char* root = std::getenv("QV_FUZZ_CORPUS");
    const fs::path folder = fs::path(root && *root ? root : QV_FUZZ_CORPUS_DIR) / GetParam();
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "every target has a seed corpus";

    qvfuzz::ensureRuntime();
    QVEng_SetDebugOutput(0);  // damaged input is reported on the debug output
    // An empty input first: what a target makes once and keeps until the run
    // time stops (a device, a template printer) is not a leak of an input.
    const uint8_t none = 0;
    EXPECT_EQ(target->run(&none, 0), 0);
    const int64_t engineBlocks = QVEng_LiveAllocations();
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::vector<uint8_t> bytes = readAll(file);
        EXPECT_EQ(target->run(bytes.data(), bytes.size()), 0);
    }
    EXPECT_EQ(QVEng_LiveAllocations(), engineBlocks) << "every engine block is given back";
    QVEng_SetDebugOutput(1);
}

TEST(Replay, EveryTargetIsLinked) {
    EXPECT_EQ(qvfuzz::replayTargets().size(), std::size(kExpectedTargets));
}

INSTANTIATE_TEST_SUITE_P(Corpora, Replay, ::testing::ValuesIn(std::vector<std::string>(
                                              std::begin(kExpectedTargets), std::end(kExpectedTargets))),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
