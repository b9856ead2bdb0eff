// PUNTERO.ICO as cursor_load reads it: any file must load (1) and leave the
// pointer image, fully transparent when the picture does not lie inside it.
#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "gfx/pointer.h"

namespace fuzz {

void pointer_icon(const std::uint8_t* data, std::size_t size) {
    static World w;
    World::Use use(w);
    w.scratch().write("PUNTERO.ICO", data, size);
    pointer_reset();
    check(cursor_load("PUNTERO.ICO", 3, 4) == 1, "an icon file that opens loads");
    cursor_show();
    cursor_hide();
}

}  // namespace fuzz
