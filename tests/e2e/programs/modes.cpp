/*
 * Maps mode names to functions. The map is a function-local static, built on first use, so
 * registrations during static initialisation find it ready whatever the file order.
 */
#include "modes.h"

#include <map>

namespace testprog {

namespace {
std::map<std::string, ModeFn>& table() {
    static std::map<std::string, ModeFn> t;
    return t;
}
}  // namespace

bool register_mode(const char* name, ModeFn fn) {
    table()[name] = fn;
    return true;
}

ModeFn find_mode(const std::string& name) {
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second;
}

}  // namespace testprog
