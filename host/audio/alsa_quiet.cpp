/*
 * Installs an empty handler in libasound, so every error message passed to it is discarded.
 */
#include "host/audio/alsa_quiet.h"

#include <alsa/asoundlib.h>

namespace host {

namespace {

void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void alsa_errors_quiet() {
    snd_lib_error_set_handler(ignore_alsa_error);
}

}  // namespace host
