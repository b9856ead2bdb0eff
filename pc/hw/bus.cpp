/*
 * Routes port accesses through a table with one entry for each of the 65536 ports, holding the
 * slot of the mapping that answers, or -1. Mapping a range overwrites its entries; resetting or
 * destroying the handle unmaps the slot and looks up the next owner of each port. Slots index
 * maps_, which never shrinks, so a handle's slot stays valid.
 */
#include "pc/hw/bus.h"

namespace pc {

PortHandle& PortHandle::operator=(PortHandle&& o) noexcept {
    if (this != &o) {
        reset();
        bus_ = o.bus_;
        slot_ = o.slot_;
        o.bus_ = nullptr;
    }
    return *this;
}

void PortHandle::reset() {
    if (bus_) bus_->unmap(slot_);
    bus_ = nullptr;
}

IoBus::IoBus() : table_(0x10000, -1) {}

PortHandle IoBus::map(std::uint16_t first, std::uint16_t count, PortHandlers h) {
    int slot = static_cast<int>(maps_.size());
    maps_.push_back(Mapping{first, count, std::move(h), true});
    // Computed as unsigned, so first = FFFFh with count 2 stops after port FFFFh instead of
    // wrapping to port 0.
    for (unsigned p = first; p < static_cast<unsigned>(first) + count && p < 0x10000; ++p)
        table_[p] = slot;
    return PortHandle(this, slot);
}

void IoBus::unmap(int slot) {
    Mapping& m = maps_[static_cast<std::size_t>(slot)];
    m.live = false;
    m.h = {};
    rebuild(m.first, m.count);
}

void IoBus::rebuild(std::uint16_t first, std::uint16_t count) {
    for (unsigned p = first; p < static_cast<unsigned>(first) + count && p < 0x10000; ++p) {
        table_[p] = -1;
        // Searched from the newest slot down: if slots 0 and 1 both cover port 60h, unmapping 1
        // gives the port back to 0.
        for (int s = static_cast<int>(maps_.size()) - 1; s >= 0; --s) {
            const Mapping& m = maps_[static_cast<std::size_t>(s)];
            if (m.live && p >= m.first && p < static_cast<unsigned>(m.first) + m.count) {
                table_[p] = s;
                break;
            }
        }
    }
}

std::uint8_t IoBus::in(std::uint16_t port) {
    int s = table_[port];
    if (s < 0) return 0xFF;
    auto& h = maps_[static_cast<std::size_t>(s)].h;
    return h.in ? h.in(port) : 0xFF;
}

void IoBus::out(std::uint16_t port, std::uint8_t value) {
    int s = table_[port];
    if (s < 0) return;
    auto& h = maps_[static_cast<std::size_t>(s)].h;
    if (h.out) h.out(port, value);
}

}  // namespace pc
