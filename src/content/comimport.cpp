/*
 * comimport.cpp -- import from removable media and folder containers
 * (comimport.h).
 *
 * The import runs in steps, each finished before the next begins:
 *  (1) the container: found by name and flavour, then by tape number, and
 *      read back; or made (with its barcode for a tape and its tape number
 *      as property "TNUM");
 *  (2) the materials, in two passes: the items with a material id are
 *      modified together, then those without are inserted together with
 *      fresh ids (written back, the item marked as having a new material);
 *  (3) the clips, one at a time, again those with an id first: the record
 *      is written before anything refers to it, then its creator, its
 *      "DESC" and "MORI" properties; a new clip, or one whose material is
 *      new, gets one 'COME' row per component mapping of the flavour and
 *      is filed into its bin.
 * A step that fails ends the import: the container and the materials may
 * then be there without clips.
 */
#include "content/comimport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "content/clipres.h"
#include "content/comhooks.h"
#include "content/comids.h"
#include "content/container.h"
#include "content/dirsetup.h"
#include "content/matorigin.h"
#include "content/projreq.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/types.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"

// Brings a tape, a CD or a folder into the content base as records. For removable media one call
// runs container, materials and clips in that order, because the later records store ids that the
// earlier steps produce. Those ids travel back through the caller's own info and items, so both
// are input and output. The created flags tell the clip step which items got a new material. The
// handler table is zero at start, and fileIntoBin tests its entry before calling it. A folder
// takes a separate, shorter path that writes one container record and nothing else.
KELDCOM_IMPORT_HANDLERS gKELDCOM_IMPORT_HANDLERS;

namespace {

constexpr const char *kTag = "[IMPORT]";

// The parameter type accepts exactly four characters plus the terminator, so shorter codes must be
// padded with blanks, as in "TO  " and "ANY "; a three-letter literal does not compile.
constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kContainers = F("MCON"), kMaterials = F("MEDI"), kClips = F("CLIP"), kRows = F("COME"),
                   kBins = F("PBIN"), kMappings = F("COTR"), kResourceBase = F("KLDR");
enum : uint32_t {
    fName = F("NAME"),
    fDesc = F("DESC"),
    fDuration = F("DURA"),
    fFlavour = F("FLAV"),
    fLocation = F("LOCA"),
    fKind = F("KIND"),
    fFree = F("FREE"),
    fBarcode = F("MREF"),
    fContainer = F("MCON"),
    fStatus = F("MSTA"),
    fSize = F("SIZE"),
    fDate = F("DATE"),
    fTrim = F("TRIM"),
    fMaterial = F("MEDI"),
    fNumber = F("NUMB"),
    fOffset = F("OFFS"),
    fFrom = F("FROM"),
    fTo = F("TO  "),
    fFlags = F("FLAG"),
    fClip = F("CLIP"),
    fTrack = F("TRCK"),
    fComponent = F("COMP"),
    fProject = F("PROJ"),
    fData = F("DATA"),
};
// Lower case matters: these tag the owner of a property or a bin item and are different numbers
// from the record types 'CLIP' and 'MCON' above.
constexpr uint32_t kClipThing = F("clip"), kContainerThing = F("mcon");
constexpr uint32_t kPropTapeNumber = F("TNUM"), kPropDesc = F("DESC"), kPropOrigin = F("MORI");
constexpr uint32_t kKindString = F("STRG"), kKindText = F("TEXT"), kKindOrigin = F("MORI");
constexpr uint32_t kAnyFlavour = F("ANY ");

// Raw layout, no echoes of our own writes.
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;

// The barcode's name part: padded with blanks to 24, then 10 zero bytes.
constexpr uint32_t kBarcodePad = 24, kBarcodeTail = 10, kBarcodeKind = 4;

// The number is whatever identifies the trouble at the call: usually a record id, but 0 or the
// folder's flags where there is no id yet.
void report(const char *what, uint32_t value)
{
    char info[64];
    snprintf(info, sizeof info, "%s %u", kTag, value);
    CP_CORE_ERRORC(what, -1, info);
}

// A cursor that goes with the scope (unless something disposed of it).
struct Cursor {
    NTM_CURS *c;
    explicit Cursor(NTM_CURS *cursor) : c(cursor) {}
    ~Cursor()
    {
        // The existence test comes first because the engine may already have disposed of the
        // cursor; a bare null check would dispose of it twice.
        if (c && _NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
    }
    // Two copies would both dispose of the same cursor, so copying is ruled out.
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;
    // A handle that is not null but whose cursor is gone also counts as false.
    explicit operator bool() const { return c && _NTM_CURS_EXISTS(c); }
};

// Setters on row i of the selection; each answers whether it was set.
bool setWord(NTM_CURS *c, uint32_t i, uint32_t field, uint32_t v)
{
    // Side 1 of a cursor holds the rows being prepared, and the setters and the new ids use it;
    // the rows read from the base (mappings, bin) are taken from side 0. Mixing the two up reads
    // or sets the wrong rows.
    return NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, i, v) != 0;
}
bool setBytes(NTM_CURS *c, uint32_t i, uint32_t field, const void *p, uint32_t n)
{
    return NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, i, p, n, 0) != 0;
}
// A length-prefixed string, cut to the field's max characters.
bool setText(NTM_CURS *c, uint32_t i, uint32_t field, const uint8_t *s, uint32_t max)
{
    uint8_t t[256] = {};
    // The prefix is cut along with the text so that the two agree: a 70-character name with max 63
    // is stored as 64 bytes, the first of them 63.
    t[0] = uint8_t(std::min<uint32_t>(s[0], max));
    memcpy(t + 1, s + 1, t[0]);
    return setBytes(c, i, field, t, t[0] + 1u);
}

// The setters only fill the selection; this call hands it to the base. Callers therefore test
// their setters first and do not write a half-filled row.
bool write(NTM_CURS *c, bool insert, uint32_t option)
{
    return (insert ? NTM_CURS_SELECTION_INSERT(c, int32_t(option)) : NTM_CURS_SELECTION_MODIFY(c, int32_t(option))) !=
           0;
}

// A material's name: the item's, cut to 58 characters, then its ending.
void materialName(const uint8_t *itemName, uint32_t flavour, uint8_t *out)
{
    const char *ending = flavour == KELDCOM_FLAVOUR_CD ? ".cda" : ".tape";
    // The cut leaves room for the ending: 58 characters plus ".tape" make 63, which with the
    // length byte just fills the caller's 64-byte buffer. "Song" on a CD becomes "Song.cda",
    // length 8. The ending also follows the flavour alone, so whatever is not a CD gets ".tape".
    const uint32_t n = std::min<uint32_t>(itemName[0], KELDCOM_IMPORT_NAME_MAX);
    memcpy(out + 1, itemName + 1, n);
    memcpy(out + 1 + n, ending, strlen(ending));
    out[0] = uint8_t(n + strlen(ending));
}

void putTime(uint8_t *p, SMPTERec t)
{
    p[0] = t.hours;
    p[1] = t.minutes;
    p[2] = t.seconds;
    p[3] = t.frames;
}

/* ---- (1) the container ---- */

bool makeContainer(CLS_CLIENT *conn, KELDCOM_CONTAINER_INFO *info, uint32_t option)
{
    Cursor c(NTM_CURS_NEW(KELD_COM_BASE_ID, kContainers, kCursorFlags, conn, nullptr, 0));
    if (!c || !NTM_CURS_SELECTION_CREATE(c.c, 1, 1)) {
        report("No new container for the medium", 0);
        return false;
    }
    // The new row has its id as soon as the selection is created, so it can be kept for the
    // reports and the property before the insert.
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c.c, 1, 0);
    // A caller that leaves the kind at 0 gets a tape, and with it a barcode.
    const uint16_t kind = info->kind ? info->kind : uint16_t(KELDCOM_CONTAINER_KIND_TAPE);
    // The chain stops at the first field that is refused, and then nothing is written.
    bool ok = setText(c.c, 0, fName, info->name, 63) && setText(c.c, 0, fDesc, info->description, 63) &&
              setBytes(c.c, 0, fDuration, &info->duration, sizeof info->duration) &&
              setWord(c.c, 0, fFlavour, info->flavor) && setWord(c.c, 0, fLocation, info->location) &&
              setWord(c.c, 0, fKind, kind) && setWord(c.c, 0, fFree, 0);
    if (ok && kind == KELDCOM_CONTAINER_KIND_TAPE) {
        uint8_t barcode[KELDCOM_BARCODE_SIZE];
        _KELDCOM_IMPORT_BARCODE(info->name, barcode);
        ok = setBytes(c.c, 0, fBarcode, barcode, sizeof barcode);
    }
    if (!ok || !write(c.c, true, option)) {
        report("The medium's container was not written", id);
        return false;
    }
    // The caller's info is touched only after the insert succeeded, so a failure does not leave it
    // naming a container that was never written.
    info->id = id;
    info->kind = kind;
    if (info->tapeNumber[0]) {
        // The copy is bounded by the array and its prefix cut to match, so a length byte larger
        // than the field cannot make the property run past it. The property needs the container's
        // id, hence its place after the insert; its result is not tested, so a container without
        // it still counts as made.
        uint8_t number[sizeof info->tapeNumber] = {};
        memcpy(number, info->tapeNumber, std::min<size_t>(info->tapeNumber[0] + 1u, sizeof number));
        number[0] = uint8_t(std::min<size_t>(number[0], sizeof number - 1));
        KELD_COM_PROP_SET_EXT(id, kContainerThing, number, number[0] + 1u, kPropTapeNumber, nullptr, 0, nullptr, 0, 0,
                              kKindString);
    }
    return true;
}

bool container(CLS_CLIENT *conn, KELDCOM_CONTAINER_INFO *info, uint32_t option)
{
    uint32_t id = info->id;
    // An id given by the caller skips both searches. The tape number is tried only when the name
    // finds nothing and the number is not empty.
    if (!id) {
        id = KELDCOM_FIND_CONTAINER_BY_NAME(0, info->name, info->flavor);
        if (!id && info->tapeNumber[0]) id = KELDCOM_FIND_CONTAINER_BY_NUMBER(1, info->tapeNumber);
        if (!id) return makeContainer(conn, info, option);
    }
    // Found or given: its stored description replaces the caller's.
    KELDCOM_CONTAINER_INFO stored;
    if (!KELDCOM_RESOLVE_CONTAINER(0, id, &stored)) {
        report("The medium's container is not there", id);
        return false;
    }
    *info = stored;
    // From here on the stored name, tape number and flavour apply, not the caller's. The flavour
    // decides the materials' endings and which component mappings the clips get. An existing
    // container is only read here, so a name changed by the caller is not saved.
    return true;
}

/* ---- (2) the materials ---- */

bool materials(CLS_CLIENT *conn, const KELDCOM_CONTAINER_INFO *info, KELDCOM_IMPORT_ITEM *items, uint32_t count,
               const CPT &now, uint32_t option, std::vector<uint8_t> &created)
{
    Cursor c(NTM_CURS_NEW(KELD_COM_BASE_ID, kMaterials, kCursorFlags, conn, nullptr, 0));
    if (!c) {
        report("No cursor on the materials", info->id);
        return false;
    }
    // Modifying must come first. The insert pass writes new ids into the items, so in the other
    // order the modify pass would pick the same items up again.
    for (const bool insert : {false, true}) {
        // Row k of the selection belongs to items[pass[k]]. With material ids 7, 0, 9, 0 the
        // modify pass holds items 0 and 2 and the insert pass items 1 and 3, so row 1 of the
        // second pass is item 3.
        std::vector<uint32_t> pass;
        for (uint32_t i = 0; i < count; i++)
            if ((items[i].materialId == 0) == insert) pass.push_back(i);
        if (pass.empty()) continue;
        // One cursor serves both passes; the rows of the first have to go before the second builds
        // its own.
        NTM_CURS_DATA_DISPOSE(c.c, 1);
        bool ok = NTM_CURS_SELECTION_CREATE(c.c, uint32_t(pass.size()), insert) != 0;
        for (uint32_t k = 0; ok && k < pass.size(); k++) {
            const KELDCOM_IMPORT_ITEM &it = items[pass[k]];
            // A new row already carries its id, while a modified one is addressed by the item's
            // id. Either way the id goes into the record header and into the 'MEDI' field.
            const uint32_t id = insert ? NTM_CURS_RECORD_GET_ID(c.c, 1, k) : it.materialId;
            // The size stays eight zero bytes: nothing here measures the medium.
            uint8_t name[64] = {}, trim[KELDCOM_IMPORT_TRIM_SIZE] = {}, size[8] = {};
            materialName(it.name, info->flavor, name);
            putTime(trim, it.in);
            putTime(trim + 4, it.out);
            const CPD duration = _KELDCOM_IMPORT_ITEMDURATION(&it);
            ok = setWord(c.c, k, NTM_HEADER_ID, id) && setWord(c.c, k, fMaterial, id) &&
                 setBytes(c.c, k, fName, name, name[0] + 1u) && setWord(c.c, k, fContainer, info->id) &&
                 setWord(c.c, k, fFlavour, info->flavor) && setWord(c.c, k, fStatus, KELDCOM_IMPORT_MSTA) &&
                 setBytes(c.c, k, fSize, size, sizeof size) && setWord(c.c, k, fKind, KELDCOM_IMPORT_MATERIAL_KIND) &&
                 setBytes(c.c, k, fDate, &now, sizeof now) && setBytes(c.c, k, fDuration, &duration, sizeof duration) &&
                 setBytes(c.c, k, fTrim, trim, sizeof trim);
        }
        // The pass is written with a single call after its rows are complete, so one refused field
        // keeps the whole pass from being written. Materials of an earlier pass stay in the base.
        if (!ok || !write(c.c, insert, option)) {
            report(insert ? "The new materials were not inserted" : "The materials were not modified", info->id);
            return false;
        }
        if (!insert) continue;
        for (uint32_t k = 0; k < pass.size(); k++) {
            // Ids go back to the caller only once the insert went through. Calling again with the
            // same items then modifies these materials instead of adding more.
            items[pass[k]].materialId = NTM_CURS_RECORD_GET_ID(c.c, 1, k);
            created[pass[k]] = 1;
        }
    }
    return true;
}

/* ---- (3) the clips ---- */

// One 'COME' row per mapping of the flavour.
bool components(NTM_CURS *rows, NTM_CURS *maps, const KELDCOM_IMPORT_ITEM &it, uint32_t option)
{
    const uint32_t n = NTM_CURS_RECORD_COUNT(maps, 0);
    // A flavour without mappings is no error; the clip simply gets no component rows.
    if (!n) return true;
    // The row cursor is shared by the clips of the import, so the previous clip's rows are dropped
    // before this one's are built.
    NTM_CURS_DATA_DISPOSE(rows, 1);
    bool ok = NTM_CURS_SELECTION_CREATE(rows, n, 1) != 0;
    for (uint32_t j = 0; ok && j < n; j++) {
        uint32_t track = 0, component = 0;
        NTM_CURS_FIELD_GET(maps, 0, fTrack, j, &track, sizeof track);
        NTM_CURS_FIELD_GET(maps, 0, fComponent, j, &component, sizeof component);
        ok = setWord(rows, j, fClip, it.clipId) && setWord(rows, j, fMaterial, it.materialId) &&
             setWord(rows, j, fTrack, track) && setWord(rows, j, fComponent, component);
    }
    if (ok && write(rows, true, option)) return true;
    report("The clip's components were not inserted", it.clipId);
    return false;
}

// The clip into its bin: by the project server where it runs here, else by
// a quick item add to the bin's project. Failures are reported only.
void fileIntoBin(CLS_CLIENT *conn, uint32_t bin, uint32_t clip)
{
    // Bin 0 means the clip is not to be filed.
    if (!bin) return;
    // A non-zero answer ends the matter. A missing handler and a zero answer both lead to the way
    // through the bin's project.
    if (gKELDCOM_IMPORT_HANDLERS.binItemAdd && gKELDCOM_IMPORT_HANDLERS.binItemAdd(bin, clip, kClipThing)) return;
    uint32_t project = 0;
    Cursor b(NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kBins, conn, bin, NTM_CURS_F_RAW));
    if (b && NTM_CURS_RECORD_COUNT(b.c, 0)) NTM_CURS_FIELD_GET(b.c, 0, fProject, 0, &project, sizeof project);
    // The project stays 0 when the bin has no record, so this one test covers a missing bin as
    // well as one without a project.
    if (!project) {
        report("The clip's bin is not there", bin);
        return;
    }
    if (!KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(project, bin, nullptr, clip, kClipThing, 0, 0, 0))
        report("The clip was not filed into its bin", clip);
}

// What the clips of one import have in common. clips() fills the origin's texts once; clip()
// copies the block and adds the item's own times.
struct ClipStep {
    CLS_CLIENT *conn;
    const KELDACM_CLIENT_INFO *client;
    uint8_t origin[KELD_PROP_MORI_SIZE];
    CPT now;
    uint32_t option;
};

// Writes one item's clip and what hangs on it. False ends the import, and it comes only from the
// record itself or its component rows; the results of the properties, the creator and the filing
// are not looked at.
bool clip(const ClipStep &s, NTM_CURS *c, NTM_CURS *rows, NTM_CURS *maps, KELDCOM_IMPORT_ITEM &it, bool insert,
          bool newMaterial)
{
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_SELECTION_CREATE(c, 1, insert)) {
        report("No new clip for an item", it.materialId);
        return false;
    }
    const uint32_t id = insert ? NTM_CURS_RECORD_GET_ID(c, 1, 0) : it.clipId;
    const CPD duration = _KELDCOM_IMPORT_ITEMDURATION(&it);
    // An empty number is passed over, so the field is not set to an empty string.
    bool ok = setWord(c, 0, NTM_HEADER_ID, id) && setWord(c, 0, fMaterial, it.materialId) &&
              setText(c, 0, fName, it.name, 63) && setBytes(c, 0, fDate, &s.now, sizeof s.now) &&
              (!it.number[0] || setText(c, 0, fNumber, it.number, 15)) &&
              setBytes(c, 0, fDuration, &duration, sizeof duration) &&
              setBytes(c, 0, fOffset, &duration, sizeof duration) && setWord(c, 0, fFrom, 0) &&
              setWord(c, 0, fTo, 0) && setWord(c, 0, fKind, KELDCOM_IMPORT_CLIP_KIND) &&
              setWord(c, 0, fFlags, KELDCOM_IMPORT_CLIP_FLAGS);
    if (!ok || !write(c, insert, s.option)) {
        report(insert ? "A new clip was not inserted" : "A clip was not modified", id);
        return false;
    }
    // Set only after the write, because the properties, the component rows and the bin entry below
    // refer to this id.
    it.clipId = id;
    if (it.description[0]) {
        // The description is turned from a length-prefixed into a zero-terminated string, and the
        // terminator is counted in the property's size. 255 characters, the most a length byte can
        // give, just fit.
        char text[256];
        memcpy(text, it.description + 1, it.description[0]);
        text[it.description[0]] = 0;
        KELD_COM_PROP_SET_EXT(id, kClipThing, text, it.description[0] + 1u, kPropDesc, nullptr, 0, nullptr, 0, 0,
                              kKindText);
    }
    KELDCOM_CLIP_SET_CREATOR(id, s.client ? s.client->userName : nullptr);
    uint8_t origin[KELD_PROP_MORI_SIZE];
    // The shared block is copied so that one item's in and out times do not end up in the template
    // for the next.
    memcpy(origin, s.origin, sizeof origin);
    putTime(origin + KELD_PROP_MORI_IN, it.in);
    putTime(origin + KELD_PROP_MORI_OUT, it.out);
    KELD_COM_PROP_SET_EXT(id, kClipThing, origin, sizeof origin, kPropOrigin, nullptr, 0, nullptr, 0, 0, kKindOrigin);
    // A modified clip on a material that already existed keeps its components and its bin as they
    // are. A modified clip whose material was just created goes on, since it needs rows that name
    // the new material.
    if (!insert && !newMaterial) return true;
    // Without a mapping cursor the rows are skipped and the clip is still filed; rows that fail to
    // insert end the import before the filing.
    if (maps && !components(rows, maps, it, s.option)) return false;
    fileIntoBin(s.conn, it.binId, id);
    return true;
}

bool clips(ClipStep &s, const KELDCOM_CONTAINER_INFO *info, KELDCOM_IMPORT_ITEM *items, uint32_t count,
           const std::vector<uint8_t> &created)
{
    // The origin's texts: the container's name and tape number as read back.
    memset(s.origin, 0, sizeof s.origin);
    // The texts are copied as whole fields, length byte included.
    memcpy(s.origin + KELD_PROP_MORI_TEXT1, info->name, sizeof info->name);
    memcpy(s.origin + KELD_PROP_MORI_TEXT2, info->tapeNumber, sizeof info->tapeNumber);
    const uint32_t flavour = info->flavor;
    // The mappings live in the resource base, which has a connection of its own. They are selected
    // by flavour once and reused for each clip.
    CLS_CLIENT *resources = KELDACM_CLIENT_CONNECTION(s.client, KELDACM_CONN_RESOURCE);
    Cursor maps(NTM_CURS_NEW_BY_FIELD(kResourceBase, kMappings, resources, fFlavour, &flavour, kCursorFlags));
    Cursor rows(NTM_CURS_NEW(KELD_COM_BASE_ID, kRows, kCursorFlags, s.conn, nullptr, 0));
    Cursor c(NTM_CURS_NEW(KELD_COM_BASE_ID, kClips, kCursorFlags, s.conn, nullptr, 0));
    // Only these two cursors are required; a missing mapping cursor is let through and clip() then
    // leaves the rows out.
    if (!c || !rows) {
        report("No cursor on the clips or their components", info->id);
        return false;
    }
    // Clips with an id go first for the same reason as the materials: an inserted clip gets its id
    // written into the item and would otherwise match the second pass too.
    for (const bool insert : {false, true}) {
        for (uint32_t i = 0; i < count; i++) {
            if ((items[i].clipId == 0) != insert) continue;
            if (!clip(s, c.c, rows.c, maps ? maps.c : nullptr, items[i], insert, created[i] != 0)) return false;
        }
    }
    return true;
}

}  // namespace

/* ---- public ------------------------------------------------------------------------------- */

CPD _KELDCOM_IMPORT_ITEMDURATION(const KELDCOM_IMPORT_ITEM *item)
{
    const uint32_t in = SMPTE_TIME2FRAMES(&item->in), out = SMPTE_TIME2FRAMES(&item->out);
    // The difference is taken in frames, since hours, minutes, seconds and frames cannot be
    // subtracted one by one. The smaller count is taken from the larger because both are unsigned:
    // in at 10 seconds and out at 4 gives 6 seconds, the same as the other way round, not a huge
    // wrapped number.
    const SMPTERec t = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(in > out ? in - out : out - in));
    CPD d{};
    d.frames = t.frames;
    d.seconds = t.seconds;
    d.minutes = t.minutes;
    d.hours = t.hours;
    return d;
}

void _KELDCOM_IMPORT_BARCODE(const uint8_t *name, uint8_t *barcode)
{
    // The zeros set here also serve as the ten-byte tail, which is counted at the end but not
    // written separately.
    memset(barcode, 0, KELDCOM_BARCODE_SIZE);
    CORE_PUT_BE16(barcode + kBarcodeKind, uint16_t(KELDCOM_CONTAINER_KIND_TAPE));
    // The name keeps what fits before the tail (63 characters at most).
    const uint32_t room = KELDCOM_BARCODE_SIZE - KELDCOM_BARCODE_DATA - kBarcodeTail;
    // The room is 108 - 7 - 10 = 91 bytes, so the limit of 63 is the one that bites.
    const uint32_t n = std::min<uint32_t>(name ? name[0] : 0, std::min<uint32_t>(room, 63));
    uint8_t *data = barcode + KELDCOM_BARCODE_DATA;
    memcpy(data, name + 1, n);
    // "Tape1" gets 19 blanks to reach 24 and a count of 34. A 40-character name gets no blanks and
    // a count of 50. The largest count is 73, which ends at byte 80 of 108.
    const uint32_t padded = std::max(n, kBarcodePad);
    memset(data + n, ' ', padded - n);
    barcode[KELDCOM_BARCODE_COUNT] = uint8_t(padded + kBarcodeTail);
}

// Answers 1 only when the three steps went through. After a 0, the ids already written into info
// and items show how far it came.
int32_t KELDCOM_IMPORT_REMOVABLE_MEDIA(const KELDACM_CLIENT_INFO *client, KELDCOM_CONTAINER_INFO *info,
                                       KELDCOM_IMPORT_ITEM *items, uint32_t count, uint32_t option)
{
    if (!info || !items || !count) return 0;
    // Without a client the current session's info is used, for the connections and for the clips'
    // creator.
    if (!client) client = KELDCLM_GET_CURRENT_INFO();
    CLS_CLIENT *conn = KELDACM_CLIENT_CONNECTION(client, KELDACM_CONN_CONTENT);
    if (!container(conn, info, option)) return 0;
    ClipStep s{};
    s.conn = conn;
    s.client = client;
    s.option = option;
    // The time is taken once, so the materials and clips of one import carry the same date.
    CPT_GET(&s.now);
    // One flag per item, in the order of items; materials() sets them and clips() reads them.
    std::vector<uint8_t> created(count, 0);
    if (!materials(conn, info, items, count, s.now, option, created)) return 0;
    return clips(s, info, items, count, created) ? 1 : 0;
}

int32_t KELDCOM_ADD_FILE_CONTAINER(const char *path, const uint8_t *name, uint32_t flags)
{
    if (!path) return 0;
    CLS_CLIENT *conn = KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_CONTENT);
    Cursor c(NTM_CURS_NEW(KELD_COM_BASE_ID, kContainers, kCursorFlags, conn, nullptr, 0));
    if (!c || !NTM_CURS_SELECTION_CREATE(c.c, 1, 1)) {
        report("No new container for a folder", flags);
        return 0;
    }
    std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE);
    DIR_SERVER_OBJECT_SETUP_INIT(setup.data(), DIR_SERVER_KIND_FOLDER);
    memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, path, DIR_SERVER_SETUP_FOLDER_SIZE);
    // The name is optional: when it is null or empty, its setter is skipped and the field stays as
    // the new row has it. The other fields must be accepted or nothing is written.
    const bool ok = (!name || !name[0] || setText(c.c, 0, fName, name, 63)) &&
                    setBytes(c.c, 0, fData, setup.data(), uint32_t(setup.size())) &&
                    setWord(c.c, 0, fFlavour, kAnyFlavour) && setWord(c.c, 0, fLocation, 0) &&
                    setWord(c.c, 0, fKind, KELDCOM_CONTAINER_KIND_FOLDER) &&
                    setWord(c.c, 0, fFlags, flags | KELDCOM_FILE_CONTAINER_FLAG);
    // The write option is fixed at 1 here, whereas the media import passes on its caller's.
    if (ok && write(c.c, true, 1)) return 1;
    report("The folder's container was not written", NTM_CURS_RECORD_GET_ID(c.c, 1, 0));
    return 0;
}

int32_t KELDCOM_IMPORT_CONVERT_TO_MP3(const CP_FSSPEC *) { return 0; }
