/*
 * Decodes a MIDI file from a buffered byte stream into headers and single track events. Bytes come
 * through smf_getc, the only place that refills the buffer, while skip moves position straight
 * over bytes already held. The calls must follow the file's order: open, file header, then each
 * track's header and its events. Nothing here holds the events to the track length, and
 * smf_running carries over from one event to the next.
 */
#include "song/smf_reader.h"

#include <cstring>

smf_running_status smf_running = {0, 0};

namespace {

constexpr std::uint8_t kSysexStart = 0xF0;
constexpr std::uint8_t kSysexContinue = 0xF7;
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kMetaText = 0x01;
constexpr std::uint8_t kMetaInstrumentName = 0x04;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr std::uint8_t kMetaKeySignature = 0x59;
constexpr std::uint32_t kHeaderLength = 6;

// Past the end kSmfEof turns into FFh, which a file may also hold, so loops test s->eof as well.
std::uint8_t read_byte(smf_stream* s) {
    return static_cast<std::uint8_t>(smf_getc(s));
}

void skip(smf_stream* s, std::uint32_t n) {
    while (n > 0 && !s->eof) {
        std::uint32_t in_buffer = s->filled - s->position;
        // smf_getc refills the buffer and consumes one byte, hence the --n; at the end of the file
        // it sets eof, which ends the loop however large n still is.
        if (in_buffer == 0) {
            smf_getc(s);
            --n;
            continue;
        }
        std::uint32_t step = n < in_buffer ? n : in_buffer;
        s->position += step;
        n -= step;
    }
}

// A negative division holds minus the frame rate in its high byte and the ticks per frame in its
// low byte: E728h is 25 frames of 40 ticks.
bool division_times(std::int16_t division) {
    if (division > 0) return true;
    if (division == 0) return false;
    auto frames = static_cast<std::int8_t>(static_cast<std::uint16_t>(division) >> 8);
    return frames != 0 && (division & 0xFF) != 0;
}

}  // namespace

void smf_reset() {
    smf_running = {0, 0};
}

int smf_open(smf_stream* s, const char* path) {
    s->file = pc::fopen(path, "rb");
    s->position = s->filled = 0;
    s->eof = 0;
    return s->file != nullptr ? 1 : 0;
}

void smf_close(smf_stream* s) {
    if (s->file != nullptr) pc::fclose(s->file);
    s->file = nullptr;
}

int smf_getc(smf_stream* s) {
    // Equal values mean a fresh or used-up buffer. A short read is not yet the end; a read of 0
    // bytes sets eof, which stays set until a rewind or a new open.
    if (s->position == s->filled) {
        if (s->eof || s->file == nullptr) {
            s->eof = 1;
            return kSmfEof;
        }
        s->filled = static_cast<std::uint32_t>(pc::fread(s->buffer, 1, sizeof s->buffer, s->file));
        s->position = 0;
        if (s->filled == 0) {
            s->eof = 1;
            return kSmfEof;
        }
    }
    return s->buffer[s->position++];
}

int smf_eof(const smf_stream* s) {
    return s->eof;
}

void smf_rewind(smf_stream* s) {
    if (s->file != nullptr) pc::fseek(s->file, 0, pc::kSeekSet);
    s->position = s->filled = 0;
    s->eof = 0;
}

int smf_match_tag(const char* tag, smf_stream* s) {
    for (; *tag != '\0'; ++tag)
        if (smf_getc(s) != static_cast<std::uint8_t>(*tag)) return 0;
    return 1;
}

std::uint32_t be32_from_bytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return (static_cast<std::uint32_t>(b0) << 24) | (static_cast<std::uint32_t>(b1) << 16) |
           (static_cast<std::uint32_t>(b2) << 8) | b3;
}

std::uint32_t smf_read_be32(smf_stream* s) {
    // The bytes are read in separate declarations because C++ does not fix the order in which
    // function arguments are evaluated.
    std::uint8_t b0 = read_byte(s), b1 = read_byte(s), b2 = read_byte(s);
    return be32_from_bytes(b0, b1, b2, read_byte(s));
}

std::uint16_t smf_read_be16(smf_stream* s) {
    std::uint8_t hi = read_byte(s);
    return static_cast<std::uint16_t>((hi << 8) | read_byte(s));
}

std::uint32_t smf_read_vlq(smf_stream* s) {
    std::uint8_t b = read_byte(s);
    if ((b & 0x80) == 0) return b;
    std::uint32_t value = b & 0x7Fu;
    // 81h 48h gives (1 << 7) + 48h = 200. Without the eof test, the FFh read past the end has bit
    // 7 set and would keep the loop going.
    do {
        b = read_byte(s);
        value = (value << 7) + (b & 0x7Fu);
    } while ((b & 0x80) != 0 && !s->eof);
    return value;
}

int smf_read_header(std::uint16_t* format, std::uint16_t* tracks, std::int16_t* division,
                    smf_stream* s) {
    if (!smf_match_tag("MThd", s)) return 0;
    std::uint32_t length = smf_read_be32(s);
    *format = smf_read_be16(s);
    *tracks = smf_read_be16(s);
    *division = static_cast<std::int16_t>(smf_read_be16(s));
    // The length test also keeps the subtraction below from wrapping round.
    if (length < kHeaderLength || !division_times(*division)) return 0;
    skip(s, length - kHeaderLength);
    return 1;
}

int smf_read_track_header(std::uint32_t* length, smf_stream* s) {
    if (!smf_match_tag("MTrk", s)) return 0;
    *length = smf_read_be32(s);
    return 1;
}

void smf_read_event(int* kind, char* text, std::uint8_t* message, std::uint32_t* delta,
                    std::uint8_t* meta, smf_stream* s) {
    *delta = smf_read_vlq(s);
    // Past the end of the file this and the type byte read as FFh, which yields EV_META_OTHER, so
    // a caller needs smf_eof to stop.
    std::uint8_t b = read_byte(s);
    if (b == kSysexStart || b == kSysexContinue) {
        if (b == kSysexStart) smf_running.on = 0;
        skip(s, smf_read_vlq(s));
        *kind = EV_SYSEX;
        return;
    }
    if (b == kMeta) {
        smf_running.on = 0;
        std::uint8_t type = read_byte(s);
        if (type >= kMetaText && type <= kMetaInstrumentName) {
            std::uint32_t length = smf_read_vlq(s);
            std::uint32_t i = 0;
            for (; i < length && !s->eof; ++i) {
                std::uint8_t c = read_byte(s);
                // Characters past the 79th are still read, so that the stream ends up at the next
                // event.
                if (i < kSmfTextBytes - 1) text[i] = static_cast<char>(c);
            }
            text[length < kSmfTextBytes - 1 ? length : kSmfTextBytes - 1] = '\0';
            *kind = type - 1;
        } else if (type == kMetaEndOfTrack) {
            read_byte(s);
            *kind = EV_END_OF_TRACK;
        } else if (type == kMetaTempo || type == kMetaTimeSignature || type == kMetaKeySignature) {
            // The length is taken as one byte, not as a variable-length quantity; data beyond
            // kSmfMetaBytes is read but dropped.
            std::uint8_t n = read_byte(s);
            for (int i = 0; i < n && !s->eof; ++i) {
                std::uint8_t c = read_byte(s);
                if (i < kSmfMetaBytes) meta[i] = c;
            }
            *kind = type == kMetaTempo           ? EV_TEMPO
                    : type == kMetaTimeSignature ? EV_TIME_SIGNATURE
                                                 : EV_KEY_SIGNATURE;
        } else {
            skip(s, smf_read_vlq(s));
            *kind = EV_META_OTHER;
        }
        return;
    }
    std::uint8_t status;
    bool have_data1 = false;
    if (b < 0x80) {
        if (!smf_running.on) {
            *kind = EV_STRAY;
            return;
        }
        status = smf_running.status;
        have_data1 = true;
    } else {
        // Clearing the flag makes the code below save the new status. For F1h to F6h and F8h to
        // FEh it stays clear, so an event that then starts with a data byte is stray.
        smf_running.on = 0;
        status = b;
    }
    const int nibble = status >> 4;
    if (nibble == 0xF) {
        read_byte(s);
        *kind = EV_STRAY;
        return;
    }
    message[0] = status;
    message[1] = have_data1 ? b : read_byte(s);
    // Program change and channel pressure carry one data byte; reading a second would eat into the
    // next delta time.
    const bool two_bytes = nibble == 0xC || nibble == 0xD;
    message[2] = two_bytes ? 0 : read_byte(s);
    *kind = nibble + 2;
    if (!smf_running.on) {
        smf_running.on = 1;
        smf_running.status = status;
    }
    if (nibble == 0x9 && message[2] == 0) *kind = EV_NOTE_OFF;
}

long double smf_ticks_to_seconds(std::uint32_t ticks, std::int16_t division, std::uint32_t tempo) {
    if (!division_times(division)) return 0.0L;
    // 192 ticks at division 96 and tempo 500000 give 192 x 500000 / (96 x 1000000) = 1 second.
    if (division > 0)
        return static_cast<long double>(ticks) * static_cast<long double>(tempo) /
               (static_cast<long double>(division) * 1000000.0L);
    int frames = -static_cast<std::int8_t>(static_cast<std::uint16_t>(division) >> 8);
    int per_frame = division & 0xFF;
    return static_cast<long double>(ticks) / (static_cast<long double>(frames) * per_frame);
}
