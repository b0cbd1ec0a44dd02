/*
 * acmadmit.cpp -- who may do what on the access-manager server (see
 * acmadmit.h): the tables of the logon's reads, of the areas' rights
 * words, of the access base's tables and of the events a station may
 * raise, and the checks that read them.
 */
#include "app/acmadmit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "app/acmeng.h"
#include "app/acmrows.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "app/ftmdb.h"
#include "app/imc.h"
#include "app/propform.h"
#include "app/remdata.h"
#include "app/remhooks.h"
#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/message.h"
#include "core/types.h"
#include "db/base.h"
#include "db/clsserver.h"
#include "db/opencurs.h"
#include "db/record.h"
#include "db/table.h"

namespace {

const char kLocation[] = "KELD ACM";

/* ---- the tables ------------------------------------------------------------------------ */

// What a logged-off pipe may read: the logon dialog looks its location up
// by name before the user proves anything. Opening a cursor and querying
// it only: no table list, no index, no container.
struct LogonRead {
    uint32_t base, table;
};
const LogonRead kLogonReads[] = {
    {KELDREM_BASE_ID, CP_FOURCC("LOCA")},
};

// The rights word of a base, or of one table of it (table 0: every table
// the base does not list on its own).
struct Area {
    uint32_t base, table, word;
};
const Area kAreas[] = {
    {CP_FOURCC("KLDC"), 0, KELDACM_RIGHTS_CLIPS},
    {CP_FOURCC("KLDC"), CP_FOURCC("MATL"), KELDACM_RIGHTS_MATERIALS},
    {CP_FOURCC("KLDC"), CP_FOURCC("PROJ"), KELDACM_RIGHTS_PROJECTS},
    {KELDREM_BASE_ID, 0, KELDACM_RIGHTS_RESOURCES},
    {CP_FOURCC("KLDE"), 0, KELDACM_RIGHTS_EVENTS},
    {CP_FOURCC("KLDE"), CP_FOURCC("PLST"), KELDACM_RIGHTS_PLAYLISTS},
    {CP_FOURCC("KLDB"), 0, KELDACM_RIGHTS_BATCH},
    {CP_FOURCC("KLDH"), 0, KELDACM_RIGHTS_HARDWARE},
    {CP_FOURCC("KLDP"), 0, KELDACM_RIGHTS_PROCESS},
    {FTM_BASE_ID, 0, KELDACM_RIGHTS_TRANSFERS},
};
constexpr uint32_t kNoWord = 0xFFFFFFFF;

// The access base: who reads each table. Writing any of them takes the
// account rights (none for the key table); a table not listed is read
// with the account rights too.
enum Reader : uint8_t {
    kLoggedOn,   // every logged-on station, the guest's too
    kAccounts,   // the Administrator and users with the account rights
    kNobody,
};
struct AccessTable {
    uint32_t table;
    Reader reader;
};
const AccessTable kAccessTables[] = {
    {CP_FOURCC("SMES"), kLoggedOn},
    // What every logon reads of its user's groups, and the thing access.
    {CP_FOURCC("GRUP"), kLoggedOn},
    {CP_FOURCC("USGR"), kLoggedOn},
    {CP_FOURCC("HIDE"), kLoggedOn},
    {CP_FOURCC("USER"), kAccounts},
    {CP_FOURCC("AXES"), kAccounts},
    {KELDACM_KEY_TABLE_ID, kNobody},
};
// The account rights, in the general rights word: the configuration pages'
// modify right, which gives the users and groups lists their add and
// delete buttons, or the creation of users.
constexpr uint32_t kAccountRights = NTM_ACCESS_FULL | NTM_ACCESS_MODIFY | NTM_ACCESS_CREATE_USERS;

// The events a station may raise, with the module its application must
// serve for it (0: any logged-on station). Those only the server raises
// (a client gone, system messages, things deleted) are not here.
struct StationEvent {
    uint32_t code, module;
};
const StationEvent kStationEvents[] = {
    {KELD_COM_EVENT_PROPERTY, KELD_MOD_CONTENT},
    {KELDACM_EVENT_MATERIAL_MOVE, KELD_MOD_HARDWARE},
    {KELDREM_EVENT_CONFIG_CHANGED, 0},   // a station that edited the configuration
    {KELDACM_EVENT_FLATTEN_PROGRESS, KELD_MOD_EVENT},
    {KELDACM_EVENT_MATERIAL_RECORD, KELD_MOD_CONTENT},
    {KELDACM_EVENT_QUIT_STATIONS, 0},    // and only from the Administrator
    {KELDACM_EVENT_MATERIAL_CHANGED, KELD_MOD_CONTENT},
    {KELDACM_EVENT_PROXY_DONE, KELD_MOD_PROXY},
    {KELDACM_EVENT_NEXT_PROXY, KELD_MOD_PROXY},
    {KELDACM_EVENT_SCRIPT, KELD_MOD_BATCH},
    {KELDACM_EVENT_SCRIPT_TRIGGER, 0},   // workstations raise it (drops, marks): stamped with their user
    {KELDACM_EVENT_SEQUENCE_LIST, KELD_MOD_EVENT},
    {KELDCLM_EVENT_EXPORT, KELD_MOD_BATCH},
    {KELDACM_EVENT_PLAYLIST_DONE, KELD_MOD_EVENT},
    {KELDCLM_EVENT_PACK_PRINT, KELD_MOD_BATCH},
    {KELDCLM_EVENT_PACK_CLIP, KELD_MOD_BATCH},
    {KELDCLM_EVENT_PACK_OPEN, KELD_MOD_BATCH},
    {KELDCLM_EVENT_SCRIPT_INFO, KELD_MOD_BATCH},
    {KELDACM_EVENT_MATERIAL_ADDED, KELD_MOD_CONTENT},
    {KELDACM_EVENT_ISO_ITEM, KELD_MOD_EVENT},
    {KELDCLM_EVENT_URL, KELD_MOD_BATCH},
};

// The content base's rows that thing access hides: projects, bins, and the
// links of items to bins. A project's owner sees it and its bins whatever
// his groups hide; a hidden bin hides its sub-bins and their links.
constexpr uint32_t kContentBase = CP_FOURCC("KLDC");
constexpr uint32_t kProjects = CP_FOURCC("PROJ"), kBins = CP_FOURCC("PBIN"), kLinks = CP_FOURCC("INBI");
constexpr uint32_t kProjectThing = CP_FOURCC("proj"), kBinThing = CP_FOURCC("pbin");
constexpr uint32_t kThingHidden = 0x2;   // hidden-flag: not shown
constexpr uint32_t kBinDepthMax = 256;   // a parent chain longer than this is a loop

/* ---- look-ups ----------------------------------------------------------------------------- */

const KELDACM_APPL_ENTRY *applOf(uint32_t pipe)
{
    for (const KELDACM_APPL_ENTRY &a : gKELDACM_ENG->applications)
        if (a.pipe == pipe) return &a;
    return nullptr;
}

bool hasGuestClient(uint32_t pipe)
{
    for (const KELDACM_USER_ENTRY &u : gKELDACM_ENG->users)
        if (u.userId == KELDACM_USER_GUEST)
            for (const KELDACM_CLIENT_ENTRY &c : u.clients)
                if (c.pipe == pipe) return true;
    return false;
}

uint32_t wordOf(uint32_t baseId, uint32_t tableId)
{
    uint32_t word = kNoWord;
    for (const Area &a : kAreas) {
        if (a.base != baseId) continue;
        if (a.table == tableId) return a.word;
        if (!a.table) word = a.word;
    }
    return word;
}

Reader readerOf(uint32_t tableId)
{
    for (const AccessTable &t : kAccessTables)
        if (t.table == tableId) return t.reader;
    return kAccounts;
}

bool reading(uint16_t action)
{
    switch (action) {
    case NTM_CLS_ADMIT_OPEN:
    case NTM_CLS_ADMIT_READ:
    case NTM_CLS_ADMIT_LIST:
    case NTM_CLS_ADMIT_INDEX:
    case NTM_CLS_ADMIT_CONTAINER: return true;
    default: return false;
    }
}

// The right a kind of write needs besides full access.
uint32_t rightOf(uint16_t action)
{
    switch (action) {
    case NTM_CLS_ADMIT_INSERT: return NTM_ACCESS_CREATE;
    case NTM_CLS_ADMIT_MODIFY: return NTM_ACCESS_MODIFY;
    case NTM_CLS_ADMIT_DELETE: return NTM_ACCESS_DELETE;
    default: return 0;
    }
}

// What a table's cursors may not do is not done from outside either:
// nothing at all, or no creating, changing or deleting of records.
bool barredByTable(uint32_t baseId, uint32_t tableId, uint16_t action)
{
    NTM_BASE *b = NTM_BASE_FIND(baseId);
    const NTM_TABLE *t = b ? _NTM_BASE_TABLE_FIND(b, tableId) : nullptr;
    if (!t) return false;
    const uint32_t barred = action == NTM_CLS_ADMIT_INSERT   ? uint32_t(NTM_TABLE_F_NO_CREATE)
                            : action == NTM_CLS_ADMIT_MODIFY ? uint32_t(NTM_TABLE_F_NO_MODIFY)
                            : action == NTM_CLS_ADMIT_DELETE ? uint32_t(NTM_TABLE_F_NO_DELETE)
                                                             : 0u;
    return (t->live.d.flags & (NTM_TABLE_F_PREF_80 | barred)) != 0;
}

// A base's rule for a station's use of the table; 0 none.
uint8_t writeRuleOf(uint32_t baseId, uint32_t tableId)
{
    for (const KELDACM_BASE_RULE *const *r = gKELDACM_DB_RULES; *r; r++) {
        if ((*r)->base != baseId) continue;
        for (const KELDACM_TABLE_WRITE *t = (*r)->tables; t && t->table; t++)
            if (t->table == tableId) return t->rule;
    }
    return 0;
}

// The rights block a user's groups grant, word by word.
struct GroupRights {
    uint32_t user;
    uint32_t words[KELDACM_RIGHTS_WORDS];
};
void addGroupRights(const uint8_t *member, uintptr_t data)
{
    auto *g = reinterpret_cast<GroupRights *>(data);
    NTM_BASE *base = gKELDACM_ENG->base;
    const uint8_t *user = KELDACM_ROW_FIELD(base, CP_FOURCC("USGR"), member, CP_FOURCC("USER"));
    const uint8_t *group = KELDACM_ROW_FIELD(base, CP_FOURCC("USGR"), member, CP_FOURCC("GRUP"));
    if (!user || !group || NTM_GET<uint32_t>(user) != g->user) return;
    KELDACM_ROW row;
    if (!KELDACM_ROW_LOAD(base, CP_FOURCC("GRUP"), NTM_GET<uint32_t>(group), &row)) return;
    const uint8_t *rights = KELDACM_ROW_FIELD(base, CP_FOURCC("GRUP"), row.bytes.data(), CP_FOURCC("PRFS"));
    if (!rights) return;
    for (uint32_t w = 0; w < KELDACM_RIGHTS_WORDS; w++) g->words[w] |= NTM_GET<uint32_t>(rights + 4 * w);
}

void userRights(uint32_t user, uint32_t words[KELDACM_RIGHTS_WORDS])
{
    std::fill(words, words + KELDACM_RIGHTS_WORDS, 0u);
    if (user == KELDACM_USER_ADMIN) {
        std::fill(words, words + KELDACM_RIGHTS_WORDS, 0xFFFFFFFFu);
    } else if (user == KELDACM_USER_GUEST) {
        for (uint32_t w = 0; w < KELDACM_RIGHTS_WORDS; w++) words[w] = KELDACM_GUEST_RIGHTS_OF(w);
    } else if (user != KELDACM_USER_NONE && gKELDACM_ENG && gKELDACM_ENG->base) {
        GroupRights g{};
        g.user = user;
        KELDACM_ROWS_EACH(gKELDACM_ENG->base, CP_FOURCC("USGR"), addGroupRights, reinterpret_cast<uintptr_t>(&g));
        std::copy(g.words, g.words + KELDACM_RIGHTS_WORDS, words);
    }
}

bool logonRead(uint32_t baseId, uint32_t tableId, uint16_t action)
{
    if (action != NTM_CLS_ADMIT_OPEN && action != NTM_CLS_ADMIT_READ) return false;
    return std::any_of(std::begin(kLogonReads), std::end(kLogonReads),
                       [&](const LogonRead &r) { return r.base == baseId && r.table == tableId; });
}

int32_t accessBaseAdmits(const uint32_t *rights, uint32_t tableId, uint16_t action)
{
    const Reader r = readerOf(tableId);
    if (r == kNobody) return 0;
    if (reading(action) && r == kLoggedOn) return 1;
    return (rights[KELDACM_RIGHTS_GENERAL] & kAccountRights) != 0 ? 1 : 0;
}

/* ---- thing access of the rows served ------------------------------------------------------- */

// A relation or id field of a record in a layout: the related id (a view
// keeps it before the field); 0 when the field is missing or empty.
uint32_t idOf(const NTM_DESC *d, const uint8_t *record, uint32_t fieldId)
{
    const NTM_FIELD *f = NTM_DESC_FIELD_GET(d, fieldId);
    if (!f) return 0;
    if (f->flags & NTM_FIELD_F_RELATION_ID) return NTM_GET<uint32_t>(record + f->offset - NTM_RELATION_ID_SIZE);
    return f->size >= 4 && NTM_FIELD_FILLED(record, f) ? NTM_GET<uint32_t>(record + f->offset) : 0;
}

// One user's thing access, read from the access base as it is now, and
// the projects and bins of the content base it was asked about.
class ThingView {
public:
    explicit ThingView(uint32_t user) : user_(user)
    {
        content_ = NTM_BASE_FIND(kContentBase);
        NTM_BASE *access = gKELDACM_ENG ? gKELDACM_ENG->base : nullptr;
        if (!access || user == KELDACM_USER_ADMIN) return;
        KELDACM_ROWS_EACH(access, CP_FOURCC("USGR"), addGroup, reinterpret_cast<uintptr_t>(this));
        KELDACM_ROWS_EACH(access, CP_FOURCC("HIDE"), addHidden, reinterpret_cast<uintptr_t>(this));
    }
    bool projectShown(uint32_t project, uint32_t owner)
    {
        if (!project || owner == user_) return true;
        return !(flags(kProjectThing, project) & kThingHidden);
    }
    bool binShown(uint32_t bin) { return binShown(bin, 0); }
    // The hidden-flags of a thing, as the user's station reads them.
    uint32_t access(uint32_t type, uint32_t id) const { return flags(type, id); }
    // The parent of a stored bin (0 a top bin); found false when none is stored.
    uint32_t binParent(uint32_t bin, bool *found) { return stored(kBins, bin, kBins, found); }

private:
    // The hidden-flags: everything for a user of no group, nothing for the
    // Administrator or a thing no group mentions, else what every group
    // that mentions it hides.
    uint32_t flags(uint32_t type, uint32_t id) const
    {
        if (user_ == KELDACM_USER_ADMIN) return 0;
        if (groups_.empty()) return 0xFFFFFFFF;
        uint32_t result = 0xFFFFFFFF;
        bool hit = false;
        for (const KELDACM_HIDE_ROW &h : hidden_)
            if (h.type == type && h.id == id && std::find(groups_.begin(), groups_.end(), h.group) != groups_.end()) {
                result &= h.flag;
                hit = true;
            }
        return hit ? result : 0;
    }
    uint32_t stored(uint32_t table, uint32_t id, uint32_t field, bool *found = nullptr)
    {
        KELDACM_ROW row;
        const bool there = content_ && KELDACM_ROW_LOAD(content_, table, id, &row);
        if (found) *found = there;
        const NTM_TABLE *t = there ? _NTM_BASE_TABLE_FIND(content_, table) : nullptr;
        return t ? idOf(&t->live, row.bytes.data(), field) : 0;
    }
    bool binShown(uint32_t bin, uint32_t depth)
    {
        if (!bin) return true;
        if (auto known = bins_.find(bin); known != bins_.end()) return known->second;
        bool found = false;
        const uint32_t project = stored(kBins, bin, kProjects, &found);
        bool shown = depth < kBinDepthMax && found;
        if (shown && !(project && stored(kProjects, project, CP_FOURCC("USER")) == user_)) {
            const uint32_t parent = stored(kBins, bin, kBins);
            shown = !(flags(kBinThing, bin) & kThingHidden) &&
                    (parent ? binShown(parent, depth + 1) : projectShown(project, 0));
        }
        bins_[bin] = shown;
        return shown;
    }
    static void addGroup(const uint8_t *member, uintptr_t data)
    {
        auto *v = reinterpret_cast<ThingView *>(data);
        NTM_BASE *b = gKELDACM_ENG->base;
        const uint8_t *user = KELDACM_ROW_FIELD(b, CP_FOURCC("USGR"), member, CP_FOURCC("USER"));
        const uint8_t *group = KELDACM_ROW_FIELD(b, CP_FOURCC("USGR"), member, CP_FOURCC("GRUP"));
        if (user && group && NTM_GET<uint32_t>(user) == v->user_) v->groups_.push_back(NTM_GET<uint32_t>(group));
    }
    static void addHidden(const uint8_t *row, uintptr_t data)
    {
        auto *v = reinterpret_cast<ThingView *>(data);
        NTM_BASE *b = gKELDACM_ENG->base;
        KELDACM_HIDE_ROW h{};
        uint32_t *to[] = {&h.type, &h.id, &h.group, &h.flag};
        const uint32_t fields[] = {CP_FOURCC("TYPE"), CP_FOURCC("ID  "), CP_FOURCC("GRUP"), CP_FOURCC("FLAG")};
        for (int i = 0; i < 4; i++)
            if (const uint8_t *p = KELDACM_ROW_FIELD(b, CP_FOURCC("HIDE"), row, fields[i])) *to[i] = NTM_GET<uint32_t>(p);
        v->hidden_.push_back(h);
    }

    uint32_t user_;
    NTM_BASE *content_ = nullptr;
    std::vector<uint32_t> groups_;
    std::vector<KELDACM_HIDE_ROW> hidden_;
    std::map<uint32_t, bool> bins_;
};

bool thingRows(uint32_t baseId, uint32_t tableId)
{
    return baseId == kContentBase && (tableId == kProjects || tableId == kBins || tableId == kLinks);
}

int32_t rowsFiltered(CLS_PIPE *pipe, uint32_t baseId, uint32_t tableId)
{
    if (!thingRows(baseId, tableId)) return 0;
    return KELDACM_PIPE_USER(pipe ? pipe->handle : 0) != KELDACM_USER_ADMIN ? 1 : 0;
}

uint32_t rowsKept(CLS_PIPE *pipe, uint32_t baseId, uint32_t tableId, const NTM_DESC *d, void *records, uint32_t count)
{
    const uint32_t user = KELDACM_PIPE_USER(pipe ? pipe->handle : 0);
    if (!thingRows(baseId, tableId)) return count;
    if (!user) return 0;
    ThingView view(user);
    auto *bytes = static_cast<uint8_t *>(records);
    const uint32_t size = d->d.recordSize;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *r = bytes + size_t(i) * size;
        const uint32_t id = NTM_GET<uint32_t>(r);
        const bool shown = tableId == kProjects ? view.projectShown(id, idOf(d, r, CP_FOURCC("USER")))
                           : tableId == kBins   ? view.binShown(id)
                                                : view.binShown(idOf(d, r, kBins));
        if (!shown) continue;
        if (kept != i) memmove(bytes + size_t(kept) * size, r, size);
        kept++;
    }
    return kept;
}

// Says why a station's write of bins is not made.
void binWriteRefused(uint32_t user, uint32_t bin, const char *why)
{
    char line[96];
    snprintf(line, sizeof line, "bin %u, user %u: %s", bin, user, why);
    CP_CORE_MESSAGEC("Bin write refused", -1, line, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// Bins are written as the user's thing access allows: a fixed bin is not
// changed, a bin not deletable not deleted, and no bin goes (made or
// moved) under a bin that takes no sub-bins. Projects and links follow
// the rights words alone.
int32_t rowsWritable(CLS_PIPE *pipe, uint32_t baseId, uint32_t tableId, uint16_t action, const NTM_DESC *d,
                     const void *records, const uint32_t *ids, uint32_t count)
{
    if (baseId != kContentBase || tableId != kBins) return 1;
    const uint32_t user = KELDACM_PIPE_USER(pipe ? pipe->handle : 0);
    if (!user) return 0;
    if (user == KELDACM_USER_ADMIN) return 1;
    ThingView view(user);
    const auto *bytes = static_cast<const uint8_t *>(records);
    for (uint32_t i = 0; i < count; i++) {
        if (action == NTM_CLS_ADMIT_DELETE) {
            if (!ids) return 0;
            if (view.access(kBinThing, ids[i]) & KELDACM_BIN_ACCESS_NOT_DELETABLE) {
                binWriteRefused(user, ids[i], "not deletable");
                return 0;
            }
            continue;
        }
        if (!bytes || !d) return 0;
        const uint8_t *r = bytes + size_t(i) * d->d.recordSize;
        const uint32_t id = NTM_GET<uint32_t>(r), parent = idOf(d, r, kBins);
        bool found = false;
        const uint32_t before = action == NTM_CLS_ADMIT_MODIFY ? view.binParent(id, &found) : 0;
        if (found && (view.access(kBinThing, id) & KELDACM_BIN_ACCESS_FIXED)) {
            binWriteRefused(user, id, "fixed");
            return 0;
        }
        if (parent && (!found || parent != before) && (view.access(kBinThing, parent) & KELDACM_BIN_ACCESS_NO_SUB_BINS)) {
            binWriteRefused(user, id, "its parent takes no sub-bins");
            return 0;
        }
    }
    return 1;
}

}  // namespace

const NTM_CLS_ROW_FILTER gKELDACM_ROW_FILTER = {rowsFiltered, rowsKept, rowsWritable};

uint32_t KELDACM_PIPE_THING_ACCESS(uint32_t pipe, uint32_t type, uint32_t id)
{
    if (!pipe) return 0;
    const uint32_t user = KELDACM_PIPE_USER(pipe);
    if (!user) return 0xFFFFFFFF;
    return ThingView(user).access(type, id);
}

const KELDACM_BASE_RULE *gKELDACM_DB_RULES[KELDACM_DB_RULES_MAX + 1];

int32_t KELDACM_DB_RULE_REGISTER(const KELDACM_BASE_RULE *rule)
{
    if (!rule) return 0;
    for (uint32_t i = 0; i < KELDACM_DB_RULES_MAX; i++) {
        if (gKELDACM_DB_RULES[i] && gKELDACM_DB_RULES[i]->base != rule->base) continue;
        gKELDACM_DB_RULES[i] = rule;
        return 1;
    }
    CP_CORE_ERRORC("No room for a base's admission rule", -1, kLocation);
    return 0;
}

uint32_t KELDACM_PIPE_USER(uint32_t pipe)
{
    if (!gKELDACM_ENG || !pipe) return 0;
    if (const uint32_t proved = _KELDACM_PIPE_VERIFIED_USER(pipe)) return proved;
    return hasGuestClient(pipe) ? uint32_t(KELDACM_USER_GUEST) : 0u;
}

void KELDACM_PIPE_LOG_OFF(uint32_t pipe)
{
    if (!gKELDACM_ENG) return;
    for (KELDACM_PIPE_AUTH &a : gKELDACM_ENG->auth)
        if (a.pipe == pipe) a.verifiedUser = 0;
    if (CLS_PIPE *p = CLS_PIPE_FROM_HANDLE(pipe)) _NTM_BASE_OPEN_CURSOR_DEL_CLS(p);
}

int32_t KELDACM_IMC_PERMITTED(const KELDACM_IMC_MSG *message, uint32_t word, uint32_t right)
{
    const uint32_t pipe = message ? KELDACM_IMC_MSG_PIPE(message) : 0;
    if (!pipe) return 1;
    const uint32_t user = _KELDACM_PIPE_VERIFIED_USER(pipe);
    return user && (KELDACM_USER_RIGHTS(user, word) & (NTM_ACCESS_FULL | right)) ? 1 : 0;
}

uint32_t KELDACM_USER_RIGHTS(uint32_t user, uint32_t word)
{
    if (word >= KELDACM_RIGHTS_WORDS) return 0;
    uint32_t words[KELDACM_RIGHTS_WORDS];
    userRights(user, words);
    return words[word];
}

int32_t KELDACM_DB_ADMIT(uint32_t pipe, uint32_t baseId, uint32_t tableId, uint16_t action)
{
    if (!gKELDACM_ENG || !applOf(pipe)) return 0;
    const uint32_t user = KELDACM_PIPE_USER(pipe);
    if (!user) return logonRead(baseId, tableId, action) ? 1 : 0;
    if (!reading(action) && barredByTable(baseId, tableId, action)) return 0;
    uint32_t rights[KELDACM_RIGHTS_WORDS];
    userRights(user, rights);
    // New record ids: for whoever may create records somewhere.
    if (action == NTM_CLS_ADMIT_WRITE)
        return std::any_of(rights, rights + KELDACM_RIGHTS_WORDS,
                           [](uint32_t w) { return (w & (NTM_ACCESS_FULL | NTM_ACCESS_CREATE)) != 0; });
    // A slave mirrors the keys, so that it logs on the same users when it
    // takes over; nobody else reads them.
    if (baseId == KELDACM_BASE_ID && tableId == KELDACM_KEY_TABLE_ID && reading(action) && _KELDACM_PIPE_IS_SLAVE(pipe))
        return 1;
    if (baseId == KELDACM_BASE_ID) return accessBaseAdmits(rights, tableId, action);
    if (writeRuleOf(baseId, tableId) == KELDACM_READ_ONLY) return reading(action) ? 1 : 0;
    const uint32_t word = wordOf(baseId, tableId);
    if (word == kNoWord) return user == KELDACM_USER_ADMIN ? 1 : 0;
    const uint8_t rule = reading(action) ? 0 : writeRuleOf(baseId, tableId);
    if (rule == KELDACM_WRITE_NEVER) return 0;
    const uint32_t need = reading(action) ? uint32_t(NTM_ACCESS_BROWSE) : rightOf(action);
    if (rule == KELDACM_WRITE_FULL) return (rights[word] & NTM_ACCESS_FULL) != 0 ? 1 : 0;
    return (rights[word] & (NTM_ACCESS_FULL | need)) != 0 ? 1 : 0;
}

int32_t KELDACM_BUS_ADMIT(uint32_t pipe, uint32_t type)
{
    if (!gKELDACM_ENG || !applOf(pipe)) return 0;
    const uint32_t user = KELDACM_PIPE_USER(pipe);
    // A station serves a module for everyone: its user needs full access.
    if (type == KELDACM_MSG_MODULE_ANNOUNCE)
        return user && (KELDACM_USER_RIGHTS(user, KELDACM_RIGHTS_GENERAL) & NTM_ACCESS_FULL) ? 1 : 0;
    if (type == KELDACM_MSG_REMOTE_REPLY) return user && user != KELDACM_USER_GUEST ? 1 : 0;
    return user ? 1 : 0;
}

int32_t KELDACM_EVENT_ADMIT(uint32_t pipe, uint32_t code)
{
    const char *why = nullptr;
    const KELDACM_APPL_ENTRY *a = gKELDACM_ENG ? applOf(pipe) : nullptr;
    const auto *e = std::find_if(std::begin(kStationEvents), std::end(kStationEvents),
                                 [&](const StationEvent &x) { return x.code == code; });
    if (!a || !KELDACM_PIPE_USER(pipe)) why = "the station is not logged on";
    else if (e == std::end(kStationEvents)) why = "no station raises it";
    else if (e->module && !(a->info.mask & e->module)) why = "the station does not run the module that raises it";
    else if (code == KELDACM_EVENT_QUIT_STATIONS && KELDACM_PIPE_USER(pipe) != KELDACM_USER_ADMIN)
        why = "not the Administrator";
    if (!why) return 1;
    char line[96];
    snprintf(line, sizeof line, "event %u from pipe %u: %s", code, pipe, why);
    CP_CORE_MESSAGEC("Event refused", -1, line, kLocation, 0, CP_MSG_LEVEL_ERROR);
    return 0;
}

int32_t KELDACM_EVENT_STAMP(uint32_t pipe, uint32_t code, uint8_t *payload, uint32_t size, int32_t foreign)
{
    if (code != KELDACM_EVENT_SCRIPT_TRIGGER) return 1;
    if (!gKELDACM_ENG || !payload || size < KELDBAM_TRIGGER_HEADER_SIZE) {
        CP_CORE_MESSAGEC("Event refused", -1, "a script trigger shorter than its header", kLocation, 0,
                         CP_MSG_LEVEL_ERROR);
        return 0;
    }
    const uint32_t user = KELDACM_PIPE_USER(pipe);
    // The pipe's client of its proved user; else any client of the pipe, without a name.
    const KELDACM_USER_ENTRY *owner = nullptr;
    const KELDACM_CLIENT_ENTRY *client = nullptr;
    for (const KELDACM_USER_ENTRY &u : gKELDACM_ENG->users)
        for (const KELDACM_CLIENT_ENTRY &c : u.clients) {
            if (c.pipe != pipe || owner) continue;
            if (u.userId == user) owner = &u;
            if (owner || !client) client = &c;
        }
    const auto put = [&](uint32_t at, uint32_t v) {
        v = foreign ? CORE_BE(v) : v;
        memcpy(payload + at, &v, sizeof v);
    };
    put(KELDBAM_TRIGGER_CLIENT_ID, client ? client->clientId : 0);
    put(KELDBAM_TRIGGER_USER_ID, user);
    uint8_t *name = payload + KELDBAM_TRIGGER_USER_NAME;
    memset(name, 0, KELDBAM_TRIGGER_NAME_SIZE);
    if (owner) {
        const uint8_t n = std::min<uint8_t>(owner->name[0], sizeof owner->name - 1);
        name[0] = n;
        memcpy(name + 1, owner->name + 1, n);
    }
    return 1;
}
