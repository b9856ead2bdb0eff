/*
 * Starts a private X server and inspects it over one Xlib connection that the window queries and
 * the close request share. A successful start has to come first, since they use that connection
 * without checking it. Callers look a window up by title, then pass its id on to count pixels or
 * request closing.
 */
#include "virtual_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testing_e2e {

bool VirtualDisplay::start(std::string& why) {
    if (!server_.start(why)) return false;
    // A window caught between its map and its first picture is no reason
    // to end the caller: a failed request reads as no picture.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(server_.name().c_str());
    if (!display_) why = "cannot connect to Xvfb on " + server_.name();
    return display_ != nullptr;
}

VirtualDisplay::~VirtualDisplay() {
    // Runs before server_ is destroyed, so the client disconnects first; null means start never
    // connected.
    if (display_) XCloseDisplay(display_);
}

std::optional<WindowId> VirtualDisplay::find_window(const std::string& title) const {
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<WindowId> found;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(display_, children[i], &name) && name) {
            // An unmapped window keeps its title but is passed over, so a hidden window reads as
            // not found.
            if (title == name && XGetWindowAttributes(display_, children[i], &a) &&
                a.map_state == IsViewable) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

VirtualDisplay::Picture VirtualDisplay::look_at(WindowId w) const {
    Picture p;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return p;
    p.width = a.width;
    p.height = a.height;
    // If the window is unmapped after its attributes were read, this yields null and the picture
    // keeps its size with zero counts.
    XImage* image = XGetImage(display_, w, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return p;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            // Keeps the low 24 bits: 0xFF000000 becomes 0, neither lit nor white, while 0xFFFFFFFF
            // becomes 0xFFFFFF and counts as both.
            unsigned long v = XGetPixel(image, x, y) & 0xFFFFFF;
            if (v != 0) ++p.lit;
            if (v == 0xFFFFFF) ++p.white;
        }
    }
    XDestroyImage(image);
    return p;
}

void VirtualDisplay::send_close(WindowId w) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the server delivers the event to the client that created the
    // window.
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
}

}  // namespace testing_e2e
