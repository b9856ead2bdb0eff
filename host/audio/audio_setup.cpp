#include "host/audio/audio_setup.h"

#include <cstdio>

#include "host/audio/audio_device.h"
#include "host/audio/opl2_source.h"
#include "host/audio/speaker_source.h"
#include "pc/machine.h"

namespace host {

AudioSetup::AudioSetup(pc::Machine& m, const Settings& settings, std::string program)
    : program_(std::move(program)), wants_file_(settings.audio == AudioKind::wav) {
    std::string why;
    if (settings.audio == AudioKind::device) {
        auto device = std::make_unique<DeferredDeviceSink>(rate_);
        device_ = device.get();
        sink_ = std::move(device);
    } else {
        sink_ = make_audio_sink(settings.audio, settings.audio_file, rate_, why);
    }
    const bool heard = sink_ && settings.audio != AudioKind::none;
    if (!sink_) {
        file_failed_ = wants_file_;
        say_silent(why);
        rate_ = 48000;
        sink_ = make_audio_sink(AudioKind::none, "", rate_, why);
    }
    // Sound that goes nowhere is not mixed at all: no mixer, and every
    // source is told it is unheard.
    if (heard) mixer_ = std::make_unique<Mixer>(m, *sink_, rate_);
    add_source(std::make_unique<SpeakerSource>(m.speaker()));
    add_source(std::make_unique<Opl2Source>(m.opl2()));
}

AudioSetup::~AudioSetup() {
    finish();
}

void AudioSetup::open_device() {
    if (!device_ || device_->tried()) return;
    std::string why;
    if (device_->open(why)) return;
    say_silent(why);
    // The card plays nothing: nothing is mixed for it from here on.
    mixer_.reset();
    for (AudioSource* source : mixed_) source->unheard();
    mixed_.clear();
}

void AudioSetup::say_silent(const std::string& why) const {
    std::fprintf(stderr, "%s: %s: the run is silent\n", program_.c_str(), why.c_str());
}

void AudioSetup::add_source(std::unique_ptr<AudioSource> source) {
    mix(*source);
    sources_.push_back(std::move(source));
}

void AudioSetup::mix(AudioSource& source) {
    if (mixer_) {
        mixer_->add_source(source);
        mixed_.push_back(&source);
    } else {
        source.unheard();
    }
}

void AudioSetup::flush() {
    if (flushed_) return;
    flushed_ = true;
    if (mixer_) mixer_->flush();
}

void AudioSetup::finish() {
    if (finished_) return;
    finished_ = true;
    flush();
    sink_->close();
    for (const std::string& line : sink_->problems()) {
        std::fprintf(stderr, "%s: %s\n", program_.c_str(), line.c_str());
        // A WAV sink's problems are its write errors; a device's are underruns.
        if (wants_file_) file_failed_ = true;
    }
}

}  // namespace host
