/*
 * seqsrv.cpp -- the server sequences: the requests 14 to 19, the event
 * lists, the broadcasts of event 3330, the idle, removal and disposal.
 * The controller (cue, moves and their states) is seqctl.cpp.
 */
#include "events/seqsrv.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/swixel.h"
#include "app/sysmess.h"
#include "content/clipres.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/record.h"
#include "events/evmeng.h"
#include "hardware/hamrec.h"
#include "players/mprspec.h"

// Keeps the server's sequences and answers the requests that make, change and close them.
// KELDEVM_SEQ_IMC_HOOK brings a request into native order, checks its size and rights, and changes
// a sequence in gServers; the answer comes from that sequence's own reply record, or from a fresh
// one when the request is refused. Additions and removals only set bits in the sequence's
// `internal` word, and the idle turns these into broadcasts later, while a changed clip is
// broadcast at once. Because a broadcast or a handler may lead to removals, code that goes on
// afterwards finds its sequence and events again by id. The handlers here are optional, and each
// is tested before it is called.
KELDEVM_SEQ_UI_HANDLERS gKELDEVM_SEQ_UI;

namespace {

const char kLocation[] = "KELD EVM";
constexpr int16_t kTextList = 3381;
constexpr int16_t kTextRemoveFailed = 1;
constexpr uint32_t kSettingsKindOffset = 0;
// Byte offsets into a settings block of KELDEVM_SEQ_SETTINGS_SIZE: a length-prefixed tuner name
// and an emulator id. Which of them counts depends on the kind in the first two bytes.
constexpr uint32_t kSettingsTuner = 368, kSettingsEmulator = 432;
// Kinds 2 and 3 are looked for in a source's settings, kind 4 in a destination's.
enum : uint16_t { kSettingsTunerKind = 2, kSettingsEmulatorKind = 3, kSettingsDestEmulatorKind = 4 };
// Words of a request converted from the other order: 0 to 40, the day at 268.
constexpr uint32_t kForeignWordsEnd = 44, kForeignDay = 268, kForeignFloat = 52, kForeignDuration = 248;

// A list, so that a sequence keeps its address while others are added or erased; callers hold
// plain pointers to its elements.
std::list<KELDEVM_SEQ_SRV> gServers;
uint32_t gNextServerId = 1;
// Shared by all sequences, so an event id does not start again at 1 in each of them.
uint32_t gNextEventId = 1;

void debug(const char *text, int32_t code = 0)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, t, nullptr, code);
}

// A little-endian word or half, rewritten big-endian where it lies.
void leToBe(uint8_t *p, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; i--) v = v << 8 | p[i];
    if (width == 4) CORE_PUT_BE32(p, v);
    else CORE_PUT_BE16(p, uint16_t(v));
}

// A request of a peer of the other order, turned into wire order.
void foreignToWire(uint8_t *p)
{
    for (uint32_t at = 0; at < kForeignWordsEnd; at += 4) leToBe(p + at, 4);
    leToBe(p + kForeignDay, 4);
    leToBe(p + kForeignFloat, 4);
    // The duration: frame, second, minute and hour bytes, the 16-bit days, the frame count.
    leToBe(p + kForeignDuration + 4, 2);
    // With the duration at 248, the days are the half at 252 and the frame count the word at 260.
    leToBe(p + kForeignDuration + 12, 4);
}

// Gives 0 when the block is too short to hold a kind, which matches none of the kinds tested for.
uint16_t settingsKind(const std::vector<uint8_t> &settings)
{
    uint16_t kind = 0;
    if (settings.size() >= 2) memcpy(&kind, settings.data() + kSettingsKindOffset, 2);
    return kind;
}
uint32_t settingsWord(const std::vector<uint8_t> &settings, uint32_t at)
{
    uint32_t v = 0;
    // Copied bytewise, since the offset in the byte vector promises no alignment; a block that
    // ends before at + 4 gives 0.
    if (settings.size() >= at + 4) memcpy(&v, settings.data() + at, 4);
    return v;
}

// A growable block of specs from the resolvers, into a vector.
void takeSpecs(KELD_MATERIAL_SPEC *block, uint32_t count, std::vector<KELD_MATERIAL_SPEC> *into)
{
    if (block) into->insert(into->end(), block, block + count);
    MEM_DISPOSE_PTR(&block);
}

void reply(KELDACM_IMC_MSG *m, uint32_t code, const KELDEVM_SEQ_REPLY &r)
{
    // Converted in a copy, because r is usually the sequence's own reply record, which stays
    // native and is used again for later replies and broadcasts.
    KELDEVM_SEQ_REPLY wire = r;
    KELDEVM_SEQ_REPLY_SWIXEL(&wire);
    KELDACM_IMC_REPLY(m, code, &wire, sizeof wire, 0);
}

// A refused request: its code, the station's ids, result -1 and why.
int32_t refuse(KELDACM_IMC_MSG *m, uint32_t code, const KELDEVM_SEQ_MSG *q, const char *why)
{
    KELDEVM_SEQ_REPLY r{};
    if (q) {
        r.clientSeqId = q->clientSeqId;
        // For a new sequence no server id exists yet, so whatever the request holds there is not
        // echoed.
        r.serverSeqId = code == KELDEVM_MSG_SEQ_NEW ? 0 : q->serverSeqId;
    }
    r.result = KELDEVM_SEQ_RESULT_FAILED;
    STR_C2P_MAX(why, r.errorText, sizeof r.errorText - 1);
    debug(why, int32_t(code));
    reply(m, code, r);
    return 1;
}

// Making a sequence or adding an event needs the create right; control, property and destination
// need the modify right. A close is granted to a request without a pipe and to the pipe that made
// the sequence, and otherwise needs full access. s may be null, as it is for a new sequence.
bool permitted(KELDACM_IMC_MSG *m, uint32_t code, const KELDEVM_SEQ_SRV *s)
{
    switch (code) {
    case KELDEVM_MSG_SEQ_NEW:
    case KELDEVM_MSG_SEQ_ADD_EVENT:
        return KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_EVENTS, NTM_ACCESS_CREATE);
    case KELDEVM_MSG_SEQ_CLOSE: {
        const uint32_t pipe = KELDACM_IMC_MSG_PIPE(m);
        return !pipe || (s && s->pipe == pipe) || KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_EVENTS, NTM_ACCESS_FULL);
    }
    default:
        return KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_EVENTS, NTM_ACCESS_MODIFY);
    }
}

uint32_t nextEventId()
{
    // 0 means the whole sequence and 0xFFFFFFFF the last event added, so neither may become an
    // event's id. After 0xFFFFFFFE the counter starts again at 1.
    if (gNextEventId == 0 || gNextEventId == KELDEVM_SEQ_EVENT_LAST) gNextEventId = 1;
    return gNextEventId++;
}

uint32_t eventIdOf(const KELDEVM_SEQ_SRV *s, uint32_t id)
{
    // Translate before any search: the stored events never carry the "last" id, so searching for
    // it directly would find nothing.
    return id == KELDEVM_SEQ_EVENT_LAST ? s->lastAdded : id;
}

// Code 14 uses the shared message words in its own way: flags holds the destination id, code the
// sequence flags, eventId the application id, value1 the client id, value2 the user word and
// sourceId the creator word.
void newSequence(KELDACM_IMC_MSG *m, const KELDEVM_SEQ_MSG &q)
{
    const uint32_t pipe = KELDACM_IMC_MSG_PIPE(m);
    // The owner is who the pipe proved, not what the request says.
    const uint32_t clientId = pipe ? _KELDACM_PIPE_CLIENT(pipe) : q.value1;
    const uint32_t userId = pipe ? KELDACM_PIPE_USER(pipe) : q.userId;
    // Counts sequences that match in both client id and pipe, before anything is created, so a
    // refusal has nothing to undo.
    uint32_t mine = 0;
    for (const auto &s : gServers)
        if (s.clientId == clientId && s.pipe == pipe) mine++;
    if (mine >= KELDEVM_SEQ_MAX_PER_CLIENT) {
        refuse(m, KELDEVM_MSG_SEQ_NEW, &q, "Too many server sequences for one client");
        return;
    }
    KELDEVM_SEQ_SRV &s = gServers.emplace_back();
    s.clientSeqId = q.clientSeqId;
    s.serverSeqId = gNextServerId++;
    s.creator = q.sourceId;
    CPT_GET(&s.created);
    // A new sequence starts on hold; a start control for event 0 releases it.
    s.hold = 1;
    s.pipe = pipe;
    s.clientId = clientId;
    s.userId = userId;
    s.applId = q.eventId;
    s.userWord = q.value2;
    s.destinationId = q.flags;
    s.seqFlags = q.code;
    memcpy(s.name, q.name, sizeof s.name);
    memcpy(s.userName, q.userName, sizeof s.userName);
    memcpy(s.machine, q.machine, sizeof s.machine);
    // For a request with a pipe, the names of the registered client replace those copied from the
    // request. If the client is not found, the copied names stay.
    if (pipe) {
        KELDACM_CLIENT_INFO info{};
        if (KELDACM_CLIENT_FIND_BY_ID(clientId, &info)) {
            STR_COPY_MAX(s.userName, info.userName, sizeof s.userName - 1);
            STR_COPY_MAX(s.machine, info.machine, sizeof s.machine - 1);
        }
    }
    // The destination is resolved once, here; addEvent gives its name to each new event.
    if (s.destinationId) {
        KELD_MATERIAL_SPEC *block = nullptr;
        uint32_t count = 0;
        s.destinationSettings.assign(KELDEVM_SEQ_SETTINGS_SIZE, 0);
        KELD_MATERIAL_DEST2MATERIALS(0, s.destinationId, &block, &count, s.destinationSettings.data(),
                                     s.destinationName);
        takeSpecs(block, count, &s.destinations);
    }
    // Called only when the sequence is filled in, since the handler gets a pointer to it.
    if (gKELDEVM_SEQ_UI.open) s.window = gKELDEVM_SEQ_UI.open(&s);
    s.reply.clientSeqId = s.clientSeqId;
    s.reply.serverSeqId = s.serverSeqId;
    reply(m, KELDEVM_MSG_SEQ_NEW, s.reply);
}

void clipSources(KELDEVM_SEQ_EVT &e, bool keepDuration);

// The sources of a new event, as the request gives them.
void findSources(KELDEVM_SEQ_EVT &e, const KELDEVM_SEQ_MSG &q, const uint8_t *specs, uint32_t count)
{
    if (q.sourceId && (e.info.flags & KELDEVM_SEQ_EVF_COMPONENTS)) {
        e.info.sourceId = q.sourceId;
        e.info.duration = q.duration;
        std::vector<uint8_t> settings(KELDEVM_SEQ_SETTINGS_SIZE, 0);
        uint8_t name[KELDEVM_SEQ_NAME_SIZE] = {};
        KELD_MATERIAL_SPEC *block = nullptr;
        uint32_t n = 0;
        KELD_MATERIAL_SOURCE2MATERIALS(0, q.sourceId, &block, &n, settings.data(), name);
        takeSpecs(block, n, &e.sources);
        // A name given by the request is kept; the source's name only fills an empty one.
        if (!e.info.name[0]) STR_COPY_MAX(e.info.name, name, sizeof e.info.name - 1);
        const uint16_t kind = settingsKind(settings);
        if (kind == kSettingsTunerKind) STR_COPY_MAX(e.tuner, settings.data() + kSettingsTuner, sizeof e.tuner - 1);
        if (kind == kSettingsEmulatorKind) e.emulatorId = settingsWord(settings, kSettingsEmulator);
        // The resolved specs get the event's duration, which here is the request's whether or not
        // the duration flag is set.
        for (auto &spec : e.sources) spec.duration = e.info.duration;
    } else if (count) {
        for (uint32_t i = 0; i < count; i++) {
            KELD_MATERIAL_SPEC spec;
            // Copied out before conversion, as the spec's place in the request need not be aligned
            // and the request's bytes stay as they came.
            memcpy(&spec, specs + size_t(i) * KELDEVM_SEQ_SPEC_SIZE, sizeof spec);
            _KELD_SWXL_MATERIAL(&spec);
            e.sources.push_back(spec);
        }
    } else if (e.info.clipId) {
        // The flag keeps clipSources from writing the clip's duration; the next line then puts the
        // request's there.
        clipSources(e, (e.info.flags & KELDEVM_SEQ_EVF_DURATION) != 0);
        if (e.info.flags & KELDEVM_SEQ_EVF_DURATION) e.info.duration = q.duration;
    }
}

// The event's sources go, each one's extra data first.
void freeSources(KELDEVM_SEQ_EVT &e)
{
    // Must run before the sources are cleared, because the dataBlock pointers are lost with them.
    for (auto it = e.sources.rbegin(); it != e.sources.rend(); ++it) KELD_MATERIAL_DATA_DISPOSE(&it->dataBlock);
    e.sources.clear();
}

// The clip's materials become the sources; its name an empty event name,
// its duration the event's (unless the request's duration is to be used).
void clipSources(KELDEVM_SEQ_EVT &e, bool keepDuration)
{
    KELD_MATERIAL_SPEC *block = nullptr;
    uint16_t n = 0;
    uint8_t name[KELDEVM_SEQ_NAME_SIZE] = {};
    CPD duration{};
    KELDCOM_CLIP2MATERIALS(nullptr, e.info.clipId, &block, &n, 0, name, &duration, nullptr, nullptr, nullptr,
                           nullptr);
    takeSpecs(block, n, &e.sources);
    if (!e.info.name[0]) STR_COPY_MAX(e.info.name, name, sizeof e.info.name - 1);
    if (!keepDuration) e.info.duration = duration;
}

// A clip's materials changed: its events read their sources again.
void clipChanged(uint32_t clipId)
{
    // 0 stands for no clip; without this return, each event that has no clip would match.
    if (!clipId) return;
    // A local owner may change the lists while it hears a broadcast: the
    // events are found again by their ids before each one.
    std::vector<std::pair<uint32_t, uint32_t>> todo;
    for (const auto &s : gServers)
        for (const auto &e : s.events)
            if (e.info.clipId == clipId) todo.emplace_back(s.serverSeqId, e.info.eventId);
    for (const auto &[server, event] : todo) {
        KELDEVM_SEQ_SRV *s = _KELDEVM_SEQ_FIND_SRV(server);
        KELDEVM_SEQ_EVT *e = s ? _KELDEVM_SEQ_FIND_EVT(s, event) : nullptr;
        // The event or its whole sequence may have gone during the broadcast for an earlier entry.
        if (!e) continue;
        freeSources(*e);
        clipSources(*e, false);
        _KELDEVM_SEQ_SRV_BROADCAST_UPD_LIST(s, e);
    }
}

void addEvent(KELDACM_IMC_MSG *m, KELDEVM_SEQ_SRV &s, const KELDEVM_SEQ_MSG &q, const uint8_t *specs,
              uint32_t count)
{
    // The limit is tested before the new event exists, so the list is unchanged on failure. The
    // failure goes into the stored reply, which request() resets at the next request for this
    // sequence.
    if (s.events.size() >= KELDEVM_SEQ_MAX_EVENTS) {
        s.reply.result = KELDEVM_SEQ_RESULT_FAILED;
        STR_C2P("Too many events in the sequence", s.reply.errorText);
        reply(m, KELDEVM_MSG_SEQ_ADD_EVENT, s.reply);
        return;
    }
    auto at = s.events.end();
    // Walks q.code steps from the head and inserts before the event found there. With events A, B,
    // C, position 0 goes before A and position 2 between B and C; position 9 stops at the end and
    // appends.
    if (q.code != KELDEVM_SEQ_POS_END) {
        at = s.events.begin();
        for (uint32_t i = 0; i < q.code && at != s.events.end(); i++) ++at;
    }
    KELDEVM_SEQ_EVT &e = *s.events.emplace(at);
    e.info.kind = uint16_t(q.eventId);
    e.info.clipId = q.value1;
    e.info.flags = q.flags;
    e.info.refValue = q.refValue;
    e.info.eventId = nextEventId();
    // Later requests may name this event as the last one added.
    s.lastAdded = e.info.eventId;
    STR_COPY_MAX(e.info.name, q.name, sizeof e.info.name - 1);
    STR_COPY_MAX(e.info.destinationName, s.destinationName, sizeof e.info.destinationName - 1);
    // The clip id, flags and name must be set by now, because findSources chooses by them.
    findSources(e, q, specs, count);
    _KELDEVM_SEQ_SRV_EVT_PREFLIGHT(&s, &e);
    // Copied after the preflight, so the reply shows the event as the preflight left it. This copy
    // stays in the stored reply, and later replies carry it too until another event is added.
    s.reply.last = e.info;
    s.internal |= KELDEVM_SEQ_SF_RECALC | KELDEVM_SEQ_SF_LIST;
    reply(m, KELDEVM_MSG_SEQ_ADD_EVENT, s.reply);
}

// Reports through s.reply, which request() sends afterwards. Id 0 means the whole sequence and has
// a meaning for start and stop only. When an id matches no event, e is null and nothing is done
// for it.
void control(KELDEVM_SEQ_SRV &s, const KELDEVM_SEQ_MSG &q)
{
    const uint32_t id = eventIdOf(&s, q.eventId);
    KELDEVM_SEQ_EVT *e = id ? _KELDEVM_SEQ_FIND_EVT(&s, id) : nullptr;
    switch (q.code) {
    case KELDEVM_SEQ_CTL_START:
        if (!id) {
            // The hold is released before the first event is cued. An empty sequence is only
            // released.
            s.hold = 0;
            if (!s.events.empty()) _KELDEVM_SEQ_SRV_EVT_CUE(&s, &s.events.front());
        } else if (e) {
            _KELDEVM_SEQ_SRV_EVT_CONTROL(KELDEVM_SEQ_CTL_START, &s, e);
        }
        break;
    case KELDEVM_SEQ_CTL_STOP:
        if (!id) s.hold = 1;
        else if (e) _KELDEVM_SEQ_SRV_EVT_CONTROL(KELDEVM_SEQ_CTL_STOP, &s, e);
        break;
    case KELDEVM_SEQ_CTL_REMOVE:
        // e must not be used after this call, as the event it points to has been erased.
        if (id && !_KELDEVM_SEQ_SRV_REMOVE_ITEM(&s, id)) {
            s.reply.result = KELDEVM_SEQ_RESULT_FAILED;
            GET_IND_STRING(s.reply.errorText, kTextList, kTextRemoveFailed);
        }
        break;
    case KELDEVM_SEQ_CTL_START_WAITING:
        // Ignores the request's event id and takes the first waiting event in list order.
        if (KELDEVM_SEQ_EVT *w = _KELDEVM_SEQ_FIND_EVT_STATUS(&s, KELDEVM_SEQ_ST_WAITING))
            _KELDEVM_SEQ_SRV_EVT_CONTROL(KELDEVM_SEQ_CTL_START, &s, w);
        break;
    case KELDEVM_SEQ_CTL_MPR:
        // Only the low 16 bits of value 1 are the command, read as signed: 0x0001FFFF gives -1.
        if (e) _KELDEVM_SEQ_SRV_EVT_CONTROL_MPR(int16_t(q.value1 & 0xFFFF), q.argument, e);
        break;
    default:
        if (e) {
            // Written each time, so a force given with an earlier request does not carry over to
            // this one.
            e->forceUnlock = (q.flags & KELDEVM_SEQ_CTL_F_FORCE_UNLOCK) ? 1 : 0;
            _KELDEVM_SEQ_SRV_EVT_CONTROL(q.code, &s, e);
        }
        break;
    }
}

// For code 19 the event id travels in q.code and the destination id in q.value1. Appended specs
// win over the id, which is then passed on but not resolved. With neither, an empty list and an
// empty name are handed over.
void setDestination(KELDEVM_SEQ_SRV &s, const KELDEVM_SEQ_MSG &q, const uint8_t *specs, uint32_t count)
{
    std::vector<KELD_MATERIAL_SPEC> given;
    uint8_t name[KELDEVM_SEQ_NAME_SIZE] = {};
    uint32_t emulator = 0;
    if (count) {
        for (uint32_t i = 0; i < count; i++) {
            KELD_MATERIAL_SPEC spec;
            memcpy(&spec, specs + size_t(i) * KELDEVM_SEQ_SPEC_SIZE, sizeof spec);
            _KELD_SWXL_MATERIAL(&spec);
            given.push_back(spec);
        }
        STR_COPY_MAX(name, q.name, sizeof name - 1);
    } else if (q.value1) {
        std::vector<uint8_t> settings(KELDEVM_SEQ_SETTINGS_SIZE, 0);
        KELD_MATERIAL_SPEC *block = nullptr;
        uint32_t n = 0;
        KELD_MATERIAL_DEST2MATERIALS(0, q.value1, &block, &n, settings.data(), name);
        takeSpecs(block, n, &given);
        // The emulator id stays 0 unless the resolved destination is of the emulator kind.
        if (settingsKind(settings) == kSettingsDestEmulatorKind) emulator = settingsWord(settings, kSettingsEmulator);
    }
    _KELDEVM_SEQ_SRV_EVT_SET_DST(&s, eventIdOf(&s, q.code), given.data(), uint32_t(given.size()), name, q.value1,
                                 (q.flags & KELDEVM_SEQ_DEST_F_APPEND) ? 1 : 0, emulator);
}

// The order matters: the size test comes before any field is read, the foreign conversion before
// the native one, and the sequence must be found before its owner can be compared. p is changed in
// place for a foreign sender.
int32_t request(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *p, uint32_t size, uint32_t flags)
{
    if (!p || size < KELDEVM_SEQ_MSG_SIZE) return refuse(m, code, nullptr, "Sequence Server Data Mismatch");
    if (flags & KELDACM_IMC_HF_FOREIGN) foreignToWire(p);
    KELDEVM_SEQ_MSG q;
    memcpy(&q, p, sizeof q);
    KELDEVM_SEQ_MSG_SWIXEL(&q);
    // Appended specifications (16 and 19): their count at 28; the size holds them all.
    uint32_t count = 0;
    if (code == KELDEVM_MSG_SEQ_ADD_EVENT || code == KELDEVM_MSG_SEQ_SET_DESTINATION) {
        count = q.value2;
        // Two specs need 272 + 2 * 3880 = 8032 bytes. The sum is made in 64 bits because a large
        // count would wrap in 32: 0x20000000 * 3880 comes to 0 there and would pass the test.
        if (uint64_t(KELDEVM_SEQ_MSG_SIZE) + uint64_t(count) * KELDEVM_SEQ_SPEC_SIZE > size)
            return refuse(m, code, &q, "Sequence Server Data Mismatch");
    }
    const uint8_t *specs = p + KELDEVM_SEQ_MSG_SIZE;
    if (code == KELDEVM_MSG_SEQ_NEW) {
        if (!permitted(m, code, nullptr)) return refuse(m, code, &q, "Not permitted to make a sequence");
        newSequence(m, q);
        return 1;
    }
    KELDEVM_SEQ_SRV *s = _KELDEVM_SEQ_FIND_SRV(q.serverSeqId);
    if (!s) return refuse(m, code, &q, "Server Sequence Not Found");
    if (!permitted(m, code, s)) return refuse(m, code, &q, "Not permitted to change the sequence");
    // Clears what the previous request left in the stored reply, so handlers below only have to
    // write failures. The event information of the last added event is kept on purpose of the
    // record's layout and is not reset here.
    s->reply.result = KELDEVM_SEQ_RESULT_OK;
    s->reply.errorText[0] = 0;
    s->reply.clientSeqId = s->clientSeqId;
    s->reply.serverSeqId = s->serverSeqId;
    switch (code) {
    case KELDEVM_MSG_SEQ_CLOSE:
        // The reply goes first because it is read from the sequence, which the dispose below
        // erases. It still carries the station's id even when the close detaches.
        reply(m, code, s->reply);
        // Detaching keeps the sequence running with client id 0, which later replies and
        // broadcasts then show.
        if (q.flags & KELDEVM_SEQ_CLOSE_DETACH) s->clientSeqId = 0;
        else _KELDEVM_SEQ_SRV_DISPOSE(s);
        return 1;
    case KELDEVM_MSG_SEQ_ADD_EVENT:
        addEvent(m, *s, q, specs, count);
        return 1;
    case KELDEVM_MSG_SEQ_CONTROL:
        control(*s, q);
        break;
    case KELDEVM_MSG_SEQ_SET_PROPERTY:
        _KELDEVM_SEQ_SRV_EVT_SET_PROP(s, eventIdOf(s, q.eventId), &q);
        break;
    // Only code 19 gets here; the hook lets in 14 to 19 and the others have their cases.
    default:
        setDestination(*s, q, specs, count);
        break;
    }
    reply(m, code, s->reply);
    return 1;
}

void freeEvent(KELDEVM_SEQ_EVT &e)
{
    freeSources(e);
    e.destinations.clear();
}

}  // namespace

std::list<KELDEVM_SEQ_SRV> &_KELDEVM_SEQ_SERVERS(void) { return gServers; }

KELDEVM_SEQ_SRV *_KELDEVM_SEQ_FIND_SRV(uint32_t serverSeqId)
{
    for (auto &s : gServers)
        if (s.serverSeqId == serverSeqId) return &s;
    return nullptr;
}

KELDEVM_SEQ_EVT *_KELDEVM_SEQ_FIND_EVT(KELDEVM_SEQ_SRV *s, uint32_t eventId)
{
    for (auto &e : s->events)
        if (e.info.eventId == eventId) return &e;
    return nullptr;
}

// Gives the first match in list order, or null when no event has the status.
KELDEVM_SEQ_EVT *_KELDEVM_SEQ_FIND_EVT_STATUS(KELDEVM_SEQ_SRV *s, uint16_t status)
{
    for (auto &e : s->events)
        if (e.info.status == status) return &e;
    return nullptr;
}

// Requests outside 14 to 19 give 0 and are left alone. Of the events, two name a clip whose
// materials changed and one brings a move's state, which goes to the controller. Without the event
// manager's engine nothing is handled.
int32_t KELDEVM_SEQ_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t flags,
                             int32_t mode)
{
    if (!gKELDEVM_ENG) return 0;
    auto *p = static_cast<uint8_t *>(data);
    if (mode == KELD_IMC_MODE_REQUEST) {
        if (code < KELDEVM_MSG_SEQ_NEW || code > KELDEVM_MSG_SEQ_SET_DESTINATION) return 0;
        return request(static_cast<KELDACM_IMC_MSG *>(message), code, p, size, flags);
    }
    if (mode != KELD_IMC_MODE_EVENT || !p) return 0;
    if (code == KELDACM_EVENT_MATERIAL_ADDED || code == KELDEVM_EVENT_CLIP_MATERIALS) {
        if (size >= 4) {
            // A foreign id is little-endian: the bytes 07 00 00 00 read as 0x07000000 and swap to
            // 7.
            clipChanged((flags & KELDACM_IMC_HF_FOREIGN) ? __builtin_bswap32(CORE_GET_BE32(p)) : CORE_GET_BE32(p));
        }
        return 0;
    }
    if (code != KELDACM_EVENT_MATERIAL_MOVE || size < KELD_SWXL_HAM_STATE_SIZE) return 0;
    KELD_HAM_STATE state;
    memcpy(&state, p, sizeof state);
    // Wire order, or the sender's when it came in the other order.
    const bool swap = (flags & KELDACM_IMC_HF_FOREIGN) ? std::endian::native == std::endian::big
                                                       : std::endian::native == std::endian::little;
    if (swap) _KELD_SWXL_HAM_STATE(&state);
    return _KELDEVM_SEQ_SRV_HAM_EVT(&state);
}

// Sends one event when e is given, otherwise the whole list. The head is a copy of the stored
// reply, so it also carries the result and error text of the last request.
void _KELDEVM_SEQ_SRV_BROADCAST_UPD_LIST(KELDEVM_SEQ_SRV *s, const KELDEVM_SEQ_EVT *e)
{
    const uint32_t n = e ? 1 : uint32_t(s->events.size());
    std::vector<uint8_t> buffer;
    try {
        // Three events take 348 + 3 * 228 = 1032 bytes. If the memory is not there, the error is
        // reported and nothing is sent.
        buffer.resize(KELDEVM_SEQ_REPLY_SIZE + size_t(n) * KELDEVM_SEQ_EVT_INFO_SIZE);
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("[EVM] No memory for a sequence's event list", -108, kLocation);
        return;
    }
    KELDEVM_SEQ_REPLY head = s->reply;
    head.clientSeqId = s->clientSeqId;
    head.serverSeqId = s->serverSeqId;
    head.listKind = e ? KELDEVM_SEQ_LIST_ONE : KELDEVM_SEQ_LIST_FULL;
    head.count = n;
    // The ids, kind and count must be set before this, while the copy is still in native order.
    KELDEVM_SEQ_REPLY_SWIXEL(&head);
    memcpy(buffer.data(), &head, sizeof head);
    uint8_t *at = buffer.data() + KELDEVM_SEQ_REPLY_SIZE;
    auto put = [&at](const KELDEVM_SEQ_EVT &one) {
        // Converted in a copy; the event itself must stay native.
        KELDEVM_SEQ_EVT_INFO info = one.info;
        KELDEVM_SEQ_EVT_INFO_SWIXEL(&info);
        memcpy(at, &info, sizeof info);
        at += sizeof info;
    };
    if (e) put(*e);
    else
        for (const auto &one : s->events) put(one);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_SEQUENCE_LIST, buffer.data(), uint32_t(buffer.size()), 0);
}

void _KELDEVM_SEQ_SRV_IDLE(KELDEVM_SEQ_SRV *s)
{
    if (TIMEOUT_IS_EXPIRED(s->nextTick)) {
        CPT soon;
        CPT_GET(&soon);
        CPT_ADD_SECONDS(&soon, 1);
        // While an on-command event waits, its start is moved to one second from now each time the
        // timer expires, so the planned time moves along with the clock.
        for (auto &e : s->events)
            if (e.info.status == KELDEVM_SEQ_ST_WAITING && (e.info.flags & KELDEVM_SEQ_EVF_ON_COMMAND)) {
                e.info.start = soon;
                s->internal |= KELDEVM_SEQ_SF_RECALC;
            }
        s->nextTick = TIMEOUT_MARK(0, 1);
    }
    s->internal &= ~KELDEVM_SEQ_SF_RECALC;
    // A local owner hears the broadcasts at once and may remove events or
    // close the sequence: after each one the sequence and the next event
    // are found again.
    const uint32_t me = s->serverSeqId;
    if (s->internal & KELDEVM_SEQ_SF_LIST) {
        // The full list holds every event, so single changes still pending are covered by it and
        // their marks are cleared too. The bits go before the broadcast, so a change made during
        // it is kept for the next idle.
        s->internal &= ~(KELDEVM_SEQ_SF_LIST | KELDEVM_SEQ_SF_CHANGED);
        for (auto &e : s->events) e.changed = 0;
        if (gKELDEVM_SEQ_UI.changed) gKELDEVM_SEQ_UI.changed(s);
        _KELDEVM_SEQ_SRV_BROADCAST_UPD_LIST(s, nullptr);
        if (_KELDEVM_SEQ_FIND_SRV(me) != s) return;
    } else if (s->internal & KELDEVM_SEQ_SF_CHANGED) {
        s->internal &= ~KELDEVM_SEQ_SF_CHANGED;
        // Ids are gathered before the first broadcast, since an event removed during one would
        // upset a walk over the list itself.
        std::vector<uint32_t> ids;
        for (auto &e : s->events)
            if (e.changed) {
                e.changed = 0;
                ids.push_back(e.info.eventId);
            }
        if (!ids.empty() && gKELDEVM_SEQ_UI.changed) gKELDEVM_SEQ_UI.changed(s);
        for (const uint32_t id : ids) {
            if (_KELDEVM_SEQ_FIND_SRV(me) != s) return;
            if (KELDEVM_SEQ_EVT *e = _KELDEVM_SEQ_FIND_EVT(s, id)) _KELDEVM_SEQ_SRV_BROADCAST_UPD_LIST(s, e);
        }
        if (_KELDEVM_SEQ_FIND_SRV(me) != s) return;
    }
    // An empty sequence is not closed, so a new one lasts until its first event arrives. A single
    // event that is not finished keeps the sequence open.
    if ((s->seqFlags & KELDEVM_SEQ_F_AUTO_CLOSE) && !s->events.empty()) {
        for (const auto &e : s->events)
            if (e.info.status != KELDEVM_SEQ_ST_FINISHED) return;
        _KELDEVM_SEQ_SRV_DISPOSE(s);
    }
}

void KELDEVM_SEQ_IDLE_ALL(void)
{
    // An idle may dispose its sequence: step on before it runs.
    for (auto it = gServers.begin(); it != gServers.end();) {
        auto here = it++;
        _KELDEVM_SEQ_SRV_IDLE(&*here);
    }
}

int32_t _KELDEVM_SEQ_SRV_REMOVE_ITEM(KELDEVM_SEQ_SRV *s, uint32_t eventId)
{
    for (auto it = s->events.begin(); it != s->events.end(); ++it) {
        if (it->info.eventId != eventId) continue;
        KELDEVM_SEQ_EVT &e = *it;
        // The uncue and the materials-gone call run while the event still has its move id, sources
        // and destinations; these are cleared only afterwards, and the erase comes last. Returns 1
        // if the event was found, else 0.
        _KELDEVM_SEQ_SRV_EVT_UNCUE(s, &e);
        e.info.status = KELDEVM_SEQ_ST_FINISHED;
        e.internal |= KELDEVM_SEQ_IF_FINISHED;
        _KELDEVM_SEQ_SRV_EVT_MATERIALS_GONE(s, &e);
        e.info.moveId = 0;
        _KELDEVM_SEQ_SRV_EVT_RELEASE_PLAYER(&e);
        freeEvent(e);
        s->events.erase(it);
        s->internal |= KELDEVM_SEQ_SF_RECALC | KELDEVM_SEQ_SF_LIST;
        return 1;
    }
    return 0;
}

void _KELDEVM_SEQ_SRV_EVT_RELEASE_PLAYER(KELDEVM_SEQ_EVT *e)
{
    // The id is cleared below, so a second call for the same event does not report the device
    // again.
    if (e->info.timelinePlayerId && gKELDEVM_SEQ_UI.deviceRemoved)
        gKELDEVM_SEQ_UI.deviceRemoved(e->info.timelinePlayerId);
    e->info.timelinePlayerId = 0;
}

void _KELDEVM_SEQ_SRV_DISPOSE(KELDEVM_SEQ_SRV *s)
{
    while (!s->events.empty()) _KELDEVM_SEQ_SRV_REMOVE_ITEM(s, s->events.front().info.eventId);
    // The window closes after the events are gone but before the sequence is erased, because the
    // handler gets a pointer to it. On return s is no longer valid.
    if (s->window && gKELDEVM_SEQ_UI.close) gKELDEVM_SEQ_UI.close(s);
    s->window = nullptr;
    for (auto it = gServers.begin(); it != gServers.end(); ++it)
        if (&*it == s) {
            gServers.erase(it);
            return;
        }
}

// Each pass erases the front sequence, so no iterator has to outlive a dispose.
void KELDEVM_SEQ_DISPOSE_ALL(void)
{
    while (!gServers.empty()) _KELDEVM_SEQ_SRV_DISPOSE(&gServers.front());
}

void _KELDEVM_SEQ_RESET_SERVER(void)
{
    // The sequences go before the counters restart; otherwise a new sequence or event could get
    // the id of one that still exists.
    KELDEVM_SEQ_DISPOSE_ALL();
    gNextServerId = 1;
    gNextEventId = 1;
    _KELDEVM_SEQ_CTL_RESET();
}
