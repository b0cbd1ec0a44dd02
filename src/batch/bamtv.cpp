/*
 * bamtv.cpp -- the playout registration commands (bamtv.h).
 */
#include "batch/bamtv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/matspec.h"
#include "app/propform.h"
#include "app/tvremote.h"
#include "batch/bamcmds.h"
#include "batch/bamexec.h"
#include "comm/address.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/container.h"
#include "content/extid.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "events/evmdb.h"
#include "events/evmsched.h"
#include "media/fileformat.h"
#include "render/prmapi.h"
#include "render/prmeng.h"
#include "render/prmrec.h"

namespace {

constexpr uint32_t kServ = CP_FOURCC("SERV"), kThid = CP_FOURCC("THID"), kData = CP_FOURCC("DATA"),
                   kFlav = CP_FOURCC("FLAV"), kThing = CP_FOURCC("ID  "), kBool = CP_FOURCC("BOOL"),
                   kFree = CP_FOURCC("FREE"), kNumb = CP_FOURCC("NUMB"), kDesc = CP_FOURCC("DESC"),
                   kGraphics = CP_FOURCC("KGGS"), kMooV = CP_FOURCC("MooV"), kMooW = CP_FOURCC("MooW"),
                   kDv = CP_FOURCC("dvc!"), kClipThing = CP_FOURCC("clip");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
// Bit masks tested with a single AND, so one set bit is enough to pass a material over.
// kNotCandidate comes to 0x211 and is used when registering; kNotExported adds 0x80, giving 0x291,
// and is used when exporting.
constexpr uint32_t kNotCandidate = 0x200 | 0x10 | 0x01, kNotExported = kNotCandidate | 0x80;
constexpr uint32_t kKindOption = 0x8000000;
// Connection kinds for which an export ends with the file in place: exportClip and jobReplied skip
// the announcement to the server for these two.
constexpr uint16_t kConnDirect = 0, kConnFolder = 4;

// One command in progress, from start() to end(). It lives in sTvs and is reached through its
// serial, because property reads, material resolving and render jobs answer later, when the run or
// this entry may be gone. The byte arrays are length-prefixed texts, so 64 bytes hold up to 63
// characters.
struct Tv {
    uint32_t serial, runtimeId, type;
    uint16_t serverKind, connType;
    uint32_t serverId;
    CLS_ADR address;
    // Stays null unless a type 16 command asks for a proxy format; buildJob takes null to mean a
    // DV extract.
    std::unique_ptr<KELD_PRM_SETUP> format;   // command 16 by proxy format
    // Position in run->objects of the clip in hand; clipDone moves it on, and clipStart copies it
    // to run->objectIndex for reports.
    uint32_t index = 0;
    // The clip in hand.
    uint8_t texts[4][64];                     // category, artist, album, memo
    uint8_t description[128], graphics[64];
    // Property reads of the current batch still unanswered. While starting is set, readProps is
    // still sending the batch, and a count of 0 does not yet mean that the batch is complete.
    uint32_t outstanding = 0;
    bool starting = false;
    uint32_t number = 0;                      // the product's clip number
    // Owned here: resolved() stores it, clipDone disposes it between clips, and the destructor
    // disposes it when the command ends early. Pointers into its specs are valid no longer than
    // that.
    KELDCOM_CLIP2MAT_RESULT *clip = nullptr;
    uint32_t material = 0;                    // export: the next to try
    // Filled by buildJob and kept here because the announcement may come long after, when the
    // render job has replied.
    uint8_t exportName[64], exportFile[64], exportNumber[64];
    uint32_t exportDuration = 0;
    ~Tv() { KELDCOM_CLIP2MATERIALS_DISPOSE(&clip); }
};
// Holds the commands by serial. Callbacks carry the serial and not a Tv pointer, so an answer that
// comes after end() finds no entry instead of freed memory.
std::map<uint32_t, std::unique_ptr<Tv>> sTvs;
uint32_t sSerials;
// Property reads: serial of the read -> (registration, slot; 4 a copy).
std::map<uint32_t, std::pair<uint32_t, uint32_t>> sReads;
uint32_t sReadSerials;

Tv *tvOf(uint32_t serial)
{
    const auto it = sTvs.find(serial);
    return it == sTvs.end() ? nullptr : it->second.get();
}
// Passes a null registration through as a null run, so callers can look up both and test the run
// alone: a run that is not null proves that t is valid too.
KELDBAM_SCRIPT_RUNTIME *runOf(const Tv *t) { return t ? KELDBAM_SCRIPT_RUN_BY_ID(t->runtimeId) : nullptr; }

// The setup block keeps its numbers big-endian on any machine, and "at" is a byte offset. Bytes 00
// 00 01 02 read as 258.
uint32_t u32(const KELDBAM_SCRIPT_RUNTIME *run, uint32_t at) { return CORE_GET_BE32(&run->setup[at]); }
uint16_t u16(const KELDBAM_SCRIPT_RUNTIME *run, uint32_t at) { return CORE_GET_BE16(&run->setup[at]); }
// The limit is capped at 255, the most a length byte can express; callers pass 256-byte buffers.
void pCopy(const KELDBAM_SCRIPT_RUNTIME *run, uint32_t at, uint32_t max, uint8_t *out)
{
    STR_COPY_MAX(out, &run->setup[at], std::min<uint32_t>(max, 255));
}

void log(const KELDBAM_SCRIPT_RUNTIME *run, const std::string &text, int32_t code)
{
    KELDBAM_SCRIPT_LOG(run, "[2KTV] " + text, code);
}
// Objects count from 1 in the log: objectIndex 0 is logged as 1.
int32_t objectNo(const KELDBAM_SCRIPT_RUNTIME *run) { return int32_t(run->objectIndex) + 1; }

// The single way out of a started command. Without a reason the run goes on to its next action,
// with one it fails. Calling it for a serial already gone does nothing, which is why callbacks may
// call it whenever they find no run.
void end(uint32_t serial, const char *reason)
{
    const auto it = sTvs.find(serial);
    if (it == sTvs.end()) return;
    // Copied out first, since erasing the entry destroys the Tv and makes the iterator invalid.
    // The run is told last, when neither the registration nor its reads remain, so whatever the
    // run starts next meets no leftovers of this command.
    const uint32_t id = it->second->runtimeId;
    sTvs.erase(it);
    // Drops the reads still open for this command. Their late answers then find no entry in sReads
    // and merely free their value.
    for (auto r = sReads.begin(); r != sReads.end();)
        r = r->second.first == serial ? sReads.erase(r) : std::next(r);
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(id);
    if (!run) return;
    if (reason) KELDBAM_SCRIPT_FAIL(run, reason);
    else _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, KELDBAM_CMD_DONE, nullptr);
}

/* ---- the start ---------------------------------------------------------------------------- */

// The server's settings; false when there is no such row.
bool readServer(Tv *t)
{
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_EVM_BASE_ID, kServ, KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_EVENT),
                                     t->serverId, kCursorFlags);
    const bool found = c && t->serverId && NTM_CURS_RECORD_COUNT(c, 0) > 0;
    if (found) {
        // The buffer starts zeroed, so bytes that the field does not supply read as 0 in the kind
        // and the address.
        std::vector<uint8_t> data(KELDEVM_SERV_DATA_SIZE, 0);
        NTM_CURS_FIELD_GET(c, 0, kData, 0, data.data(), KELDEVM_SERV_DATA_SIZE);
        t->serverKind = CORE_GET_BE16(&data[KELDEVM_SERV_KIND]);
        CLS_ADR_FROM_STORED(&data[KELDEVM_SERV_ADDRESS], &t->address);
        t->connType = t->address.kind;
    }
    if (c) NTM_CURS_DISPOSE(&c);
    return found;
}

// Loads the proxy format into t->format. An id of 0, a missing record or an empty data field gives
// false, on which start() fails the command.
bool readFormat(Tv *t, uint32_t id)
{
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_PRM_BASE_ID, KELDPRM_TABLE_PXYT,
                                     KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_RENDER), id, kCursorFlags);
    bool found = c && id && NTM_CURS_RECORD_COUNT(c, 0) > 0;
    if (found) {
        t->format = std::make_unique<KELD_PRM_SETUP>();
        memset(t->format.get(), 0, sizeof(KELD_PRM_SETUP));
        found = NTM_CURS_FIELD_GET(c, 0, KELDPRM_F_DATA, 0, t->format.get(), sizeof(KELD_PRM_SETUP)) != 0;
        // The record is stored big-endian; its numbers are swapped in place once, here, so that
        // buildJob can read them directly.
        if (found && std::endian::native == std::endian::little) KELD_SWIXEL_PRM_SETUP(t->format.get());
    }
    if (c) NTM_CURS_DISPOSE(&c);
    return found;
}

void thingKeys(uint32_t serial);
void clipStart(uint32_t serial);

// Checks the settings and picks the path. Type 5, and type 1 on a server that is not a playout,
// work on key records through thingKeys; types 1 and 16 on a playout go clip by clip through
// clipStart. Type 16 on another server kind is an invalid command. Failures up to that point are
// returned directly, and nothing has been entered in sTvs yet.
int32_t start(KELDBAM_SCRIPT_RUNTIME *run, std::string *failure)
{
    auto t = std::make_unique<Tv>();
    t->serial = ++sSerials;
    t->runtimeId = run->runtimeId;
    t->type = run->type;
    t->serverId = u32(run, KELDBAM_TV_SERVER);
    if (!readServer(t.get())) {
        log(run, "Server not found", 0);
        *failure += "Server not found";
        return KELDBAM_CMD_FAILED;
    }
    const bool playout = t->serverKind == KELDEVM_SCHED_KIND_PLAYOUT;
    if (t->type == 16 && u32(run, KELDBAM_TV_BY_PROXY) == 1 && !readFormat(t.get(), u32(run, KELDBAM_TV_PROXY))) {
        log(run, "Proxy Format not found", 0);
        *failure += "Proxy Format not found";
        return KELDBAM_CMD_FAILED;
    }
    const bool keys = t->type == 5 || (t->type == 1 && !playout);
    if (!keys && !((t->type == 1 || t->type == 16) && playout)) {
        *failure += "Invalid Command";
        return KELDBAM_CMD_FAILED;
    }
    // Taken before the move, after which t is null. The entry must be in sTvs before either path
    // starts, as both look it up by serial.
    const uint32_t serial = t->serial;
    sTvs[serial] = std::move(t);
    // thingKeys works through its objects and calls end() before it returns, so the run is told of
    // the completion before this function returns PENDING. The clip path usually goes on in
    // callbacks.
    if (keys) thingKeys(serial);
    else clipStart(serial);
    return KELDBAM_CMD_PENDING;
}

/* ---- the thing keys ----------------------------------------------------------------------- */

void thingKey(Tv *t, KELDBAM_SCRIPT_RUNTIME *run, uint32_t object)
{
    const int32_t no = objectNo(run);
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kThid, kCursorFlags | NTM_CURS_F_EMPTY_QUERY,
                               KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_CONTENT), nullptr, 0);
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    // The record must match on object kind, server and object id together. The chain stops at the
    // first step that fails, and found is then 0, the same as for no match.
    const bool asked =
        q && NTM_QUERY_SET_KEY_VALUE_EXT(q, kFlav, NTM_KEY_EQUAL, &run->objectKind, nullptr, kKindOption) &&
        NTM_QUERY_SET_KEY_VALUE_EXT(q, kServ, NTM_KEY_EQUAL, &t->serverId, nullptr, NTM_QK_F_NO_INDEX) &&
        NTM_QUERY_SET_KEY_VALUE(q, kThing, NTM_KEY_EQUAL, &object, nullptr) && NTM_CURS_QUERY(c, q, 1);
    NTM_QUERY_DISPOSE(&q);
    const uint32_t found = asked ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
    if (t->type == 1) {
        if (found && NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) {
            log(run, "Mark Thing as Dirty for External Server", no);
            const uint8_t one = 1;
            // The fields are set on the selected records first; one SELECTION_MODIFY then writes
            // them all.
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 1); i++)
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, kBool, i, &one, 1, 0);
            NTM_CURS_SELECTION_MODIFY(c, 1);
        } else if (!found && t->serverKind == KELDEVM_SCHED_KIND_PLAYER) {
            // A player knows the object by its own id, passed as the number without a text key.
            // The NONE and OTHER kinds below get a text key and the number 0 instead.
            KELDCOM_EXTID_REGISTER(run->objectKind, object, t->serverId, nullptr, object, 0);
        } else if (!found && (t->serverKind == KELDEVM_SCHED_KIND_NONE || t->serverKind == KELDEVM_SCHED_KIND_OTHER)) {
            uint8_t key[64];
            STR_SET_TEXT(key, _KELDBAM_TV_THING_KEY(run->objectKind, object), 63);
            KELDCOM_EXTID_REGISTER(run->objectKind, object, t->serverId, key, 0, 0);
        }
    } else if (!found) {
        log(run, "Thing Key not found", no);
    } else {
        if (t->serverKind == KELDEVM_SCHED_KIND_PLAYOUT) {
            log(run, "Delete Clip fom Keld Playout", no);
            // The clip's number on the playout is read from the record before the record is
            // deleted, as the remote delete needs it.
            uint32_t number = 0;
            NTM_CURS_FIELD_GET(c, 0, kNumb, 0, &number, 4);
            if (gKELD_APPL_BATCH.tvRemote.deleteClip)
                gKELD_APPL_BATCH.tvRemote.deleteClip(&t->address, nullptr, nullptr, number);
            if (NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) NTM_CURS_SELECTION_DELETE(c, 1);
        } else if (t->serverKind == KELDEVM_SCHED_KIND_NONE || t->serverKind == KELDEVM_SCHED_KIND_OTHER ||
                   t->serverKind == KELDEVM_SCHED_KIND_PLAYER) {
            // These servers are not called from here: the record stays, with its FREE field set to
            // 1, as the mark that the object is to go.
            log(run, "Mark Thing as Deleted for External Server", no);
            if (NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) {
                const uint8_t one = 1;
                for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 1); i++)
                    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kFree, i, &one, 1, 0);
                NTM_CURS_SELECTION_MODIFY(c, 1);
            }
        }
        // Sent for type 5 whenever a record was found, after the change to it, so a listener that
        // reads the key again sees the new state.
        if (gKELDCOM_SBIN_HANDLERS.thingChanged) gKELDCOM_SBIN_HANDLERS.thingChanged(run->objectKind, object);
    }
    if (c) NTM_CURS_DISPOSE(&c);
}

void thingKeys(uint32_t serial)
{
    Tv *t = tvOf(serial);
    KELDBAM_SCRIPT_RUNTIME *run = runOf(t);
    if (!run) return end(serial, nullptr);
    for (uint32_t i = 0; i < run->objects.size(); i++) {
        run->objectIndex = uint16_t(i);
        _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_OBJECT, 0, nullptr, 0);
        thingKey(t, run, run->objects[i]);
    }
    end(serial, nullptr);
}

/* ---- one clip ----------------------------------------------------------------------------- */

void clipDone(uint32_t serial)
{
    Tv *t = tvOf(serial);
    KELDBAM_SCRIPT_RUNTIME *run = runOf(t);
    if (!run) return end(serial, nullptr);
    KELDCOM_CLIP2MATERIALS_DISPOSE(&t->clip);
    if (++t->index < run->objects.size()) {
        log(run, "One Clip Done: do next..", objectNo(run));
        clipStart(serial);
        return;
    }
    // Logged before end(), which destroys t and hands the run on.
    log(run, "One Clip Done: finished", objectNo(run));
    end(serial, nullptr);
}

// One failed clip fails the whole command: end() gets the reason and the clips after this one are
// not started.
void clipFailed(uint32_t serial, const char *reason)
{
    Tv *t = tvOf(serial);
    if (KELDBAM_SCRIPT_RUNTIME *run = runOf(t)) log(run, "One Clip Done: failed ", objectNo(run));
    end(serial, reason);
}

void say(KELDBAM_SCRIPT_RUNTIME *run, uint32_t level, const char *text)
{
    log(run, text, objectNo(run));
    _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_MESSAGE, level, text, 0);
}

void resolved(KELDCOM_CLIP2MAT_RESULT *result, uintptr_t serial);
void registerClip(uint32_t serial);
void exportClip(uint32_t serial);

// The clip's description read: its materials next.
void describe(uint32_t serial)
{
    Tv *t = tvOf(serial);
    KELDBAM_SCRIPT_RUNTIME *run = runOf(t);
    if (!run) return end(serial, nullptr);
    log(run, "Resolving Clip2Material..", objectNo(run));
    if (!KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, run->objects[t->index], nullptr, 0, resolved, serial))
        clipFailed(serial, "Failed to resolve Clip Materials");
}

// Answer to a property read. Slots 0 to 3 fill t->texts, 4 passes a property on to the registered
// clip, and 5 is the description. The value belongs to this callback, so each path frees it. The
// first answer uses up the entry in sReads; a later call for the same read finds none and stops
// there.
void propRead(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t readSerial)
{
    const auto it = sReads.find(readSerial);
    if (it == sReads.end() || status == KELD_COM_PROP_DONE) {
        KELD_PROP_DATA_FREE(&value);
        if (it != sReads.end()) sReads.erase(it);
        return;
    }
    const auto [serial, slot] = it->second;
    sReads.erase(it);
    Tv *t = tvOf(serial);
    KELDBAM_SCRIPT_RUNTIME *run = runOf(t);
    // Copied out of the value, which is freed below before the next step starts. A status other
    // than a value gives an empty text but still counts as an answer, so one unreadable property
    // does not hold up the clip.
    const std::string text = status == KELD_COM_PROP_VALUE ? KELDBAM_PROP_VALUE_TEXT(value) : "";
    if (run && status == KELD_COM_PROP_VALUE && value) {
        if (slot < 4) {
            STR_SET_TEXT(t->texts[slot], text, slot == 3 ? KELDBAM_TV_MEMO_MAX : KELDBAM_TV_TEXT_MAX);
        } else if (slot == 4 && gKELD_APPL_BATCH.tvRemote.clipSetProp) {
            gKELD_APPL_BATCH.tvRemote.clipSetProp(&t->address, nullptr, t->number,
                                                  int16_t(u16(run, KELDBAM_TV_CLIP_TYPE)) == 2, value->name,
                                                  text.c_str());
        } else if (slot == 5) {
            STR_SET_TEXT(t->description, text, KELDBAM_TV_DESC_MAX);
        }
    }
    KELD_PROP_DATA_FREE(&value);
    if (!run) return end(serial, nullptr);
    // The description is read alone and not counted in outstanding, so it must leave before the
    // decrement below, which would wrap 0 around.
    if (slot == 5) return describe(serial);
    // Moves on with the last answer of a batch. Say two reads are sent and the first answers
    // inside its own call: outstanding goes from 1 to 0, but starting is set, so nothing happens.
    // The second read raises it to 1 again, and its later answer brings it to 0 and goes on.
    if (--t->outstanding || t->starting) return;
    if (slot < 4) {
        log(run, "Fetching Clip Description..", objectNo(run));
        const uint32_t r = ++sReadSerials;
        sReads[r] = {serial, 5};
        if (!KELD_COM_PROP_GET(run->objects[t->index], run->objectKind, kDesc, 0, 0, propRead, r, 0)) {
            sReads.erase(r);
            describe(serial);
        }
    } else {
        clipDone(serial);
    }
}

// Reads of the listed properties (slot per read); false when none went.
bool readProps(Tv *t, KELDBAM_SCRIPT_RUNTIME *run, const std::vector<std::pair<uint32_t, uint32_t>> &props)
{
    // Both members are set before the first read because propRead may run inside
    // KELD_COM_PROP_GET. If all reads fail or answer at once, the result is false and the caller
    // takes the next step itself; otherwise the last answer does. So the step is taken once.
    t->outstanding = 0;
    t->starting = true;
    for (const auto &[property, slot] : props) {
        const uint32_t r = ++sReadSerials;
        // The entry and the count come before the call, so an answer given within it finds its
        // slot. A refused read takes both back.
        sReads[r] = {t->serial, slot};
        t->outstanding++;
        if (!KELD_COM_PROP_GET(run->objects[t->index], run->objectKind, property, 0, 0, propRead, r, 0)) {
            sReads.erase(r);
            t->outstanding--;
        }
    }
    t->starting = false;
    return t->outstanding > 0;
}

void clipStart(uint32_t serial)
{
    Tv *t = tvOf(serial);
    KELDBAM_SCRIPT_RUNTIME *run = runOf(t);
    if (!run) return end(serial, nullptr);
    run->objectIndex = uint16_t(t->index);
    _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_OBJECT, 0, nullptr, 0);
    // Texts of the previous clip are cleared, as a property that is not set or not readable leaves
    // its slot untouched. Number and material start over for the same reason.
    memset(t->texts, 0, sizeof t->texts);
    memset(t->description, 0, sizeof t->description);
    memset(t->graphics, 0, sizeof t->graphics);
    t->number = 0;
    t->material = 0;
    static const struct {
        uint32_t at;
        const char *name;
    } kTexts[4] = {{KELDBAM_TV_CATEGORY, "Category"}, {KELDBAM_TV_ARTIST, "Artist"}, {KELDBAM_TV_ALBUM, "Album"},
                   {KELDBAM_TV_MEMO, "Memo"}};
    std::vector<std::pair<uint32_t, uint32_t>> props;
    for (uint32_t i = 0; i < 4; i++)
        if (const uint32_t p = u32(run, kTexts[i].at)) {
            log(run, std::string("Fetching property for Clip ") + kTexts[i].name + " field...", objectNo(run));
            props.push_back({p, i});
        }
    if (readProps(t, run, props)) return;
    // None asked: the description next (as the last answer would).
    log(run, "Fetching Clip Description..", objectNo(run));
    const uint32_t r = ++sReadSerials;
    sReads[r] = {serial, 5};
    if (!KELD_COM_PROP_GET(run->objects[t->index], run->objectKind, kDesc, 0, 0, propRead, r, 0)) {
        sReads.erase(r);
        describe(serial);
    }
}

// Takes over the result: it is disposed here when the run is gone or nothing was found, and
// otherwise belongs to t->clip. The first graphics material gives its file name for the
// announcement, then the command type decides between export and registration.
void resolved(KELDCOM_CLIP2MAT_RESULT *result, uintptr_t serial)
{
    Tv *t = tvOf(uint32_t(serial));
    KELDBAM_SCRIPT_RUNTIME *run = runOf(t);
    if (!run) {
        KELDCOM_CLIP2MATERIALS_DISPOSE(&result);
        return end(uint32_t(serial), nullptr);
    }
    if (!result || !result->count) {
        KELDCOM_CLIP2MATERIALS_DISPOSE(&result);
        say(run, KELDBAM_LEVEL_ERROR, "Clip2Material Not Resolved");
        return clipFailed(uint32_t(serial), "Clip2Material Not Resolved");
    }
    log(run, "Clip2Material Resolved", objectNo(run));
    KELDCOM_CLIP2MATERIALS_DISPOSE(&t->clip);
    t->clip = result;
    for (uint32_t i = 0; i < result->count; i++)
        if (result->specs[i].flavor == kGraphics) {
            STR_COPY_MAX(t->graphics, result->specs[i].fileName, KELDBAM_TV_GFX_MAX);
            break;
        }
    if (t->type == 16) exportClip(uint32_t(serial));
    else registerClip(uint32_t(serial));
}

/* ---- register ----------------------------------------------------------------------------- */

uint32_t durationOf(const KELDBAM_SCRIPT_RUNTIME *run, const KELDCOM_CLIP2MAT_RESULT *clip)
{
    // A copy, because the conversion takes a pointer that is not const and the clip is const here.
    // With KELDBAM_TV_SHORTER set, 250 frames become 249; 0 stays 0 instead of wrapping to
    // 4294967295.
    CPD d = clip->duration;
    uint32_t frames = CPD_TO_FRAMES(&d);
    if (run->setup[KELDBAM_TV_SHORTER] == 1 && frames) frames--;
    return frames;
}

// The create's fields shared by both announcements.
KELDTV_CLIP_CREATE announcement(Tv *t, const KELDBAM_SCRIPT_RUNTIME *run, const uint8_t *volume,
                                const uint8_t *file, const uint8_t *idText, uint32_t duration, uint32_t firstFrame)
{
    // The result holds pointers into t, its clip and the caller's buffers, not copies, so it must
    // be used before any of them goes. Fields not set here stay zero.
    KELDTV_CLIP_CREATE c{};
    c.name = t->clip ? t->clip->name : t->exportName;
    c.volume = volume;
    c.duration = duration;
    c.value132 = u16(run, KELDBAM_TV_CLIP_TYPE);
    c.text144 = t->graphics;
    c.value208 = firstFrame;
    c.file = file;
    c.text280 = idText;
    c.value348 = run->setup[KELDBAM_TV_FLAG] ? 1 : 0;
    c.description = t->description;
    // The announcement's order differs from that of t->texts: category[0] is the artist from slot
    // 1, category[1] the album from slot 2, category[2] the category from slot 0, and the memo is
    // 3 in both. A field without a property id stays null.
    static const uint32_t kAt[4] = {KELDBAM_TV_ARTIST, KELDBAM_TV_ALBUM, KELDBAM_TV_CATEGORY, KELDBAM_TV_MEMO};
    static const uint32_t kSlot[4] = {1, 2, 0, 3};
    for (uint32_t i = 0; i < 4; i++)
        if (u32(run, kAt[i])) c.category[i] = t->texts[kSlot[i]];
    return c;
}

// MOVIE_CUT accepts the same flavours as MOVIE; the two differ later, when registerClip cuts
// ".mov" off the file name. A choice not listed here matches nothing.
bool wanted(uint32_t choice, uint32_t flavour)
{
    switch (choice) {
    case KELDBAM_TV_CHOICE_ANY: return true;
    case KELDBAM_TV_CHOICE_MOVIE_CUT:
    case KELDBAM_TV_CHOICE_MOVIE: return flavour == kMooV || flavour == kMooW;
    case KELDBAM_TV_CHOICE_DV: return flavour == kDv;
    default: return false;
    }
}

// Picks one material, announces it to the playout, then records the number the server gave.
// Copying further properties comes last, because each needs that number.
void registerClip(uint32_t serial)
{
    Tv *t = tvOf(serial);
    KELDBAM_SCRIPT_RUNTIME *run = runOf(t);
    if (!run) return end(serial, nullptr);
    const uint32_t choice = u32(run, KELDBAM_TV_CHOICE);
    uint8_t filter[256] = {};
    pCopy(run, KELDBAM_TV_FILTER, 63, filter);
    // Once a material of the wanted flavour fails on its container or the filter, later ones of
    // any flavour are accepted too. With DV chosen and the materials MooV, DV in a wrong
    // container, MooV in the right one, the first is skipped, the second sets the flag and the
    // third is taken. The first is not looked at again, so the order matters.
    bool wantedFailed = false;
    const KELD_MATERIAL_SPEC *taken = nullptr;
    // Overwritten by each material tried. The loop stops at the one taken, so afterwards it
    // describes that material's container, whose name is the default volume below.
    KELDCOM_CONTAINER_INFO info{};
    for (uint32_t i = 0; i < t->clip->count && !taken; i++) {
        const KELD_MATERIAL_SPEC &m = t->clip->specs[i];
        if ((m.status != KELDCOM_MSTA_READY && m.status != KELDCOM_MSTA_TRANSCODING) || (m.materialFlags & kNotCandidate))
            continue;
        const bool want = wanted(choice, m.flavor);
        if (!want && !wantedFailed) continue;
        if (!KELDCOM_RESOLVE_CONTAINER(0, m.containerId, &info)) {
            KELDBAM_SCRIPT_LOG(run, "[2KTV] Cannot resolve container", -1);
            wantedFailed = wantedFailed || want;
            continue;
        }
        if (filter[0] && strcasecmp(STR_TEXT(filter).c_str(), STR_TEXT(info.name).c_str()) != 0) {
            wantedFailed = wantedFailed || want;
            continue;
        }
        taken = &m;
    }
    if (!taken) {
        say(run, KELDBAM_LEVEL_WARNING, "No suitable material found");
        return clipFailed(serial, "No suitable material found");
    }
    uint8_t volume[256] = {}, file[256] = {}, idText[256] = {};
    pCopy(run, KELDBAM_TV_CONTAINER, 63, volume);
    if (!volume[0]) STR_COPY_MAX(volume, info.name, 63);
    STR_COPY_MAX(file, taken->fileName, 63);
    // file[0] is the length and the text starts at file + 1, so the last four characters are
    // compared in any case, and shortening the length is enough to cut them. "clip.MOV" has length
    // 8 and becomes "clip" with length 4.
    if (choice == KELDBAM_TV_CHOICE_MOVIE_CUT && file[0] >= 4 &&
        strncasecmp(reinterpret_cast<const char *>(file + 1 + file[0] - 4), ".mov", 4) == 0)
        file[0] -= 4;
    if (run->setup[KELDBAM_TV_ID_BY_MATERIAL] == 1) {
        uint8_t prefix[256] = {};
        pCopy(run, KELDBAM_TV_ID_PREFIX, 15, prefix);
        // Eight hex digits with leading zeros: prefix "TV" and material 0x1A2B give "TV00001A2B".
        // With the prefix limited to 15 characters the text has at most 23.
        char hex[16];
        snprintf(hex, sizeof hex, "%08X", taken->materialId);
        STR_SET_TEXT(idText, STR_TEXT(prefix) + hex, 63);
    } else {
        STR_COPY_MAX(idText, t->clip->number, 63);
    }
    const KELDTV_CLIP_CREATE c =
        announcement(t, run, volume, file, idText, durationOf(run, t->clip), t->clip->from);
    uint32_t number = 0;
    // Copied before the call because taken points into t->clip, which is freed if the command ends
    // during the wait. After the wait, t and run have to be looked up again for the same reason.
    const uint32_t materialId = taken->materialId, clipId = run->objects[t->index];
    if (gKELD_APPL_BATCH.tvRemote.createClip) gKELD_APPL_BATCH.tvRemote.createClip(&t->address, nullptr, &c, &number);
    t = tvOf(serial);   // the wait ran the event loop
    run = runOf(t);
    if (!run) return end(serial, nullptr);
    // Stays 0 when the server gave no number and also when no createClip handler is set; both
    // count as a failed registration.
    if (!number) {
        say(run, KELDBAM_LEVEL_ERROR, "Clip Registration failed");
        return clipFailed(serial, "Clip Registration failed");
    }
    t->number = number;
    log(run, "Clip Registered", objectNo(run));
    // Comes after the number check, so a failed registration leaves the material in place. Any
    // setting other than 1 deletes it.
    if (run->setup[KELDBAM_TV_KEEP] != 1) KELDCOM_DELETE(materialId, KELDBAM_TV_DELETE_FLAGS, 0);
    KELDCOM_EXTID_REGISTER(kClipThing, clipId, t->serverId, nullptr, number, 0);
    // The stored count is capped to the places the setup has. Ids are 4 bytes each, so the third
    // is at KELDBAM_TV_COPY_IDS + 8.
    const uint32_t n = std::min<uint32_t>(u16(run, KELDBAM_TV_COPY_COUNT), KELDBAM_TV_COPY_MAX);
    if (run->setup[KELDBAM_TV_COPY] == 1 && n) {
        log(run, "Retrieving properties", objectNo(run));
        std::vector<std::pair<uint32_t, uint32_t>> props;
        for (uint32_t i = 0; i < n; i++) props.push_back({u32(run, KELDBAM_TV_COPY_IDS + 4 * i), 4});
        // With reads under way, the last slot 4 answer in propRead calls clipDone; calling it here
        // as well would skip a clip.
        if (readProps(t, run, props)) return;
    }
    clipDone(serial);
}

/* ---- export ------------------------------------------------------------------------------- */

bool sameFile(const char *a, const char *b)
{
    CP_FSSPEC x{}, y{};
    return CP_FS_OBJ_OBJURL_TO_FSPEC(a, &x, 0, CP_FS_OBJ_KIND_NAMED) &&
           CP_FS_OBJ_OBJURL_TO_FSPEC(b, &y, 0, CP_FS_OBJ_KIND_NAMED) &&
           CP_FS_OBJ_EQUAL(&x, &y, CP_FS_OBJ_EQ_NAME | CP_FS_OBJ_EQ_FOLDER) == 1;
}

// The export's announcement; false when it failed.
bool announceExport(Tv *t, KELDBAM_SCRIPT_RUNTIME *run)
{
    uint8_t volume[256] = {};
    pCopy(run, KELDBAM_TV_CONTAINER, 63, volume);
    // The first frame is 0, not the clip's own start, because the exported file begins with the
    // clip's first frame. Success is read from createClip's return value, as no number is asked
    // for; no external id is recorded on this path.
    const KELDTV_CLIP_CREATE c =
        announcement(t, run, volume, t->exportFile, t->exportNumber, t->exportDuration, 0);
    return gKELD_APPL_BATCH.tvRemote.createClip &&
           gKELD_APPL_BATCH.tvRemote.createClip(&t->address, nullptr, &c, nullptr) != 0;
}

// Called several times per job: progress messages are passed to the run and the wait goes on. A
// lost connection is handled as the end of the job, since no reply would follow and the command
// would stay pending.
void jobReplied(uint32_t code, void *data, uint32_t size, uintptr_t serial, int32_t foreignOrder, int32_t)
{
    Tv *t = tvOf(uint32_t(serial));
    KELDBAM_SCRIPT_RUNTIME *run = runOf(t);
    if (!run) return end(uint32_t(serial), nullptr);
    KELD_PRM_PROGRESS p{};
    if (KELDPRM_PROGRESS_READ(code, data, size, foreignOrder, &p)) {
        _KELDBAM_SCRIPT_SEND_PROGRESS(run, p.done, p.total, STR_TEXT(p.text).c_str());
        return;
    }
    if (code != KELDPRM_MSG_RENDER_JOB && code != uint32_t(KELDACM_IMC_LOST)) return;
    log(run, "RFU Job Finished", objectNo(run));
    if (KELDPRM_RENDER_RESULT(code, data, size, foreignOrder) != KELDPRM_RESULT_DONE)
        return clipFailed(uint32_t(serial), "Render error");
    // For these connections the rendered file is the whole result, so the clip is done without an
    // announcement.
    if (t->connType == kConnDirect || t->connType == kConnFolder) return clipDone(uint32_t(serial));
    if (!announceExport(t, run)) {
        say(run, KELDBAM_LEVEL_ERROR, "Clip Registration failed");
        return clipFailed(uint32_t(serial), "Clip Registration failed");
    }
    log(run, "Clip Registration OK", objectNo(run));
    clipDone(uint32_t(serial));
}

// The render job of a material: its destination and source, both logged.
bool buildJob(Tv *t, KELDBAM_SCRIPT_RUNTIME *run, const KELD_MATERIAL_SPEC &m, const KELDCOM_CONTAINER_INFO &info,
              KELD_RFU_JOB *job)
{
    memset(job, 0, sizeof *job);
    const uint32_t first = t->clip->from, frames = CPD_TO_FRAMES(&t->clip->duration);
    uint32_t format = u32(run, KELDBAM_TV_FORMAT);
    if (!format) format = kDv;
    if (!t->format) {
        job->type = KELD_RFU_T_DV;
        job->u.dv.fileType = format;
        job->u.dv.firstFrame = first;
        job->u.dv.frameCount = frames;
    } else if (t->format->proxyType == KELD_PRM_TYPE_FLATTEN) {
        job->type = KELD_RFU_T_FLATTEN;
        job->u.flatten.firstFrame = first;
        job->u.flatten.frameCount = frames;
        job->u.flatten.track = t->format->track;
    } else {
        job->type = KELD_RFU_T_EXPORT;
        job->u.exp.exportKind = 1;
        job->u.exp.firstFrame = first;
        job->u.exp.frameCount = frames;
        // The size is capped before the copy, and the memcpy below uses the capped value, so no
        // more than KELD_RFU_SETTINGS_MAX bytes are written.
        job->u.exp.settingsSize = uint16_t(std::min<uint32_t>(t->format->videoSize, KELD_RFU_SETTINGS_MAX));
        memcpy(job->u.exp.settings, t->format->video, job->u.exp.settingsSize);
    }
    uint8_t name[256] = {};
    // Shortened and corrected first, with the extension added after, so the shortening of a long
    // clip name does not cut the extension off. A format without an extension leaves the name
    // bare.
    STR_COPY_MAX(name, t->clip->name, KELDBAM_TV_EXPORT_NAME_MAX);
    FT_FIX_FILENAME(name);
    if (t->format && t->format->extension[0]) {
        const std::string n = STR_TEXT(name) + "." + STR_TEXT(t->format->extension);
        STR_SET_TEXT(name, n, 63);
    } else if (!t->format) {
        DEF_FILEFORMATS_ADD_EXTENSION(format, name);
    }
    char dst[OBJURL_SIZE] = {}, src[OBJURL_SIZE] = {};
    uint8_t folder[256] = {};
    pCopy(run, KELDBAM_TV_FOLDER, 255, folder);
    // The folder is length-prefixed, so its text starts at folder + 1. dst was zeroed, which ends
    // the copied text; the file name is then set as a part of that location.
    memcpy(dst, folder + 1, std::min<size_t>(folder[0], OBJURL_MAX));
    if (!CP_FS_OBJ_OBJURL_SET_VAL(dst, OBJURL_FILE, name) ||
        !KELDCOM_RESOLVE_MATERIAL_FILESPEC(&info, m.fileName, nullptr, src) || !src[0])
        return false;
    // Copied without the closing zero, which the memset of the job at the top supplies.
    memcpy(job->output, dst, strnlen(dst, OBJURL_MAX));
    memcpy(job->input, src, strnlen(src, OBJURL_MAX));
    KELDBAM_SCRIPT_LOG(run, std::string("[2KTV] Source: ") + src, objectNo(run));
    KELDBAM_SCRIPT_LOG(run, std::string("[2KTV] Destination: ") + dst, objectNo(run));
    STR_COPY_MAX(t->exportName, t->clip->name, 63);
    STR_COPY_MAX(t->exportFile, name, 63);
    // For such format codes the kept name loses four characters: length 10 becomes 6, and a length
    // of 4 or less becomes 0 instead of wrapping in the length byte.
    if ((format & 0x20) && (format >> 24) == 0xFF) t->exportName[0] = t->exportName[0] > 4 ? t->exportName[0] - 4 : 0;
    STR_COPY_MAX(t->exportNumber, t->clip->number, 63);
    t->exportDuration = durationOf(run, t->clip);
    return true;
}

// Tries the clip's materials in order until one is rendered or found to be in place already. A
// container that does not resolve, a job that cannot be built or one that does not start leads to
// the next material; the clip fails when none is left.
void exportClip(uint32_t serial)
{
    Tv *t = tvOf(serial);
    KELDBAM_SCRIPT_RUNTIME *run = runOf(t);
    if (!run) return end(serial, nullptr);
    for (; t->material < t->clip->count; t->material++) {
        const KELD_MATERIAL_SPEC &m = t->clip->specs[t->material];
        if ((m.materialFlags & kNotExported) || (m.flavor != kDv && m.flavor != kMooW && m.flavor != kMooV)) continue;
        KELDCOM_CONTAINER_INFO info{};
        if (!KELDCOM_RESOLVE_CONTAINER(0, m.containerId, &info)) {
            KELDBAM_SCRIPT_LOG(run, "[2KTV] Can not resolve container for DV Extract", -1);
            continue;
        }
        auto job = std::make_unique<KELD_RFU_JOB>();
        if (!buildJob(t, run, m, info, job.get())) continue;
        // Source and destination are one file, so rendering would write over what it reads. The
        // file is already where it belongs and at most the announcement remains.
        if (sameFile(job->input, job->output)) {
            log(run, "SRC==DST, Register only", objectNo(run));
            if (t->connType == kConnDirect || t->connType == kConnFolder) return clipDone(serial);
            if (!announceExport(t, run)) {
                say(run, KELDBAM_LEVEL_ERROR, "Clip Registration failed");
                return clipFailed(serial, "Clip Registration failed");
            }
            return clipDone(serial);
        }
        // The serial goes along as the reference, so jobReplied can find the command again or
        // notice that it has ended.
        if (!KELDPRM_EXECUTE_RFU_JOB(job.get(), jobReplied, serial)) continue;
        const std::string said = "Render job added for " + STR_TEXT(t->exportName);
        _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_INFO, said.c_str(), 0);
        log(run, "SRC!=DST, RFU Job Started", objectNo(run));
        t->material++;
        return;
    }
    say(run, KELDBAM_LEVEL_WARNING, "No suitable material found");
    clipFailed(serial, "No suitable material found");
}

}  // namespace

// Text key for servers that take no number: kind 'clip' and id 0x1F give "KELD.clip.0000001F". The
// kind's four bytes are written as characters, highest first.
std::string _KELDBAM_TV_THING_KEY(uint32_t kind, uint32_t id)
{
    char k[32];
    snprintf(k, sizeof k, "KELD.%c%c%c%c.%08X", char(kind >> 24), char(kind >> 16), char(kind >> 8), char(kind), id);
    return k;
}

// Shares start() with the delete command below; run->type, not the entry point, decides what is
// done.
int32_t KELDBAM_CMD_TV_REGISTER_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    return start(run, failure);
}

int32_t KELDBAM_CMD_TV_DELETE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    return start(run, failure);
}

uint32_t _KELDBAM_TV_COUNT(void) { return uint32_t(sTvs.size()); }

// Drops all commands without telling their runs; the Tv destructors free the clips. The serial
// counters go on from where they are, so an answer to an old command cannot hit a new one.
void _KELDBAM_TV_RESET(void)
{
    sTvs.clear();
    sReads.clear();
}
