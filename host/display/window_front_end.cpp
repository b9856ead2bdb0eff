#include "host/display/window_front_end.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <map>
#include <mutex>

#include "host/display/click_hold.h"
#include "host/display/window_input.h"
#include "pc/drivers/mouse.h"
#include "pc/hw/keyboard.h"
#include "pc/machine.h"

namespace host {

namespace {

// How long the event loop sleeps at most between looks at `done` and the
// frame slot, should a wake-up event be lost (a full SDL queue).
constexpr int kWaitSliceMs = 100;
// What a wake-up event is for (any event ends the loop's wait; the code
// only tells a reader of the queue).
enum class WakeCode : Sint32 { frame = 1, done = 2, child = 3 };

std::string display_error(const std::string& what) {
    return what +
           "; set ZELTAN_DISPLAY=terminal to use the terminal, or ZELTAN_DISPLAY=none to run "
           "without a screen";
}

// The texture's pixels: 32-bit XRGB where the renderer takes it (what the
// window's surface has on most displays, so that the software renderer
// copies without converting), else RGB as the frame has it.
Uint32 pick_texture_format(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
            if (info.texture_formats[i] == SDL_PIXELFORMAT_RGB888) return SDL_PIXELFORMAT_RGB888;
        }
    }
    return SDL_PIXELFORMAT_RGB24;
}

// Whether the renderer draws through an OpenGL that rasterises on the CPU
// (Mesa's llvmpipe, softpipe, swrast): SDL's own software renderer then
// does the same work for less (no GL state, no texture upload, one copy).
bool renders_through_software_gl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    if (std::string(info.name).rfind("opengl", 0) != 0) return false;
    // The renderer's context is current on this thread.
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
    if (!name) return false;
    std::string gl(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
        if (gl.find(soft) != std::string::npos) return true;
    }
    return false;
}

// The best renderer SDL offers, but its software one where that best is
// GL drawn on the CPU; a renderer the user names (SDL_RENDER_DRIVER) is
// taken as it is.
SDL_Renderer* make_renderer(SDL_Window* window) {
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer && !(asked && *asked) && renders_through_software_gl(renderer)) {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        // SDL would otherwise keep the window's own surface in a texture
        // of that same GL renderer; the X server's shared memory is the
        // cheaper way there (the environment can still say otherwise).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer;
}

class WindowFrontEnd : public FrontEnd {
  public:
    WindowFrontEnd(SDL_Window* window, SDL_Renderer* renderer, Uint32 wake_event)
        : window_(window), renderer_(renderer), wake_event_(wake_event) {
        texture_format_ = pick_texture_format(renderer);
    }
    // The window is hidden and left to the end of the process, which is
    // near: SDL wakes a main thread waiting for events by sending an X event
    // to the window, from the pushing thread (the CPU thread, a frame or the
    // program's end) on a connection of its own. The X server may take that
    // event after a destruction the main thread sent later on its own
    // connection, and Xlib then ends the process over the bad window
    // (status 1). At the exit both connections close and nobody is left to
    // be told.
    ~WindowFrontEnd() override {
        if (texture_) SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        SDL_HideWindow(window_);
    }
    WindowFrontEnd(const WindowFrontEnd&) = delete;
    WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

    void run(pc::Machine& m, const std::atomic<bool>& done) override;
    void wake() override { push_wake(WakeCode::done); }

  private:
    // CPU thread: the display sink.
    void take_frame(const pc::Frame& frame);
    void push_wake(WakeCode code);

    // Main thread.
    void handle(const SDL_Event& e);
    void show_pending_frame();
    void upload_rows(int first, int end);
    void update_visibility();
    void show_window();
    void hide_window();
    void draw();
    Rect picture_in_output() const;
    void on_key(const SDL_KeyboardEvent& k);
    bool alt_held() const;
    void toggle_fullscreen();
    void release_held_keys();
    void release_held_buttons();
    void send_keys(std::vector<std::uint8_t> bytes);
    void on_pointer(int window_x, int window_y);
    void on_button(const SDL_MouseButtonEvent& b);
    void request_close();

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    int texture_w_ = 0, texture_h_ = 0;
    Uint32 texture_format_;
    Uint32 wake_event_;
    pc::Machine* m_ = nullptr;

    // The frame slot between the CPU thread and the main thread: a copy of
    // the screen that takes the rows each frame changed, and marks them
    // until the main thread has taken them.
    std::mutex frame_mutex_;
    pc::Frame pending_;
    bool pending_new_ = false;

    // The frame on screen (main thread), its changed rows those the
    // texture has not yet taken.
    pc::Frame shown_;
    bool visible_ = false;
    bool fullscreen_ = false;
    bool sized_ = false;  // the window got its first size
    bool dirty_ = false;  // draw again
    bool close_requested_ = false;
    // A child program (the DOS shell) has the host terminal: no window meanwhile.
    std::atomic<bool> child_running_{false};
    // The keys down as the PC saw them, with the key sent at the press.
    std::map<SDL_Scancode, pc::Key> held_;
    ScreenPoint pointer_{-1, -1};
    unsigned held_buttons_ = 0;  // bit n: mouse driver button n down
    ClickHold clicks_;           // CPU thread
};

void WindowFrontEnd::push_wake(WakeCode code) {
    SDL_Event e{};
    e.type = wake_event_;
    e.user.code = static_cast<Sint32>(code);
    SDL_PushEvent(&e);
}

void WindowFrontEnd::take_frame(const pc::Frame& frame) {
    bool first;
    {
        std::lock_guard<std::mutex> lock(frame_mutex_);
        pending_.take_changes(frame);  // the changed rows only, into the slot's buffers
        first = !pending_new_;
        pending_new_ = true;
    }
    // One wake-up per frame the main loop has not taken yet.
    if (first) push_wake(WakeCode::frame);
}

void WindowFrontEnd::run(pc::Machine& m, const std::atomic<bool>& done) {
    m_ = &m;
    // The sink belongs to the CPU thread, which is already running the program.
    m.post([this, &m] {
        m.set_display_sink([this](const pc::Frame& f) { take_frame(f); });
        m.set_child_terminal_hook([this](bool running) {
            child_running_ = running;
            push_wake(WakeCode::child);
        });
        // The button changes held back until the program had seen the
        // one before.
        m.set_idle_hook([this, &m] {
            ClickHold::Due due = clicks_.program_waited();
            pc::MouseDriver* mouse = m.mouse();
            for (int b = 0; mouse && b < ClickHold::kButtons; ++b) {
                if (due.pressed & (1u << b)) mouse->host_button(b, true);
                if (due.released & (1u << b)) mouse->host_button(b, false);
            }
            return due.any();
        });
    });
    while (!done) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, kWaitSliceMs)) {
            handle(e);
            while (SDL_PollEvent(&e)) handle(e);
        }
        show_pending_frame();
        update_visibility();
        if (dirty_) draw();
    }
    hide_window();
}

void WindowFrontEnd::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            on_key(e.key);
            break;
        case SDL_MOUSEMOTION:
            on_pointer(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            on_button(e.button);
            break;
        case SDL_QUIT:
            request_close();
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    request_close();
                    break;
                case SDL_WINDOWEVENT_ENTER:
                    SDL_ShowCursor(SDL_DISABLE);
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    SDL_ShowCursor(SDL_ENABLE);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    release_held_keys();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    dirty_ = true;
                    break;
                default:
                    break;
            }
            break;
        default:
            break;  // the wake-up events only end the wait
    }
}

void WindowFrontEnd::show_pending_frame() {
    {
        std::lock_guard<std::mutex> lock(frame_mutex_);
        if (!pending_new_) return;
        shown_.take_changes(pending_);
        pending_.clear_changes();
        pending_new_ = false;
    }
    // A frame the window does not show keeps its rows marked for later.
    if (!frame_wants_window(shown_)) return;
    if (!texture_ || texture_w_ != shown_.width || texture_h_ != shown_.height) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, texture_format_, SDL_TEXTUREACCESS_STREAMING,
                                     shown_.width, shown_.height);
        texture_w_ = texture_ ? shown_.width : 0;
        texture_h_ = texture_ ? shown_.height : 0;
        if (!texture_) std::fprintf(stderr, "window: %s\n", SDL_GetError());
        shown_.changed_rows.clear();  // a new texture takes every row
    }
    if (!texture_) return;
    // Each run of changed rows goes to the texture as one rectangle.
    for (int y = 0; y < shown_.height;) {
        if (!shown_.row_changed(y)) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < shown_.height && shown_.row_changed(end)) ++end;
        upload_rows(y, end);
        dirty_ = true;
        y = end;
    }
    shown_.clear_changes();
}

void WindowFrontEnd::upload_rows(int first, int end) {
    const std::size_t row_bytes = static_cast<std::size_t>(shown_.width) * 3;
    const std::uint8_t* from = shown_.pixels.data() + static_cast<std::size_t>(first) * row_bytes;
    SDL_Rect rect{0, first, shown_.width, end - first};
    if (texture_format_ == SDL_PIXELFORMAT_RGB24) {
        SDL_UpdateTexture(texture_, &rect, from, static_cast<int>(row_bytes));
        return;
    }
    void* out = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, &rect, &out, &pitch) != 0) return;
    for (int y = first; y < end; ++y, from += row_bytes) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(out) +
                                              static_cast<std::size_t>(y - first) *
                                                  static_cast<std::size_t>(pitch));
        for (int x = 0; x < shown_.width; ++x) {
            const std::uint8_t* p = from + 3 * x;
            row[x] = 0xFF000000u | Uint32{p[0]} << 16 | Uint32{p[1]} << 8 | p[2];
        }
    }
    SDL_UnlockTexture(texture_);
}

void WindowFrontEnd::update_visibility() {
    if (frame_wants_window(shown_) && !child_running_) {
        show_window();
    } else {
        hide_window();
    }
}

void WindowFrontEnd::show_window() {
    if (visible_) return;
    if (!sized_) {
        // The largest integer scale that fits the desktop, title bar allowed for.
        SDL_Rect usable{0, 0, shown_.width, shown_.height};
        SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &usable);
        int scale =
            std::max(1, std::min(usable.w / shown_.width, usable.h * 15 / 16 / shown_.height));
        SDL_SetWindowMinimumSize(window_, shown_.width, shown_.height);
        SDL_SetWindowSize(window_, shown_.width * scale, shown_.height * scale);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        sized_ = true;
    }
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    visible_ = true;
}

void WindowFrontEnd::hide_window() {
    if (!visible_) return;
    SDL_HideWindow(window_);
    SDL_ShowCursor(SDL_ENABLE);
    release_held_keys();
    release_held_buttons();
    visible_ = false;
}

Rect WindowFrontEnd::picture_in_output() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return letterbox(w, h, shown_.width, shown_.height);
}

void WindowFrontEnd::draw() {
    dirty_ = false;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (!texture_) {
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
        return;
    }
    // The picture, and black bars around it: each output pixel is drawn
    // once (no clear of the whole output beneath the picture).
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    Rect r = picture_in_output();
    const SDL_Rect bars[] = {{0, 0, w, r.y},
                             {0, r.y + r.h, w, h - r.y - r.h},
                             {0, r.y, r.x, r.h},
                             {r.x + r.w, r.y, w - r.x - r.w, r.h}};
    for (const SDL_Rect& bar : bars) {
        if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
    }
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
}

void WindowFrontEnd::send_keys(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    pc::Machine& m = *m_;
    m.post([&m, bytes = std::move(bytes)] { m.keyboard().send(bytes); });
}

bool WindowFrontEnd::alt_held() const {
    return std::any_of(held_.begin(), held_.end(), [](const auto& h) {
        return h.second == pc::kKeyLeftAlt || h.second == pc::kKeyRightAlt;
    });
}

// The picture keeps its integer scale and black bars in full screen too
// (draw letterboxes whatever the output's size).
void WindowFrontEnd::toggle_fullscreen() {
    bool want = !fullscreen_;
    if (SDL_SetWindowFullscreen(window_, want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return;
    }
    fullscreen_ = want;
    dirty_ = true;
}

void WindowFrontEnd::on_key(const SDL_KeyboardEvent& k) {
    SDL_Scancode sc = k.keysym.scancode;
    bool down = k.type == SDL_KEYDOWN;
    // The window's own keys never reach the PC, their release neither (it
    // finds no press in held_).
    if (down && key_toggles_fullscreen(sc, alt_held())) {
        if (!k.repeat) toggle_fullscreen();
        return;
    }
    auto key = pc_key_for_scancode(sc);
    if (!key) return;
    if (down) {
        auto it = held_.find(sc);
        if (it == held_.end()) {
            bool ctrl = std::any_of(held_.begin(), held_.end(), [](const auto& h) {
                return h.second == pc::kKeyLeftCtrl || h.second == pc::kKeyRightCtrl;
            });
            it = held_.emplace(sc, key_as_pressed(*key, ctrl)).first;
        }
        send_keys(key_down_bytes(it->second, k.repeat != 0));
    } else {
        // A key that went down elsewhere (before the window had the focus)
        // was never made on the PC: its release is not sent either.
        auto it = held_.find(sc);
        if (it == held_.end()) return;
        send_keys(pc::break_bytes(it->second));
        held_.erase(it);
    }
}

void WindowFrontEnd::release_held_keys() {
    std::vector<std::uint8_t> bytes;
    for (const auto& [sc, key] : held_) {
        auto b = pc::break_bytes(key);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    held_.clear();
    send_keys(std::move(bytes));
}

// The window going away (hidden, or the focus elsewhere) lets go of the
// buttons it pressed, so the program does not wait for a release that would
// go to another window.
void WindowFrontEnd::release_held_buttons() {
    if (!held_buttons_) return;
    unsigned held = held_buttons_;
    held_buttons_ = 0;
    pc::Machine& m = *m_;
    m.post([this, &m, held] {
        unsigned down = held | clicks_.let_go();
        pc::MouseDriver* mouse = m.mouse();
        for (int b = 0; mouse && b < 3; ++b) {
            if (down & (1u << b)) mouse->host_button(b, false);
        }
    });
}

void WindowFrontEnd::on_pointer(int window_x, int window_y) {
    if (!visible_ || shown_.width <= 0) return;
    // Window coordinates to output pixels (they differ on a scaled desktop).
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    if (ww <= 0 || wh <= 0) return;
    int ox = static_cast<int>(static_cast<long>(window_x) * ow / ww);
    int oy = static_cast<int>(static_cast<long>(window_y) * oh / wh);
    ScreenPoint p = output_to_screen(ox, oy, letterbox(ow, oh, shown_.width, shown_.height));
    if (p == pointer_) return;
    pointer_ = p;
    pc::Machine& m = *m_;
    m.post([&m, p] {
        if (pc::MouseDriver* mouse = m.mouse()) mouse->host_move(p.x, p.y);
    });
}

void WindowFrontEnd::on_button(const SDL_MouseButtonEvent& b) {
    int button;
    switch (b.button) {
        case SDL_BUTTON_LEFT:
            button = 0;
            break;
        case SDL_BUTTON_RIGHT:
            button = 1;
            break;
        case SDL_BUTTON_MIDDLE:
            button = 2;
            break;
        default:
            return;
    }
    // The press happens where the pointer is, even if no motion came first.
    on_pointer(b.x, b.y);
    if (!visible_) return;
    bool down = b.type == SDL_MOUSEBUTTONDOWN;
    unsigned bit = 1u << button;
    // As with keys: a release of a press the program never saw is not sent.
    if (!down && !(held_buttons_ & bit)) return;
    held_buttons_ = down ? held_buttons_ | bit : held_buttons_ & ~bit;
    pc::Machine& m = *m_;
    m.post([this, &m, button, down] {
        pc::MouseDriver* mouse = m.mouse();
        if (!mouse) return;
        if (clicks_.change(button, down)) mouse->host_button(button, down);
    });
}

void WindowFrontEnd::request_close() {
    if (close_requested_) return;
    close_requested_ = true;
    m_->request_close(0, "");
}

}  // namespace

std::unique_ptr<FrontEnd> make_window_front_end(std::string& why) {
    // Signals belong to the host main, which turns them into a clean close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A music player should not keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The click that focuses the window is a click of the program's too.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = display_error(std::string("cannot open a window (") + SDL_GetError() + ")");
        return nullptr;
    }
    // With no display SDL falls back on drivers that draw nowhere; those
    // only when asked for by name (SDL_VIDEODRIVER).
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((!asked || !*asked) && (driver == "offscreen" || driver == "dummy" || driver == "evdev")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        why = display_error(
            "cannot open a window: no display could be reached (see DISPLAY or WAYLAND_DISPLAY)");
        return nullptr;
    }
    const char* title = program_invocation_short_name;
    SDL_Window* window = SDL_CreateWindow(
        title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth, kScreenHeight,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        why = display_error(std::string("cannot create a window (") + SDL_GetError() + ")");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_Renderer* renderer = make_renderer(window);
    Uint32 wake_event = SDL_RegisterEvents(1);
    if (!renderer || wake_event == static_cast<Uint32>(-1)) {
        why = display_error(std::string("cannot draw in a window (") + SDL_GetError() + ")");
        if (renderer) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Keys are taken as PC scan codes, never as composed text.
    SDL_StopTextInput();
    return std::make_unique<WindowFrontEnd>(window, renderer, wake_event);
}

}  // namespace host
