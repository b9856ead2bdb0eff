// Every fuzz target over its seed corpus (fuzz/corpus/NAME) and every input
// it ever failed on (fuzz/regressions/NAME, each file named after the fault
// it showed), in the normal build: a fault that comes back ends the test
// with the target's check message (or a sanitizer report in the sanitizer
// build). Each target also runs on an empty input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzRegressionTest : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzRegressionTest, CorpusAndKeptInputsPassTheTargetsChecks) {
    const fuzz::Target& target = GetParam();
    const fs::path root(ZELTAN_FUZZ_DIR);
    std::vector<fs::path> inputs = files_in(root / "corpus" / target.name);
    EXPECT_FALSE(inputs.empty()) << "no seed corpus for " << target.name;
    const std::vector<fs::path> kept = files_in(root / "regressions" / target.name);
    inputs.insert(inputs.end(), kept.begin(), kept.end());
    target.run(nullptr, 0);
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        const std::vector<std::uint8_t> data = bytes_of(input);
        target.run(data.data(), data.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest, ::testing::ValuesIn(fuzz::kTargets),
                         [](const ::testing::TestParamInfo<fuzz::Target>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
