// The page's canvas as the front end of the web build: it stands where the
// window stands natively (`ZELTAN_DISPLAY=window`).
//
// Screen. Each finished frame goes, as RGBA, into one frame slot in shared
// memory, guarded by a sequence number the page reads before and after its
// copy (odd while the CPU thread writes; a copy that saw it change is taken
// again on the next animation frame). Only the rows the frame changed are
// converted, and each row carries the sequence number of the frame that
// last changed it, so the page copies and draws only the rows newer than
// its last copy (the meters and the notes of a playing song are a few rows
// of the 480). The CPU thread wakes the page's waiter on the sequence word
// after each frame (Atomics.waitAsync), so a still screen costs the page
// nothing, not even an animation frame. Like the window, the canvas shows
// every screen but 80x25 text, which goes to the page's log as the
// programs' console output.
//
// Input. The page calls the exported functions below on its own thread with
// keys as USB HID usages (the place of the key, which is what the window's
// key table is keyed by) and the pointer as a pixel of the 640x480 screen;
// they reach the machine through Machine::post, as the window's do.
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/display/window_front_end.h"
#include "host/display/window_input.h"
#include "pc/drivers/mouse.h"
#include "pc/hw/keyboard.h"
#include "pc/machine.h"

namespace host {

namespace {

// The largest frame: 80x25 text in 9x16 cells.
constexpr int kMaxWidth = 720;
constexpr int kMaxHeight = 480;

struct SharedFrame {
    std::atomic<std::uint32_t> sequence{0};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t shown = 0;  // 0: nothing for the canvas (80x25 text)
    std::uint32_t rows_at;    // byte offsets from the slot, for the page
    std::uint32_t pixels_at;
    // Row y's pixels are those of the frame whose (even) sequence is here.
    std::uint32_t row_sequence[kMaxHeight] = {};
    std::uint8_t rgba[kMaxWidth * kMaxHeight * 4] = {};
};

SharedFrame g_frame;
// Whether the slot's pixels stand for the VGA's picture before the next
// frame, so that frame's changed rows bring them up to date (CPU thread).
bool g_frame_whole = false;

class WebFrontEnd;
std::atomic<WebFrontEnd*> g_front{nullptr};

class WebFrontEnd : public FrontEnd {
  public:
    ~WebFrontEnd() override { g_front = nullptr; }

    void run(pc::Machine& m, const std::atomic<bool>& done) override {
        m_ = &m;
        m.post([&m] { m.set_display_sink([](const pc::Frame& f) { publish(f); }); });
        g_front = this;
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return done.load(); });
        g_front = nullptr;
    }
    void wake() override {
        std::lock_guard<std::mutex> lock(mutex_);
        cv_.notify_all();
    }

    // The page's thread.
    void key(int usage, bool down, bool repeat) {
        auto key = pc_key_for_scancode(static_cast<SDL_Scancode>(usage));
        if (!key) return;
        if (down) {
            auto it = held_.find(usage);
            if (it == held_.end()) {
                bool ctrl = std::any_of(held_.begin(), held_.end(), [](const auto& h) {
                    return h.second == pc::kKeyLeftCtrl || h.second == pc::kKeyRightCtrl;
                });
                it = held_.emplace(usage, key_as_pressed(*key, ctrl)).first;
            }
            send(key_down_bytes(it->second, repeat));
        } else {
            auto it = held_.find(usage);
            if (it == held_.end()) return;
            send(pc::break_bytes(it->second));
            held_.erase(it);
        }
    }
    // The canvas lost the focus: what it pressed is let go.
    void release_all() {
        std::vector<std::uint8_t> bytes;
        for (const auto& [usage, key] : held_) {
            auto b = pc::break_bytes(key);
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        held_.clear();
        send(std::move(bytes));
        for (int b = 0; b < 3; ++b) {
            if (buttons_ & (1u << b)) button(b, false);
        }
    }
    void pointer(int x, int y) {
        x = std::clamp(x, 0, kScreenWidth - 1);
        y = std::clamp(y, 0, kScreenHeight - 1);
        pc::Machine& m = *m_;
        m.post([&m, x, y] {
            if (pc::MouseDriver* mouse = m.mouse()) mouse->host_move(x, y);
        });
    }
    void button(int b, bool down) {
        if (b < 0 || b > 2) return;
        unsigned bit = 1u << b;
        if (!down && !(buttons_ & bit)) return;
        buttons_ = down ? buttons_ | bit : buttons_ & ~bit;
        pc::Machine& m = *m_;
        m.post([&m, b, down] {
            if (pc::MouseDriver* mouse = m.mouse()) mouse->host_button(b, down);
        });
    }
    void close() { m_->request_close(0, ""); }

  private:
    // The CPU thread: the frame into the shared slot.
    static void publish(const pc::Frame& f) {
        SharedFrame& s = g_frame;
        bool shown = frame_wants_window(f) && f.width <= kMaxWidth && f.height <= kMaxHeight;
        // A frame of another size, or the first after one not shown, has
        // every row new to the slot.
        bool all = !g_frame_whole || s.width != static_cast<std::uint32_t>(f.width) ||
                   s.height != static_cast<std::uint32_t>(f.height);
        std::uint32_t done =
            s.sequence.fetch_add(1, std::memory_order_acq_rel) + 2;  // odd: being written
        s.shown = shown ? 1 : 0;
        if (shown) {
            s.width = static_cast<std::uint32_t>(f.width);
            s.height = static_cast<std::uint32_t>(f.height);
            const auto width = static_cast<std::size_t>(f.width);
            for (int y = 0; y < f.height; ++y) {
                if (!all && !f.row_changed(y)) continue;
                const std::uint8_t* in = f.pixels.data() + static_cast<std::size_t>(y) * width * 3;
                std::uint8_t* out = s.rgba + static_cast<std::size_t>(y) * width * 4;
                for (std::size_t x = 0; x < width; ++x, in += 3, out += 4) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                    out[3] = 255;
                }
                s.row_sequence[y] = done;
            }
        }
        g_frame_whole = shown;
        s.sequence.store(done, std::memory_order_release);  // even: complete
        emscripten_futex_wake(&s.sequence, INT_MAX);
    }

    void send(std::vector<std::uint8_t> bytes) {
        if (bytes.empty()) return;
        pc::Machine& m = *m_;
        m.post([&m, bytes = std::move(bytes)] { m.keyboard().send(bytes); });
    }

    pc::Machine* m_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<int, pc::Key> held_;  // page thread only
    unsigned buttons_ = 0;         // page thread only
};

template <typename F>
void with_front(F f) {
    if (WebFrontEnd* front = g_front.load()) f(*front);
}

}  // namespace

std::unique_ptr<FrontEnd> make_window_front_end(std::string&) {
    return std::make_unique<WebFrontEnd>();
}

}  // namespace host

// What the page calls. The frame slot's layout: sequence, width, height,
// shown, the byte offsets of the row sequences and of the pixels (4 bytes
// each); one sequence a row; the RGBA pixels, rows of `width` pixels.
extern "C" {

EMSCRIPTEN_KEEPALIVE void* zeltan_web_frame() {
    host::g_frame.rows_at = offsetof(host::SharedFrame, row_sequence);
    host::g_frame.pixels_at = offsetof(host::SharedFrame, rgba);
    return &host::g_frame;
}
EMSCRIPTEN_KEEPALIVE int zeltan_web_ready() {
    return host::g_front.load() != nullptr;
}
EMSCRIPTEN_KEEPALIVE void zeltan_web_key(int usage, int down, int repeat) {
    host::with_front([=](host::WebFrontEnd& f) { f.key(usage, down != 0, repeat != 0); });
}
EMSCRIPTEN_KEEPALIVE void zeltan_web_pointer(int x, int y) {
    host::with_front([=](host::WebFrontEnd& f) { f.pointer(x, y); });
}
EMSCRIPTEN_KEEPALIVE void zeltan_web_button(int button, int down) {
    host::with_front([=](host::WebFrontEnd& f) { f.button(button, down != 0); });
}
EMSCRIPTEN_KEEPALIVE void zeltan_web_blur() {
    host::with_front([](host::WebFrontEnd& f) { f.release_all(); });
}
EMSCRIPTEN_KEEPALIVE void zeltan_web_close() {
    host::with_front([](host::WebFrontEnd& f) { f.close(); });
}
}
