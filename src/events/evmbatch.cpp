/*
 * evmbatch.cpp -- batch recording: the batches of this station, their
 * plan, cues, file names, move states, material records and lists.
 */
#include "events/evmbatch.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/imc.h"
#include "app/swixel.h"
#include "app/sysmess.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/cursor.h"
#include "db/cursops.h"
#include "events/evmdb.h"
#include "events/seqapi.h"
#include "hardware/hamapi.h"
#include "media/fileformat.h"
#include "players/edl.h"
#include "players/mpr.h"
#include "players/mpralias.h"
#include "players/mprstat.h"

// Holds this station's recording batches and drives their items from cue to finished material
// record. Setting a destination looks up the sources, chooses a mode and, for some destinations,
// requests the first move. The bus catcher only queues move states; the idle hook later takes one
// state per batch and pass, and from it updates the item, writes database rows, calls the owner's
// hook and cues what comes next. Disposing is likewise a request flag which the idle pass carries
// out, so a hook can dispose its batch without deleting it under the running code.
KELDEVM_BATCH_UI_HANDLERS gKELDEVM_BATCH_UI;

namespace {

// Owns the batches: each pointer is deleted by freeBatch or by the test reset. Loops that may call
// out work on a copy of this list.
std::vector<KELDEVM_BATCH *> gBatches;
// Incremented before use, so the first batch gets id 1, and 0 can mean "no batch" in the result of
// KELDEVM_BATCH_DISCONNECT.
uint32_t gListCounter;
// Nonzero exactly while the idle hook is registered: the first batch registers it, and freeing the
// last one removes it.
uint32_t gIdleHook;
// Set once the bus catcher is registered. It stays set when the last batch goes, as the catcher
// then returns at once on the empty list.
bool gCatcher;

// Characters of a Pascal string without its length byte, so a name at this limit fills a 64-byte
// field.
constexpr uint32_t kNameLimit = 63;
// Cap on the distinct materials one updateMaterials call handles; destinations beyond it are
// passed over.
constexpr uint32_t kMaterialsRemembered = 30;
constexpr uint32_t kMediaReady = 2, kMediaRecording = 6;
constexpr uint32_t kResourceBase = CP_FOURCC("KLDR");
constexpr uint32_t kRangeEndHours = 23;                 // the recorder's range ends at 23:00:00:00
constexpr uint32_t kGotoMinutes = 3;                    // and it waits at 00:03:00:00
constexpr uint32_t kPlanStartSeconds = 30;              // the plan's range starts at 00:00:30:00
constexpr uint32_t kSyncFlags = 4;                      // KELDCOM_SYNCHRONIZE_MATERIAL's mode

enum : uint32_t {
    kName = CP_FOURCC("NAME"),
    kFnam = CP_FOURCC("FNAM"),
    kMcon = CP_FOURCC("MCON"),
    kFlav = CP_FOURCC("FLAV"),
    kKind = CP_FOURCC("KIND"),
    kDura = CP_FOURCC("DURA"),
    kTrim = CP_FOURCC("TRIM"),
    kBawi = CP_FOURCC("BAWI"),
    kType = CP_FOURCC("TYPE"),
    kFrom = CP_FOURCC("FROM"),
    kMedi = CP_FOURCC("MEDI"),
    kMsta = CP_FOURCC("MSTA"),
    kClip = CP_FOURCC("CLIP"),
    kTrck = CP_FOURCC("TRCK"),
    kComp = CP_FOURCC("COMP"),
    kOffs = CP_FOURCC("OFFS"),
};

// STR_C2P is told no buffer size, so text may have at most 63 characters besides the length byte.
void debug(const char *text, const uint8_t *detail)
{
    uint8_t t[64];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, t, detail, 0);
}

void failed(const char *text, uint32_t id)
{
    char info[48];
    snprintf(info, sizeof info, "material %u", id);
    CP_CORE_MESSAGEC(text, -1, info, "KELD EVM", 0, CP_MSG_LEVEL_ERROR);
}

// The hook is null for a batch without an owner and after KELDEVM_BATCH_DISCONNECT. What data
// points to depends on the code: a material specification, a Pascal text, a move id, or nothing.
void tell(KELDEVM_BATCH *b, int32_t code, int32_t index, void *data)
{
    if (b->hook) b->hook(b, code, index, data, b->refcon);
}

void addC(uint8_t *name, const char *text)
{
    uint8_t t[256];
    STR_C2P(text, t);
    STR_ADD_MAX(name, t, kNameLimit);
}

// "\"name\"" appended within the limit.
void addQuoted(uint8_t *name, const uint8_t *text)
{
    // The limit counts the quotes too: after an empty name, a text of 62 characters fills it with
    // the opening quote and the closing one is cut off.
    addC(name, "\"");
    STR_ADD_MAX(name, text, kNameLimit);
    addC(name, "\"");
}

const KELDACM_CLIENT_INFO *clientOf(const KELDEVM_BATCH *b) { return b->hasClient ? &b->client : nullptr; }

// Whether player aliases are made on the server for this batch.
bool makesAliases(const KELDEVM_BATCH *b)
{
    // Three things must hold: the batch shows players, it was made for a client, and that client
    // has a hardware connection. Otherwise the player's own id is used directly.
    return !(b->flags & KELDEVM_BATCH_F_NO_PLAYER) && b->hasClient && b->client.conn[KELDACM_CONN_HARDWARE];
}

// The alias goes first when there is one, so that commands and status take the same way; 0 means
// the batch has no recorder.
uint32_t recorderOf(const KELDEVM_BATCH *b) { return b->recorderAlias ? b->recorderAlias : b->recorderId; }

// For lists that own their data blocks: an item's sources and the batch's destinations. An item's
// destinations are copies of the batch's and are only cleared, since disposing their blocks too
// would free them twice.
void freeSpecs(std::vector<KELD_MATERIAL_SPEC> &specs)
{
    for (auto it = specs.rbegin(); it != specs.rend(); ++it) KELD_MATERIAL_DATA_DISPOSE(&it->dataBlock);
    specs.clear();
}

// Only the array is disposed. The data blocks inside the specifications now belong to the vector,
// and freeSpecs must release them.
void takeSpecs(KELD_MATERIAL_SPEC *block, uint32_t count, std::vector<KELD_MATERIAL_SPEC> *into)
{
    if (block) into->insert(into->end(), block, block + count);
    MEM_DISPOSE_PTR(&block);
}

// The date is dropped: the result counts frames within the day, as compared with the recorder's
// time code.
uint32_t frameOfDay(const CPT &t)
{
    const SMPTERec tc = CPT_TC(&t);
    return SMPTE_TIME2FRAMES(&tc);
}

uint32_t wordOf(const CPT &t)
{
    const SMPTERec tc = CPT_TC(&t);
    return SMPTE_TO_WORD(&tc);
}

// Device 0 is ignored, which lets callers pass a player or recorder that may not be there.
void command(uint32_t device, uint16_t cmd, const void *data)
{
    if (device) MPR_CONTROL(device, cmd, 0, data, nullptr, nullptr, 0);
}

// The item's player leaves the panes; its alias goes.
void releasePlayer(KELDEVM_BATCH_ITEM &item)
{
    // The pane was given the alias if one existed, so it must be told of the same id, and before
    // the device behind that id is removed.
    const uint32_t shown = item.aliasId ? item.aliasId : item.playerId;
    if (shown && gKELDEVM_BATCH_UI.paneDeviceRemoved) gKELDEVM_BATCH_UI.paneDeviceRemoved(shown);
    if (item.aliasId) MPR_DEVICE_REMOVE(item.aliasId);
    item.aliasId = 0;
}

int32_t indexOfMove(const KELDEVM_BATCH *b, uint32_t moveId)
{
    // Items without a move carry id 0, so a search for 0 would hit the first uncued item.
    if (!moveId) return -1;
    for (size_t i = 0; i < b->items.size(); i++)
        if (b->items[i].moveId == moveId) return int32_t(i);
    return -1;
}

/* ---- the material records ---- */

bool recorded(const KELD_MATERIAL_SPEC &d)
{
    // Only these two kinds get rows in the material table; other destinations pass through the
    // record functions untouched.
    return d.kind == KELD_MATERIAL_KIND_FILE || d.kind == KELD_MATERIAL_KIND_STORAGE;
}

// Ties the cursor to the scope, so the early returns of its users still dispose it. The cursor may
// be null, which each user checks before working with it.
struct Rows {
    NTM_CURS *c;
    explicit Rows(uint32_t table) : c(KELDCOM_ROWS_NEW(table, KELD_COM_NO_TURN)) {}
    ~Rows() { NTM_CURS_DISPOSE(&c); }
};

void setBytes(NTM_CURS *c, uint32_t field, const void *p, uint32_t n)
{
    // By the convention of these functions, selection 0 of a cursor holds the rows read and
    // selection 1 the rows to be written; the setters here address row 0 of selection 1.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, p, n, NTM_CURS_SET_QUIET);
}
// The length byte is stored with the text: "abc" is written as 4 bytes.
void setText(NTM_CURS *c, uint32_t field, const uint8_t *text) { setBytes(c, field, text, text[0] + 1u); }

void dropExtension(uint8_t *name)
{
    // Searches from the end, so only the last extension goes: "a.b.mov" becomes "a.b". A name
    // without a dot stays as it is, and ".mov" becomes empty.
    for (uint32_t i = name[0]; i >= 1; i--)
        if (name[i] == '.') {
            name[0] = uint8_t(i - 1);
            return;
        }
}

// An existing MEDI record of the container with this file name; 0 none.
uint32_t findMaterial(NTM_CURS *c, KELD_MATERIAL_SPEC &d)
{
    NTM_CURS_DATA_DISPOSE(c, 0);
    // The database narrows the rows to the container; the file name is then compared row by row,
    // and the first match wins.
    if (!KELDCOM_ROWS_WHERE(c, kMcon, d.containerId)) return 0;
    for (uint32_t k = 0; k < NTM_CURS_RECORD_COUNT(c, 0); k++) {
        uint8_t file[64] = {};
        NTM_CURS_FIELD_GET(c, 0, kFnam, k, file, sizeof file);
        if (STR_COMPARE(file, d.fileName)) continue;
        // The specification takes over the name stored in the record, so the hook that is told of
        // the material sees that name.
        NTM_CURS_FIELD_GET(c, 0, kName, k, d.name, sizeof d.name);
        return NTM_CURS_RECORD_GET_ID(c, 0, k);
    }
    return 0;
}

// A new MEDI record in state 6 (recording); its id, 0 none.
uint32_t newMaterial(NTM_CURS *c, const KELD_MATERIAL_SPEC &d, const CPD &duration)
{
    uint8_t name[256] = {};
    // The specification's name is preferred, else the file name. A file called "Clip.mov" is
    // recorded as "Clip.file"; for other kinds the text after a dot is kept and ".tape" is added.
    STR_COPY_MAX(name, d.name[0] ? d.name : d.fileName, kNameLimit);
    if (d.kind == KELD_MATERIAL_KIND_FILE) dropExtension(name);
    // Reached with nothing left when both names are empty or the name was only an extension; no
    // record is made then.
    if (!name[0]) return 0;
    addC(name, d.kind == KELD_MATERIAL_KIND_FILE ? ".file" : ".tape");
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
    // The id is needed before the insert, because a record without a master refers to itself in
    // MEDI.
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    setText(c, kName, name);
    setText(c, kFnam, d.fileName);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kMcon, 0, d.containerId);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlav, 0, d.flavor);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kMsta, 0, kMediaRecording);
    // Narrowed into a variable of its own, since the field is written as raw bytes and must get
    // exactly two.
    const uint16_t kind = uint16_t(d.kind);
    setBytes(c, kKind, &kind, sizeof kind);
    setBytes(c, kDura, &duration, sizeof duration);
    setBytes(c, kTrim, d.trim, 32);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kBawi, 0, 0xFFFFFFFF);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kType, 0, d.typeWord);
    CPT now, until;
    CPT_GET(&now);
    // The end is provisional: now plus the announced duration. updateMaterials replaces it with
    // the real stop time.
    until = now;
    CPD given = duration;
    CPT_ADD_DURATION(&until, &given);
    setBytes(c, kFrom, &now, sizeof now);
    setBytes(c, KELDEVM_FIELD_TO, &until, sizeof until);
    // Materials of one master share its id here; without a master the record is its own.
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kMedi, 0, d.masterId ? d.masterId : id);
    // One row was created, so any result other than 1 is a failure, and the caller leaves the
    // destination without a material id.
    if (NTM_CURS_SELECTION_INSERT(c, 1) == 1) return id;
    failed("[EVM] Cannot make a material record", id);
    return 0;
}

// The clip's component rows for the destinations that have none.
void linkToClip(const KELDEVM_BATCH_ITEM &item)
{
    Rows r(KELD_COM_T_CLIP_MATERIAL);
    if (!r.c) return;
    for (const auto &d : item.destinations) {
        if (!d.materialId) continue;
        NTM_CURS_DATA_DISPOSE(r.c, 0);
        bool there = false;
        // The rows are read again for each destination, including those just inserted. Two
        // destinations that share one material therefore give a single row, and a second run over
        // the same item adds nothing.
        if (KELDCOM_ROWS_WHERE(r.c, kClip, item.clipId))
            for (uint32_t k = 0; k < NTM_CURS_RECORD_COUNT(r.c, 0); k++)
                there = there || KELDCOM_ROWS_WORD(r.c, 0, kMedi, k) == d.materialId;
        if (there) continue;
        NTM_CURS_DATA_DISPOSE(r.c, 1);
        if (!NTM_CURS_SELECTION_CREATE(r.c, 1, 1)) continue;
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kMedi, 0, d.materialId);
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kClip, 0, item.clipId);
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kTrck, 0, d.track);
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kComp, 0, d.component);
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kOffs, 0, 0);
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kTrim, 0, 0);
        if (NTM_CURS_SELECTION_INSERT(r.c, 1) != 1) failed("[EVM] Cannot link a material to its clip", d.materialId);
    }
}

void makeMaterials(KELDEVM_BATCH *b, KELDEVM_BATCH_ITEM &item, const CPD &duration)
{
    Rows r(KELD_COM_T_MATERIAL);
    if (!r.c) return;
    auto &dst = item.destinations;
    for (size_t i = 0; i < dst.size(); i++) {
        KELD_MATERIAL_SPEC &d = dst[i];
        if (!recorded(d)) continue;
        uint32_t id = 0;
        // Looks for another destination with the same container and file that already has its
        // material, as when picture and sound go into one file. Both then use one record.
        // Container 0 is excluded because it identifies no common place.
        for (size_t j = 0; j < dst.size() && !id; j++)
            if (j != i && d.containerId && dst[j].containerId == d.containerId && dst[j].materialId &&
                !STR_COMPARE(dst[j].fileName, d.fileName))
                id = dst[j].materialId;
        if (id) {
            // The hook was told of this material through the other destination, so it isn't told
            // again.
            d.materialId = id;
            continue;
        }
        // A record left from an earlier recording to the same file is reused as it stands; only a
        // new one gets the recording state and the expected duration.
        id = findMaterial(r.c, d);
        if (!id) id = newMaterial(r.c, d, duration);
        // The id stays 0 after a failure, which makes linkToClip and updateMaterials pass this
        // destination over.
        if (!id) continue;
        d.materialId = id;
        tell(b, KELDEVM_BATCH_HOOK_MATERIAL, int32_t(i), &d);
    }
    // Comes last, since the links need the material ids set in the loop.
    if (item.clipId) linkToClip(item);
}

// Done: each material of the destinations (distinct ids) in state 2 with its
// stop time and trim. A specification without a material id is passed over.
void updateMaterials(const KELDEVM_BATCH_ITEM &item)
{
    // Saves opening a cursor when no destination has a material, for example when making the
    // records failed.
    if (std::none_of(item.destinations.begin(), item.destinations.end(),
                     [](const KELD_MATERIAL_SPEC &d) { return recorded(d) && d.materialId; }))
        return;
    std::vector<uint32_t> seen;
    Rows r(KELD_COM_T_MATERIAL);
    for (const auto &d : item.destinations) {
        if (!r.c || !recorded(d) || !d.materialId) continue;
        // Destinations sharing a file share the id too, and their record is to be closed only
        // once.
        if (std::find(seen.begin(), seen.end(), d.materialId) != seen.end() || seen.size() >= kMaterialsRemembered)
            continue;
        seen.push_back(d.materialId);
        NTM_CURS_DATA_DISPOSE(r.c, 0);
        NTM_CURS_DATA_DISPOSE(r.c, 1);
        uint32_t want = d.materialId;
        // The row is fetched into selection 0 and copied to selection 1, so the modify starts from
        // the stored values and changes just the fields set below.
        if (!NTM_CURS_FETCH_BY_ID(r.c, &want, 1, 1, 0) || !NTM_CURS_RECORD_COUNT(r.c, 0) ||
            !NTM_CURS_RECORD_TO_SELECTION(r.c, nullptr, 0, 0)) {
            failed("[EVM] Cannot read a material record", d.materialId);
            continue;
        }
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kMsta, 0, kMediaReady);
        CPT now;
        CPT_GET(&now);
        setBytes(r.c, KELDEVM_FIELD_TO, &now, sizeof now);
        setBytes(r.c, kTrim, d.trim, 32);
        if (NTM_CURS_SELECTION_MODIFY(r.c, 1) != 1) failed("[EVM] Cannot update a material record", d.materialId);
        KELDCOM_SYNCHRONIZE_MATERIAL(d.materialId, kSyncFlags);
    }
}

/* ---- file names ---- */

// The flavour's format name of the file types (TMAP NAME by FLAV); empty none.
void formatName(uint32_t flavor, uint8_t *name)
{
    // Cleared first, so each failure leaves an empty name, which sends the caller to its fallback.
    // The buffer must hold 64 bytes.
    name[0] = 0;
    NTM_CURS *c = NTM_CURS_NEW(kResourceBase, CP_FOURCC("TMAP"), NTM_CURS_F_RAW, nullptr, nullptr, 0);
    if (!c) return;
    if (KELDCOM_ROWS_WHERE(c, kFlav, flavor) && NTM_CURS_RECORD_COUNT(c, 0))
        NTM_CURS_FIELD_GET(c, 0, kName, 0, name, 64);
    NTM_CURS_DISPOSE(&c);
}

void addUnique(uint8_t *name, KELDEVM_BATCH_ITEM *item)
{
    // The number is drawn once and kept in the item, so its destinations carry the same suffix.
    // With uid 0x1f the name gets "_0000001f".
    if (!item->uid) item->uid = GET_UID();
    char suffix[16];
    snprintf(suffix, sizeof suffix, "_%08x", item->uid);
    addC(name, suffix);
}

/* ---- the move states ---- */

void cueNext(KELDEVM_BATCH *b, int32_t index)
{
    if (index + 1 < int32_t(b->items.size())) KELDEVM_BATCH_CUE_ONE(b, index + 1);
}

void handleState(KELDEVM_BATCH *b, const KELD_HAM_STATE &st)
{
    // Looked up again although the state was accepted when queued: KELDEVM_BATCH_UNCUE_ALL may
    // have cleared the move id since, and the state is then dropped.
    const int32_t index = indexOfMove(b, st.moveId);
    if (index < 0) return;
    KELDEVM_BATCH_ITEM &item = b->items[size_t(index)];
    switch (st.code) {
    case KELDHAM_STATE_READY: {
        item.playerId = st.playerId;
        memcpy(item.playerName, st.playerName, sizeof item.playerName);
        if (!(b->flags & KELDEVM_BATCH_F_NO_PLAYER)) {
            // READY may come again for the same move; the alias made the first time is kept.
            if (makesAliases(b) && !item.aliasId)
                item.aliasId = MPR_ALIAS_CREATE(item.playerId, b->client.serverAdr, 0, item.playerName);
            if (b->pane) MPR_DEVICE2PANE(item.aliasId ? item.aliasId : item.playerId, b->pane);
        }
        item.state = KELDEVM_BATCH_ST_PREPARED;
        STR_COPY_MAX(item.status, st.text, sizeof item.status - 1);
        break;
    }
    case KELDHAM_STATE_NO_PATH:
    case KELDHAM_STATE_FAILED: {
        // The move id is kept, so the item can't be cued again until its move has been
        // deallocated.
        item.state = KELDEVM_BATCH_ST_FAILED;
        // Copied because the state is const here while the hook takes a plain pointer.
        uint8_t text[KELDHAM_TEXT_SIZE];
        memcpy(text, st.text, sizeof text);
        tell(b, KELDEVM_BATCH_HOOK_FAILED, index, text);
        break;
    }
    case KELDHAM_STATE_PATH:
        debug("Path component", st.first.name);
        // Fills in what newMaterial later writes to the record, name, trim and master among them.
        // These reach a new record only if the path report is handled before STARTING.
        for (auto &d : item.destinations)
            if (d.component == st.first.component) {
                memcpy(d.name, st.first.name, sizeof d.name);
                d.track = st.first.track;
                d.duration = st.first.duration;
                memcpy(d.trim, st.first.trim, 32);
                d.masterId = st.second.masterId;
            }
        for (auto &d : item.destinations)
            if (d.component != st.first.component && !d.masterId && d.containerId == st.first.containerId &&
                !STR_COMPARE(d.fileName, st.first.fileName))
                d.masterId = st.first.masterId;
        break;
    case KELDHAM_STATE_DISPOSED: {
        // Must run while the destinations still hold their material ids; it closes the records of
        // whatever was recorded.
        updateMaterials(item);
        item.recording = 0;
        item.state = KELDEVM_BATCH_ST_IDLE;
        // Cleared before the hook runs, so the item already counts as uncued there and may be cued
        // again.
        item.moveId = 0;
        releasePlayer(item);
        tell(b, KELDEVM_BATCH_HOOK_DISPOSED, index, nullptr);
        // Worked out after the hook, which may have appended items to the batch.
        const bool last = index + 1 == int32_t(b->items.size());
        if ((b->flags & KELDEVM_BATCH_F_CUE_NEXT) && !last) cueNext(b, index);
        if (last) {
            tell(b, KELDEVM_BATCH_HOOK_LAST_DONE, 0, nullptr);
            // A disconnected batch has no owner left to dispose it, so it asks for its own freeing
            // after the last item.
            if (b->flags & KELDEVM_BATCH_F_DISCONNECTED) b->freeRequest = 1;
        }
        break;
    }
    case KELDHAM_STATE_STARTING: {
        item.actualStart = st.stamp;
        item.state = KELDEVM_BATCH_ST_STARTED;
        // The records are made only now, when the move really starts; cueing alone leaves no rows
        // behind.
        makeMaterials(b, item, st.total);
        break;
    }
    case KELDHAM_STATE_WAITING:
        item.recording = 0;
        item.state = KELDEVM_BATCH_ST_WAITING;
        tell(b, KELDEVM_BATCH_HOOK_WAITING, index, nullptr);
        if (b->mode == KELDEVM_BATCH_MODE_RECORDER) {
            const uint32_t player = item.aliasId ? item.aliasId : item.playerId;
            // The player is tied to the recorder with minus the planned start as offset. At 25
            // frames a second, a start at 00:10:00:00 is sent as -15000, carried in an unsigned
            // word.
            uint32_t follow[2] = {b->recorderId, uint32_t(-int32_t(frameOfDay(item.plannedStart)))};
            command(player, MPR_CMD_FOLLOW, follow);
            command(player, MPR_CMD_PLAY, nullptr);
        }
        break;
    case KELDHAM_STATE_ON_AIR:
        item.recording = 1;
        tell(b, KELDEVM_BATCH_HOOK_ON_AIR, index, nullptr);
        break;
    case KELDHAM_STATE_OFF_AIR:
        item.recording = 0;
        tell(b, KELDEVM_BATCH_HOOK_OFF_AIR, index, nullptr);
        break;
    case KELDHAM_STATE_COMPLETED:
        item.recording = 0;
        tell(b, KELDEVM_BATCH_HOOK_COMPLETED, index, nullptr);
        break;
    default:
        break;
    }
    // Set for each state that found its item, also for codes without a case above.
    b->redraw = 1;
}

// In mode 4 the recorder's time code picks the due item: the one before
// the first whose planned start less the preroll lies after it.
void followRecorder(KELDEVM_BATCH *b)
{
    const uint32_t recorder = recorderOf(b);
    if (b->mode != KELDEVM_BATCH_MODE_RECORDER || !recorder || b->items.empty()) return;
    MPR_STATUS s;
    // Without a valid time code the current item stays cued.
    if (!MPR_GET_STATUS(recorder, &s) || s.position == SMPTE_NO_TIME) return;
    const int64_t now = SMPTE_WORD2FRAMES(s.position);
    // Stands when no start lies ahead, which makes the last item due.
    int32_t due = int32_t(b->items.size()) - 1;
    // Signed 64-bit values let the start less the preroll go below zero. With starts at 1000, 2000
    // and 3000, a preroll of 100 and the recorder at 1950, the first limit above it is 2900, so
    // item 1 is due.
    for (size_t i = 0; i < b->items.size(); i++)
        if (int64_t(frameOfDay(b->items[i].plannedStart)) - int64_t(b->preroll) > now) {
            // Before the first item's limit there is no predecessor, so item 0 is cued ahead of
            // time.
            due = i ? int32_t(i) - 1 : 0;
            break;
        }
    if (due == b->current) return;
    if (gKELDEVM_BATCH_UI.select) gKELDEVM_BATCH_UI.select(b, due);
    if (b->current >= 0) KELDEVM_BATCH_UNCUE_ONE(b, b->current);
    // Set before cueing and whatever the cue returns, so a failed request isn't repeated on each
    // idle pass.
    b->current = int16_t(due);
    KELDEVM_BATCH_CUE_ONE(b, due);
}

void freeBatch(KELDEVM_BATCH *b)
{
    // Makes KELDEVM_BATCH_HAM_EVENT refuse states that arrive while the moves are being
    // deallocated below.
    b->mode = KELDEVM_BATCH_MODE_FREEING;
    KELDEVM_BATCH_UNSET_DESTINATION(b);
    if (b->recorderAlias) MPR_DEVICE_REMOVE(b->recorderAlias);
    // Unsetting the destination freed the sources of clip items only; those of other kinds are
    // released here.
    for (auto &item : b->items) freeSpecs(item.sources);
    // Closing may lead back to KELDEVM_BATCH_WINDOW_CLOSED, which sees the pending free request
    // and doesn't send FREEING again.
    if (b->window && gKELDEVM_BATCH_UI.close) gKELDEVM_BATCH_UI.close(b);
    gBatches.erase(std::remove(gBatches.begin(), gBatches.end(), b), gBatches.end());
    delete b;
    if (gBatches.empty() && gIdleHook) {
        CP_CORE_HOOK_UNREGISTER(gIdleHook);
        gIdleHook = 0;
    }
}

void idleHook(uint32_t) { KELDEVM_BATCH_IDLE_ALL(); }

// Event 3300 as the bus delivers it (wire order), to the batch of its move.
int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // Events of other kinds, short blocks and events without any batch are left alone. The result
    // is 0 even when a batch takes the state.
    if (mode != KELD_IMC_MODE_EVENT || code != KELDACM_EVENT_MATERIAL_MOVE || !data ||
        size < KELD_SWXL_HAM_STATE_SIZE || gBatches.empty())
        return 0;
    KELD_HAM_STATE st;
    memcpy(&st, data, sizeof st);
    // Bus data is big-endian, so only little-endian machines swap, and they do it in the local
    // copy, not in the bus's block.
    if constexpr (std::endian::native == std::endian::little) _KELD_SWXL_HAM_STATE(&st);
    const std::vector<KELDEVM_BATCH *> batches = gBatches;
    // Each batch is offered the state; only one with an item of that move id queues it.
    for (KELDEVM_BATCH *b : batches) KELDEVM_BATCH_HAM_EVENT(b, &st);
    return 0;
}

}  // namespace

/* ---- making and freeing ---- */

KELDEVM_BATCH *KELDEVM_BATCH_NEW(uint32_t flags, const KELDACM_CLIENT_INFO *client)
{
    auto *b = new (std::nothrow) KELDEVM_BATCH{};
    if (!b) {
        CP_CORE_ERRORC("[EVM] No memory for a batch", -108, "KELD EVM");
        return nullptr;
    }
    b->listId = ++gListCounter;
    b->flags = flags;
    // No item is due yet. The first item has index 0, so 0 can't serve here.
    b->current = -1;
    if (client) {
        b->client = *client;
        b->hasClient = true;
    }
    gBatches.push_back(b);
    if (!gIdleHook) {
        uint8_t name[32];
        STR_C2P("EVM Batches", name);
        gIdleHook = CP_CORE_HOOK_REGISTER(idleHook, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, name);
    }
    // If registering fails the flag stays false, and the next batch tries again.
    if (!gCatcher) gCatcher = KELDACM_IMC_REGISTER_MODULE_EXT(KELDEVM_IMC_ID_CATCHER, catcher, 0, 0, 0, 0, 0) != 0;
    // Called when the batch is complete and listed, since the window code gets the pointer.
    if (gKELDEVM_BATCH_UI.open) b->window = gKELDEVM_BATCH_UI.open(b);
    return b;
}

KELDEVM_BATCH_ITEM *KELDEVM_BATCH_ADD_ONE(KELDEVM_BATCH *b, uint32_t reference, uint16_t kind, const uint8_t *name)
{
    // The index of the current item is kept in 16 signed bits, so 0x7FFF items is the most a batch
    // can address.
    if (!b || b->items.size() >= 0x7FFF) return nullptr;
    try {
        if (b->items.size() == b->items.capacity()) b->items.reserve(b->items.capacity() + KELDEVM_BATCH_GROW);
        b->items.emplace_back();
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("[EVM] No memory for a batch item", -108, "KELD EVM");
        return nullptr;
    }
    KELDEVM_BATCH_ITEM &item = b->items.back();
    item = KELDEVM_BATCH_ITEM{};
    item.reference = reference;
    item.kind = kind;
    if (name) STR_COPY_MAX(item.name, name, sizeof item.name - 1);
    b->recalc = b->redraw = 1;
    // Points into the vector: valid only until the next item is added, which may move them all.
    return &item;
}

KELDEVM_BATCH *KELDEVM_BATCH_FROM_CLIPS(const uint32_t *clips, uint32_t count, const KELDACM_CLIENT_INFO *client,
                                        uint32_t flags)
{
    KELDEVM_BATCH *b = KELDEVM_BATCH_NEW(flags, client);
    if (!b) return nullptr;
    // A null list gives an empty batch. Clips that find no memory are left out, so there may be
    // fewer items than clips. Names, durations and sources follow when a destination is set.
    for (uint32_t i = 0; clips && i < count; i++)
        if (KELDEVM_BATCH_ITEM *item = KELDEVM_BATCH_ADD_ONE(b, 0, KELDEVM_BATCH_KIND_CLIP, nullptr))
            item->clipId = clips[i];
    b->recalc = 1;
    return b;
}

KELDEVM_BATCH *KELDEVM_BATCH_CLIPS2DESTINATION(const KELDACM_CLIENT_INFO *client, const uint32_t *clips,
                                               uint32_t count, uint32_t destinationId, uint32_t flags,
                                               KELDEVM_BATCH_HOOK hook, uintptr_t refcon, uint32_t moveWord)
{
    KELDEVM_BATCH *b = KELDEVM_BATCH_FROM_CLIPS(clips, count, client, flags | KELDEVM_BATCH_F_CLIPS);
    if (!b) return nullptr;
    // Move word and hook must be in place before the destination is set, because that may cue the
    // first item at once, using the word as trigger code and calling the hook.
    b->moveWord = moveWord;
    b->hook = hook;
    b->refcon = refcon;
    tell(b, KELDEVM_BATCH_HOOK_MADE, 0, nullptr);
    KELDEVM_BATCH_SET_DESTINATION(b, destinationId);
    return b;
}

void KELDEVM_BATCH_DISPOSE(KELDEVM_BATCH **batch)
{
    if (!batch || !*batch) return;
    KELDEVM_BATCH *b = *batch;
    // The owner hears of it now, while the batch still exists; the deletion waits for the next
    // idle pass. From here on KELDEVM_BATCH_IDLE no longer handles its states.
    tell(b, KELDEVM_BATCH_HOOK_FREEING, 0, nullptr);
    b->freeRequest = 1;
    *batch = nullptr;
}

uint32_t KELDEVM_BATCH_DISCONNECT(KELDEVM_BATCH **batch)
{
    if (!batch || !*batch) return 0;
    KELDEVM_BATCH *b = *batch;
    // A new list id separates the batch from the one its owner knew. It runs on without a hook and
    // frees itself after its last item.
    b->listId = ++gListCounter;
    b->hook = nullptr;
    b->refcon = 0;
    b->flags |= KELDEVM_BATCH_F_DISCONNECTED;
    *batch = nullptr;
    return b->listId;
}

void KELDEVM_BATCH_WINDOW_CLOSED(KELDEVM_BATCH *b)
{
    if (!b) return;
    // Forgotten first, so freeBatch doesn't close the window a second time.
    b->window = nullptr;
    b->pane = nullptr;
    // A batch that works without a window outlives it. For others, closing the window gives up the
    // batch, unless it is being freed already.
    if ((b->flags & KELDEVM_BATCH_F_NO_WINDOW) || b->freeRequest) return;
    tell(b, KELDEVM_BATCH_HOOK_FREEING, 0, nullptr);
    b->freeRequest = 1;
}

/* ---- the destination ---- */

uint16_t KELDEVM_BATCH_DEST_KIND(const KELDEVM_BATCH *b)
{
    uint16_t kind = 0;
    // The kind is the first two bytes of the destination's settings; before a destination was set
    // there are none, and the kind is 0.
    if (b && b->settings.size() >= 2) memcpy(&kind, b->settings.data(), sizeof kind);
    return kind;
}

void KELDEVM_BATCH_UNSET_DESTINATION(KELDEVM_BATCH *b)
{
    if (!b) return;
    // The moves go first, as their items still refer to the destinations freed below.
    KELDEVM_BATCH_UNCUE_ALL(b);
    freeSpecs(b->destinations);
    b->destinationId = 0;
    for (auto &item : b->items) {
        // Clip sources were looked up for the old destination's components and must be found anew.
        // Items of other kinds keep the sources they came with.
        if (item.kind == KELDEVM_BATCH_KIND_CLIP) freeSpecs(item.sources);
        item.destinations.clear();
    }
}

int32_t KELDEVM_BATCH_SET_DESTINATION(KELDEVM_BATCH *b, uint32_t destinationId)
{
    if (!b) return 0;
    // Also makes a change of destination possible in the middle of a batch: moves are dropped and
    // the items are idle again.
    KELDEVM_BATCH_UNSET_DESTINATION(b);
    b->settings.assign(KELDEVM_BATCH_SETTINGS_SIZE, 0);
    b->destinationName[0] = 0;
    KELD_MATERIAL_SPEC *block = nullptr;
    uint32_t count = 0;
    const int32_t resolved =
        KELD_MATERIAL_DEST2MATERIALS(0, destinationId, &block, &count, b->settings.data(), b->destinationName);
    takeSpecs(block, count, &b->destinations);
    b->destinationId = destinationId;
    if (b->destinationName[0] && gKELDEVM_BATCH_UI.title) {
        uint8_t title[256];
        STR_COPY(title, GETRESSTR(KELDEVM_BATCH_STRINGS, KELDEVM_BATCH_STR_DEST_TITLE));
        addC(title, " ");
        addQuoted(title, b->destinationName);
        gKELDEVM_BATCH_UI.title(b, title);
    }
    if (!(b->flags & KELDEVM_BATCH_F_NO_WINDOW) && gKELDEVM_BATCH_UI.show) gKELDEVM_BATCH_UI.show(b);
    for (auto &item : b->items) {
        if (item.kind != KELDEVM_BATCH_KIND_CLIP) continue;
        // Sources are asked for per component of the destination and collected in one list, from
        // which cueing later pairs them by component.
        for (const auto &d : b->destinations) {
            KELD_MATERIAL_SPEC *specs = nullptr;
            uint16_t n = 0;
            KELDCOM_CLIP2MATERIALS(clientOf(b), item.clipId, &specs, &n, d.component, item.name, &item.duration,
                                   nullptr, nullptr, nullptr, nullptr);
            takeSpecs(specs, n, &item.sources);
        }
    }
    b->recorderId = b->preroll = 0;
    b->current = -1;
    b->recalc = b->redraw = 1;
    // Destinations 1 and 2 cue the first item at once, 3 only when asked by flag. The recorder
    // kind cues nothing here: the idle pass does it from the time code. Kinds 6 and 7 leave cueing
    // to the caller.
    switch (KELDEVM_BATCH_DEST_KIND(b)) {
    case KELDEVM_BATCH_DEST_1:
        KELDEVM_BATCH_SET_MODE(b, 1);
        KELDEVM_BATCH_CUE_ONE(b, 0);
        break;
    case KELDEVM_BATCH_DEST_2:
        KELDEVM_BATCH_SET_MODE(b, 2);
        KELDEVM_BATCH_CUE_ONE(b, 0);
        break;
    case KELDEVM_BATCH_DEST_3:
        KELDEVM_BATCH_SET_MODE(b, 3);
        if (b->flags & KELDEVM_BATCH_F_CUE_FIRST) KELDEVM_BATCH_CUE_ONE(b, 0);
        break;
    case KELDEVM_BATCH_DEST_RECORDER:
        // Read before the mode is set, because entering recorder mode makes the alias from this id
        // and sends the recorder its first commands.
        memcpy(&b->recorderId, b->settings.data() + KELDEVM_BATCH_SET_RECORDER, 4);
        memcpy(&b->preroll, b->settings.data() + KELDEVM_BATCH_SET_PREROLL, 4);
        KELDEVM_BATCH_SET_MODE(b, KELDEVM_BATCH_MODE_RECORDER);
        break;
    case KELDEVM_BATCH_DEST_6:
    case KELDEVM_BATCH_DEST_7:
        KELDEVM_BATCH_SET_MODE(b, 3);
        break;
    default:
        break;
    }
    return resolved;
}

void KELDEVM_BATCH_SET_MODE(KELDEVM_BATCH *b, uint16_t mode)
{
    if (!b || b->mode == mode) return;
    b->mode = mode;
    b->recalc = 1;
    b->current = -1;
    if (mode == KELDEVM_BATCH_MODE_RECORDER) {
        if (!b->recorderAlias && b->recorderId && makesAliases(b))
            b->recorderAlias = MPR_ALIAS_CREATE(b->recorderId, b->client.serverAdr, 0,
                                                GETRESSTR(KELDEVM_BATCH_STRINGS, KELDEVM_BATCH_STR_RECORDER));
        if (const uint32_t recorder = recorderOf(b)) {
            // The recorder is stopped, then its range is opened, then it is positioned, so that
            // the target lies within the limits when the goto arrives.
            command(recorder, MPR_CMD_STOP, nullptr);
            MPR_POSITION range{};
            range.flags = MPR_POS_F_START | MPR_POS_F_END;
            // Positions are packed with one byte each for hours, minutes, seconds and frames: 23
            // hours is 0x17000000, and 3 minutes below is 0x00030000. The start stays at 0;
            // KELDEVM_BATCH_CALC narrows the range later.
            range.end = kRangeEndHours << 24;
            command(recorder, MPR_CMD_SET_LIMITS, &range);
            MPR_POSITION go{};
            go.flags = MPR_POS_F_POSITION;
            go.position = kGotoMinutes << 16;
            command(recorder, MPR_CMD_GOTO, &go);
        }
    } else if (b->recorderAlias) {
        MPR_DEVICE_REMOVE(b->recorderAlias);
        b->recorderAlias = 0;
    }
    b->refresh = 1;
}

/* ---- the plan ---- */

void KELDEVM_BATCH_CALC(KELDEVM_BATCH *b)
{
    if (!b) return;
    b->recalc = 0;
    // Runs through the batch as a clock: each item adds its gap and then its duration. With a
    // preroll of 50 frames and items of 100, the second item starts 150 frames after the first.
    b->running = b->start;
    for (size_t i = 0; i < b->items.size(); i++) {
        // Only the first item of a batch with a recorder gets the fixed lead; the others, and the
        // first without a recorder, get the preroll.
        const uint32_t gap = i == 0 && recorderOf(b) ? KELDEVM_BATCH_RECORDER_LEAD : b->preroll;
        CPT_ADD_FRAMES(&b->running, gap);
        b->items[i].plannedStart = b->running;
        CPD d = b->items[i].duration;
        CPT_ADD_DURATION(&b->running, &d);
    }
    // The total includes the gaps, not just the durations.
    CPT_COMPARE(&b->running, &b->start, &b->total);
    if (const uint32_t recorder = recorderOf(b)) {
        CPT end = b->running;
        // Leaves room after the last item, as the lead did before the first.
        CPT_ADD_FRAMES(&end, KELDEVM_BATCH_RECORDER_LEAD);
        MPR_POSITION range{};
        range.flags = MPR_POS_F_START | MPR_POS_F_END;
        range.start = kPlanStartSeconds << 8;
        range.end = wordOf(end);
        command(recorder, MPR_CMD_SET_LIMITS, &range);
    }
    b->redraw = 1;
}

/* ---- cues ---- */

void _KELDEVM_BATCH_MAKE_FILENAME(const KELD_MATERIAL_SPEC *src, KELD_MATERIAL_SPEC *dst, KELDEVM_BATCH_ITEM *item)
{
    uint8_t name[256] = {};
    // The destination's file name is the starting point and remains the base unless the source's
    // name is asked for.
    STR_COPY_MAX(name, dst->fileName, kNameLimit);
    const uint32_t f = dst->specFlags;
    if (f & KELDEVM_BATCH_DF_SOURCE_NAME) {
        STR_COPY_MAX(name, src->fileName[0] ? src->fileName : src->name, kNameLimit);
        dropExtension(name);
    }
    if (f & KELDEVM_BATCH_DF_EXTENSION) {
        uint8_t format[64];
        formatName(dst->flavor, format);
        // Any old extension goes first, so that the unique suffix lands before the new one:
        // "Clip.mov" with uid 0x1f and format "mxf" becomes "Clip_0000001f.mxf".
        dropExtension(name);
        if (f & KELDEVM_BATCH_DF_UNIQUE) addUnique(name, item);
        if (format[0]) {
            addC(name, ".");
            // Flavours without a row in the type table fall back to the built-in formats; if these
            // don't know it either, the name stays without an extension.
            STR_ADD_MAX(name, format, kNameLimit);
        } else if (!DEF_FILEFORMATS_ADD_EXTENSION(dst->flavor, name)) {
            debug("Unknown extension for Format", name);
        }
    } else if (f & KELDEVM_BATCH_DF_UNIQUE) {
        addUnique(name, item);
    }
    // Done last, so that it also covers the parts added above.
    FT_FIX_FILENAME(name);
    debug("Generated Filename", name);
    STR_COPY_MAX(dst->fileName, name, sizeof dst->fileName - 1);
}

int32_t KELDEVM_BATCH_CUE_ONE(KELDEVM_BATCH *b, int32_t index)
{
    if (!b || index < 0 || index >= int32_t(b->items.size())) return 0;
    KELDEVM_BATCH_ITEM &item = b->items[size_t(index)];
    // An item has at most one move; it must be disposed or uncued before another can be requested.
    if (item.moveId) return 0;
    // The item works on its own copies, as file names, masters and material ids differ from item
    // to item.
    if (item.destinations.empty()) item.destinations = b->destinations;
    std::vector<KELD_MATERIAL_SPEC> kept;
    // Keeps the destinations for which a source of the same component exists, each once however
    // many sources match. With destinations 1 and 2 but a source for 1 only, 2 is dropped.
    for (const auto &d : item.destinations)
        for (const auto &s : item.sources)
            if (s.component == d.component) {
                kept.push_back(d);
                break;
            }
    item.destinations.swap(kept);
    for (auto &d : item.destinations)
        for (const auto &s : item.sources)
            if (s.component == d.component) {
                if (!d.name[0]) STR_COPY_MAX(d.name, s.name, sizeof d.name - 1);
                // The first source of the component gives the name.
                _KELDEVM_BATCH_MAKE_FILENAME(&s, &d, &item);
                break;
            }
    const uint16_t kind = KELDEVM_BATCH_DEST_KIND(b);
    KELDHAM_MMOVE h{};
    if ((b->flags & KELDEVM_BATCH_F_WAIT_START) || kind == KELDEVM_BATCH_DEST_RECORDER)
        h.flags |= KELDHAM_MMOVE_F_WAIT_START;
    if (kind == KELDEVM_BATCH_DEST_3) h.flags |= KELDHAM_MMOVE_F_AUTO_DEALLOCATE;
    addQuoted(h.name, item.name);
    addC(h.name, " ");
    STR_ADD_MAX(h.name, GETRESSTR(KELDEVM_BATCH_STRINGS, KELDEVM_BATCH_STR_TO), kNameLimit);
    addC(h.name, " ");
    addQuoted(h.name, b->destinationName);
    h.mode = KELDHAM_MODE_AUTOMATIC;
    h.startMode = 2;
    h.sourceCount = uint16_t(item.sources.size());
    h.destinationCount = uint16_t(item.destinations.size());
    h.triggerCode = b->moveWord;
    h.clientId = b->hasClient ? b->client.clientId : 0;
    // With nothing to move there is no request: the id stays 0, the hook is still called and sees
    // that 0, and the result is 0.
    if (!item.sources.empty() && !item.destinations.empty())
        item.moveId = KELDHAM_MMOVE_ALLOCATE(b->hasClient ? &b->client : nullptr, &h, item.sources.data(),
                                             item.destinations.data());
    tell(b, KELDEVM_BATCH_HOOK_REQUESTED, 0, &item.moveId);
    b->redraw = 1;
    return item.moveId ? 1 : 0;
}

int32_t KELDEVM_BATCH_UNCUE_ONE(KELDEVM_BATCH *b, int32_t index)
{
    if (!b || index < 0 || index >= int32_t(b->items.size()) || !b->items[size_t(index)].moveId) return 0;
    // Only asks for the end of the move. The item keeps its id until the DISPOSED state arrives,
    // whose handling closes the records and releases the player.
    KELDHAM_MMOVE_DEALLOCATE(b->hasClient ? &b->client : nullptr, b->items[size_t(index)].moveId);
    return 1;
}

void KELDEVM_BATCH_UNCUE_ALL(KELDEVM_BATCH *b)
{
    if (!b) return;
    for (auto &item : b->items) {
        if (!item.moveId) continue;
        KELDHAM_MMOVE_DEALLOCATE(b->hasClient ? &b->client : nullptr, item.moveId);
        // Unlike KELDEVM_BATCH_UNCUE_ONE this doesn't wait: with the id gone, later states of the
        // move find no item, so no records are updated and no hook is called for them.
        item.moveId = 0;
        item.state = KELDEVM_BATCH_ST_IDLE;
        releasePlayer(item);
    }
    b->redraw = 1;
}

/* ---- the move states and the idle ---- */

int32_t KELDEVM_BATCH_HAM_EVENT(KELDEVM_BATCH *b, const KELD_HAM_STATE *state)
{
    if (!b || !state || b->mode == KELDEVM_BATCH_MODE_FREEING || indexOfMove(b, state->moveId) < 0) return 0;
    try {
        // Queued rather than handled, since the bus callback is no place for database work and
        // hooks; KELDEVM_BATCH_IDLE takes it from here.
        b->states.push_back(*state);
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("[EVM] No memory for a batch's move state", -108, "KELD EVM");
        return 0;
    }
    return 1;
}

void KELDEVM_BATCH_IDLE(KELDEVM_BATCH *b)
{
    if (!b || b->freeRequest) return;
    // The plan comes before the recorder check, which compares the time code with the planned
    // starts.
    if (b->recalc) KELDEVM_BATCH_CALC(b);
    followRecorder(b);
    if (b->states.empty()) return;
    // Copied and removed before handling, so a hook that leads back into the idle doesn't get the
    // same state twice.
    const KELD_HAM_STATE st = b->states.front();
    b->states.pop_front();
    handleState(b, st);
}

void KELDEVM_BATCH_IDLE_ALL(void)
{
    const std::vector<KELDEVM_BATCH *> batches = gBatches;
    for (KELDEVM_BATCH *b : batches) {
        // Hooks can change the list during the pass. The pointer is looked up in the live list
        // before it is used, as its batch may be gone.
        if (std::find(gBatches.begin(), gBatches.end(), b) == gBatches.end()) continue;
        KELDEVM_BATCH_IDLE(b);
        if (b->freeRequest) freeBatch(b);
    }
}

/* ---- the edit decision list ---- */

int32_t KELDEVM_BATCH_2_EDL(KELDEVM_BATCH *b, const CP_FSSPEC *file, uint32_t format)
{
    if (!b) return 0;
    std::vector<EDL_ITEM> events(b->items.size());
    for (size_t i = 0; i < b->items.size(); i++) {
        const KELDEVM_BATCH_ITEM &item = b->items[i];
        EDL_ITEM &e = events[i];
        e = EDL_ITEM{};
        STR_COPY_MAX(e.name, item.name, sizeof e.name - 1);
        STR_C2P("1", e.reel);
        e.start = item.plannedStart;
        // The end is built from the planned start plus the duration. The starts are those of the
        // last KELDEVM_BATCH_CALC.
        e.end = item.plannedStart;
        CPD d = item.duration;
        CPT_ADD_DURATION(&e.end, &d);
        e.length = CPD_TC(&item.duration);
    }
    uint8_t title[256];
    STR_COPY_MAX(title, GETRESSTR(KELDEVM_BATCH_STRINGS, KELDEVM_BATCH_STR_EDL_TITLE), kNameLimit);
    CP_FSSPEC chosen{};
    if (!file) {
        // The standard title is offered as file name, and the name the user settles on becomes the
        // list's title. With a file given, the standard title stays.
        STR_COPY_MAX(chosen.name, title, sizeof chosen.name - 1);
        uint8_t prompt[256];
        STR_COPY(prompt, GETRESSTR(KELDEVM_BATCH_STRINGS, KELDEVM_BATCH_STR_EDL_PROMPT));
        if (!FT_SFSAVE(&chosen, prompt)) return 0;
        STR_COPY_MAX(title, chosen.name, kNameLimit);
        file = &chosen;
    }
    uint8_t path[256];
    if (FT_FSSpec2PATHNAME(file, path) != 0) {
        CP_CORE_ERRORC("[EVM] No path for the batch's list", -1, "KELD EVM");
        return 0;
    }
    const uint8_t none[1] = {0};
    return EDL_EXPORT(format, none, path, events.data(), int32_t(events.size()), 0, title) ? 1 : 0;
}

/* ---- tests ---- */

const std::vector<KELDEVM_BATCH *> &_KELDEVM_BATCH_LIST(void) { return gBatches; }

void _KELDEVM_BATCH_RESET(void)
{
    // Frees directly, without hooks and without deallocating moves, so tests start from an empty
    // state.
    for (KELDEVM_BATCH *b : gBatches) {
        if (b->window && gKELDEVM_BATCH_UI.close) gKELDEVM_BATCH_UI.close(b);
        for (auto &item : b->items) {
            freeSpecs(item.sources);
            item.destinations.clear();
        }
        freeSpecs(b->destinations);
        delete b;
    }
    gBatches.clear();
    if (gIdleHook) CP_CORE_HOOK_UNREGISTER(gIdleHook);
    gIdleHook = 0;
    // Lets the next batch register the catcher anew.
    gCatcher = false;
    gListCounter = 0;
    gKELDEVM_BATCH_UI = {};
}
