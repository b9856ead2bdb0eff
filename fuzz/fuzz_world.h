// What every fuzz target runs on: a scratch folder of its own under the
// system's temporary folder (TMPDIR), removed at exit, and an emulated PC
// whose drives C: and D: and start folder are that folder, so that no input
// can make the code under test reach a host file outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "pc/machine_config.h"

namespace fuzz {

// Ends the run as a finding (abort) with a line naming what failed, when ok
// is false. libFuzzer keeps the input that did it; the unit tests fail.
void check(bool ok, const char* what);

// The scratch folder alone, for targets that need no PC.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& root() const { return root_; }
    void write(const std::string& name, std::string_view bytes) const;
    void write(const std::string& name, const std::uint8_t* data, std::size_t size) const;
    bool exists(const std::string& name) const;
    // Host names of the files in the folder.
    std::vector<std::string> names() const;
    // Removes every file in the folder.
    void clear() const;

  private:
    std::filesystem::path root_;
};

// A PC started in the scratch folder. Its machine is made current for as
// long as a Use lives, so targets can share a process with other machines
// (the unit tests).
class World {
  public:
    // adjust may change the configuration before the machine is built.
    explicit World(void (*adjust)(pc::MachineConfig&) = nullptr);

    const Scratch& scratch() const { return scratch_; }
    pc::Machine& machine() { return *machine_; }

    class Use {
      public:
        explicit Use(World& w) : current_(*w.machine_) {}

      private:
        pc::CurrentMachine current_;
    };

  private:
    Scratch scratch_;
    std::unique_ptr<pc::Machine> machine_;
};

// Splits fuzz input at each occurrence of sep (which is dropped).
std::vector<std::string_view> split(std::string_view text, char sep);

}  // namespace fuzz
