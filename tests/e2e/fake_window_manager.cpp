/*
 * Claims an X display's root window, announces full-screen support there, then answers client
 * requests from a thread. start does the claiming and announcing on the caller's thread and passes
 * the open connection to serve, which alone uses it from then on and closes it. The destructor
 * ends that thread through the stop flag, the only state both sides share while it runs.
 */
#include "fake_window_manager.h"

#include <poll.h>

#include <map>

// Last: Xlib defines macros (None, Bool, Status) that clash with the rest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testing_e2e {

namespace {

bool g_redirect_refused = false;

// Xlib's default handler would end the process. Here a BadAccess is only recorded, for start to
// read after its XSync.
int note_redirect_refused(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) g_redirect_refused = true;
    return 0;
}

struct Place {
    int x = 0, y = 0;
    unsigned w = 0, h = 0;
};

}  // namespace

bool FakeWindowManager::start(const std::string& display, std::string& why) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) {
        why = "cannot reach " + display;
        return false;
    }
    Window root = DefaultRootWindow(d);
    g_redirect_refused = false;
    XErrorHandler old = XSetErrorHandler(note_redirect_refused);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    // X errors arrive asynchronously, so the round trip is needed before the old handler returns
    // and the flag is read.
    XSync(d, False);
    XSetErrorHandler(old);
    if (g_redirect_refused) {
        XCloseDisplay(d);
        why = display + " has a window manager already";
        return false;
    }
    // What the manager says it supports, and the check window that shows
    // it is there: clients look for both.
    Atom supported[] = {XInternAtom(d, "_NET_WM_STATE", False),
                        XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)};
    XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(supported), 2);
    Window check = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    Atom check_atom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    // The check window carries the property too, naming itself, so a client can tell a live
    // manager from a stale entry on the root.
    for (Window w : {root, check}) {
        XChangeProperty(d, w, check_atom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check), 1);
    }
    // Makes the server process the properties before start returns, so clients launched afterwards
    // find them.
    XSync(d, False);
    thread_ = std::thread([this, d] { serve(d); });
    return true;
}

void FakeWindowManager::serve(void* display) {
    auto* d = static_cast<Display*>(display);
    // The handler is process-wide. A window can vanish between its event and the request answering
    // it, and that error must not end the program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    int screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
    std::map<Window, Place> before_full;  // the windows in full screen, their old place
    pollfd pfd{ConnectionNumber(d), POLLIN, 0};
    while (!stop_) {
        // Asks Xlib first, because events it has already read into its queue would not wake poll.
        // The 50 ms limit bounds how long an idle loop takes to notice stop_.
        if (!XPending(d)) {
            poll(&pfd, 1, 50);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapRequest) {
            // Redirection holds the client's map request back until the manager maps the window
            // itself.
            XMapWindow(d, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &c);
        } else if (e.type == ClientMessage && e.xclient.message_type == state) {
            // data.l: 0 remove, 1 add, 2 toggle; then the one or two states.
            Window w = e.xclient.window;
            long action = e.xclient.data.l[0];
            if (static_cast<Atom>(e.xclient.data.l[1]) != full &&
                static_cast<Atom>(e.xclient.data.l[2]) != full)
                continue;
            bool is_full = before_full.count(w) != 0;
            bool want = action == 2 ? !is_full : action == 1;
            // A repeated add must stop here, or the full-screen size would be saved as the old
            // place. Toggle (2) on a window already full gives want = false and restores it.
            if (want == is_full) continue;
            if (want) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(d, w, &a)) continue;
                before_full[w] = {a.x, a.y, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height)};
                XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(screen_w),
                                  static_cast<unsigned>(screen_h));
                // Publishes the new state on the window, where clients read whether their request
                // was carried out.
                XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&full), 1);
            } else {
                Place p = before_full[w];
                before_full.erase(w);
                XMoveResizeWindow(d, w, p.x, p.y, p.w, p.h);
                // Zero elements leave the property present but empty, which withdraws the
                // full-screen state.
                XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
            }
        } else if (e.type == DestroyNotify) {
            // Forgets the saved place, since the server may give the same window id to a later
            // window.
            before_full.erase(e.xdestroywindow.window);
        }
        XFlush(d);
    }
    XCloseDisplay(d);
}

FakeWindowManager::~FakeWindowManager() {
    // The flag must be set before the join, or serve would never leave its loop. Without a
    // successful start there is no thread to join.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace testing_e2e
