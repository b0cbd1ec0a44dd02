/*
 * main.cpp -- keld: the workstation, or with engine bits in its module
 * mask the central server.
 *
 * The command line carries only what the original took from its
 * environment: the settings folder, the module mask, headless or windowed,
 * and documents to open.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/appl.h"
#include "core/shell.h"
#include "controls/controls.h"
#include "gui/gui.h"
#include "platform/display.h"

static void usage(FILE *f)
{
    fprintf(f,
            "usage: keld [--settings DIR] [--mask N] [--listen-all] [--convert] [--headless]\n"
            "            [DOCUMENT ...]\n"
            "\n"
            "  --settings DIR  settings folder (preference files, logs, crash check);\n"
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
            "  DOCUMENT        files to open once started\n");
}

int main(int argc, char **argv)
{
    static char *docs[256];
    int docCount = 0;
    CP_SHELL_OPTIONS opt{};
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            usage(stdout);
            return 0;
        } else if (!strcmp(a, "--settings") && i + 1 < argc) {
            opt.settingsDir = argv[++i];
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

    // Signals first: SDL may start threads of its own.
    PLAT_CATCH_QUIT_SIGNALS();
    PLAT_DISPLAY_USE(&gPLAT_HEADLESS);
    if (!opt.headless && PLAT_SDL_DISPLAY_PRESENT()) {
        if (gPLAT_SDL.open(1024, 768, 0))
            PLAT_DISPLAY_USE(&gPLAT_SDL);
        else
            fprintf(stderr, "keld: cannot open a window on the display; running headless\n");
    }
    KELD_APPL_REGISTER();
    CP_GUI_REGISTER();
    CP_CONTROLS_REGISTER();
    const int status = _Mac_RUN();
    gPLAT_DISPLAY->close();
    return status;
}
