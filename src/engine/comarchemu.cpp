/*
 * comarchemu.cpp -- the archive-device emulator's owner: the archive
 * project object, the refresh delay, the clip list and the scripts.
 */
#include "engine/comarchemu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/sysmess.h"
#include "batch/bamexec.h"
#include "content/binitems.h"
#include "content/itemcols.h"
#include "content/project.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "engine/comeng.h"
#include "engine/comlower.h"

namespace {

// The emulation's state besides the module record's emulator and project.
struct Archive {
    uint32_t columns[KELDCOM_VACP_PROPERTIES];   // item field of each property, 0 not shown
    CP_ASYNC_REC *refresh;                       // the one-shot refresh, null none
};
Archive sArchive;

void debug(const char *text, const std::string &detail = {})
{
    uint8_t t[256], d[256];
    STR_C2P(text, t);
    STR_C2P(detail.c_str(), d);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, t, d, 0);
}

std::string textOf(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// A text field of an item into a 64-byte length-prefixed field (63 at most).
void itemText(uint32_t project, uint32_t field, uint32_t index, uint8_t *out)
{
    uint8_t text[256] = {};
    out[0] = 0;
    if (field && KELD_COM_PROJECT_ITEM_FIELD_GET(project, field, index, text)) STR_COPY_MAX(out, text, KELDCOM_VACP_TEXT_MAX);
}

uint32_t itemWord(uint32_t project, uint32_t field, uint32_t index)
{
    uint32_t v = 0;
    return KELD_COM_PROJECT_ITEM_FIELD_GET(project, field, index, &v) ? v : 0;
}

int32_t refreshDue(int32_t result, uintptr_t)
{
    if (result || !sArchive.refresh) return 0;
    sArchive.refresh = nullptr;
    debug("VACP bin content modified");
    if (gKELDCOM_ENG && gKELDCOM_ENG->archiveEmulator)
        VACP_EMU_TRIGGER(gKELDCOM_ENG->archiveEmulator, VACP_EMU_TRIGGER_FLUSH);
    return 0;
}

void refreshLater()
{
    if (sArchive.refresh) return;
    if (!CP_ASYNC_NEW_DELAY(&sArchive.refresh, 0, nullptr, refreshDue, 0)) {
        sArchive.refresh = nullptr;
        CP_CORE_MESSAGEC("[COM] Cannot schedule the archive list's refresh", -108, nullptr, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        return;
    }
    CP_ASYNC_SET_TIMEOUT_SECONDS(sArchive.refresh, KELDCOM_VACP_REFRESH_SECONDS);
}

// Message 2: the clips of the bin with an archive ID.
int32_t list(const ComModule *m, KELDCOM_VACP_LIST *out)
{
    out->entries = nullptr;
    out->count = 0;
    const uint32_t project = m->archiveProject;
    const int32_t items = project ? KELD_COM_PROJECT_ITEM_COUNT(project, 0) : -1;
    if (items <= 0) return 0;
    std::vector<KELDCOM_VACP_ENTRY> found;
    for (uint32_t i = 0; i < uint32_t(items); i++) {
        if (itemWord(project, KELD_ITEM_F_TYPE, i) != CP_FOURCC("clip")) continue;
        KELDCOM_VACP_ENTRY e{};
        itemText(project, sArchive.columns[0] ? sArchive.columns[0] : KELD_ITEM_F_NAME, i, e.id);
        if (!e.id[0]) continue;
        for (uint32_t k = 1; k < KELDCOM_VACP_PROPERTIES; k++) itemText(project, sArchive.columns[k], i, e.text[k - 1]);
        KELD_COM_PROJECT_ITEM_FIELD_GET(project, KELD_ITEM_F_DURATION, i, &e.duration);
        e.itemId = itemWord(project, KELD_ITEM_F_ID, i);
        found.push_back(e);
    }
    if (found.empty()) return 0;
    out->entries = static_cast<KELDCOM_VACP_ENTRY *>(malloc(found.size() * sizeof(KELDCOM_VACP_ENTRY)));
    if (!out->entries) {
        CP_CORE_MESSAGEC("[COM] No memory for the archive list", -108, nullptr, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        return 0;
    }
    memcpy(out->entries, found.data(), found.size() * sizeof(KELDCOM_VACP_ENTRY));
    out->count = uint32_t(found.size());
    char detail[64];
    snprintf(detail, sizeof detail, "%u of %d items valid)", out->count, items);
    debug("VACP list clips (", detail);
    return int32_t(out->count);
}

// Messages 3 and 4: the script on the clip when the bin still shows it.
int32_t runScript(const ComModule *m, const KELDCOM_VACP_ENTRY *e, bool reject)
{
    uint8_t id[64];
    STR_COPY_MAX(id, e->id, KELDCOM_VACP_TEXT_MAX);
    debug(reject ? "VACP reject clip" : "VACP retrieve clip", textOf(id));
    const uint32_t project = m->archiveProject;
    const int32_t items = project ? KELD_COM_PROJECT_ITEM_COUNT(project, 0) : -1;
    for (uint32_t i = 0; items > 0 && i < uint32_t(items); i++) {
        if (itemWord(project, KELD_ITEM_F_ID, i) != e->itemId ||
            itemWord(project, KELD_ITEM_F_TYPE, i) != CP_FOURCC("clip"))
            continue;
        char detail[96];
        snprintf(detail, sizeof detail, "%s - 0x%08X", textOf(id).c_str(), e->itemId);
        debug(reject ? "VACP reject. Clip found, starting reject script"
                     : "VACP retrieve. Clip found, starting retrieve script",
              detail);
        const KELDCOM_SETUP_ITEM &script = reject ? m->setup.rejectScript : m->setup.retrieveScript;
        const uint32_t clip = e->itemId;
        KELDBAM_EXECUTE_ACTIONS(CP_FOURCC("clip"), CORE_BE(script.id), 0, &clip, 1, 0, nullptr);
        return 1;
    }
    return 0;
}

}  // namespace

void _KELDCOM_VACP_STARTUP_HOOK(uintptr_t a, uintptr_t, uintptr_t, uintptr_t)
{
    auto *m = reinterpret_cast<ComModule *>(a);
    if (!m || m != gKELDCOM_ENG || m->archiveProject) return;
    sArchive = {};
    uint32_t ids[KELDCOM_VACP_PROPERTIES];
    uint32_t n = 0;
    for (uint32_t k = 0; k < KELDCOM_VACP_PROPERTIES; k++) {
        const uint32_t property = CORE_BE(m->setup.archiveProps[k].id);
        if (!property) continue;
        sArchive.columns[k] = KELDCOM_VACP_FIRST_COLUMN + n;
        ids[n++] = property;
    }
    const uint32_t project = KELD_COM_PROJECT_OPEN(CORE_BE(m->setup.archiveProject), nullptr,
                                                   n ? uint32_t(KELD_COM_PROJECT_F_COLUMNS) : 0u, _KELDCOM_VACP_BIN_HOOK,
                                                   reinterpret_cast<uintptr_t>(m));
    if (!project) {
        CP_CORE_MESSAGEC("[COM] The archive project could not be opened", -1, nullptr, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        return;
    }
    m->archiveProject = project;
    if (n && !KELD_COM_PROJECT_PROPERTY_COLUMNS_SET(project, ids, n))
        CP_CORE_MESSAGEC("[COM] The archive properties could not be shown", -1, nullptr, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
}

uint32_t _KELDCOM_VACP_BIN_HOOK(uint32_t project, uint32_t message, void *data, uintptr_t, uintptr_t refcon)
{
    auto *m = reinterpret_cast<ComModule *>(refcon);
    if (!m || m != gKELDCOM_ENG) return 0;
    switch (message) {
    case KELD_COM_PROJECT_MSG_LOAD:
        if (data && *static_cast<const uint8_t *>(data)) {
            CP_CORE_MESSAGEC("[COM] The archive project did not load", -1, nullptr, KELDCOM_LOCATION, 0,
                             CP_MSG_LEVEL_ERROR);
            break;
        }
        debug("Querying VACP bin content");
        KELD_COM_PROJECT_ITEM_QUERY_BIN(project, CORE_BE(m->setup.archiveBin.id));
        break;
    case KELD_COM_PROJECT_MSG_ITEMS_ADDED:
    case KELD_COM_PROJECT_MSG_LIST_RESET:
    case KELD_COM_PROJECT_MSG_ITEM_CHANGED: refreshLater(); break;
    case KELD_COM_PROJECT_MSG_ITEMS_DONE: debug("VACP bin content query done"); break;
    default: break;
    }
    return 0;
}

int32_t _KELDCOM_VACP_HOOK(VACP_EMU *, int32_t msg, void *entry, uintptr_t refcon)
{
    auto *m = reinterpret_cast<ComModule *>(refcon);
    if (!m || m != gKELDCOM_ENG || !entry) return 0;
    switch (msg) {
    case KELDCOM_VACP_MSG_LIST: return list(m, static_cast<KELDCOM_VACP_LIST *>(entry));
    case KELDCOM_VACP_MSG_REJECT:
    case KELDCOM_VACP_MSG_RETRIEVE:
        return runScript(m, static_cast<const KELDCOM_VACP_ENTRY *>(entry), msg == KELDCOM_VACP_MSG_REJECT);
    default: return 0;
    }
}

void KELDCOM_VACP_CLOSE(ComModule *m)
{
    CP_ASYNC_REC *r = sArchive.refresh;
    sArchive = {};
    if (r) CP_ASYNC_ABORT(r, -1);
    if (m && m->archiveProject) {
        const uint32_t project = m->archiveProject;
        m->archiveProject = 0;
        KELD_COM_PROJECT_CLOSE(project);
    }
}

uint32_t _KELDCOM_VACP_COLUMN(uint32_t property)
{
    const ComModule *m = gKELDCOM_ENG;
    for (uint32_t k = 0; m && k < KELDCOM_VACP_PROPERTIES; k++)
        if (property && CORE_BE(m->setup.archiveProps[k].id) == property) return sArchive.columns[k];
    return 0;
}

int32_t _KELDCOM_VACP_REFRESH_WAITING(void) { return sArchive.refresh ? 1 : 0; }
