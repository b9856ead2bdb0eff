// instmap on arbitrary INST.TXT (the names) and INST.DAT (the map): the
// program draws its screen from them, the first field is given 10 and the
// run ends with Esc or, saving the map, F10.
//
// Input: byte 0 holds the choices (bit 0: F10, bit 1: no INST.DAT, bit 2: no
// INST.TXT), byte 1 the length of INST.DAT, then INST.DAT, then INST.TXT.
#include <string>
#include <string_view>

#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "instmap/instmap.h"
#include "pc/cpu/scheduler.h"
#include "pc/dos/conio.h"
#include "pc/dos/rtl.h"
#include "pc/harness/key_names.h"
#include "pc/hw/keyboard.h"
#include "pc/pc.h"

namespace fuzz {
namespace {

// Machine time of the first key after the start: instmap has drawn its
// screen and waits in the first field by then.
constexpr pc::Time kFirstKey = pc::time_from_ms(500);
constexpr pc::Time kKeyGap = pc::time_from_ms(50);
// A run still going this long after its keys is a hang.
constexpr pc::Time kMostTime = pc::time_from_ms(20'000);

void key_at(pc::Machine& m, pc::Time t, const char* name) {
    m.scheduler().schedule(t, [&m, name] {
        m.note_work();
        m.keyboard().send(pc::stroke_bytes(*pc::parse_key(name)));
    });
}

}  // namespace

void instmap(const std::uint8_t* data, std::size_t size) {
    static World w([](pc::MachineConfig& c) {
        c.xms_kb = 0;
        c.mouse = false;
        c.sb_base = 0;
        c.mpu_base = 0;
    });
    World::Use use(w);
    pc::Machine& m = w.machine();
    m.set_console([](std::string_view) {});  // its messages are not looked at
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const unsigned choices = in.empty() ? 0 : static_cast<unsigned char>(in[0]);
    in.remove_prefix(in.empty() ? 0 : 1);
    const std::size_t map_bytes = in.empty() ? 0 : static_cast<unsigned char>(in[0]);
    in.remove_prefix(in.empty() ? 0 : 1);
    const std::string_view map = in.substr(0, map_bytes);
    in.remove_prefix(map.size());

    w.scratch().clear();
    if (!(choices & 2)) w.scratch().write("INST.DAT", map);
    if (!(choices & 4)) w.scratch().write("INST.TXT", in);

    const pc::Time start = m.now();
    key_at(m, start + kFirstKey, "1");
    key_at(m, start + kFirstKey + kKeyGap, "0");
    key_at(m, start + kFirstKey + 2 * kKeyGap, (choices & 1) ? "F10" : "Esc");
    const pc::Scheduler::Id guard = m.scheduler().schedule(start + kMostTime, [&m] {
        m.terminate(124, "instmap still running long after its last key");
    });
    std::string program = "C:\\INSTMAP.EXE";
    char* argv[] = {program.data(), nullptr};
    const int status = instmap_main(1, argv);
    m.scheduler().cancel(guard);
    // Let the keys left unused go by, so that none reaches the next run.
    while (m.now() < start + kFirstKey + 3 * kKeyGap) pc::relax();
    while (pc::kbhit()) pc::getch();

    check(status == 0 || status == 1, "instmap ends with 0 or 1");
    if (choices & 4) check(status == 1, "without INST.TXT instmap stops at once");
    if (status == 0 && (choices & 1)) {
        check(w.scratch().exists("INST.DAT"), "F10 saves the map");
    }
}

}  // namespace fuzz
