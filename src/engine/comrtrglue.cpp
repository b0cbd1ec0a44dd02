/*
 * comrtrglue.cpp -- router glue. See comrtrglue.h.
 */
#include "engine/comrtrglue.h"

#include <algorithm>
#include <cstring>

#include "app/applsetup.h"
#include "content/engpanes.h"
#include "core/byteorder.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "routers/mtxtx5xx.h"

namespace {

// Ties routers together: when one reports a crossing, _KELDCOM_RTRGLUE_RTRHOOK looks for matching
// rules and makes the mapped crossing on their destination routers. The running state hangs on
// sGlue, which KELDCOM_RTRGLUE_INIT fills from the Routers and Rules files and
// KELDCOM_RTRGLUE_KILL frees. The monitor pane reads and edits the lists through kPane, and the
// functions that change them write both files again with KELDCOM_RTRGLUE_SAVEALL. Records are in
// native byte order in memory and big-endian in the files. The settings command's part works on
// the file bytes directly and does not need sGlue.
constexpr char kLocation[] = "KELD RTR GLUE";
const uint8_t kRoutersKey[] = "\x07" "Routers";
const uint8_t kRulesKey[] = "\x05" "Rules";

// The entries behind the router pointers are owned here and deleted on router deletion or at the
// kill; being separate allocations, they stay put when the list grows. Rules are held by value and
// known by their position. A folder with parID 0 means there is nowhere to save.
struct Glue {
    CP_FSSPEC folder{};
    std::vector<KELDCOM_RTRGLUE_ENTRY *> routers;
    std::vector<KELDCOM_RTRGLUE_RULE> rules;
    bool paneAdded = false;
};
Glue *sGlue;

// A code other than 0 makes the line an error, 0 an ordinary message.
void note(const char *text, const std::string &detail, int32_t code = 0)
{
    CP_CORE_MESSAGEC(text, code, detail.c_str(), kLocation, 0, code ? CP_MSG_LEVEL_ERROR : CP_MSG_LEVEL_MESSAGE);
}

// Stored settings begin with the length-prefixed name. The limit of 63 keeps a bad length byte in
// a file from running past it; a null entry gives an empty name.
std::string nameOf(const KELDCOM_RTRGLUE_ENTRY *r)
{
    return r ? std::string(reinterpret_cast<const char *>(r->record.settings + 1),
                           std::min<size_t>(r->record.settings[0], 63))
             : std::string();
}

// Its own inverse: the file's order to ours and back.
void routerOrder(KELDCOM_RTRGLUE_ROUTER *r) { r->id = CORE_BE(r->id); }
// Swaps the rule's numbers between file and native order, so the same call serves loading and
// saving. A new multi-byte field that is kept in the file has to be added here.
void ruleOrder(KELDCOM_RTRGLUE_RULE *r)
{
    r->flags = CORE_BE(r->flags);
    r->source = CORE_BE(r->source);
    r->destination = CORE_BE(r->destination);
    for (uint16_t *w : {&r->level, &r->destinationLevel, &r->offset, &r->offset2, &r->multiplier2, &r->multiplier})
        *w = CORE_BE(*w);
}

uint16_t clampTo(uint16_t v, uint16_t lo, uint16_t hi) { return std::clamp(v, lo, hi); }

// Brings a rule into range and clears what has no meaning outside a running list. It needs native
// order: a level of 1 still in file order would read as 256 on a little-endian machine.
void tidy(KELDCOM_RTRGLUE_RULE *r)
{
    memset(r->links, 0, sizeof r->links);
    r->zero24 = 0;
    memset(r->zero36, 0, sizeof r->zero36);
    r->level = clampTo(r->level, 1, KELDCOM_RTRGLUE_LEVEL_MAX);
    r->destinationLevel = clampTo(r->destinationLevel, 1, KELDCOM_RTRGLUE_LEVEL_MAX);
    r->offset = clampTo(r->offset, 0, KELDCOM_RTRGLUE_OFFSET_MAX);
    r->offset2 = clampTo(r->offset2, 0, KELDCOM_RTRGLUE_OFFSET_MAX);
    r->multiplier = clampTo(r->multiplier, 1, KELDCOM_RTRGLUE_MULTIPLIER_MAX);
    r->multiplier2 = clampTo(r->multiplier2, 1, KELDCOM_RTRGLUE_MULTIPLIER_MAX);
}

// Opened with the settings' own name, stepped by the layer's idle so its
// replies reach the rules; the driver's adjustments kept in the record.
void open(KELDCOM_RTRGLUE_ENTRY *r)
{
    MTX_PREFS prefs;
    MTX_PREFS_FROM_STORED(r->record.settings, &prefs);
    const uint8_t noName = 0;
    // The record's id goes along as the hook's context, which is how a crossing is traced back to
    // its entry.
    r->handle = MTX_NEW(&noName, &prefs, MTX_NEW_F_IDLE, _KELDCOM_RTRGLUE_RTRHOOK, r->record.id);
    // A router that does not open stays in the list with a null handle, so it is still shown and
    // saved, and rules pointing to it make no crossing.
    if (!r->handle) note("RTR GLUE Router not opened", nameOf(r), -1);
    else MTX_PREFS_TO_STORED(&prefs, r->record.settings);
}

void close(KELDCOM_RTRGLUE_ENTRY *r)
{
    MTX_DISPOSE(&r->handle);
    r->handle = nullptr;
}

// The records of a file, in order; none when it is missing or empty.
template <class T> std::vector<T> readAll(const CP_FSSPEC &folder, const uint8_t *key)
{
    std::vector<T> out;
    void *whole = nullptr;
    if (FT_PREFS_READ_EX(nullptr, 0, key, nullptr, 0, &whole, &folder) > 0 && whole) {
        const size_t size = MEM_GET_SIZE_PTR(whole);
        // Only whole records are taken: a file of two and a half records is reported and gives
        // two. They come back in file order, for the caller to swap.
        if (size % sizeof(T)) note("RTR GLUE File with a broken record", STR_TEXT(key), -1);
        out.resize(size / sizeof(T));
        if (!out.empty()) memcpy(out.data(), whole, out.size() * sizeof(T));
    }
    MEM_DISPOSE_PTR(&whole);
    return out;
}

// Replaces one file of the folder, with the preference key serving as file name too. It fails at
// once when the folder has no parID, so nothing is written after an INIT that could not make its
// folder.
bool writeAll(const CP_FSSPEC &folder, const uint8_t *key, const void *data, size_t size)
{
    CP_FSSPEC spec = folder;
    memcpy(spec.name, key, size_t(key[0]) + 1);
    static const uint8_t kNothing = 0;   // an empty list is an empty file
    return folder.parID && FT_WRITE_FILE_REPLACE(&spec, size ? data : &kNothing, uint32_t(size), CP_FOURCC("pref"), 0,
                                                   "Router glue file not written", 0600);
}

std::string word(int16_t index) { return STR_TEXT(GETRESSTR(KELDCOM_RTRGLUE_STR, index)); }

// What the monitor pane shows and calls.
const KELDCOM_RTRGLUE_PANE_DATA kPane = {
    .routers =
        [] {
            std::vector<KELDCOM_RTRGLUE_ROUTER_NAME> out;
            for (const KELDCOM_RTRGLUE_ENTRY *r : KELDCOM_RTRGLUE_ROUTERS()) out.push_back({r->record.id, nameOf(r)});
            return out;
        },
    .rules = [] { return KELDCOM_RTRGLUE_RULES(); },
    .ruleText = KELDCOM_RTRGLUE_RULE_TEXT,
    .routerNew = KELDCOM_RTRGLUE_ROUTER_NEW,
    .routerEdit = KELDCOM_RTRGLUE_ROUTER_EDIT,
    .routerDelete = KELDCOM_RTRGLUE_ROUTER_DELETE,
    .ruleDefaults = KELDCOM_RTRGLUE_RULE_DEFAULTS,
    .rulePut = KELDCOM_RTRGLUE_RULE_PUT,
    .ruleDelete = KELDCOM_RTRGLUE_RULE_DELETE,
};

// The settings command's "Routers" list: the file's records as they are
// stored. An entry the command added gets an id no other router has.
bool setrecFolder(const CP_FSSPEC *settings, CP_FSSPEC *out, int32_t create)
{
    const auto *name = reinterpret_cast<const uint8_t *>("\x0B" "Router Glue");
    return KELD_APPL_MODULE_FOLDER(settings, name, out, create) != 0;
}

// A new record in file order. Its id stays 0, which giveIds replaces when the list is saved.
void setrecDefaults(uint8_t *rec)
{
    memset(rec, 0, sizeof(KELDCOM_RTRGLUE_ROUTER));
    MTX_PREFS prefs;
    MTX_INIT_PREFS(&prefs);
    MTX_PREFS_TO_STORED(&prefs, rec + offsetof(KELDCOM_RTRGLUE_ROUTER, settings));
}

// Gives a fresh id to records whose id is 0 or already used earlier in the list, working on the
// big-endian bytes. Ids 3, 0, 3 become 3, 4, 5: the first holder keeps its id, and new ones start
// above the highest.
void giveIds(std::vector<uint8_t> &bytes)
{
    constexpr size_t size = sizeof(KELDCOM_RTRGLUE_ROUTER), at = offsetof(KELDCOM_RTRGLUE_ROUTER, id);
    std::vector<uint32_t> ids;
    for (size_t o = 0; o + size <= bytes.size(); o += size) ids.push_back(CORE_GET_BE32(bytes.data() + o + at));
    uint32_t next = 1;
    for (uint32_t id : ids) next = std::max(next, id + 1);
    for (size_t i = 0; i < ids.size(); i++)
        if (!ids[i] || std::count(ids.begin(), ids.begin() + ptrdiff_t(i), ids[i]))
            CORE_PUT_BE32(bytes.data() + i * size + at, ids[i] = next++);
}

const CP_SETREC_DESC &setrecDesc()
{
    static std::vector<CP_SETREC_FIELD> fields;
    // Filled on the first call, before desc takes the vector's data pointer and count. Adding
    // fields later could move the storage and leave desc pointing at the old one.
    if (fields.empty()) {
        fields.push_back({"id", offsetof(KELDCOM_RTRGLUE_ROUTER, id), CP_SETF_UINT, 4, 0, 0xFFFFFFFFll, nullptr, 0, 0});
        MTX_PREFS_FIELDS_AT(offsetof(KELDCOM_RTRGLUE_ROUTER, settings), "router.", &fields);
    }
    static const CP_SETREC_DESC desc = {
        .name = "Routers",
        .where = "KELD Modules/Router Glue",
        .size = sizeof(KELDCOM_RTRGLUE_ROUTER),
        .flags = CP_SETREC_F_LIST,
        .fields = fields.data(),
        .fieldCount = uint32_t(fields.size()),
        .defaults = setrecDefaults,
        .load = [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
            bytes->clear();
            CP_FSSPEC folder;
            // No folder is a failure, whereas a folder without a Routers file loads as an empty
            // list.
            if (!setrecFolder(settings, &folder, 0)) return 0;
            for (const KELDCOM_RTRGLUE_ROUTER &r : readAll<KELDCOM_RTRGLUE_ROUTER>(folder, kRoutersKey)) {
                const auto *b = reinterpret_cast<const uint8_t *>(&r);
                bytes->insert(bytes->end(), b, b + sizeof r);
            }
            return 1;
        },
        .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
            CP_FSSPEC folder;
            std::vector<uint8_t> all = bytes;
            // Done on a copy, as the caller's bytes are const.
            giveIds(all);
            // The folder is made here if need be, and it is used only after setrecFolder has
            // succeeded in filling it.
            return setrecFolder(settings, &folder, 1) && writeAll(folder, kRoutersKey, all.data(), all.size()) ? 1 : 0;
        },
        .changed =
            [](uint8_t *rec, const CP_SETREC_FIELD *f) {
                MTX_PREFS_STORED_FIELD_CHANGED(rec, offsetof(KELDCOM_RTRGLUE_ROUTER, settings), f);
            },
    };
    return desc;
}

}  // namespace

const CP_SETREC_DESC *KELDCOM_RTRGLUE_SETREC(void) { return &setrecDesc(); }

// Reads the stored routers without opening them and registers a settings table for those of type
// MTX_TYPE_TX5XX, returning how many registrations succeeded. The ids are not used, so the records
// need no swapping.
uint32_t KELDCOM_RTRGLUE_SETREC_TABLES(const CP_FSSPEC *settings)
{
    CP_FSSPEC folder;
    if (!settings || !setrecFolder(settings, &folder, 0)) return 0;
    uint32_t n = 0;
    for (const KELDCOM_RTRGLUE_ROUTER &r : readAll<KELDCOM_RTRGLUE_ROUTER>(folder, kRoutersKey)) {
        MTX_PREFS prefs;
        MTX_PREFS_FROM_STORED(r.settings, &prefs);
        if (prefs.type == MTX_TYPE_TX5XX && MTX_TX5XX_SETREC_REGISTER(prefs.name)) n++;
    }
    return n;
}

// Maps a crosspoint number to the other router. With multiplier 1 it just adds the offset: 5 with
// offset 16 gives 21. A larger multiplier spreads the numbers out and the 1 taken off keeps them
// counting from 1: with multiplier 2 and offset 0, the numbers 1, 2, 3 give 1, 3, 5. The result is
// reduced to 16 bits.
uint16_t _KELDCOM_RTRGLUE_MAP(uint16_t value, uint16_t multiplier, uint16_t offset)
{
    uint16_t v = uint16_t(uint32_t(value) * multiplier + offset);
    if (multiplier > 1) v = uint16_t(v - 1);
    return v;
}

// Called by the router layer for the routers opened here. It acts on crossing events alone and
// returns 1 in every case. The input argument is a pointer to the source number, while output and
// level carry their values directly.
int32_t _KELDCOM_RTRGLUE_RTRHOOK(MTX_ROUTER *, int32_t event, uintptr_t input, uintptr_t output, uintptr_t level,
                                 uintptr_t, uint32_t context)
{
    Glue *g = sGlue;
    if (!g || event != int32_t(MTX_EVENT_CROSS) || !input) return 1;
    const KELDCOM_RTRGLUE_ENTRY *self = KELDCOM_RTRGLUE_FIND(uint32_t(context));
    const uint16_t source = *reinterpret_cast<const uint16_t *>(input);
    const uint16_t destination = uint16_t(output);
    // A rule's crossing may come back through this hook: go over a copy.
    const std::vector<KELDCOM_RTRGLUE_RULE> rules = g->rules;
    for (const KELDCOM_RTRGLUE_RULE &r : rules) {
        // A rule applies when it names this router and level and is enabled. Several rules may
        // match, and they are carried out in list order.
        if (r.source != uint32_t(context) || r.level != uint16_t(level) || !(r.flags & KELDCOM_RTRGLUE_RULE_ENABLED))
            continue;
        KELDCOM_RTRGLUE_ENTRY *to = KELDCOM_RTRGLUE_FIND(r.destination);
        // The destination router may have been deleted since; the rule is then passed over.
        if (!to) continue;
        note("RTR GLUE Match Rule", nameOf(self) + " level " + std::to_string(r.level));
        const uint16_t d = _KELDCOM_RTRGLUE_MAP(destination, r.multiplier, r.offset);
        const uint16_t s = _KELDCOM_RTRGLUE_MAP(source, r.multiplier, r.offset);
        if (to->handle) MTX_SET_CROSS(to->handle, d, s, r.destinationLevel, 0);
        note("RTR GLUE Action Level", nameOf(to) + " " + std::to_string(r.destinationLevel));
        note("RTR GLUE Action Destination", nameOf(to) + " " + std::to_string(d));
        note("RTR GLUE Action Source", nameOf(to) + " " + std::to_string(s));
    }
    return 1;
}

// Loads the routers and rules, opens the routers and adds the pane. A second call does nothing
// until KELDCOM_RTRGLUE_KILL has run.
void KELDCOM_RTRGLUE_INIT(const CP_FSSPEC *modules)
{
    if (sGlue) return;
    auto *g = new Glue;
    sGlue = g;
    const auto *folderName = reinterpret_cast<const uint8_t *>("\x0B" "Router Glue");
    if (!modules || !FT_GET_DIR_ID(modules, folderName, &g->folder, 1)) {
        note("RTR GLUE Cannot make the folder", KELDCOM_RTRGLUE_FOLDER, -1);
        // sGlue stays set with empty lists, so the other functions still work in memory, but the
        // cleared folder makes writeAll refuse. No pane is added in this case.
        g->folder = {};
        return;
    }
    for (KELDCOM_RTRGLUE_ROUTER r : readAll<KELDCOM_RTRGLUE_ROUTER>(g->folder, kRoutersKey)) {
        routerOrder(&r);
        auto *e = new KELDCOM_RTRGLUE_ENTRY{r, nullptr};
        // These fields hold values of a running process, so whatever the file has in them is
        // dropped.
        memset(e->record.links, 0, sizeof e->record.links);
        e->record.zero1560 = e->record.handle1564 = 0;
        // Listed before it is opened, so that the hook can already find the entry by its id.
        g->routers.push_back(e);
        open(e);
    }
    // Loaded after the routers have been opened, so a crossing reported while they open finds no
    // rules to act on.
    for (KELDCOM_RTRGLUE_RULE r : readAll<KELDCOM_RTRGLUE_RULE>(g->folder, kRulesKey)) {
        ruleOrder(&r);
        tidy(&r);
        g->rules.push_back(r);
    }
    // Added last, when the lists it shows are complete.
    if (gKELDCOM_ENGINE_PANES.rtrglueAdd) g->paneAdded = gKELDCOM_ENGINE_PANES.rtrglueAdd(&kPane) != 0;
}

void KELDCOM_RTRGLUE_KILL(void)
{
    Glue *g = sGlue;
    if (!g) return;
    // The pane goes first, since its calls read the lists that are freed below. Nothing is saved
    // here: the functions that edit the lists have done that themselves.
    if (g->paneAdded && gKELDCOM_ENGINE_PANES.rtrglueRemove) gKELDCOM_ENGINE_PANES.rtrglueRemove();
    for (KELDCOM_RTRGLUE_ENTRY *r : g->routers) {
        close(r);
        delete r;
    }
    sGlue = nullptr;
    delete g;
}

// Writes both lists from copies, because swapping to file order in place would spoil the records
// in use. Returns 1 only when both files were written.
int32_t KELDCOM_RTRGLUE_SAVEALL(void)
{
    Glue *g = sGlue;
    if (!g) return 0;
    std::vector<KELDCOM_RTRGLUE_ROUTER> routers;
    for (const KELDCOM_RTRGLUE_ENTRY *e : g->routers) {
        KELDCOM_RTRGLUE_ROUTER r = e->record;
        memset(r.links, 0, sizeof r.links);
        r.zero1560 = r.handle1564 = 0;
        routerOrder(&r);
        routers.push_back(r);
    }
    std::vector<KELDCOM_RTRGLUE_RULE> rules = g->rules;
    for (KELDCOM_RTRGLUE_RULE &r : rules) {
        memset(r.links, 0, sizeof r.links);
        ruleOrder(&r);
    }
    // sizeof does not evaluate routers[0], so an empty list is fine here and gives size 0.
    const bool a = writeAll(g->folder, kRoutersKey, routers.data(), routers.size() * sizeof routers[0]);
    // Tried even when the routers could not be written, so that one failure does not cost the
    // other file.
    const bool b = writeAll(g->folder, kRulesKey, rules.data(), rules.size() * sizeof rules[0]);
    if (!a || !b) note("RTR GLUE Could not save", KELDCOM_RTRGLUE_FOLDER, -1);
    return a && b ? 1 : 0;
}

// The entry returned belongs to the glue and is gone after the router is deleted or the glue
// killed, so callers should keep the id rather than the pointer.
KELDCOM_RTRGLUE_ENTRY *KELDCOM_RTRGLUE_FIND(uint32_t id)
{
    if (!sGlue) return nullptr;
    for (KELDCOM_RTRGLUE_ENTRY *r : sGlue->routers)
        if (r->record.id == id) return r;
    return nullptr;
}

// A reference to the live list, which adding and deleting change under the caller; without a glue
// it is an empty list.
const std::vector<KELDCOM_RTRGLUE_ENTRY *> &KELDCOM_RTRGLUE_ROUTERS(void)
{
    static const std::vector<KELDCOM_RTRGLUE_ENTRY *> kNone;
    return sGlue ? sGlue->routers : kNone;
}

// Also the live list. A rule's position in it is the index that RULE_PUT and RULE_DELETE take.
const std::vector<KELDCOM_RTRGLUE_RULE> &KELDCOM_RTRGLUE_RULES(void)
{
    static const std::vector<KELDCOM_RTRGLUE_RULE> kNone;
    return sGlue ? sGlue->rules : kNone;
}

// Takes MTX_PREFS_SIZE bytes of stored settings. The new id is one above the highest, at least 1,
// so gaps are not filled: with 1 and 4 in the list it is 5. That leaves 0 free to mean failure.
uint32_t KELDCOM_RTRGLUE_ROUTER_ADD(const uint8_t *settings)
{
    Glue *g = sGlue;
    if (!g || !settings) return 0;
    uint32_t id = 1;
    for (const KELDCOM_RTRGLUE_ENTRY *r : g->routers) id = std::max(id, r->record.id + 1);
    auto *e = new KELDCOM_RTRGLUE_ENTRY{};
    e->record.id = id;
    memcpy(e->record.settings, settings, MTX_PREFS_SIZE);
    g->routers.push_back(e);
    open(e);
    KELDCOM_RTRGLUE_SAVEALL();
    return id;
}

// Starts from default preferences under the given name, cut to 63 characters, and adds the router
// only if the edit dialog returns 1.
uint32_t KELDCOM_RTRGLUE_ROUTER_NEW(const uint8_t *name)
{
    if (!sGlue || !name || !name[0]) return 0;
    MTX_PREFS prefs;
    MTX_INIT_PREFS(&prefs);
    STR_LEFT(prefs.name, name, 63);
    if (MTX_EDIT_PREFS(&prefs) != 1) return 0;
    uint8_t settings[MTX_PREFS_SIZE];
    MTX_PREFS_TO_STORED(&prefs, settings);
    return KELDCOM_RTRGLUE_ROUTER_ADD(settings);
}

// The dialog works on a copy, so cancelling leaves the entry untouched. The change is then made by
// id, which looks the entry up again rather than relying on the pointer from before the dialog.
int32_t KELDCOM_RTRGLUE_ROUTER_EDIT(uint32_t id)
{
    const KELDCOM_RTRGLUE_ENTRY *e = KELDCOM_RTRGLUE_FIND(id);
    if (!e) return 0;
    MTX_PREFS prefs;
    MTX_PREFS_FROM_STORED(e->record.settings, &prefs);
    if (MTX_EDIT_PREFS(&prefs) != 1) return 0;
    uint8_t settings[MTX_PREFS_SIZE];
    MTX_PREFS_TO_STORED(&prefs, settings);
    return KELDCOM_RTRGLUE_ROUTER_CHANGE(id, settings);
}

// Replaces the settings under the same id, so rules that name the router stay attached to it.
int32_t KELDCOM_RTRGLUE_ROUTER_CHANGE(uint32_t id, const uint8_t *settings)
{
    KELDCOM_RTRGLUE_ENTRY *e = KELDCOM_RTRGLUE_FIND(id);
    if (!e || !settings) return 0;
    memcpy(e->record.settings, settings, MTX_PREFS_SIZE);
    KELDCOM_RTRGLUE_SAVEALL();
    // The handle was made from the old settings, and open is where settings are handed to the
    // driver, so the router has to be closed and opened again.
    close(e);
    open(e);
    return 1;
}

// Rules that name the router are kept: the hook passes over them when it is their destination, and
// KELDCOM_RTRGLUE_RULE_TEXT shows the word for a missing router.
int32_t KELDCOM_RTRGLUE_ROUTER_DELETE(uint32_t id)
{
    KELDCOM_RTRGLUE_ENTRY *e = KELDCOM_RTRGLUE_FIND(id);
    if (!e) return 0;
    close(e);
    std::erase(sGlue->routers, e);
    delete e;
    KELDCOM_RTRGLUE_SAVEALL();
    return 1;
}

// A rule that passes numbers through unchanged: multiplier 1 and offset 0 map 7 to 7. Source and
// destination are 0, an id the glue does not give out, so they still have to be chosen.
void KELDCOM_RTRGLUE_RULE_DEFAULTS(KELDCOM_RTRGLUE_RULE *rule)
{
    *rule = {};
    rule->flags = KELDCOM_RTRGLUE_RULE_ENABLED;
    rule->level = rule->destinationLevel = 1;
    rule->multiplier = rule->multiplier2 = 1;
}

// Replaces the rule at index, or appends when the index lies beyond the list: with three rules, 3
// or more adds a fourth. The rule is brought into range first, so what is stored may differ from
// what was passed.
int32_t KELDCOM_RTRGLUE_RULE_PUT(size_t index, const KELDCOM_RTRGLUE_RULE &rule)
{
    Glue *g = sGlue;
    if (!g) return 0;
    KELDCOM_RTRGLUE_RULE r = rule;
    tidy(&r);
    if (index < g->rules.size()) g->rules[index] = r;
    else g->rules.push_back(r);
    KELDCOM_RTRGLUE_SAVEALL();
    return 1;
}

// The rules behind it move up by one, so indexes held from before no longer fit.
int32_t KELDCOM_RTRGLUE_RULE_DELETE(size_t index)
{
    Glue *g = sGlue;
    if (!g || index >= g->rules.size()) return 0;
    g->rules.erase(g->rules.begin() + ptrdiff_t(index));
    KELDCOM_RTRGLUE_SAVEALL();
    return 1;
}

// Describes a rule in one line, source side first, then " - " and the destination side. Names are
// looked up on each call, so a renamed router shows its new name.
std::string KELDCOM_RTRGLUE_RULE_TEXT(const KELDCOM_RTRGLUE_RULE &rule)
{
    // One side: its word, the router's name and the level, or the word for
    // a router that is gone.
    const auto side = [](uint32_t id, uint16_t level, int16_t named, int16_t gone) {
        const KELDCOM_RTRGLUE_ENTRY *r = KELDCOM_RTRGLUE_FIND(id);
        if (!r) return word(gone);
        return word(named) + " \"" + nameOf(r) + "\", " + word(KELDCOM_RTRGLUE_STR_RULE_LEVEL) + " " +
               std::to_string(level);
    };
    return word(KELDCOM_RTRGLUE_STR_RULE) + " " +
           side(rule.source, rule.level, KELDCOM_RTRGLUE_STR_RULE_SOURCE, KELDCOM_RTRGLUE_STR_RULE_NO_SOURCE) + " - " +
           side(rule.destination, rule.destinationLevel, KELDCOM_RTRGLUE_STR_RULE_DESTINATION,
                KELDCOM_RTRGLUE_STR_RULE_NO_DESTINATION);
}
