// ALSA writes its own error lines to standard error (eight of them when a
// machine has no sound card, whoever opens it: SDL's audio, the MIDI
// ports). The host says what it means in one line of its own instead.
#pragma once

namespace host {

// Sends libasound's error messages nowhere, for the rest of the process.
void alsa_errors_quiet();

}  // namespace host
