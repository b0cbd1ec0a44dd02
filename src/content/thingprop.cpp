/*
 * thingprop.cpp -- the thing properties client (see thingprop.h; the
 * request and answer layouts are in propdata.h).
 */
#include "content/thingprop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/acmrec.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "content/propdata.h"
#include "core/memory.h"
#include "core/msgqueue.h"

// Builds property requests, posts them on the content module's bus id and matches each answer to
// its job. The read, write and clone calls fill an info record and go through send, which lists
// the job in sJobs before posting and gives the job id as the reply's reference. The reply hook
// finds the job by that reference, turns the answer code into a status through kAnswers, unpacks a
// value block when the code has one, calls the completion and then drops the job. Completions may
// change the list, so entries are copied or looked up again around them.
uint32_t gKELD_COM_PROP_IDs;

namespace {

const char kWhere[] = "[COM PROP]";

struct PropJob {
    uint32_t id;
    KELD_COM_PROP_COMPLETION done;
    uint32_t refcon;
    bool answering;   // its completion runs: an abort then tells it nothing more
};
// New jobs at the end.
std::vector<PropJob> sJobs;

PropJob *findJob(uint32_t id)
{
    for (PropJob &j : sJobs)
        if (j.id == id) return &j;
    return nullptr;
}

// Erasing shifts later jobs, so a PropJob pointer into the list is stale afterwards; a caller that
// still needs the job copies it first. An id that is not in the list changes nothing.
void dropJob(uint32_t id)
{
    sJobs.erase(std::remove_if(sJobs.begin(), sJobs.end(), [id](const PropJob &j) { return j.id == id; }),
                sJobs.end());
}

uint32_t newJobId()
{
    // The counter wraps: after 4294967295 the increment gives 0, which is skipped because callers
    // read 0 as nothing sent, and then 1, which is taken unless a job 1 is still live.
    do {
        ++gKELD_COM_PROP_IDs;
    } while (gKELD_COM_PROP_IDs == 0 || findJob(gKELD_COM_PROP_IDs));
    return gKELD_COM_PROP_IDs;
}

uint32_t clientId()
{
    const KELDACM_CLIENT_INFO *ci = KELDCLM_GET_CURRENT_INFO();
    return ci ? ci->clientId : 0;
}

// The property addressed by id, else by a non-empty name, else by value
// id; false (reported) when the name does not fit the record.
bool address(KELD_COM_PROP_INFO &info, uint32_t property, const uint8_t *name, uint32_t index)
{
    if (property) {
        info.property = property;
        return true;
    }
    if (name && name[0]) {
        // name[0] is the length byte, so 63 characters and their length fill the field exactly and
        // a name of 64 is refused.
        if (name[0] >= KELD_COM_PROP_NAME_SIZE) {
            char detail[32];
            snprintf(detail, sizeof detail, "%u characters", name[0]);
            CP_CORE_ERRORC("A property name is longer than 63 characters", -1, detail);
            return false;
        }
        memcpy(info.name, name, size_t(name[0]) + 1);
        return true;
    }
    info.valueId = index;
    return true;
}

// Sends one request as a new job; the job id, or 0 (no job left).
uint32_t send(uint32_t code, KELD_COM_PROP_INFO &info, const void *value, uint32_t size,
              KELD_COM_PROP_COMPLETION done, uint32_t refcon)
{
    // Keeps total from wrapping past 32 bits, which would allocate a block smaller than the bytes
    // copied into it.
    if (size > UINT32_MAX - KELD_COM_PROP_REQUEST_SIZE) return 0;
    const uint32_t total = KELD_COM_PROP_REQUEST_SIZE + size;
    auto *req = static_cast<uint8_t *>(MEM_NEW_PTR(total, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!req) {
        CP_CORE_ERRORC("No memory for a property request", -108, kWhere);
        return 0;
    }
    const uint32_t job = newJobId();
    KELD_COM_PROP_REQUEST head{};
    head.client = clientId();
    head.job = job;
    // The callers leave the size unset; it has to be in info before info is copied into the head.
    info.size = size;
    head.info = info;
    memcpy(req, &head, sizeof head);
    if (size) memcpy(req + KELD_COM_PROP_REQUEST_SIZE, value, size);
    // Listed before the send, because an answer can arrive while the message is being sent and the
    // hook ignores ids it cannot find.
    sJobs.push_back({job, done, refcon, false});
    const int32_t sent =
        KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, code, req, total, _KELD_COM_PROP_IMC_REPLY_HOOK, job, 0);
    MEM_DISPOSE_PTR(&req);
    if (!sent) {
        dropJob(job);   // an answer given while sending already dropped it
        char detail[32];
        snprintf(detail, sizeof detail, "code %u", code);
        CP_CORE_ERRORC("A property request could not be sent", -1, detail);
        return 0;
    }
    return job;
}

// The value block of an answer: its link and property ids, kind, name and
// the value bytes that are there (withValue), never more than follow the
// head.
KELD_PROP_DATA *dataOf(const KELD_COM_PROP_INFO &info, const uint8_t *bytes, uint32_t size, bool withValue)
{
    uint8_t name[KELD_COM_PROP_NAME_SIZE];
    memcpy(name, info.name, sizeof name);
    // The length byte comes out of the message; cut to 63 it stays within the copied field.
    name[0] = std::min<uint8_t>(name[0], KELD_COM_PROP_NAME_SIZE - 1);
    // The hook has checked that size covers the head, otherwise this would wrap. With the 612-byte
    // head, an answer of 620 bytes has 8 value bytes present; if it claims 20, n becomes 8 and the
    // difference is logged.
    const uint32_t present = size - KELD_COM_PROP_DATA_SIZE;
    const uint32_t n = withValue ? std::min(info.size, present) : 0;
    if (withValue && info.size > present) {
        char detail[64];
        snprintf(detail, sizeof detail, "%u claimed, %u present", info.size, present);
        CP_CORE_MESSAGEC("A property answer holds fewer value bytes than it claims", 0, detail, kWhere, 0,
                         CP_MSG_LEVEL_MESSAGE);
    }
    KELD_PROP_DATA *d = KELD_PROP_DATA_NEW(info.kind, name, n ? bytes + KELD_COM_PROP_DATA_SIZE : nullptr, n);
    if (d) {   // the ids the server answered with
        d->linkId = info.valueId;
        d->propertyId = info.property;
    }
    return d;
}

// How the hook treats one answer code: the status the completion hears and how much of the answer
// is unpacked. value counts only where data is set.
struct AnswerKind {
    uint32_t code;
    int32_t status;
    bool data;    // a head is handed over
    bool value;   // with the value bytes behind it
};
const AnswerKind kAnswers[] = {
    {KELD_COM_PROP_ANS_VALUE, KELD_COM_PROP_VALUE, true, true},
    {KELD_COM_PROP_ANS_NO_VALUE, KELD_COM_PROP_EMPTY, true, false},
    {KELD_COM_PROP_ANS_GET_FAILED, KELD_COM_PROP_FAILED, false, false},
    {KELD_COM_PROP_ANS_SET, KELD_COM_PROP_WRITTEN, true, true},
    {KELD_COM_PROP_ANS_SET_FAILED, KELD_COM_PROP_FAILED, false, false},
    {KELD_COM_PROP_ANS_REMOVED, KELD_COM_PROP_REMOVED, true, true},
    {KELD_COM_PROP_ANS_CLONED, KELD_COM_PROP_CLONED, false, false},
    {KELD_COM_PROP_ANS_CLONE_FAILED, KELD_COM_PROP_CLONE_FAILED, false, false},
    {KELD_COM_PROP_ANS_NOT_TEXT, KELD_COM_PROP_NOT_CONVERTED, true, false},
};

}  // namespace

uint32_t KELD_COM_PROP_GET_EXT(uint32_t thing, uint32_t thingType, uint32_t property, const uint8_t *name,
                               uint32_t index, KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t option)
{
    // A read without a completion has nobody to hand its value to, so it is refused before a job
    // exists. Unlike a write, it accepts a thing of 0.
    if (!done || (!property && !(name && name[0]) && !index)) return 0;
    KELD_COM_PROP_INFO info{};
    info.flags = option;
    info.thing = thing;
    info.thingType = thingType;
    if (!address(info, property, name, index)) return 0;
    return send(KELD_COM_PROP_GET_REQ, info, nullptr, 0, done, refcon);
}

uint32_t KELD_COM_PROP_SET_EXT(uint32_t thing, uint32_t thingType, const void *value, uint32_t size,
                               uint32_t property, const uint8_t *name, uint32_t index, KELD_COM_PROP_COMPLETION done,
                               uint32_t refcon, uint32_t option, uint32_t valueType)
{
    if (!thing || (!property && !(name && name[0]) && !index)) return 0;
    KELD_COM_PROP_INFO info{};
    info.flags = option;
    info.thing = thing;
    info.thingType = thingType;
    info.kind = valueType;
    if (!address(info, property, name, index)) return 0;
    // If either one is missing the write becomes an empty one, so send does not copy from a null
    // value.
    if (!value || !size) size = 0;
    return send(KELD_COM_PROP_SET_REQ, info, value, size, done, refcon);
}

uint32_t KELD_COM_PROP_CLONE_THING_PROPERTIES(uint32_t sourceId, uint32_t sourceType, uint32_t targetId,
                                              uint32_t targetType, KELD_COM_PROP_COMPLETION done, uint32_t refcon,
                                              uint32_t option)
{
    if (!sourceId || !sourceType || !targetId || !targetType) return 0;
    KELD_COM_PROP_INFO info{};
    info.flags = option;
    info.thing = sourceId;
    info.thingType = sourceType;
    // A clone names no property, so the target's id and type travel in the property and kind
    // fields.
    info.property = targetId;
    info.kind = targetType;
    return send(KELD_COM_PROP_CLONE_REQ, info, nullptr, 0, done, refcon);
}

void KELD_COM_PROP_ABORT(uint32_t job, int32_t notify)
{
    PropJob *j = job ? findJob(job) : nullptr;
    if (!j) return;
    // While a completion runs for an answer, answering is set and it is not called a second time
    // from here; the job is just dropped, and the hook notices that once the completion returns.
    if (notify && j->done && !j->answering) {
        const PropJob copy = *j;
        dropJob(job);   // the completion hears of it once, and may start jobs
        copy.done(KELD_COM_PROP_DONE, job, nullptr, copy.refcon);
    } else {
        dropJob(job);
    }
    const uint32_t words[2] = {clientId(), job};
    KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELD_COM_PROP_ABORT_REQ, words, sizeof words, nullptr, 0, 0);
}

void _KELD_COM_PROP_IMC_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder,
                                   int32_t last)
{
    (void)last;   // the server answers once; a part before the last is still the job's one answer
    if (code == 0) return;
    const uint32_t job = uint32_t(refcon);
    PropJob *j = findJob(job);
    if (!j) return;
    // Set on the listed job, because that is the one an abort looks at. The copy taken next is
    // what the rest of the hook uses: a completion that starts jobs can make the vector move its
    // storage and leave j dangling.
    j->answering = true;
    const PropJob entry = *j;

    const AnswerKind *kind = nullptr;
    for (const AnswerKind &a : kAnswers)
        if (a.code == code) kind = &a;
    // A code missing from the table ends as failed, so the completion still hears an end to its
    // job.
    int32_t status = kind ? kind->status : KELD_COM_PROP_FAILED;
    KELD_PROP_DATA *out = nullptr;
    if (!kind) {
        char detail[48];
        snprintf(detail, sizeof detail, "code %d, job %u", int32_t(code), job);
        CP_CORE_ERRORC("A property request got no answer of its own", -1, detail);
    } else if (kind->data && entry.done) {
        if (!data || size < KELD_COM_PROP_DATA_SIZE) {
            char detail[48];
            snprintf(detail, sizeof detail, "code %u, %u bytes", code, size);
            CP_CORE_ERRORC("A property answer is shorter than its head", -1, detail);
            status = KELD_COM_PROP_FAILED;
        } else {
            KELD_COM_PROP_INFO info;
            // Copied out so that the byte swap leaves the message itself unchanged.
            memcpy(&info, data, sizeof info);
            if (foreignOrder) _KELD_COM_PROP_INFO_SWIXEL(&info);
            out = dataOf(info, static_cast<const uint8_t *>(data), size, kind->value);
            if (!out) status = KELD_COM_PROP_FAILED;
        }
    }
    if (entry.done) entry.done(status, job, out, entry.refcon);
    // The job is gone when its completion aborted it. That is allowed, so it gets a debug message
    // and no error.
    if (!findJob(job)) {
        static const uint8_t kGone[] = "\x3F" "Job disposed in completion hook [_KELD_COM_PROP_IMC_REPLY_HOOK]";
        static_assert(sizeof kGone - 2 == 0x3F);
        KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, kGone, nullptr, 1);
        return;
    }
    dropJob(job);
}

uint32_t _KELD_COM_PROP_JOB_COUNT(void) { return uint32_t(sJobs.size()); }

void _KELD_COM_PROP_RESET(void)
{
    sJobs.clear();
    gKELD_COM_PROP_IDs = 0;
}
