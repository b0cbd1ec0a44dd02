/*
 * comnwft.cpp -- new projects from templates and smart bins from query
 * forms (comnwft.h).
 */
#include "engine/comnwft.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "content/project.h"
#include "content/projreq.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "engine/comdb.h"

namespace {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kNWFT = T("NWFT"), kPROJ = T("PROJ"), kPBIN = T("PBIN"), kFLTR = T("FLTR");
constexpr uint32_t kId = T("ID  "), kType = T("TYPE"), kName = T("NAME"), kUser = T("USER"), kDate = T("DATE"),
                   kTlin = T("TLIN"), kFrom = T("FROM"), kDura = T("DURA"), kPbin = T("PBIN"), kProj = T("PROJ"),
                   kData = T("DATA"), kIdx = T("IDXx"), kFltr = T("FLTR");
constexpr uint32_t kProjThing = T("proj"), kMateThing = T("mate");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kRootProject = 1, kQueriesBin = 5;

struct Chain {
    KELDACM_IMC_MSG *message;
    uint8_t request[KELD_COM_PROJECT_REQUEST_SIZE];
};

void logLine(const char *text, const uint8_t *detail, int32_t code)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, t, detail, code);
}

uint32_t wordOf(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t row)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, sel, field, row, &v, 4);
    return v;
}

void setWord(NTM_CURS *c, uint32_t field, uint32_t row, uint32_t v)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, row, &v, 4, NTM_CURS_SET_QUIET);
}

void unset(NTM_CURS *c, uint32_t field, uint32_t row)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, row, nullptr, 0, NTM_CURS_SET_QUIET);
}

// The request's name, cut to 63 characters.
void nameOf(const uint8_t *request, uint8_t *out)
{
    const uint8_t *n = request + KELD_COM_PROJECT_REQ_NAME;
    const uint8_t len = std::min<uint8_t>(n[0], KELD_COM_PROJECT_REQ_NAME_MAX);
    memset(out, 0, 64);
    out[0] = len;
    memcpy(out + 1, n + 1, len);
}

void setName(NTM_CURS *c, uint32_t row, const uint8_t *name)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, row, name, name[0] + 1u, NTM_CURS_SET_QUIET);
}

// A cursor on a table whose query holds field = value, run at once; null
// when it cannot be made or run.
NTM_CURS *rowsWhere(uint32_t table, uint32_t field, uint32_t value)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, kCursorFlags, nullptr, nullptr, 0);
    if (!c) return nullptr;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, &value, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
        return nullptr;
    }
    NTM_CURS_SET_QUERY(c, q);
    if (NTM_CURS_QUERY(c, c->query, 1) != 1) NTM_CURS_DISPOSE(&c);
    return c;
}

NTM_CURS *rowById(uint32_t table, uint32_t id)
{
    return rowsWhere(table, NTM_HEADER_ID, id);
}

void dispose(std::initializer_list<NTM_CURS **> cursors)
{
    for (NTM_CURS **c : cursors)
        if (*c) NTM_CURS_DISPOSE(c);
}

/* ---- new from template ---- */

void templateDone(Chain *ch, const char *text, int32_t code, const uint8_t *detail = nullptr)
{
    logLine(text, detail, code);
    uint8_t status[4];
    CORE_PUT_BE32(status, uint32_t(code));
    if (ch->message) KELDACM_IMC_REPLY(ch->message, 0, status, sizeof status, 0);
    delete ch;
}

// The copied project and bins; 0 or the failing step's code (text set).
int32_t copyProject(Chain *ch, uint32_t templateId, uint32_t *newProject, const char **text)
{
    const uint8_t *req = ch->request;
    uint8_t name[64];
    nameOf(req, name);
    NTM_CURS *proj = rowById(kPROJ, templateId);
    NTM_CURS *bins = nullptr, *filters = nullptr;
    const auto fail = [&](const char *t, int32_t code) {
        *text = t;
        dispose({&proj, &bins, &filters});
        return code;
    };
    if (!proj) return fail("[NFT] Failed to open cursor (project)", KELDCOM_NWFT_NO_CURSOR);
    if (!NTM_CURS_RECORD_COUNT(proj, 0)) return fail("[NFT] Template project not found", KELDCOM_NWFT_NO_PROJECT);
    if (!(bins = rowsWhere(kPBIN, kProj, templateId))) return fail("[NFT] Failed to open cursor (bin)", KELDCOM_NWFT_NO_CURSOR);
    const uint32_t n = NTM_CURS_RECORD_COUNT(bins, 0);
    if (!n) return fail("[NFT] No bins found for template project", KELDCOM_NWFT_NO_BINS);
    const uint32_t rootBin = wordOf(proj, 0, kPbin, 0);
    if (NTM_CURS_RECORD_FIND_BY_ID(bins, 0, rootBin) < 0)
        return fail("[NFT] Root bin not found for template project", KELDCOM_NWFT_NO_ROOT_BIN);

    if (!NTM_CURS_RECORD_TO_SELECTION(proj, proj, 0, 0) || !NTM_CURS_RECORD_TO_SELECTION(bins, bins, 0, 1))
        return fail("[NFT] Failed to open cursor (bin)", KELDCOM_NWFT_NO_CURSOR);
    const uint32_t first = NTM_CURS_GET_NEW_IDS(proj, n + 1);
    if (first == NTM_NONE) return fail("[NFT] Failed to open cursor (project)", KELDCOM_NWFT_NO_CURSOR);
    std::vector<uint32_t> oldIds(n);
    for (uint32_t i = 0; i < n; i++) oldIds[i] = NTM_CURS_RECORD_GET_ID(bins, 1, i);
    const auto newIdOf = [&](uint32_t old) -> uint32_t {
        for (uint32_t i = 0; i < n; i++)
            if (oldIds[i] == old) return first + 1 + i;
        return 0;
    };

    setWord(proj, NTM_HEADER_ID, 0, first);
    setName(proj, 0, name);
    if (const uint32_t user = CORE_GET_BE32(req + KELD_COM_PROJECT_REQ_DISPLAY)) setWord(proj, kUser, 0, user);
    unset(proj, kDate, 0);
    setWord(proj, kTlin, 0, 0);
    CPT now{};
    CPT_GET(&now);
    NTM_CURS_FIELD_SET_EXTENDED(proj, 1, kFrom, 0, &now, sizeof now, NTM_CURS_SET_QUIET);
    const uint8_t zero[16] = {};
    NTM_CURS_FIELD_SET_EXTENDED(proj, 1, kDura, 0, zero, sizeof zero, NTM_CURS_SET_QUIET);

    std::vector<uint32_t> smart;
    for (uint32_t i = 0; i < n; i++) {
        setWord(bins, NTM_HEADER_ID, i, first + 1 + i);
        setWord(bins, kProj, i, first);
        if (oldIds[i] == rootBin) {
            setWord(proj, kPbin, 0, first + 1 + i);
            setName(bins, i, name);
        }
        if (const uint32_t parent = wordOf(bins, 1, kPbin, i)) {
            const uint32_t to = newIdOf(parent);
            if (!to) return fail("[NFT] Parent bin not found in template project", KELDCOM_NWFT_NO_PARENT);
            setWord(bins, kPbin, i, to);
        }
        if (wordOf(bins, 1, kType, i) != KELD_BIN_SMART) continue;
        uint8_t settings[4] = {};
        NTM_CURS_FIELD_GET(bins, 1, kData, i, settings, sizeof settings);
        if (CORE_GET_BE32(settings) == KELD_BIN_SMART) smart.push_back(oldIds[i]);
        else logLine("WARNING: Bin settings do not match with bin type", NTM_CURS_FIELD_GET_PTR(bins, 1, kName, i), 0);
    }
    // The smart bins' filters, each a new row on its bin's copy.
    for (uint32_t bin : smart) {
        NTM_CURS *rows = rowsWhere(kFLTR, kPbin, bin);
        if (!rows) return fail("[NFT] Failed to open cursor (filter)", KELDCOM_NWFT_NO_CURSOR);
        const uint32_t count = NTM_CURS_RECORD_COUNT(rows, 0);
        if (count && NTM_CURS_RECORD_TO_SELECTION(rows, rows, 0, 1)) {
            const uint32_t ids = NTM_CURS_GET_NEW_IDS(rows, count);
            for (uint32_t i = 0; i < count; i++) {
                const uint32_t to = newIdOf(wordOf(rows, 1, kPbin, i));
                if (!to) {
                    NTM_CURS_DISPOSE(&rows);
                    return fail("[NFT] Bin not found for filter (template project)", KELDCOM_NWFT_NO_FILTER_BIN);
                }
                setWord(rows, NTM_HEADER_ID, i, ids + i);
                setWord(rows, kPbin, i, to);
            }
            NTM_CURS_SELECTION_INSERT(rows, 1);
        }
        NTM_CURS_DISPOSE(&rows);
    }
    if (NTM_CURS_SELECTION_INSERT(proj, 1) != 1 || NTM_CURS_SELECTION_INSERT(bins, 1) != 1)
        return fail("[NFT] Failed to open cursor (project)", KELDCOM_NWFT_NO_CURSOR);
    *newProject = first;
    dispose({&proj, &bins, &filters});
    return 0;
}

void fromTemplate(uintptr_t chain, uintptr_t, uintptr_t, uintptr_t)
{
    auto *ch = reinterpret_cast<Chain *>(chain);
    const uint8_t *req = ch->request;
    NTM_CURS *entry = rowById(kNWFT, CORE_GET_BE32(req + KELD_COM_PROJECT_REQ_THING));
    if (!entry || !NTM_CURS_RECORD_COUNT(entry, 0)) {
        if (entry) NTM_CURS_DISPOSE(&entry);
        return templateDone(ch, "[NFT] Template not found", KELDCOM_NWFT_NO_TEMPLATE);
    }
    const uint32_t id = wordOf(entry, 0, kId, 0), type = wordOf(entry, 0, kType, 0);
    NTM_CURS_DISPOSE(&entry);
    if (type != kProjThing) return templateDone(ch, "[NFT] Template type not supported", KELDCOM_NWFT_NOT_SUPPORTED);
    if (id == kRootProject) return templateDone(ch, "[NFT] Root project not allowed as template", KELDCOM_NWFT_ROOT_PROJECT);
    uint32_t project = 0;
    const char *text = nullptr;
    if (const int32_t code = copyProject(ch, id, &project, &text)) return templateDone(ch, text, code);
    if (const uint32_t into = CORE_GET_BE32(req + KELD_COM_PROJECT_REQ_PROJECT))
        KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(into, CORE_GET_BE32(req + KELD_COM_PROJECT_REQ_BIN), nullptr, project,
                                            kProjThing, 0, 0, 0);
    templateDone(ch, "[NFT] New from template done", 0);
}

/* ---- smart bin from a query form ---- */

void formDone(Chain *ch, const char *text, int32_t code, uint32_t bin)
{
    logLine(text, nullptr, code);
    if (ch->message) {
        if (bin) {
            uint8_t reply[KELD_COM_PROJECT_REQUEST_SIZE] = {};
            CORE_PUT_BE32(reply + KELD_COM_PROJECT_REQ_BIN, bin);
            KELDACM_IMC_REPLY(ch->message, KELD_COM_PROJECT_SMART_BIN_DONE, reply, sizeof reply, 0);
        } else {
            KELDACM_IMC_REPLY(ch->message, KELD_COM_PROJECT_SMART_BIN_FAILED, nullptr, 0, 0);
        }
    }
    delete ch;
}

void fromForm(uintptr_t chain, uintptr_t, uintptr_t, uintptr_t)
{
    auto *ch = reinterpret_cast<Chain *>(chain);
    const uint32_t form = CORE_GET_BE32(ch->request + KELD_COM_PROJECT_REQ_BIN);
    NTM_CURS *bin = rowById(kPBIN, form), *rows = nullptr;
    const auto fail = [&](const char *t, int32_t code) {
        dispose({&bin, &rows});
        formDone(ch, t, code, 0);
    };
    if (!bin || !NTM_CURS_RECORD_COUNT(bin, 0)) return fail("[QUERY FORM] Query Form bin not found", KELDCOM_QFORM_NO_FORM);
    if (!NTM_CURS_RECORD_TO_SELECTION(bin, bin, 0, 0))
        return fail("[QUERY FORM] Failed to create selection for new bin", KELDCOM_QFORM_NO_SELECTION);
    const uint32_t id = NTM_CURS_GET_NEW_ID(bin);
    uint8_t name[64];
    nameOf(ch->request, name);
    setWord(bin, NTM_HEADER_ID, 0, id);
    setName(bin, 0, name);
    setWord(bin, kType, 0, KELD_BIN_SMART);
    uint8_t settings[KELDCOM_BIN_SETTINGS_SIZE] = {};
    NTM_CURS_FIELD_GET(bin, 1, kData, 0, settings, sizeof settings);
    CORE_PUT_BE32(settings, KELD_BIN_SMART);
    NTM_CURS_FIELD_SET_EXTENDED(bin, 1, kData, 0, settings, sizeof settings, NTM_CURS_SET_QUIET);
    setWord(bin, kPbin, 0, kQueriesBin);
    setWord(bin, kProj, 0, kRootProject);
    unset(bin, kIdx, 0);

    if (!(rows = rowsWhere(kFLTR, kPbin, form))) return fail("[QUERY FORM] Failed to query filters", KELDCOM_QFORM_NO_FILTER_QUERY);
    if (const uint32_t n = NTM_CURS_RECORD_COUNT(rows, 0)) {
        if (!NTM_CURS_RECORD_TO_SELECTION(rows, rows, 0, 1))
            return fail("[QUERY FORM] Failed to create selection for new bin filters", KELDCOM_QFORM_NO_FILTER_SELECTION);
        const uint32_t ids = NTM_CURS_GET_NEW_IDS(rows, n);
        for (uint32_t i = 0; i < n; i++) {
            setWord(rows, kFltr, i, NTM_CURS_RECORD_GET_ID(rows, 1, i));
            setWord(rows, NTM_HEADER_ID, i, ids + i);
            setWord(rows, kPbin, i, id);
        }
        if (NTM_CURS_SELECTION_INSERT(rows, 1) != 1)
            return fail("[QUERY FORM] Failed to insert bin filters", KELDCOM_QFORM_NO_FILTER_INSERT);
    }
    if (NTM_CURS_SELECTION_INSERT(bin, 1) != 1) return fail("[QUERY FORM] Failed to insert bin", KELDCOM_QFORM_NO_BIN_INSERT);
    dispose({&bin, &rows});
    formDone(ch, "[QUERY FORM] New smart bin created", 0, id);
}

int32_t startChain(KELDACM_IMC_MSG *m, const uint8_t *request, uint32_t size, CP_ASYNC_DEFERRED run)
{
    if (!request || size < KELD_COM_PROJECT_REQUEST_SIZE) return 0;
    auto *ch = new (std::nothrow) Chain{};
    if (!ch) return 0;
    ch->message = m;
    memcpy(ch->request, request, sizeof ch->request);
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, reinterpret_cast<uintptr_t>(ch), 0, 0, 0, run)) {
        delete ch;
        return 0;
    }
    return 1;
}

}  // namespace

int32_t KELDCOM_NWFT_FROM_TEMPLATE(KELDACM_IMC_MSG *message, uint8_t *request, uint32_t size)
{
    return startChain(message, request, size, fromTemplate);
}

int32_t KELDCOM_NWFT_SBIN_FROM_FORM(KELDACM_IMC_MSG *message, uint8_t *request, uint32_t size)
{
    return startChain(message, request, size, fromForm);
}
