/*
 * Reads a MIDI file track by track, turns its channel messages into records and leaves them in
 * playing order with their delays filled in. Conventional memory takes each event straight into a
 * sorted linked list; with XMS a counting pass sizes the block, then events reach the store
 * directly or through one file per track and a merge. Tempo events collect in their own list,
 * which the timing pass uses once the order is final. The event globals, insert cursor and track
 * write buffer are shared, so one load must end before another begins.
 */
#include "song/song_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "shell/message_line.h"
#include "shell/program_state.h"
#include "song/smf_reader.h"
#include "song/xms_store.h"

namespace {

// The song part of the main window.
constexpr int kFormatX = 382, kFieldY = 30;
constexpr int kSongNameX = 91;
constexpr int kSongNameBox[4] = {89, 30, 309, 45};
constexpr int kFormatBox[4] = {381, 30, 390, 45};
constexpr int kTempoX = 453;
constexpr int kTempoBox[4] = {452, 30, 477, 45};
constexpr int kTrackLeftX = 99, kTrackRightX = 419;
constexpr int kTrackFirstY = 107, kTrackPitch = 23;
constexpr int kTrackFieldWidth = 184, kTrackFieldHeight = 15;
constexpr int kRowsPerColumn = 9;
constexpr int kSongNameChars = 27;
constexpr int kTrackNameChars = 23;
constexpr int kChannels = 16;
constexpr std::uint8_t kDataBits = 0x7F;  // a MIDI data byte

constexpr const char* kLoadingText = "Loading...  please wait...";
constexpr const char* kTrackFileFormat = "TRACK%d";
constexpr const char* kLongTrackFileFormat = "TRK%05u";
constexpr std::uint32_t kFirstLongTrackFile = 1000;
constexpr std::uint32_t kMostTrackFiles = 65535;

// Merge candidates start above every possible time.
constexpr std::uint32_t kNoTime = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kMaxDelay = 0xFFFF;

// The node inserted last, where the next search of the same track starts. It points into the list,
// so whatever frees the list must also clear it.
event_node* insert_cursor = nullptr;
smf_stream load_stream;

// The write buffer of the temporary track file being written.
pc::File* track_file = nullptr;
song_event track_buffer[kTrackBufferRecords];
// Records waiting in track_buffer; they all belong to track_file, because a change of file flushes
// first.
std::uint32_t track_buffered = 0;

void show_value(const char* text, int x, int y) {
    cursor_hide();
    draw_text(text, x, y, kColourValue, kColourBlack, WriteOp::replace);
    cursor_show();
}

void clear_box(int x1, int y1, int x2, int y2) {
    cursor_hide();
    fill_box(x1, y1, x2, y2, kColourBlack);
    cursor_show();
}

int row_x(int row) {
    return row <= 8 ? kTrackLeftX : kTrackRightX;
}
// Rows 0 to 8 fill the left column and 9 to 17 the right. Row 10 gives 10 % 9 = 1, so y is 1 * 23
// + 107 = 130, beside row 1.
int row_y(int row) {
    return (row % kRowsPerColumn) * kTrackPitch + kTrackFirstY;
}

void clear_rows(int first) {
    // A negative start counts as row 0; load_song passes -1 for a format 0 file without stored
    // events.
    for (int i = first < 0 ? 0 : first; i < kSongRows; ++i)
        clear_box(row_x(i), row_y(i), row_x(i) + kTrackFieldWidth, row_y(i) + kTrackFieldHeight);
}

// After a failed load the song part of the window shows nothing, so that no
// name, format or tempo of the song loaded before stands beside the new
// file's name.
void clear_song_fields() {
    clear_box(kFormatBox[0], kFormatBox[1], kFormatBox[2], kFormatBox[3]);
    clear_box(kSongNameBox[0], kSongNameBox[1], kSongNameBox[2], kSongNameBox[3]);
    clear_box(kTempoBox[0], kTempoBox[1], kTempoBox[2], kTempoBox[3]);
    clear_rows(0);
}

// Numbers start at 1, as in track_file_name. The files must be closed by now.
void remove_track_files(std::uint32_t n) {
    char name[kTrackFileNameBytes];
    for (std::uint32_t i = 1; i <= n; ++i) {
        track_file_name(name, sizeof name, i);
        pc::remove(name);
    }
}

void store_message(song_event& e, const std::uint8_t* message, std::uint32_t time,
                   std::uint8_t track, std::uint8_t length) {
    // The delays are left alone here: in current_xms_record they keep old values until the timing
    // pass overwrites them. The bytes are reversed, so 90 3C 40 is stored as 40 3C 90, and the
    // two-byte C0 05 as 05 C0 00.
    e.time = time;
    e.track = track;
    e.length = length;
    if (length == 2) {
        e.message[0] = message[1];
        e.message[1] = message[0];
        e.message[2] = 0;
    } else {
        e.message[0] = message[2];
        e.message[1] = message[1];
        e.message[2] = message[0];
    }
}

bool is_channel_event(int kind) {
    // Relies on the channel message kinds being numbered consecutively from note off to pitch
    // bend.
    return kind >= EV_NOTE_OFF && kind <= EV_PITCH_BEND;
}

// The XMS first pass: counts the events that will be stored, and the
// tracks with such events.
void count_events(smf_stream* s, int ipc, std::uint32_t* tracks_with_events) {
    char text[kSmfTextBytes];
    std::uint8_t message[3], meta[kSmfMetaBytes];
    std::uint32_t length = 0, delta = 0;
    *tracks_with_events = 0;
    event_count = 0;
    while (!smf_eof(s) && smf_read_track_header(&length, s)) {
        bool first = true;
        for (;;) {
            int kind = EV_STRAY;
            smf_read_event(&kind, text, message, &delta, meta, s);
            // The end of the file is tested before counting, as in load_song, so that a truncated
            // last event is neither counted nor stored.
            if (smf_eof(s) || kind == EV_END_OF_TRACK) break;
            // This filter has to accept exactly the events that load_song stores. The XMS block is
            // sized from the count, and the number of tracks with events decides whether temporary
            // files are used; a kind stored there but not counted here would run past the records
            // allowed for.
            if (!is_channel_event(kind) || (kind == EV_PROGRAM_CHANGE && ipc)) continue;
            ++event_count;
            if (first) ++*tracks_with_events;
            first = false;
        }
    }
}

// Rounds x >= 0 to nearest, saturating: the song's time in ticks. A double
// holds any song's time in ticks to far better than half a tick.
std::int64_t round_ticks(double x) {
    constexpr double kMost = 9.0e18;
    // The negated test sends a NaN to the limit as well as a huge value, since converting either
    // to an integer would be undefined.
    if (!(x < kMost)) return static_cast<std::int64_t>(kMost);
    return static_cast<std::int64_t>(x + 0.5);
}

std::uint16_t clamp_delay(std::int64_t ticks) {
    // Delays are unsigned 16-bit, so a negative difference becomes 0 instead of wrapping to a long
    // wait.
    if (ticks < 0) return 0;
    return ticks > kMaxDelay ? kMaxDelay : static_cast<std::uint16_t>(ticks);
}

// The timing pass: fills both delays of every event in playing order.
class Timing {
  public:
    // The map is borrowed, not copied: it must stay allocated until the last event has been timed.
    Timing(std::int16_t division, std::uint32_t tempo, const tempo_entry* tempo_map)
        : division_(division), tempo_(tempo), cursor_(tempo_map) {}

    void time(song_event& e) {
        if (cursor_ != nullptr && cursor_->time <= e.time) {
            tempo_ = cursor_->tempo;
            cursor_ = tempo_entry_next(cursor_);
        }
        // Seconds add up unrounded over the whole song, and only the running total is rounded.
        // Events at 0.5 s and 1.0 s lie at 63.72 and 127.45 ticks, rounded to 64 and 127, so their
        // delays are 64 and 63 and still add up to 127.
        seconds_ += smf_ticks_to_seconds(e.time - previous_time_, division_, tempo_);
        previous_time_ = e.time;
        const long double fast = seconds_ * static_cast<long double>(kSequencerTicksPerSecond);
        std::int64_t fast_ticks = round_ticks(static_cast<double>(fast));
        // The slow rate is one seventh of the fast one. It is rounded from the exact time, not
        // from fast_ticks, so it gathers no error from the first rounding.
        std::int64_t slow_ticks = round_ticks(static_cast<double>(fast / 7.0L));
        e.delay[0] = clamp_delay(fast_ticks - fast_ticks_);
        e.delay[1] = clamp_delay(slow_ticks - slow_ticks_);
        // The full totals are kept even when a delay was clamped: after a gap of 70000 ticks
        // stored as 65535, the next delay is still measured from 70000.
        fast_ticks_ = fast_ticks;
        slow_ticks_ = slow_ticks;
    }

  private:
    std::int16_t division_;
    std::uint32_t tempo_;
    const tempo_entry* cursor_;
    std::uint32_t previous_time_ = 0;
    long double seconds_ = 0.0L;
    std::int64_t fast_ticks_ = 0;
    std::int64_t slow_ticks_ = 0;
};

void time_events(std::int16_t division, std::uint32_t tempo, const tempo_entry* tempo_map) {
    Timing timing(division, tempo, tempo_map);
    if (xms_in_use) {
        for (std::uint32_t i = 0; i < event_count; ++i) {
            // Record 0 must already be in current_xms_record on entry. The one global serves for
            // both reading and writing, so each record is written back before the next replaces
            // it, and no read goes past the last record.
            timing.time(current_xms_record);
            xms_write_record(i, &current_xms_record);
            if (i + 1 < event_count) xms_read_record(i + 1, &current_xms_record);
        }
        return;
    }
    for (event_node* n = event_list_head; n != nullptr; n = event_node_next(n))
        timing.time(n->event);
}

// What one call of song_load holds besides the stream.
struct Load {
    std::uint16_t format = 0;
    std::uint16_t tracks = 0;
    std::int16_t division = 0;
    // Stays 0 in conventional memory, where the counting pass does not run.
    std::uint32_t tracks_with_events = 0;
    // Number of the latest temporary file, raised before the file is created so that fail also
    // covers a name whose creation failed.
    std::uint32_t temp_files = 0;
    pc::File* temp = nullptr;
    tempo_entry* tempo_map = nullptr;

    // Gives up: everything taken is released, no temporary file is left.
    int fail(int code) {
        // Flushing comes before the close because track_file may be the same file as temp; it also
        // clears that pointer, so no later flush writes to a closed file. The result is ignored,
        // as the load has failed already and the files are removed below.
        track_file_flush();
        if (temp != nullptr) pc::fclose(temp);
        temp = nullptr;
        smf_close(&load_stream);
        tempo_map_free(&tempo_map);
        remove_track_files(temp_files);
        song_free();
        return code;
    }
};

}  // namespace

void track_file_name(char* name, std::size_t size, std::uint32_t number) {
    // Number 7 gives TRACK7 and 1000 gives TRK01000, whose eight characters and terminator exactly
    // fill kTrackFileNameBytes. The cap at 65535 keeps larger numbers to five digits.
    if (number < kFirstLongTrackFile) {
        std::snprintf(name, size, kTrackFileFormat, static_cast<int>(number));
    } else {
        std::snprintf(name, size, kLongTrackFileFormat,
                      static_cast<unsigned>(std::min(number, kMostTrackFiles)));
    }
}

void song_loader_reset() {
    insert_cursor = nullptr;
    load_stream.file = nullptr;
    load_stream.position = load_stream.filled = 0;
    load_stream.eof = 0;
}

std::int32_t round_nearest(double x) {
    // Adding or subtracting a half before floor or ceil makes 2.5 become 3 and -2.5 become -3. A
    // NaN fails the first comparison below and returns the upper limit.
    double r = x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
    if (!(r < 2147483647.0)) return std::numeric_limits<std::int32_t>::max();
    if (!(r > -2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

int tempo_map_append(tempo_entry** head, std::uint32_t tempo, std::uint32_t time) {
    auto* e = static_cast<tempo_entry*>(pc::farmalloc(sizeof(tempo_entry)));
    if (e == nullptr) return 1;
    e->time = time;
    e->tempo = tempo;
    e->next = 0;
    if (*head == nullptr) {
        *head = e;
        return 0;
    }
    // Entries go at the end, whatever their time, because the timing pass takes them in reading
    // order and the first one sets the starting tempo. On a failed allocation the map is unchanged
    // and still belongs to the caller.
    tempo_entry* last = *head;
    for (tempo_entry* n = tempo_entry_next(last); n != nullptr; n = tempo_entry_next(n)) last = n;
    last->next = pc::far_address(e);
    return 0;
}

void tempo_map_free(tempo_entry** head) {
    tempo_entry* e = *head;
    while (e != nullptr) {
        // The link is read before the entry is freed, since it lies inside the freed memory.
        tempo_entry* next = tempo_entry_next(e);
        pc::farfree(e);
        e = next;
    }
    *head = nullptr;
}

void song_free() {
    // xms_in_use must still have the value it had during the load, as it decides which of the two
    // stores is released.
    if (xms_in_use) {
        xms_free();
    } else {
        event_node* n = event_list_head;
        while (n != nullptr) {
            event_node* next = event_node_next(n);
            pc::farfree(n);
            n = next;
        }
        event_list_head = nullptr;
    }
    // A cursor left behind would point at a freed node on the next insertion.
    insert_cursor = nullptr;
    event_count = 0;
}

int event_list_insert(const std::uint8_t* message, std::uint32_t time, std::uint8_t track,
                      std::uint8_t length, int first) {
    // Returns 1 when the heap is exhausted, with the list and cursor untouched, so that the caller
    // can still free the nodes already linked.
    auto* node = static_cast<event_node*>(pc::farmalloc(sizeof(event_node)));
    if (node == nullptr) return 1;
    node->event = song_event{};
    store_message(node->event, message, time, track, length);
    node->next = 0;
    // A new track may begin earlier than the previous one ended, so its first event searches from
    // the head. With an empty list the cursor becomes nullptr here and the next branch sets it.
    if (first) insert_cursor = event_list_head;
    if (event_list_head == nullptr) {
        event_list_head = insert_cursor = node;
        return 0;
    }
    event_node* start = insert_cursor;
    // Within a track times never decrease, so the cursor is at or before the
    // place. Only a time that wrapped at 32 bits can be earlier than the
    // cursor's: the walk then starts again from the head, so that the list
    // stays in order and no node is lost.
    if (start->event.time > time) start = event_list_head;
    // Even the head is later than the new event, so the node becomes the new head; the walk below
    // can only insert after a node.
    if (start->event.time > time) {
        node->next = pc::far_address(event_list_head);
        event_list_head = insert_cursor = node;
        return 0;
    }
    // Throughout the walk left is no later than the new event. Equal times are passed over, so
    // with nodes at 0, 96 and 96 a new event at 96 goes last: simultaneous events keep their order
    // within a track, and earlier tracks come first.
    event_node* left = start;
    for (event_node* n = event_node_next(left); n != nullptr && n->event.time <= time;
         n = event_node_next(n))
        left = n;
    node->next = left->next;
    left->next = pc::far_address(node);
    insert_cursor = node;
    return 0;
}

int event_store_xms(const std::uint8_t* message, std::uint32_t time, std::uint8_t track,
                    std::uint8_t length, std::uint32_t tracks_with_events, pc::File* file) {
    store_message(current_xms_record, message, time, track, length);
    // With a single track the events are already in time order, so they go to their final places
    // at once. event_count is the index, which is why the caller raises it only after this call.
    if (tracks_with_events <= 1) {
        xms_write_record(event_count, &current_xms_record);
        return 0;
    }
    // A flush also forgets track_file, so after a full buffer the next event arrives here too;
    // that flush has nothing to write and the file is simply taken up again.
    if (file != track_file) {
        if (track_file_flush() != 0) return -1;
        track_file = file;
    }
    track_buffer[track_buffered++] = current_xms_record;
    if (track_buffered == kTrackBufferRecords) return track_file_flush();
    return 0;
}

int track_file_flush() {
    bool whole = true;
    if (track_file != nullptr && track_buffered != 0)
        whole =
            pc::fwrite(track_buffer, kSongEventBytes, track_buffered, track_file) == track_buffered;
    // The buffer is emptied even after a short write, so the same records are not offered to the
    // file twice.
    track_buffered = 0;
    track_file = nullptr;
    return whole ? 0 : -1;
}

void track_reader_init(track_reader* r) {
    r->record_count = 0;
    r->records_read = 0;
    r->open = 0;
    r->file = nullptr;
    r->record = song_event{};
    // Starts at 1 although no record is held yet; opening the reader loads the first record, or
    // clears valid when there is none.
    r->valid = 1;
    r->buffer = nullptr;
    r->buffered = 0;
    r->taken = 0;
}

int track_reader_open(track_reader* r, const char* name) {
    r->file = pc::fopen(name, "rb");
    if (r->file == nullptr) {
        r->open = 0;
        return -1;
    }
    r->open = 1;
    pc::fseek(r->file, 0, pc::kSeekEnd);
    long size = pc::ftell(r->file);
    pc::fseek(r->file, 0, pc::kSeekSet);
    // Integer division ignores an incomplete record at the end: 40 bytes count as 3 records.
    r->record_count = size > 0 ? static_cast<std::uint32_t>(size / kSongEventBytes) : 0;
    r->buffer = new song_event[kTrackBufferRecords];
    r->buffered = r->taken = 0;
    // Loads the first record so the merge can compare it at once. An empty file closes the reader
    // here again, yet opening still returns 0.
    track_reader_next(r);
    return 0;
}

void track_reader_close(track_reader* r) {
    // Closing twice is harmless, as open and buffer are cleared. The merge depends on this, since
    // a reader closes itself when it runs out.
    if (r->open) pc::fclose(r->file);
    r->file = nullptr;
    r->open = 0;
    delete[] r->buffer;
    r->buffer = nullptr;
    r->buffered = r->taken = 0;
}

int track_reader_next(track_reader* r) {
    // Exhausted readers give up their file and buffer immediately, and valid = 0 takes them out of
    // the merge.
    if (r->records_read >= r->record_count) {
        r->valid = 0;
        track_reader_close(r);
        return 0;
    }
    // Refills only when each buffered record has been taken; a read that returns nothing leaves
    // both counters at 0 and is caught below.
    if (r->taken == r->buffered) {
        r->buffered = static_cast<std::uint32_t>(
            pc::fread(r->buffer, kSongEventBytes, kTrackBufferRecords, r->file));
        r->taken = 0;
    }
    if (r->taken == r->buffered) {  // the file is shorter than it was
        r->valid = 0;
        track_reader_close(r);
        return -1;
    }
    r->record = r->buffer[r->taken++];
    ++r->records_read;
    return 0;
}

int merge_track_files(std::uint32_t n) {
    auto* readers = pc::farmalloc_records<track_reader>(n, kTrackReaderDosBytes);
    if (readers == nullptr) {
        song_free();
        remove_track_files(n);
        return kSongOutOfMemory;
    }
    // Each reader is initialised before the first is opened, so that after a failed open the
    // closing loop can also run over readers that were never reached.
    for (std::uint32_t i = 0; i < n; ++i) {
        new (&readers[i]) track_reader;
        track_reader_init(&readers[i]);
    }
    int result = 0;
    char name[kTrackFileNameBytes];
    for (std::uint32_t i = 0; i < n; ++i) {
        track_file_name(name, sizeof name, i + 1);
        if (track_reader_open(&readers[i], name) != 0) {
            song_free();
            result = kSongTempFile;
            break;
        }
    }
    if (result == 0) {
        for (std::uint32_t k = 0; k < event_count; ++k) {
            track_reader* best = nullptr;
            std::uint32_t bound = kNoTime;
            for (std::uint32_t i = 0; i < n; ++i) {
                track_reader* r = &readers[i];
                // The strict comparison leaves equal times with the lower-numbered file. Testing
                // best for nullptr lets a record whose time equals kNoTime be chosen as well. With
                // times 96, 48 and 48 the second file wins.
                if (r->valid && (best == nullptr || r->record.time < bound)) {
                    best = r;
                    bound = r->record.time;
                }
            }
            // The files held fewer records than were counted: the song is
            // what was merged.
            if (best == nullptr) {
                event_count = k;
                break;
            }
            xms_write_record(k, &best->record);
            // Advancing replaces best->record, so it has to follow the write to the store.
            track_reader_next(best);
        }
    }
    // Readers must be closed before their array is freed and their files are removed.
    for (std::uint32_t i = 0; i < n; ++i) track_reader_close(&readers[i]);
    pc::farfree(readers);
    remove_track_files(n);
    return result;
}

namespace {

int load_song(const char* path, std::uint16_t* rows_out, std::uint8_t* channels_out, int ipc) {
    smf_stream* s = &load_stream;
    if (!smf_open(s, path)) return kSongCannotOpen;
    Load load;
    if (!smf_read_header(&load.format, &load.tracks, &load.division, s)) {
        // Nothing but the stream is held at this point, so the early exits release by hand what
        // they took instead of calling fail.
        smf_close(s);
        return kSongBadHeader;
    }
    message_line_show(kLoadingText);

    if (xms_in_use) {
        // Both passes start from the same running status, so they read the
        // same events.
        const smf_running_status running = smf_running;
        count_events(s, ipc, &load.tracks_with_events);
        smf_running = running;
        if (!xms_buffer_alloc()) {
            smf_close(s);
            return kSongNoXmsBuffer;
        }
        // Rounds up to whole windows: one event more than a full window takes another. The product
        // is 64 bits wide so that a size beyond 32 bits is refused, not wrapped.
        const std::uint64_t windows =
            event_count / kXmsRecordsPerWindow + (event_count % kXmsRecordsPerWindow != 0 ? 1 : 0);
        const std::uint64_t bytes = windows * kXmsWindowBytes;
        if (bytes > std::numeric_limits<std::uint32_t>::max() ||
            !xms_alloc(static_cast<std::uint32_t>(bytes))) {
            smf_close(s);
            xms_buffer_free();
            return kSongNoXmsMemory;
        }
        // The counting pass has used up the stream. Rewinding and reading the header again places
        // the second pass at the first track.
        smf_rewind(s);
        smf_read_header(&load.format, &load.tracks, &load.division, s);
    }

    std::uint8_t channel_list[kChannels];
    std::uint8_t channel_count = 0;
    std::uint16_t rows = 0;
    bool song_name_shown = false;
    std::uint32_t track_number = 0;
    // Restarts the count, which now serves as the index of the next record and ends as the number
    // of stored events.
    event_count = 0;

    char text[16];
    std::snprintf(text, sizeof text, "%1d", load.format);
    text[1] = '\0';
    show_value(text, kFormatX, kFieldY);
    clear_box(kSongNameBox[0], kSongNameBox[1], kSongNameBox[2], kSongNameBox[3]);

    char event_text[kSmfTextBytes] = {};
    char pending_name[kTrackNameChars + 1] = {};
    std::uint8_t message[3] = {}, meta[kSmfMetaBytes] = {};
    std::uint32_t length = 0, delta = 0, tempo = kDefaultTempo;
    while (!smf_eof(s) && smf_read_track_header(&length, s)) {
        std::uint32_t time = 0;
        bool name_pending = false, name_final = false, first = true;
        ++track_number;
        for (;;) {
            int kind = EV_STRAY;
            smf_read_event(&kind, event_text, message, &delta, meta, s);
            // An event cut short by the end of the file is not stored.
            if (smf_eof(s)) break;
            // Deltas of skipped events count too; otherwise whatever follows a meta event would
            // come too early.
            time += delta;
            if (kind == EV_END_OF_TRACK) break;
            if (kind == EV_TEXT || kind == EV_TRACK_NAME || kind == EV_INSTRUMENT_NAME) {
                // In format 0, or for the track name of the first track, the text is the song's
                // name, and the first one found stays. Other texts name their track.
                if (load.format == 0 || (track_number == 1 && kind == EV_TRACK_NAME)) {
                    if (song_name_shown) continue;
                    std::snprintf(message_buffer, sizeof message_buffer, "%-*.*s", kSongNameChars,
                                  kSongNameChars, event_text);
                    show_value(message_buffer, kSongNameX, kFieldY);
                    song_name_shown = true;
                } else if (!name_final) {
                    std::snprintf(pending_name, sizeof pending_name, "%-*.*s", kTrackNameChars,
                                  kTrackNameChars, event_text);
                    name_pending = true;
                    // An instrument name is provisional: a later text or track name replaces it,
                    // and after that no further name is taken.
                    name_final = kind != EV_INSTRUMENT_NAME;
                }
                continue;
            }
            if (kind == EV_TEMPO) {
                // The tempo is a three-byte big-endian number, so the top byte is 0: 07 A1 20
                // gives 500000.
                tempo = be32_from_bytes(0, meta[0], meta[1], meta[2]);
                if (tempo_map_append(&load.tempo_map, tempo, time))
                    return load.fail(kSongOutOfMemory);
                continue;
            }
            if (!is_channel_event(kind)) continue;
            if (kind == EV_PROGRAM_CHANGE && ipc) continue;
            if (rows < kSongRows) {
                if (name_pending) {
                    show_value(pending_name, row_x(rows), row_y(rows));
                    name_pending = false;
                }
                // A track gets its row with its first stored event, so tracks without any use
                // none. From the 19th such track on, rows stays at 18.
                if (first) ++rows;
            }
            // A data byte of 128 or more (a damaged file, or one read out of
            // step after running status used across a meta event) is taken
            // modulo 128, so that a synth never sees it as a status byte and
            // every output shows the same values; so is what the map gives,
            // so that only programs 0..127 are indexed and sent.
            message[1] &= kDataBits;
            message[2] &= kDataBits;
            if (kind == EV_PROGRAM_CHANGE) message[1] = program_map[message[1]] & kDataBits;
            const std::uint8_t channel = message[0] & 0x0F;
            // The channel is four bits wide, so at most 16 distinct values enter the list and it
            // cannot overflow.
            if (std::memchr(channel_list, channel, channel_count) == nullptr)
                channel_list[channel_count++] = channel;
            const std::uint8_t event_length =
                kind == EV_PROGRAM_CHANGE || kind == EV_CHANNEL_PRESSURE ? 2 : 3;
            // The first stored event has already raised rows, so this is never below 0.
            const auto track = static_cast<std::uint8_t>(rows - 1);
            if (xms_in_use) {
                if (first && load.tracks_with_events > 1) {
                    char name[kTrackFileNameBytes];
                    track_file_name(name, sizeof name, ++load.temp_files);
                    load.temp = pc::fopen(name, "wb");
                    if (load.temp == nullptr) return load.fail(kSongTempFile);
                    // Records are buffered here already (track_buffer); written
                    // unbuffered below, the file holds whole records at every
                    // moment, also when the run is cut short mid-load.
                    pc::setvbuf(load.temp, nullptr, pc::kIoNoBuffer, 0);
                }
                // A record the disk did not take (a full disk) would leave the
                // song short of it, played without a word: the load fails.
                if (event_store_xms(message, time, track, event_length, load.tracks_with_events,
                                    load.temp) != 0)
                    return load.fail(kSongTempFile);
            } else if (event_list_insert(message, time, track, event_length, first)) {
                return load.fail(kSongOutOfMemory);
            }
            first = false;
            ++event_count;
        }
        if (track_file_flush() != 0) return load.fail(kSongTempFile);
        // temp is cleared before the result of the close is known, so that fail does not close the
        // file a second time.
        if (load.temp != nullptr && pc::fclose(std::exchange(load.temp, nullptr)) != 0)
            return load.fail(kSongTempFile);
    }
    smf_close(s);

    // Clears rows left from the previous song. Format 0 starts one lower, since its texts went to
    // the song name and its only row has no track name.
    clear_rows(load.format == 0 ? rows - 1 : rows);

    tempo = load.tempo_map != nullptr ? load.tempo_map->tempo : kDefaultTempo;
    // A tempo of 0 would divide by zero, so the field is then left as it is. Otherwise 500000
    // gives 120, and only the first three digits are shown.
    if (tempo != 0) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(60000000u / tempo));
        text[3] = '\0';
        show_value(text, kTempoX, kFieldY);
    }

    if (xms_in_use) {
        if (load.tracks_with_events > 1) {
            int r = merge_track_files(load.tracks_with_events);
            if (r != 0) {
                // The merge has already freed the song on failure and removed its files, which
                // leaves only the tempo map to release.
                tempo_map_free(&load.tempo_map);
                return r;
            }
        }
        // time_events expects the first record to be loaded.
        if (event_count != 0) xms_read_record(0, &current_xms_record);
    }
    time_events(load.division, tempo, load.tempo_map);
    tempo_map_free(&load.tempo_map);
    *rows_out = rows;
    *channels_out = channel_count;
    return kSongLoaded;
}

}  // namespace

int song_load(const char* path, std::uint16_t* rows, std::uint8_t* channels, int ipc) {
    const int result = load_song(path, rows, channels, ipc);
    // Clearing here covers every failure of load_song, including those after a format, name or
    // tempo was drawn.
    if (result != kSongLoaded) clear_song_fields();
    return result;
}
