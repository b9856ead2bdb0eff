// What the benchmarks that run the player itself share: which build they
// run, a folder of their own, and the song they play.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

// ZELTAN_BENCH_PLAYER names another build of the player to measure (an
// older one, to see what a change gained); by default, this build's.
std::string player_path();

// A new empty folder in the temporary folder, named `prefix` and the
// process id so that DOS names it as it is (8.3, no alias): a playlist
// written there keeps its DOS path.
std::filesystem::path fresh_folder(const std::string& prefix);

// A minute of sixteenth notes at 120 beats a minute, eight tracks of a
// channel each taking turns, each note held for two beats: every track's
// meter on the panel, and the notes, move all the time.
std::string dense_song();

}  // namespace bench
