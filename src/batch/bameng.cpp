/*
 * bameng.cpp -- the batch manager's engine (bameng.h).
 *
 * Start (KELDBAM_INIT), in this order: the engine record; the folder "BAM"
 * of the modules folder; the base with its tables and relations; the first
 * scan armed for 120 s; the queue's insert hook; the packager's init file;
 * the deferred opening of the outside cursors; the trigger cursor on every
 * row of BATR; the module hook under 'mbam'; the conversion of the old
 * projects. Stop (KELDBAM_KILL): the retry delay, every loaded packager,
 * the outside cursors, the static list, the trigger cursor, the base, the
 * record.
 */
#include "batch/bameng.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "batch/bamcat.h"
#include "batch/bamdb.h"
#include "batch/bamexec.h"
#include "batch/bamfcp.h"
#include "batch/bampack.h"
#include "batch/bampkfile.h"
#include "batch/bamproj.h"
#include "batch/bamsetp.h"
#include "batch/bamstr.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/dirs.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/proc.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/query.h"
#include "db/trans.h"
#include "platform/display.h"
#include "platform/ticks.h"
#include "render/prmapi.h"

KELDBAM_ENG *gKELDBAM_ENG;

namespace {

const uint8_t kFolder[] = "\x03" "BAM";
const char kLocation[] = "KELD BAM";
constexpr uint32_t kTicksPerSecond = 60;
constexpr uint32_t kProxyBase = CP_FOURCC("KLDP"), kResourceBase = CP_FOURCC("KLDR"),
                   kContentBase = CP_FOURCC("KLDC");
constexpr uint32_t kPxyt = CP_FOURCC("PXYT"), kFlav = CP_FOURCC("FLAV"), kMcon = CP_FOURCC("MCON"),
                   kComp = CP_FOURCC("COMP");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kEventScript = KELDACM_EVENT_SCRIPT, kEventTrigger = KELDACM_EVENT_SCRIPT_TRIGGER,
                   kEventProxyDone = KELDACM_EVENT_PROXY_DONE;

void debugLine(const char *text, int32_t code = 0)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, nullptr, code);
}

uint32_t ticksIn(uint32_t seconds)
{
    const uint32_t t = PLAT_TICKS() + seconds * kTicksPerSecond;
    return t ? t : 1;   // 0 is the disarmed timer
}

uint32_t word(const uint8_t *record, uint32_t at)
{
    uint32_t v;
    memcpy(&v, record + at, sizeof v);
    return v;
}

void swapWord(uint8_t *record, uint32_t at)
{
    const uint32_t v = CORE_BE(word(record, at));
    memcpy(record + at, &v, sizeof v);
}

// Every row, the cursor keeping its query so that it follows the table.
bool queryAll(NTM_CURS *c, int32_t synchronous)
{
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    if (!q) return false;
    NTM_CURS_SET_QUERY(c, q);
    return NTM_CURS_QUERY(c, nullptr, synchronous) != 0;
}

/* ---- queueing ------------------------------------------------------------------------------- */

struct Match {
    KELDBAM_OBJECT_SPEC object;
    uint32_t script;
    uint16_t delay;
};

uint16_t event16(const NTM_CURS *c, uint32_t i)
{
    uint16_t e = 0;
    NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_DATA, i, &e, sizeof e);
    return e == KELDBAM_EVENT_DROP_TOO ? uint16_t(KELDBAM_EVENT_DROP) : e;
}

std::vector<Match> matches(const NTM_CURS *c, uint32_t targetKind, uint32_t targetId, uint32_t event)
{
    std::vector<Match> out;
    if (!c) return out;
    const uint32_t rows = std::min(NTM_CURS_RECORD_COUNT(c, 0), KELDBAM_TRIGGER_ROWS_MAX);
    for (uint32_t i = 0; i < rows; i++) {
        Match m{};
        NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_FLAG, i, &m.object, sizeof m.object);
        if (m.object.kind != targetKind || m.object.id != targetId || event16(c, i) != event) continue;
        NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_IMPA, i, &m.script, sizeof m.script);
        NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_DESC, i, &m.delay, sizeof m.delay);
        out.push_back(m);
    }
    return out;
}

bool insertJob(const Match &m, const uint8_t *record, uint32_t size)
{
    CPT when{};
    memcpy(&when, record + KELDBAM_TRIGGER_RUN_TIME, sizeof when);
    if (!when.day) {
        CPT_GET(&when);
        CPT_ADD_SECONDS(&when, m.delay);
    }
    KELDBAM_OBJECT_SPEC source{};
    source.kind = word(record, KELDBAM_TRIGGER_SOURCE_KIND);
    source.id = word(record, KELDBAM_TRIGGER_FIRST_ID);
    const uint32_t client = word(record, KELDBAM_TRIGGER_CLIENT_ID);
    NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_COFI, kCursorFlags, nullptr, nullptr, 0);
    const auto set = [c](uint32_t field, const void *v, uint32_t n) {
        return NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, v, n, NTM_CURS_SET_RAW_SIZE) != 0;
    };
    const bool ok = c && NTM_CURS_SELECTION_CREATE(c, 1, 1) && set(KELDBAM_F_DATE, &when, sizeof when) &&
                    set(KELDBAM_F_DATA, &m.object, sizeof m.object) && set(KELDBAM_F_FLAG, &source, sizeof source) &&
                    set(KELDBAM_F_IMPA, &m.script, sizeof m.script) && set(KELDBAM_F_FROM, &client, sizeof client) &&
                    set(KELDBAM_F_SEEN, record, size) && NTM_CURS_SELECTION_INSERT(c, 1);
    NTM_CURS_DISPOSE(&c);
    if (!ok) CP_CORE_ERRORC("[BAM] A script job could not be queued", -1, kLocation);
    return ok;
}

/* ---- the scan ------------------------------------------------------------------------------- */

// Row i of the queue: its job started; true when the start was taken.
bool startJob(const NTM_CURS *c, uint32_t i)
{
    std::vector<uint8_t> rec(KELDBAM_TRIGGER_MAX_SIZE, 0);
    NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_SEEN, i, rec.data(), uint32_t(rec.size()));
    uint32_t n = std::min(word(rec.data(), KELDBAM_TRIGGER_COUNT), KELDBAM_TRIGGER_MAX_OBJECTS);
    std::vector<uint32_t> ids;
    if (!n) {
        ids.push_back(word(rec.data(), KELDBAM_TRIGGER_FIRST_ID));
        n = 1;
    } else {
        ids.resize(n);
        memcpy(ids.data(), rec.data() + KELDBAM_TRIGGER_HEADER_SIZE, 4 * size_t(n));
    }
    uint32_t script = 0, client = 0;
    KELDBAM_OBJECT_SPEC source{};
    NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_IMPA, i, &script, sizeof script);
    NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_FLAG, i, &source, sizeof source);
    NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_FROM, i, &client, sizeof client);
    uint8_t user[256] = {};
    memcpy(user, rec.data() + KELDBAM_TRIGGER_USER_NAME, 256);
    const KELDBAM_EXECUTE_PROC run = gKELDBAM_ENG->execute ? gKELDBAM_ENG->execute : KELDBAM_EXECUTE_ACTIONS;
    return run(source.kind, script, client, ids.data(), n, word(rec.data(), KELDBAM_TRIGGER_USER_ID), user) != 0;
}

void scan(uint32_t number)
{
    KELDBAM_ENG *g = gKELDBAM_ENG;
    NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_COFI, kCursorFlags, nullptr, nullptr, 0);
    if (c && !NTM_CURS_SET_TRANSACTION(c, number)) NTM_CURS_DISPOSE(&c);
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    if (!q || !NTM_CURS_QUERY(c, q, 1)) {
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
        CP_CORE_ERRORC("[BAM] The script queue could not be read", -1, kLocation);
        return;
    }
    NTM_QUERY_DISPOSE(&q);
    CPT now;
    CPT_GET(&now);
    std::vector<uint32_t> done;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        CPT when{};
        NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_DATE, i, &when, sizeof when);
        if (!CPT_AFTER(&now, &when)) {
            g->queueTimer = ticksIn(KELDBAM_NOT_DUE_SECONDS);
            continue;
        }
        if (startJob(c, i)) done.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (!gKELDBAM_ENG) break;   // a script stopped the engine
    }
    if (!KELDBAM_DB_DELETE(c, done)) CP_CORE_ERRORC("[BAM] Started jobs stay in the script queue", -1, kLocation);
    NTM_CURS_DISPOSE(&c);
}

int32_t scanTurn(uint32_t number, int32_t msg, uintptr_t)
{
    if (msg != kNTM_TRANSACTION_BEGIN) return 1;
    if (gKELDBAM_ENG && gKELDBAM_ENG->pendingScan == number) {
        scan(number);
        if (gKELDBAM_ENG) gKELDBAM_ENG->pendingScan = 0;
    }
    NTM_BASE_TRANSACTION_END(KELD_BAM_BASE_ID, number);
    return 1;
}

/* ---- the outside cursors and the static list ------------------------------------------------ */

void requestStatic(void);

int32_t retryStatic(int32_t status, uintptr_t)
{
    if (!gKELDBAM_ENG) return 0;
    gKELDBAM_ENG->retry = nullptr;
    if (!status) requestStatic();
    return 0;
}

void staticReply(uint32_t code, void *data, uint32_t size, uintptr_t, int32_t foreign, int32_t)
{
    KELDBAM_ENG *g = gKELDBAM_ENG;
    if (!g || !g->staticPending) return;
    g->staticPending = 0;
    if (code != KELDPRM_MSG_FORMATS) {
        debugLine("Failed to retrieve static 'Multi Proxy Format' list...", -1);
        return;
    }
    const uint32_t n = data ? size / KELD_PRM_FORMAT_ENTRY_SIZE : 0;
    g->staticList.assign(n, KELD_PRM_FORMAT_ENTRY{});
    if (n) memcpy(g->staticList.data(), data, size_t(n) * KELD_PRM_FORMAT_ENTRY_SIZE);
    if (foreign && n) KELD_PRM_FORMAT_LIST_SWIXEL(g->staticList.data(), n * KELD_PRM_FORMAT_ENTRY_SIZE);
    char line[160];
    snprintf(line, sizeof line, "Static 'Multi Proxy Format' list retrieved. List has %u%s", n,
             n == 1 ? " entry." : " entries.");
    debugLine(line);
    for (uint32_t i = 0; i < n; i++) {
        const KELD_PRM_FORMAT_ENTRY &e = g->staticList[i];
        const uint32_t len = std::min<uint32_t>(e.name[0], sizeof e.name - 1);
        snprintf(line, sizeof line, " 'Multi Proxy Format' list entry:%u) - 0x%08X - %.*s", i + 1, e.formatId,
                 int(len), reinterpret_cast<const char *>(e.name + 1));
        debugLine(line);
    }
}

void requestStatic(void)
{
    KELDBAM_ENG *g = gKELDBAM_ENG;
    if (!g) return;
    g->staticPending = 1;
    debugLine("Render Manager (PRM) not local, retrieving static 'Multi Proxy Format' list...");
    if (KELDACM_IMC_SEND(KELD_IMC_ID_PROXY, KELDPRM_MSG_FORMAT_LIST, nullptr, 0, staticReply, 0, 0)) return;
    if (!g->staticPending) return;   // answered at once (11)
    debugLine("...failed (Render Manager not found). Retrying in 10 seconds.");
    CPD wait{};
    wait.seconds = KELDBAM_STATIC_RETRY_SECONDS;
    if (!CP_ASYNC_NEW_DELAY(&g->retry, 0, &wait, retryStatic, 0))
        CP_CORE_ERRORC("[BAM] No retry of the proxy-format list", -1, kLocation);
}

NTM_CURS *openAll(uint32_t baseId, uint32_t table, uint32_t connection)
{
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    CLS_CLIENT *client = ctx ? ctx->conn[connection] : nullptr;
    NTM_CURS *c = NTM_CURS_NEW(baseId, table, NTM_CURS_F_RAW, client, nullptr, 0);
    if (!queryAll(c, 0)) NTM_CURS_DISPOSE(&c);
    return c;
}

void openOutside(uintptr_t, uintptr_t, uintptr_t, uintptr_t)
{
    KELDBAM_ENG *g = gKELDBAM_ENG;
    if (!g) return;
    if (!g->proxyFormats) g->proxyFormats = openAll(kProxyBase, kPxyt, KELDACM_CONN_RENDER);
    if (!g->flavours) g->flavours = openAll(kResourceBase, kFlav, KELDACM_CONN_RESOURCE);
    if (!g->components) g->components = openAll(kResourceBase, kComp, KELDACM_CONN_RESOURCE);
    if (!g->containers) g->containers = openAll(kContentBase, kMcon, KELDACM_CONN_CONTENT);
    if (!g->proxyFormats && !g->staticPending) requestStatic();
}

NTM_CURS *cursorOf(const KELDBAM_ENG *g, uint32_t table)
{
    switch (table) {
    case kPxyt: return g->proxyFormats;
    case kFlav: return g->flavours;
    case kMcon: return g->containers;
    case kComp: return g->components;
    default: return nullptr;
    }
}

/* ---- the hook ------------------------------------------------------------------------------- */

// The server asks this station's client to open a file.
void openFile(const uint8_t *data, uint32_t size)
{
    if (!data || size <= KELDBAM_OPEN_FILE_URL) return;
    int32_t fromServer = 0;
    const uint32_t target = _KELDACM_IMC_EVENT_TARGET(&fromServer);
    const KELDACM_CLIENT_INFO *me = KELDCLM_GET_CURRENT_INFO();
    const uint32_t client = word(data, 0);
    if (!me || !me->userId || !fromServer || !client || client != me->clientId || target != client) return;
    const uint8_t *url = data + KELDBAM_OPEN_FILE_URL;
    const uint32_t len = std::min<uint32_t>(url[0], size - KELDBAM_OPEN_FILE_URL - 1);
    const std::string text(reinterpret_cast<const char *>(url + 1), len);
    CP_FSSPEC spec{};
    if (text.empty() || text.find('\0') != std::string::npos || !CP_FS_OBJ_OBJURL_TO_FSPEC(text.c_str(), &spec, 0, 1)) {
        CP_CORE_ERRORC("[BAM] The server's file could not be found", -1, kLocation);
        return;
    }
    // A station without a display has nobody to agree.
    if (!gKELD_APPL_UI.askQuestion || PLAT_QUIT_SIGNALLED() || gPLAT_DISPLAY == &gPLAT_HEADLESS) return;
    uint8_t q[256];
    char ask[256];
    snprintf(ask, sizeof ask, "Open %.*s?", int(spec.name[0]), reinterpret_cast<const char *>(spec.name + 1));
    STR_C2P(ask, q);
    if (gKELD_APPL_UI.askQuestion(q, 0, 0)) _CP_PROC_LAUNCH_DOC(&spec);
}

int32_t swapEvent(uint32_t code, uint8_t *data, uint32_t size)
{
    if (!data) return 0;
    switch (code) {
    case kEventScript:
    case kEventTrigger:
        return KELDBAM_TRIGGER_SWIXEL(data, size);
    case kEventProxyDone:
        if (size < 8) return 0;
        swapWord(data, 0);
        swapWord(data, 4);
        return 1;
    case KELDBAM_EVENT_OPEN_FILE:
        if (size < 4) return 0;
        swapWord(data, 0);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

int32_t _KELDBAM_QUEUE_INSERTED_HOOK(NTM_HOOK_PARAM *, uintptr_t)
{
    if (gKELDBAM_ENG) gKELDBAM_ENG->queueTimer = ticksIn(0) + 1;
    return 0;
}

uint32_t KELDBAM_TRIGGER_QUEUE(const uint8_t *record, uint32_t size)
{
    KELDBAM_ENG *g = gKELDBAM_ENG;
    if (!g || !record || size < KELDBAM_TRIGGER_HEADER_SIZE) return 0;
    const uint32_t n = word(record, KELDBAM_TRIGGER_COUNT);
    if (n > KELDBAM_TRIGGER_MAX_OBJECTS) {
        uint8_t text[256];
        STR_C2P("Too many things. Maximum script selection is 1250.", text);
        KELDACM_IMC_SYSTEM_MESSAGE(KELDBAM_SMES_TOO_MANY, KELD_MOD_BATCH, word(record, KELDBAM_TRIGGER_CLIENT_ID),
                                   text);
        return 0;
    }
    if (size < KELDBAM_TRIGGER_HEADER_SIZE + 4 * n || size > KELDBAM_TRIGGER_MAX_SIZE) {
        char info[64];
        snprintf(info, sizeof info, "%u bytes for %u objects", size, n);
        CP_CORE_MESSAGEC("[BAM] A script trigger was dropped", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    uint32_t event = word(record, KELDBAM_TRIGGER_EVENT);
    if (event == KELDBAM_EVENT_DROP_TOO) event = KELDBAM_EVENT_DROP;
    uint32_t queued = 0;
    for (const Match &m : matches(g->triggers, word(record, KELDBAM_TRIGGER_TARGET_KIND),
                                  word(record, KELDBAM_TRIGGER_TARGET_ID), event))
        queued += insertJob(m, record, size) ? 1 : 0;
    return queued;
}

void KELDBAM_INIT(const CP_FSSPEC *modules)
{
    if (gKELDBAM_ENG) return;
    auto *g = new (std::nothrow) KELDBAM_ENG{};
    if (!g) {
        CP_CORE_ERRORC("[BAM] No memory for the batch manager", -1, kLocation);
        return;
    }
    gKELDBAM_ENG = g;
    if (!modules || !FT_GET_DIR_ID(modules, kFolder, &g->folder, 1))
        CP_CORE_ERRORC("[BAM] No folder for the batch manager", -1, "BAM");
    g->base = KELDBAM_DB_INIT(g->folder.parID ? &g->folder : nullptr);
    g->queueTimer = ticksIn(KELDBAM_FIRST_SCAN_SECONDS);
    KELDBAM_DB_INSTALL_HOOKS();
    KELD_BAM_FCP4_INIT();
    KELD_BAM_STR_INIT();
    KELD_BAM_SET_PROP_INIT();
    KELD_BAM_PACK_INIT();
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, 0, 0, 0, 0, openOutside))
        CP_CORE_ERRORC("[BAM] The other managers' tables are not opened", -1, kLocation);
    g->triggers = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_BATR, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    if (!queryAll(g->triggers, 1)) CP_CORE_ERRORC("[BAM] The script triggers could not be read", -1, kLocation);
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_BATCH, KELDBAM_IMC_HOOK, 0, 0, 0, 0, 0);
    KELDBAM_PROJECTS_CONVERT();
}

void KELDBAM_KILL(void)
{
    KELDBAM_ENG *g = gKELDBAM_ENG;
    if (!g) return;
    if (g->retry) CP_ASYNC_ABORT(g->retry, CP_ASYNC_ABORTED);
    g->retry = nullptr;
    KELD_BAM_PACK_DISPOSE(nullptr, 1);
    NTM_CURS_DISPOSE(&g->proxyFormats);
    NTM_CURS_DISPOSE(&g->flavours);
    NTM_CURS_DISPOSE(&g->components);
    NTM_CURS_DISPOSE(&g->containers);
    NTM_CURS_DISPOSE(&g->triggers);
    _KELD_BAM_SET_PROP_RESET();
    _KELD_BAM_STR_RESET();
    if (g->pendingScan) NTM_BASE_TRANSACTION_END(KELD_BAM_BASE_ID, g->pendingScan);
    if (g->base) NTM_BASE_KILL(&g->base);
    gKELDBAM_ENG = nullptr;
    delete g;
}

void KELDBAM_IDLE(void)
{
    KELDBAM_ENG *g = gKELDBAM_ENG;
    if (!g || !g->queueTimer || g->pendingScan || int32_t(PLAT_TICKS() - g->queueTimer) < 0) return;
    g->queueTimer = 0;
    g->pendingScan = NTM_BASE_TRANSACTION_REQUEST(KELD_BAM_BASE_ID, scanTurn, 0, 0);
}

int32_t KELDBAM_IMC_HOOK(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    auto *bytes = static_cast<uint8_t *>(data);
    switch (mode) {
    case KELD_IMC_MODE_SWAP_EVENT:
        return swapEvent(code, bytes, size);
    case KELD_IMC_MODE_EVENT:
        if (code == kEventTrigger && gKELDBAM_ENG) KELDBAM_TRIGGER_QUEUE(bytes, size);
        else if (code == KELDBAM_EVENT_OPEN_FILE) openFile(bytes, size);
        return 0;
    default:
        return 0;   // the module takes no requests
    }
}

int32_t KELD_BAM_CURS_IS_OPEN(uint32_t table)
{
    const KELDBAM_ENG *g = gKELDBAM_ENG;
    if (!g) return 0;
    if (table == kPxyt) return g->proxyFormats || !g->staticPending ? 1 : 0;
    return cursorOf(g, table) ? 1 : 0;
}

uint32_t KELD_BAM_CURS_RECORD_EXISTS(uint32_t table, const uint8_t *name)
{
    const KELDBAM_ENG *g = gKELDBAM_ENG;
    if (!g || !name) return 0;
    if (const NTM_CURS *c = cursorOf(g, table)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t n[256] = {};
            NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_NAME, i, n, sizeof n);
            if (!STR_COMPARE(n, name)) return NTM_CURS_RECORD_GET_ID(c, 0, i);
        }
        return 0;
    }
    if (table != kPxyt || g->staticPending) return 0;
    for (const KELD_PRM_FORMAT_ENTRY &e : g->staticList) {
        uint8_t n[64];
        memcpy(n, e.name, sizeof n);
        n[0] = uint8_t(std::min<uint32_t>(n[0], sizeof n - 1));
        if (!STR_COMPARE(n, name)) return e.formatId;
    }
    return 0;
}

void KELD_BAM_PROXY_GET_NAME(uint32_t formatId, uint8_t *out)
{
    if (!out) return;
    const KELDBAM_ENG *g = gKELDBAM_ENG;
    out[0] = 0;
    if (g && g->proxyFormats) {
        const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(g->proxyFormats, 0, formatId);
        if (i >= 0 && NTM_CURS_FIELD_GET(g->proxyFormats, 0, KELDBAM_F_NAME, uint32_t(i), out, 256) == 1 && out[0])
            return;
    } else if (g && !g->staticPending) {
        for (const KELD_PRM_FORMAT_ENTRY &e : g->staticList) {
            if (e.formatId != formatId) continue;
            const uint32_t len = std::min<uint32_t>(e.name[0], sizeof e.name - 1);
            out[0] = uint8_t(len);
            memcpy(out + 1, e.name + 1, len);
            return;
        }
    }
    GET_IND_STRING(out, KELDBAM_STR_LIST, 1);
}
