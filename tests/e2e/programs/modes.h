// More modes of the test program, each in a file of its own: a file
// registers its modes with a static TESTPROG_MODE(name, function).
#pragma once

#include <string>

namespace testprog {

using ModeFn = int (*)(int argc, char** argv);

bool register_mode(const char* name, ModeFn fn);
ModeFn find_mode(const std::string& name);

}  // namespace testprog

#define TESTPROG_MODE_CAT2(a, b) a##b
#define TESTPROG_MODE_CAT(a, b) TESTPROG_MODE_CAT2(a, b)
#define TESTPROG_MODE(name, fn)                                     \
    static const bool TESTPROG_MODE_CAT(testprog_mode_, __LINE__) = \
        testprog::register_mode(name, fn)
