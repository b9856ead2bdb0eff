// The build as a user configures it, by the README's recipe: optimised
// without a build type asked for, warnings not made errors, and without the
// tests nothing of their libraries looked for. Configure steps only (a few
// seconds each); scripts/test builds the trees themselves with each
// compiler.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "../unit/temp_dir.h"
#include "run_program.h"

namespace {

using testing_e2e::read_file;
using testing_e2e::run_program;
using testing_e2e::RunResult;

struct ConfigureCase {
    std::vector<std::string> options;
    std::string build_type;  // as the cache holds it
};

void PrintTo(const ConfigureCase& c, std::ostream* os) {
    *os << (c.options.empty() ? "no build type" : c.build_type);
}

std::string case_name(const ::testing::TestParamInfo<ConfigureCase>& info) {
    return info.param.options.empty() ? "NoBuildType" : info.param.build_type;
}

class BuildTest : public ::testing::TestWithParam<ConfigureCase> {
  protected:
    testing_pc::TempDir dir_;
};

TEST_P(BuildTest, ProgramsAloneNeedNoTestLibraries) {
    const std::filesystem::path build = dir_.path() / "build";
    std::vector<std::string> args = {
        "-S", ZELTAN_SOURCE_DIR, "-B", build.string(), "-DBUILD_TESTING=OFF",
        // As on a machine without them.
        "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
        "-DCMAKE_DISABLE_FIND_PACKAGE_X11=ON"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    RunResult r = run_program(CMAKE_PATH, args, {}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string cache = read_file(build / "CMakeCache.txt");
    EXPECT_NE(cache.find("\nCMAKE_BUILD_TYPE:STRING=" + GetParam().build_type + "\n"),
              std::string::npos);
    EXPECT_NE(cache.find("\nZELTAN_WERROR:BOOL=OFF\n"), std::string::npos);
    // Neither the AdPlug reference nor the test trees are configured.
    EXPECT_EQ(cache.find("ADPLUG"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(build / "tests"));
    EXPECT_FALSE(std::filesystem::exists(build / "bench"));
}

INSTANTIATE_TEST_SUITE_P(BuildTypes, BuildTest,
                         ::testing::Values(ConfigureCase{{}, "RelWithDebInfo"},
                                           ConfigureCase{{"-DCMAKE_BUILD_TYPE=Release"}, "Release"},
                                           ConfigureCase{{"-DCMAKE_BUILD_TYPE=Debug"}, "Debug"}),
                         case_name);

}  // namespace
