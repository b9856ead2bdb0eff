// The Abort answer to a critical DOS error goes straight to the program's
// shut-down. It is the program's one exception: critical_error_prompt throws
// AbortJump from inside the failed DOS call, the unwinding leaves DOS's
// critical-error context and the rest of the failed call, and main catches
// it where the command loop is run and carries on with the shut-down, which
// may make further DOS calls.
#pragma once

struct AbortJump {
    int value;
};

[[noreturn]] inline void abort_jump_take(int value) {
    throw AbortJump{value};
}
