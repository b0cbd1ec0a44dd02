/*
 * comdel.cpp -- deleting things, collecting garbage, counting references
 * (comdel.h).
 */
#include "engine/comdel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/clipres.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "content/container.h"
#include "core/byteorder.h"
#include "core/fsops.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/types.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/trans.h"
#include "engine/comcont.h"
#include "engine/comeng.h"
#include "engine/comimc.h"
#include "engine/comlower.h"
#include "events/evmplst.h"

namespace {

// Table ids of the content base. MATL rows link to MATD records, and MADE is the list of things
// waiting to be deleted.
constexpr uint32_t kMaterials = KELD_COM_T_MATERIAL, kRows = KELD_COM_T_CLIP_MATERIAL, kClips = KELD_COM_T_CLIP,
                   kFiles = CP_FOURCC("MATD"), kLinks = CP_FOURCC("MATL"), kGarbage = CP_FOURCC("MADE"),
                   kContainers = KELD_COM_T_CONTAINER;
// One field code can mean different things by table. 'FLAG' holds flag bits in materials and
// clips, but in MATD it holds the stored count of references. 'MEDI' is a material's master in the
// material table and the material a component uses in the clip material table.
constexpr uint32_t fName = KELD_COM_F_NAME, fFile = CP_FOURCC("FNAM"), fContainer = CP_FOURCC("MCON"),
                   fStatus = CP_FOURCC("MSTA"), fKind = CP_FOURCC("KIND"), fFlags = CP_FOURCC("FLAG"),
                   fMaster = CP_FOURCC("MEDI"), fClip = CP_FOURCC("CLIP"), fPlayout = CP_FOURCC("IDXx"),
                   fPrefs = CP_FOURCC("PRFS"), fThing = CP_FOURCC("FLAV"), fFrom = CP_FOURCC("FROM"),
                   fLinked = CP_FOURCC("MATD");
// Thing kinds, shared by triggers, delete requests and the 'FLAV' field of MADE, so a value stored
// there can be compared directly with these.
constexpr uint32_t kMate = CP_FOURCC("mate"), kClip = CP_FOURCC("clip"), kMcon = CP_FOURCC("mcon"),
                   kReff = CP_FOURCC("reff");
constexpr uint16_t kCollectedKind = 1;   // MCON 'KIND' of containers the collection empties

/* ---- small steps ---- */

void trigger(uint32_t thing, uint32_t type, uint32_t target, uint32_t targetType, uint32_t event)
{
    KELDBAM_TRIGGER_THING2THING(thing, type, target, targetType, event, 0);
}

// The one record of the id in the cursor's list; 0 when missing.
bool fetch(NTM_CURS *c, uint32_t id)
{
    // A null cursor is accepted, so callers can pass on the result of KELDCOM_ROWS_NEW unchecked
    // and handle both failures in one branch.
    if (!c) return false;
    // List 0 is emptied first, because the test below wants exactly one record and leftovers would
    // spoil the count.
    NTM_CURS_DATA_DISPOSE(c, 0);
    return NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1 &&
           NTM_CURS_RECORD_GET_ID(c, 0, 0) == id;
}

// Writes a word of row i back; 1 done.
bool writeWord(NTM_CURS *c, uint32_t i, uint32_t field, uint32_t value)
{
    // The row is copied into selection 1, where it becomes row 0 whatever i was; the field is set
    // there and then stored. The chain stops at the first step that fails, so nothing is stored
    // after a failed select.
    return KELDCOM_ROWS_SELECT(c, i) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, value) &&
           NTM_CURS_SELECTION_MODIFY(c, 1);
}

// The material's file in its container goes, through the mounted
// container; a failure is the container code's to log, and the record goes
// all the same.
void deleteFile(uint32_t container, const uint8_t *fileName)
{
    // Names carry their length in the first byte, so a zero there means the material has no file
    // and the container is not asked.
    if (fileName[0]) KELDCOM_CONTAINER_DIRSRV_DELETE_ITEM(container, fileName);
}

// A copy of one material row, taken before anything is written. Later steps compare against these
// values, as material() does with the old status, without reading the cursor again.
struct Material {
    uint32_t id, status, master, flags, container;
    uint16_t kind;
    uint8_t file[64];
};

Material materialAt(const NTM_CURS *c, uint32_t i)
{
    // Zeroed first, so a file name that is never filled in has length 0 and deleteFile passes over
    // it.
    Material m{};
    m.id = NTM_CURS_RECORD_GET_ID(c, 0, i);
    m.status = KELDCOM_ROWS_WORD(c, 0, fStatus, i);
    m.master = KELDCOM_ROWS_WORD(c, 0, fMaster, i);
    m.flags = KELDCOM_ROWS_WORD(c, 0, fFlags, i);
    m.container = KELDCOM_ROWS_WORD(c, 0, fContainer, i);
    m.kind = uint16_t(KELDCOM_ROWS_WORD(c, 0, fKind, i));
    NTM_CURS_FIELD_GET(c, 0, fFile, i, m.file, sizeof m.file);
    return m;
}

/* ---- materials ---- */

void sweep(uint32_t transaction, uint32_t flags)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(kMaterials, KELD_COM_TURN{transaction});
    if (!c || !KELDCOM_ROWS_WHERE(c, fStatus, KELDCOM_MSTA_FLUSHED) || !NTM_CURS_RECORD_COUNT(c, 0)) {
        NTM_CURS_DISPOSE(&c);
        return;
    }
    // Ids are gathered and deleted in one call after the loop, so row indexes and the count stay
    // valid while the list is walked.
    std::vector<uint32_t> gone;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        const Material m = materialAt(c, i);
        // This test looks only at the master, whereas material() also wants kind 2 before it
        // spares one.
        if ((flags & KELDCOM_DEL_F_KEEP_MASTER) && m.master == m.id) continue;
        // Any one of the three flags keeps the file, but the record is removed all the same. The
        // force flag plays no part here.
        if ((flags & KELDCOM_DEL_F_FILE) &&
            !(m.flags & (KELDCOM_DEL_MF_TRACK | KELDCOM_DEL_MF_PROTECTED | KELDCOM_DEL_MF_MARKED)))
            deleteFile(m.container, m.file);
        trigger(m.id, kMate, m.container, kMcon, KELDCOM_DEL_TRIGGER_DELETE);
        gone.push_back(m.id);
    }
    KELDCOM_ROWS_DELETE(c, gone);
    NTM_CURS_DISPOSE(&c);
}

// Marks by one of two routes. An external track material has the keep-file bit set on its MATD
// rows and its own record is left alone; any other material gets the marked flag, which later
// makes sweep() and an unforced material() leave its file on disk.
void mark(uint32_t transaction, uint32_t id)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(kMaterials, KELD_COM_TURN{transaction});
    if (!fetch(c, id)) {
        NTM_CURS_DISPOSE(&c);
        return;
    }
    const Material m = materialAt(c, 0);
    if (m.flags & KELDCOM_DEL_MF_TRACK) {
        // Its referenced files keep their files on disk when they go.
        NTM_CURS *files = KELDCOM_ROWS_NEW(kFiles, KELD_COM_TURN{transaction});
        // The MATD rows are found by equal file name, not by id, so every row with that name is
        // changed.
        if (files && KELDCOM_ROWS_QUERY(files, fFile, m.file, NTM_KEY_EQUAL) && NTM_CURS_RECORD_COUNT(files, 0)) {
            NTM_CURS_DATA_DISPOSE(files, 1);
            NTM_CURS_RECORD_TO_SELECTION(files, files, 0, 1);
            // The bit is OR-ed into each row's own 'PRFS' value, so the other preference bits
            // survive. With 'PRFS' 0x6 the row gets 0x7.
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(files, 1); i++)
                NTM_CURS_FIELD_SET_BY_VAL(files, 1, fPrefs, i,
                                          KELDCOM_ROWS_WORD(files, 1, fPrefs, i) | KELDCOM_DEL_MATD_KEEP_FILE);
            NTM_CURS_SELECTION_MODIFY(files, 1);
        }
        NTM_CURS_DISPOSE(&files);
    } else if (!(m.flags & KELDCOM_DEL_MF_MARKED)) {
        // Reached only when the flag is not yet set, so marking twice writes once.
        writeWord(c, 0, fFlags, m.flags | KELDCOM_DEL_MF_MARKED);
    }
    NTM_CURS_DISPOSE(&c);
}

// The follow-up flags of a material's wrappers and track materials; 0 none.
uint32_t dependentFlags(uint32_t flags)
{
    // Only the first match of flush, restore and file is passed on, together with the follow bit;
    // all other request bits are dropped. A request of 0x310 gives 0x202, and one of 0x2100 gives
    // 0x102, without the force bit.
    if (flags & KELDCOM_DEL_F_FLUSH) return KELDCOM_DEL_F_FLUSH | KELDCOM_DEL_F_FOLLOW;
    if (flags & KELDCOM_DEL_F_RESTORE) return KELDCOM_DEL_F_RESTORE | KELDCOM_DEL_F_FOLLOW;
    if (flags & KELDCOM_DEL_F_FILE) return KELDCOM_DEL_F_FILE | KELDCOM_DEL_F_FOLLOW;
    return 0;
}

// Flushes, restores or deletes one material. Dependents and clips are only queued here, while the
// material's own change is made in this transaction. An id that no longer exists ends quietly,
// which matters because several follow-ups may name the same material.
void material(uint32_t transaction, uint32_t id, uint32_t flags)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(kMaterials, KELD_COM_TURN{transaction});
    if (!fetch(c, id)) {
        NTM_CURS_DISPOSE(&c);
        return;
    }
    const Material m = materialAt(c, 0);
    const bool force = flags & KELDCOM_DEL_F_FORCE;
    // Both tests come before any work, so a material that stays also keeps its dependents, clips
    // and status. Protection stops flush and restore too, not just deletion.
    if (((flags & KELDCOM_DEL_F_KEEP_MASTER) && m.master == m.id && m.kind == 2) ||
        ((m.flags & KELDCOM_DEL_MF_PROTECTED) && !force)) {
        NTM_CURS_DISPOSE(&c);
        return;
    }
    // 2. Its wrappers and external track materials.
    if (const uint32_t follow = dependentFlags(flags)) {
        NTM_CURS *d = KELDCOM_ROWS_NEW(kMaterials, KELD_COM_TURN{transaction});
        if (d && KELDCOM_ROWS_WHERE(d, fMaster, id)) {
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(d, 0); i++) {
                const uint32_t other = NTM_CURS_RECORD_GET_ID(d, 0, i);
                // A material can be its own master and then turns up in this list; without the id
                // test it would queue itself again. Materials that share the master but are
                // neither track nor wrapper are left alone.
                if (other != id && (KELDCOM_ROWS_WORD(d, 0, fFlags, i) & (KELDCOM_DEL_MF_TRACK | KELDCOM_DEL_MF_WRAPPER)))
                    KELDCOM_DELETE_FOLLOW(other, follow, kMate);
            }
        }
        NTM_CURS_DISPOSE(&d);
    }
    // 3.
    uint32_t status = m.status;
    if (flags & KELDCOM_DEL_F_FLUSH) {
        status = KELDCOM_MSTA_FLUSHED;
    } else if (flags & KELDCOM_DEL_F_RESTORE) {
        // Only a flushed material goes back to ready; any other status stays as it is, and then
        // nothing is written below.
        if (status == KELDCOM_MSTA_FLUSHED) status = KELDCOM_MSTA_READY;
    } else if (flags & KELDCOM_DEL_F_FILE) {
        // Force overrides the protected and marked flags but not the track flag. A marked material
        // keeps its file with 0x100 and loses it with 0x2100; a track material keeps it in both
        // cases.
        const bool kept = (m.flags & KELDCOM_DEL_MF_TRACK) ||
                          ((m.flags & (KELDCOM_DEL_MF_PROTECTED | KELDCOM_DEL_MF_MARKED)) && !force);
        if (!kept) deleteFile(m.container, m.file);
    }
    // 4. Its clips, each with the clip's other materials.
    if (flags & KELDCOM_DEL_F_CLIPS) {
        // One request goes out per component row, so a clip using this material twice is asked for
        // twice; if the first request removed it, the second finds no record and does nothing.
        NTM_CURS *rows = KELDCOM_ROWS_NEW(kRows, KELD_COM_TURN{transaction});
        if (rows && KELDCOM_ROWS_WHERE(rows, fMaster, id))
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(rows, 0); i++)
                KELDCOM_DELETE_FOLLOW(KELDCOM_ROWS_WORD(rows, 0, fClip, i),
                                      KELDCOM_DEL_F_FILE | KELDCOM_DEL_F_CLIP_MATERIALS, kClip);
        NTM_CURS_DISPOSE(&rows);
    }
    // 5.
    if (flags & (KELDCOM_DEL_F_FLUSH | KELDCOM_DEL_F_RESTORE)) {
        // Flush and restore keep the record and send no delete trigger. An unchanged status is not
        // written, and a failed write is only logged.
        if (status != m.status && !writeWord(c, 0, fStatus, status))
            CP_CORE_MESSAGEC("[COM] The material's status was not written", -1, STR_TEXT(m.file).c_str(),
                             KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
    } else {
        // The trigger names the container from the copy taken at the start and goes out before the
        // record is removed.
        trigger(id, kMate, m.container, kMcon, KELDCOM_DEL_TRIGGER_DELETE);
        KELDCOM_ROWS_DELETE(c, {id});
    }
    NTM_CURS_DISPOSE(&c);
}

/* ---- clips and the rest ---- */

// The materials of a clip's components, one follow-up each.
void clipMaterials(uint32_t transaction, uint32_t clip, uint32_t follow)
{
    NTM_CURS *rows = KELDCOM_ROWS_NEW(kRows, KELD_COM_TURN{transaction});
    if (rows && KELDCOM_ROWS_WHERE(rows, fClip, clip))
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(rows, 0); i++)
            KELDCOM_DELETE_FOLLOW(KELDCOM_ROWS_WORD(rows, 0, fMaster, i), follow, kMate);
    NTM_CURS_DISPOSE(&rows);
}

// Removes a clip, or just its materials. The materials-only request is answered before the clip
// record is read, so the clip's protected flag does not count there and the clip need not be
// found.
void clip(uint32_t transaction, uint32_t id, uint32_t flags)
{
    if (flags & KELDCOM_DEL_F_MATERIALS_ONLY) {
        const uint32_t follow = KELDCOM_DEL_F_FILE | KELDCOM_DEL_F_KEEP_MASTER | KELDCOM_DEL_F_FOLLOW;
        clipMaterials(transaction, id, flags & KELDCOM_DEL_F_FORCE ? follow | KELDCOM_DEL_F_FORCE : follow);
        return;
    }
    NTM_CURS *c = KELDCOM_ROWS_NEW(kClips, KELD_COM_TURN{transaction});
    if (!fetch(c, id) || (KELDCOM_ROWS_WORD(c, 0, fFlags, 0) & KELDCOM_DEL_CLIP_PROTECTED)) {
        NTM_CURS_DISPOSE(&c);
        return;
    }
    // A nonzero 'IDXx' is the id of another thing, which gets the playout event instead of the
    // delete event; 0 means there is none.
    if (const uint32_t playout = KELDCOM_ROWS_WORD(c, 0, fPlayout, 0))
        trigger(playout, kClip, 0, 0, KELDCOM_DEL_TRIGGER_PLAYOUT);
    // Taking out 0x10 keeps the materials from queueing their clips in turn, which would send
    // requests back and forth. A clip request of 0x108, as material() queues it, becomes 0x10A.
    if (flags & KELDCOM_DEL_F_CLIP_MATERIALS)
        clipMaterials(transaction, id, (flags & ~uint32_t(0x11)) | KELDCOM_DEL_F_FOLLOW);
    trigger(id, kClip, 0, 0, KELDCOM_DEL_TRIGGER_DELETE);
    KELDCOM_ROWS_DELETE(c, {id});
    NTM_CURS_DISPOSE(&c);
}

// The plain case for kinds without flags or dependents. Nothing is read first, so the trigger is
// sent whether or not the table holds the id.
void record(uint32_t transaction, uint32_t table, uint32_t id, uint32_t type)
{
    trigger(id, type, 0, 0, KELDCOM_DEL_TRIGGER_DELETE);
    NTM_CURS *c = KELDCOM_ROWS_NEW(table, KELD_COM_TURN{transaction});
    KELDCOM_ROWS_DELETE(c, {id});
    NTM_CURS_DISPOSE(&c);
}

/* ---- garbage ---- */

using Key = std::pair<uint32_t, uint32_t>;   // (thing kind, thing id)

// The MADE table in memory, with the changes planned for it. loadListed fills it, drop and add
// note differences, and applyListed writes them in one go. The cursor belongs to the caller, who
// disposes of it afterwards.
struct Listed {
    NTM_CURS *rows = nullptr;            // MADE, every row
    std::map<Key, std::vector<uint32_t>> ids;   // row ids by thing
    std::vector<uint32_t> gone;
    std::vector<std::pair<Key, std::string>> added;

    // Every row of the thing is noted, so duplicates in the table go together. Erasing the key
    // means a second drop, common when many components use one material, does not note the same
    // rows twice.
    void drop(Key k)
    {
        auto it = ids.find(k);
        if (it == ids.end()) return;
        gone.insert(gone.end(), it->second.begin(), it->second.end());
        ids.erase(it);
    }
    // A thing already listed, or added earlier in this run, is skipped, which keeps one row per
    // thing. Drops for a key must come before its add, since drop does not take an entry back out
    // of added.
    void add(Key k, const std::string &name)
    {
        if (ids.count(k)) return;
        ids[k] = {};
        added.emplace_back(k, name);
    }
};

void loadListed(Listed &l, uint32_t transaction)
{
    l.rows = KELDCOM_ROWS_NEW(kGarbage, KELD_COM_TURN{transaction});
    if (!l.rows || !KELDCOM_ROWS_QUERY(l.rows, 0, nullptr, 0)) return;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(l.rows, 0); i++)
        l.ids[{KELDCOM_ROWS_WORD(l.rows, 0, fThing, i), KELDCOM_ROWS_WORD(l.rows, 0, fFrom, i)}].push_back(
            NTM_CURS_RECORD_GET_ID(l.rows, 0, i));
}

// Deletes the dropped rows first, then inserts all new ones as a single selection. With nothing to
// add it ends after the deletion.
void applyListed(Listed &l)
{
    if (!l.rows) return;
    KELDCOM_ROWS_DELETE(l.rows, l.gone);
    if (l.added.empty() || !NTM_CURS_SELECTION_CREATE(l.rows, uint32_t(l.added.size()), 1)) return;
    for (uint32_t i = 0; i < l.added.size(); i++) {
        // Room for one length byte and 63 characters; longer names are cut.
        uint8_t name[64];
        STR_SET_TEXT(name, l.added[i].second, 63);
        // The stored size is the text plus its length byte, so a name of 3 characters writes 4
        // bytes.
        NTM_CURS_FIELD_SET_EXTENDED(l.rows, 1, fName, i, name, name[0] + 1u, 0);
        NTM_CURS_FIELD_SET_BY_VAL(l.rows, 1, fThing, i, l.added[i].first.first);
        NTM_CURS_FIELD_SET_BY_VAL(l.rows, 1, fFrom, i, l.added[i].first.second);
    }
    if (!NTM_CURS_SELECTION_INSERT(l.rows, 1))
        CP_CORE_MESSAGEC("[COM] Things to delete were not listed", -1, nullptr, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
}

std::string nameAt(const NTM_CURS *c, uint32_t i)
{
    uint8_t text[64] = {};
    NTM_CURS_FIELD_GET(c, 0, fName, i, text, sizeof text);
    return STR_TEXT(text);
}

// Works by subtraction: every material starts as unused and each component row strikes one out.
// Containers are judged by whether any material names them. Rows for unreferenced files are not
// touched here; recount() looks after those.
void list(uint32_t transaction)
{
    KELDCOM_DEBUG_LINE("Collecting Garbage", nullptr, 0);
    NTM_CURS *materials = KELDCOM_ROWS_NEW(kMaterials, KELD_COM_TURN{transaction});
    NTM_CURS *rows = KELDCOM_ROWS_NEW(kRows, KELD_COM_TURN{transaction});
    NTM_CURS *containers = KELDCOM_ROWS_NEW(kContainers, KELD_COM_TURN{transaction});
    Listed l;
    loadListed(l, transaction);
    std::map<uint32_t, std::string> unused;   // material id -> name
    std::set<uint32_t> held;                  // containers holding a material
    if (materials && KELDCOM_ROWS_QUERY(materials, 0, nullptr, 0)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(materials, 0); i++) {
            unused[NTM_CURS_RECORD_GET_ID(materials, 0, i)] = nameAt(materials, i);
            held.insert(KELDCOM_ROWS_WORD(materials, 0, fContainer, i));
        }
    }
    if (rows && KELDCOM_ROWS_QUERY(rows, 0, nullptr, 0)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(rows, 0); i++) {
            const uint32_t used = KELDCOM_ROWS_WORD(rows, 0, fMaster, i);
            // A material in use also loses its MADE row, so something listed earlier and since
            // used again is no longer deleted by empty().
            unused.erase(used);
            l.drop({kMate, used});
        }
    }
    // Runs after all component rows have been seen, so the drops are complete before the first
    // add.
    for (const auto &[id, name] : unused) l.add({kMate, id}, name);
    // Containers of any other kind are never listed, even with no material in them.
    if (containers && KELDCOM_ROWS_WHERE(containers, fKind, kCollectedKind)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(containers, 0); i++) {
            const uint32_t id = NTM_CURS_RECORD_GET_ID(containers, 0, i);
            if (held.count(id)) l.drop({kMcon, id});
            else l.add({kMcon, id}, nameAt(containers, i));
        }
    }
    applyListed(l);
    NTM_CURS_DISPOSE(&l.rows);
    NTM_CURS_DISPOSE(&materials);
    NTM_CURS_DISPOSE(&rows);
    NTM_CURS_DISPOSE(&containers);
}

// Every listed thing goes, and its row.
void empty(uint32_t transaction)
{
    NTM_CURS *listed = KELDCOM_ROWS_NEW(kGarbage, KELD_COM_TURN{transaction});
    if (!listed || !KELDCOM_ROWS_QUERY(listed, 0, nullptr, 0)) {
        NTM_CURS_DISPOSE(&listed);
        return;
    }
    std::vector<uint32_t> rows, containers, files;
    // Materials are queued as deletes of their own, since they may have a file, wrappers and
    // triggers to deal with; containers and file records are gathered and removed below. A row of
    // any other kind is skipped and stays listed.
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(listed, 0); i++) {
        const uint32_t kind = KELDCOM_ROWS_WORD(listed, 0, fThing, i), id = KELDCOM_ROWS_WORD(listed, 0, fFrom, i);
        // No force bit is sent, so a protected material stays although its MADE row goes; if still
        // unused, the next collection lists it again.
        if (kind == kMate) KELDCOM_DELETE_FOLLOW(id, KELDCOM_DEL_F_FILE | KELDCOM_DEL_F_FOLLOW, kMate);
        else if (kind == kMcon) containers.push_back(id);
        else if (kind == kReff) files.push_back(id);
        else continue;
        rows.push_back(NTM_CURS_RECORD_GET_ID(listed, 0, i));
        KELDCOM_DEBUG_LINE("Auto Empty Recly Bin (Removing)", nameAt(listed, i).c_str(), int32_t(i));
    }
    NTM_CURS *c = KELDCOM_ROWS_NEW(kContainers, KELD_COM_TURN{transaction});
    KELDCOM_ROWS_DELETE(c, containers);
    NTM_CURS_DISPOSE(&c);
    c = KELDCOM_ROWS_NEW(kFiles, KELD_COM_TURN{transaction});
    KELDCOM_ROWS_DELETE(c, files);
    NTM_CURS_DISPOSE(&c);
    KELDCOM_ROWS_DELETE(listed, rows);
    NTM_CURS_DISPOSE(&listed);
}

/* ---- references ---- */

void recount(uint32_t transaction, uint32_t fileId)
{
    // The links are counted afresh each time rather than adjusted by one, so repeated or late
    // requests for a file arrive at the same number.
    NTM_CURS *links = KELDCOM_ROWS_NEW(kLinks, KELD_COM_TURN{transaction});
    const uint32_t count = links && KELDCOM_ROWS_WHERE(links, fLinked, fileId) ? NTM_CURS_RECORD_COUNT(links, 0) : 0;
    NTM_CURS_DISPOSE(&links);
    NTM_CURS *files = KELDCOM_ROWS_NEW(kFiles, KELD_COM_TURN{transaction});
    std::string name;
    if (fetch(files, fileId)) {
        const uint32_t stored = KELDCOM_ROWS_WORD(files, 0, fFlags, 0);
        // The stored count must be nonzero, so only a file that has lost its references is
        // deleted. Stored 2 and counted 0 removes the record; stored 0 and counted 0 keeps it and
        // lists it in MADE below.
        if (gKELDCOM_ENG->setup.deleteUnreferenced && !count && stored) {
            KELDCOM_ROWS_DELETE(files, {fileId});
            NTM_CURS_DISPOSE(&files);
            return;
        }
        // Written only when it differs, which spares a change to the record on a recount that
        // finds nothing new.
        if (stored != count) writeWord(files, 0, fFlags, count);
        uint8_t text[64] = {};
        NTM_CURS_FIELD_GET(files, 0, fFile, 0, text, sizeof text);
        name = STR_TEXT(text);
    }
    NTM_CURS_DISPOSE(&files);
    Listed l;
    loadListed(l, transaction);
    // Keeps the MADE row in step with the count: a referenced file leaves the list, an
    // unreferenced one is on it once.
    if (count) l.drop({kReff, fileId});
    else l.add({kReff, fileId}, name);
    applyListed(l);
    NTM_CURS_DISPOSE(&l.rows);
}

// Called by the base when the requested transaction gets its turn. The engine is tested again
// because it may have closed since the request, and the transaction is ended either way so that it
// does not stay open. Other messages are ignored.
int32_t referenceTurn(uint32_t number, int32_t msg, uintptr_t fileId)
{
    if (msg == kNTM_TRANSACTION_BEGIN) {
        if (gKELDCOM_ENG) recount(number, uint32_t(fileId));
        NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
    }
    return 1;
}

}  // namespace

int32_t KELDCOM_DELETE_FOLLOW(uint32_t id, uint32_t flags, uint32_t type)
{
    // Three big-endian words: id at 0, flags at 4, type at 8, with the remainder zero. Flags 0x102
    // are sent as bytes 00 00 01 02.
    uint8_t request[KELDCOM_IMC_QUAD_SIZE] = {};
    CORE_PUT_BE32(request, id);
    CORE_PUT_BE32(request + 4, flags);
    CORE_PUT_BE32(request + 8, type);
    return KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_DELETE, nullptr, request, sizeof request);
}

// Only asks for a transaction; the counting happens later in referenceTurn, which receives the
// file id as its user value. A return of 1 therefore does not mean the count is up to date.
int32_t KELDCOM_UPDATE_REFERENCE(uint32_t fileId)
{
    if (!gKELDCOM_ENG || !NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, referenceTurn, fileId, 0)) {
        char info[32];
        snprintf(info, sizeof info, "file %u", fileId);
        CP_CORE_MESSAGEC("[COM] The references of a file are not counted", -1, info, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        return 0;
    }
    return 1;
}

// Picks the routine by thing type. None of them ends the transaction, even on an early return, so
// the single end at the bottom serves every path, including unknown types, which do nothing else.
void _KELDCOM_DELETE_TRNS(KELDCOM_TRANS *t)
{
    switch (t->type) {
    case CP_FOURCC("mate"):
        // Sweep is tested before mark and wins if both bits are set. It works on the whole table,
        // so the request's thing id is not used.
        if (t->flags & KELDCOM_DEL_F_SWEEP) sweep(t->number, t->flags);
        else if (t->flags & KELDCOM_DEL_F_MARK) mark(t->number, t->thing);
        else material(t->number, t->thing, t->flags);
        break;
    case CP_FOURCC("clip"): clip(t->number, t->thing, t->flags); break;
    case CP_FOURCC("proj"): record(t->number, CP_FOURCC("PROJ"), t->thing, t->type); break;
    case CP_FOURCC("timl"): record(t->number, CP_FOURCC("TLIN"), t->thing, t->type); break;
    case CP_FOURCC("mark"): record(t->number, CP_FOURCC("MARK"), t->thing, t->type); break;
    case CP_FOURCC("plst"):
        trigger(t->thing, t->type, 0, 0, KELDCOM_DEL_TRIGGER_DELETE);
        // Playlists are removed through the event manager's own call, not through a table cursor
        // here.
        KELDEVM_PLST_DELETE(t->thing);
        break;
    default: break;
    }
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, t->number);
}

void _KELDCOM_COLLECT_GARBAGE_TRNS(KELDCOM_TRANS *t)
{
    // Listing comes first, so with automatic collection on, things found just now are emptied in
    // the same transaction. With it off they stay in MADE.
    list(t->number);
    if (gKELDCOM_ENG->setup.autoGarbage) empty(t->number);
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, t->number);
}
