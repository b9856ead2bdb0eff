// The entry point of one fuzz executable: ZELTAN_FUZZ_TARGET names the
// function of targets.h it runs.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ZELTAN_FUZZ_TARGET(data, size);
    return 0;
}
