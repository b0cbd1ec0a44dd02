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
#include <pwd.h>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/applsetup.h"
#include "app/clmauto.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "comm/serial.h"
#include "comm/tcp.h"
#include "core/shell.h"
#include "db/tablereg.h"
#include "commui/commui.h"
#include "controls/controls.h"
#include "content/content.h"
#include "dbui/dbui.h"
#include "devices/devices.h"
#include "ui/content/uicontent.h"
#include "ui/app/uiapp.h"
#include "ui/devices/uidevices.h"
#include "ui/routers/uirouters.h"
#include "ui/hardware/uihardware.h"
#include "ui/batch/uibatch.h"
#include "ui/render/uirender.h"
#include "ui/events/uievents.h"
#include "ui/mos/uimos.h"
#include "ui/xmli/uixmli.h"
#include "ui/media/uimedia.h"
#include "ui/players/uiplayers.h"
#include "ui/timeline/uitimeline.h"
#include "ui/ingest/uiingest.h"
#include "engine/comrtrglue.h"
#include "engine/engine.h"
#include "media/media.h"
#include "mos/mos.h"
#include "render/render.h"
#include "routers/hifd.h"
#include "routers/routers.h"
#include "players/players.h"
#include "xmli/xmli.h"
#include "gui/gui.h"
#include "batch/batch.h"
#include "events/events.h"
#include "events/seqsrv.h"
#include "hardware/hardware.h"
#include "platform/compositor.h"
#include "platform/display.h"

static void usage(FILE *f)
{
    fprintf(f,
            "usage: keld [--settings DIR] [--mask N] [--listen-all] [--convert] [--headless]\n"
            "            [--xml-port N] [--serial-ports DIR] [--reset-admin-password]\n"
            "            [--accept-table-loss BASE:TABLE] [--logon USER --password-file FILE] [DOCUMENT ...]\n"
            "       keld [--settings DIR] [--mask N] --list | --get RECORD[.FIELD] ...\n"
            "            | --set RECORD.FIELD=VALUE ... | --remove RECORD[N] ...\n"
            "\n"
            "  --settings DIR  settings folder (preference files, logs, crash check, and\n"
            "                  the modules' bases in its \"KELD Modules\" folder), made\n"
            "                  (mode 0700) when missing; default: ~/.config/keld for the\n"
            "                  workstation (mask 2), ~/.local/share/keld/server for a\n"
            "                  process with engine bits (XDG_CONFIG_HOME, XDG_DATA_HOME)\n"
            "  --mask N        module mask: which engines run in this process\n"
            "                  (2, the default, is the workstation's user interface alone;\n"
            "                  16 adds the access-manager server, 0x1FFF every engine)\n"
            "  --listen-all    with the access bit, this process's server listens on every\n"
            "                  interface, not on loopback alone\n"
            "  --convert       offer to convert stored data and settings to big-endian\n"
            "                  when the settings folder holds a file \"_SWIXEL_\"\n"
            "  --reset-admin-password\n"
            "                  with the access bit: replace the Administrator's password\n"
            "                  by a new one, written to \"Administrator Password\" in the\n"
            "                  settings folder (for a damaged or lost key table); other\n"
            "                  users keep their keys\n"
            "  --accept-table-loss BASE:TABLE\n"
            "                  a table refused at mount (its files missing or damaged, as\n"
            "                  the log says) starts afresh and empty; its old folder is\n"
            "                  kept beside it as \"<table> damaged\". BASE and TABLE are\n"
            "                  the four-character ids the log names; may be given again\n"
            "  --headless      no window: input and output stay in memory\n"
            "  --xml-port N    the XML gateway's port (default 6521 beside the access-\n"
            "                  manager server, 6522 on a workstation)\n"
            "  --serial-ports DIR\n"
            "                  the serial ports listed under DIR/sys (as /sys/class/tty)\n"
            "                  and opened through DIR/dev (as /dev), in place of the\n"
            "                  machine's own\n"
            "  --logon USER    log USER on at the server without a window, at every\n"
            "                  registration and again when the server forgot the logon\n"
            "  --password-file FILE\n"
            "                  the password for --logon: the first line of FILE, which\n"
            "                  must be this user's alone (mode 0600)\n"
            "  DOCUMENT        files to open once started\n"
            "\n"
            "Settings records of the settings folder, without starting:\n"
            "  --list          every record and field, with its type and default\n"
            "  --get RECORD[.FIELD]\n"
            "                  prints fields as RECORD.FIELD=VALUE lines\n"
            "  --set RECORD.FIELD=VALUE\n"
            "                  checks each value against its field and writes the\n"
            "                  record, or writes nothing and says which was refused;\n"
            "                  a missing record starts from its defaults\n"
            "  --remove RECORD[N]\n"
            "                  takes entry N out of a list record (RECORD[N].FIELD sets\n"
            "                  a field of an entry; N = the count adds one)\n");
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

// Every bit a module of this program answers to.
static constexpr uint32_t kKnownModules = KELD_MOD_CONTENT | KELD_MOD_CLIENT_UI | KELD_MOD_EVENT | KELD_MOD_HARDWARE |
                                          KELD_MOD_ACCESS | KELD_MOD_RESOURCE | KELD_MOD_BATCH | KELD_MOD_PROXY |
                                          KELD_MOD_MOS | KELD_MOD_FTM | KELD_MOD_RENDERER | KELD_MOD_RTRGLUE |
                                          KELD_MOD_DATIQ;

// The user's own folder for this process's settings when none is given: the
// workstation's under the configuration folder, a process with engine bits
// (a server, whose bases are data) under the data folder. Empty without a
// home folder.
static std::string defaultSettings(uint32_t mask)
{
    const bool server = (mask & ~uint32_t(KELD_MOD_CLIENT_UI)) != 0;
    const char *xdg = getenv(server ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd *pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') return {};
        base = std::string(home) + (server ? "/.local/share" : "/.config");
    }
    return base + (server ? "/keld/server" : "/keld");
}

// The value of the option at argv[i], or null with the reason on standard
// error when the command line ends there.
static const char *optionValue(int argc, char **argv, int &i)
{
    if (i + 1 < argc) return argv[++i];
    fprintf(stderr, "keld: %s needs a value\n", argv[i]);
    return nullptr;
}

// The TCP port this process's server will listen at, from "KELD Setup" in
// the settings folder (its default when the file is missing or short); 0
// when the server takes no TCP.
static uint16_t serverPort(const std::string &folder)
{
    uint8_t server[KELD_SETUP_SRV_SIZE] = {};
    FILE *f = fopen((folder + "/KELD Setup").c_str(), "rb");
    bool whole = false;
    if (f) {
        whole = fseek(f, KELD_SETUP_ADR_SIZE, SEEK_SET) == 0 && fread(server, 1, sizeof server, f) == sizeof server;
        fclose(f);
    }
    if (!whole) return KELD_SETUP_DEFAULT_PORT;
    const uint32_t transports = CORE_GET_BE32(server + KELD_SRV_TRANSPORTS);
    return transports & KELD_SRV_T_TCP ? CORE_GET_BE16(server + KELD_SRV_TCP_PORT) : 0;
}

// Every folder's tables, as the program registers them at start.
static void registerAll(void)
{
    KELD_APPL_REGISTER();
    KELD_UI_APP_REGISTER();
    KELD_CONTENT_REGISTER();
    KELD_UI_CONTENT_REGISTER();
    KELD_UI_INGEST_REGISTER();
    KELD_UI_TIMELINE_REGISTER();
    KELD_MEDIA_REGISTER();
    KELD_UI_MEDIA_REGISTER();
    KELD_PLAYERS_REGISTER();
    KELD_ROUTERS_REGISTER();
    KELD_DEVICES_REGISTER();
    KELD_UI_DEVICES_REGISTER();
    KELD_UI_ROUTERS_REGISTER();
    KELD_UI_PLAYERS_REGISTER();
    KELDCOM_REGISTER();
    KELDHAM_REGISTER();
    KELD_UI_HARDWARE_REGISTER();
    KELDEVM_REGISTER();
    KELD_UI_EVENTS_REGISTER();
    KELDBAM_REGISTER();
    KELD_UI_BATCH_REGISTER();
    KELDPRM_REGISTER();
    KELD_UI_RENDER_REGISTER();
    KELD_MOS_REGISTER();
    KELD_XMLI_REGISTER();
    KELD_UI_MOS_REGISTER();
    KELD_UI_XMLI_REGISTER();
    CP_GUI_REGISTER();
    CP_CONTROLS_REGISTER();
    CP_COMMUI_REGISTER();
}

// --list, --get, --set and --remove on the settings folder, without a start.
static int settingsCommand(const std::vector<CP_SETREC_OP> &ops)
{
    registerAll();
    STDSetAppParams();
    CP_FSSPEC settings{};
    if (!FT_GET_SETTINGS_FOLDER(&settings)) {
        fprintf(stderr, "keld: no settings folder\n");
        return 1;
    }
    // Records named after the routers of the glue's list.
    KELDCOM_RTRGLUE_SETREC_TABLES(&settings);
    // Records named after the string-device ports of the control surfaces.
    HIFD_SETREC_PORT_TABLES();
    return CP_SETREC_RUN(ops, &settings, stdout, stderr);
}

// "KLDC:CLIP": two four-character codes of printable characters.
static bool tableCodes(const char *v, uint32_t *baseId, uint32_t *tableId)
{
    if (strlen(v) != 9 || v[4] != ':') return false;
    uint32_t codes[2] = {};
    for (int part = 0; part < 2; part++)
        for (int i = 0; i < 4; i++) {
            const auto c = static_cast<unsigned char>(v[part * 5 + i]);
            if (c < 0x20 || c > 0x7E) return false;
            codes[part] = codes[part] << 8 | c;
        }
    *baseId = codes[0];
    *tableId = codes[1];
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
    std::string serialPorts;
    int docCount = 0;
    CP_SHELL_OPTIONS opt{};
    std::vector<CP_SETREC_OP> setOps;
    const char *logonUser = nullptr, *passwordFile = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            usage(stdout);
            return 0;
        } else if (!strcmp(a, "--settings")) {
            const char *v = optionValue(argc, argv, i);
            if (!v) return 2;
            if (!settingsFolder(v, settings)) return 1;
            opt.settingsDir = settings.c_str();
        } else if (!strcmp(a, "--mask")) {
            const char *v = optionValue(argc, argv, i);
            if (!v) return 2;
            char *end = nullptr;
            errno = 0;
            const unsigned long long m = strtoull(v, &end, 0);
            if (!*v || !end || *end || errno || v[0] == '-' || m > 0xFFFFFFFFull) {
                fprintf(stderr, "keld: --mask needs a number, not \"%s\"\n", v);
                return 2;
            }
            if (m & ~uint64_t(kKnownModules)) {
                fprintf(stderr, "keld: --mask 0x%llX has bits no module answers to (0x%llX); the known bits are 0x%X\n",
                        m, m & ~uint64_t(kKnownModules), kKnownModules);
                return 2;
            }
            opt.moduleMask = uint32_t(m);
        } else if (!strcmp(a, "--listen-all")) {
            gKELD_APPL_OPTIONS.listenAll = 1;
        } else if (!strcmp(a, "--convert")) {
            gKELD_APPL_OPTIONS.convert = 1;
        } else if (!strcmp(a, "--reset-admin-password")) {
            gKELD_APPL_OPTIONS.resetAdminPassword = 1;
        } else if (!strcmp(a, "--accept-table-loss")) {
            const char *v = optionValue(argc, argv, i);
            if (!v) return 2;
            uint32_t baseId = 0, tableId = 0;
            if (!tableCodes(v, &baseId, &tableId)) {
                fprintf(stderr, "keld: --accept-table-loss needs BASE:TABLE, two four-character ids, not \"%s\"\n", v);
                return 2;
            }
            NTM_TABLE_ACCEPT_LOSS(baseId, tableId);
        } else if (!strcmp(a, "--headless")) {
            opt.headless = 1;
        } else if (!strcmp(a, "--serial-ports")) {
            const char *v = optionValue(argc, argv, i);
            if (!v) return 2;
            serialPorts = v;
            C_SET_PORT_FOLDERS((serialPorts + "/sys").c_str(), (serialPorts + "/dev").c_str());
        } else if (!strcmp(a, "--xml-port")) {
            const char *v = optionValue(argc, argv, i);
            if (!v) return 2;
            char *end = nullptr;
            const unsigned long port = strtoul(v, &end, 10);
            if (!end || *end || port == 0 || port > 65535) {
                fprintf(stderr, "keld: --xml-port needs a port from 1 to 65535, not \"%s\"\n", v);
                return 2;
            }
            gKELD_APPL_OPTIONS.xmlPort = uint16_t(port);
        } else if (!strcmp(a, "--get") || !strcmp(a, "--set") || !strcmp(a, "--remove")) {
            const char *v = optionValue(argc, argv, i);
            if (!v) return 2;
            setOps.push_back({uint8_t(a[2] == 'g' ? CP_SETREC_OP_GET : a[2] == 's' ? CP_SETREC_OP_SET
                                                                                    : CP_SETREC_OP_REMOVE),
                              v});
        } else if (!strcmp(a, "--list")) {
            setOps.push_back({CP_SETREC_OP_LIST, {}});
        } else if (!strcmp(a, "--logon")) {
            if (!(logonUser = optionValue(argc, argv, i))) return 2;
            if (!*logonUser || strlen(logonUser) > 63) {
                fprintf(stderr, "keld: --logon needs a user name of 1 to 63 characters\n");
                return 2;
            }
        } else if (!strcmp(a, "--password-file")) {
            if (!(passwordFile = optionValue(argc, argv, i))) return 2;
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
    if (!opt.settingsDir) {
        const std::string own = defaultSettings(opt.moduleMask);
        if (own.empty()) {
            fprintf(stderr, "keld: no home folder for the settings; give --settings DIR\n");
            return 1;
        }
        if (!settingsFolder(own.c_str(), settings)) return 1;
        opt.settingsDir = settings.c_str();
    }
    gSHELL_OPTIONS = opt;
    if (!setOps.empty()) {
        if (docCount || logonUser || passwordFile) {
            fprintf(stderr, "keld: --list, --get, --set and --remove take no documents and no --logon\n");
            return 2;
        }
        return settingsCommand(setOps);
    }
    if (!logonUser != !passwordFile) {
        fprintf(stderr, "keld: --logon and --password-file go together\n");
        return 2;
    }
    if (logonUser) {
        std::string password, why;
        if (!KELDCLM_AUTO_READ_PASSWORD(passwordFile, password, why)) {
            fprintf(stderr, "keld: password file \"%s\" refused: %s\n", passwordFile, why.c_str());
            return 1;
        }
        KELDCLM_AUTO_LOGON_SET(logonUser, password);
    }
    // The engines make and free large blocks at every request (record lists, answers).
    if (opt.moduleMask & ~uint32_t(KELD_MOD_CLIENT_UI)) MEM_KEEP_FREED_MEMORY();

    // A second server at a port another process listens at would serve
    // nobody: say so and end before its bases are opened.
    if (opt.moduleMask & KELD_MOD_ACCESS) {
        const uint16_t port = serverPort(settings);
        if (port && OT_PORT_TAKEN(gKELD_APPL_OPTIONS.listenAll ? 0 : 0x7F000001, port) == 1) {
            fprintf(stderr, "keld: TCP port %u is taken by another process (a server running already?); not starting\n",
                    unsigned(port));
            return 1;
        }
    }

    PLAT_DISPLAY_USE(&gPLAT_HEADLESS);
    if (!opt.headless && PLAT_SDL_DISPLAY_PRESENT()) {
        if (gPLAT_SDL.open(1024, 768, 0))
            PLAT_DISPLAY_USE(&gPLAT_SDL);
        else
            fprintf(stderr, "keld: cannot open a window on display \"%s\"; running without a window (Ctrl+C quits)\n",
                    getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY")
                                                                           : getenv("DISPLAY"));
    } else if (!opt.headless) {
        fprintf(stderr, "keld: no display; running without a window (Ctrl+C quits)\n");
    }
    // Without a window nobody waits on the idle: a server sleeps until a
    // packet, a thread or its timed work wakes it.
    gSHELL_OPTIONS.quietIdle = gPLAT_DISPLAY == &gPLAT_HEADLESS;
    // Nor does anybody look at its windows: they are made and kept but never
    // shown, so a server spends no time drawing them.
    if (gPLAT_DISPLAY == &gPLAT_HEADLESS) PLAT_COMP_SET_UNSEEN(1);
    registerAll();
    // Without a display the engines' notices (progress, alerts, the base
    // monitor) go to the log, where a server's operator reads them.
    if (gPLAT_DISPLAY != &gPLAT_HEADLESS) {
        CP_CONTROLS_NOTICES_REGISTER();
        NTM_UI_REGISTER();
    } else {
        // Nobody would see a sequence's monitor window.
        gKELDEVM_SEQ_UI.open = nullptr;
    }
    const int status = _Mac_RUN();
    gPLAT_DISPLAY->close();
    return status;
}
