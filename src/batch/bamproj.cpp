/*
 * bamproj.cpp -- the old projects into the content base (bamproj.h).
 */
#include "batch/bamproj.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/sysmess.h"
#include "batch/bamdb.h"
#include "content/comrows.h"
#include "content/project.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"

namespace {

// Moves the projects of the old batch tables into the content base's project, bin and item tables.
// The old project rows are first read into memory; then, in one turn of the content rows, each
// project gets a project row, a root bin and two bins below it, followed by item rows for its
// clips and timelines. The new rows name each other by ids drawn before anything is inserted. The
// old project row is deleted last, so a project that fails stays in the old table, and the
// remaining ones are still tried.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
const char kLocation[] = "KELD BAM";
constexpr uint32_t kUser = T("USER"), kTlin = T("TLIN"), kPbin = T("PBIN"), kProj = T("PROJ"), kClipF = T("CLIP"),
                   kBool = T("BOOL"), kType = T("TYPE"), kItem = T("ID  ");
constexpr uint32_t kContentProjects = T("PROJ"), kContentBins = T("PBIN"), kContentItems = T("INBI");
constexpr uint32_t kClipThing = T("clip"), kTimelineThing = T("timl");
constexpr uint32_t kRootFlags = KELD_BIN_F_1, kClipsFlags = 0x4000000, kTimeLinesFlags = 0x40000000;
constexpr uint16_t kRootIcon = 11;
constexpr uint32_t kSettingsSize = 512;
// A parent chain deeper than this is a loop of the old bins.
constexpr size_t kBinsMax = 65536;

void debugLine(const char *text, const char *detail, int32_t code)
{
    uint8_t t[256], d[256];
    STR_C2P(text, t);
    if (detail) STR_C2P(detail, d);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, detail ? d : nullptr, code);
}

// Holds copies of the fields, so the cursor they came from can be disposed before the turn begins.
struct OldProject {
    uint32_t id, user, timeline;
    uint8_t name[64];
    CPT from;
    bool hasFrom;
};

struct Item {
    uint32_t id, type;
    uint8_t linked;
};

// The rows of an old table whose field equals the value, read at once.
NTM_CURS *oldRows(uint32_t table, uint32_t field, uint32_t value)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    // Field 0 sets no condition and so asks for the whole table. Any failure on the way ends in a
    // null cursor, which the callers treat like no rows.
    const bool ok = q && (!field || NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, &value, nullptr)) &&
                    NTM_CURS_QUERY(c, q, 1);
    NTM_QUERY_DISPOSE(&q);
    if (!ok) NTM_CURS_DISPOSE(&c);
    return c;
}

uint32_t wordOf(const NTM_CURS *c, uint32_t field, uint32_t i)
{
    // The result of the read is not checked; v starts at 0, so a read that stores nothing yields
    // 0, which the callers take as none.
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, i, &v, sizeof v);
    return v;
}

// The clips and timelines of the project's bins and of their sub-bins, each id once.
std::vector<Item> itemsOf(uint32_t project)
{
    // A work list: it starts with the project's own bins and grows with their sub-bins while the
    // loop below walks it.
    std::vector<uint32_t> bins;
    if (NTM_CURS *c = oldRows(KELDBAM_TABLE_BIPR, kProj, project)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) bins.push_back(wordOf(c, kPbin, i));
        NTM_CURS_DISPOSE(&c);
    }
    std::set<uint32_t> seenBins, seenItems;
    std::vector<Item> items;
    const auto collect = [&](uint32_t table, uint32_t field, uint32_t bin, uint32_t thing) {
        NTM_CURS *c = oldRows(table, kPbin, bin);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            Item it{wordOf(c, field, i), thing, 0};
            NTM_CURS_FIELD_GET(c, 0, kBool, i, &it.linked, sizeof it.linked);
            // An id met again in another bin is skipped, so the linked flag of its first row
            // counts. Id 0 is left out.
            if (it.id && seenItems.insert(it.id).second) items.push_back(it);
        }
        NTM_CURS_DISPOSE(&c);
    };
    // Walks by index, since push_back may move the vector's storage. With bins 5 and 8, where 5
    // contains 8 and 9, the list becomes 5, 8, 8, 9 and the second 8 is skipped; that also ends
    // loops of bins. The limit counts places in the list, repeats included.
    for (size_t at = 0; at < bins.size() && at < kBinsMax; at++) {
        const uint32_t bin = bins[at];
        if (!bin || !seenBins.insert(bin).second) continue;
        collect(KELDBAM_TABLE_COBI, kClipF, bin, kClipThing);
        collect(KELDBAM_TABLE_TLBI, kTlin, bin, kTimelineThing);
        // In this table the kProj field holds the parent and kPbin the child, so asking for the
        // bin as parent yields its sub-bins.
        if (NTM_CURS *c = oldRows(KELDBAM_TABLE_BIBI, kProj, bin)) {   // "Parent Bin"
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) bins.push_back(wordOf(c, kPbin, i));
            NTM_CURS_DISPOSE(&c);
        }
    }
    return items;
}

// A new row of a content table in the turn: its cursor with a one-record
// selection of a fresh id, or null.
NTM_CURS *newRow(uint32_t table, uint32_t turn, uint32_t *id)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(table, KELD_COM_TURN{turn});
    if (c && !NTM_CURS_SELECTION_CREATE(c, 1, 1)) NTM_CURS_DISPOSE(&c);
    *id = c ? NTM_CURS_RECORD_GET_ID(c, 1, 0) : 0;
    // An id of 0 would read as no reference in the rows that point here, so it counts as a
    // failure.
    if (c && !*id) NTM_CURS_DISPOSE(&c);
    return c;
}

bool setWord(NTM_CURS *c, uint32_t field, uint32_t v) { return NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, v) != 0; }

// Uses up the cursor whether or not the insert worked; a null cursor, or a count other than one
// row, gives false.
bool insert(NTM_CURS **c)
{
    const bool ok = *c && NTM_CURS_SELECTION_INSERT(*c, 1) == 1;
    NTM_CURS_DISPOSE(c);
    return ok;
}

bool binRow(NTM_CURS *c, const uint8_t *name, uint32_t type, uint32_t flags, uint16_t icon, uint32_t parent,
            uint32_t project)
{
    uint8_t settings[kSettingsSize] = {};
    // The settings block repeats the type and icon in big-endian form at 0 and 4; the remaining
    // bytes of the 512 are zero.
    CORE_PUT_BE32(settings, type);
    CORE_PUT_BE16(settings + 4, icon);
    // The size covers the length byte as well: "Clips" is stored as 6 bytes. The chain stops at
    // the first field that fails, and the caller then inserts nothing.
    return NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDBAM_F_NAME, 0, name, name[0] + 1u, 0) && setWord(c, kType, type) &&
           setWord(c, KELDBAM_F_FLAG, flags) &&
           NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDBAM_F_DATA, 0, settings, sizeof settings, NTM_CURS_SET_RAW_SIZE) &&
           setWord(c, kPbin, parent) && setWord(c, kProj, project);
}

bool itemRow(uint32_t turn, const Item &it, uint32_t bin)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(kContentItems, KELD_COM_TURN{turn});
    const bool ok = c && NTM_CURS_SELECTION_CREATE(c, 1, 1) && setWord(c, kItem, it.id) && setWord(c, kType, it.type) &&
                    setWord(c, kPbin, bin) && NTM_CURS_FIELD_SET_EXTENDED(c, 1, kBool, 0, &it.linked, 1, 0);
    // After a failure the insert below relies on c being null to return false.
    if (!ok) NTM_CURS_DISPOSE(&c);
    return insert(&c);
}

bool convertOne(uint32_t turn, const OldProject &p, uint32_t number)
{
    uint8_t name[64];
    if (p.name[0]) {
        memcpy(name, p.name, sizeof name);
    } else {
        char text[64];
        // The number is the project's place in the list, so the third one without a name becomes
        // "Converted project #3".
        snprintf(text, sizeof text, "Converted project #%u", number);
        STR_C2P(text, name);
    }
    uint32_t project = 0, root = 0, clips = 0, timeLines = 0;
    // All four ids are needed before any row is filled: the project row names its root bin, while
    // the bins name the project and the root.
    NTM_CURS *pc = newRow(kContentProjects, turn, &project);
    NTM_CURS *rc = newRow(kContentBins, turn, &root);
    NTM_CURS *cc = newRow(kContentBins, turn, &clips);
    NTM_CURS *tc = newRow(kContentBins, turn, &timeLines);
    uint8_t clipsName[64], timeLinesName[64];
    STR_C2P("Clips", clipsName);
    STR_C2P("Time Lines", timeLinesName);
    bool ok = pc && rc && cc && tc &&
              NTM_CURS_FIELD_SET_EXTENDED(pc, 1, KELDBAM_F_NAME, 0, name, name[0] + 1u, 0) && setWord(pc, kPbin, root) &&
              (!p.user || setWord(pc, kUser, p.user)) &&
              (!p.hasFrom || NTM_CURS_FIELD_SET_EXTENDED(pc, 1, KELDBAM_F_FROM, 0, &p.from, sizeof p.from, 0)) &&
              (!p.timeline || setWord(pc, kTlin, p.timeline)) &&
              binRow(rc, name, KELD_BIN_ROOT, kRootFlags, kRootIcon, 0, project) &&
              binRow(cc, clipsName, KELD_BIN_STANDARD, kClipsFlags, 0, root, project) &&
              binRow(tc, timeLinesName, KELD_BIN_STANDARD, kTimeLinesFlags, 0, root, project);
    // Stops at the first insert that fails. The cursors not reached are still open then, and the
    // loop below disposes them.
    ok = ok && insert(&pc) && insert(&rc) && insert(&cc) && insert(&tc);
    for (NTM_CURS **c : {&pc, &rc, &cc, &tc}) NTM_CURS_DISPOSE(c);
    // The project's own timeline goes into the "Time Lines" bin, marked as linked. What the old
    // bins held, timelines included, goes into "Clips", and the old bin structure is not carried
    // over.
    if (ok && p.timeline) ok = itemRow(turn, {p.timeline, kTimelineThing, 1}, timeLines);
    for (const Item &it : itemsOf(p.id)) ok = ok && itemRow(turn, it, clips);
    // Leaves before the delete, so the old row is still there for the next conversion to find.
    if (!ok) {
        CP_CORE_MESSAGEC("[BAM] An old project was not converted", -1, STR_TEXT(name).c_str(), kLocation, 0,
                         CP_MSG_LEVEL_ERROR);
        return false;
    }
    NTM_CURS *old = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_PROJ, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                 nullptr, 0);
    // Comes after every new row is in. A failed delete is reported, but the project still counts
    // as converted.
    if (!KELDBAM_DB_DELETE(old, {p.id}))
        CP_CORE_MESSAGEC("[BAM] A converted project stays in the old table", -1, STR_TEXT(name).c_str(), kLocation, 0,
                         CP_MSG_LEVEL_ERROR);
    NTM_CURS_DISPOSE(&old);
    debugLine("Finished BAM->COM project conversion", STR_TEXT(name).c_str(), 0);
    return true;
}

}  // namespace

uint32_t KELDBAM_PROJECTS_CONVERT(void)
{
    debugLine("Checking BAM->COM project conversion", nullptr, 0);
    NTM_CURS *c = oldRows(KELDBAM_TABLE_PROJ, 0, 0);
    std::vector<OldProject> projects;
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        OldProject p{};
        p.id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_NAME, i, p.name, sizeof p.name);
        // Cuts the length to 63, because later copies take name[0] + 1 bytes out of this 64-byte
        // field.
        p.name[0] = uint8_t(std::min<uint32_t>(p.name[0], sizeof p.name - 1));
        p.user = wordOf(c, kUser, i);
        p.timeline = wordOf(c, kTlin, i);
        NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_FROM, i, &p.from, sizeof p.from);
        const CPT none{};
        // A start time of all zero bytes means that none was stored, and the new row then gets
        // none.
        p.hasFrom = memcmp(&p.from, &none, sizeof none) != 0;
        projects.push_back(p);
    }
    NTM_CURS_DISPOSE(&c);
    if (projects.empty()) {
        debugLine("No projects to convert", nullptr, 0);
        return 0;
    }
    debugLine("Starting BAM->COM project conversion", nullptr, int32_t(projects.size()));
    // The list is captured by value, so the turn works on its own copy and not on this function's
    // variable.
    KELDCOM_ROWS_TURN("the old projects", [projects](uint32_t turn) {
        uint32_t number = 0;
        // The result is ignored: one failed project does not stop the next, and the number
        // advances for failed ones too.
        for (const OldProject &p : projects) convertOne(turn, p, ++number);
    });
    // This is the count of old projects found, not of those converted.
    return uint32_t(projects.size());
}
