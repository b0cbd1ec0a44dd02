/*
 * comaddmat.cpp -- adding materials, references and clip names (comaddmat.h).
 */
#include "engine/comaddmat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/imc.h"
#include "app/matspec.h"
#include "app/swixel.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/container.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "core/types.h"
#include "db/compare.h"
#include "db/cursor.h"
#include "db/cursops.h"
#include "db/trans.h"
#include "engine/comcjob.h"
#include "engine/comclipsrv.h"
#include "engine/comeng.h"
#include "engine/comimc.h"

namespace {

// Finds or creates database rows for added materials, for references to files and for clip names,
// as the work of three transactions. Each of the three entry functions at the end runs one worker
// on the KELDCOM_TRANS and then ends the transaction, whether or not the work succeeded. The
// workers open their cursors with the transaction's number; in each cursor, selection 0 holds the
// rows a query found and selection 1 the new rows until they are inserted. Adding materials and
// choosing a clip name write their results back into the buffers the request came in, so that must
// happen before the end. Rows are looked up before they are made, so repeating a request finds the
// earlier ones.
constexpr uint32_t kMaterials = KELD_COM_T_MATERIAL, kRows = KELD_COM_T_CLIP_MATERIAL, kClips = KELD_COM_T_CLIP,
                   kFiles = CP_FOURCC("MATD"), kLinks = CP_FOURCC("MATL");
// Codes are unique only within their role: 'MATD' names the file table as kFiles and, as fLinked,
// the field of a link row that holds the file's id. 'TO  ' needs its two spaces to make four
// characters.
constexpr uint32_t fName = KELD_COM_F_NAME, fFile = CP_FOURCC("FNAM"), fContainer = CP_FOURCC("MCON"),
                   fFlavour = CP_FOURCC("FLAV"), fStatus = CP_FOURCC("MSTA"), fKind = CP_FOURCC("KIND"),
                   fDuration = CP_FOURCC("DURA"), fTrim = CP_FOURCC("TRIM"), fFlags = CP_FOURCC("FLAG"),
                   fFrom = CP_FOURCC("FROM"), fTo = CP_FOURCC("TO  "), fMaster = CP_FOURCC("MEDI"),
                   fClip = CP_FOURCC("CLIP"), fTrack = CP_FOURCC("TRCK"), fComponent = CP_FOURCC("COMP"),
                   fOffset = CP_FOURCC("OFFS"), fDate = CP_FOURCC("DATE"), fData = CP_FOURCC("DATA"),
                   fLinked = CP_FOURCC("MATD"), fThing = CP_FOURCC("LOCA");
constexpr uint32_t kSelectionSize = 32;
// Names are tested for '#' at size - 4, so a stem must have more than 3 characters before it is
// indexed.
constexpr uint32_t kSuffixSize = 4;   // "#" and three digits

void end(KELDCOM_TRANS *t) { NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, t->number); }

// Only reports: the caller carries on or returns by itself, and the transaction still ends
// normally. info may be null.
void failed(const char *what, const char *info)
{
    CP_CORE_MESSAGEC(what, -1, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

/* ---- add material ---- */

struct Spec {
    KELD_MATERIAL_SPEC s;   // native
    bool first;             // its container and file name did not occur earlier
};

// The specification's name for a new record: its own, else its file name.
const uint8_t *recordName(const KELD_MATERIAL_SPEC &s) { return s.name[0] ? s.name : s.fileName; }

// A new MEDI record for the specification; its id, 0 when not made.
uint32_t newMaterial(NTM_CURS *c, const KELD_MATERIAL_SPEC &s)
{
    // The new row has its id before it is inserted, which lets the master field below refer to the
    // row itself.
    if (!NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    if (!id || id == NTM_NONE) return 0;
    const uint8_t *name = recordName(s);
    // Names start with a length byte, so the size written is the length plus one: a 5-character
    // name takes 6 bytes. At most 63 characters are copied.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, 0, name, std::min<uint32_t>(name[0], 63) + 1u, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fFile, 0, s.fileName, std::min<uint32_t>(s.fileName[0], 63) + 1u, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fContainer, 0, s.containerId);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlavour, 0, s.flavor);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fStatus, 0, s.status);
    // Extended fields are written from an address and a size, so the kind is first narrowed to the
    // two bytes to be stored.
    const uint16_t kind = uint16_t(s.kind);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fKind, 0, &kind, sizeof kind, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDuration, 0, &s.duration, sizeof s.duration, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fTrim, 0, s.trim, kSelectionSize, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlags, 0, s.materialFlags);
    // The end time is the current time plus the material's duration: 90 seconds of material get a
    // 'TO  ' 90 seconds after 'FROM'. Other states leave both fields unset.
    if (s.status == KELDCOM_MSTA_TRANSCODING) {
        CPT now{}, done{};
        CPT_GET(&now);
        done = now;
        CPD length = s.duration;
        CPT_ADD_DURATION(&done, &length);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fFrom, 0, &now, sizeof now, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fTo, 0, &done, sizeof done, 0);
    }
    // With masterId 0 and a new id of 41, the master field becomes 41; a masterId of 12 is stored
    // as 12.
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fMaster, 0, s.masterId ? s.masterId : id);
    // The id counts only once the row is inserted; a failed insert gives 0, which findOrMake
    // reports.
    return NTM_CURS_SELECTION_INSERT(c, 1) ? id : 0;
}

// The record of the specification: found by container and file name, or made.
void findOrMake(NTM_CURS *c, KELD_MATERIAL_SPEC &s)
{
    // The query narrows by container and the loop then compares file names, so equal file names in
    // different containers stay separate materials.
    if (KELDCOM_ROWS_WHERE(c, fContainer, s.containerId)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t file[64] = {};
            NTM_CURS_FIELD_GET(c, 0, fFile, i, file, sizeof file);
            // STR_COMPARE gives 0 for equal names, so a nonzero result moves on to the next row.
            if (STR_COMPARE(file, s.fileName)) continue;
            s.materialId = NTM_CURS_RECORD_GET_ID(c, 0, i);
            // The record's name replaces the requested one, and the caller gets it back in the
            // answer. The stored record itself is not changed by the specification.
            memset(s.name, 0, sizeof s.name);
            NTM_CURS_FIELD_GET(c, 0, fName, i, s.name, sizeof s.name);
            return;
        }
    }
    // Not made: the specification keeps the id it came with.
    if (const uint32_t id = newMaterial(c, s)) s.materialId = id;
    else failed("[COM] A material record was not made", STR_TEXT(s.fileName).c_str());
}

void addComponents(uint32_t transaction, uint32_t clip, const std::vector<Spec> &specs)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(kRows, KELD_COM_TURN{transaction});
    if (!c || !KELDCOM_ROWS_WHERE(c, fClip, clip)) {
        NTM_CURS_DISPOSE(&c);
        return;
    }
    // Points into specs, which must not grow or shrink until the rows are written.
    std::vector<const KELD_MATERIAL_SPEC *> fresh;
    for (const Spec &p : specs) {
        const KELD_MATERIAL_SPEC &s = p.s;
        // The clip is fixed by the query, so material and component decide whether a row is there.
        // The second loop does the same for rows still waiting to be inserted: (7, 1), (7, 2), (7,
        // 1) on a clip without rows gives two new rows, the repeated one with the track of its
        // first occurrence.
        bool there = false;
        for (uint32_t i = 0; !there && i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            there = KELDCOM_ROWS_WORD(c, 0, fMaster, i) == s.materialId &&
                    KELDCOM_ROWS_WORD(c, 0, fComponent, i) == s.component;
        for (const KELD_MATERIAL_SPEC *f : fresh)
            there = there || (f->materialId == s.materialId && f->component == s.component);
        if (!there) fresh.push_back(&s);
    }
    // All new rows go in with one insert; an empty list skips it.
    if (!fresh.empty() && NTM_CURS_SELECTION_CREATE(c, uint32_t(fresh.size()), 1)) {
        for (uint32_t i = 0; i < fresh.size(); i++) {
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fMaster, i, fresh[i]->materialId);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fClip, i, clip);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fTrack, i, fresh[i]->track);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fComponent, i, fresh[i]->component);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fOffset, i, 0);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fTrim, i, 0);
        }
        if (!NTM_CURS_SELECTION_INSERT(c, 1)) failed("[COM] The clip's components were not added", nullptr);
    }
    NTM_CURS_DISPOSE(&c);
}

// A clip for an added material, made in this transaction; its id or 0.
uint32_t newClip(uint32_t transaction, const uint8_t *name)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(kClips, KELD_COM_TURN{transaction});
    // A missing cursor, a failed creation and a failed insert all lead to id 0, so the report and
    // the disposal below serve every case.
    uint32_t id = c && NTM_CURS_SELECTION_CREATE(c, 1, 1) ? NTM_CURS_RECORD_GET_ID(c, 1, 0) : 0;
    if (id && id != NTM_NONE) {
        CPT now{};
        CPT_GET(&now);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, 0, name, std::min<uint32_t>(name[0], 63) + 1u, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlags, 0, KELDCOM_ADDMAT_CLIP_FLAGS);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDate, 0, &now, sizeof now, 0);
        if (!NTM_CURS_SELECTION_INSERT(c, 1)) id = 0;
    } else {
        id = 0;
    }
    if (!id) failed("[COM] A clip for an added material was not made", STR_TEXT(name).c_str());
    NTM_CURS_DISPOSE(&c);
    return id;
}

void queueJobs(KELDCOM_TRANS *t, std::vector<Spec> &specs)
{
    const uint32_t flags = t->flags;
    // New clips need both flags. With KELDCOM_ADDMAT_F_NEW_CLIPS alone no clip is made here,
    // though the job options below are still set.
    const bool clips = (flags & KELDCOM_ADDMAT_F_NEW_CLIPS) && (flags & KELDCOM_ADDMAT_F_ANSWER);
    const uint32_t options = flags & (KELDCOM_ADDMAT_F_NEW_CLIPS | KELDCOM_ADDMAT_F_ATTACH)
                                 ? KELDCOM_CJOB_O_CLIP | KELDCOM_CJOB_O_FORCE
                                 : 0;
    for (Spec &p : specs) {
        // Repeats of an earlier file are skipped, so each distinct file gets one job; so is a
        // specification that still has no record id.
        if (!p.first || !p.s.materialId) continue;
        uint32_t clip = 0;
        if (clips) {
            clip = newClip(t->number, p.s.name[0] ? p.s.name : p.s.fileName);
            // Overwrites the clip id of the request. With several materials the last clip made
            // remains, and that is the one id the answer can carry.
            if (clip) t->thing = clip;
        } else if (flags & KELDCOM_ADDMAT_F_ATTACH) {
            clip = t->thing;
        }
        KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(p.s.materialId, nullptr, 0, options, clip, nullptr);
    }
}

// The materials found or made; false when the materials' cursor could not
// be made (reported) and nothing was.
bool addMaterial(KELDCOM_TRANS *t)
{
    uint8_t *req = t->request.data();
    // The stated count is cut to the whole specifications present: 5 stated with 7760 bytes after
    // the header gives 2, at 3880 bytes each.
    const uint32_t held = uint32_t((t->request.size() - KELDCOM_IMC_ADD_MATERIAL_HEADER) / KELD_MATERIAL_SPEC_SIZE);
    const uint32_t count = std::min<uint32_t>(CORE_GET_BE16(req + offsetof(KELDCOM_ADD_MATERIAL_HEAD, count)), held);
    NTM_CURS *c = KELDCOM_ROWS_NEW(kMaterials, KELD_COM_TURN{t->number});
    if (!c) return false;
    std::vector<Spec> specs(count);
    for (uint32_t n = 0; n < count; n++) {
        Spec &p = specs[n];
        // The specification is copied out and swapped to native order; everything up to the
        // write-back at the end works on these copies, not on the request.
        memcpy(&p.s, req + KELDCOM_IMC_ADD_MATERIAL_HEADER + n * KELD_MATERIAL_SPEC_SIZE, sizeof p.s);
        _KELD_SWXL_MATERIAL(&p.s);
        p.first = true;
        // Earlier specifications already have their ids, so a repeat can take one without another
        // look at the table. For files A, B, a in one container, the third takes the first one's
        // id and stays out of findOrMake. Its name stays as requested.
        for (uint32_t e = 0; p.first && e < n; e++) {
            const KELD_MATERIAL_SPEC &q = specs[e].s;
            if (q.containerId == p.s.containerId && !STR_COMPARE(q.fileName, p.s.fileName)) {
                p.first = false;
                p.s.materialId = q.materialId;
            }
        }
        if (p.first) findOrMake(c, p.s);
    }
    NTM_CURS_DISPOSE(&c);
    // Must come before queueJobs, which may replace t->thing with a new clip; the component rows
    // belong to the clip named in the request.
    if (t->thing && !(t->flags & KELDCOM_ADDMAT_F_NO_COMPONENTS)) addComponents(t->number, t->thing, specs);
    if (t->flags & KELDCOM_ADDMAT_F_JOBS) queueJobs(t, specs);
    // The request's copy carries the ids (and the clip made last) back.
    CORE_PUT_BE32(req, t->thing);
    for (uint32_t n = 0; n < count; n++) {
        // Swaps the copies back to big-endian in place, so the specifications can't be used as
        // native values after this loop.
        _KELD_SWXL_MATERIAL(&specs[n].s);
        memcpy(req + KELDCOM_IMC_ADD_MATERIAL_HEADER + n * KELD_MATERIAL_SPEC_SIZE, &specs[n].s, sizeof specs[n].s);
    }
    return true;
}

/* ---- add reference ---- */

std::string normalPath(const CP_FSSPEC &spec)
{
    // Works on the text of the path, so "/a/x/../b" becomes "/a/b" before any comparison. A failed
    // conversion gives an empty string, which insideAllowed refuses.
    std::string p;
    if (FT_SPEC_TO_PATH(&spec, p)) return std::string();
    return std::filesystem::path(p).lexically_normal().string();
}

// The file lies inside the container's folder, or without one inside the
// volumes root.
bool insideAllowed(const CP_FSSPEC &file, uint32_t container)
{
    std::string root;
    KELDCOM_CONTAINER_INFO info{};
    if (container && KELDCOM_RESOLVE_CONTAINER(0, container, &info) && info.kind == KELDCOM_CONTAINER_KIND_FOLDER &&
        info.url[0])
        root = normalPath(info.folder);
    else
        root = std::filesystem::path(CP_FS_OBJ_OBJURL_VOLUMES_ROOT()).lexically_normal().string();
    const std::string path = normalPath(file);
    if (root.empty() || path.empty()) return false;
    // The closing slash keeps the prefix test to whole folder names: with root "/vol/A/",
    // "/vol/A/f" passes and "/vol/AB/f" does not.
    if (root.back() != '/') root += '/';
    // The path must be longer than the root, so the folder itself is refused as a file.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0;
}

void addReference(KELDCOM_TRANS *t)
{
    auto *r = reinterpret_cast<KELDCOM_NAME_RECORD *>(t->name);
    char address[KELDCOM_ADDRESS_SIZE];
    memcpy(address, r->address, sizeof address);
    // Forces a terminator, since the address is used as a C string from here on.
    address[sizeof address - 1] = 0;
    uint8_t fileName[64] = {};
    memcpy(fileName, r->name, sizeof fileName);
    // With the length held to 63, the length plus one written below stays within the 64-byte
    // buffer.
    fileName[0] = uint8_t(std::min<uint32_t>(fileName[0], 63));
    // The container is read as big-endian from the name record, while t->thing and t->type are
    // used as native values.
    const uint32_t container = CORE_GET_BE32(t->name + offsetof(KELDCOM_NAME_RECORD, container));
    CP_FSSPEC file{};
    // The check comes before any row is touched, so a refused address leaves neither a file row
    // nor a link.
    if (!CP_FS_OBJ_OBJURL_TO_FSPEC(address, &file, 0, 1) || !insideAllowed(file, container)) {
        char info[96];
        snprintf(info, sizeof info, "thing %u, container %u: %.60s", t->thing, container, address);
        CP_CORE_MESSAGEC("[COM] A reference outside its container's folder was refused", -50, info,
                         KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
        return;
    }
    NTM_CURS *files = KELDCOM_ROWS_NEW(kFiles, KELD_COM_TURN{t->number});
    uint32_t fileId = 0;
    if (files && KELDCOM_ROWS_QUERY(files, fFile, fileName, NTM_KEY_EQUAL)) {
        for (uint32_t i = 0; !fileId && i < NTM_CURS_RECORD_COUNT(files, 0); i++) {
            // With a container, file name and container id identify the file. Without one, the
            // same name may occur in many folders, so each stored address is resolved and compared
            // as a file.
            if (container) {
                if (KELDCOM_ROWS_WORD(files, 0, fContainer, i) == container) fileId = NTM_CURS_RECORD_GET_ID(files, 0, i);
                continue;
            }
            char path[KELDCOM_ADDRESS_SIZE] = {};
            // Reading one byte less than the zeroed buffer holds keeps the address terminated.
            NTM_CURS_FIELD_GET(files, 0, fData, i, path, sizeof path - 1);
            CP_FSSPEC there{};
            if (CP_FS_OBJ_OBJURL_TO_FSPEC(path, &there, 0, 1) && CP_FS_OBJ_FSPEC_EQUAL(&there, &file))
                fileId = NTM_CURS_RECORD_GET_ID(files, 0, i);
        }
    }
    if (files && !fileId && NTM_CURS_SELECTION_CREATE(files, 1, 1)) {
        fileId = NTM_CURS_RECORD_GET_ID(files, 1, 0);
        NTM_CURS_FIELD_SET_BY_VAL(files, 1, fContainer, 0, container);
        NTM_CURS_FIELD_SET_EXTENDED(files, 1, fFile, 0, fileName, fileName[0] + 1u, 0);
        NTM_CURS_FIELD_SET_EXTENDED(files, 1, fData, 0, address, uint32_t(strlen(address)) + 1, 0);
        if (!NTM_CURS_SELECTION_INSERT(files, 1)) fileId = 0;
    }
    NTM_CURS_DISPOSE(&files);
    // The link stores this id, so without a file row there is nothing to link to and the work
    // stops here.
    if (!fileId || fileId == NTM_NONE) {
        failed("[COM] The referenced file was not recorded", address);
        return;
    }
    NTM_CURS *links = KELDCOM_ROWS_NEW(kLinks, KELD_COM_TURN{t->number});
    bool there = false;
    if (links && KELDCOM_ROWS_WHERE(links, fLinked, fileId)) {
        // Thing and flavour together decide whether the link exists: the same file may be linked
        // to one thing again under another type, but an identical link is not repeated.
        for (uint32_t i = 0; !there && i < NTM_CURS_RECORD_COUNT(links, 0); i++)
            there = KELDCOM_ROWS_WORD(links, 0, fThing, i) == t->thing &&
                    KELDCOM_ROWS_WORD(links, 0, fFlavour, i) == t->type;
    }
    if (links && !there && NTM_CURS_SELECTION_CREATE(links, 1, 1)) {
        NTM_CURS_FIELD_SET_BY_VAL(links, 1, fThing, 0, t->thing);
        NTM_CURS_FIELD_SET_BY_VAL(links, 1, fFlavour, 0, t->type);
        NTM_CURS_FIELD_SET_BY_VAL(links, 1, fLinked, 0, fileId);
        if (!NTM_CURS_SELECTION_INSERT(links, 1)) failed("[COM] The reference was not recorded", address);
    }
    NTM_CURS_DISPOSE(&links);
}

/* ---- clip name ---- */

void clipName(KELDCOM_TRANS *t)
{
    auto *r = reinterpret_cast<KELDCOM_NAME_RECORD *>(t->name);
    r->name[0] = uint8_t(std::min<uint32_t>(r->name[0], 63));
    const std::string name = STR_TEXT(r->name);
    std::string stem = name;
    // Removes the last four characters when the first of them is '#', so that the query finds the
    // whole numbered family: "Take#002" searches for names beginning with "Take", which brings in
    // "Take", "Take#001" and "Take#002" itself.
    if (stem.size() > 3 && stem[stem.size() - kSuffixSize] == '#') stem.resize(stem.size() - kSuffixSize);
    uint8_t key[64];
    STR_SET_TEXT(key, stem, 63);
    NTM_CURS *c = KELDCOM_ROWS_NEW(kClips, KELD_COM_TURN{t->number});
    std::vector<std::string> taken;
    if (c && KELDCOM_ROWS_QUERY(c, fName, key, NTM_KEY_BEGINS)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t text[64] = {};
            NTM_CURS_FIELD_GET(c, 0, fName, i, text, sizeof text);
            taken.push_back(STR_TEXT(text));
        }
    }
    NTM_CURS_DISPOSE(&c);
    // Cleared only after the old name has been copied to a string, so no characters of a longer
    // old name remain behind the new one.
    memset(r->name, 0, sizeof r->name);
    STR_SET_TEXT(r->name, KELDCOM_CLIP_NAME_FREE(name, taken), 63);
}

bool sameName(const std::string &a, const std::string &b)
{
    // STR_COMPARE takes strings with a length byte, hence the conversion; 255 is the longest such
    // a byte can describe.
    uint8_t pa[256], pb[256];
    STR_SET_TEXT(pa, a, 255);
    STR_SET_TEXT(pb, b, 255);
    return STR_COMPARE(pa, pb) == 0;
}

bool takenBy(const std::string &candidate, const std::vector<std::string> &taken)
{
    return std::any_of(taken.begin(), taken.end(), [&](const std::string &s) { return sameName(s, candidate); });
}

}  // namespace

std::string KELDCOM_CLIP_NAME_FREE(const std::string &name, const std::vector<std::string> &taken)
{
    // A free name is returned untouched, even if it already ends in a number.
    if (!takenBy(name, taken)) return name;
    std::string stem = name;
    // Drops the old number so that suffixes don't pile up: a taken "Take#007" becomes "Take#001"
    // if that is free, not "Take#007#001".
    if (stem.size() > 3 && stem[stem.size() - kSuffixSize] == '#') stem.resize(stem.size() - kSuffixSize);
    // Needs no upper limit: each number gives a different candidate and taken is finite, so one is
    // free at some point. From 1000 on the suffix grows to five characters and the stem is cut one
    // shorter to make room.
    for (uint32_t n = 1;; n++) {
        char suffix[16];
        const int len = snprintf(suffix, sizeof suffix, "#%03u", n);
        // Name and suffix keep within the record's 63 characters.
        const std::string candidate = stem.substr(0, KELDCOM_NAME_MAX - uint32_t(len)) + suffix;
        if (!takenBy(candidate, taken)) return candidate;
    }
}

void _KELDCOM_ADD_MATERIAL_TRNS(KELDCOM_TRANS *t)
{
    // False means that the materials' cursor was not made, and then no event is sent. Without new
    // clips t->thing is still the clip of the request, so the event names the right one.
    const bool added = addMaterial(t);
    // Attached to the request's clip without new clips: its stations hear of it.
    if (added && !(t->flags & KELDCOM_ADDMAT_F_NEW_CLIPS) && (t->flags & KELDCOM_ADDMAT_F_ATTACH) && t->thing) {
        uint8_t event[KELDCOM_EVENT_CLIP_SIZE] = {};
        CORE_PUT_BE32(event, t->thing);
        KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_MATERIAL_ADDED, event, sizeof event, 0);
    }
    end(t);
}

void _KELDCOM_ADD_REFERENCE_TRNS(KELDCOM_TRANS *t)
{
    addReference(t);
    // Runs after a refusal or a failed insert too, since addReference returns nothing and reports
    // its own errors.
    end(t);
}

void _KELDCOM_CLIP_NAME_TRNS(KELDCOM_TRANS *t)
{
    clipName(t);
    end(t);
}
