/*
 * drop_x_test.cpp -- files dragged in from the desktop under Xvfb with the
 * SDL2 backend: a file let go over an element that accepts files arrives
 * there as a drop (message 36 with an 'hfs ' entry); let go elsewhere it
 * is opened as a document.
 *
 * The test plays the desktop's side: a small drag source speaking the X
 * drag-and-drop protocol (enter, position, drop, and the selection that
 * hands over the file's address), with the pointer moved to the drop
 * point as the user's hand would. The program runs in a child started by
 * fork and writes what it received into a file.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "core/shell.h"
#include "gui/drag.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/display.h"
#include "support/support.h"
#include "support/xvfb.h"

namespace {


std::string readDropped(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string sResults;   // the child's record of what arrived

void note(const std::string &line)
{
    std::ofstream(sResults, std::ios::app) << line << "\n";
}

std::string nameOf(const CP_FSSPEC &s) { return std::string(reinterpret_cast<const char *>(s.name + 1), s.name[0]); }

uint32_t dropHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    if (msg == CP_WM_DROP && a > 0 && b) {
        const auto *entries = reinterpret_cast<const CPDD_FLAVOR *>(b);
        if (const CPDD_FLAVOR *f = CP_DRAG_FIND_FLAVOR(const_cast<CPDD_FLAVOR *>(entries), a, CPDD_FLAVOR_HFS))
            note("drop " + nameOf(reinterpret_cast<const CPDD_HFSITEM *>(f->data)->spec));
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// The child's application: a window over desktop (100, 100) to (400, 600)
// whose element (20, 20) to (120, 220) accepts files.
void makeWindow(void)
{
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, dropHook, nullptr, 0, nullptr, 0);
    if (!w) return;
    CP_VIEW_SET_SIZE(w->view, 500, 300, 0);
    CP_VIEW_SET_POS_EXTENDED(w->view, 100, 100, 0);
    const CP_RECT r{20, 20, 120, 220};
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &r, 0, nullptr, nullptr);
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, 1, CPDD_FLAVOR_HFS);
    CP_WIND_SHOW(w);
    note("ready");
}

[[noreturn]] void runDropChild(const std::string &display, const std::string &dir)
{
    TEST_SDL_CHILD_DESKTOP(display, dir);
    static STD_APP_HANDLERS app{};
    app.InitAp = makeWindow;
    app.OpenDoc = [](CP_FSSPEC *s) {
        note("open " + nameOf(*s));
        return int32_t(0);
    };
    STD_APP_REGISTER(&app);
    CP_GUI_REGISTER();
    static std::string settings;
    settings = dir;
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    _exit(_Mac_RUN());
}

/* ---- the desktop's side: a drag source ------------------------------------ */

struct XdndSource {
    Display *dpy = nullptr;
    Window src = 0, target = 0;
    Atom aware, enter, position, status, drop, finished, leave, selection, copy, uriList;

    bool open(const std::string &display)
    {
        dpy = XOpenDisplay(display.c_str());
        if (!dpy) return false;
        const Window root = DefaultRootWindow(dpy);
        src = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
        auto atom = [&](const char *n) { return XInternAtom(dpy, n, False); };
        aware = atom("XdndAware");
        enter = atom("XdndEnter");
        position = atom("XdndPosition");
        status = atom("XdndStatus");
        drop = atom("XdndDrop");
        finished = atom("XdndFinished");
        leave = atom("XdndLeave");
        selection = atom("XdndSelection");
        copy = atom("XdndActionCopy");
        uriList = atom("text/uri-list");
        return true;
    }
    void close(void)
    {
        if (dpy) XCloseDisplay(dpy);
        dpy = nullptr;
    }
    ~XdndSource() { close(); }
    // The top-level window that takes drops.
    bool findTarget(void)
    {
        Window rootRet, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, DefaultRootWindow(dpy), &rootRet, &parent, &children, &n)) return false;
        for (unsigned i = 0; i < n && !target; i++) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(dpy, children[i], aware, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success &&
                data) {
                target = children[i];
                XFree(data);
            }
        }
        if (children) XFree(children);
        return target != 0;
    }
    void message(Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(src);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(dpy, target, False, NoEventMask, &e);
        XFlush(dpy);
    }
    // Serves the selection until the target says it is finished.
    bool waitFor(Atom what, const std::string &uri, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type == ClientMessage && Atom(e.xclient.message_type) == what) return true;
                if (e.type != SelectionRequest) continue;
                const XSelectionRequestEvent &r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = None;
                if (r.target == uriList) {
                    XChangeProperty(dpy, r.requestor, r.property, uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(uri.data()), int(uri.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
                XFlush(dpy);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // A whole drag of one file, let go at a root point.
    bool dragFile(const std::string &path, int x, int y)
    {
        XSetSelectionOwner(dpy, selection, src, CurrentTime);
        XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
        XSync(dpy, False);
        message(enter, 5L << 24, long(uriList), 0, 0);
        message(position, 0, (long(x) << 16) | y, CurrentTime, long(copy));
        if (!waitFor(status, "", 10)) return false;
        message(drop, 0, CurrentTime, 0, 0);
        return waitFor(finished, "file://" + path + "\r\n", 10);
    }
};

TEST(DesktopDrop, FileLandsOnTheAcceptingElementOrOpens)
{
    const std::string dir = TEST_TEMP_DIR("dropx");
    sResults = dir + "/results.txt";
    const std::string file = dir + "/take1.mov";
    std::ofstream(file) << "x";
    TEST_XVFB x;
    if (!TEST_XVFB_START(dir, 1280, 1024, &x)) GTEST_SKIP() << "no Xvfb";
    const std::string display = ":" + std::to_string(x.display);
    const pid_t child = fork();
    if (child == 0) runDropChild(display, dir);
    XdndSource s;
    bool ok = TEST_WAIT_UNTIL([&] { return readDropped(sResults).find("ready") != std::string::npos; }, 60) &&
              s.open(display) && TEST_WAIT_UNTIL([&] { return s.findTarget(); }, 20);
    // The program's desktop is centred on the screen: desktop (v, h) is
    // root (h + 128, v + 128). Over the element, then over the window only.
    const bool first = ok && s.dragFile(file, 100 + 20 + 50 + 128, 100 + 20 + 30 + 128);
    const bool onElement =
        first && TEST_WAIT_UNTIL([&] { return readDropped(sResults).find("drop take1.mov") != std::string::npos; }, 20);
    const bool second = ok && s.dragFile(file, 100 + 400 + 128, 100 + 250 + 128);
    const bool opened =
        second && TEST_WAIT_UNTIL([&] { return readDropped(sResults).find("open take1.mov") != std::string::npos; }, 20);
    s.close();   // before the server goes: Xlib ends a process that loses it
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    TEST_XVFB_STOP(&x);
    ASSERT_TRUE(ok) << readDropped(dir + "/child.log");
    EXPECT_TRUE(first) << "the program never finished the first drop";
    EXPECT_TRUE(onElement) << readDropped(sResults);
    EXPECT_TRUE(opened) << readDropped(sResults);
    // Each drop arrived once, by one road.
    const std::string all = readDropped(sResults);
    EXPECT_EQ(all, "ready\ndrop take1.mov\nopen take1.mov\n");
}

}  // namespace
