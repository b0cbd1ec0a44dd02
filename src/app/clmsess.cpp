/*
 * clmsess.cpp -- the client manager: logon, logoff, the client menu, the
 * 'mcli' bus module and the temporary files of a logged-on user.
 */
#include "app/clmsess.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/appl.h"
#include "app/clm.h"
#include "app/imc.h"
#include "app/remdata.h"
#include "app/remhooks.h"
#include "app/sysmess.h"
#include "comm/address.h"
#include "comm/client.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/memory.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/message.h"
#include "core/prefs.h"
#include "core/proc.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "platform/display.h"

// The logged-on session, null when nobody is. KELDCLM_LOGON sets it once the groups are merged,
// and KELDCLM_LOGOFF or _KELDCLM_RESET clears it before deleting the session.
KELDCLM_SESSION *gFCL;
// Set while a logon runs and cleared by endLogon. A nested KELDCLM_LOGON is turned away by it.
uint8_t gKELD_CLM_LOGON_IN_PROGRESS;
// The 'mcli' module is registered at the first logon and stays registered across logoffs. This
// flag prevents a second registration.
uint8_t gKELD_CLM_IMC_MODULE;

namespace {

const char kLocation[] = "KELD CLM";
const uint8_t kClientPrefsKey[] = "\x0B" "KELD Client";
const uint8_t kTriggerGroup[] = "\x0F" "Global Triggers";
constexpr uint32_t kTriggers = CP_FOURCC("TRIG");
const uint8_t kClientFolder[] = "\x06" "Client";
const uint8_t kCacheFolder[] = "\x0A" "KELD Cache";
const uint8_t kTempListKey[] = "\x0F" "Temporary Files";
const uint8_t kEventFolder[] = "\x11" "KELD Client Files";
const uint8_t kUserVar[] = "\x09" "User Name";

struct Notification {
    KELDCLM_LOGON_NOTIFY proc;
    uintptr_t refcon;
};
// One-shot entries: _KELDCLM_LOGON_NOTIFICATIONS_CALL empties the list each time a logon attempt
// ends.
std::vector<Notification> sNotifications;

// False once a quit signal came or on the headless display. Alerts and questions are then skipped
// instead of waiting for an answer.
bool someoneCanAnswer(void) { return !PLAT_QUIT_SIGNALLED() && gPLAT_DISPLAY != &gPLAT_HEADLESS; }

// Stores a length-prefixed text in a fixed field, cut to fieldSize - 1 bytes. The whole field is
// zeroed first, so nothing of a longer earlier text stays behind the new one.
void putText(uint8_t *field, uint32_t fieldSize, const uint8_t *text)
{
    memset(field, 0, fieldSize);
    const uint32_t n = text[0] < fieldSize - 1 ? text[0] : fieldSize - 1;
    field[0] = uint8_t(n);
    memcpy(field + 1, text + 1, n);
}

bool settingsFolder(CP_FSSPEC *out)
{
    memset(out, 0, sizeof *out);
    return FT_GET_SETTINGS_FOLDER(out) != 0;
}

// A sub-folder of the settings folder, made when asked.
bool clientFolder(CP_FSSPEC *out, bool create)
{
    // Looks up the settings folder on each call, so a failure there also fails this lookup.
    CP_FSSPEC settings;
    if (!settingsFolder(&settings)) return false;
    memset(out, 0, sizeof *out);
    return FT_GET_DIR_ID(&settings, kClientFolder, out, create ? 1 : 0) != 0;
}

// "KELD Cache" beside the settings when the command line named them (two
// processes of one machine keep apart), else in the home folder.
void cacheFolder(KELDACM_CLIENT_INFO *info)
{
    CP_FSSPEC parent{}, cache{};
    const char *dir = gSHELL_OPTIONS.settingsDir && *gSHELL_OPTIONS.settingsDir ? CP_SHELL_SETTINGS_DIR() : nullptr;
    if (dir && *dir) {
        // When the named settings folder cannot be turned into a spec, info->cacheFolder is left
        // as it was and the logon goes on.
        if (FT_PATH_TO_SPEC(dir, &parent, 1) != 0) return;
    } else if (CP_FSSPEC *home = CP_CORE_GET_HOMEDIR()) {
        parent = *home;
    } else {
        return;
    }
    if (FT_GET_DIR_ID(&parent, kCacheFolder, &cache, 1)) {
        // The spec then names the folder itself and no file in it.
        cache.name[0] = 0;
        // The spec is copied as raw bytes into the information's field, so the two sizes have to
        // stay equal.
        static_assert(sizeof cache == sizeof info->cacheFolder);
        memcpy(info->cacheFolder, &cache, sizeof cache);
    }
}

// Aborts the temporary-file timer while the asynchronous layer has it.
void stopTempTimer(KELDCLM_SESSION *s)
{
    CP_ASYNC_REC *t = s->tempTimer;
    // The session lets go of the record before the abort, so nothing reached from the abort finds
    // it through the session.
    s->tempTimer = nullptr;
    // The record is looked for by address and aborted only when found. A pointer the layer no
    // longer lists is dropped without being followed.
    for (CP_ASYNC_REC *r = gASYNCS; t && r; r = r->next)
        if (r == t) {
            CP_ASYNC_ABORT(t, CP_ASYNC_ABORTED);
            break;
        }
}

// The timer is stopped before the delete, so no timer of this session outlives it.
void freeSession(KELDCLM_SESSION *s)
{
    if (!s) return;
    stopTempTimer(s);
    delete s;
}

// The common end of a logon attempt, apart from a nested call that step 1 turns away. It frees an
// unpublished session, logs a failure or cancellation, and passes the code to the notifications.
int32_t endLogon(KELDCLM_SESSION *s, int32_t code)
{
    // A session that is already gFCL belongs to KELDCLM_LOGOFF. Once a session has been published,
    // callers pass null here.
    if (s && s != gFCL) freeSession(s);
    if (code == KELDCLM_NOTE_FAILED || code == KELDCLM_NOTE_CANCELLED)
        CP_CORE_MESSAGEC(code == KELDCLM_NOTE_FAILED ? "Logon failed" : "Logon cancelled", code, "", kLocation,
                         CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    // Cleared before the notifications run, so one of them can start a new logon without being
    // turned away at step 1.
    gKELD_CLM_LOGON_IN_PROGRESS = 0;
    _KELDCLM_LOGON_NOTIFICATIONS_CALL(code);
    return code;
}

void refusedAlert(void)
{
    uint8_t text[256];
    GET_IND_STRING(text, KELDCLM_STRINGS, KELDCLM_STR_REFUSED);
    char c[256];
    STR_P2C(text, c);
    // The fixed text stands in when the string resource is empty. The message is sent even if
    // nobody is there to see the alert.
    CP_CORE_MESSAGEC(c[0] ? c : "The server did not register this user", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
    if (someoneCanAnswer() && gKELDCLM_UI.refusedAlert) gKELDCLM_UI.refusedAlert(text, KELDCLM_REFUSED_ALERT_SECONDS);
}

// One 32-bit field of a row of a raw cursor; 0 when missing.
uint32_t rowWord(NTM_CURS *c, uint32_t field, uint32_t row)
{
    const uint8_t *p = NTM_CURS_FIELD_GET_PTR(c, 0, field, row);
    return p ? NTM_GET<uint32_t>(p) : 0;
}

// The user's groups, read over the access-manager connection (a local
// base when the access manager runs here): the 'GRUP' ids of the user's
// 'USGR' rows, then, for each group record that exists, its settings and
// its rights words 0 and 2. No rows found gives no groups.
void readUserGroups(uint32_t user, std::vector<uint32_t> *ids, std::vector<KELDCLM_GROUP> *groups)
{
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    CLS_CLIENT *client = ctx ? ctx->conn[KELDACM_CONN_ACCESS] : nullptr;
    const uint32_t flags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
    NTM_CURS *member = NTM_CURS_NEW_BY_FIELD(KELDACM_BASE_ID, CP_FOURCC("USGR"), client, CP_FOURCC("USER"), &user, flags);
    if (!member) return;
    // Collects every membership, including groups whose record is gone. The id list can therefore
    // be longer than the list of groups merged.
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(member, 0); i++) ids->push_back(rowWord(member, CP_FOURCC("GRUP"), i));
    NTM_CURS_DISPOSE(&member);
    for (uint32_t id : *ids) {
        NTM_CURS *row = NTM_CURS_NEW_BY_ID(KELDACM_BASE_ID, CP_FOURCC("GRUP"), client, id, flags);
        if (!row) continue;   // a membership of a group that is gone
        // Starts zeroed, so a group without a DATA or PRFS field adds nothing: zero changes
        // neither an OR nor a maximum nor a first non-zero value.
        KELDCLM_GROUP g{};
        if (const uint8_t *data = NTM_CURS_FIELD_GET_PTR(row, 0, CP_FOURCC("DATA"), 0))
            memcpy(&g.settings, data, sizeof g.settings);
        if (const uint8_t *rights = NTM_CURS_FIELD_GET_PTR(row, 0, CP_FOURCC("PRFS"), 0)) {
            g.rights0 = NTM_GET<uint32_t>(rights);
            // Rights word 2 starts at byte 8 of the field. Word 1 is skipped.
            g.rights2 = NTM_GET<uint32_t>(rights + 2 * sizeof(uint32_t));
        }
        groups->push_back(g);
        NTM_CURS_DISPOSE(&row);
    }
}

// Step 8: the user's groups over the access-manager connection.
void userAccess(KELDCLM_SESSION *s)
{
    std::vector<uint32_t> ids;
    std::vector<KELDCLM_GROUP> groups;
    readUserGroups(s->info.userId, &ids, &groups);
    // Kept for KELDCLM_GET_THING_ACCESS, which asks with the groups as they were at logon. A later
    // change of membership shows at the next logon.
    s->groups = ids;
    s->info.groupCount = uint32_t(ids.size());
    // The merge is also kept in s->merged, so KELDCLM_SETTINGS_APPLY can write it to the context
    // again without reading the groups anew.
    KELDCLM_USER_ACCESS_APPLY(&s->info, groups.data(), uint32_t(groups.size()), KELDACM_APPL_CONTEXT_GET(),
                              &s->merged);
}

// Step 9: the display hooks of the tables of every module that is not here
// (events and batch add theirs with their folders), and the hardware
// manager's local part.
void installHooks(KELDACM_CLIENT_INFO *info)
{
    const struct { uint32_t bit; void (*install)(void); } kHooks[] = {
        {KELD_MOD_RESOURCE, KELDREM_DB_INSTALL_HOOKS},
        {KELD_MOD_ACCESS, KELDACM_DB_INSTALL_HOOKS},
    };
    // A module that runs in this process is skipped. The handlers below are tested for null as
    // well, since a subsystem may not have filled its table.
    for (const auto &h : kHooks)
        if (!KELD_APPL_IS_MODULE_LOCAL(h.bit)) h.install();
    if (!KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_CONTENT) && gKELD_APPL_CONTENT.comDbInstallHooks)
        gKELD_APPL_CONTENT.comDbInstallHooks();
    if (!KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_HARDWARE) && gKELD_APPL_HARDWARE.hamLocalInit)
        gKELD_APPL_HARDWARE.hamLocalInit(info);
    if (!KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_BATCH) && gKELD_APPL_BATCH.bamDbInstallHooks)
        gKELD_APPL_BATCH.bamDbInstallHooks();
    if (!KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_EVENT) && gKELD_APPL_EVENTS.evmDbInstallHooks)
        gKELD_APPL_EVENTS.evmDbInstallHooks();
}

// Step 16: every record of the resource base's 'TRIG' table, read over
// the resource connection, as a press action of the control surfaces.
void globalTriggersAdd(void)
{
    // Without a router subsystem there is nothing to attach the triggers to, so the table is not
    // even read.
    if (!gKELD_APPL_ROUTERS.hifdAddNeeds) return;
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, kTriggers, ctx ? ctx->conn[KELDACM_CONN_RESOURCE] : nullptr,
                                      NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
    if (!c) return;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint8_t name[64] = {0};
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), i, name, sizeof name);
        // The length byte comes from the record. It is held to 63 so that a reader of the name
        // stays inside the 64-byte buffer.
        if (name[0] > sizeof name - 1) name[0] = sizeof name - 1;
        // Only the low 16 bits of the record id are registered: id 0x00010005 goes in as 5.
        // KELDCLM_LOGOFF removes the entries by the same procedure and refcon 0.
        gKELD_APPL_ROUTERS.hifdAddNeeds(kTriggerGroup, name, NTM_CURS_RECORD_GET_ID(c, 0, i) & 0xFFFF,
                                        KELDCLM_TRIGGER_KIND, _KELDCLM_GLOBAL_TRIGGER_HIFD, 0);
    }
    NTM_CURS_DISPOSE(&c);
}

// The content module's settings: its language goes into the information.
void comPrefsReply(uint32_t code, void *data, uint32_t size, uintptr_t, int32_t, int32_t)
{
    // The answer is checked for code and length before the language is read. It may also come
    // after a logoff, when there is no session left to hold it.
    if (code != KELDCLM_COM_PREFS || !data || size < KELDCLM_COM_SETUP_SIZE || !gFCL) return;
    const uint32_t language = CORE_GET_BE32(static_cast<const uint8_t *>(data) + KELDCLM_COM_LANGUAGE);
    gFCL->info.language = language;
    uint8_t text[64], detail[1] = {0};
    STR_C2P("COM using Language Code", text);
    // The message shows the code plus one: language 0 is reported as 1.
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CLIENT_UI, text, detail, int32_t(language + 1));
}

/* ---- temporary files ------------------------------------------------------------------- */

int32_t tempTimerDone(int32_t result, uintptr_t);

// Splits the delay for the two 8-bit fields: 90 seconds become 1 minute and 30 seconds. Seconds
// must stay below 15360, or the minutes no longer fit.
void tempTimerSet(KELDCLM_SESSION *s, uint32_t seconds)
{
    CPD d{};
    d.minutes = uint8_t(seconds / 60);
    d.seconds = uint8_t(seconds % 60);
    CP_ASYNC_NEW_DELAY(&s->tempTimer, 0, &d, tempTimerDone, 0);
}

// Takes the session from gFCL, not from the refcon, so a timer that fires after a logoff finds
// null and ends.
int32_t tempTimerDone(int32_t result, uintptr_t)
{
    KELDCLM_SESSION *s = gFCL;
    if (!s) return 0;
    // The delay is over, so the session drops the record before a new one is made.
    s->tempTimer = nullptr;
    if (result != 0) return 0;   // aborted
    CPT now;
    CPT_GET(&now);
    // The list is written back only when the sweep removed an entry.
    if (_KELDCLM_TEMP_FILE_SWEEP(s, &now)) _KELDCLM_TEMP_FILE_ADMIN_WRITE(s);
    // Each delay runs once, and starting the next one here keeps the sweeps going until
    // stopTempTimer ends them.
    tempTimerSet(s, KELDCLM_TEMP_EVERY_SECONDS);
    return 0;
}

// True when FT_FIX_FILENAME would leave the name as it is, length byte included. Names that need
// repair are rejected, not repaired, so a stored entry cannot come to mean a different file.
bool singleComponent(const uint8_t *name)
{
    if (!name[0]) return false;
    uint8_t fixed[256];
    memcpy(fixed, name, name[0] + 1u);
    FT_FIX_FILENAME(fixed);
    return memcmp(fixed, name, name[0] + 1u) == 0;
}

bool tempSpec(const uint8_t *name, CP_FSSPEC *out)
{
    // The name is checked before it is joined to the private folder, because
    // _KELDCLM_TEMP_FILE_SWEEP deletes what this spec names.
    if (!singleComponent(name) || !_KELDCLM_TEMP_FOLDER(out)) return false;
    memcpy(out->name, name, name[0] + 1u);
    return true;
}

bool chmodSpec(const CP_FSSPEC *spec, mode_t mode)
{
    std::string path;
    return FT_SPEC_TO_PATH(spec, path) == 0 && chmod(path.c_str(), mode) == 0;
}

/* ---- events of the 'mcli' module ---------------------------------------------------------- */

void sendSystemMessage(uint32_t id, const uint8_t *detail)
{
    // The message carries the session's client id, so nothing is sent without a logon.
    if (gFCL) KELDACM_IMC_SYSTEM_MESSAGE(id, KELD_MOD_CLIENT_UI, gFCL->info.clientId, detail);
}

// The file for an event: the private folder, or with the option key held
// where the user saves it. Whether it stays a temporary file.
bool eventFileSpec(const uint8_t *name, int16_t prompt, CP_FSSPEC *out, bool *temporary)
{
    *temporary = !TEST_KEYMODIFIER(0);
    if (*temporary) {
        if (!_KELDCLM_TEMP_FOLDER(out)) return false;
        memcpy(out->name, name, name[0] + 1u);
        return true;
    }
    // The user's own choice: a default place and name are filled in, then the save dialog may
    // change both. A zero answer from the dialog ends the writing without a file.
    if (!FT_GET_SYSTEM_PATH(10, out, nullptr)) return false;
    memcpy(out->name, name, name[0] + 1u);
    uint8_t text[256];
    GET_IND_STRING(text, KELDCLM_STRINGS, prompt);
    return FT_SFSAVE(out, text) != 0;
}

// Writes an event's file; a temporary file gets a unique name in the
// private folder.
bool writeEventFile(const uint8_t *name, int16_t prompt, const void *data, uint32_t size, uint32_t creator,
                    uint32_t type, CP_FSSPEC *out, bool *temporary)
{
    if (!eventFileSpec(name, prompt, out, temporary)) return false;
    // The name in out may differ from the one asked for, since a number is added when the file
    // exists. Callers go on with spec.name.
    if (*temporary) return _KELDCLM_WRITE_EVENT_FILE(name, data, size, creator, type, out) != 0;
    if (!FT_WRITE_FILE_REPLACE(out, data, size, type, creator, "Client file not written")) return false;
    chmodSpec(out, 0600);
    return true;
}

void exportFile(const uint8_t *data, uint32_t size)
{
    const time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    char c[64];
    // On 3 May at 14:05:09 this gives "FCP exp 0503_140509.xml". tm_mon counts from 0, hence the 1
    // added.
    snprintf(c, sizeof c, "FCP exp %02d%02d_%02d%02d%02d.xml", lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
             lt.tm_sec);
    uint8_t name[256];
    STR_C2P(c, name);
    CP_FSSPEC spec;
    bool temporary = false;
    if (!writeEventFile(name, KELDCLM_STR_EXPORT_SAVE, data, size, CP_FOURCC("KeyG"), CP_FOURCC("XML "), &spec,
                        &temporary)) {
        sendSystemMessage(KELDCLM_SMES_EXPORT_FAILED, name);
        return;
    }
    // Reports the name actually written, which can carry an added number.
    sendSystemMessage(KELDCLM_SMES_EXPORT_WRITTEN, spec.name);
    _CP_PROC_LAUNCH_DOC(&spec);
    // Only files in the private folder enter the list that the sweep deletes from. A file the user
    // saved elsewhere is left to the user.
    if (temporary && gFCL) _KELDCLM_TEMP_FILE_ADD(gFCL, spec.name);
}

// Packager record: u32, u32 size at 4, name (256) at 8, data at 264.
bool packData(const uint8_t *rec, uint32_t eventSize, const uint8_t **data, uint32_t *size)
{
    // The header must fit first, or the subtraction below would wrap around. A 300-byte event with
    // its 264-byte header can hold at most 36 bytes of data.
    if (!rec || eventSize < KELDCLM_PACK_HEADER) return false;
    const uint32_t n = CORE_GET_BE32(rec + 4);
    if (n > eventSize - KELDCLM_PACK_HEADER) return false;
    *data = rec + KELDCLM_PACK_HEADER;
    *size = n;
    return true;
}

void packFile(uint32_t code, const uint8_t *rec, uint32_t eventSize)
{
    const uint8_t *data;
    uint32_t size;
    if (!packData(rec, eventSize, &data, &size)) return;
    uint8_t name[256];
    // The whole 256-byte field is copied. packData has already shown that the header lies inside
    // the event.
    memcpy(name, rec + 8, 256);
    // An empty name would leave nothing to build a file name from, so a fixed one is used.
    if (name[0] == 0) STR_C2P("Packager", name);
    FT_FIX_FILENAME(name);
    // A packager text always ends in ".txt".
    if (name[0] < 4 || STR_COMPARE_END(reinterpret_cast<const uint8_t *>("\x04.txt"), name) != 0) {
        // 251 and the 4 bytes of ".txt" make 255, the most a length byte can say. A shorter name
        // just grows: "report" with length 6 becomes "report.txt" with length 10.
        if (name[0] > 251) name[0] = 251;
        memcpy(name + 1 + name[0], ".txt", 4);
        name[0] = uint8_t(name[0] + 4);
    }
    CP_FSSPEC spec;
    bool temporary = false;
    if (!writeEventFile(name, KELDCLM_STR_PACK_SAVE, data, size, CP_FOURCC("    "), CP_FOURCC("TEXT"), &spec,
                        &temporary))
        return;
    // Both events write the same file. The code only decides whether it is printed or opened.
    _CP_PROC_MAC_LAUNCH_OR_PRINT_DOC(&spec, code == KELDCLM_EVENT_PACK_PRINT ? 1 : 0);
    if (temporary && gFCL) _KELDCLM_TEMP_FILE_ADD(gFCL, spec.name);
}

void packClipboard(const uint8_t *rec, uint32_t eventSize)
{
    const uint8_t *data;
    uint32_t size;
    if (!packData(rec, eventSize, &data, &size)) return;
    if (gKELDCLM_UI.clipboardText) gKELDCLM_UI.clipboardText(data, size);
}

// Only web addresses, and only after the user agreed.
void openUrl(const uint8_t *data, uint32_t size)
{
    if (!data || !size) return;
    // The text ends at its first zero byte or at size, so an event without a terminator is not
    // read past its end.
    std::string url(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    bool clean = web;
    // Accepts the character codes 33 to 126. One space, control character or byte above 126
    // refuses the whole address.
    for (unsigned char ch : url) clean = clean && ch > 32 && ch < 127;
    if (!clean) {
        CP_CORE_MESSAGEC("A web address of the server was not opened", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
        return;
    }
    // If the question cannot be put to anybody, the address is not opened.
    if (!gKELD_APPL_UI.askQuestion || !someoneCanAnswer()) return;
    uint8_t q[256];
    // At most 200 characters of the address are shown, so the question has no more than 206 and
    // fits q.
    const std::string ask = "Open " + url.substr(0, 200) + "?";
    STR_C2P(ask.c_str(), q);
    if (!gKELD_APPL_UI.askQuestion(q, 0, 0)) return;
    CP_PROC_LAUNCH_WEBURL(url.c_str());
    uint8_t detail[256];
    STR_C2P(url.substr(0, KELDCLM_URL_DETAIL).c_str(), detail);
    sendSystemMessage(KELDCLM_SMES_URL, detail);
}

// Turns the record's two leading words in place. The name and the text after them are bytes and
// have no order to change.
void packSwap(void *data, uint32_t size)
{
    if (!data || size < 8) return;
    auto *w = static_cast<uint32_t *>(data);
    KELDACM_SWAP(w[0]);
    KELDACM_SWAP(w[1]);
}

}  // namespace

/* ---- logon ------------------------------------------------------------------------------- */

int32_t KELDCLM_LOGON(int32_t mode)
{
    // 1.
    if (gKELD_CLM_LOGON_IN_PROGRESS) {
        // A negative mode brings the application to the front, here and again at step 5.
        if (mode < 0) _CP_DESKTOP_ACTIVATE();
        // Leaves without endLogon: the attempt under way keeps its flag and will call the
        // notifications itself when it ends.
        return 1;
    }
    // A second logon needs a logoff first. The current session is untouched and the waiting
    // notifications receive the busy code.
    if (gFCL) return endLogon(nullptr, KELDCLM_NOTE_BUSY);
    // 2.
    auto *s = new (std::nothrow) KELDCLM_SESSION{};
    if (!s) return endLogon(nullptr, KELDCLM_NOTE_FAILED);
    KELDACM_CLIENT_INFO *info = &s->info;
    info->locationId = 0xFFFFFFFF;
    // 3.
    cacheFolder(info);
    CP_FSSPEC settings;
    if (settingsFolder(&settings))
        FT_PREFS_READ(info->prefs, sizeof info->prefs, kClientPrefsKey, nullptr, 0, nullptr, &settings);
    putText(info->appName, sizeof info->appName, ap.appName);
    uint8_t machine[256] = {};
    CLS_GET_MACHINE_NAME(machine);
    putText(info->machine, sizeof info->machine, machine);
    // Set before the connection check and the dialog, so a KELDCLM_LOGON called while they run is
    // turned away at step 1.
    gKELD_CLM_LOGON_IN_PROGRESS = 1;
    // 4.
    if (!KELDACM_CLIENT_CHECK_CONXION(info)) return endLogon(s, KELDCLM_NOTE_FAILED);
    // 5.
    if (mode < 0) _CP_DESKTOP_ACTIVATE();
    const auto dialog = gKELD_APPL_CLM.logonDialog;
    // A missing dialog, a dialog that returns 0 and a user id of 0 all count as cancelled.
    // KELDCLM_AUTO_LOGON_DIALOG in this place returns 0 for a refused try.
    if (!dialog || !dialog(info) || !info->userId) return endLogon(s, KELDCLM_NOTE_CANCELLED);
    // 6.
    if (!KELDACM_CLIENT_REGISTER(info)) {
        refusedAlert();
        return endLogon(s, KELDCLM_NOTE_FAILED);
    }
    char line[96];
    snprintf(line, sizeof line, "client id %u", info->clientId);
    CP_CORE_MESSAGEC("Logged on", 0, line, kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    // The modules this process serves, announced before the proof, are
    // taken by the server now.
    _KELDACM_IMC_ANNOUNCE_MODULES_AGAIN();
    // 7.
    s->prefs.loggedOn = true;
    CP_FSSPEC folder;
    // The folder is not created just to read from it. Without it the user starts with no blobs.
    if (clientFolder(&folder, false)) {
        KELDCLM_PREF_FILE_NAME(info->userName, folder.name);
        KELDCLM_PREFS_LOAD(&s->prefs, &folder);
    }
    // 8-10.
    userAccess(s);
    // Which hooks go in depends on the modules served by this process. The hardware manager's
    // local part also gets the client information filled so far.
    installHooks(info);
    gFCL = s;   // 10: the GUI subsystems show the property view (with src/ui)
    CP_CORE_VAR_REGISTER_STRING(kUserVar, CP_VAR_USER_NAME, info->userName);   // the CD database's hello names the user
    // 11.
    if (!gKELD_CLM_IMC_MODULE) {
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDCLM_IMC_ID, _KELDCLM_IMC_HOOK, 0, 0, 0, 0, 0);
        gKELD_CLM_IMC_MODULE = 1;
    }
    // 12.
    KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCLM_COM_PREFS, nullptr, 0, comPrefsReply, 0, 0);
    // A logoff during the request has already deleted s. Null is passed so that endLogon does not
    // free it a second time, and s must not be used on this path.
    if (gFCL != s) return endLogon(nullptr, KELDCLM_NOTE_FAILED);   // logged off meanwhile
    // 13.
    if (gKELDCLM_UI.sysMessOpen) gKELDCLM_UI.sysMessOpen(s);
    // 14. The GUI subsystems append their specials to the client menu.
    if (gKELD_APPL_GUI.guiSpecialsAppend) gKELD_APPL_GUI.guiSpecialsAppend();
    // 15.
    _KELDCLM_TEMP_FILE_ADMIN_READ(s);
    tempTimerSet(s, KELDCLM_TEMP_FIRST_SECONDS);
    // 16.
    globalTriggersAdd();
    // 17.
    return endLogon(nullptr, KELDCLM_NOTE_LOGGED_ON);
}

/* ---- logoff ------------------------------------------------------------------------------ */

void KELDCLM_LOGOFF(void)
{
    KELDCLM_SESSION *s = gFCL;
    if (!s) return;
    KELDACM_CLIENT_INFO *info = &s->info;
    // 1.
    if (gKELD_APPL_ROUTERS.hifdRemoveNeeds) gKELD_APPL_ROUTERS.hifdRemoveNeeds(_KELDCLM_GLOBAL_TRIGGER_HIFD, 0);
    stopTempTimer(s);
    // 2.
    CP_FSSPEC settings;
    if (settingsFolder(&settings))
        FT_PREFS_WRITE(info->prefs, sizeof info->prefs, kClientPrefsKey, nullptr, 0, &settings);
    // 3.
    if (gKELDCLM_UI.sysMessKill) gKELDCLM_UI.sysMessKill(s);
    if (gKELD_APPL_GUI.guiCloseAll) gKELD_APPL_GUI.guiCloseAll();   // their last saves reach the file at 7
    // 4.
    if (KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET()) {
        if (CLS_CLIENT *com = ctx->conn[KELDACM_CONN_CONTENT]) CLS_CLIENT_IDLE(com);
        static const uint32_t kSlots[] = {KELDACM_CONN_ACCESS,   KELDACM_CONN_CONTENT,  KELDACM_CONN_EVENT,
                                          KELDACM_CONN_HARDWARE, KELDACM_CONN_RESOURCE, KELDACM_CONN_BATCH};
        // Several slots can hold the same connection, and each connection's cursors are disposed
        // once. Slots holding A, A, B, null, B, A lead to two calls, for A and for B. Six entries
        // are enough, one for each slot in kSlots.
        CLS_CLIENT *done[6] = {};
        uint32_t n = 0;
        for (uint32_t slot : kSlots) {
            CLS_CLIENT *c = ctx->conn[slot];
            bool seen = !c;
            for (uint32_t i = 0; i < n && !seen; i++) seen = done[i] == c;
            if (seen) continue;
            done[n++] = c;
            NTM_CURS_DISPOSE_ALL_FOR_CLIENT(c);
        }
    }
    // 5.
    s->smw.queue.clear();
    s->smw.historyCount = 0;
    // 6.
    KELDACM_CLIENT_UNREGISTER(info, info->clientId);
    // 7.
    CP_FSSPEC folder;
    if (!s->prefs.blobs.empty() && clientFolder(&folder, false)) {
        KELDCLM_PREF_FILE_NAME(info->userName, folder.name);
        KELDCLM_PREFS_WRITE(&s->prefs, &folder, ap.creator);
    }
    // 8.
    if (gKELDCLM_UI.menuLoggedOff) gKELDCLM_UI.menuLoggedOff();
    CP_CORE_MESSAGEC("Logged off", 0, "", kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    // Cleared before the session is deleted, so a call that arrives in between finds nobody logged
    // on and not a dying session.
    gFCL = nullptr;
    CP_CORE_VAR_UNREGISTER(CP_VAR_USER_NAME);
    freeSession(s);
}

/* ---- queries ----------------------------------------------------------------------------- */

KELDCLM_UI_HANDLERS gKELDCLM_UI;

KELDCLM_SESSION *KELDCLM_GET_CURRENT(void) { return gFCL; }

KELDACM_CLIENT_INFO *KELDCLM_GET_CURRENT_INFO(void) { return gFCL ? &gFCL->info : nullptr; }

// Gives 0xFFFFFFFF without a logon or when no membership was read, and 0 for the administrator.
// The group test comes first, so it applies to the administrator too. Other users are looked up by
// their groups.
uint32_t KELDCLM_GET_THING_ACCESS(uint32_t type, uint32_t id)
{
    if (!gFCL || gFCL->groups.empty()) return 0xFFFFFFFF;
    if (gFCL->info.userId == KELDACM_USER_ADMIN) return 0;
    // The groups this logon read, against the hidden-things rows.
    return KELDACM_THING_ACCESS_GET(gFCL->info.userId, type, id, gFCL->groups.data(), uint32_t(gFCL->groups.size()));
}

// The client information is ignored and the current session is used. The pointer belongs to that
// session and must not be kept past the logoff.
uint8_t *KELDCLM_READ_PREFERENCE(const KELDACM_CLIENT_INFO *, uint32_t key, uint32_t size)
{
    return gFCL ? KELDCLM_READ_PREFERENCE(&gFCL->prefs, key, size) : nullptr;
}

void KELDCLM_SAVE_PREFERENCE(const KELDACM_CLIENT_INFO *, uint32_t key, uint32_t size, const void *data)
{
    if (gFCL) KELDCLM_SAVE_PREFERENCE(&gFCL->prefs, key, size, data);
}

uint32_t KELDCLM_PREFERENCE_SIZE(const KELDACM_CLIENT_INFO *, uint32_t key)
{
    return gFCL ? KELDCLM_PREFERENCE_SIZE(&gFCL->prefs, key) : 0;
}

// Writes the merge made at logon into the context again, for when the context's settings were
// overwritten. The user's rights words are not touched.
void KELDCLM_SETTINGS_APPLY(void)
{
    if (gFCL) KELDCLM_CONTEXT_APPLY(KELDACM_APPL_CONTEXT_GET(), &gFCL->merged);
}

// Read from the application context, not from the session, so the value is whatever was last put
// there. Without a context it is 0.
uint32_t KELDCLM_LOGOFF_MINUTES(void)
{
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->settings.logoffMinutes : 0;
}

/* ---- notifications ----------------------------------------------------------------------- */

int32_t KELDCLM_LOGON_NOTIFICATION_ADD(KELDCLM_LOGON_NOTIFY proc, uintptr_t refcon)
{
    if (!proc) return 0;
    sNotifications.push_back({proc, refcon});
    return 1;
}

void _KELDCLM_LOGON_NOTIFICATIONS_CALL(int32_t code)
{
    // Newest first; each once. A notification may add another for the next attempt.
    std::vector<Notification> now;
    // The list is emptied before the first call, so an entry added by a notification goes into the
    // fresh list and does not disturb the loop. After adding A and then B, B is called first.
    now.swap(sNotifications);
    for (auto it = now.rbegin(); it != now.rend(); ++it) it->proc(code, it->refcon);
}

/* ---- the client menu --------------------------------------------------------------------- */

int32_t KELDCLM_MENU_HANDLE(uint32_t menu, uint32_t item, uint32_t value)
{
    if (menu != KELDCLM_MENU_CLIENT) return 0;
    // One item serves both ways: it logs off when a session exists and starts a logon otherwise.
    if (item == 1) {
        if (gFCL) KELDCLM_LOGOFF();
        else KELDCLM_LOGON(0);
        return 1;
    }
    // The GUI subsystems' specials take the other items.
    if (!gFCL || !gKELD_APPL_GUI.guiSpecialsMenuHandle) return 0;
    return gKELD_APPL_GUI.guiSpecialsMenuHandle(item, &gFCL->info, value);
}

/* ---- the 'mcli' bus module --------------------------------------------------------------- */

int32_t _KELDCLM_IMC_HOOK(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // Byte order is handled before the session test, so records are turned even while nobody is
    // logged on. 1 means the code was known and its record handled.
    if (mode == KELD_IMC_MODE_SWAP_EVENT) {
        switch (code) {
        case KELDACM_SYSMESS_EVENT:
            // A record shorter than the structure is left alone, as the swap would run past its
            // end.
            if (!data || size < sizeof(KELDACM_SYS_MESS)) return 0;
            KELD_ACM_SYS_MESS_SWIXEL(static_cast<KELDACM_SYS_MESS *>(data));
            return 1;
        case KELDCLM_EVENT_PACK_PRINT:
        case KELDCLM_EVENT_PACK_CLIP:
        case KELDCLM_EVENT_PACK_OPEN:
            packSwap(data, size);
            return 1;
        case KELDCLM_EVENT_SCRIPT_INFO:   // the batch manager's record (src/batch)
            if (!data || size < KELDCLM_SCRIPT_INFO_SIZE || !gKELD_APPL_BATCH.bamScriptInfoSwixel) return 0;
            gKELD_APPL_BATCH.bamScriptInfoSwixel(data, size);
            return 1;
        default:
            return 0;
        }
    }
    // Events count only during a logon, since forMe below needs the session's client id.
    if (mode != KELD_IMC_MODE_EVENT || !gFCL) return 0;
    // Events addressed to this client count only when the server's
    // connection delivers them for this client id.
    int32_t fromServer = 0;
    const uint32_t target = _KELDACM_IMC_EVENT_TARGET(&fromServer);
    // A target of 0 is nobody in particular and does not match. Export, packager, script and
    // address events all depend on this test; system messages are taken without it.
    const bool forMe = fromServer && target && target == gFCL->info.clientId;
    const auto *bytes = static_cast<const uint8_t *>(data);
    switch (code) {
    case KELDACM_SYSMESS_EVENT:
        // Big-endian on the bus; the window keeps host order.
        if (data && size >= sizeof(KELDACM_SYS_MESS)) {
            // Turned in a copy, so the event's own data keep their order for whoever reads them
            // next.
            KELDACM_SYS_MESS m;
            memcpy(&m, data, sizeof m);
            KELD_ACM_SYS_MESS_SWIXEL(&m);
            if (gKELDCLM_UI.sysMessReceive) gKELDCLM_UI.sysMessReceive(&m);
        }
        return 0;
    case KELDCLM_EVENT_EXPORT:
        if (forMe && data && size) exportFile(bytes, size);
        return 0;
    case KELDCLM_EVENT_PACK_PRINT:
    case KELDCLM_EVENT_PACK_OPEN:
        if (forMe) packFile(code, bytes, size);
        return 0;
    case KELDCLM_EVENT_PACK_CLIP:
        if (forMe) packClipboard(bytes, size);
        return 0;
    case KELDCLM_EVENT_SCRIPT_INFO:   // the batch manager's (src/batch)
        if (forMe && data && size == KELDCLM_SCRIPT_INFO_SIZE && gKELD_APPL_BATCH.bamScriptInfoHandle)
            gKELD_APPL_BATCH.bamScriptInfoHandle(data, size);
        return 0;
    case KELDCLM_EVENT_URL:
        if (forMe) openUrl(bytes, size);
        return 0;
    default:
        return 0;
    }
}

/* ---- temporary files --------------------------------------------------------------------- */

int32_t _KELDCLM_TEMP_FOLDER(CP_FSSPEC *out)
{
    memset(out, 0, sizeof *out);
    if (!FT_GET_SYSTEM_PATH(9, out, kEventFolder)) return 0;
    // Leaves the spec on the folder itself. Callers put their file name here afterwards.
    out->name[0] = 0;
    // Only the owner may enter the folder. The mode is set again on every call, which also covers
    // a folder that already existed.
    chmodSpec(out, 0700);
    return 1;
}

void _KELDCLM_TEMP_FILE_ADD(KELDCLM_SESSION *s, const uint8_t *name)
{
    // The same test that _KELDCLM_TEMP_FILE_ADMIN_READ applies, so a name accepted here is still
    // accepted at the next logon.
    if (!s || !name || !singleComponent(name)) return;
    KELDCLM_TEMP_FILE e{};
    CPT_GET(&e.created);
    memcpy(e.name, name, name[0] + 1u);
    s->tempFiles.push_back(e);
    // Written at once and not at logoff, so the file is still known for deletion if the process
    // ends early.
    _KELDCLM_TEMP_FILE_ADMIN_WRITE(s);
}

void _KELDCLM_TEMP_FILE_ADMIN_READ(KELDCLM_SESSION *s)
{
    s->tempFiles.clear();
    CP_FSSPEC settings;
    void *whole = nullptr;
    if (!settingsFolder(&settings) || !FT_PREFS_READ_EX(nullptr, 0, kTempListKey, nullptr, 0, &whole, &settings) ||
        !whole)
        return;
    const auto *b = static_cast<const uint8_t *>(whole);
    const uint64_t size = MEM_GET_SIZE_PTR(whole);
    if (size >= 4) {
        const uint64_t count = CORE_GET_BE32(b);
        // The stored count is not relied on alone: a count of 10 over data for three entries reads
        // three. The arithmetic is in 64 bits, so a huge count cannot wrap past the size test.
        for (uint64_t i = 0; i < count && 4 + (i + 1) * KELDCLM_TEMP_ENTRY_SIZE <= size; i++) {
            KELDCLM_TEMP_FILE e;
            memcpy(&e, b + 4 + i * KELDCLM_TEMP_ENTRY_SIZE, sizeof e);
            // The creation time is swapped for storing and swapped back here. Names are bytes and
            // stay as they are.
            CPT_SWIXEL(&e.created);
            // An entry naming anything outside the private folder is dropped.
            if (singleComponent(e.name)) s->tempFiles.push_back(e);
        }
    }
    MEM_DISPOSE_PTR(&whole);
}

void _KELDCLM_TEMP_FILE_ADMIN_WRITE(const KELDCLM_SESSION *s)
{
    CP_FSSPEC settings;
    if (!s || !settingsFolder(&settings)) return;
    // A 4-byte big-endian count, then entries of fixed size. An empty list is written as a count
    // of 0, which replaces an older list.
    std::vector<uint8_t> out(4 + s->tempFiles.size() * KELDCLM_TEMP_ENTRY_SIZE);
    CORE_PUT_BE32(out.data(), uint32_t(s->tempFiles.size()));
    for (size_t i = 0; i < s->tempFiles.size(); i++) {
        // A copy is swapped, so the session's list keeps host order.
        KELDCLM_TEMP_FILE e = s->tempFiles[i];
        CPT_SWIXEL(&e.created);
        memcpy(out.data() + 4 + i * KELDCLM_TEMP_ENTRY_SIZE, &e, sizeof e);
    }
    FT_PREFS_WRITE(out.data(), out.size(), kTempListKey, nullptr, 0, &settings);
}

int32_t _KELDCLM_TEMP_FILE_SWEEP(KELDCLM_SESSION *s, const CPT *now)
{
    if (!s || !now) return 0;
    const size_t before = s->tempFiles.size();
    std::vector<KELDCLM_TEMP_FILE> kept;
    for (const KELDCLM_TEMP_FILE &e : s->tempFiles) {
        CPD age{};
        CPT_COMPARE(now, &e.created, &age);
        // An entry dated later than now, as after the clock was set back, is not old whatever the
        // distance between the two times.
        const bool old = CPT_AFTER(now, &e.created) && CPD_TO_FRAMES(&age) > KELDCLM_TEMP_KEEP_FRAMES;
        CP_FSSPEC spec;
        // An entry is forgotten when its file is already gone or was deleted now. If the deletion
        // fails, the entry is kept and tried again at the next sweep.
        if (old && tempSpec(e.name, &spec) && (!FT_FILE_EXISTS(&spec) || FT_DELETE(&spec))) continue;
        kept.push_back(e);
    }
    s->tempFiles.swap(kept);
    // Entries are only ever dropped here, so a different count is enough to tell the caller that
    // the list needs writing.
    return s->tempFiles.size() != before ? 1 : 0;
}

int32_t _KELDCLM_WRITE_EVENT_FILE(const uint8_t *name, const void *data, uint32_t size, uint32_t creator,
                                  uint32_t type, CP_FSSPEC *out)
{
    if (!name || !out || !_KELDCLM_TEMP_FOLDER(out)) return 0;
    uint8_t base[256];
    memcpy(base, name, name[0] + 1u);
    FT_FIX_FILENAME(base);
    // Leaves room for the number: 200 characters and " 999" make 204, well within the length byte.
    if (base[0] > 200) base[0] = 200;
    // A unique name: "name", then "name 2", "name 3" ... before the extension.
    uint8_t ext[256] = {0};
    uint32_t stem = base[0];
    // Looks for the last dot but stops before the first character, so ".txt" counts as a name
    // without an extension. In "report.txt" the dot is character 7, which gives a stem of 6 and an
    // extension of 4.
    for (uint32_t i = base[0]; i > 1; i--)
        if (base[i] == '.') {
            stem = i - 1;
            break;
        }
    ext[0] = uint8_t(base[0] - stem);
    memcpy(ext + 1, base + 1 + stem, ext[0]);
    // The first round tries the plain name, the second "report 2.txt" with length 12. When all 999
    // names are taken, nothing is written and the result is 0.
    for (uint32_t n = 1; n < 1000; n++) {
        char suffix[16] = "";
        if (n > 1) snprintf(suffix, sizeof suffix, " %u", n);
        const size_t sl = strlen(suffix);
        out->name[0] = uint8_t(stem + sl + ext[0]);
        memcpy(out->name + 1, base + 1, stem);
        memcpy(out->name + 1 + stem, suffix, sl);
        memcpy(out->name + 1 + stem + sl, ext + 1, ext[0]);
        // An existing file is passed over, because the write below would replace it.
        if (FT_FILE_EXISTS(out)) continue;
        if (!FT_WRITE_FILE_REPLACE(out, data, size, type, creator, "Client file not written")) return 0;
        // A file whose mode could not be set to owner-only counts as a failure, so the caller does
        // not open it.
        return chmodSpec(out, 0600) ? 1 : 0;
    }
    return 0;
}

void _KELDCLM_GLOBAL_TRIGGER_HIFD(void *, void *, uint32_t code, uintptr_t, double value)
{
    // A press arrives with a non-zero value. The release, with 0, must not fire the trigger a
    // second time.
    if (value != 0 && gKELD_APPL_HARDWARE.hamTrigger) gKELD_APPL_HARDWARE.hamTrigger(code);
}

/* ---- registration ------------------------------------------------------------------------ */

void KELDCLM_REGISTER(void)
{
    // Replaces the whole table, so this has to run before the logon dialog is filled in, or that
    // entry would be set back to null.
    gKELD_APPL_CLM = {
        .getCurrent = []() -> void * { return gFCL; },
        .getCurrentInfo = KELDCLM_GET_CURRENT_INFO,
        .logon = [](int32_t mode) { KELDCLM_LOGON(mode); },
        .logoff = KELDCLM_LOGOFF,
        .logoffMinutes = KELDCLM_LOGOFF_MINUTES,
        .settingsApply = KELDCLM_SETTINGS_APPLY,
        .sysMessageLocal =
            [](int16_t list, int16_t index, int32_t type) {
                // The handler is looked up at each call, so the UI may install it after this
                // registration.
                if (gKELDCLM_UI.sysMessLocal) gKELDCLM_UI.sysMessLocal(list, index, type);
            },
        .logonDialog = nullptr,   // the logon dialog's, filled by KELD_APPL_REGISTER
    };
}

// Drops the session without the steps of KELDCLM_LOGOFF: nothing is sent to the server and neither
// preferences nor blobs are written.
void _KELDCLM_RESET(void)
{
    KELDCLM_SESSION *s = gFCL;
    // Cleared first, so the handlers called below no longer find a current session.
    gFCL = nullptr;
    if (s) {
        if (gKELDCLM_UI.sysMessKill) gKELDCLM_UI.sysMessKill(s);
        freeSession(s);
    }
    gKELD_CLM_LOGON_IN_PROGRESS = gKELD_CLM_IMC_MODULE = 0;
    // Waiting notifications are dropped without being called.
    sNotifications.clear();
}
