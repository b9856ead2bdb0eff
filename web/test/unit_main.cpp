// The unit tests' main in the web build. Tests that need what WebAssembly
// under node does not have are left out by name, each with its reason
// printed, so no test is skipped silently; tests that need a host tool or
// file skip themselves as they do natively. --shard=I/N runs the I-th of N parts (GoogleTest's
// own sharding reads environment variables, which node does not pass in).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Skip {
    const char* pattern;
    const char* reason;
};

constexpr Skip kSkips[] = {
    {"DosProcessTest.*", "starts host processes, which WebAssembly has not"},
    {"SongTest.RealSongsAgreeInBothModesAndWithMidicsv", "runs the host's midicsv"},
    {"AudioSetupTest.NoAudioDeviceFallsBackToSilenceWithAMessage",
     "the web build's sound ring always opens"},
    {"AudioSetupTest.DiskDriverIsACardWhoseUnderrunsAreReported", "SDL's disk driver: no SDL here"},
    {"AudioSetupTest.WavFileThatCannotBeMadeFallsBackToSilence",
     "GoogleTest cannot capture stderr under node"},
    {"DosFsTest.SearchGivesDosTimeOfHostFile",
     "utime() under node stores no usable file time to read back"},
    {"DosShellCommand.ExecutableOnPathLooksAlongPath", "node passes no PATH in"},
    {"Rates/MidiSynthRates.NoteOnSoundsWithinTwoMillisecondsOfItsMachineTime/0",
     "at 44100 Hz the piano of TimGM6mb, the SoundFont here, sounds 2.3 ms after its note-on "
     "(the native synth gives the same onset with it); the bound is set for FluidR3"},
    {"Bounds/ScriptLimits.AreEnforcedWhileReading/pipe*",
     "a named pipe under node does not wait for its writer: the reader meets its end at once"},
    {"DosFsTest.OwnFilesOnlyWritesAndRemovesTheRunsOwnFiles",
     "the file system under node makes no hard links"},
    {"DosReplaceTest.FailedCloseReturnsEofWithTheHostReason:"
     "Kinds/SafeReplaceTest.FailedWriteLeavesTheOldFileAndNothingElse/*:"
     "SongTest.TrackFileTheDiskDoesNotTakeGivesCode6AndSaysWhy",
     "no file size limit (setrlimit) under node to stand in for a full disk"},
    {"DosReplaceTest.KillBeforeTheCloseLeavesTheOldFile",
     "starts a host process, which WebAssembly has not"},
};

// Takes --shard=I/N out of the arguments; returns false when it is malformed.
bool take_shard(int& argc, char** argv) {
    constexpr std::string_view kFlag = "--shard=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, kFlag.size()) != kFlag) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string value(arg.substr(kFlag.size()));
        unsigned index = 0;
        unsigned total = 0;
        char end = 0;
        if (std::sscanf(value.c_str(), "%u/%u%c", &index, &total, &end) != 2 || index >= total) {
            return false;
        }
        ::setenv("GTEST_SHARD_INDEX", std::to_string(index).c_str(), 1);
        ::setenv("GTEST_TOTAL_SHARDS", std::to_string(total).c_str(), 1);
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!take_shard(argc, argv)) {
        std::fprintf(stderr, "unit_tests: --shard takes INDEX/TOTAL, INDEX below TOTAL\n");
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    std::string filter = GTEST_FLAG_GET(filter);
    bool negative = filter.find('-') != std::string::npos;
    for (const Skip& skip : kSkips) {
        filter += negative ? ":" : "-";
        negative = true;
        filter += skip.pattern;
        std::printf("skipped here: %s: %s\n", skip.pattern, skip.reason);
    }
    GTEST_FLAG_SET(filter, filter);
    return RUN_ALL_TESTS();
}
