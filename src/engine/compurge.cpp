/*
 * compurge.cpp -- container purge and mirroring (compurge.h).
 */
#include "engine/compurge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "app/ftmglue.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/container.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "core/types.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/trans.h"
#include "engine/comdel.h"
#include "engine/comeng.h"

namespace {

constexpr uint32_t kMaterials = KELD_COM_T_MATERIAL, kRows = KELD_COM_T_CLIP_MATERIAL, kContainers = KELD_COM_T_CONTAINER;
constexpr uint32_t fName = KELD_COM_F_NAME, fFile = CP_FOURCC("FNAM"), fContainer = CP_FOURCC("MCON"),
                   fStatus = CP_FOURCC("MSTA"), fKind = CP_FOURCC("KIND"), fFlags = CP_FOURCC("FLAG"),
                   fDate = CP_FOURCC("DATE"), fPrefs = CP_FOURCC("PRFS"), fMaster = CP_FOURCC("MEDI");
// Maintenance asks for a purge turn only for containers of these two kinds; the auto purge flag
// has no effect on others.
constexpr uint16_t kWatched1 = 3, kWatched2 = 5;
// One of these bits is enough to keep a material out of the mirror: flags 0x21 against the mask
// 0x2A0 leave 0x20, so it is skipped.
constexpr uint32_t kNotMirrored = 0x20 | 0x80 | 0x200;   // wrapper, external track, no file
// The leading byte is the text's length, 0x17 = 23 characters, and must change with the text.
constexpr uint8_t kHookName[] = "\x17" "KELD COM Container Sync";

// Set while the maintenance task walks its list, so a nested call returns at once. It does not
// cover the purge turns requested there, which may run later.
bool sMaintaining;   // a pass is reading the containers

}  // namespace

// Called through a pointer so that another transfer can be put in its place. A replacement must
// return 0 when nothing was started and otherwise report through the hook with the key it was
// given.
uint32_t (*gKELDCOM_MIRROR_TRANSFER)(const char *, const char *, uint32_t, uint16_t, KELD_FTM_JOB_HOOK,
                                     uint32_t) = KELD_FTM_TRANSFER;

namespace {

std::string nameAt(const NTM_CURS *c, uint32_t i)
{
    uint8_t text[64] = {};
    NTM_CURS_FIELD_GET(c, 0, fName, i, text, sizeof text);
    return STR_TEXT(text);
}

/* ---- purge ---- */

int32_t purgeTurn(uint32_t number, int32_t msg, uintptr_t containerId)
{
    // All the work is done in the begin message, which also ends the turn; later messages need
    // nothing.
    if (msg != kNTM_TRANSACTION_BEGIN) return 1;
    NTM_CURS *c = gKELDCOM_ENG ? KELDCOM_ROWS_NEW(kContainers, KELD_COM_TURN{number}) : nullptr;
    const uint32_t id = uint32_t(containerId);
    // The container is fetched again by id because it may have gone between the request and this
    // turn. Anything but one record leaves only the turn to end.
    if (c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1) {
        KELDCOM_DEBUG_LINE("Container Auto Purge", nameAt(c, 0).c_str(), int32_t(id));
        // Zeroed first, so preferences that were not read give flags of 0 and nothing is purged.
        uint8_t prefs[8] = {};
        NTM_CURS_FIELD_GET(c, 0, fPrefs, 0, prefs, sizeof prefs);
        // Both words are big-endian: flags, then the age in seconds. Age bytes 00 00 0E 10 are
        // 3600, which puts the limit one hour back.
        const uint32_t flags = CORE_GET_BE32(prefs), age = CORE_GET_BE32(prefs + 4);
        NTM_CURS *materials = KELDCOM_ROWS_NEW(kMaterials, KELD_COM_TURN{number});
        if ((flags & KELDCOM_PURGE_F_BY_AGE) && materials && KELDCOM_ROWS_WHERE(materials, fContainer, id)) {
            CPT limit{};
            CPT_GET(&limit);
            CPT_SUB_FRAMES(&limit, KELDCOM_SECONDS_TO_FRAMES(age));
            const uint32_t option = flags & KELDCOM_PURGE_F_WRAPPERS ? 0x112 : 0x102;
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(materials, 0); i++) {
                CPT date{};
                NTM_CURS_FIELD_GET(materials, 0, fDate, i, &date, sizeof date);
                if (CPT_AFTER(&limit, &date))   // not after the limit
                    KELDCOM_DELETE_FOLLOW(NTM_CURS_RECORD_GET_ID(materials, 0, i), option, KELDCOM_THING_MATERIAL);
            }
        }
        NTM_CURS_DISPOSE(&materials);
    }
    NTM_CURS_DISPOSE(&c);
    // Reached on every path of the begin message, also without an engine or container; otherwise
    // the turn would stay open.
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
    return 1;
}

/* ---- mirror ---- */

struct Mirror {
    uint32_t key;                 // the job's refcon for the hook and the transfer
    uint32_t parent, mirror;
    // Kept from the begin message so that the idle hook can end the turn later.
    uint32_t transaction;
    uint32_t idleHook;
    uint32_t copied;              // the parent material being copied
    uint32_t newId;               // its copy's record id
    uint32_t next;                // index of the next parent material
    // Raised before the transfer is called, when there is no transfer number yet, so an idle call
    // in between cannot start a second copy.
    uint8_t copying;
    // Nonzero while a copy is under way; at the end of the turn it decides whether the job lives
    // on or is freed.
    uint32_t transfer;
    KELDCOM_CONTAINER_INFO parentInfo, mirrorInfo;
    NTM_CURS *parentMaterials = nullptr, *mirrorMaterials = nullptr;
    std::vector<uint8_t> record;  // the copy, raw
};
// Owns the jobs. As long as one is left, no new mirror pass starts.
std::map<uint32_t, Mirror *> sMirrors;
uint32_t sNextKey = 1;

// Callbacks carry the key and not the pointer, so one that arrives after its job was freed gets
// null here instead of a dead object.
Mirror *mirrorOf(uint32_t key)
{
    const auto it = sMirrors.find(key);
    return it == sMirrors.end() ? nullptr : it->second;
}

// The hook goes before the memory so that no idle call is left for this job. The pointer is dead
// afterwards, and an open turn is not ended here.
void freeMirror(Mirror *j)
{
    if (j->idleHook) CP_CORE_HOOK_UNREGISTER(j->idleHook);
    NTM_CURS_DISPOSE(&j->parentMaterials);
    NTM_CURS_DISPOSE(&j->mirrorMaterials);
    sMirrors.erase(j->key);
    delete j;
}

void syncLine(const char *text, const Mirror *j)
{
    KELDCOM_DEBUG_LINE(text, STR_TEXT(j->mirrorInfo.name).c_str(), int32_t(j->mirror));
}

// Does not free the job: the end message does, or the transfer's outcome if a copy is running. The
// hook is cleared first so that mirrorIdle does no more work in a turn that is ending.
void endTurn(Mirror *j)
{
    if (j->idleHook) CP_CORE_HOOK_UNREGISTER(j->idleHook);
    j->idleHook = 0;
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, j->transaction);
}

void transferred(int32_t result, uint32_t key);

// Starts the copy of the parent material at the index; false when it did not start.
bool startCopy(Mirror *j)
{
    NTM_CURS *c = j->parentMaterials;
    j->copied = NTM_CURS_RECORD_GET_ID(c, 0, j->next);
    const uint8_t *r = NTM_CURS_RECORD_GET_Nth(c, 0, j->next);
    // The raw row is copied out because the cursor is disposed when the turn ends, while the
    // transfer may run on and the row is written only after it.
    j->record.assign(r, r + c->desc.d.recordSize);
    j->newId = NTM_CURS_GET_NEW_ID(c);
    syncLine("[AUTO SYNC] Material Copy to Mirror", j);
    uint8_t file[64] = {};
    NTM_CURS_FIELD_GET(c, 0, fFile, j->next, file, sizeof file);
    char from[OBJURL_SIZE] = {}, to[OBJURL_SIZE] = {};
    // The same file name resolved against each container gives the source and the target. Both
    // paths start empty, so one left unresolved stops the copy below.
    KELDCOM_RESOLVE_MATERIAL_FILESPEC(&j->parentInfo, file, nullptr, from);
    KELDCOM_RESOLVE_MATERIAL_FILESPEC(&j->mirrorInfo, file, nullptr, to);
    if (!j->newId || j->newId == NTM_NONE || !from[0] || !to[0]) return false;
    j->copying = 1;
    j->transfer = gKELDCOM_MIRROR_TRANSFER(from, to, 0, KELDCOM_MIRROR_PRIORITY, transferred, j->key);
    if (!j->transfer) j->copying = 0;
    return j->transfer != 0;
}

// Each call takes one step: it ends the turn, passes over one material or tries one copy. A long
// list is thus spread over many idle calls.
void mirrorIdle(uint32_t key)
{
    Mirror *j = mirrorOf(key);
    if (!j || j->transfer || j->copying || !j->idleHook) return;
    NTM_CURS *p = j->parentMaterials;
    // Also true at once for a parent without materials, 0 >= 0.
    if (j->next >= NTM_CURS_RECORD_COUNT(p, 0)) {
        endTurn(j);
        return;
    }
    const uint32_t status = KELDCOM_ROWS_WORD(p, 0, fStatus, j->next);
    bool skip = status != KELDCOM_MSTA_READY || (KELDCOM_ROWS_WORD(p, 0, fFlags, j->next) & kNotMirrored);
    if (!skip) {
        uint8_t file[64] = {}, other[64] = {};
        NTM_CURS_FIELD_GET(p, 0, fFile, j->next, file, sizeof file);
        // Materials are matched by file name, since a copy has a record id of its own.
        for (uint32_t i = 0; !skip && i < NTM_CURS_RECORD_COUNT(j->mirrorMaterials, 0); i++) {
            NTM_CURS_FIELD_GET(j->mirrorMaterials, 0, fFile, i, other, sizeof other);
            skip = STR_COMPARE(file, other) == 0;
        }
    }
    if (skip) {
        // With parent files A, B, C and only A in the mirror, the first call moves the index to 1
        // and the second starts B and ends the turn. C is left for a later pass, which finds B
        // present once its record is written.
        j->next++;
        return;
    }
    if (!startCopy(j)) {
        char info[96];
        snprintf(info, sizeof info, "material %u into container %u", j->copied, j->mirror);
        CP_CORE_MESSAGEC("[AUTO SYNC] The copy to the mirror did not start", -1, info, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
    }
    // Started or not, the turn ends: the transfer goes on after it.
    endTurn(j);
}

int32_t mirrorTurn(uint32_t number, int32_t msg, uintptr_t key)
{
    Mirror *j = mirrorOf(uint32_t(key));
    // The job may have been freed while the turn was waiting. A turn that begins must still be
    // ended, or it would stay open with nobody to close it.
    if (!j) {
        if (msg == kNTM_TRANSACTION_BEGIN) NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
        return 1;
    }
    if (msg == kNTM_TRANSACTION_BEGIN) {
        j->transaction = number;
        KELDCOM_RESOLVE_CONTAINER(0, j->parent, &j->parentInfo);
        KELDCOM_RESOLVE_CONTAINER(0, j->mirror, &j->mirrorInfo);
        j->parentMaterials = KELDCOM_ROWS_NEW(kMaterials, KELD_COM_NO_TURN);
        j->mirrorMaterials = KELDCOM_ROWS_NEW(kMaterials, KELD_COM_NO_TURN);
        if (!j->parentMaterials || !j->mirrorMaterials) {
            // No hook is registered yet, so this only ends the turn; the end message then frees
            // the job.
            endTurn(j);
            return 1;
        }
        syncLine("[AUTO SYNC] Starting Material Query", j);
        if (!KELDCOM_ROWS_WHERE(j->parentMaterials, fContainer, j->parent) ||
            !KELDCOM_ROWS_WHERE(j->mirrorMaterials, fContainer, j->mirror)) {
            endTurn(j);
            return 1;
        }
        NTM_CURS_SORT(j->parentMaterials, 0, fName, 0, NTM_CURS_SORT_NOW);
        j->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(mirrorIdle, j->key, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND,
                                                     kHookName, 0);
        // Without the hook nothing would step through the list or end the turn.
        if (!j->idleHook) endTurn(j);
    } else if (msg == kNTM_TRANSACTION_END) {
        if (j->idleHook) CP_CORE_HOOK_UNREGISTER(j->idleHook);
        j->idleHook = 0;
        // The copy's record is kept; the lists are not needed after the turn.
        NTM_CURS_DISPOSE(&j->parentMaterials);
        NTM_CURS_DISPOSE(&j->mirrorMaterials);
        // A running transfer still needs the job, and transferred() takes it over. Otherwise this
        // is the job's last use.
        if (j->transfer) {
            syncLine("[AUTO SYNC] Transaction Ended, Copy in progress", j);
        } else {
            syncLine("[AUTO SYNC] Transaction Ended", j);
            freeMirror(j);
        }
    }
    return 1;
}

// The copy's record and clip links, written in a turn of their own.
int32_t recordTurn(uint32_t number, int32_t msg, uintptr_t key)
{
    Mirror *j = mirrorOf(uint32_t(key));
    if (msg != kNTM_TRANSACTION_BEGIN) return 1;
    if (j && gKELDCOM_ENG) {
        NTM_CURS *links = KELDCOM_ROWS_NEW(kRows, KELD_COM_TURN{number});
        if (links && KELDCOM_ROWS_WHERE(links, fMaster, j->copied) && NTM_CURS_RECORD_COUNT(links, 0)) {
            const uint32_t n = NTM_CURS_RECORD_COUNT(links, 0);
            // One block of consecutive ids, one for each link: with a first id of 100 and three
            // links, the copies get 100, 101 and 102.
            const uint32_t first = NTM_CURS_GET_NEW_IDS(links, n);
            NTM_CURS_DATA_DISPOSE(links, 1);
            if (first != NTM_NONE && NTM_CURS_RECORD_TO_SELECTION(links, links, 0, 1)) {
                for (uint32_t i = 0; i < n; i++) {
                    const uint32_t id = first + i;
                    // The duplicated rows still carry the ids of the originals and must get new
                    // ones before the insert.
                    NTM_CURS_FIELD_SET_EXTENDED(links, 1, NTM_HEADER_ID, i, &id, 4, NTM_CURS_SET_QUIET);
                    NTM_CURS_FIELD_SET_BY_VAL(links, 1, fMaster, i, j->newId);
                }
                NTM_CURS_SELECTION_INSERT(links, 1);
            }
        }
        NTM_CURS_DISPOSE(&links);
        NTM_CURS *c = KELDCOM_ROWS_NEW(kMaterials, KELD_COM_TURN{number});
        // The saved row must have exactly this cursor's record size, as the memcpy below relies on
        // it.
        bool ok = c && NTM_CURS_SELECTION_CREATE(c, 1, 0) && j->record.size() == c->desc.d.recordSize;
        if (ok) {
            memcpy(NTM_CURS_RECORD_GET_Nth(c, 1, 0), j->record.data(), j->record.size());
            // Id and container are replaced and the other fields kept, among them the file name by
            // which the next pass knows the material is already mirrored.
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &j->newId, 4, NTM_CURS_SET_QUIET);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fContainer, 0, j->mirror);
            // A material that was its own master stays so in the mirror.
            if (KELDCOM_ROWS_WORD(c, 1, fMaster, 0) == j->copied) NTM_CURS_FIELD_SET_BY_VAL(c, 1, fMaster, 0, j->newId);
            ok = NTM_CURS_SELECTION_INSERT(c, 1) != 0;
        }
        NTM_CURS_DISPOSE(&c);
        if (ok) {
            syncLine("[AUTO SYNC] Material Copy done", j);
            KELDCOM_SYNCHRONIZE_MATERIAL(j->newId, 0);
            // Only a written record brings the next pass forward, to go on with the materials
            // still to be copied.
            if (gKELDCOM_ENG->mirrorTimer)
                CP_ASYNC_SET_TIMEOUT_SECONDS(gKELDCOM_ENG->mirrorTimer, KELDCOM_MIRROR_NEXT_SECONDS);
        } else {
            syncLine("[AUTO SYNC] The mirror's material record was not written", j);
        }
    }
    // The job can go before the turn ends, because the end message returns at the top without
    // looking it up.
    if (j) freeMirror(j);
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
    return 1;
}

void transferred(int32_t result, uint32_t key)
{
    Mirror *j = mirrorOf(key);
    if (!j) return;
    j->transfer = 0;
    j->copying = 0;
    // Any nonzero result is a failure. No record is written then, and the parent's material is
    // synchronized instead.
    if (result || !gKELDCOM_ENG) {
        syncLine("[AUTO SYNC] Material Copy to Failed", j);
        KELDCOM_SYNCHRONIZE_MATERIAL(j->copied, 0);
        freeMirror(j);
        return;
    }
    syncLine("[AUTO SYNC] Material Copy to Completed, adding materials to Database", j);
    // If the turn is refused, no later callback would free the job, so it is done here.
    if (!NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, recordTurn, j->key, 0)) freeMirror(j);
}

}  // namespace

void _KELDCOM_CONTAINER_MAINTENANCE_TASK(ComModule *m)
{
    if (!m || m != gKELDCOM_ENG || sMaintaining) return;
    sMaintaining = true;
    NTM_CURS *c = KELDCOM_ROWS_NEW(kContainers, KELD_COM_NO_TURN);
    if (c && KELDCOM_ROWS_QUERY(c, 0, nullptr, 0)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            const uint32_t kind = KELDCOM_ROWS_WORD(c, 0, fKind, i);
            if ((kind != kWatched1 && kind != kWatched2) || !(KELDCOM_ROWS_WORD(c, 0, fFlags, i) & KELDCOM_MCON_F_AUTO_PURGE))
                continue;
            // Only the id is handed over, so the cursor can be disposed before the turns run.
            NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, purgeTurn, NTM_CURS_RECORD_GET_ID(c, 0, i), 0);
        }
    }
    NTM_CURS_DISPOSE(&c);
    sMaintaining = false;
}

void _KELDCOM_CONTAINER_MIRROR_TASK(ComModule *m)
{
    if (!m || m != gKELDCOM_ENG || !sMirrors.empty()) return;
    NTM_CURS *c = KELDCOM_ROWS_NEW(kContainers, KELD_COM_NO_TURN);
    if (c && KELDCOM_ROWS_WHERE(c, fKind, KELDCOM_CONTAINER_KIND_FOLDER)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i), parent = KELDCOM_ROWS_WORD(c, 0, fContainer, i);
            // Without a parent there is nothing to copy from, and a container naming itself would
            // be copied onto itself.
            if (!(KELDCOM_ROWS_WORD(c, 0, fFlags, i) & KELDCOM_MCON_F_MIRROR) || !parent || parent == id) continue;
            KELDCOM_DEBUG_LINE("[AUTO SYNC] Checking File Mirroring", nameAt(c, i).c_str(), int32_t(id));
            // The braces zero the fields without an initializer, so freeMirror works on a job
            // whose turn never began.
            auto *j = new (std::nothrow) Mirror{};
            if (!j) continue;
            j->key = sNextKey++;
            j->parent = parent;
            j->mirror = id;
            // Entered before the request, since the turn finds its job through this map.
            sMirrors[j->key] = j;
            if (!NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, mirrorTurn, j->key, 0)) freeMirror(j);
        }
    }
    NTM_CURS_DISPOSE(&c);
}

uint32_t KELDCOM_MIRROR_JOB_COUNT(void) { return uint32_t(sMirrors.size()); }

// Each freeMirror erases its own entry, which ends the loop. Turns granted afterwards find no job
// and end themselves.
void KELDCOM_MIRROR_KILL(void)
{
    // A transfer that ends later finds no job by its key.
    while (!sMirrors.empty()) freeMirror(sMirrors.begin()->second);
}
