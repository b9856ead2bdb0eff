#include "pc/bios/disk_bios.h"

#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint8_t kStatusOk = 0x00;
constexpr std::uint8_t kStatusBadFunction = 0x01;
constexpr std::uint8_t kStatusNotReady = 0x80;
constexpr std::uint8_t kFirstHardDisk = 0x80;
constexpr int kFloppyDrives = 2;

}  // namespace

void install_disk_bios(Machine& m, std::function<bool(int drive)> floppy_ready) {
    m.set_service(0x13, [&m, ready = std::move(floppy_ready)](Regs& r) {
        std::uint8_t status = kStatusOk;
        std::uint8_t drive = r.dl();
        bool hard = drive >= kFirstHardDisk;
        switch (r.ah()) {
            case 0x00:  // reset
            case 0x04:  // verify sectors
                if (!hard && (drive >= kFloppyDrives || !ready(drive))) status = kStatusNotReady;
                break;
            default:
                status = kStatusBadFunction;
                break;
        }
        // On success of a verify AL keeps the count asked for: all verified.
        r.set_ah(status);
        r.set_carry(status != kStatusOk);
        // A probe loop counts as waiting: its answer only changes when a
        // disk goes in.
        m.poll(0x1300'0000u | drive, status);
    });
}

}  // namespace pc
