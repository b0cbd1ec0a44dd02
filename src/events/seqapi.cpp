/*
 * seqapi.cpp -- the station's sequence records, their requests, the reply
 * routine and the 'mevc' catcher of event 3330.
 *
 * Requests are built native in the record's template and sent as a wire
 * copy; replies and events are copied and converted to native before any
 * field is read. A hook may close or create sequences: after each call
 * of a hook the record is looked up again by its id.
 */
#include "events/seqapi.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "app/swixel.h"
#include "app/sysmess.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/notice.h"
#include "core/strings.h"
#include "core/tools.h"
#include "platform/display.h"

namespace {

// The refcon of a request without a client record.
constexpr uintptr_t kNoRecord = 0xFFFFFFFF;
// A reply with this client id belongs to no record and is dropped without a log line.
constexpr uint32_t kNoClient = 0xFFFFFFFF;
constexpr uint32_t kFailedControlSeconds = 10;
constexpr uint32_t kMediaShuttle = 9;   // media-player commands with an argument
constexpr uint32_t kMediaStep = 10;

// One sequence as the client sees it. The request template is reused for every message, so only
// one request can be built at a time; events holds the last list heard from the server.
struct Sequence {
    uint32_t clientId;
    // 0 until the server has accepted the sequence.
    uint32_t serverId = 0;
    std::vector<KELDEVM_SEQ_EVT_INFO> events;
    KELDEVM_SEQ_MSG request{};
    uint32_t flags = 0;
    KELDEVM_SEQ_HOOK hook = nullptr;
    uintptr_t refcon = 0;
};

// Held by pointer so that a Sequence keeps its address when the vector grows; forget still
// destroys it.
std::vector<std::unique_ptr<Sequence>> sSequences;
uint32_t sLastId;
bool sCatcherRegistered;

Sequence *find(uint32_t clientId)
{
    for (auto &s : sSequences)
        if (s->clientId == clientId) return s.get();
    return nullptr;
}

// Refuses 0 because every record still waiting for its server id holds 0 and would match.
Sequence *findByServer(uint32_t serverId)
{
    if (!serverId) return nullptr;
    for (auto &s : sSequences)
        if (s->serverId == serverId) return s.get();
    return nullptr;
}

// Any Sequence pointer to this record is dead afterwards. The loop must end with the erase, which
// invalidates the iterator.
void forget(uint32_t clientId)
{
    for (auto it = sSequences.begin(); it != sSequences.end(); ++it)
        if ((*it)->clientId == clientId) {
            sSequences.erase(it);
            return;
        }
}

void debug(const char *text)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, t, nullptr, -1);
}

// The hook of the record with this id, when the record is still there.
void tell(uint32_t clientId, uint32_t code, const KELDEVM_SEQ_EVT_INFO *data, uint32_t count,
          const uint8_t *errorText)
{
    Sequence *s = find(clientId);
    if (s && s->hook) s->hook(clientId, code, data, count, errorText, s->refcon);
}

// The whole field is zeroed first, so no old bytes go out behind a short name. A longer text is
// cut to the field size less the length byte; a null text leaves the field empty.
void putName(uint8_t *field, const uint8_t *text)
{
    memset(field, 0, KELDEVM_SEQ_NAME_SIZE);
    if (!text) return;
    const uint32_t n = text[0] < KELDEVM_SEQ_NAME_SIZE - 1 ? text[0] : KELDEVM_SEQ_NAME_SIZE - 1;
    field[0] = uint8_t(n);
    memcpy(field + 1, text + 1, n);
}

// The words at 12, 16 and 20, whose meaning goes by the code.
void words(KELDEVM_SEQ_MSG &m, uint32_t flags, uint32_t code, uint32_t eventId)
{
    m.flags = flags;
    m.code = code;
    m.eventId = eventId;
}

// The record's template with only its ids kept (every other field of the
// last request goes) and its words at 12 to 20.
KELDEVM_SEQ_MSG &fresh(Sequence *s, uint32_t flags, uint32_t code, uint32_t eventId)
{
    s->request = KELDEVM_SEQ_MSG{};
    s->request.clientSeqId = s->clientId;
    s->request.serverSeqId = s->serverId;
    words(s->request, flags, code, eventId);
    return s->request;
}

// The request and its specifications as they go on the wire; the bus
// send's result (0 when the buffer cannot be made).
int32_t send(uint32_t code, const KELDEVM_SEQ_MSG &request, const KELD_MATERIAL_SPEC *specs, uint32_t count,
             uintptr_t refcon, uint32_t sendFlags)
{
    // Without specifications the count must be 0, or the loop below would read through a null
    // pointer.
    if (!specs) count = 0;
    // Header, then the specifications without gaps: with two of them the second starts at
    // KELDEVM_SEQ_MSG_SIZE + 1 * KELDEVM_SEQ_SPEC_SIZE.
    const size_t size = KELDEVM_SEQ_MSG_SIZE + size_t(count) * KELDEVM_SEQ_SPEC_SIZE;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
    if (!block) {
        char info[64];
        snprintf(info, sizeof info, "'mevm' code %u, %u specifications", code, count);
        CP_CORE_ERRORC("[EVM] No memory for a sequence request", -1, info);
        return 0;
    }
    // Converted in a copy because the record's template has to stay native; the specifications are
    // likewise converted in the block, not in the caller's array.
    KELDEVM_SEQ_MSG wire = request;
    KELDEVM_SEQ_MSG_SWIXEL(&wire);
    memcpy(block.get(), &wire, sizeof wire);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *at = block.get() + KELDEVM_SEQ_MSG_SIZE + size_t(i) * KELDEVM_SEQ_SPEC_SIZE;
        memcpy(at, &specs[i], KELDEVM_SEQ_SPEC_SIZE);
        _KELD_SWXL_MATERIAL(at);
    }
    return KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, code, block.get(), uint32_t(size), _KELDEVM_SEQ_IMC_HOOK, refcon,
                            sendFlags);
}

// The client id goes along as refcon, but the reply hook does not use it: it finds the record by
// the client id inside the reply.
int32_t sendFrom(Sequence *s, uint32_t code, const KELD_MATERIAL_SPEC *specs, uint32_t count, uint32_t sendFlags)
{
    return send(code, s->request, specs, count, s->clientId, sendFlags);
}

// Whether the user is asked: the Option key held, a question handler,
// and no signal asking to quit.
bool forceUnlock(void)
{
    // Tested in this order so that the question appears only with the key held and a handler there
    // to ask it.
    if (!TEST_KEYMODIFIER(0) || !gKELD_APPL_UI.askQuestion || PLAT_QUIT_SIGNALLED()) return false;
    uint8_t q[256];
    STR_C2P("Do you want to Force Unlock currenty Locked Devices?", q);
    return gKELD_APPL_UI.askQuestion(q, 0, 0) != 0;
}

// A reply block and the records that follow, native; false (logged) when
// the size does not hold what it counts.
bool readBlock(const void *data, uint32_t size, int32_t foreignOrder, KELDEVM_SEQ_REPLY *head,
               std::vector<KELDEVM_SEQ_EVT_INFO> *events)
{
    if (!data || size < KELDEVM_SEQ_REPLY_SIZE) {
        debug("Sequence Data Mismatch");
        return false;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    uint32_t count = CORE_GET_BE32(bytes + offsetof(KELDEVM_SEQ_REPLY, count));
    // The count has to be right before the block can be converted, so it is turned on its own: 2
    // sent as 02 00 00 00 reads as 0x02000000 and swaps back to 2.
    if (foreignOrder) count = __builtin_bswap32(count);
    // Calculated in 64 bits, as a large count could wrap a 32-bit product and pass the test. After
    // it the 32-bit sum below cannot overflow, being no more than size.
    if (uint64_t(count) * KELDEVM_SEQ_EVT_INFO_SIZE + KELDEVM_SEQ_REPLY_SIZE > size) {
        debug("Sequence Data Mismatch");
        return false;
    }
    const uint32_t used = KELDEVM_SEQ_REPLY_SIZE + count * KELDEVM_SEQ_EVT_INFO_SIZE;
    // Works on a copy, so the received buffer stays as it was; bytes beyond the counted records
    // are ignored.
    std::vector<uint8_t> copy(bytes, bytes + used);
    // Two steps: foreign order to wire order here, then wire to native by the SWIXEL calls.
    if (foreignOrder) KELDEVM_SEQ_FOREIGN_TO_WIRE(copy.data(), count);
    memcpy(head, copy.data(), sizeof *head);
    KELDEVM_SEQ_REPLY_SWIXEL(head);
    // Null for replies to requests, where only the head is wanted.
    if (events) {
        events->resize(count);
        for (uint32_t i = 0; i < count; i++) {
            memcpy(&(*events)[i], copy.data() + KELDEVM_SEQ_REPLY_SIZE + i * KELDEVM_SEQ_EVT_INFO_SIZE,
                   KELDEVM_SEQ_EVT_INFO_SIZE);
            KELDEVM_SEQ_EVT_INFO_SWIXEL(&(*events)[i]);
        }
    }
    return true;
}

// Codes 6 and 7 for an event whose status changed from `before`.
void statusChanged(uint32_t clientId, uint16_t before, const KELDEVM_SEQ_EVT_INFO &now)
{
    // At most one of the two codes is sent, since the status before and now differ. The event is
    // passed with a count of 0. An event going from on air to any other status gives the off-air
    // code.
    if (before == now.status) return;
    if (now.status == KELDEVM_SEQ_ST_ON_AIR) tell(clientId, KELDEVM_SEQ_HOOK_ON_AIR, &now, 0, nullptr);
    if (before == KELDEVM_SEQ_ST_ON_AIR) tell(clientId, KELDEVM_SEQ_HOOK_OFF_AIR, &now, 0, nullptr);
}

void eventList(const void *data, uint32_t size, int32_t foreignOrder)
{
    KELDEVM_SEQ_REPLY head;
    std::vector<KELDEVM_SEQ_EVT_INFO> events;
    // A foreign payload was converted to wire order in mode 3.
    if (!readBlock(data, size, foreignOrder, &head, &events)) return;
    // A list for a server id without a record here belongs to somebody else's sequence and is
    // ignored.
    Sequence *s = findByServer(head.serverSeqId);
    if (!s) return;
    // Kept because a hook may close the sequence, after which s must not be read.
    const uint32_t id = s->clientId;
    if (head.listKind == KELDEVM_SEQ_LIST_FULL) {
        // KELDEVM_SEQ_EVENTS gives the count in 16 bits, where 65536 events would show as 0.
        if (events.size() > 0xFFFF) {
            debug("Sequence Data Mismatch");
            return;
        }
        std::vector<KELDEVM_SEQ_EVT_INFO> old;
        old.swap(s->events);
        // Stored before the first hook runs, so a hook that asks for the events gets the new list.
        // The hooks themselves are given the local copy, which outlives the record.
        s->events = events;
        // An empty list clears the stored events without a call of the hook.
        if (!events.empty()) tell(id, KELDEVM_SEQ_HOOK_LIST, events.data(), uint32_t(events.size()), nullptr);
        // Status changes are reported only for events in both lists; one that is new or gone sends
        // neither code.
        for (const KELDEVM_SEQ_EVT_INFO &e : events)
            for (const KELDEVM_SEQ_EVT_INFO &o : old)
                if (o.eventId == e.eventId) statusChanged(id, o.status, e);
    } else if (head.listKind == KELDEVM_SEQ_LIST_ONE) {
        if (events.size() != 1) {
            debug("Sequence Data Mismatch");
            return;
        }
        const KELDEVM_SEQ_EVT_INFO e = events[0];
        for (KELDEVM_SEQ_EVT_INFO &o : s->events) {
            // An event id missing from the stored list is not added; only a full list does that.
            if (o.eventId != e.eventId) continue;
            const uint16_t before = o.status;
            // Updated before the hook is told, with the old status saved for the comparison after
            // it.
            o = e;
            tell(id, KELDEVM_SEQ_HOOK_CHANGED, &e, 1, nullptr);
            statusChanged(id, before, e);
            // The loop must not go on: the hook may have removed the record and with it the vector
            // being walked.
            break;
        }
    }
}

void registerCatcher(void)
{
    if (sCatcherRegistered) return;
    // Stays false when the registration fails, so the next new sequence tries again.
    sCatcherRegistered = KELDACM_IMC_REGISTER_MODULE_EXT(KELDEVM_IMC_ID_CATCHER, _KELDEVM_SEQ_EVENT_HOOK, 0, 0, 0, 0,
                                                         0) != 0;
}

}  // namespace

void _KELDEVM_SEQ_IMC_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t, int32_t foreignOrder, int32_t)
{
    KELDEVM_SEQ_REPLY r;
    if (!readBlock(data, size, foreignOrder, &r, nullptr)) return;
    if (r.clientSeqId == kNoClient) return;
    Sequence *s = find(r.clientSeqId);
    if (!s) {
        debug("Local Sequence not Found");
        return;
    }
    const uint32_t id = s->clientId;
    switch (code) {
    case KELDEVM_MSG_SEQ_CLOSE:
        // Told before the record goes, because tell needs it to find the hook.
        tell(id, KELDEVM_SEQ_HOOK_CLOSED, nullptr, 0, r.errorText);
        forget(id);
        break;
    case KELDEVM_MSG_SEQ_NEW:
        if (r.result == KELDEVM_SEQ_RESULT_OK) {
            // Both ids are stored before the hook hears of the creation, so it can add events or
            // send controls at once.
            s->serverId = r.serverSeqId;
            s->request.serverSeqId = r.serverSeqId;
            tell(id, KELDEVM_SEQ_HOOK_CREATED, nullptr, 0, r.errorText);
        } else {
            tell(id, KELDEVM_SEQ_HOOK_CLOSED, nullptr, 0, r.errorText);
            forget(id);
        }
        break;
    case KELDEVM_MSG_SEQ_ADD_EVENT:
        // The event is passed with a count of 0, unlike the changed event of a list, which has 1.
        tell(id, KELDEVM_SEQ_HOOK_ADDED, &r.last, 0, r.errorText);
        break;
    case KELDEVM_MSG_SEQ_CONTROL:
        // A refused control is shown to the user for ten seconds; the sequence's hook is not
        // called.
        if (r.result != KELDEVM_SEQ_RESULT_OK) CP_NOTICE_MESSAGE(r.errorText, kFailedControlSeconds);
        break;
    default:
        break;
    }
}

int32_t _KELDEVM_SEQ_EVENT_HOOK(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (code != KELDACM_EVENT_SEQUENCE_LIST) return 0;
    // First pass for a foreign sender: the payload is turned to wire order in place, after the
    // same size test as in readBlock, and 0 is returned with the data untouched if it fails.
    if (mode == KELD_IMC_MODE_SWAP_EVENT) {
        if (!data || size < KELDEVM_SEQ_REPLY_SIZE) return 0;
        auto *bytes = static_cast<uint8_t *>(data);
        const uint32_t count = __builtin_bswap32(CORE_GET_BE32(bytes + offsetof(KELDEVM_SEQ_REPLY, count)));
        if (uint64_t(count) * KELDEVM_SEQ_EVT_INFO_SIZE + KELDEVM_SEQ_REPLY_SIZE > size) return 0;
        KELDEVM_SEQ_FOREIGN_TO_WIRE(bytes, count);
        return 1;
    }
    if (mode != KELD_IMC_MODE_EVENT) return 0;
    // The order flag is 0 here, as a second conversion would turn the block back.
    eventList(data, size, 0);
    return 1;
}

// Creates the record, sends the request and waits. Returns the client id, or 0 when nothing was
// answered or the server refused; ids start at 1, so 0 is free for that.
uint32_t KELDEVM_SEQ_NEW(uint32_t creator, uint32_t seqFlags, uint32_t destinationId, KELDEVM_SEQ_HOOK hook,
                         uintptr_t refcon, const uint8_t *name)
{
    auto made = std::make_unique<Sequence>();
    made->clientId = ++sLastId;
    made->flags = seqFlags;
    made->hook = hook;
    made->refcon = refcon;
    Sequence *s = made.get();
    sSequences.push_back(std::move(made));
    // Registered before the request goes out, so that a list sent right after the creation is
    // caught.
    registerCatcher();

    const KELDACM_APPL_CONTEXT *context = KELDACM_APPL_CONTEXT_GET();
    KELDEVM_SEQ_MSG &m = fresh(s, destinationId, seqFlags, context ? context->applId : 0);
    m.sourceId = creator;
    if (name) putName(m.name, name);
    if (const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO()) {
        m.value1 = info->clientId;
        m.value2 = info->locationId;
        m.userId = info->userId;
        putName(m.userName, info->userName);
        putName(m.machine, info->machine);
    }
    // Read before the send, during which a refusal can destroy the record behind s.
    const uint32_t id = s->clientId;
    if (!sendFrom(s, KELDEVM_MSG_SEQ_NEW, nullptr, 0, KELDACM_IMC_F_WAIT)) {
        forget(id);
        CP_CORE_ERRORC("[EVM] The server did not answer the new sequence", -1, "'mevm' code 14");
        return 0;
    }
    // A refusal was heard as code 2 and took the record with it.
    return find(id) ? id : 0;
}

// Only asks for the close; the record stays until the reply arrives and _KELDEVM_SEQ_IMC_HOOK
// removes it. An unknown id gives 1, as there is nothing left to close, while the other requests
// give 0.
int32_t KELDEVM_SEQ_CLOSE(uint32_t clientSeqId, uint32_t mode)
{
    Sequence *s = find(clientSeqId);
    if (!s) return 1;
    fresh(s, mode, 0, 0);
    return sendFrom(s, KELDEVM_MSG_SEQ_CLOSE, nullptr, 0, 0);
}

int32_t KELDEVM_SEQ_ADD_EVENT(uint32_t clientSeqId, uint16_t kind, const uint8_t *name, uint32_t position,
                              uint32_t eventFlags, uint32_t clipId, const KELD_MATERIAL_SPEC *specs, uint32_t count,
                              const CPD *duration, uint32_t sourceId, uint32_t refValue)
{
    Sequence *s = find(clientSeqId);
    if (!s) return 0;
    // Done here as well as in send, because the count is also written to value2 and has to agree
    // with what follows the message.
    if (!specs) count = 0;
    KELDEVM_SEQ_MSG &m = fresh(s, eventFlags, position, kind);
    m.value1 = clipId;
    m.value2 = count;
    m.sourceId = sourceId;
    m.refValue = refValue;
    if (name) putName(m.name, name);
    if (duration) {
        m.duration = *duration;
        // A duration of zero is sent as given; this flag, not the value, shows that the caller
        // passed one.
        m.flags |= KELDEVM_SEQ_EVF_DURATION;
    }
    return sendFrom(s, KELDEVM_MSG_SEQ_ADD_EVENT, specs, count,
                    (eventFlags & KELDEVM_SEQ_ADD_F_WAIT) ? uint32_t(KELDACM_IMC_F_WAIT) : 0u);
}

int32_t KELDEVM_SEQ_SET_EVENT_DESTINATION(uint32_t clientSeqId, uint32_t eventId, uint32_t destinationFlags,
                                          uint32_t destinationId, const KELD_MATERIAL_SPEC *specs, uint32_t count)
{
    Sequence *s = find(clientSeqId);
    if (!s) return 0;
    if (!specs) count = 0;
    // The event id travels in the code word here, and the event word is 0.
    KELDEVM_SEQ_MSG &m = fresh(s, destinationFlags, eventId, 0);
    m.value1 = destinationId;
    m.value2 = count;
    return sendFrom(s, KELDEVM_MSG_SEQ_SET_DESTINATION, specs, count,
                    (destinationFlags & KELDEVM_SEQ_DEST_F_WAIT) ? uint32_t(KELDACM_IMC_F_WAIT) : 0u);
}

// The pointer goes before the value: a 16-bit property with a pointer to 500 and the value 7 sends
// 500, with a null pointer 7. A property of another width always sends the value.
int32_t KELDEVM_SEQ_SET_PROPERTY(uint32_t clientSeqId, uint32_t eventId, uint32_t property, const void *pointer,
                                 uint32_t value)
{
    Sequence *s = find(clientSeqId);
    if (!s) return 0;
    KELDEVM_SEQ_MSG &m = fresh(s, 0, property, eventId);
    m.value1 = value;
    if (property == KELDEVM_SEQ_PROP_START_TIME) {
        if (pointer) memcpy(&m.time, pointer, sizeof m.time);
    } else if (property == KELDEVM_SEQ_PROP_SOURCE_WORDS) {
        // A null pointer sends two zeros; the value argument is not used for this property.
        uint32_t words[2] = {0, 0};
        if (pointer) memcpy(words, pointer, sizeof words);
        m.value1 = words[0];
        m.value2 = words[1];
    } else if (pointer && KELDEVM_SEQ_PROPERTY_WIDTH(property) == 16) {
        // Copied bytewise, so the pointer needs no alignment; the upper half of value1 becomes 0.
        uint16_t v;
        memcpy(&v, pointer, sizeof v);
        m.value1 = v;
    } else if (pointer && KELDEVM_SEQ_PROPERTY_WIDTH(property) == 32) {
        memcpy(&m.value1, pointer, sizeof m.value1);
    }
    return sendFrom(s, KELDEVM_MSG_SEQ_SET_PROPERTY, nullptr, 0, 0);
}

int32_t KELDEVM_SEQ_CONTROL(uint32_t clientSeqId, uint32_t eventId, uint32_t code, uint32_t controlFlags)
{
    Sequence *s = find(clientSeqId);
    if (!s) return 0;
    // Asked before the template is filled: sequence calls made while the question is open use the
    // same template and would overwrite it.
    if (forceUnlock()) controlFlags |= KELDEVM_SEQ_CTL_F_FORCE_UNLOCK;
    s = find(clientSeqId);   // the question ran the event loop
    if (!s) return 0;
    fresh(s, controlFlags, code, eventId);
    return sendFrom(s, KELDEVM_MSG_SEQ_CONTROL, nullptr, 0, 0);
}

// Needs no local record: the server's id is given directly, and the user is not asked about a
// forced unlock.
int32_t KELDEVM_SEQ_CONTROL_RAW(uint32_t serverSeqId, uint32_t eventId, uint32_t code, uint32_t controlFlags)
{
    KELDEVM_SEQ_MSG m{};
    m.serverSeqId = serverSeqId;
    words(m, controlFlags, code, eventId);
    return send(KELDEVM_MSG_SEQ_CONTROL, m, nullptr, 0, kNoRecord, 0);
}

int32_t KELDEVM_SEQ_CONTROL_EVT_MPR(uint32_t clientSeqId, uint32_t eventId, int16_t command, const void *argument,
                                    uint32_t controlFlags)
{
    Sequence *s = find(clientSeqId);
    if (!s) return 0;
    KELDEVM_SEQ_MSG &m = fresh(s, controlFlags, KELDEVM_SEQ_CTL_MPR, eventId);
    // Widened with its sign, so -1 goes out as 0xFFFFFFFF.
    m.value1 = uint32_t(int32_t(command));
    // Only two commands read the argument: shuttle takes it as it lies in memory, step takes a
    // 16-bit integer and sends -3 as -3.0. Any other command ignores it.
    if (argument && uint32_t(command) == kMediaShuttle) {
        memcpy(&m.argument, argument, sizeof m.argument);
    } else if (argument && uint32_t(command) == kMediaStep) {
        int16_t steps;
        memcpy(&steps, argument, sizeof steps);
        m.argument = float(steps);
    }
    return sendFrom(s, KELDEVM_MSG_SEQ_CONTROL, nullptr, 0, 0);
}

// Searches the last list heard; the first match wins. A reference of 0 counts as none, and 0 is
// returned when nothing fits.
uint32_t KELDEVM_SEQ_FIND_ITEM_ID_BY_REFCON(uint32_t clientSeqId, uint32_t refValue)
{
    const Sequence *s = find(clientSeqId);
    if (!s || !refValue) return 0;
    for (const KELDEVM_SEQ_EVT_INFO &e : s->events)
        if (e.refValue == refValue) return e.eventId;
    return 0;
}

// The pointer leads into the record's own vector and is good only until the next full list or the
// end of the sequence, so callers must not keep it across a hook or the event loop.
const KELDEVM_SEQ_EVT_INFO *KELDEVM_SEQ_EVENTS(uint32_t clientSeqId, uint16_t *count)
{
    const Sequence *s = find(clientSeqId);
    if (count) *count = s ? uint16_t(s->events.size()) : 0;
    return s && !s->events.empty() ? s->events.data() : nullptr;
}

// 0 both for an unknown id and for a sequence the server has not accepted yet.
uint32_t KELDEVM_SEQ_SERVER_ID(uint32_t clientSeqId)
{
    const Sequence *s = find(clientSeqId);
    return s ? s->serverId : 0;
}

// Drops all records without telling their hooks or sending a close. Ids start at 1 again, so
// client ids kept from before must not be used; the next new sequence registers the catcher again.
void _KELDEVM_SEQ_RESET(void)
{
    sSequences.clear();
    sLastId = 0;
    sCatcherRegistered = false;
}
