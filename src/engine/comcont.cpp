/*
 * comcont.cpp -- the mounted containers (comcont.h).
 *
 * Divisions: the list and its records; reading and writing records; the
 * update of one container; mount, unmount, startup and shutdown; the
 * directory server's reports; the sync transaction; announced files; the
 * deletion of a file.
 */
#include "engine/comcont.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "content/clipres.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/container.h"
#include "content/dirsetup.h"
#include "content/project.h"
#include "content/projreq.h"
#include "content/thingobj.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/fsops.h"
#include "core/msgqueue.h"
#include "core/numbers.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "db/trans.h"
#include "engine/comcjob.h"
#include "engine/comeng.h"
#include "media/datadesc.h"
#include "media/fileformat.h"

namespace {

// Keeps a list of mounted containers in step with their rows in the content base. Mounting puts a
// record in sList and gives its pointer to the directory server, whose reports come back through
// the hook. Reports on single files change materials at once; a finished listing or a space report
// asks for a base transaction and does its work in that turn. KELDCOM_CONTAINER_UPDATE_ONE mounts
// what is not yet mounted, and mounting calls it again to refresh the row. sList and sDeleting are
// shared without a lock, so calls and reports must come one at a time.
constexpr uint32_t kContainers = KELD_COM_T_CONTAINER, kMaterials = KELD_COM_T_MATERIAL;
// Four-character field codes of the container and material rows; a shorter code is padded with
// spaces, as in "TO  ". The used space lives in the field coded FREE. KIND is read as 16 bits, so
// it does not go through wordOf.
enum : uint32_t {
    fName = KELD_COM_F_NAME,
    fKind = CP_FOURCC("KIND"),
    fFormat = CP_FOURCC("FLAV"),
    fFlags = CP_FOURCC("FLAG"),
    fData = CP_FOURCC("DATA"),
    fUsed = CP_FOURCC("FREE"),
    fDesc = CP_FOURCC("DESC"),
    fFile = CP_FOURCC("FNAM"),
    fContainer = CP_FOURCC("MCON"),
    fStatus = CP_FOURCC("MSTA"),
    fFrom = CP_FOURCC("FROM"),
    fTo = CP_FOURCC("TO  "),
    fDuration = CP_FOURCC("DURA"),
};
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;

// The list holds plain pointers. A record is created by the mount and freed by the unmounted
// report, by an unmount that gets no such report, or by a mount that fails.
std::vector<KELDCOM_DIRSRV_CONTAINER *> sList;   // newest first

/* ---- messages and names ------------------------------------------------------------------- */

void note(const char *text, const std::string &detail, int32_t code = 0)
{
    // The code decides the level: 0 gives a plain message, anything else an error.
    CP_CORE_MESSAGEC(text, code, detail.c_str(), KELDCOM_LOCATION, 0,
                     code ? CP_MSG_LEVEL_ERROR : CP_MSG_LEVEL_MESSAGE);
}

std::string text(const uint8_t *p) { return p ? STR_TEXT(p) : std::string(); }

// Writes a length byte and then the text, so out needs max + 1 bytes and max may not exceed 255.
// Longer text is cut: 70 characters with a max of 63 store the length 63 and the first 63
// characters.
void pset(uint8_t *out, const std::string &s, size_t max)
{
    const size_t n = std::min(s.size(), max);
    out[0] = uint8_t(n);
    memcpy(out + 1, s.data(), n);
}

// One path component: not empty, no "/" or NUL, not "." or "..".
bool oneComponent(const uint8_t *name)
{
    // 63 is the longest text that fits the 64-byte name buffers used here, whose first byte is the
    // length.
    if (!name || !name[0] || name[0] > 63) return false;
    const std::string s = text(name);
    return s != "." && s != ".." && s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}

// A length-prefixed text at an offset of a record, cut to its field.
void fieldText(const uint8_t *record, uint32_t offset, uint32_t size, uint8_t *out)
{
    // size counts the length byte too, so a 64-byte field holds at most 63 characters: a stored
    // length of 200 is cut to 63, which keeps the copy inside the field and inside an out buffer
    // of the same size.
    const uint8_t n = std::min<uint8_t>(record[offset], uint8_t(std::min<uint32_t>(size - 1, 255)));
    out[0] = n;
    memcpy(out + 1, record + offset + 1, n);
}

/* ---- the list ------------------------------------------------------------------------------ */

KELDCOM_DIRSRV_CONTAINER *findById(uint32_t id)
{
    for (KELDCOM_DIRSRV_CONTAINER *m : sList)
        if (m->containerId == id) return m;
    return nullptr;
}

// Does nothing when the record is no longer in the list. The unmount relies on this: it takes the
// record out first, and the unmounted report calls here again.
void leave(KELDCOM_DIRSRV_CONTAINER *m) { std::erase(sList, m); }

/* ---- records -------------------------------------------------------------------------------- */

// A cursor holding the record of that id in its list, or null.
NTM_CURS *fetch(uint32_t table, uint32_t id)
{
    // Id 0 stands for no record and is answered without a query. A cursor is returned only when it
    // holds exactly one row, and the caller must dispose of it.
    if (!id) return nullptr;
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, kCursorFlags, nullptr, nullptr, 0);
    if (c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1) return c;
    if (c) NTM_CURS_DISPOSE(&c);
    return nullptr;
}

uint32_t wordOf(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t row = 0)
{
    // Preset to 0, the value callers get when the field cannot be read.
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, sel, field, row, &v, sizeof v);
    return v;
}

// The container's materials (MEDI with MCON = id), or null.
NTM_CURS *materialsOf(uint32_t containerId)
{
    // The caller disposes of the cursor. It shows the rows as they were when read, so materials
    // inserted later through another cursor need a new call.
    return NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kMaterials, nullptr, fContainer, &containerId, kCursorFlags);
}

// The row of the material whose file name is name (ignoring case), or -1.
int32_t rowOfFile(const NTM_CURS *c, const uint8_t *name)
{
    // A null cursor counts as an empty list and gives -1, so callers can pass the result of
    // materialsOf unchecked. STR_COMPARE returns 0 for equal names.
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint8_t file[64] = {};
        NTM_CURS_FIELD_GET(c, 0, fFile, i, file, sizeof file);
        if (!STR_COMPARE(file, name)) return int32_t(i);
    }
    return -1;
}

// Writes the edited copy (selection row 0) of list row 0 when it differs,
// in the content base's current transaction: a container is updated in a
// turn (a trigger's, a space report's, a listing's sync), and a write of no
// transaction would wait for the end of the very turn that waits for it.
bool writeEdited(NTM_CURS *c)
{
    const uint8_t *stored = NTM_CURS_RECORD_GET_Nth(c, 0, 0), *edited = NTM_CURS_RECORD_GET_Nth(c, 1, 0);
    // Whole records are compared byte by byte. Equal records, or a missing row on either side,
    // count as success without a write, so an update that changes nothing causes no modification
    // in the base.
    if (!stored || !edited || !memcmp(stored, edited, c->desc.d.recordSize)) return true;
    NTM_CURS_SET_TRANSACTION(c, NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID));
    const bool ok = NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    // The cursor is detached from the transaction again, so later use of it is not tied to a turn
    // that may have ended.
    NTM_CURS_SET_TRANSACTION(c, 0);
    return ok;
}

bool anyFormat(uint32_t format)
{
    // Format 0, ALL and ANY all mean that no format is asked for. formatAccepts tests this first,
    // so such containers take a file without its content being examined.
    return format == 0 || format == KELDCOM_CONTAINER_FORMAT_ALL || format == KELDCOM_CONTAINER_FORMAT_ANY;
}

bool formatAccepts(uint32_t format, const CP_FSSPEC *file)
{
    return anyFormat(format) || DEF_FILEFORMATS_DETECT(file, nullptr) == format;
}

// The synchronisation option of a newly added file.
uint32_t addedOption(uint32_t flags)
{
    // Clips are made only when the container both keeps its materials and has SYNC_CLIP; with
    // either flag missing the result is PLAIN, even if SYNC_NEW_CLIP is set. With both,
    // SYNC_NEW_CLIP chooses between NEW_CLIP and CLIP.
    if (!(flags & KELDCOM_CONTAINER_F_KEEP_MATERIALS) || !(flags & KELDCOM_CONTAINER_F_SYNC_CLIP))
        return KELDCOM_CONTAINER_SYNC_PLAIN;
    return flags & KELDCOM_CONTAINER_F_SYNC_NEW_CLIP ? KELDCOM_CONTAINER_SYNC_NEW_CLIP : KELDCOM_CONTAINER_SYNC_CLIP;
}

void synchronise(uint32_t materialId, const CP_FSSPEC *file, uint32_t option)
{
    KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(materialId, file, 0, option, 0, nullptr);
}

/* ---- turns ------------------------------------------------------------------------------------ */

int32_t updateTurn(uint32_t number, int32_t msg, uintptr_t containerId)
{
    // The work is done on the begin message, and the transaction is ended at once, or the turn
    // would stay open. The context is the container's id, not a pointer, so a record freed while
    // the turn was waiting is never touched; the update looks everything up again.
    if (msg != kNTM_TRANSACTION_BEGIN) return 1;
    KELDCOM_CONTAINER_UPDATE_ONE(uint32_t(containerId));
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
    return 1;
}

void requestUpdate(uint32_t containerId)
{
    // A result of 0 means that no turn was granted. The update is then dropped with an error
    // message and is not tried again here.
    if (!NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, updateTurn, containerId, 0))
        note("Container cannot be updated", std::to_string(containerId), -1);
}

int32_t syncTurn(uint32_t number, int32_t msg, uintptr_t containerId);

/* ---- the directory server's reports ------------------------------------------------------- */

// New growing (appearing) or complete (added) material of a file.
uint32_t insertMaterial(KELDCOM_DIRSRV_CONTAINER *m, const CP_FSSPEC *file, bool growing)
{
    // Builds one row in the cursor's selection and inserts it. Returns the new material's id, or 0
    // after a message when the row could not be made or stored, so callers synchronise only a
    // material that exists.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kMaterials, kCursorFlags, nullptr, nullptr, 0);
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
        if (c) NTM_CURS_DISPOSE(&c);
        note("Container material not inserted", text(file->name), -1);
        return 0;
    }
    const bool keeps = m->flags & KELDCOM_CONTAINER_F_KEEP_MATERIALS;
    // This choice settles what happens when the file disappears: fileDeleted removes WATCHED
    // materials and leaves EXTERNAL ones in place.
    uint32_t flags = keeps ? KELDCOM_MEDI_F_EXTERNAL : KELDCOM_MEDI_F_WATCHED;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fFile, 0, file->name, 0, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fContainer, 0, m->containerId);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fStatus, 0, growing ? KELDCOM_MSTA_TRANSCODING : KELDCOM_MSTA_READY);
    // A growing file is stored as TRANSCODING with an expected span from now to
    // KELDCOM_CONTAINER_GROWING_SECONDS later. The GROWING flag is what fileAdded looks for to
    // finish the row once the file is complete.
    if (growing) {
        flags |= KELDCOM_MEDI_F_GROWING;
        CPT now{}, due{};
        CPT_GET(&now);
        due = now;
        CPT_ADD_SECONDS(&due, KELDCOM_CONTAINER_GROWING_SECONDS);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fFrom, 0, &now, sizeof now, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fTo, 0, &due, sizeof due, 0);
    }
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlags, 0, flags);
    // The id is read from the selection row before the insert, while the cursor still holds it,
    // and is handed out only if the insert succeeded.
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    NTM_CURS_DISPOSE(&c);
    if (!ok) note("Container material not inserted", text(file->name), -1);
    return ok ? id : 0;
}

void fileAppearing(KELDCOM_DIRSRV_CONTAINER *m, const CP_FSSPEC *file)
{
    // A file that already has a material is left alone, so a repeated report adds no second row.
    // The format is checked first because it needs no query.
    if (!formatAccepts(m->format, file)) return;
    NTM_CURS *c = materialsOf(m->containerId);
    const bool known = rowOfFile(c, file->name) >= 0;
    if (c) NTM_CURS_DISPOSE(&c);
    if (known) return;
    if (const uint32_t id = insertMaterial(m, file, true)) {
        note("Container File Added (Growing)", text(file->name));
        synchronise(id, file,
                    m->flags & KELDCOM_CONTAINER_F_KEEP_MATERIALS ? KELDCOM_CONTAINER_SYNC_PLAIN
                                                                  : KELDCOM_CONTAINER_SYNC_CLIP);
    }
}

void fileAdded(KELDCOM_DIRSRV_CONTAINER *m, const CP_FSSPEC *file)
{
    // Three cases: a file without a material gets a new READY row; a material still marked growing
    // is completed; a material already complete gets only the message and no write.
    // KELDCOM_CONTAINER_REGISTER_FILE uses this path too, so announcing a file twice does not
    // duplicate it.
    if (!formatAccepts(m->format, file)) return;
    NTM_CURS *c = materialsOf(m->containerId);
    const int32_t row = rowOfFile(c, file->name);
    if (row < 0) {
        if (c) NTM_CURS_DISPOSE(&c);
        if (const uint32_t id = insertMaterial(m, file, false)) {
            note("Container File Added (Insert)", text(file->name));
            synchronise(id, file, addedOption(m->flags));
        }
        return;
    }
    note("Container File Added (Update)", text(file->name));
    const uint32_t flags = wordOf(c, 0, fFlags, uint32_t(row));
    if (flags & KELDCOM_MEDI_F_GROWING) {
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, uint32_t(row));
        // The selection is emptied first so that the copied row becomes selection row 0, the row
        // the two field writes below address.
        NTM_CURS_DATA_DISPOSE(c, 1);
        if (NTM_CURS_RECORD_TO_SELECTION(c, c, uint32_t(row), 0)) {
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlags, 0, flags & ~KELDCOM_MEDI_F_GROWING);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fStatus, 0, KELDCOM_MSTA_READY);
            // Clips are made at this point rather than when the file appeared, if the container's
            // flags ask for them; a row that could not be written is not synchronised.
            if (NTM_CURS_SELECTION_MODIFY(c, 1) == 1) synchronise(id, file, addedOption(m->flags));
            else note("Container material not written", text(file->name), -1);
        }
    }
    NTM_CURS_DISPOSE(&c);
}

void fileDeleted(KELDCOM_DIRSRV_CONTAINER *m, const CP_FSSPEC *file)
{
    note("Container File Deleted", text(file->name));
    NTM_CURS *c = materialsOf(m->containerId);
    const int32_t row = rowOfFile(c, file->name);
    // Only materials flagged WATCHED go with their file. EXTERNAL ones stay, and so do rows
    // inserted without flags, as the sync and the announced files insert them.
    if (row >= 0 && (wordOf(c, 0, fFlags, uint32_t(row)) & KELDCOM_MEDI_F_WATCHED))
        KELDCOM_DELETE(NTM_CURS_RECORD_GET_ID(c, 0, uint32_t(row)), 0, 0);
    if (c) NTM_CURS_DISPOSE(&c);
}

void fileModified(KELDCOM_DIRSRV_CONTAINER *m, const CP_FSSPEC *file)
{
    NTM_CURS *c = materialsOf(m->containerId);
    const int32_t row = rowOfFile(c, file->name);
    // A changed file without a material is ignored here; it gets its row from an added report or
    // from the next sync.
    if (row >= 0) {
        note("Container File Modified", text(file->name));
        synchronise(NTM_CURS_RECORD_GET_ID(c, 0, uint32_t(row)), file, KELDCOM_CONTAINER_SYNC_PLAIN);
    }
    if (c) NTM_CURS_DISPOSE(&c);
}

std::string byteSize(uint64_t n)
{
    uint8_t s[64] = {};
    NUM_TO_BYTESIZESTRING(n, s);
    return text(s);
}

void spaceReport(KELDCOM_DIRSRV_CONTAINER *m, const DIR_SERVER_SPACE *space)
{
    m->space = *space;
    // An object that reports a total of 0 counts as 0 percent used, which avoids the division by
    // zero.
    const double percent = space->total ? double(space->used) * 100.0 / double(space->total) : 0.0;
    m->space.percent = float(percent);
    // The percentage is kept in hundredths so that changes are compared as whole numbers: 1 used
    // of 3 gives 33.333 percent, stored as 3333 and shown as 33.33. The cap keeps the conversion
    // to 16 bits within range.
    const auto hundredths = uint16_t(std::min(percent * 100.0, 65535.0));
    if (hundredths != m->lastPercent) {
        m->lastPercent = hundredths;
        char head[32];
        snprintf(head, sizeof head, "%.2f", hundredths / 100.0);
        // The values are unsigned, so used above total would wrap to a huge number; free is 0 in
        // that case.
        const uint64_t free = space->total > space->used ? space->total - space->used : 0;
        note("Container Used Space Changed", std::string(head) + "% - (" + byteSize(space->used) + " used + " +
                                                 byteSize(free) + " free = " + byteSize(space->total) +
                                                 " total) - " + text(m->name));
    }
    // Asked for on each report, even when the hundredths are unchanged. The update itself decides
    // whether the row needs a write.
    requestUpdate(m->containerId);
}

const CP_FSSPEC *specOf(const void *value)
{
    // A missing value or an empty file name gives null, and the hook then skips the report.
    const auto *spec = static_cast<const CP_FSSPEC *>(value);
    return spec && spec->name[0] ? spec : nullptr;
}

/* ---- the sync transaction -------------------------------------------------------------------- */

struct NewMaterial {
    // One listed file waiting for its row. hasFile is set for folder containers and hasDuration
    // for media servers; the matching value means nothing while its flag is false.
    uint8_t name[64];
    CP_FSSPEC file;
    bool hasFile;
    CPD duration;
    bool hasDuration;
};

DIR_SERVER_ITEM *itemNamed(DIR_SERVER_OBJECT *o, const uint8_t *name)
{
    // Compares names just as rowOfFile does, so both passes of the sync agree on which file
    // belongs to which material. Folders never match, even under the same name.
    for (DIR_SERVER_ITEM *it = DIR_SERVER_OBJECT_GET_ITEM(o, nullptr); it; it = DIR_SERVER_OBJECT_GET_ITEM(o, it))
        if (!it->folder && !STR_COMPARE(it->name, name)) return it;
    return nullptr;
}

bool itemDuration(DIR_SERVER_OBJECT *o, DIR_SERVER_ITEM *it, CPD *out)
{
    DATA_DESCRIPTION d{};
    // False leaves out untouched, and the caller then writes no duration.
    if (!DIR_SERVER_OBJECT_GET_ITEM_PROPERTY(o, it, DIR_SERVER_KEY_DESCRIPTION, &d)) return false;
    *out = d.duration;
    return true;
}

void syncContainer(uint32_t containerId, uint32_t number)
{
    // The update runs first because it can mount or, for an audio CD, unmount the container. The
    // record is therefore looked up afterwards, and a container that is no longer mounted ends the
    // sync here.
    KELDCOM_CONTAINER_UPDATE_ONE(containerId);
    KELDCOM_DIRSRV_CONTAINER *m = findById(containerId);
    NTM_CURS *record = m ? fetch(kContainers, containerId) : nullptr;
    if (!record) return;
    uint16_t kind = 0;
    NTM_CURS_FIELD_GET(record, 0, fKind, 0, &kind, sizeof kind);
    const uint32_t format = wordOf(record, 0, fFormat);
    NTM_CURS_DISPOSE(&record);
    NTM_CURS *mats = materialsOf(containerId);
    if (!mats) return;
    DIR_SERVER_OBJECT *o = m->object;

    // Listed files without a material.
    std::vector<NewMaterial> fresh;
    // The walk's position is kept in the record and is null again once the walk ends.
    for (m->cursor = DIR_SERVER_OBJECT_GET_ITEM(o, nullptr); m->cursor;
         m->cursor = DIR_SERVER_OBJECT_GET_ITEM(o, m->cursor)) {
        DIR_SERVER_ITEM *it = m->cursor;
        if (it->folder) continue;
        uint8_t cleaned[64];
        // The check works on a copy because FT_FIKS_FILENAME changes the name in place. A
        // difference only gives a warning; the file is still taken under its listed name.
        memcpy(cleaned, it->name, sizeof cleaned);
        FT_FIKS_FILENAME(cleaned);
        if (STR_COMPARE_CASE(cleaned, it->name))
            note("Warning, Illegal Filename Character in Filename", text(it->name), -1);
        if (rowOfFile(mats, it->name) >= 0) continue;
        NewMaterial n{};
        memcpy(n.name, it->name, sizeof n.name);
        if (kind == KELDCOM_CONTAINER_KIND_FOLDER) {
            // A folder item without a file specification cannot be checked or synchronised, so it
            // gets no material in this pass.
            if (!DIR_SERVER_OBJECT_GET_ITEM_PROPERTY(o, it, DIR_SERVER_KEY_FSPEC, &n.file)) continue;
            if (!formatAccepts(format, &n.file)) continue;
            n.hasFile = true;
        } else if (kind == KELDCOM_CONTAINER_KIND_MEDIA_SERVER) {
            n.hasDuration = itemDuration(o, it, &n.duration);
        }
        fresh.push_back(n);
    }
    m->cursor = nullptr;

    // The container's materials: found again, or missing.
    struct Job {
        uint32_t id;
        CP_FSSPEC file;
        bool hasFile;
        uint16_t origin;
        uint32_t options;
    };
    std::vector<Job> jobs;
    // Starts with an empty selection, so that afterwards it holds just the rows that need writing.
    NTM_CURS_DATA_DISPOSE(mats, 1);
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(mats, 0); i++) {
        uint8_t file[64] = {};
        NTM_CURS_FIELD_GET(mats, 0, fFile, i, file, sizeof file);
        const uint32_t id = NTM_CURS_RECORD_GET_ID(mats, 0, i);
        DIR_SERVER_ITEM *it = file[0] ? itemNamed(o, file) : nullptr;
        uint32_t status = wordOf(mats, 0, fStatus, i);
        CPD duration{};
        bool hasDuration = false;
        // A material without a file name, or whose file is not listed, becomes MISSING. A folder's
        // material that is listed keeps its status here and gets a job for the rest; a media
        // server's is set to READY directly, because it has no local file to examine.
        if (!it) {
            status = KELDCOM_MSTA_MISSING;
        } else if (kind == KELDCOM_CONTAINER_KIND_FOLDER) {
            Job j{id, {}, false, 0, KELDCOM_CONTAINER_SYNC_CLIP};
            j.hasFile = DIR_SERVER_OBJECT_GET_ITEM_PROPERTY(o, it, DIR_SERVER_KEY_FSPEC, &j.file) != 0;
            jobs.push_back(j);
        } else if (kind == KELDCOM_CONTAINER_KIND_MEDIA_SERVER) {
            status = KELDCOM_MSTA_READY;
            hasDuration = itemDuration(o, it, &duration);
        }
        const bool statusChanged = status != wordOf(mats, 0, fStatus, i);
        // A media server's row with a duration is always written, even when its status is
        // unchanged, since the stored duration is not compared.
        if (!statusChanged && !hasDuration) continue;
        if (!NTM_CURS_RECORD_TO_SELECTION(mats, mats, i, 0)) continue;
        // The copied row is added at the end of the selection, so its index is the count minus
        // one. It differs from i as soon as a row has been skipped: if row 0 is unchanged and row
        // 1 is missing, row 1 becomes selection row 0.
        const uint32_t row = NTM_CURS_RECORD_COUNT(mats, 1) - 1;
        NTM_CURS_FIELD_SET_BY_VAL(mats, 1, fStatus, row, status);
        if (hasDuration) NTM_CURS_FIELD_SET_EXTENDED(mats, 1, fDuration, row, &duration, sizeof duration, 0);
    }
    if (NTM_CURS_RECORD_COUNT(mats, 1)) {
        // The writes carry the number of the running turn. A write outside it would have to wait
        // for the end of the turn that is waiting for it.
        NTM_CURS_SET_TRANSACTION(mats, number);
        if (NTM_CURS_SELECTION_MODIFY(mats, 1) != 1) note("Container materials not written", text(m->name), -1);
        NTM_CURS_SET_TRANSACTION(mats, 0);
    }
    NTM_CURS_DISPOSE(&mats);

    // The new materials, all inserted at the end.
    if (!fresh.empty()) {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kMaterials, kCursorFlags, nullptr, nullptr, 0);
        if (c && NTM_CURS_SELECTION_CREATE(c, uint32_t(fresh.size()), 1)) {
            for (uint32_t i = 0; i < fresh.size(); i++) {
                const NewMaterial &n = fresh[i];
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, fFile, i, n.name, 0, 0);
                NTM_CURS_FIELD_SET_BY_VAL(c, 1, fContainer, i, containerId);
                NTM_CURS_FIELD_SET_BY_VAL(c, 1, fStatus, i, KELDCOM_MSTA_READY);
                if (kind == KELDCOM_CONTAINER_KIND_MEDIA_SERVER) {
                    if (n.hasDuration) NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDuration, i, &n.duration, sizeof n.duration, 0);
                    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, i, n.name, 0, 0);
                    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFormat, i, format);
                }
                // The job is queued before the insert, while the ids can be read from the
                // selection rows. These jobs always stand last in the list, and the failure branch
                // below depends on that order.
                jobs.push_back({NTM_CURS_RECORD_GET_ID(c, 1, i), n.file, n.hasFile, KELDCOM_CONTAINER_JOB_ORIGIN,
                                KELDCOM_CONTAINER_SYNC_LISTED_NEW});
            }
            NTM_CURS_SET_TRANSACTION(c, number);
            if (NTM_CURS_SELECTION_INSERT(c, 1) != 1) {
                note("Container materials not inserted", text(m->name), -1);
                // Drops exactly the jobs of the rows that were not stored: with 4 jobs for
                // existing materials and 3 new files, 7 - 3 leaves the first 4.
                jobs.resize(jobs.size() - fresh.size());
            }
        }
        if (c) NTM_CURS_DISPOSE(&c);
    }
    // Runs after both writes, so each job's material row is in place. A job without a file
    // specification passes null.
    for (const Job &j : jobs)
        KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(j.id, j.hasFile ? &j.file : nullptr, j.origin, j.options, 0, nullptr);
}

int32_t syncTurn(uint32_t number, int32_t msg, uintptr_t containerId)
{
    KELDCOM_DIRSRV_CONTAINER *m = findById(uint32_t(containerId));
    if (msg == kNTM_TRANSACTION_END) {
        // The number is compared so that the end of an older turn does not clear the state of a
        // newer listing. Clearing listPending here is what lets the next sync list again.
        if (m && m->transaction == number) {
            m->transaction = 0;
            m->listPending = 0;
            m->listing = nullptr;
        }
        return 1;
    }
    if (msg != kNTM_TRANSACTION_BEGIN) return 1;
    // A turn whose container was unmounted, or whose number is not the one recorded, does no work
    // but is still ended below, so that it does not hold up the base.
    if (m && m->transaction == number) syncContainer(uint32_t(containerId), number);
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
    return 1;
}

/* ---- deleted files ---------------------------------------------------------------------------- */

std::map<uint32_t, std::string> sDeleting;   // asynchronous deletes by job: the file's name

void fileDeleteDone(uint32_t status, uint32_t job)
{
    // A job that is not in the map is ignored. The entry is removed in both outcomes, so the map
    // holds only deletes still running.
    const auto it = sDeleting.find(job);
    if (it == sDeleting.end()) return;
    if (status == CP_FS_OBJ_JOB_DONE) note("File deleted", it->second);
    else note("File not deleted", it->second, -1);
    sDeleting.erase(it);
}

/* ---- announced files ------------------------------------------------------------------------- */

// The file lies in the container's folder itself and has no other name.
bool insideFolder(const KELDCOM_CONTAINER_INFO &info, const CP_FSSPEC *spec)
{
    CP_FSSPEC dirSpec{};
    std::string path, folder;
    if (!CP_FS_OBJ_OBJURL_TO_FSPEC(info.url, &dirSpec, 0, 0) || FT_SPEC_TO_PATH(&dirSpec, folder) != 0 ||
        FT_SPEC_TO_PATH(spec, path) != 0 || folder.empty())
        return false;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Both paths are compared as text, after trailing slashes are cut from the folder. For the
    // folder "/media/" the file "/media/a.wav" matches, while "/media/sub/a.wav" gives
    // "/media/sub" and is refused.
    const size_t slash = path.rfind('/');
    return slash != std::string::npos && path.substr(0, slash) == folder;
}

// The file in the first container of that name that locates it; the
// number of containers of the name into *named.
KELDCOM_DIRSRV_CONTAINER *locate(const uint8_t *fileName, const uint8_t *containerName, CP_FSSPEC *spec,
                                 bool goOn, uint32_t *named)
{
    *named = 0;
    // Walks a copy of the list, so that changes to sList during the resolving calls do not upset
    // the loop. Names are compared with the one taken when the container was mounted.
    for (KELDCOM_DIRSRV_CONTAINER *m : std::vector<KELDCOM_DIRSRV_CONTAINER *>(sList)) {
        if (STR_COMPARE(m->name, containerName)) continue;
        ++*named;
        KELDCOM_CONTAINER_INFO info{};
        if (KELDCOM_RESOLVE_CONTAINER(0, m->containerId, &info) && info.kind == KELDCOM_CONTAINER_KIND_FOLDER &&
            KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, fileName, spec, nullptr, 1) && insideFolder(info, spec))
            return m;
        note("E2P File not found", text(fileName), -1);
        // Without goOn the first container of the name decides, and named is then 1. With it,
        // further containers of the same name are tried, each miss giving its own message.
        if (!goOn) return nullptr;
    }
    return nullptr;
}

void fileClip(uint32_t materialId, const uint8_t *description, uint32_t duration)
{
    // Makes and saves the clip first and then links it. Bin entry, type property and material all
    // need the clip's id, so a clip that cannot be saved ends the work before any of them.
    KELD_COM_OBJ *clip = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, 0, 0, 0, 0);
    if (!clip) return;
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_MEDI, materialId, nullptr);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_FLAG,
                                   CORE_GET_BE32(description + KELDCOM_CLIPDESC_FLAGS) | KELDCOM_CLIP_F_EXTERNAL,
                                   nullptr);
    uint8_t name[64];
    fieldText(description, KELDCOM_CLIPDESC_NAME, KELDCOM_CLIPDESC_NAME_SIZE, name);
    KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_NAME, 0, name);
    // A duration of 0 leaves both properties unset. Otherwise the frames are converted once, and
    // the duration and offset properties get the same value.
    if (duration) {
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, duration);
        KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_DURA, 0, &d);
        KELD_COM_OBJ_SET_CLIP_PROPERTY(clip, KELD_COM_CLIP_OFFS, 0, &d);
    }
    // The id is read before the object is killed, and the object is killed before the early return
    // so that it is released in both cases.
    const uint32_t clipId = KELD_COM_OBJ_GET_ID(clip);
    const bool saved = KELD_COM_OBJ_SAVE(clip);
    KELD_COM_OBJ_KILL(&clip);
    if (!saved || !clipId) {
        note("E2P Clip not saved", text(name), -1);
        return;
    }
    uint8_t bin[64];
    fieldText(description, KELDCOM_CLIPDESC_BIN, KELDCOM_CLIPDESC_NAME_SIZE, bin);
    // An empty bin name means no project entry, and an empty type below means no property.
    if (bin[0])
        KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(KELD_COM_ROOT_PROJECT, 0, bin, clipId, KELD_COM_T_CLIP, 0, 0, 0);
    uint8_t type[KELDCOM_CLIPDESC_TYPE_SIZE];
    fieldText(description, KELDCOM_CLIPDESC_TYPE, KELDCOM_CLIPDESC_TYPE_SIZE, type);
    // The size passed is the length byte plus the text, so a type of 5 characters is stored as 6
    // bytes.
    if (type[0])
        KELD_COM_PROP_SET_EXT(clipId, KELD_COM_THING_CLIP, type, type[0] + 1u, KELDCOM_PROP_PTYP, nullptr, 0, nullptr,
                              0, 0, KELDCOM_PROP_FLAVOUR_TEXT);
    KELDCOM_ATTACH_MATERIAL_EXT(materialId, clipId, KELDCOM_CONTAINER_ATTACH_OPTION, nullptr, 0);
}

}  // namespace

/* ---- the update of one container ----------------------------------------------------------------- */

void KELDCOM_CONTAINER_UPDATE_ONE(uint32_t containerId)
{
    // Brings one container in line with its row. An audio CD is unmounted and gets a fixed used
    // value; a folder or media server is mounted if it is not, and otherwise has its name,
    // description and used space refreshed. Other kinds are left alone, and so is an id without a
    // row.
    NTM_CURS *c = fetch(kContainers, containerId);
    if (!c) return;
    uint16_t kind = 0;
    NTM_CURS_FIELD_GET(c, 0, fKind, 0, &kind, sizeof kind);
    const uint32_t format = wordOf(c, 0, fFormat);
    KELDCOM_DIRSRV_CONTAINER *m = findById(containerId);
    // The mounted record keeps its own copy of the format, which the file reports check against.
    // Refreshing it here makes a changed setting count for the next report.
    if (m) m->format = format;
    NTM_CURS_DATA_DISPOSE(c, 1);
    NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
    if (kind == KELDCOM_CONTAINER_KIND_AUDIO_CD) {
        // The unmount can free the record, so m must not be used after this in the branch.
        if (m) KELDCOM_CONTAINER_DIRSRV_UNMOUNT(containerId);
        if (format == KELDCOM_CONTAINER_FORMAT_CD_AUDIO) {
            const float used = KELDCOM_CONTAINER_CD_USED;
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fUsed, 0, &used, sizeof used, 0);
            if (!writeEdited(c)) note("Container not written", std::to_string(containerId), -1);
        }
    } else if ((kind == KELDCOM_CONTAINER_KIND_FOLDER || kind == KELDCOM_CONTAINER_KIND_MEDIA_SERVER) && !m) {
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        uint8_t name[64] = {};
        NTM_CURS_FIELD_GET(c, 0, fData, 0, setup.data(), uint32_t(setup.size()));
        NTM_CURS_FIELD_GET(c, 0, fName, 0, name, sizeof name);
        const uint32_t flags = wordOf(c, 0, fFlags);
        // The mount calls this function again for the same container, so this cursor is released
        // first. The second call finds the new record in the list and takes the refresh branch,
        // which ends the recursion.
        NTM_CURS_DISPOSE(&c);
        KELDCOM_CONTAINER_DIRSRV_MOUNT(containerId, setup.data(), flags, name);
        return;
    } else if (kind == KELDCOM_CONTAINER_KIND_FOLDER || kind == KELDCOM_CONTAINER_KIND_MEDIA_SERVER) {
        uint8_t name[64] = {};
        NTM_CURS_FIELD_GET(c, 0, fName, 0, name, sizeof name);
        uint8_t objectName[64] = {};
        // The object's own name is used only while the row has none; a name already stored is
        // never overwritten.
        if (!name[0] && KELDCOM_CONTAINER_DIRSRV_GET_NAME(containerId, objectName) && objectName[0])
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, 0, objectName, 0, 0);
        float stored = 0;
        NTM_CURS_FIELD_GET(c, 0, fUsed, 0, &stored, sizeof stored);
        // Only the whole part is stored and compared, so small changes cause no write: 41.2
        // followed by 41.7 both give 41. The description is renewed together with this value, so
        // its sizes can lag behind the latest report.
        const float used = std::trunc(KELDCOM_CONTAINER_DIRSRV_GETFREE(containerId));
        if (stored != used) {
            const uint64_t free = m->space.total > m->space.used ? m->space.total - m->space.used : 0;
            uint8_t desc[64];
            pset(desc, "Size: " + byteSize(m->space.total) + " Used: " + byteSize(m->space.used) +
                           " Free: " + byteSize(free), 63);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDesc, 0, desc, 0, 0);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fUsed, 0, &used, sizeof used, 0);
        }
        if (!writeEdited(c)) note("Container not written", std::to_string(containerId), -1);
    }
    if (c) NTM_CURS_DISPOSE(&c);
}

/* ---- mount and unmount ------------------------------------------------------------------------------ */

KELDCOM_DIRSRV_CONTAINER *KELDCOM_CONTAINER_DIRSRV_MOUNT(uint32_t containerId, const uint8_t *setup, uint32_t flags,
                                                          const uint8_t *name)
{
    // Mounting twice is harmless: the existing record is returned, and the new setup, flags and
    // name are ignored.
    if (KELDCOM_DIRSRV_CONTAINER *m = findById(containerId)) return m;
    if (!setup) return nullptr;
    auto *m = new KELDCOM_DIRSRV_CONTAINER{};
    m->containerId = containerId;
    m->flags = flags;
    // The copy is limited to the field's size, whatever length the name claims.
    if (name) memcpy(m->name, name, std::min<size_t>(name[0] + 1u, sizeof m->name));
    // Works on a copy because the caller's setup is read-only and the space reports must be
    // switched on whatever it says. The flags go through memcpy as they may not be aligned in the
    // byte array. The caller must supply DIR_SERVER_OBJECT_SETUP_SIZE bytes.
    std::vector<uint8_t> s(setup, setup + DIR_SERVER_OBJECT_SETUP_SIZE);
    uint32_t setupFlags;
    memcpy(&setupFlags, &s[DIR_SERVER_SETUP_FLAGS], sizeof setupFlags);
    setupFlags |= DIR_SERVER_F_REPORT_SPACE;
    memcpy(&s[DIR_SERVER_SETUP_FLAGS], &setupFlags, sizeof setupFlags);
    // Entered in the list before the object is mounted, so that reports arriving during the mount
    // find the container by its id. A failed mount has to take it out again.
    sList.insert(sList.begin(), m);
    m->object = DIR_SERVER_OBJECT_MOUNT(s.data(), _KELDCOM_CONTAINER_DIRSRV_HOOK, reinterpret_cast<uintptr_t>(m));
    if (!m->object) {
        uint8_t where[256] = {};
        DIR_SERVER_OBJECT_SETUP_TO_STRING(s.data(), where);
        note("Mount Container Failed", where[0] ? text(where) : text(m->name), -1);
        leave(m);
        delete m;
        return nullptr;
    }
    KELDCOM_CONTAINER_UPDATE_ONE(containerId);
    // Looked up again because the update can unmount the container, for example when its row says
    // audio CD; the pointer held so far might then be freed.
    return findById(containerId);
}

void KELDCOM_CONTAINER_DIRSRV_UNMOUNT(uint32_t containerId)
{
    KELDCOM_DIRSRV_CONTAINER *m = findById(containerId);
    if (!m) return;
    // Taken out of the list first, so that nothing called during the unmount can find the
    // container by its id any more.
    leave(m);
    DIR_SERVER_OBJECT *o = m->object;
    m->object = nullptr;
    // The unmounted report frees the record; an object already gone sends none.
    if (o && DIR_SERVER_OBJECT_COUNT()) DIR_SERVER_OBJECT_UNMOUNT(o);
    else delete m;
}

int32_t KELDCOM_CONTAINER_DIRSRV_SYNC(uint32_t containerId)
{
    // Starts a listing whose result arrives later through the hook. 0 means not mounted or unable
    // to list; 1 means that a listing is under way, including one started earlier. listPending
    // stays set until the sync's turn ends, the listing fails or no turn is granted.
    KELDCOM_DIRSRV_CONTAINER *m = findById(containerId);
    if (!m) return 0;
    if (m->listPending) return 1;
    // Marked first: a listing can end within the call.
    m->listPending = 1;
    if (!DIR_SERVER_OBJECT_LIST(m->object)) {
        if (findById(containerId) == m) m->listPending = 0;
        note("Container cannot list", text(m->name), -1);
        return 0;
    }
    return 1;
}

namespace {

// Every container record of the base; null when there are none.
NTM_CURS *allContainers(void)
{
    // Without a running engine there is no query, and the callers treat null as nothing to do.
    return gKELDCOM_ENG ? NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kContainers, nullptr, kCursorFlags) : nullptr;
}

}  // namespace

void KELDCOM_CONTAINER_DIRSRV_STARTUP(void)
{
    NTM_CURS *c = allContainers();
    if (!c) return;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint16_t kind = 0;
        NTM_CURS_FIELD_GET(c, 0, fKind, i, &kind, sizeof kind);
        if (kind != KELDCOM_CONTAINER_KIND_FOLDER && kind != KELDCOM_CONTAINER_KIND_MEDIA_SERVER) continue;
        // The buffer is zeroed and has the full setup size, because the mount copies that many
        // bytes however much the row supplied.
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        uint8_t name[64] = {};
        NTM_CURS_FIELD_GET(c, 0, fData, i, setup.data(), uint32_t(setup.size()));
        NTM_CURS_FIELD_GET(c, 0, fName, i, name, sizeof name);
        // The result is not needed: a container that fails to mount has given its message, and the
        // loop goes on with the next.
        KELDCOM_CONTAINER_DIRSRV_MOUNT(NTM_CURS_RECORD_GET_ID(c, 0, i), setup.data(), wordOf(c, 0, fFlags, i), name);
    }
    NTM_CURS_DISPOSE(&c);
}

// The loop ends because each unmount takes its record out of the list before doing anything else.
// Going by the front entry also copes with the list changing on the way.
void KELDCOM_CONTAINER_DIRSRV_SHUTDOWN(void)
{
    while (!sList.empty()) KELDCOM_CONTAINER_DIRSRV_UNMOUNT(sList.front()->containerId);
}

void KELDCOM_CONTAINER_SYNC_ALL(void)
{
    NTM_CURS *c = allContainers();
    if (!c) return;
    // Goes by the stored rows rather than the mounted list; for a container that is not mounted
    // the sync simply returns 0.
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
        KELDCOM_CONTAINER_DIRSRV_SYNC(NTM_CURS_RECORD_GET_ID(c, 0, i));
    NTM_CURS_DISPOSE(&c);
}

float KELDCOM_CONTAINER_DIRSRV_GETFREE(uint32_t containerId)
{
    KELDCOM_DIRSRV_CONTAINER *m = findById(containerId);
    float used = 0;
    // Gives the object's used value. A container that is not mounted, or an object that cannot
    // tell, gives 0.
    if (m && !DIR_SERVER_OBJECT_GET_PROPERTY(m->object, DIR_SERVER_KEY_USED, &used)) used = 0;
    return used;
}

int32_t KELDCOM_CONTAINER_DIRSRV_GET_NAME(uint32_t containerId, uint8_t *name)
{
    KELDCOM_DIRSRV_CONTAINER *m = findById(containerId);
    if (!m || !name) return 0;
    // Read into a local buffer first, so the caller's is untouched on failure. On success all 64
    // bytes are copied, so the caller's buffer must be that large.
    uint8_t n[64] = {};
    if (!DIR_SERVER_OBJECT_GET_PROPERTY(m->object, DIR_SERVER_KEY_NAME, n)) return 0;
    memcpy(name, n, sizeof n);
    return 1;
}

/* ---- the directory server's reports --------------------------------------------------------------- */

int32_t _KELDCOM_CONTAINER_DIRSRV_HOOK(DIR_SERVER_OBJECT *object, int32_t message, DIR_SERVER_ITEM *item,
                                       void *value, uintptr_t context)
{
    // The context is the record pointer handed over at the mount, so the record has to stay alive
    // until the unmounted report.
    auto *m = reinterpret_cast<KELDCOM_DIRSRV_CONTAINER *>(context);
    if (!m) return 0;
    // Decides whether value may be read as a file specification. A modified report that comes with
    // an item is left out, so file stays null and the report is ignored.
    const bool fileReport = message >= DIR_SERVER_CB_APPEARING && message <= DIR_SERVER_CB_MODIFIED &&
                            !(message == DIR_SERVER_CB_MODIFIED && item);
    const CP_FSSPEC *file = fileReport ? specOf(value) : nullptr;
    switch (message) {
    case DIR_SERVER_CB_MOUNTED: {
        uint8_t name[64] = {};
        DIR_SERVER_OBJECT_GET_PROPERTY(object, DIR_SERVER_KEY_NAME, name);
        note("Container Mounted", text(name));
        // The row is not updated from within the report but in a turn of its own.
        requestUpdate(m->containerId);
        break;
    }
    case DIR_SERVER_CB_LIST_DONE:
        // Kept for the duration of the turn: syncTurn works when the transaction begins and clears
        // these fields when it ends. If no transaction is granted no end will come, so they are
        // cleared right here; otherwise listPending would block each later sync.
        m->listing = item;
        m->listPending = 1;
        m->transaction = NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, syncTurn, m->containerId, 0);
        if (!m->transaction) {
            m->listPending = 0;
            m->listing = nullptr;
        }
        break;
    case DIR_SERVER_CB_LIST_FAILED:
        m->listPending = 0;   // the next sync lists again
        break;
    case DIR_SERVER_CB_APPEARING:
        if (file) fileAppearing(m, file);
        break;
    case DIR_SERVER_CB_ADDED:
        if (file) fileAdded(m, file);
        break;
    case DIR_SERVER_CB_DELETED:
        if (file) fileDeleted(m, file);
        break;
    case DIR_SERVER_CB_MODIFIED:
        if (file) fileModified(m, file);
        break;
    // The record's last report. After the delete m is invalid, so nothing below may use it.
    case DIR_SERVER_CB_UNMOUNTED:
        note("Container Unmounted", text(m->name));
        leave(m);
        delete m;
        break;
    case DIR_SERVER_CB_SPACE:
        if (value) spaceReport(m, static_cast<const DIR_SERVER_SPACE *>(value));
        break;
    default: break;
    }
    return 0;
}

/* ---- announced files ---------------------------------------------------------------------------------- */

int32_t KELDCOM_CONTAINER_REGISTER_FILE(const uint8_t *fileName, const uint8_t *containerName)
{
    // Both names are limited to a single path component, so an announced name cannot lead out of
    // the container's folder.
    if (!oneComponent(fileName) || !oneComponent(containerName)) {
        note("E2P File not found", text(fileName), -1);
        return 0;
    }
    CP_FSSPEC spec{};
    uint32_t named = 0;
    KELDCOM_DIRSRV_CONTAINER *m = locate(fileName, containerName, &spec, false, &named);
    if (!named) {
        note("E2P Container not found", text(containerName), -1);
        return 0;
    }
    // A container that was found but lacks the file still gives 1; locate has already given the
    // message. 0 is returned for an unusable name or when no container has the name.
    if (m) fileAdded(m, &spec);
    return 1;
}

int32_t KELDCOM_CONTAINER_REGISTER_FILE_EXT(const uint8_t *fileName, const uint8_t *containerName,
                                            const uint8_t *description, uint32_t duration)
{
    if (!description || !oneComponent(fileName) || !oneComponent(containerName)) {
        note("E2P File not found", text(fileName), -1);
        return 0;
    }
    CP_FSSPEC spec{};
    uint32_t named = 0;
    KELDCOM_DIRSRV_CONTAINER *m = locate(fileName, containerName, &spec, true, &named);
    // Here a missing container and a missing file both end with 0, unlike in
    // KELDCOM_CONTAINER_REGISTER_FILE, since all containers of the name have been tried.
    if (!m) {
        note("E2P Container not found", text(containerName), -1);
        return 0;
    }
    NTM_CURS *c = materialsOf(m->containerId);
    const int32_t row = rowOfFile(c, spec.name);
    const uint32_t existing = row >= 0 ? NTM_CURS_RECORD_GET_ID(c, 0, uint32_t(row)) : 0;
    if (c) NTM_CURS_DISPOSE(&c);
    // A file already known only has its material synchronised again. No second clip is made, and
    // the description and duration are not used.
    if (existing) {
        note("External File Changed", text(fileName));
        synchronise(existing, &spec, KELDCOM_CONTAINER_SYNC_CHANGED);
        return 1;
    }
    NTM_CURS *w = NTM_CURS_NEW(KELD_COM_BASE_ID, kMaterials, kCursorFlags, nullptr, nullptr, 0);
    uint32_t id = 0;
    if (w && NTM_CURS_SELECTION_CREATE(w, 1, 1)) {
        NTM_CURS_FIELD_SET_EXTENDED(w, 1, fFile, 0, spec.name, 0, 0);
        NTM_CURS_FIELD_SET_BY_VAL(w, 1, fStatus, 0, KELDCOM_MSTA_READY);
        NTM_CURS_FIELD_SET_BY_VAL(w, 1, fContainer, 0, m->containerId);
        // Read before the insert and set back to 0 if that fails, so one test below covers every
        // way the row can be missing.
        id = NTM_CURS_RECORD_GET_ID(w, 1, 0);
        if (NTM_CURS_SELECTION_INSERT(w, 1) != 1) id = 0;
    }
    if (w) NTM_CURS_DISPOSE(&w);
    if (!id) {
        note("Container material not inserted", text(fileName), -1);
        return 0;
    }
    note("External File Added", text(fileName));
    // A failure to make the clip gives a message only; the material stays and the file counts as
    // registered.
    fileClip(id, description, duration);
    return 1;
}

/* ---- deleting a file -------------------------------------------------------------------------------------- */

int32_t KELDCOM_CONTAINER_DIRSRV_DELETE_ITEM(uint32_t containerId, const uint8_t *fileName)
{
    KELDCOM_DIRSRV_CONTAINER *m = findById(containerId);
    if (!m || !oneComponent(fileName)) return 0;
    if (DIR_SERVER_ITEM *it = DIR_SERVER_OBJECT_FIND_BY_FILENAME(m->object, fileName)) {
        // Preset to failure, so a delete that never fills in a result is not taken for a success.
        int32_t result = DIR_SERVER_FAILED;
        DIR_SERVER_OBJECT_DELETE(m->object, it, &result);
        return result == 0 ? 1 : 0;
    }
    // Reached only for a file the object does not list. With this flag such a file is left on disk
    // and the call still returns 1.
    if (m->flags & KELDCOM_CONTAINER_F_NO_DELETE) return 1;
    KELDCOM_CONTAINER_INFO info{};
    CP_FSSPEC spec{};
    if (KELDCOM_RESOLVE_CONTAINER(0, containerId, &info) && info.kind == KELDCOM_CONTAINER_KIND_FOLDER &&
        KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, fileName, &spec, nullptr, 1) && insideFolder(info, &spec)) {
        // The lock is taken off first, since a locked file might refuse the delete.
        const uint8_t unlocked = 0;
        CP_FS_OBJ_SET_PROPERTY(&spec, CP_FS_OBJ_P_LOCKED, &unlocked, 0, 0);
        static uint32_t sNext;
        const uint32_t job = ++sNext;
        // The name is stored before the delete starts, so the completion finds it whenever it
        // comes, and as a copy, because the caller's text may be gone by then. If the delete
        // cannot start, no completion is expected and the entry is removed.
        sDeleting[job] = text(fileName);
        if (!CP_FS_OBJ_ASYNC_DELETE(&spec, 0, fileDeleteDone, job)) {
            sDeleting.erase(job);
            note("File not deleted", text(fileName), -1);
        }
    }
    // From here on the result is 1 whatever became of the file; the outcome shows only in the
    // messages.
    return 1;
}

KELDCOM_DIRSRV_CONTAINER *KELDCOM_CONTAINER_FIND(uint32_t containerId) { return findById(containerId); }

uint32_t KELDCOM_CONTAINER_COUNT(void) { return uint32_t(sList.size()); }
