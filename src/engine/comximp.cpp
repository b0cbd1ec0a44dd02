/*
 * comximp.cpp -- the XML import document (comximp.h).
 *
 * A clip is imported in these steps: its origin, visual settings and
 * sub-clip option; its keys; finding it (id, playout id, number, name);
 * deleting it, or editing or making it (texts, durations and trims,
 * date); its material by container and file name; the material's visual
 * settings or a sub-clip's copied components; its flags and the write;
 * its bin; properties; markers; the origin property 5 s later; attaching
 * the material; its sub-clips; and the removal of sub-clips the document
 * no longer names.
 */
#include "engine/comximp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "comm/xmlparse.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/dirsetup.h"
#include "content/markerobj.h"
#include "content/matorigin.h"
#include "content/projreq.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "engine/comdb.h"
#include "engine/comeng.h"

namespace {

// Taking a reference to five chars means that only a literal of exactly four letters compiles, so
// shorter codes such as "TO  " must be padded with blanks.
constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kClips = F("CLIP"), kMaterials = F("MEDI"), kContainers = F("MCON"), kRows = F("COME");
enum : uint32_t {
    fName = F("NAME"), fNumber = F("NUMB"), fPlayoutId = F("IDXx"), fDuration = F("DURA"), fMaxDuration = F("OFFS"),
    fTrimIn = F("FROM"), fTrimOut = F("TO  "), fDate = F("DATE"), fFlags = F("FLAG"), fFile = F("FNAM"),
    fContainer = F("MCON"), fDesc = F("DESC"), fKind = F("KIND"), fFlavour = F("FLAV"), fData = F("DATA"),
    fClip = F("CLIP"),
};
constexpr uint32_t kThingClip = F("clip"), kThingMaterial = F("mate");
constexpr uint32_t kPropVisual = F("VISS"), kKindVisual = F("VISE"), kPropOrigin = F("MORI"), kKindOrigin = F("MORI");
constexpr uint32_t kKindText = F("TEXT"), kAnyFlavour = F("ANY ");
constexpr uint32_t kPropertyOption = 0xC00;       // a free text property made by name
constexpr uint32_t kDeleteWithMaterials = 0x108;  // the clip, its materials and their files
constexpr uint32_t kDeleteClipAlone = 0;
constexpr uint32_t kAttachOption = 4;
constexpr uint32_t kMarkerType = 1;
constexpr uint32_t kMaxRating = 5;
constexpr uint16_t kFolderKind = 3;
// A remark of 63 characters plus its length byte fills the 64-byte buffer in addMarkers. Fifteen
// hexadecimal digits are 60 bits, which lets hexId add up a whole id before it checks the range.
constexpr size_t kNameMax = 255, kMarkerTcMax = 15, kRemarkMax = 63, kIdDigits = 15;

/* ---- small things ---- */

void warn(const char *text, const char *document) { KELDCOM_XIMP_LOG(text, document, 0); }

// A missing element and an empty one both give "". Where the difference matters (pathurl,
// duration, date, a property's value) the callers fetch the node itself and test that.
std::string child(const XML_NODE *n, const char *name) { return KELDCOM_XIMP_TEXT(KELDCOM_XIMP_CHILD(n, name)); }

bool sameIgnoringCase(const std::string &a, const char *b)
{
    // Lengths are compared first, so the loop can index both texts without a bound check. The
    // casts to uint8_t are needed because tolower is undefined for negative chars.
    const size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (tolower(uint8_t(a[i])) != tolower(uint8_t(b[i]))) return false;
    return true;
}

// Up to 15 upper-case hexadecimal digits; 0 and a warning otherwise (an
// empty text is simply 0). Ids are 32-bit: a larger value is invalid too.
uint32_t hexId(const std::string &s, const char *warning, const char *document)
{
    if (s.empty()) return 0;
    uint64_t v = 0;
    // The length test comes before the loop so that v can't wrap round in 64 bits and slip under
    // the 32-bit check below. "1A" gives 1 * 16 + 10 = 26; "1a" is refused, since lower-case
    // digits aren't taken.
    bool ok = s.size() <= kIdDigits;
    for (size_t i = 0; ok && i < s.size(); i++) {
        const char c = s[i];
        if (c >= '0' && c <= '9') v = v * 16 + uint64_t(c - '0');
        else if (c >= 'A' && c <= 'F') v = v * 16 + uint64_t(c - 'A' + 10);
        else ok = false;
    }
    if (!ok || v > 0xFFFFFFFFu) {
        warn(warning, document);
        return 0;
    }
    return uint32_t(v);
}

// The result is a length byte followed by the text, so out must have room for max + 1 bytes.
void pascal(const std::string &s, uint8_t *out, uint32_t max) { STR_SET_TEXT(out, s, max); }

// A cursor that goes with the scope.
struct Rows {
    // Selection 0 holds the rows a query found, selection 1 the record being made or edited. c can
    // be null when the cursor could not be had; byText and byWord don't test it, so callers check
    // r.c first.
    NTM_CURS *c;
    explicit Rows(uint32_t table) : c(KELDCOM_ROWS_NEW(table, KELD_COM_NO_TURN)) {}
    ~Rows()
    {
        if (c) NTM_CURS_DISPOSE(&c);
    }
    // A copy would hold the same cursor and dispose it a second time at the end of its scope.
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    uint32_t count() const { return c ? NTM_CURS_RECORD_COUNT(c, 0) : 0; }
    uint32_t id(uint32_t i) const { return NTM_CURS_RECORD_GET_ID(c, 0, i); }
    // True says that the query ran, not that it found something. Callers look at count() as well,
    // and addContainer relies on the difference to tell a new name from a failed query.
    bool byText(uint32_t field, const std::string &s)
    {
        uint8_t p[256];
        pascal(s, p, 255);
        return KELDCOM_ROWS_QUERY(c, field, p, NTM_KEY_EQUAL) != 0;
    }
    bool byWord(uint32_t field, uint32_t v) { return KELDCOM_ROWS_WHERE(c, field, v) != 0; }
};

// This and the three setters below write record 0 of selection 1, so a record must have been
// created or selected there before they are called. Nothing is stored until the selection is
// inserted or modified.
bool setWord(NTM_CURS *c, uint32_t field, uint32_t v) { return NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, v) != 0; }
bool setBytes(NTM_CURS *c, uint32_t field, const void *p, uint32_t n)
{
    return NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, p, n, 0) != 0;
}
bool setText(NTM_CURS *c, uint32_t field, const std::string &s, uint32_t max)
{
    uint8_t p[256];
    pascal(s, p, max);
    // The length byte is stored with the text: "Take 1" is written as 7 bytes.
    return setBytes(c, field, p, p[0] + 1u);
}
// Durations are kept as CPD values, while the trims are plain frame counts written with setWord.
bool setFrames(NTM_CURS *c, uint32_t field, uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    return setBytes(c, field, &d, sizeof d);
}

/* ---- containers ---- */

// The object address names a folder under the volumes root.
bool folderAllowed(const std::string &url)
{
    // The address is turned into a real path first, because the test is about where the folder
    // ends up and not how the address is spelt. A non-zero result of FT_SPEC_TO_PATH counts as
    // failure.
    CP_FSSPEC spec{};
    std::string path;
    if (url.empty() || url.size() >= OBJURL_SIZE || !CP_FS_OBJ_OBJURL_TO_FSPEC(url.c_str(), &spec, 0, 0) ||
        FT_SPEC_TO_PATH(&spec, path))
        return false;
    // Both paths are normalised before they are compared; otherwise "/vol/../etc" would begin with
    // "/vol/" and pass.
    std::string root = std::filesystem::path(CP_FS_OBJ_OBJURL_VOLUMES_ROOT()).lexically_normal().string();
    path = std::filesystem::path(path).lexically_normal().string();
    if (root.empty()) return false;
    // The closing slash makes the comparison end at a whole folder name. Without it a root "/vol"
    // would also accept "/volume2/a".
    if (root.back() != '/') root += '/';
    // The path must be longer than the root, so the root itself is refused as a container folder.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0;
}

void addContainer(XML_NODE *e, const char *document)
{
    const std::string name = child(e, "name");
    if (name.empty()) {
        KELDCOM_XIMP_LOG("[XML Import] Container name element empty or not specified", document,
                         KELDCOM_XIMP_E_CONTAINER_NAME);
        return;
    }
    // Without a pathurl element only the name and description are written, and an existing
    // container keeps its folder. An element that is present but unusable, even an empty one,
    // skips the container altogether.
    XML_NODE *url = KELDCOM_XIMP_CHILD(e, "pathurl");
    const std::string folder = KELDCOM_XIMP_TEXT(url);
    if (url && !folderAllowed(folder)) {
        KELDCOM_XIMP_LOG("[XML Import] WARNING: Container folder not under the volumes root, container skipped",
                         document, KELDCOM_XIMP_E_CONTAINER_FOLDER);
        return;
    }
    Rows r(kContainers);
    if (!r.c || !r.byText(fName, name)) return;
    const bool insert = r.count() == 0;
    // The name is the key: no match makes a new record, otherwise the first match is edited. Both
    // ways leave the record to fill in selection 1.
    if (insert ? !NTM_CURS_SELECTION_CREATE(r.c, 1, 1) : !KELDCOM_ROWS_SELECT(r.c, 0)) return;
    bool ok = setText(r.c, fName, name, 63) && setText(r.c, fDesc, child(e, "description"), 63);
    if (ok && url) {
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE);
        DIR_SERVER_OBJECT_SETUP_INIT(setup.data(), DIR_SERVER_KIND_FOLDER);
        // folderAllowed has already held the address below OBJURL_SIZE, so with its terminator the
        // copy is at most OBJURL_SIZE bytes.
        memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, folder.c_str(), folder.size() + 1);
        // The kind is written as a 16-bit value from a local, which is why setWord, with its
        // 32-bit value, isn't used here.
        const uint16_t kind = kFolderKind;
        ok = NTM_CURS_FIELD_SET_EXTENDED(r.c, 1, fKind, 0, &kind, sizeof kind, 0) &&
             setWord(r.c, fFlavour, kAnyFlavour) && setWord(r.c, fFlags, 0) &&
             setBytes(r.c, fData, setup.data(), uint32_t(setup.size()));
    }
    // ok gathers the results of the field writes, so a record with a failed field is not stored,
    // and one message covers every failure.
    ok = ok && (insert ? NTM_CURS_SELECTION_INSERT(r.c, 1) : NTM_CURS_SELECTION_MODIFY(r.c, 1));
    if (!ok) KELDCOM_XIMP_LOG("[XML Import] Failed to write container", document, -1);
}

/* ---- the material origin, written later ---- */

struct OriginWrite {
    // A heap record that outlives the clip's import. It holds its own copy of the origin bytes
    // because the Parent they come from is gone when the delay ends. originDue deletes it.
    uint32_t clip;
    uint8_t value[KELD_PROP_MORI_SIZE];
    CP_ASYNC_REC *rec;
};
// The writes still waiting for their delay, kept so that KELDCOM_XIMP_KILL can reach and abort
// them.
std::vector<OriginWrite *> sOrigins;

int32_t originDue(int32_t result, uintptr_t refcon)
{
    auto *w = reinterpret_cast<OriginWrite *>(refcon);
    // Any other result, such as an abort, skips only the write. The record is taken off the list
    // and deleted either way, so that sOrigins keeps no pointer to freed memory.
    if (result == 0)
        KELD_COM_PROP_SET_EXT(w->clip, kThingClip, w->value, sizeof w->value, kPropOrigin, nullptr, 0, nullptr, 0, 0,
                              kKindOrigin);
    sOrigins.erase(std::remove(sOrigins.begin(), sOrigins.end(), w), sOrigins.end());
    delete w;
    return 0;
}

void originLater(uint32_t clip, const uint8_t *value)
{
    auto *w = new OriginWrite{clip, {}, nullptr};
    memcpy(w->value, value, sizeof w->value);
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, KELDCOM_SECONDS_TO_FRAMES(KELDCOM_XIMP_MORI_DELAY_SECONDS));
    // When the delay can't be started no callback will take over the record, so it is deleted here
    // and the clip gets no origin property. Only started writes enter the list.
    if (!CP_ASYNC_NEW_DELAY(&w->rec, 0, &d, originDue, reinterpret_cast<uintptr_t>(w))) {
        delete w;
        return;
    }
    sOrigins.push_back(w);
}

/* ---- clips ---- */

// What a clip hands its sub-clips.
struct Parent {
    // addClip fills one of these for the clip at hand and passes its address to the calls for the
    // sub-clips. A null Parent therefore marks a top-level clip.
    uint32_t id = 0;
    int64_t maxDuration = -1;        // frames, -1 none
    uint32_t originIn = 0;           // frames
    bool hasOrigin = false;
    uint8_t origin[KELD_PROP_MORI_SIZE] = {};
    std::vector<std::vector<uint8_t>> rows;   // component templates, whole raw rows
};

uint32_t findClip(uint32_t id, uint32_t playout, const std::string &number, const std::string &name)
{
    // The keys are tried from the most to the least exact, and the first row of the first key that
    // matches wins. A key that is given but finds nothing falls through to the next, so a clip
    // with an unknown ID can still be matched, and then edited, by its number or name.
    Rows r(kClips);
    if (!r.c) return 0;
    if (id && KELDCOM_ROWS_QUERY(r.c, NTM_HEADER_ID, &id, NTM_KEY_EQUAL) && r.count()) return r.id(0);
    if (playout && r.byWord(fPlayoutId, playout) && r.count()) return r.id(0);
    if (!number.empty() && r.byText(fNumber, number) && r.count()) return r.id(0);
    if (r.byText(fName, name) && r.count()) return r.id(0);
    return 0;
}

uint32_t containerByName(const std::string &name)
{
    Rows r(kContainers);
    return r.c && r.byText(fName, name) && r.count() ? r.id(0) : 0;
}

// The material with this file name in the container, made when missing.
uint32_t materialFor(uint32_t container, const std::string &file)
{
    Rows r(kMaterials);
    if (!r.c || !r.byText(fFile, file)) return 0;
    // The query is by file name alone and can return materials of several containers, so the
    // container is compared row by row.
    for (uint32_t i = 0; i < r.count(); i++)
        if (KELDCOM_ROWS_WORD(r.c, 0, fContainer, i) == container) return r.id(i);
    if (!NTM_CURS_SELECTION_CREATE(r.c, 1, 1)) return 0;
    // The new record has its id as soon as it is created. It is handed out only after the insert
    // succeeded, so a caller doesn't attach a material that was not stored.
    const uint32_t id = NTM_CURS_RECORD_GET_ID(r.c, 1, 0);
    if (!setText(r.c, fFile, file, 63) || !setWord(r.c, fContainer, container) || !NTM_CURS_SELECTION_INSERT(r.c, 1))
        return 0;
    return id;
}

// The clip's component rows, whole, as templates for its sub-clips.
std::vector<std::vector<uint8_t>> componentRows(uint32_t clip)
{
    std::vector<std::vector<uint8_t>> out;
    Rows r(kRows);
    if (!r.c || !r.byWord(fClip, clip)) return out;
    for (uint32_t i = 0; i < r.count(); i++) {
        // The bytes are copied out because the cursor, and the rows in it, go at the end of this
        // function.
        const uint8_t *p = NTM_CURS_RECORD_GET_Nth(r.c, 0, i);
        out.emplace_back(p, p + r.c->desc.d.recordSize);
    }
    return out;
}

void copyRows(const std::vector<std::vector<uint8_t>> &rows, uint32_t subClip)
{
    Rows r(kRows);
    for (const auto &row : rows) {
        if (!r.c || !NTM_CURS_SELECTION_CREATE(r.c, 1, 1)) return;
        // The id is read before the copy, since the template overwrites the whole record including
        // its header. It is put back afterwards; otherwise the new row would carry the id of the
        // parent's row.
        const uint32_t id = NTM_CURS_RECORD_GET_ID(r.c, 1, 0);
        // The smaller of the two sizes bounds the copy, so neither the template nor the new record
        // is overrun.
        memcpy(NTM_CURS_RECORD_GET_Nth(r.c, 1, 0), row.data(), std::min<size_t>(row.size(), r.c->desc.d.recordSize));
        setWord(r.c, NTM_HEADER_ID, id);
        setWord(r.c, fClip, subClip);
        NTM_CURS_SELECTION_INSERT(r.c, 1);
        // Clears selection 1 so that the next template starts from a newly created record.
        NTM_CURS_DATA_DISPOSE(r.c, 1);
    }
}

void setProperties(XML_NODE *props, uint32_t clip, const char *document)
{
    XML_NODE *p = props ? props->child : nullptr;
    while (p && XML_ITEM_OF(p) && p->kind != XML_K_ELEMENT) p = p->next;
    // The first element decides whether the list is read at all: unless it is a "property",
    // nothing is set. Text and other nodes before it are passed over.
    if (!p || KELDCOM_XIMP_NAME(p) != "property") return;
    for (; p; p = p->next) {
        if (p->kind != XML_K_ELEMENT) continue;
        const std::string name = child(p, "name");
        if (name.empty()) {
            warn("[XML Import] WARNING: skipping invalid property element (name missing/empty)", document);
            continue;
        }
        uint8_t pname[64];
        pascal(name, pname, 63);
        // The node is kept apart from its text so that a missing value passes null and size 0,
        // while an empty one passes a single terminator byte of size 1.
        XML_NODE *v = KELDCOM_XIMP_CHILD(p, "value");
        const std::string value = KELDCOM_XIMP_TEXT(v);
        KELD_COM_PROP_SET_EXT(clip, kThingClip, v ? value.c_str() : nullptr, v ? uint32_t(value.size() + 1) : 0, 0,
                              pname, 0, nullptr, 0, kPropertyOption, kKindText);
    }
}

void addMarkers(XML_NODE *markers, uint32_t clip, uint32_t originIn, const char *document)
{
    for (XML_NODE *m = markers ? markers->child : nullptr; m; m = m->next) {
        if (m->kind != XML_K_ELEMENT || KELDCOM_XIMP_NAME(m) != "marker") continue;
        std::string tc = child(m, "timecode").substr(0, kMarkerTcMax);
        // The relative timecode has priority, and absoluteTimecode is read only when it is empty.
        // One that is given but can't be read gives -1 and is skipped below, without falling back
        // on the absolute one.
        int64_t frames = tc.empty() ? -1 : KELDCOM_XIMP_TC_FRAMES(tc);
        if (tc.empty()) {
            const std::string abs = child(m, "absoluteTimecode").substr(0, kMarkerTcMax);
            if (abs.empty()) {
                warn("[XML Import] WARNING: skipping invalid marker element (timecode missing/empty)", document);
                continue;
            }
            frames = KELDCOM_XIMP_TC_FRAMES(abs);
            // Markers are stored relative to the clip's start. With originIn 90000 an absolute
            // frame 90250 becomes 250, while 89999 lies before the clip and is skipped;
            // subtracting there would give a negative position.
            if (frames >= 0 && frames < int64_t(originIn)) {
                warn("[XML Import] WARNING: Skipping invalid marker element (Absolute timecode of marker before "
                     "absolute timecode of clip)",
                     document);
                continue;
            }
            if (frames >= 0) frames -= originIn;
        }
        if (frames < 0) {
            warn("[XML Import] WARNING: skipping invalid marker element (timecode missing/empty)", document);
            continue;
        }
        const std::string rating = child(m, "rating");
        // Only the first character counts: "4" gives 4 and "35" gives 3. A missing or non-numeric
        // rating, or a digit above 5, gives 0.
        uint32_t stars = rating.empty() || !isdigit(uint8_t(rating[0])) ? 0 : uint32_t(rating[0] - '0');
        if (stars > kMaxRating) stars = 0;
        uint8_t remark[64];
        pascal(child(m, "remark").substr(0, kRemarkMax), remark, kRemarkMax);
        const std::string description = child(m, "description");
        const SMPTERec pos = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(uint32_t(frames)));
        KELD_COM_MARKER_QUICK_ITEM_ADD(clip, &pos, kMarkerType, stars, remark, 0,
                                       description.empty() ? nullptr : description.c_str());
    }
}

void applyFlag(XML_NODE *flags, const char *name, uint32_t bit, uint32_t *value)
{
    // An absent element leaves the bit as it was, so a document can change one flag and keep the
    // others. Exactly "set" sets it; any other text, even none, clears it.
    XML_NODE *e = KELDCOM_XIMP_CHILD(flags, name);
    if (!e) return;
    if (KELDCOM_XIMP_TEXT(e) == "set") *value |= bit;
    else *value &= ~bit;
}

/* ---- removing sub-clips the document no longer names ---- */

struct SubClipSweep {
    // These are copies, since the sweep runs in a callback and must not depend on the caller's
    // list or document text still being there.
    std::vector<uint32_t> keep;
    std::string document;
};

void sweepRelated(uint32_t, uint32_t found, uint32_t, uint32_t *ids, uint32_t count, uintptr_t refcon)
{
    // The callback owns both the sweep record and the id list, and frees both on every path,
    // including the failed fetch.
    auto *s = reinterpret_cast<SubClipSweep *>(refcon);
    const char *doc = s->document.c_str();
    std::vector<uint32_t> others;
    if (!found) {
        KELDCOM_XIMP_LOG("[XML Import] Sub Clip Delete: Failed to fetch subclips", doc, KELDCOM_XIMP_E_SUB_FETCH);
    } else {
        // Clips made or edited by this import are left out here, which leaves the related clips
        // the document didn't name.
        for (uint32_t i = 0; ids && i < count; i++)
            if (std::find(s->keep.begin(), s->keep.end(), ids[i]) == s->keep.end()) others.push_back(ids[i]);
    }
    if (ids) MEM_DISPOSE_PTR(&ids);
    if (found && others.empty()) warn("[XML Import] Sub Clip Delete: No subclips found", doc);
    if (found && !others.empty()) {
        Rows r(kClips);
        if (!r.c) {
            KELDCOM_XIMP_LOG("[XML Import] Sub Clip Delete: Failed to open clip cursor", doc, KELDCOM_XIMP_E_SUB_CURSOR);
        } else {
            // Related clips need not be sub-clips. The flag is read from each record, and only
            // those that carry it are deleted; without this test other related clips would go too.
            std::vector<uint32_t> subs;
            if (NTM_CURS_FETCH_BY_ID(r.c, others.data(), uint32_t(others.size()), 1, 0))
                for (uint32_t i = 0; i < r.count(); i++)
                    if (KELDCOM_ROWS_WORD(r.c, 0, fFlags, i) & KELDCOM_XIMP_FLAG_SUB_CLIP) subs.push_back(r.id(i));
            if (subs.empty()) {
                warn("[XML Import] Sub Clip Delete: No subclips found", doc);
            } else {
                KELDCOM_XIMP_LOG("[XML Import] Sub Clip Delete: Deleting old subclips", doc, int32_t(subs.size()));
                KELDCOM_DB_DELETE_IDS(kClips, subs.data(), uint32_t(subs.size()));
            }
        }
    }
    delete s;
}

void deleteOtherSubClips(uint32_t clip, const std::vector<uint32_t> &keep, const char *document)
{
    auto *s = new SubClipSweep{keep, document};
    // Once the fetch has started, sweepRelated deletes the record. It is deleted here only when
    // the start failed.
    if (!KELDCOM_CLIP_FETCH_RELATED(clip, nullptr, 0, sweepRelated, reinterpret_cast<uintptr_t>(s))) {
        KELDCOM_XIMP_LOG("[XML Import] Sub Clip Delete: Failed to init", document, KELDCOM_XIMP_E_SUB_INIT);
        delete s;
    }
}

// One clip or sub-clip; its id, 0 when it was skipped or deleted.
uint32_t addClip(XML_NODE *e, const char *document, Parent *parent)
{
    const bool sub = parent != nullptr;
    Parent self;
    bool deleteSubs = false, visualOk = false;
    uint8_t visual[KELDCOM_XIMP_VISS_SIZE] = {};
    // 1 origin, sub-clip option, visual settings
    if (!sub) {
        // An origin that lacks either end drops the whole clip before anything is looked up or
        // written.
        if (XML_NODE *o = KELDCOM_XIMP_CHILD(e, "materialOrigin")) {
            const std::string in = child(o, "tcIn"), out = child(o, "tcOut");
            if (in.empty()) {
                KELDCOM_XIMP_LOG("[XML Import] materialOrigin tcIn element empty or not specified", document,
                                 KELDCOM_XIMP_E_TC_IN);
                return 0;
            }
            if (out.empty()) {
                KELDCOM_XIMP_LOG("[XML Import] materialOrigin tcOut element empty or not specified", document,
                                 KELDCOM_XIMP_E_TC_OUT);
                return 0;
            }
            const int64_t fin = KELDCOM_XIMP_TC_FRAMES(in), fout = KELDCOM_XIMP_TC_FRAMES(out);
            // An unreadable tcIn counts as no origin and leaves originIn 0, so trims and markers
            // are then taken unshifted. An origin at frame 0 sets hasOrigin but also leaves
            // originIn 0, and in that case step 14 writes no property.
            self.hasOrigin = fin >= 0;
            self.originIn = fin > 0 ? uint32_t(fin) : 0;
            CORE_PUT_BE32(self.origin + KELD_PROP_MORI_IN, fin >= 0 ? SMPTE_FRAMES2TIME(uint32_t(fin)) : 0);
            CORE_PUT_BE32(self.origin + KELD_PROP_MORI_OUT, fout >= 0 ? SMPTE_FRAMES2TIME(uint32_t(fout)) : 0);
        }
        deleteSubs = sameIgnoringCase(child(e, "deleteSubClips"), "yes");
        if (XML_NODE *v = KELDCOM_XIMP_CHILD(e, "visualSettings")) {
            // Bad settings are logged but don't stop the import; the clip goes on without them.
            visualOk = KELDCOM_XIMP_VISUAL_SETTINGS(KELDCOM_XIMP_TEXT(v).c_str(), visual) != 0;
            if (!visualOk)
                KELDCOM_XIMP_LOG("[XML Import] visualSettings element contains invalid data", document,
                                 KELDCOM_XIMP_E_VISUAL);
        }
    } else {
        // A sub-clip uses its parent's origin, so its trims and absolute markers are measured from
        // the same start.
        self.hasOrigin = parent->hasOrigin;
        self.originIn = parent->originIn;
        memcpy(self.origin, parent->origin, sizeof self.origin);
    }
    // 2, 3 keys
    const std::string action = child(e, "action");
    const std::string name = child(e, "name").substr(0, kNameMax);
    XML_NODE *numberNode = KELDCOM_XIMP_CHILD(e, "number");
    const std::string number = KELDCOM_XIMP_TEXT(numberNode);
    const uint32_t id = hexId(child(e, "ID"), "[XML Import] WARNING: Invalid ID element", document);
    const uint32_t playout =
        hexId(child(e, "KELDPlayoutClipID"), "[XML Import] WARNING: Invalid KELDPlayoutClipID element", document);
    // The name is needed for every action. This test stands before the lookup, so even a delete by
    // ID is skipped when the name is missing.
    if (name.empty()) {
        KELDCOM_XIMP_LOG("[XML Import] Clip name element empty or not specified", document, KELDCOM_XIMP_E_CLIP_NAME);
        return 0;
    }
    // 4, 5 find; delete
    const uint32_t found = findClip(id, playout, number, name);
    // "delete" takes the clip with its materials and their files, "deleteClip" the clip alone.
    // Both end with 0, so the element's own sub-clips are not handled and the id doesn't enter the
    // parent's keep list.
    const bool del = sameIgnoringCase(action, "delete"), delClip = sameIgnoringCase(action, "deleteClip");
    if (del || delClip) {
        if (found) KELDCOM_DELETE_THING(KELDCOM_THING_CLIP, found, del ? kDeleteWithMaterials : kDeleteClipAlone, 0);
        else
            KELDCOM_XIMP_LOG("[XML Import] Clip to delete not found", document, KELDCOM_XIMP_E_DELETE_NOT_FOUND);
        return 0;
    }
    // 6 the record
    Rows r(kClips);
    if (!r.c) return 0;
    if (found) {
        // The record is fetched again by id because findClip's cursor has gone with its scope.
        if (!NTM_CURS_FETCH_BY_ID(r.c, &found, 1, 1, 0) || !r.count() || !KELDCOM_ROWS_SELECT(r.c, 0)) return 0;
    } else if (!NTM_CURS_SELECTION_CREATE(r.c, 1, 1)) {
        return 0;
    }
    // A new record has its id before it is inserted, which lets copied component rows refer to the
    // clip ahead of the write.
    const uint32_t clip = NTM_CURS_RECORD_GET_ID(r.c, 1, 0);
    self.id = clip;
    // 7 texts, durations, trims, date
    bool ok = setText(r.c, fNumber, number, 15) && setText(r.c, fName, name, 63) && setWord(r.c, fPlayoutId, playout);
    // -1 stands for not given, since 0 frames is a valid length.
    int64_t duration = -1, maxDuration = -1;
    if (XML_NODE *d = KELDCOM_XIMP_CHILD(e, "duration")) {
        duration = KELDCOM_XIMP_TC_FRAMES(KELDCOM_XIMP_TEXT(d));
        if (duration >= 0) {
            // The duration also serves as the maximum until a maxDuration element or, for a
            // sub-clip, the parent's maximum replaces it.
            ok = ok && setFrames(r.c, fDuration, uint32_t(duration)) && setFrames(r.c, fMaxDuration, uint32_t(duration));
            maxDuration = duration;
        }
    }
    if (!sub) {
        if (XML_NODE *m = KELDCOM_XIMP_CHILD(e, "maxDuration")) {
            const int64_t v = KELDCOM_XIMP_TC_FRAMES(KELDCOM_XIMP_TEXT(m));
            if (v >= 0) maxDuration = v;
        }
    } else {
        maxDuration = parent->maxDuration;
    }
    const std::string trimIn = child(e, "trimin"), trimOut = child(e, "trimout");
    int64_t in = -1;
    // Trims are given as frame numbers, not timecodes, and count from the origin: trimin 90100
    // with originIn 90000 stores 100. A point before the origin is held at 0.
    if (!trimIn.empty()) {
        in = std::max<int64_t>(0, strtoll(trimIn.c_str(), nullptr, 10) - int64_t(self.originIn));
        ok = ok && setWord(r.c, fTrimIn, uint32_t(in));
    }
    if (!trimOut.empty()) {
        const int64_t out = std::max<int64_t>(0, strtoll(trimOut.c_str(), nullptr, 10) - int64_t(self.originIn));
        // The out trim is stored as the distance from the end. With a maximum of 1000 and an out
        // point of 900 it is 100; without a known maximum it is 0.
        const int64_t to = maxDuration >= 0 ? std::max<int64_t>(0, maxDuration - out) : 0;
        ok = ok && setWord(r.c, fTrimOut, uint32_t(to));
        // Without a duration of its own the clip gets the trimmed length: in 100 and out 900 give
        // 800. The maximum written here is replaced just below when one is known.
        if (duration < 0 && in >= 0) {
            const uint32_t length = uint32_t(std::max<int64_t>(0, out - in));
            ok = ok && setFrames(r.c, fDuration, length) && setFrames(r.c, fMaxDuration, length);
        }
    }
    if (maxDuration >= 0) ok = ok && setFrames(r.c, fMaxDuration, uint32_t(maxDuration));
    self.maxDuration = maxDuration >= 0 ? maxDuration : duration;
    {
        CPT date{};
        XML_NODE *d = KELDCOM_XIMP_CHILD(e, "date");
        DT_DATE dt{};
        uint8_t p[256];
        pascal(KELDCOM_XIMP_TEXT(d), p, 255);
        // A readable date sets only the day and leaves the rest of the value zero. A missing or
        // unreadable one gives the present time.
        if (d && DT_STRING_TO_DATE(p, &dt)) {
            DT_DATE_TO_GDN(&dt);
            date.day = dt.gdn;
        } else {
            CPT_GET(&date);
        }
        // An existing clip without a date element keeps its stored date; a new clip always gets
        // one.
        if (d || !found) ok = ok && setBytes(r.c, fDate, &date, sizeof date);
    }
    // 8 material
    uint32_t container = 0, material = 0;
    const std::string containerName = child(e, "filecontainer"), file = child(e, "filename");
    if (!containerName.empty()) {
        container = containerByName(containerName);
        if (!container) warn("[XML Import] WARNING: Container not found", containerName.c_str());
    }
    // A file name is of use only together with a known container, so otherwise material stays 0
    // and nothing is attached in step 15.
    if (container && !file.empty()) material = materialFor(container, file);
    // 9 visual settings; a sub-clip's components
    if (!sub && visualOk && material &&
        !KELD_COM_PROP_SET_EXT(material, kThingMaterial, visual, sizeof visual, kPropVisual, nullptr, 0, nullptr, 0, 0,
                               kKindVisual))
        KELDCOM_XIMP_LOG("[XML Import] Failed to set visualSettings property for material", document,
                         KELDCOM_XIMP_E_VISUAL_SET);
    // A sub-clip that names no media of its own plays its parent's, through copies of the parent's
    // component rows. This needs the rows gathered before the sub-clip loop.
    const bool copies = sub && !container && !material && !parent->rows.empty();
    if (copies) copyRows(parent->rows, clip);
    // 10 flags, the write
    uint32_t flags = found ? KELDCOM_ROWS_WORD(r.c, 1, fFlags, 0) : sub ? uint32_t(KELDCOM_XIMP_FLAG_SUB_CLIP) : 0u;
    // A material clears the no-material flag. A sub-clip without one has it cleared when rows were
    // copied and set otherwise. An existing top-level clip keeps what it had, since its material
    // may stem from an earlier import, and a new one gets the flag.
    if (material) flags &= ~KELDCOM_XIMP_FLAG_NO_MATERIAL;
    else if (sub) flags = copies ? flags & ~KELDCOM_XIMP_FLAG_NO_MATERIAL : flags | KELDCOM_XIMP_FLAG_NO_MATERIAL;
    else if (!found) flags |= KELDCOM_XIMP_FLAG_NO_MATERIAL;
    // The document's flags are applied last, on top of the stored or newly worked out value.
    if (XML_NODE *f = KELDCOM_XIMP_CHILD(e, "flags")) {
        applyFlag(f, "locked", KELDCOM_XIMP_FLAG_LOCKED, &flags);
        applyFlag(f, "MOSExposed", KELDCOM_XIMP_FLAG_MOS, &flags);
        applyFlag(f, "airReady", KELDCOM_XIMP_FLAG_AIR_READY, &flags);
    }
    ok = ok && setWord(r.c, fFlags, flags);
    ok = ok && (found ? NTM_CURS_SELECTION_MODIFY(r.c, 1) : NTM_CURS_SELECTION_INSERT(r.c, 1));
    // Earlier failures only cleared ok, so they are all reported here. The steps below need a
    // stored clip and are not reached after a failure.
    if (!ok) {
        KELDCOM_XIMP_LOG("[XML Import] Failed to write clip", document, -1);
        return 0;
    }
    // 11 bin
    std::string bin = child(e, "navigatorBin");
    if (bin.empty()) bin = KELDCOM_XIMP_DEFAULT_BIN;
    uint8_t binName[64];
    pascal(bin, binName, 63);
    KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(KELDCOM_XIMP_PROJECT, 0, binName, clip, kThingClip, 0, 0, 0);
    // 12, 13 properties, markers
    setProperties(KELDCOM_XIMP_CHILD(e, "properties"), clip, document);
    if (XML_NODE *m = KELDCOM_XIMP_CHILD(e, "markers")) addMarkers(m, clip, self.originIn, document);
    // 14 the origin, later
    if (self.originIn) originLater(clip, self.origin);
    // 15 attach
    if (material) KELDCOM_ATTACH_MATERIAL_EXT(material, clip, kAttachOption, nullptr, 0);
    // 16, 17 sub-clips
    if (!sub) {
        std::vector<XML_NODE *> subs;
        for (XML_NODE *s = e->child; s; s = s->next)
            if (s->kind == XML_K_ELEMENT && KELDCOM_XIMP_NAME(s) == "subClip") subs.push_back(s);
        if (!subs.empty()) {
            // Templates are taken only when the document gave the clip neither a container nor a
            // material. They are read once, before the loop, and shared by all its sub-clips.
            if (!container && !material) self.rows = componentRows(clip);
            std::vector<uint32_t> made;
            // The recursion goes one level deep: a call with a parent doesn't look for further
            // subClip elements. Skipped and deleted sub-clips return 0 and are left out of made.
            for (XML_NODE *s : subs)
                if (uint32_t c = addClip(s, document, &self)) made.push_back(c);
            // With nothing made, the keep list would be empty and the sweep would delete every
            // sub-clip of the clip, so it is not started then.
            if (deleteSubs && !made.empty()) deleteOtherSubClips(clip, made, document);
        }
    }
    return clip;
}

}  // namespace

void KELDCOM_XIMP_LOG(const char *text, const char *detail, int32_t code)
{
    KELDCOM_DEBUG_LINE(text, detail, code);
    // Only negative codes also go out as an error message. Warnings pass 0 and the sub-clip sweep
    // passes a positive count, so those stay in the debug log.
    if (code < 0) CP_CORE_MESSAGEC(text, code, detail, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

XML_NODE *KELDCOM_XIMP_CHILD(const XML_NODE *node, const char *name)
{
    // Searches direct children only and returns the first with exactly this name, upper and lower
    // case told apart.
    if (!node || !name) return nullptr;
    for (XML_NODE *c = node->child; c; c = c->next)
        if (c->kind == XML_K_ELEMENT && KELDCOM_XIMP_NAME(c) == name) return c;
    return nullptr;
}

std::string KELDCOM_XIMP_NAME(const XML_NODE *node) { return node ? STR_TEXT(node->data.name) : std::string(); }

std::string KELDCOM_XIMP_TEXT(const XML_NODE *node)
{
    return node && node->data.content ? std::string(node->data.content) : std::string();
}

int64_t KELDCOM_XIMP_TC_FRAMES(const std::string &text)
{
    // -1 means empty, too long or unreadable. Callers test for a negative value, because 0 is the
    // valid first frame.
    if (text.empty() || text.size() > 255) return -1;
    uint8_t p[256];
    STR_SET_TEXT(p, text, 255);
    SMPTERec t{};
    if (!SMPTE_STRING2TIME(&t, p)) return -1;
    return SMPTE_TIME2FRAMES(&t);
}

std::string KELDCOM_XIMP_FRAMES_TC(uint32_t frames)
{
    const SMPTERec t = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames));
    uint8_t text[16] = {};
    SMPTE_TIME2STRING(&t, text, 1);
    return STR_TEXT(text);
}

int32_t KELDCOM_XIMP_VISUAL_SETTINGS(const char *text, uint8_t *value)
{
    // The value is cleared first, so a refused text leaves zeros and not half a result.
    memset(value, 0, KELDCOM_XIMP_VISS_SIZE);
    if (!text) return 0;
    // Slots: 0 width, 1 height, 2 numerator, 3 denominator, 4..7 rectangle.
    int64_t v[8];
    // Marks the slots that have been filled, which lets a repeated value be refused and a missing
    // one be found at the end.
    bool given[8] = {};
    int rect = 0;            // rectangle numbers given so far
    int pending = -1;        // the slot a blank ends (height, denominator, rectangle)
    int64_t number = 0;
    int sign = 1;
    bool digits = false, signSeen = false;
    // The added blank ends the last number, so it needs no handling of its own after the loop.
    const std::string s = std::string(text) + " ";
    auto assign = [&](int slot) {
        // A slot is filled once and only from real digits. Resetting the number, sign and flags
        // afterwards makes the next value start fresh.
        if (!digits || slot < 0 || given[slot]) return false;
        v[slot] = sign * number;
        given[slot] = true;
        number = 0;
        sign = 1;
        digits = signSeen = false;
        return true;
    };
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            // The limit is checked after each digit, so a long run of digits is refused well
            // before number could overflow.
            if (number > 0xFFFF * 2) return 0;
            digits = true;
        } else if (c == '+' || c == '-') {
            if (digits || signSeen) return 0;
            sign = c == '-' ? -1 : 1;
            signSeen = true;
        } else if (c == 'x' || c == 'X') {
            // A separator stores the number before it and names in pending the slot that the next
            // blank will fill. In "1920x1080 " the x stores the width 1920 and the blank the
            // height 1080. A width or numerator with a sign is refused.
            if (signSeen || !assign(0)) return 0;
            pending = 1;
        } else if (c == ':') {
            if (signSeen || !assign(2)) return 0;
            pending = 3;
        } else if (c == ',') {
            // Commas fill the first three rectangle numbers and the blank the fourth.
            // "0,10,1920,1060 " puts 0, 10 and 1920 in slots 4 to 6 and 1060 in slot 7. A fourth
            // comma is refused.
            if (rect >= 3 || !assign(4 + rect)) return 0;
            rect++;
            pending = 4 + rect;
        } else if (c == ' ') {
            if (!digits && !signSeen) continue;   // runs of blanks
            // A number that follows no separator has no slot, so "1920 x1080" fails at its first
            // blank. Blanks after a separator do no harm, as pending stays set.
            if (pending < 0 || !assign(pending)) return 0;
            if (pending >= 4) rect++;
            pending = -1;
        } else {
            return 0;
        }
    }
    // Catches a text that ends in the middle of a value, such as "1920x", where the height is
    // still pending.
    if (digits || signSeen || pending >= 0) return 0;
    for (bool g : given)
        if (!g) return 0;
    // Size and ratio must be at least 1. The rectangle is left out of this test, so its numbers
    // may be zero or negative.
    if (v[0] < 1 || v[1] < 1 || v[2] < 1 || v[3] < 1) return 0;
    // width, height, rectangle 1, 4, 2, 3, numerator, denominator
    const int order[8] = {0, 1, 4, 7, 5, 6, 2, 3};
    // The stored order differs from the written one. "1920x1080 16:9 0,10,1920,1060" is stored as
    // 1920, 1080, 0, 1060, 10, 1920, 16, 9, each in two bytes with the high byte first.
    for (int i = 0; i < 8; i++) CORE_PUT_BE16(value + 2 * i, uint16_t(int16_t(v[order[i]])));
    return 1;
}

void KELDCOM_XIMP_DOCUMENT(XML_NODE *root, const char *document)
{
    if (!root) return;
    // Elements are handled in document order. A container must stand before the clips that name it
    // unless it already exists, because addClip looks it up at once. Elements with other names are
    // passed over.
    for (XML_NODE *e = root->child; e; e = e->next) {
        if (e->kind != XML_K_ELEMENT) continue;
        const std::string name = KELDCOM_XIMP_NAME(e);
        if (name == "clip") addClip(e, document, nullptr);
        else if (name == "filecontainer") addContainer(e, document);
    }
}

void KELDCOM_XIMP_KILL(void)
{
    // Works on a copy, because originDue removes its record from sOrigins and would upset a loop
    // over the list itself if an abort called it at once.
    const std::vector<OriginWrite *> pending = sOrigins;
    for (OriginWrite *w : pending) CP_ASYNC_ABORT(w->rec, CP_ASYNC_ABORTED);
    sOrigins.clear();
}
