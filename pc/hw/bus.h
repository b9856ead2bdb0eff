// The I/O port bus. A device maps a range of ports and gets a handle that
// unmaps them again when it goes away. Unmapped ports read FFh and ignore
// writes, as an empty ISA bus does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pc {

class IoBus;

struct PortHandlers {
    std::function<std::uint8_t(std::uint16_t port)> in;
    std::function<void(std::uint16_t port, std::uint8_t value)> out;
};

class PortHandle {
  public:
    PortHandle() = default;
    PortHandle(IoBus* bus, int slot) : bus_(bus), slot_(slot) {}
    PortHandle(PortHandle&& o) noexcept : bus_(o.bus_), slot_(o.slot_) { o.bus_ = nullptr; }
    PortHandle& operator=(PortHandle&& o) noexcept;
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;
    ~PortHandle() { reset(); }
    void reset();
    explicit operator bool() const { return bus_ != nullptr; }

  private:
    IoBus* bus_ = nullptr;
    int slot_ = -1;
};

class IoBus {
  public:
    IoBus();
    // Maps ports first .. first + count - 1. A later mapping of the same port
    // hides an earlier one until it is unmapped.
    [[nodiscard]] PortHandle map(std::uint16_t first, std::uint16_t count, PortHandlers h);
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value);
    bool mapped(std::uint16_t port) const { return table_[port] >= 0; }

  private:
    friend class PortHandle;
    struct Mapping {
        std::uint16_t first = 0, count = 0;
        PortHandlers h;
        bool live = false;
    };
    void unmap(int slot);
    void rebuild(std::uint16_t first, std::uint16_t count);
    std::vector<Mapping> maps_;
    std::vector<int> table_;  // port -> mapping slot, -1 when unmapped
};

}  // namespace pc
