/*
 * Turns script commands into a time-ordered list of actions and keeps one scheduler event pending
 * for the next of them. Each event takes one action, arms the following one and then runs its own,
 * until next_ reaches the end of the list. Keys become bytes for the keyboard controller, pointer
 * commands go to the mouse driver if the machine has one, and the rest go to the hooks.
 */
#include "pc/harness/script_player.h"

#include <algorithm>

#include "pc/drivers/mouse.h"
#include "pc/hw/keyboard.h"
#include "pc/machine.h"

namespace pc {

namespace {
constexpr int kLeftButton = 0;
}  // namespace

ScriptPlayer::ScriptPlayer(Machine& m, std::vector<ScriptCommand> commands, ScriptHooks hooks)
    : m_(m), commands_(std::move(commands)), hooks_(std::move(hooks)) {
    actions_.reserve(commands_.size());
    for (const auto& c : commands_) {
        // Actions point into commands_, so that vector must not change once this loop has run.
        actions_.push_back({c.at, &c, false});
        // A click at 2 s gives two actions, the press at 2 s and the release 50 ms later, so a
        // line at 2.01 s runs between them.
        if (c.kind == ScriptKind::click) actions_.push_back({c.at + kClickHold, &c, true});
    }
    // A click's release may fall after later lines; ties keep script order.
    std::stable_sort(actions_.begin(), actions_.end(),
                     [](const Action& a, const Action& b) { return a.at < b.at; });
    arm();
}

ScriptPlayer::~ScriptPlayer() {
    // The pending callback captures this, so it must not outlive the player.
    if (armed_) m_.scheduler().cancel(event_);
}

void ScriptPlayer::arm() {
    if (finished()) return;
    armed_ = true;
    event_ = m_.scheduler().schedule(actions_[next_].at, [this] {
        armed_ = false;
        fire();
    });
}

void ScriptPlayer::fire() {
    m_.note_work();
    // The next action is armed first, so an action that ends the run (by
    // unwinding out of here) leaves the player consistent. One scheduled
    // at the same time runs in this same pass of the scheduler.
    const Action& a = actions_[next_++];
    arm();
    run(a);
}

void ScriptPlayer::run(const Action& a) {
    const ScriptCommand& c = *a.cmd;
    MouseDriver* mouse = m_.mouse();
    // A release carries the click's own command, whose kind is still click; without this early
    // return the switch would press the button again.
    if (a.click_release) {
        if (mouse) mouse->host_button(kLeftButton, false);
        return;
    }
    switch (c.kind) {
        case ScriptKind::key:
        case ScriptKind::type: {
            std::vector<std::uint8_t> bytes;
            for (const auto& chord : c.chords) {
                auto b = stroke_bytes(chord);
                bytes.insert(bytes.end(), b.begin(), b.end());
            }
            m_.keyboard().send(bytes);
            return;
        }
        case ScriptKind::press:
            m_.keyboard().send(press_bytes(c.chords.at(0)));
            return;
        case ScriptKind::release:
            m_.keyboard().send(release_bytes(c.chords.at(0)));
            return;
        case ScriptKind::move:
            if (mouse) mouse->host_move(c.x, c.y);
            return;
        case ScriptKind::down:
        case ScriptKind::up:
            if (mouse) mouse->host_button(kLeftButton, c.kind == ScriptKind::down);
            return;
        case ScriptKind::click:
            if (mouse) {
                mouse->host_move(c.x, c.y);
                mouse->host_button(kLeftButton, true);
            }
            return;
        case ScriptKind::midi:
            if (hooks_.midi) hooks_.midi(c.bytes);
            return;
        case ScriptKind::disk:
            if (hooks_.disk) hooks_.disk(c.drive, c.path);
            return;
        case ScriptKind::shot:
            if (hooks_.shot) hooks_.shot(c.path);
            return;
    }
}

}  // namespace pc
