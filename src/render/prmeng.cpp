/*
 * prmeng.cpp -- the proxy and render manager's engine: start, idle and
 * end, the base 'KLDP', the two set-ups, the 'mprm' requests, the format
 * list and the to-do queue.
 *
 * Start (KELDPRM_INIT), in this order: 1. the record and the folder "PRM";
 * 2. "PRM Setup" and "PRM Hinted Setup"; 3. a chunk length of 0 becomes
 * 30 s; 4. the base (without it the start ends); 5. its tables and
 * relations, mounted; 6. the cursors on 'TODO' and 'RFUS'; 7. the module
 * on the bus; 8. the to-do deadline 10 s ahead and the machines to load;
 * 9. the monitor pane; 10. the field hooks.
 */
#include "render/prmeng.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/applsetup.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/dirs.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/base.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/query.h"
#include "db/record.h"
#include "db/table.h"
#include "db/tabledef.h"
#include "render/prmapi.h"
#include "render/prmrfu.h"
#include "render/render.h"

KELDPRM_ENGINE *gKELDPRM_ENG;
KELDPRM_UI_HANDLERS gKELDPRM_UI;
KELDPRM_PARTS gKELDPRM_PARTS;

namespace {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

const uint8_t kFolder[] = "\x03" "PRM";
const uint8_t kBaseName[] = "\x06" "PRM DB";
const uint8_t kSetupKey[] = "\x09" "PRM Setup";
const uint8_t kHintedKey[] = "\x10" "PRM Hinted Setup";
const char kLocation[] = "PRM";
const char kTableError[] = "[PROX] Cannot make a table of the render base";
constexpr uint32_t kMaterialTable = T("COME"), kMaterialField = T("MEDI");

enum : uint32_t {
    kIdx = NTM_FIELD_F_INDEXED,
    kIdxSort = NTM_FIELD_F_INDEXED | NTM_FIELD_F_DEFAULT_SORT,
    kText = NTM_FIELD_F_TEXT_HOOK,
    kTextEdit = NTM_FIELD_F_TEXT_HOOK | NTM_FIELD_F_EDIT_HOOK,
};

const NTM_TABLE_FIELD_DEF kFields[] = {
    {KELDPRM_TABLE_TODO, KELDPRM_F_CLIP, "Clip to Render", NTM_TYPE_RECID, 0, kIdxSort},
    {KELDPRM_TABLE_TODO, KELDPRM_F_BOOL, "Done", NTM_TYPE_BOOL, 0, kIdx},
    {KELDPRM_TABLE_TODO, KELDPRM_F_MCON, "Destination", NTM_TYPE_RECID, 0, kIdx},
    {KELDPRM_TABLE_TODO, KELDPRM_F_FLAG, "Flags", NTM_TYPE_HEX, 0, kText},
    {KELDPRM_TABLE_TODO, KELDPRM_F_DATE, "When", NTM_TYPE_CPT, 0, kIdx},
    {KELDPRM_TABLE_TODO, KELDPRM_F_PXYT, "Settings", NTM_TYPE_RECID, 0, kIdx},
    {KELDPRM_TABLE_RFUS, KELDPRM_F_NAME, "RFU Machine", NTM_TYPE_STR63, 0, kIdxSort},
    {KELDPRM_TABLE_RFUS, KELDPRM_F_DATA, "Connection", NTM_TYPE_ADDRESS, 0, 0},
    {KELDPRM_TABLE_RFUS, KELDPRM_F_FLAG, "Cando", NTM_TYPE_HEX, 0, kText},
    {KELDPRM_TABLE_RFUS, KELDPRM_F_FROM, "Schedule", NTM_TYPE_CPS, 0, 0},
    {KELDPRM_TABLE_PXYT, KELDPRM_F_NAME, "Name", NTM_TYPE_STR63, 0, kIdxSort},
    {KELDPRM_TABLE_PXYT, KELDPRM_F_DATA, "Settings", NTM_TYPE_BLOB, KELD_PRM_SETUP_SIZE, kTextEdit},
    {KELDPRM_TABLE_RFUC, KELDPRM_F_RFUS, "RFU", NTM_TYPE_RECID, 0, kIdx},
    {KELDPRM_TABLE_RFUC, KELDPRM_F_PXYT, "Type", NTM_TYPE_RECID, 0, kIdx},
    {0, 0, nullptr, 0, 0, 0},
};

struct Table {
    uint32_t table;
    const char *name;
};
const Table kTables[] = {
    {KELDPRM_TABLE_TODO, "To Proxy"},
    {KELDPRM_TABLE_RFUS, "RFUs"},
    {KELDPRM_TABLE_PXYT, "Proxy Format"},
    {KELDPRM_TABLE_RFUC, "RFU 2 Format"},
};

struct Relation {
    uint32_t table, field, related, base;   // base 0: this one
};
const Relation kRelations[] = {
    {KELDPRM_TABLE_TODO, KELDPRM_F_PXYT, KELDPRM_TABLE_PXYT, 0},
    {KELDPRM_TABLE_RFUC, KELDPRM_F_RFUS, KELDPRM_TABLE_RFUS, 0},
    {KELDPRM_TABLE_RFUC, KELDPRM_F_PXYT, KELDPRM_TABLE_PXYT, 0},
    {KELDPRM_TABLE_TODO, KELDPRM_F_CLIP, T("CLIP"), KELD_COM_BASE_ID},
    {KELDPRM_TABLE_TODO, KELDPRM_F_MCON, T("MCON"), KELD_COM_BASE_ID},
};

const KELDACM_TABLE_WRITE kStationWrites[] = {
    {KELDPRM_TABLE_TODO, KELDACM_WRITE_NEVER},
    {KELDPRM_TABLE_PXYT, KELDACM_WRITE_FULL},
    {KELDPRM_TABLE_RFUS, KELDACM_WRITE_FULL},
    {KELDPRM_TABLE_RFUC, KELDACM_WRITE_FULL},
    {0, 0},
};

NTM_BASE *baseUp(const CP_FSSPEC *folder)
{
    NTM_BASE *base = NTM_BASE_NEW(folder, kBaseName, KELD_PRM_BASE_ID);
    if (!base) {
        CP_CORE_ERRORC("[PROX] Cannot open the render base", -1, "PRM DB");
        return nullptr;
    }
    KELD_APPL_BASE_MONITOR_UNTITLED(base);
    for (const Table &t : kTables) NTM_BASE_TABLE_UP(base, t.table, t.name, kFields, 0, kTableError);
    const bool content = KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_CONTENT) != 0;
    for (const Relation &r : kRelations)
        if (!r.base || content) NTM_BASE_TABLE_CREATE_RELATION(base, r.table, r.field, r.related, KELDPRM_F_NAME, r.base);
    if (gKELD_CONVERT) NTM_BASE_CONVERT(base);
    if (!NTM_BASE_MOUNT_EXT(base, 0, gKELD_REINDEX))
        CP_CORE_ERRORC("[PROX] Cannot mount the render base", -1, "PRM DB");
    return base;
}

// A set-up file of `size` bytes. In conversion mode a file of another
// size is taken as far as it goes; else it is reported and left, and the
// record stays zero.
int32_t readPrefs(void *buffer, uint32_t size, const uint8_t *key, const CP_FSSPEC *folder)
{
    memset(buffer, 0, size);
    if (!folder || !folder->parID) return 0;
    const int32_t status = gKELD_CONVERT ? FT_PREFS_READ_EX(buffer, size, key, nullptr, 0, nullptr, folder)
                                         : FT_PREFS_READ(buffer, size, key, nullptr, 0, nullptr, folder);
    if (status == 1 || (status > 1 && gKELD_CONVERT)) return 1;
    memset(buffer, 0, size);
    if (status > 1) {
        char info[80];
        snprintf(info, sizeof info, "%.*s: not %u bytes", int(key[0]), reinterpret_cast<const char *>(key + 1), size);
        CP_CORE_MESSAGEC("[PROX] A settings file has the wrong size", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
    }
    return 0;
}

int32_t writePrefs(const void *data, uint32_t size, const uint8_t *key, const CP_FSSPEC *folder, const char *what)
{
    if (folder && folder->parID && FT_PREFS_WRITE(data, size, key, nullptr, 0, folder)) return 1;
    CP_CORE_MESSAGEC("[PROX] Could not write the settings", -1, what, kLocation, 0, CP_MSG_LEVEL_ERROR);
    return 0;
}

void hintedSwap(KELD_PRM_HINTED_SETUP *h)
{
    if constexpr (std::endian::native == std::endian::little) h->size = __builtin_bswap16(h->size);
}

int32_t readHinted(KELD_PRM_HINTED_SETUP *h, const CP_FSSPEC *folder)
{
    const int32_t read = readPrefs(h, sizeof *h, kHintedKey, folder);
    hintedSwap(h);
    if (h->size > KELD_PRM_HINTED_MAX) h->size = KELD_PRM_HINTED_MAX;
    return read;
}

int32_t writeHinted(const KELD_PRM_HINTED_SETUP *h, const CP_FSSPEC *folder)
{
    auto wire = std::make_unique<KELD_PRM_HINTED_SETUP>(*h);
    hintedSwap(wire.get());
    return writePrefs(wire.get(), sizeof *wire, kHintedKey, folder, "PRM Hinted Setup");
}

/* ---- who may send ---- */

enum class Need { kLoggedOn, kCreate, kFull };

int32_t refuse(uint32_t code, const char *why, uint32_t value)
{
    char info[96];
    snprintf(info, sizeof info, "'mprm' %u: %s %u", code, why, value);
    CP_CORE_MESSAGEC("[PROX] A request was refused", -5000, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
    return 0;
}

bool permitted(KELDACM_IMC_MSG *m, uint32_t code, Need need)
{
    const uint32_t pipe = KELDACM_IMC_MSG_PIPE(m);
    if (!pipe) return true;   // sent in this process
    if (need == Need::kLoggedOn) return KELDACM_PIPE_USER(pipe) ? true : refuse(code, "not logged on, pipe", pipe);
    if (!_KELDACM_PIPE_VERIFIED_USER(pipe)) return refuse(code, "no proved user on pipe", pipe);
    const uint32_t right = need == Need::kCreate ? uint32_t(NTM_ACCESS_CREATE) : uint32_t(NTM_ACCESS_FULL);
    if (KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_PROCESS, right)) return true;
    return refuse(code, "no process right for pipe", pipe);
}

/* ---- the answers ---- */

void setupReply(KELDACM_IMC_MSG *m, const KELD_PRM_SETUP &setup)
{
    auto wire = std::make_unique<KELD_PRM_SETUP>(setup);
    if constexpr (std::endian::native == std::endian::little) KELD_SWIXEL_PRM_SETUP(wire.get());
    KELDACM_IMC_REPLY(m, KELDPRM_MSG_SETUP_GET, wire.get(), sizeof *wire, 0);
}

// Code 1: one to-do row per id, all falling due at once.
int32_t createProxies(KELDPRM_ENGINE *e, KELDACM_IMC_MSG *m, const uint8_t *p, uint32_t size)
{
    const uint32_t count = CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, count));
    if (count > (size - KELDPRM_CREATE_HEADER) / 4) return refuse(KELDPRM_MSG_CREATE_PROXIES, "ids beyond the payload", count);
    if (e->todo && count) {
        uint32_t delay = CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, delay));
        if (!delay) delay = 1;
        CPT due;
        CPT_GET(&due);
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, 0);
        d.days = uint16_t(delay / 86400);
        d.hours = uint8_t(delay % 86400 / 3600);
        d.minutes = uint8_t(delay % 3600 / 60);
        d.seconds = uint8_t(delay % 60);
        CPT_ADD_DURATION(&due, &d);
        const uint32_t container = CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, container));
        const uint32_t flags = CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, flags));
        const uint32_t format = CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, format));
        for (uint32_t i = 0; i < count; i++) {
            NTM_CURS *c = e->todo;
            NTM_CURS_DATA_DISPOSE(c, 1);
            bool ok = NTM_CURS_SELECTION_CREATE(c, 1, 1) != 0;
            ok = ok && NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDPRM_F_CLIP, 0, CORE_GET_BE32(p + KELDPRM_CREATE_HEADER + 4 * i)) &&
                 NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDPRM_F_BOOL, 0, 0) &&
                 NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDPRM_F_MCON, 0, container) &&
                 NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDPRM_F_FLAG, 0, flags) &&
                 NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDPRM_F_PXYT, 0, format) &&
                 NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDPRM_F_DATE, 0, &due, sizeof due, NTM_CURS_SET_QUIET) &&
                 NTM_CURS_SELECTION_INSERT(c, 1) == 1;
            NTM_CURS_DATA_DISPOSE(c, 1);
            if (!ok) CP_CORE_ERRORC("[PROX] A proxy to make was not queued", -1, kLocation);
            e->todoDeadline = TIMEOUT_MARK(KELDPRM_TODO_WRITE_TICKS, 0);
        }
    }
    KELDACM_IMC_REPLY(m, KELDPRM_MSG_CREATE_PROXIES, nullptr, 0, 0);
    return 1;
}

CLS_CLIENT *contentPipe(void) { return KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_CONTENT); }

// Code 6: one clip's proxy now.
int32_t proxyNow(KELDPRM_ENGINE *e, KELDACM_IMC_MSG *m, const uint8_t *p, uint32_t size)
{
    if (size < KELDPRM_CREATE_HEADER + 4) return refuse(KELDPRM_MSG_PROXY_NOW, "without a clip, bytes", size);
    const uint32_t clip = CORE_GET_BE32(p + KELDPRM_CREATE_HEADER);
    uint32_t container = CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, container));
    if (!container) container = e->setup.container;
    const uint32_t format = CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, format));
    const auto priority = int16_t(CORE_GET_BE16(p + offsetof(KELDPRM_CREATE_REQUEST, priority) + 2));
    const KELDPRM_PARTS &parts = gKELDPRM_PARTS;
    if (parts.genProxyForClip && parts.genProxyForClip(clip, container, contentPipe(), format, m, priority)) return 1;
    KELD_PRM_PROXY_INFO info{};
    CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&info.clipId), clip);
    CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&info.formatId), format);
    KELDACM_IMC_REPLY(m, KELDPRM_MSG_PROXY_NOT_MADE, &info, sizeof info, 0);
    return 1;
}

// Code 9's list: once the query is complete, one entry per row.
int32_t formatListHook(NTM_CURS *c, int32_t code, void *, uintptr_t reference)
{
    if (code != NTM_CURS_MSG_QUERY_DONE && code != NTM_CURS_MSG_ABORTED) return 0;
    auto *m = reinterpret_cast<KELDACM_IMC_MSG *>(reference);
    // The cursor goes once its hook has returned.
    const auto disposeLater = [c] {
        CP_ASYNC_NEW_DEFERRED_CALLBACK(0, uintptr_t(c), 0, 0, 0, [](uintptr_t cursor, uintptr_t, uintptr_t, uintptr_t) {
            auto *dead = reinterpret_cast<NTM_CURS *>(cursor);
            if (_NTM_CURS_EXISTS(dead)) NTM_CURS_DISPOSE(&dead);
        });
    };
    if (code == NTM_CURS_MSG_ABORTED) {
        // An aborted query is no list: the sender hears there is none.
        CP_CORE_ERRORC("[PROX] The proxy formats' query was aborted", -1, kLocation);
        KELDACM_IMC_REPLY(m, KELDPRM_MSG_NO_FORMATS, nullptr, 0, 0);
        disposeLater();
        return 0;
    }
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    char line[96];
    snprintf(line, sizeof line, "Query for 'Multi Proxy Format' records done . Found %u%s", n,
             n == 1 ? " record." : " records.");
    _KELDPRM_DEBUG(line, nullptr, 0);
    std::vector<KELD_PRM_FORMAT_ENTRY> entries(n);
    for (uint32_t i = 0; i < n; i++) {
        CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&entries[i].formatId), NTM_CURS_RECORD_GET_ID(c, 0, i));
        NTM_CURS_FIELD_GET(c, 0, KELDPRM_F_NAME, i, entries[i].name, sizeof entries[i].name);
        if (entries[i].name[0] >= sizeof entries[i].name) entries[i].name[0] = sizeof entries[i].name - 1;
    }
    KELDACM_IMC_REPLY(m, KELDPRM_MSG_FORMATS, n ? entries.data() : nullptr, n * KELD_PRM_FORMAT_ENTRY_SIZE, 0);
    disposeLater();
    return 0;
}

int32_t formatList(KELDACM_IMC_MSG *m)
{
    _KELDPRM_DEBUG("Received request for 'Multi Proxy Format' list.", nullptr, 0);
    NTM_CURS *c = NTM_CURS_NEW(KELD_PRM_BASE_ID, KELDPRM_TABLE_PXYT, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                               formatListHook, reinterpret_cast<uintptr_t>(m));
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    if (!q || !NTM_CURS_QUERY(c, q, 0)) {
        NTM_QUERY_DISPOSE(&q);
        if (c) NTM_CURS_DISPOSE(&c);
        CP_CORE_ERRORC("[PROX] Cannot list the proxy formats", -1, kLocation);
        KELDACM_IMC_REPLY(m, KELDPRM_MSG_NO_FORMATS, nullptr, 0, 0);
        return 1;
    }
    NTM_QUERY_DISPOSE(&q);
    return 1;
}

/* ---- the to-do pass ---- */

// The clip of a material through the content base's 'COME' rows; 0 none.
uint32_t clipOfMaterial(uint32_t material)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kMaterialTable, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, contentPipe(),
                               nullptr, 0);
    if (!c) return 0;
    uint32_t clip = 0;
    if (KELDCOM_ROWS_WHERE(c, kMaterialField, material) && NTM_CURS_RECORD_COUNT(c, 0))
        clip = KELDCOM_ROWS_WORD(c, 0, KELDPRM_F_CLIP, 0);
    NTM_CURS_DISPOSE(&c);
    return clip;
}

/* ---- the field hooks ---- */

int32_t settingsText(NTM_HOOK_PARAM *p, uintptr_t)
{
    GET_IND_STRING(static_cast<uint8_t *>(p->text), KELD_PRM_TEXT_LIST, KELDPRM_TEXT_SETTINGS);
    return 1;
}

int32_t settingsEdit(NTM_HOOK_PARAM *p, uintptr_t)
{
    return gKELDPRM_PARTS.setupEdit ? gKELDPRM_PARTS.setupEdit(p) : 0;
}

// The Cando mask in hexadecimal, then the texts of its kind bits.
int32_t candoText(NTM_HOOK_PARAM *p, uintptr_t)
{
    auto *text = static_cast<uint8_t *>(p->text);
    uint32_t mask = 0;
    if (p->data) memcpy(&mask, p->data, sizeof mask);
    char hex[16];
    snprintf(hex, sizeof hex, "%X", mask);
    STR_C2P(hex, text);
    for (uint32_t bit = 2; bit; bit <<= 1) {
        const int16_t item = (mask & bit) ? KELD_RFU_KIND_TEXT_ITEM(bit) : 0;
        if (!item) continue;
        uint8_t kind[256];
        GET_IND_STRING(kind, KELD_PRM_TEXT_LIST, item);
        if (!kind[0]) continue;
        STR_ADD(text, reinterpret_cast<const uint8_t *>("\x01 "));
        STR_ADD(text, kind);
    }
    return 1;
}

struct Hook {
    uint16_t code;
    uint32_t table, field;
    NTM_HOOK_PROC proc;
};
const Hook kHooks[] = {
    {NTM_HOOK_FIELD_EDIT, KELDPRM_TABLE_PXYT, KELDPRM_F_DATA, settingsEdit},
    {NTM_HOOK_FIELD_TO_STRING, KELDPRM_TABLE_PXYT, KELDPRM_F_DATA, settingsText},
    {NTM_HOOK_FIELD_TO_STRING, KELDPRM_TABLE_RFUS, KELDPRM_F_FLAG, candoText},
};

/* ---- the settings command ---- */

bool setrecFolder(const CP_FSSPEC *settings, CP_FSSPEC *out, int32_t create)
{
    return KELD_APPL_MODULE_FOLDER(settings, kFolder, out, create) != 0;
}

constexpr uint32_t at(size_t offset) { return uint32_t(offset); }

const CP_SETREC_FIELD kSetupFields[] = {
    {"container", at(offsetof(KELD_PRM_SETUP, container)), CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
    {"chunk", at(offsetof(KELD_PRM_SETUP, chunkSeconds)), CP_SETF_UINT, 4, 0, 10000, nullptr, 0, 0},
    {"delay", at(offsetof(KELD_PRM_SETUP, delay)), CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
    {"flags", at(offsetof(KELD_PRM_SETUP, flags)), CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
    {"type", at(offsetof(KELD_PRM_SETUP, proxyType)), CP_SETF_UINT, 4, 0, KELD_PRM_TYPE_COUNT - 1, nullptr, 0, 0},
    {"extension", at(offsetof(KELD_PRM_SETUP, extension)), CP_SETF_PSTR, 8, 0, 0, nullptr, 0, 0},
    {"width", at(offsetof(KELD_PRM_SETUP, width)), CP_SETF_UINT, 2, 0, 0xFFFF, nullptr, 0, 0},
    {"height", at(offsetof(KELD_PRM_SETUP, height)), CP_SETF_UINT, 2, 0, 0xFFFF, nullptr, 0, 0},
    {"suffix", at(offsetof(KELD_PRM_SETUP, suffix)), CP_SETF_PSTR, 64, 0, 0, nullptr, 0, 0},
    {"command", at(offsetof(KELD_PRM_SETUP, commandLine)), CP_SETF_CSTR, 256, 0, 0, nullptr, 0, 0},
    {"transcoderLimit", at(offsetof(KELD_PRM_SETUP, transcoderLimit)), CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
    {"track", at(offsetof(KELD_PRM_SETUP, track)), CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
};
const CP_SETREC_FIELD kHintedFields[] = {
    {"size", at(offsetof(KELD_PRM_HINTED_SETUP, size)), CP_SETF_UINT, 2, 0, KELD_PRM_HINTED_MAX, nullptr, 0, 0},
};

// The file's bytes as they are stored (big-endian), or zeros.
int32_t loadStored(const CP_FSSPEC *settings, std::vector<uint8_t> *bytes, uint32_t size, const uint8_t *key)
{
    bytes->assign(size, 0);
    CP_FSSPEC folder;
    const bool there = setrecFolder(settings, &folder, 0);
    return readPrefs(bytes->data(), size, key, there ? &folder : nullptr);
}

int32_t saveStored(const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes, uint32_t size, const uint8_t *key,
                   const char *what)
{
    CP_FSSPEC folder;
    return bytes.size() == size && setrecFolder(settings, &folder, 1) &&
           writePrefs(bytes.data(), size, key, &folder, what);
}

}  // namespace

const KELDACM_BASE_RULE gKELDPRM_DB_RULE = {KELD_PRM_BASE_ID, kStationWrites};

void _KELDPRM_DEBUG(const char *text, const uint8_t *detail, int32_t code)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_PROXY, t, detail, code);
}

int32_t KELDPRM_SETUP_READ(KELD_PRM_SETUP *setup, const CP_FSSPEC *folder)
{
    const int32_t read = readPrefs(setup, sizeof *setup, kSetupKey, folder);
    if constexpr (std::endian::native == std::endian::little) KELD_SWIXEL_PRM_SETUP(setup);
    return read;
}

int32_t KELDPRM_SETUP_WRITE(const KELD_PRM_SETUP *setup, const CP_FSSPEC *folder)
{
    auto wire = std::make_unique<KELD_PRM_SETUP>(*setup);
    if constexpr (std::endian::native == std::endian::little) KELD_SWIXEL_PRM_SETUP(wire.get());
    return writePrefs(wire.get(), sizeof *wire, kSetupKey, folder, KELD_PRM_SETUP_NAME);
}

const CP_SETREC_DESC gcKELDPRM_SETUP_SETREC = {
    .name = KELD_PRM_SETUP_NAME,
    .where = "KELD Modules/PRM",
    .size = KELD_PRM_SETUP_SIZE,
    .flags = 0,
    .fields = kSetupFields,
    .fieldCount = sizeof kSetupFields / sizeof kSetupFields[0],
    .defaults = [](uint8_t *rec) { memset(rec, 0, KELD_PRM_SETUP_SIZE); },
    .load = [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
        return loadStored(settings, bytes, KELD_PRM_SETUP_SIZE, kSetupKey);
    },
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        return saveStored(settings, bytes, KELD_PRM_SETUP_SIZE, kSetupKey, KELD_PRM_SETUP_NAME);
    },
    .changed = nullptr,
};

const CP_SETREC_DESC gcKELDPRM_HINTED_SETREC = {
    .name = "PRM Hinted Setup",
    .where = "KELD Modules/PRM",
    .size = KELD_PRM_HINTED_SIZE,
    .flags = 0,
    .fields = kHintedFields,
    .fieldCount = sizeof kHintedFields / sizeof kHintedFields[0],
    .defaults = [](uint8_t *rec) { memset(rec, 0, KELD_PRM_HINTED_SIZE); },
    .load = [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
        return loadStored(settings, bytes, KELD_PRM_HINTED_SIZE, kHintedKey);
    },
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        return saveStored(settings, bytes, KELD_PRM_HINTED_SIZE, kHintedKey, "PRM Hinted Setup");
    },
    .changed = nullptr,
};

int32_t KELDPRM_DB_INSTALL_HOOKS(void)
{
    int32_t all = 1;
    for (const Hook &h : kHooks)
        if (!NTM_HOOK_REGISTER(h.code, KELD_PRM_BASE_ID, h.table, h.field, h.proc, 0)) all = 0;
    return all;
}

void KELDPRM_INIT(const CP_FSSPEC *modules)
{
    if (gKELDPRM_ENG) return;
    // 1.
    auto *e = new (std::nothrow) KELDPRM_ENGINE{};
    if (!e) {
        CP_CORE_ERRORC("[PROX] No memory for the render manager", -108, kLocation);
        return;
    }
    if (!modules || !FT_GET_DIR_ID(modules, kFolder, &e->folder, 1)) {
        CP_CORE_ERRORC("[PROX] Cannot make the render manager's folder", -1, kLocation);
        delete e;
        return;
    }
    // 2. and 3.
    KELDPRM_SETUP_READ(&e->setup, &e->folder);
    readHinted(&e->hinted, &e->folder);
    if (!e->setup.chunkSeconds) e->setup.chunkSeconds = KELD_PRM_CHUNK_DEFAULT;
    // 4. and 5.
    e->base = baseUp(&e->folder);
    if (!e->base) {
        delete e;
        return;
    }
    gKELDPRM_ENG = e;
    // 6.
    e->todo = NTM_CURS_NEW(KELD_PRM_BASE_ID, KELDPRM_TABLE_TODO, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    e->rfus = NTM_CURS_NEW(KELD_PRM_BASE_ID, KELDPRM_TABLE_RFUS, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    if (!e->todo || !e->rfus) CP_CORE_ERRORC("[PROX] Cannot open the render base's cursors", -1, kLocation);
    // 7. An engine away from the access-manager server announces itself there.
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, KELDPRM_IMC_HOOK, 0, 0, 0, 0,
                                    KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS) ? 0 : 1);
    // 8.
    e->todoDeadline = TIMEOUT_MARK(0, KELDPRM_TODO_START_SECONDS);
    e->reloadMachines = 1;
    // 9.
    if (gKELDPRM_UI.paneAdd) gKELDPRM_UI.paneAdd(e);
    // 10.
    KELDPRM_DB_INSTALL_HOOKS();
}

void KELDPRM_KILL(void)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e) return;
    if (gKELDPRM_UI.paneRemove) gKELDPRM_UI.paneRemove(e);
    if (gKELDPRM_PARTS.generationsKill) gKELDPRM_PARTS.generationsKill();
    _KELDPRM_MACHINES_KILL();
    if (e->todo) NTM_CURS_DISPOSE(&e->todo);
    if (e->rfus) NTM_CURS_DISPOSE(&e->rfus);
    KELDPRM_SETUP_WRITE(&e->setup, &e->folder);
    writeHinted(&e->hinted, &e->folder);
    if (e->base) NTM_BASE_KILL(&e->base);
    gKELDPRM_ENG = nullptr;
    delete e;
}

void _KELDPRM_TODO_PASS(KELDPRM_ENGINE *e)
{
    e->todoDeadline = 0;
    NTM_CURS *c = e->todo;
    if (!c) return;
    CPT now;
    CPT_GET(&now);
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    const bool queried = q && NTM_QUERY_SET_KEY_VALUE(q, KELDPRM_F_DATE, NTM_KEY_LESS, &now, &now) &&
                         NTM_CURS_QUERY(c, q, 1);
    NTM_QUERY_DISPOSE(&q);
    if (!queried) CP_CORE_ERRORC("[PROX] Cannot read the proxies to make", -1, kLocation);
    std::vector<uint32_t> done;
    const uint32_t n = queried ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
    const KELDPRM_PARTS &parts = gKELDPRM_PARTS;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t clip = KELDCOM_ROWS_WORD(c, 0, KELDPRM_F_CLIP, i);
        uint32_t container = KELDCOM_ROWS_WORD(c, 0, KELDPRM_F_MCON, i);
        const uint32_t flags = KELDCOM_ROWS_WORD(c, 0, KELDPRM_F_FLAG, i);
        const uint32_t format = KELDCOM_ROWS_WORD(c, 0, KELDPRM_F_PXYT, i);
        const uint32_t row = NTM_CURS_RECORD_GET_ID(c, 0, i);
        if (flags & KELDPRM_CREATE_F_MATERIALS) {
            clip = clipOfMaterial(clip);
            if (!clip) {
                done.push_back(row);
                continue;
            }
        }
        if (!container) container = e->setup.container;
        if (parts.genProxyForClip && parts.genProxyForClip(clip, container, contentPipe(), format, nullptr, 0))
            done.push_back(row);
    }
    e->todoDeadline = TIMEOUT_MARK(0, KELDPRM_TODO_PASS_SECONDS);
    if (!done.empty() && !KELDCOM_ROWS_DELETE(c, done))
        CP_CORE_ERRORC("[PROX] Proxies made stay in the queue", -1, kLocation);
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
}

void KELDPRM_IDLE(void)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e) return;
    // 1.
    if (e->todoDeadline && TIMEOUT_IS_EXPIRED(e->todoDeadline)) _KELDPRM_TODO_PASS(e);
    // 2.
    if (e->reloadMachines) _KELDPRM_LOAD_MACHINES();
    // 3.
    if (gKELDPRM_PARTS.generationsIdle) gKELDPRM_PARTS.generationsIdle();
    // 4.
    _KELDPRM_IDLE_RENDER_JOB();
    if (const uint32_t lists = e->redrawLists) {
        e->redrawLists = 0;
        if (gKELDPRM_UI.listsRedraw) gKELDPRM_UI.listsRedraw(e, lists);
    }
}

int32_t KELDPRM_ENG_REFUSED_FOR_REMOTE(KELDACM_IMC_MSG *m, uint32_t code, void *, uint32_t)
{
    // The engine on a station hears the request as its own: the sender is
    // judged here, by the engine's rules.
    switch (code) {
    case KELDPRM_MSG_CREATE_PROXIES:
    case KELDPRM_MSG_RENDER_JOB:
    case KELDPRM_MSG_PROXY_NOW: return permitted(m, code, Need::kCreate) ? 0 : 1;
    case KELDPRM_MSG_SETUP_SET: return permitted(m, code, Need::kFull) ? 0 : 1;
    case KELDPRM_MSG_SETUP_GET:
    case KELDPRM_MSG_FORMAT_LIST: return permitted(m, code, Need::kLoggedOn) ? 0 : 1;
    default: return 0;
    }
}

int32_t KELDPRM_ENG_REQUEST(KELDACM_IMC_MSG *m, uint32_t code, const void *data, uint32_t size)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    switch (code) {
    case KELDPRM_MSG_CREATE_PROXIES:
        if (!permitted(m, code, Need::kCreate)) return 0;
        if (!p || size < KELDPRM_CREATE_HEADER) return refuse(code, "bytes", p ? size : 0);
        return createProxies(e, m, p, size);
    case KELDPRM_MSG_SETUP_GET:
        if (!permitted(m, code, Need::kLoggedOn)) return 0;
        setupReply(m, e->setup);
        return 1;
    case KELDPRM_MSG_SETUP_SET:
        if (!permitted(m, code, Need::kFull)) return 0;
        // Another size changes nothing and is answered all the same.
        if (p && size == KELD_PRM_SETUP_SIZE) {
            memcpy(&e->setup, p, sizeof e->setup);
            if constexpr (std::endian::native == std::endian::little) KELD_SWIXEL_PRM_SETUP(&e->setup);
            KELDPRM_SETUP_WRITE(&e->setup, &e->folder);
        } else {
            refuse(code, "bytes", p ? size : 0);
        }
        KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
        return 1;
    case KELDPRM_MSG_RENDER_JOB: {
        if (!permitted(m, code, Need::kCreate)) return 0;
        if (!p || size != KELD_RFU_JOB_SIZE) return refuse(code, "bytes", p ? size : 0);
        auto job = std::make_unique<KELD_RFU_JOB>();
        memcpy(job.get(), p, sizeof *job);
        if constexpr (std::endian::native == std::endian::little) KELD_RFU_SWIXEL(job.get());
        if (!_KELDPRM_RFU_JOB(job.get(), m)) {
            uint8_t result[KELDPRM_RESULT_SIZE];
            CORE_PUT_BE32(result, uint32_t(KELDPRM_RESULT_START_FAILED));
            KELDACM_IMC_REPLY(m, KELDPRM_MSG_RENDER_JOB, result, sizeof result, 0);
        }
        return 1;
    }
    case KELDPRM_MSG_PROXY_NOW:
        if (!permitted(m, code, Need::kCreate)) return 0;
        if (!p) return refuse(code, "bytes", 0);
        return proxyNow(e, m, p, size);
    case KELDPRM_MSG_FORMAT_LIST:
        if (!permitted(m, code, Need::kLoggedOn)) return 0;
        return formatList(m);
    default:
        return 0;
    }
}
