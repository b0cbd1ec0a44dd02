/*
 * main.cpp -- keld: the workstation, or with engine bits in its module
 * mask the central server.
 *
 * The command line carries only what the original took from its
 * environment: the settings folder, the module mask, headless or windowed,
 * and documents to open.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/appl.h"
#include "core/shell.h"
#include "commui/commui.h"
#include "controls/controls.h"
#include "content/content.h"
#include "dbui/dbui.h"
#include "engine/engine.h"
#include "media/media.h"
#include "mos/mos.h"
#include "xmli/xmli.h"
#include "gui/gui.h"
#include "platform/display.h"

static void usage(FILE *f)
{
    fprintf(f,
            "usage: keld [--settings DIR] [--mask N] [--listen-all] [--convert] [--headless]\n"
            "            [--xml-port N] [DOCUMENT ...]\n"
            "\n"
            "  --settings DIR  settings folder (preference files, logs, crash check),\n"
            "                  made (mode 0700) when missing; scripts/run passes\n"
            "                  ~/.config/keld;\n"
            "                  default: \"KELD Zorezirevu Client Settings/KELD Zorezirevu\n"
            "                  Client\" beside the program; the modules' bases go in its\n"
            "                  \"KELD Modules\" folder (else in one beside the program)\n"
            "  --mask N        module mask: which engines run in this process\n"
            "                  (2, the default, is the workstation's user interface alone;\n"
            "                  16 adds the access-manager server, 0x1FFF every engine)\n"
            "  --listen-all    with the access bit, this process's server listens on every\n"
            "                  interface, not on loopback alone\n"
            "  --convert       offer to convert stored data and settings to big-endian\n"
            "                  when the settings folder holds a file \"_SWIXEL_\"\n"
            "  --headless      no window: input and output stay in memory\n"
            "  --xml-port N    the XML gateway's port (default 6521 beside the access-\n"
            "                  manager server, 6522 on a workstation)\n"
            "  DOCUMENT        files to open once started\n");
}

// The settings folder made with its parents (0700) when missing, as an
// absolute path; false with the reason on standard error when it cannot be.
static bool settingsFolder(const char *given, std::string &out)
{
    std::string path = given;
    if (path.empty()) {
        fprintf(stderr, "keld: --settings needs a folder\n");
        return false;
    }
    if (path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            fprintf(stderr, "keld: settings folder \"%s\": %s\n", given, strerror(errno));
            return false;
        }
        path = std::string(cwd) + "/" + path;
    }
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        struct stat st;
        if (stat(part.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            fprintf(stderr, "keld: settings folder \"%s\": %s is not a folder\n", given, part.c_str());
            return false;
        }
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            fprintf(stderr, "keld: settings folder \"%s\": cannot make %s: %s\n", given, part.c_str(),
                    strerror(errno));
            return false;
        }
    }
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        fprintf(stderr, "keld: settings folder \"%s\": %s\n", given, strerror(errno));
        return false;
    }
    out = path;
    return true;
}

int main(int argc, char **argv)
{
    // Signals first, before anything can take long: SIGINT and SIGTERM are
    // blocked here and taken by the quit thread (SDL may start threads of
    // its own later, which inherit the mask).
    PLAT_CATCH_QUIT_SIGNALS();
    static char *docs[256];
    static std::string settings;
    int docCount = 0;
    CP_SHELL_OPTIONS opt{};
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            usage(stdout);
            return 0;
        } else if (!strcmp(a, "--settings") && i + 1 < argc) {
            if (!settingsFolder(argv[++i], settings)) return 1;
            opt.settingsDir = settings.c_str();
        } else if (!strcmp(a, "--mask") && i + 1 < argc) {
            char *end = nullptr;
            const unsigned long m = strtoul(argv[++i], &end, 0);
            if (!end || *end || m > 0xFFFFFFFFul) {
                fprintf(stderr, "keld: --mask needs a number, not \"%s\"\n", argv[i]);
                return 2;
            }
            opt.moduleMask = uint32_t(m);
        } else if (!strcmp(a, "--listen-all")) {
            gKELD_APPL_OPTIONS.listenAll = 1;
        } else if (!strcmp(a, "--convert")) {
            gKELD_APPL_OPTIONS.convert = 1;
        } else if (!strcmp(a, "--headless")) {
            opt.headless = 1;
        } else if (!strcmp(a, "--xml-port") && i + 1 < argc) {
            char *end = nullptr;
            const unsigned long port = strtoul(argv[++i], &end, 10);
            if (!end || *end || port == 0 || port > 65535) {
                fprintf(stderr, "keld: --xml-port needs a port from 1 to 65535, not \"%s\"\n", argv[i]);
                return 2;
            }
            gKELD_APPL_OPTIONS.xmlPort = uint16_t(port);
        } else if (a[0] == '-' && a[1] == '-') {
            fprintf(stderr, "keld: unknown option %s\n", a);
            usage(stderr);
            return 2;
        } else if (docCount < 256) {
            docs[docCount++] = argv[i];
        }
    }
    opt.docs = docs;
    opt.docCount = docCount;
    if (!opt.moduleMask) opt.moduleMask = KELD_MOD_CLIENT_UI;
    gSHELL_OPTIONS = opt;

    PLAT_DISPLAY_USE(&gPLAT_HEADLESS);
    if (!opt.headless && PLAT_SDL_DISPLAY_PRESENT()) {
        if (gPLAT_SDL.open(1024, 768, 0))
            PLAT_DISPLAY_USE(&gPLAT_SDL);
        else
            fprintf(stderr, "keld: cannot open a window on the display; running without a window (Ctrl+C quits)\n");
    } else if (!opt.headless) {
        fprintf(stderr, "keld: no display; running without a window (Ctrl+C quits)\n");
    }
    KELD_APPL_REGISTER();
    KELD_CONTENT_REGISTER();
    KELD_MEDIA_REGISTER();
    KELDCOM_REGISTER();
    KELD_MOS_REGISTER();
    KELD_XMLI_REGISTER();
    CP_GUI_REGISTER();
    CP_CONTROLS_REGISTER();
    CP_COMMUI_REGISTER();
    // Without a display the engines' notices (progress, alerts, the base
    // monitor) go to the log, where a server's operator reads them.
    if (gPLAT_DISPLAY != &gPLAT_HEADLESS) {
        CP_CONTROLS_NOTICES_REGISTER();
        NTM_UI_REGISTER();
    }
    const int status = _Mac_RUN();
    gPLAT_DISPLAY->close();
    return status;
}
