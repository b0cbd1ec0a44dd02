/*
 * activate.cpp -- window activation through the window manager's hints.
 *
 * The window manager lists the managed windows on the root window
 * (_NET_CLIENT_LIST_STACKING bottom to top, else _NET_CLIENT_LIST); each
 * window names its process (_NET_WM_PID). Activation is a _NET_ACTIVE_WINDOW
 * client message to the root window, sent as a pager would (source 2), the
 * form window managers honour for a request made on the user's behalf.
 */
#include "platform/activate.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace {
// A 32-bit property of a window as a list of longs (Xlib's format 32).
std::vector<unsigned long> longsOf(Display *d, Window w, Atom property, Atom type)
{
    std::vector<unsigned long> out;
    Atom actual;
    int format;
    unsigned long count = 0, rest = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &rest, &data) ==
            Success &&
        data && actual == type && format == 32) {
        const auto *v = reinterpret_cast<const unsigned long *>(data);
        out.assign(v, v + count);
    }
    if (data) XFree(data);
    return out;
}

int ignoreErrors(Display *, XErrorEvent *) { return 0; }   // a window that vanished meanwhile
}  // namespace

int32_t PLAT_ACTIVATE_PROCESS(int32_t pid, int32_t frontWindowOnly)
{
    if (pid <= 0) return 0;
    Display *d = XOpenDisplay(nullptr);
    if (!d) return 0;
    XErrorHandler old = XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(d);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    std::vector<unsigned long> clients = longsOf(d, root, XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW);
    if (clients.empty()) clients = longsOf(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW);

    std::vector<Window> mine;
    for (unsigned long w : clients) {
        const std::vector<unsigned long> owner = longsOf(d, Window(w), pidAtom, XA_CARDINAL);
        if (!owner.empty() && owner[0] == static_cast<unsigned long>(pid)) mine.push_back(Window(w));
    }
    if (frontWindowOnly && mine.size() > 1) mine.erase(mine.begin(), mine.end() - 1);
    for (Window w : mine) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = active;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;             // source: on the user's behalf
        e.xclient.data.l[1] = CurrentTime;
        e.xclient.data.l[2] = 0;
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
    XSync(d, False);
    XSetErrorHandler(old);
    XCloseDisplay(d);
    return mine.empty() ? 0 : 1;
}
