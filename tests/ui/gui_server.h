/*
 * gui_server.h -- the world of the content and timeline windows' tests: one
 * real server for a whole suite, seeded once by real requests, and this
 * process a workstation with its windows on the headless harness, logged
 * on through its logon dialog by keys.
 *
 * The server (GuiServer::sWorld): keld with the engine mask (content,
 * access and resources: 0x31) on a loopback port chosen at run time, in a
 * settings folder of its own, with these users besides the Administrator:
 *
 *   user     id  group        context words 2..6   rights words 0, 1, 2, 15, 16   3        6     51    53
 *   editor    5  Editors (7)  all bits             browse, modify, create, delete  browse   all   0x8   0x3
 *   viewer    6  Viewers (8)  none                 browse                          browse   none  0     0
 *
 * and what the Administrator made through cursors and the modules'
 * requests: in project 1 a search bin; a project "Seeded" with bins of the
 * five kinds 'bin0' (its root) to 'bin4'; two movies made by ffmpeg
 * (lavfi testsrc and a 1 kHz sine) in a folder container, each a material the
 * material job ('mcom' 3) made a clip of, filed in the standard bin; two
 * markers on the first clip; a timeline with a video and an audio track
 * ('mcot' 44) holding the first clip ('mcot' 20); and the resource rows
 * the windows read: destinations of kinds 1, 3, 5 and 9, sources of kinds
 * 1 and 4, two locations (the components and the 'MooV' flavour are the
 * resource engine's own rows).
 *
 * Every test of the suite shares that server and leaves the seeded rows as
 * it found them; each test has a settings folder of its own.
 * screenshotOnX() shows the same windows on SDL2 under a private Xvfb: a
 * child of the test program (its test GUI_TEST_SDL_CHILD_TEST, which calls
 * GUI_TEST_SDL_CHILD) logs on to the suite's server, opens what the
 * child's `show` opens, and the X screen is saved as a PNG.
 *
 * logOnThroughDialog() runs the real logon dialog (KELDGUI_ACM_LOGON_DLG)
 * and types into it: the user name unless the dialog shows it already,
 * Tab, the password, Return.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/clmsess.h"
#include "app/remdata.h"
#include "content/comreq.h"
#include "content/container.h"
#include "content/content.h"
#include "content/content_server.h"
#include "content/dirsetup.h"
#include "content/project.h"
#include "content/tljobs.h"
#include "content/tltools.h"
#include "core/byteorder.h"
#include "core/apbe.h"
#include "core/core.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "engine/comcjob.h"
#include "controls/textfield.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/element.h"
#include "gui/wind.h"
#include "media/media_tools.h"
#include "platform/headless.h"
#include "ui/app/logondlg.h"
#include "keld_paths.h"
#include "core/desktop.h"
#include "core/resources.h"
#include "core/shell.h"
#include "platform/display.h"
#include "support/app.h"
#include "support/xvfb.h"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>

// A user of the seeded server and the one group he is in.
struct GUI_TEST_USER {
    const char *name;
    uint32_t id;
    const char *password;
    uint32_t group;
    const char *groupName;
    uint32_t uiMasks[5];                    // context words 2 to 6
    uint32_t options[3];                    // group settings at 120, 124, 128: rights words 53, 52, 51
    std::map<uint32_t, uint32_t> rights;    // the group's rights words
};

inline const std::vector<GUI_TEST_USER> &GUI_TEST_USERS()
{
    constexpr uint32_t kAll = NTM_ACCESS_BROWSE | NTM_ACCESS_MODIFY | NTM_ACCESS_CREATE | NTM_ACCESS_DELETE;
    constexpr uint32_t kBrowse = NTM_ACCESS_BROWSE;
    static const std::vector<GUI_TEST_USER> users = {
        {"editor", 5, "Cut and paste", 7, "Editors", {~0u, ~0u, ~0u, ~0u, ~0u}, {0x3, 0, 0x8},
         {{KELDACM_RIGHTS_CLIPS, kAll}, {KELDACM_RIGHTS_CONTAINERS, kAll}, {KELDACM_RIGHTS_MATERIALS, kAll},
          {KELDACM_RIGHTS_RESOURCES, kBrowse}, {KELDACM_RIGHTS_PLAYLISTS, kAll}, {KELDACM_RIGHTS_PROJECTS, kAll},
          {KELDACM_RIGHTS_HARDWARE, kAll}}},
        {"viewer", 6, "Just looking", 8, "Viewers", {0, 0, 0, 0, 0}, {0, 0, 0},
         {{KELDACM_RIGHTS_CLIPS, kBrowse}, {KELDACM_RIGHTS_CONTAINERS, kBrowse}, {KELDACM_RIGHTS_MATERIALS, kBrowse},
          {KELDACM_RIGHTS_RESOURCES, kBrowse}, {KELDACM_RIGHTS_PLAYLISTS, kBrowse}, {KELDACM_RIGHTS_PROJECTS, kBrowse}}},
    };
    return users;
}

// What the seeding made, by record id.
struct GUI_TEST_SEED {
    uint32_t searchBin = 0;                 // in project 1
    uint32_t project = 0;
    uint32_t bins[5] = {};                  // kinds 'bin0' to 'bin4'
    uint32_t container = 0;
    std::vector<std::string> movies;        // their files
    std::vector<uint32_t> materials, clips; // one each per movie, in order
    std::vector<uint32_t> markers;          // on clips[0]
    uint32_t timeline = 0;
    std::vector<uint32_t> tracks;           // video, audio
    uint32_t content = 0;                   // clips[0] on the video track
    std::vector<uint32_t> destinations, sources, locations;
};

// The suite's server.
struct GUI_TEST_WORLD {
    std::string dir;
    uint16_t port = 0;
    pid_t pid = -1;
    GUI_TEST_SEED seed;
    std::string ready;                      // empty when everything is there, else what failed
};

struct GuiServer : ContentServer {
    static inline GUI_TEST_WORLD sWorld;

    static constexpr uint32_t kDestinationKinds[] = {1, 3, 5, 9}, kSourceKinds[] = {1, 4};
    static constexpr int kMovieSeconds = 2;
    static constexpr const char *kNoFfmpeg = "ffmpeg missing";
    // The server's engines; a suite that needs more sets it before SetUpTestSuite.
    static inline const char *sMask = "0x31";

    static void SetUpTestSuite()
    {
        sWorld = GUI_TEST_WORLD{};
        sWorld.ready = "not seeded";
        sWorld.dir = TEST_TEMP_DIR("guiserver");
        sWorld.port = KELD_TEST_FREE_PORT();
        KELD_TEST_WRITE_SETUP(sWorld.dir + "/server", sWorld.port);
        if (!makeMovies() || !addUsers()) return;
        sWorld.pid = KELD_TEST_START_SERVER(sWorld.dir + "/server", sWorld.dir + "/server.err", {"--mask", sMask},
                                            sWorld.port);
        if (sWorld.pid <= 0) {
            sWorld.ready = "the server does not listen";
            return;
        }
        sWorld.ready = seed();
    }
    static void TearDownTestSuite()
    {
        KELD_TEST_STOP(sWorld.pid);
        sWorld.pid = -1;
    }

    void SetUp() override
    {
        if (sWorld.ready == kNoFfmpeg) GTEST_SKIP() << kNoFfmpeg;
        ASSERT_EQ(sWorld.ready, "") << "the server's log:\n" << suiteLog();
        dir = sWorld.dir;
        port = sWorld.port;
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        settings = dir + "/station-" + t->test_suite_name() + "." + t->name();
        for (char &c : settings)
            if (c == '/' && &c > settings.data() + dir.size()) c = '_';
        ASSERT_NO_FATAL_FAILURE(workstationUp(settings));
    }
    void TearDown() override
    {
        for (CLS_CLIENT *c : stations) CLS_CLIENT_KILL(c);
        stations.clear();
        gKELD_TEST_TYPIST = {};
        workstationDown([] {
            if (HasFailure()) ADD_FAILURE() << "the server's log:\n" << suiteLog();
        });
    }
    static std::string suiteLog()
    {
        const std::vector<uint8_t> err = TEST_READ_FILE(sWorld.dir + "/server.err");
        return std::string(err.begin(), err.end());
    }
    static const GUI_TEST_SEED &seeded() { return sWorld.seed; }

    // The workstation logged on as `user` through its logon dialog: the
    // name typed, Tab, the password typed, Return. Whether a logon is
    // current within `seconds`.
    bool logOnThroughDialog(const std::string &user, const std::string &password, double seconds = 60)
    {
        gKELD_TEST_TYPIST = {user, password, false, 0, ""};
        gKELD_APPL_CLM.logonDialog = KELDGUI_ACM_LOGON_DLG;
        static uint32_t sLogons;
        sLogons = 0;
        KELDCLM_LOGON_NOTIFICATION_ADD([](int32_t, uintptr_t) { sLogons++; }, 0);
        const uint32_t hook = CP_CORE_HOOK_REGISTER(typeIntoLogonDialog, 0, 1 | 2 | 0x10, nullptr);
        // Registered already (logged off since): the dialog is asked again.
        if (KELDACM_APPL_CONTEXT_GET()->applId) KELDCLM_LOGON(0);
        else KELD_TEST_REGISTER_STATION(settings, port);
        const bool on = pump([] { return sLogons > 0 || !gKELD_TEST_TYPIST.stuck.empty(); }, seconds) && gFCL;
        CP_CORE_HOOK_UNREGISTER(hook);
        if (!gKELD_TEST_TYPIST.stuck.empty()) ADD_FAILURE() << gKELD_TEST_TYPIST.stuck;
        return on;
    }
    // The X screen with the workstation logged on as `user` in a child of
    // this program (its test `childTest`), saved as `png`. True when the
    // child logged on and the screen was read; skipped without Xvfb.
    bool screenshotOnX(const std::string &program, const std::string &childTest, const std::string &user,
                       const std::string &png, TEST_SHOT *out = nullptr, double seconds = 120)
    {
        const std::string xdir = TEST_TEMP_DIR("guisdl");
        TEST_XVFB x;
        if (!TEST_XVFB_START(xdir, 1280, 1024, &x)) {
            ADD_FAILURE() << "no Xvfb";
            return false;
        }
        TEST_SPAWN_IO io;
        io.file = "/proc/self/exe";
        io.env = {std::string(kSdlChildVar) + "=:" + std::to_string(x.display) + "|" + xdir + "|" +
                  std::to_string(sWorld.port) + "|" + user + "|" + password(user)};
        const pid_t child = TEST_SPAWN({program, "--gtest_filter=" + childTest}, io);
        TEST_SHOT shot;
        int status = 0;
        bool ended = false;   // the child gave up before it was ready
        const bool ok = TEST_WAIT_UNTIL(
            [&] {
                if (waitpid(child, &status, WNOHANG) == child) ended = true;
                std::ifstream ready(xdir + "/ready");
                return ended || (ready.good() && TEST_XWD_READ(x.fbFile, &shot));
            },
            seconds) && !ended;
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        TEST_XVFB_STOP(&x);
        if (ok) PLAT_PNG_WRITE_ARGB(png.c_str(), shot.argb.data(), shot.width, shot.height, shot.width * 4);
        if (out) *out = shot;
        if (!ok) {
            const std::vector<uint8_t> log = TEST_READ_FILE(xdir + "/child.log");
            const size_t from = log.size() > 4000 ? log.size() - 4000 : 0;   // its end
            ADD_FAILURE() << "the child was not ready"
                          << (ended && WIFEXITED(status) ? " (it ended with " + std::to_string(WEXITSTATUS(status)) + ")" : "")
                          << "; the end of its log:\n" << std::string(log.begin() + long(from), log.end());
        }
        return ok;
    }
    static constexpr const char *kSdlChildVar = "KELD_GUI_SDL_CHILD";   // display|dir|port|user|password

    static std::string password(const std::string &user)
    {
        if (user == "Administrator") return KELD_TEST_ADMIN_PASSWORD(sWorld.dir + "/server");
        for (const GUI_TEST_USER &u : GUI_TEST_USERS())
            if (user == u.name) return u.password;
        return "";
    }

private:
    struct Typist {
        std::string user, password;
        bool typed;
        int passesAfter;
        std::string stuck;   // why the dialog was cancelled
    };
    static constexpr int kPassesAfterTyping = 2000;
    static inline Typist gKELD_TEST_TYPIST;
    static void typeIntoLogonDialog(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || d->ditlID != KELDGUI_LOGON_DIALOG) return;
        if (gKELD_TEST_TYPIST.typed) {
            // Still open long after the keys: what it says, and cancelled rather than hanging.
            if (++gKELD_TEST_TYPIST.passesAfter == kPassesAfterTyping) {
                uint8_t reason[256] = {0};
                CP_ELEMENT_GET_PROPERTY(d, KELDGUI_LOGON_REASON, CP_ELEMENT_P_TITLE, reason);
                gKELD_TEST_TYPIST.stuck = "the logon dialog stays open: \"" + STR_TEXT(reason) + "\"";
                CP_DLG_DONE(d, 0);
            }
            return;
        }
        gKELD_TEST_TYPIST.typed = true;
        // The dialog shows the last user and waits in the password field;
        // without one it waits in the user-name field.
        uint8_t shown[256] = {0};
        if (N_TN *field = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, KELDGUI_LOGON_USER))) N_TN_GETTEXT(field, shown);
        if (STR_TEXT(shown) != gKELD_TEST_TYPIST.user) {
            for (const char c : gKELD_TEST_TYPIST.user) PLAT_HL_KEY(uint8_t(c), 0, 0);
            PLAT_HL_KEY(9, 0x30, 0);
        }
        for (const char c : gKELD_TEST_TYPIST.password) PLAT_HL_KEY(uint8_t(c), 0, 0);
        PLAT_HL_KEY(13, 0x24, 0);
    }

    static bool makeMovies()
    {
        if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) {
            sWorld.ready = kNoFfmpeg;
            return false;
        }
        const std::string media = sWorld.dir + "/media";
        mkdir(media.c_str(), 0755);
        for (const char *name : {"testsrc.mov", "bars.mov"}) {
            const std::string file = media + "/" + name;
            const std::string pattern = std::string(name) == "bars.mov" ? "smptebars" : "testsrc";
            if (MEDIA_FFMPEG({"-f", "lavfi", "-i", pattern + "=size=160x120:rate=25:duration=" + std::to_string(kMovieSeconds),
                              "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=" + std::to_string(kMovieSeconds),
                              "-c:v", "mjpeg", "-c:a", "pcm_s16le", "-shortest", file}) != 0) {
                sWorld.ready = "ffmpeg made no movie";
                return false;
            }
            sWorld.seed.movies.push_back(file);
        }
        return true;
    }

    // The users and groups written into the access base before the server opens it.
    static bool addUsers()
    {
        static std::string sServerFolder;   // the settings point into it until the reset
        sServerFolder = sWorld.dir + "/server";
        NTM_BASE *b = KELD_TEST_OPEN_ACCESS_BASE(sServerFolder);
        bool ok = b != nullptr;
        const uint32_t userT = CP_FOURCC("USER"), grupT = CP_FOURCC("GRUP"), usgrT = CP_FOURCC("USGR");
        for (const GUI_TEST_USER &u : GUI_TEST_USERS()) {
            if (!ok) break;
            KELDACM_ROW user = KELDACM_ROW_NEW(b, userT, u.id);
            KELDACM_ROW_SET_PSTR(b, userT, &user, CP_FOURCC("NAME"), u.name);
            KELDACM_ROW_SET_PSTR(b, userT, &user, CP_FOURCC("PASS"), u.password);
            KELDACM_ROW group = KELDACM_ROW_NEW(b, grupT, u.group);
            KELDACM_ROW_SET_PSTR(b, grupT, &group, CP_FOURCC("NAME"), u.groupName);
            KELDACM_SETTINGS settings{};
            std::memcpy(settings.uiMasks, u.uiMasks, sizeof u.uiMasks);
            std::memcpy(settings.options, u.options, sizeof u.options);
            KELDACM_ROW_SET(b, grupT, &group, CP_FOURCC("DATA"), &settings, sizeof settings);
            uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
            for (const auto &[word, value] : u.rights) rights[word] = value;
            KELDACM_ROW_SET(b, grupT, &group, CP_FOURCC("PRFS"), rights, sizeof rights);
            KELDACM_ROW member = KELDACM_ROW_NEW(b, usgrT, 0);
            KELDACM_ROW_SET(b, usgrT, &member, CP_FOURCC("USER"), &u.id, 4);
            KELDACM_ROW_SET(b, usgrT, &member, CP_FOURCC("GRUP"), &u.group, 4);
            ok = KELDACM_ROWS_INSERT_NEW(b, userT, {user}, KELDACM_ROWS_SYNC) &&
                 KELDACM_ROWS_INSERT_NEW(b, grupT, {group}, KELDACM_ROWS_SYNC) &&
                 KELDACM_ROWS_INSERT_NEW(b, usgrT, {member}, KELDACM_ROWS_SYNC);
        }
        for (int i = 0; b && i < 1000 && !NTM_JOB_CUE_EMPTY(b); i++) _NTM_JOB_IDLE_ALL(b);
        KELDACM_KILL();
        TEST_RESET_PROCESS();
        if (!ok) sWorld.ready = "the users were not written";
        return ok;
    }

public:
    /* ---- seeding, as the Administrator at a workstation ---- */

    static CLS_CLIENT *content() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }
    static CLS_CLIENT *resources() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_RESOURCE]; }

    // One record written through a cursor of `client`: its id, 0 refused.
    static uint32_t put(CLS_CLIENT *client, uint32_t base, uint32_t table,
                        const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &fields)
    {
        NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, client, nullptr, 0);
        if (!c) return 0;
        uint32_t id = 0;
        if (NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
            for (const auto &[field, bytes] : fields)
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, bytes.data(), uint32_t(bytes.size()),
                                            NTM_CURS_SET_QUIET | NTM_CURS_SET_RAW_SIZE);
            if (NTM_CURS_SELECTION_INSERT(c, 1) == 1) id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        }
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    // One word field of a record changed through a cursor of the content link.
    static bool modify(uint32_t base, uint32_t table, uint32_t id, uint32_t field, uint32_t value)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(base, table, content(), id, NTM_CURS_F_RAW);
        if (!c) return false;
        const bool ok = NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0) &&
                        NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, value) && NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
        NTM_CURS_DISPOSE(&c);
        return ok;
    }
    template <class T>
    static std::vector<uint8_t> raw(const T &v)
    {
        const auto *p = reinterpret_cast<const uint8_t *>(&v);
        return {p, p + sizeof v};
    }
    static std::vector<uint8_t> pstr(const std::string &s)
    {
        std::vector<uint8_t> b{uint8_t(s.size())};
        b.insert(b.end(), s.begin(), s.end());
        return b;
    }
    static std::vector<uint8_t> binSettings(uint32_t kind)
    {
        KELD_COM_BIN_SETTINGS s{};
        s.type = kind;
        KELD_COM_BIN_SETTINGS_SWIXEL(&s);
        return raw(s);
    }
    static uint32_t bin(uint32_t project, uint32_t parent, uint32_t kind, const std::string &name)
    {
        return put(content(), KELD_COM_BASE_ID, CP_FOURCC("PBIN"),
                   {{CP_FOURCC("NAME"), pstr(name)}, {CP_FOURCC("PROJ"), raw(project)}, {CP_FOURCC("PBIN"), raw(parent)},
                    {CP_FOURCC("DATA"), binSettings(kind)}});
    }

    struct Reply {
        int answers = 0;
        uint32_t code = 0;
    };
    static void heard(uint32_t code, void *, uint32_t, uintptr_t refcon, int32_t, int32_t)
    {
        auto *r = reinterpret_cast<Reply *>(refcon);
        r->answers++;
        r->code = code;
    }
    static bool pumpUntil(const std::function<bool()> &done, double seconds = 30)
    {
        return KELD_TEST_PUMP_STATION(done, seconds);
    }

private:
    static std::string seed()
    {
        static std::string sSeeding;   // the settings point into it until the workstation goes
        sSeeding = sWorld.dir + "/seeding";
        workstationUp(sSeeding);
        if (::testing::Test::HasFatalFailure()) return "no workstation to seed from";
        const std::string failed = [] () -> std::string {
            if (!KELD_TEST_LOG_ON_STATION(sSeeding, sWorld.port, "Administrator",
                                          KELD_TEST_ADMIN_PASSWORD(sWorld.dir + "/server")))
                return "the Administrator did not log on: " + TEST_FILED_MESSAGES();
            GUI_TEST_SEED &s = sWorld.seed;
            // Project 1's search bin; the project with a bin of every kind.
            s.searchBin = bin(KELD_COM_ROOT_PROJECT, KELD_COM_BIN_SEARCHES, KELD_BIN_SMART, "Search");
            s.project = put(content(), KELD_COM_BASE_ID, CP_FOURCC("PROJ"), {{CP_FOURCC("NAME"), pstr("Seeded")}});
            if (!s.searchBin || !s.project) return "no project";
            s.bins[0] = bin(s.project, 0, KELD_BIN_ROOT, "Seeded");
            const uint32_t kinds[] = {KELD_BIN_ROOT, KELD_BIN_STANDARD, KELD_BIN_DYNAMIC, KELD_BIN_SMART, KELD_BIN_QUERY_FORM};
            for (int k = 1; k < 5; k++) s.bins[k] = bin(s.project, s.bins[0], kinds[k], "bin" + std::to_string(k));
            for (uint32_t b : s.bins)
                if (!b) return "a bin was not made";
            if (!modify(KELD_COM_BASE_ID, CP_FOURCC("PROJ"), s.project, CP_FOURCC("PBIN"), s.bins[0]))
                return "the project has no root bin";

            // The movies' folder as a container; a material of each movie, made a clip by its job.
            CP_FSSPEC folder{};
            char url[OBJURL_SIZE] = {};
            if (FT_PATH_TO_SPEC((sWorld.dir + "/media").c_str(), &folder, 1) != 0 ||
                !CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 2))
                return "no address of the movies' folder";
            // A folder of the server's storage, so that the server mounts it and reads its movies.
            std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
            DIR_SERVER_OBJECT_SETUP_INIT(setup.data(), DIR_SERVER_KIND_FOLDER);
            std::memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
            const uint16_t folderKind = KELDCOM_CONTAINER_KIND_FOLDER;
            s.container = put(content(), KELD_COM_BASE_ID, CP_FOURCC("MCON"),
                              {{CP_FOURCC("NAME"), pstr("Movies")}, {CP_FOURCC("KIND"), raw(folderKind)},
                               {CP_FOURCC("DATA"), setup}});
            if (!s.container) return "no container";
            for (const std::string &movie : s.movies) {
                const std::string name = movie.substr(movie.rfind('/') + 1);
                const uint32_t material = put(content(), KELD_COM_BASE_ID, CP_FOURCC("MEDI"),
                                              {{CP_FOURCC("MCON"), raw(s.container)}, {CP_FOURCC("FNAM"), pstr(name)}});
                if (!material) return "no material for " + name;
                s.materials.push_back(material);
                uint8_t job[16];
                CORE_PUT_BE32(job, material);
                CORE_PUT_BE32(job + 4, KELDCOM_CJOB_O_CLIP | KELDCOM_CJOB_O_ANSWER);
                CORE_PUT_BE32(job + 8, 0);
                CORE_PUT_BE32(job + 12, 0);
                Reply r;
                KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_REQ_MATERIAL_JOB, job, sizeof job, heard,
                                 reinterpret_cast<uintptr_t>(&r), KELDACM_IMC_F_WAIT);
                if (!pumpUntil([&] { return r.answers > 0; }) || r.code != KELDCOM_CJOB_ANSWER_CODE)
                    return "the material job of " + name + " did not end";
                const std::vector<uint32_t> clips =
                    where(content(), KELD_COM_BASE_ID, CP_FOURCC("CLIP"), CP_FOURCC("MEDI"), material);
                if (clips.size() != 1) return "no clip of " + name;
                s.clips.push_back(clips[0]);
                if (!put(content(), KELD_COM_BASE_ID, CP_FOURCC("INBI"),
                         {{CP_FOURCC("ID  "), raw(clips[0])}, {CP_FOURCC("PBIN"), raw(s.bins[1])},
                          {CP_FOURCC("TYPE"), raw(uint32_t(CP_FOURCC("clip")))}}))   // a bin item's thing type
                    return "the clip was not filed";
            }

            // Two markers on the first clip.
            for (const auto &[frames, remark] : {std::pair{10u, "Start"}, {30u, "Finish"}}) {
                const uint32_t tc = SMPTE_FRAMES2TIME(frames);
                const uint16_t type = 1;
                const uint32_t m = put(content(), KELD_COM_BASE_ID, CP_FOURCC("MARK"),
                                       {{CP_FOURCC("CLIP"), raw(s.clips[0])}, {CP_FOURCC("DATE"), raw(tc)},
                                        {CP_FOURCC("NAME"), pstr(remark)}, {CP_FOURCC("TYPE"), raw(type)}});
                if (!m) return "no marker";
                s.markers.push_back(m);
            }

            // A timeline with a video and an audio track, the first clip on the video track.
            uint8_t name[64];
            STR_C2P("Seeded timeline", name);
            CPD duration{};
            CPD_MAKE_FROM_FRAMES(&duration, 25 * 10);
            const uint32_t components[] = {CP_FOURCC("VISO"), CP_FOURCC("MIXL")};
            Reply made;
            TimelineCreate create{};
            create.name = name;
            create.duration = &duration;
            create.reply = heard;
            create.replyRefcon = reinterpret_cast<uintptr_t>(&made);
            s.timeline = KELD_COM_TL_TIMELINE_CREATE(create, nullptr);
            if (!s.timeline || !pumpUntil([&] { return made.answers > 0; })) return "no timeline";
            static int sLoaded;
            sLoaded = 0;
            const uint32_t object = KELD_COM_TL_OPEN(
                s.timeline, 10, 0,
                [](uint32_t, uint32_t event, void *, void *, uintptr_t) -> uint32_t {
                    if (event == KELD_COM_TL_EV_LOADED) sLoaded++;
                    return 0;
                },
                0);
            if (!object || !pumpUntil([] { return sLoaded > 0; })) return "the timeline did not load";
            static int32_t sMade;
            sMade = -1;
            if (_KELD_COM_TL_TRACKS_CREATE(object, components, 2,
                                           {nullptr, nullptr, [](const CPD *, int32_t code, uintptr_t) { sMade = code; }, 0}) != 1 ||
                !pumpUntil([] { return sMade != -1; }) || sMade != KELD_COM_TL_COMPLETED)
                return "the timeline's tracks were not made";
            const auto tracks = [object] {
                std::vector<uint32_t> ids;
                TimelineTrackInfo track{};
                for (uint32_t t = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(object, 0, &track); t;
                     t = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(object, t, &track))
                    ids.push_back(t);
                return ids;
            };
            pumpUntil([&] { return tracks().size() == 2; });
            s.tracks = tracks();
            if (s.tracks.size() != 2) return "the timeline has " + std::to_string(s.tracks.size()) + " tracks";
            static int32_t sAdded;
            sAdded = -1;
            TimelineClipAdd add{};
            add.clipId = s.clips[0];
            add.trackIds = &s.tracks[0];
            add.trackCount = 1;
            add.rate = 1.0f;
            if (KELD_COM_TL_CLIP_ADD(object, add, {nullptr, nullptr, [](const CPD *, int32_t code, uintptr_t) { sAdded = code; }, 0}) != 1 ||
                !pumpUntil([] { return sAdded != -1; }) || sAdded != KELD_COM_TL_COMPLETED)
                return "the clip was not added to the timeline";
            ContentData *contents = nullptr;
            uint16_t count = 0;
            const CPT from{};
            KELD_COM_TL_TRACK_CONTENT_GET_DATA(object, s.tracks[0], &from, nullptr, &contents, &count);
            if (count) s.content = contents[0].contentId;
            KELD_COM_TL_CONTENT_DISPOSE_DATA(&contents);
            KELD_COM_TL_CLOSE(object);
            if (!s.content) return "no content on the video track";

            // The resource rows the windows read.
            for (const uint32_t kind : kDestinationKinds) {
                const uint16_t k = uint16_t(kind);
                s.destinations.push_back(put(resources(), KELDREM_BASE_ID, CP_FOURCC("DEST"),
                                             {{CP_FOURCC("NAME"), pstr("Destination " + std::to_string(kind))},
                                              {CP_FOURCC("DATA"), raw(k)}}));
            }
            for (const uint32_t kind : kSourceKinds) {
                const uint16_t k = uint16_t(kind);
                s.sources.push_back(put(resources(), KELDREM_BASE_ID, CP_FOURCC("SORC"),
                                        {{CP_FOURCC("NAME"), pstr("Source " + std::to_string(kind))}, {CP_FOURCC("DATA"), raw(k)}}));
            }
            for (const char *where : {"Studio A", "Edit suite 2"})
                s.locations.push_back(put(resources(), KELDREM_BASE_ID, CP_FOURCC("LOCA"), {{CP_FOURCC("NAME"), pstr(where)}}));
            for (const auto *ids : {&s.destinations, &s.sources, &s.locations})
                for (uint32_t id : *ids)
                    if (!id) return "a resource row was not made";
            KELDCLM_LOGOFF();
            return "";
        }();
        workstationDown();
        return failed;
    }
};

// The child's side of GuiServer::screenshotOnX, in the child's own test:
// the application with its windows on SDL2 under the parent's Xvfb, logged
// on to the parent's server, `show` run, then "ready" and the event loop
// until the parent ends it. Skips when not started by the parent.
inline void GUI_TEST_SDL_CHILD(const std::function<void()> &show)
{
    const char *v = std::getenv(GuiServer::kSdlChildVar);
    if (!v) GTEST_SKIP() << "the child of a screenshot on X";
    std::vector<std::string> part;
    std::string s = v;
    for (size_t at = 0;;) {
        const size_t bar = s.find('|', at);
        part.push_back(s.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    if (part.size() != 5) _exit(4);
    const std::string dir = part[1];
    TEST_RESET_CORE();
    _CP_CORE_CREATE();
    gMACOS->idleInterval = 0.01;
    TEST_SDL_CHILD_DESKTOP(part[0], dir);
    _CP_DESKTOP_INIT();
    CP_RES_RESET();
    if (CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources") != 1) _exit(5);
    KELD_APPL_REGISTER();
    if (gTEST_APP_WINDOWS.registered) gTEST_APP_WINDOWS.registered();
    static std::string settings;
    settings = dir + "/station";
    mkdir(settings.c_str(), 0755);
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    STDSetAppParams();
    if (gTEST_APP_WINDOWS.up) gTEST_APP_WINDOWS.up();
    // The appearance's defaults as the start-up applies them (the faces,
    // texts and font sizes the windows are drawn with).
    CP_APBE_APPE_DEFAULT(&gCORE->appearance);
    CP_APBE_APPE_APPLY(&gCORE->appearance);
    ap.running = 1;
    CP_CORE_HOOK_REGISTER(_CP_CORE_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, nullptr);
    gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
    if (!CLS_INIT()) _exit(6);
    if (!KELD_TEST_LOG_ON_STATION(settings, uint16_t(std::stoi(part[2])), part[3], part[4])) _exit(7);
    if (show) show();
    for (int i = 0; i < 50; i++) _Mac_EventCycle(1);
    std::ofstream(dir + "/ready") << "1";
    for (;;) _Mac_EventCycle(1);
}
