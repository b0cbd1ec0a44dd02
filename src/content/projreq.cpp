/*
 * projreq.cpp -- the requests to the project module: the record, the
 * argument checks, the smart-bin jobs and the reply hook.
 */
#include "content/projreq.h"

#include <cstring>
#include <new>
#include <vector>

#include "app/clmsess.h"
#include "app/imc.h"
#include "content/project.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "db/cursor.h"

namespace {

constexpr const char *kWhere = "[PREQ]";
// An all-ones thing or bin id is turned away along with 0 where a request tests for it.
constexpr uint32_t kNoThing = 0xFFFFFFFF;

// One smart-bin request waiting for its answer.
struct SmartBinJob {
    // The number handed to the caller; it also travels as the send's refcon, which is how a reply
    // finds its way back here.
    uint32_t job;
    uint32_t formBin;
    KELD_COM_SBIN_COMPLETION completion;
    uintptr_t refcon;
};
// Jobs enter before their request is sent and leave through a reply, an abort, a failed send or a
// reset. Whoever erases the entry first settles the job, so a reply arriving after an abort finds
// nothing and is dropped.
std::vector<SmartBinJob> sJobs;

// Starts as 88 zero bytes, so a field that a request doesn't set goes out as 0. The setters return
// the record itself and can be chained.
struct Request {
    uint8_t bytes[KELD_COM_PROJECT_REQUEST_SIZE] = {};
    Request &word(uint32_t at, uint32_t v)
    {
        // Big-endian whatever the host's order: 0x01020304 put at 4 becomes the bytes 01 02 03 04
        // at 4 to 7.
        CORE_PUT_BE32(bytes + at, v);
        return *this;
    }
    // The name cut to its room; null or empty leaves it empty.
    Request &name(const uint8_t *s)
    {
        if (!s) return *this;
        // A length of 200 is cut to 63: the length byte at 17 and the text at 18 to 80 then stop
        // short of the display word at 84.
        const uint8_t n = s[0] > KELD_COM_PROJECT_REQ_NAME_MAX ? uint8_t(KELD_COM_PROJECT_REQ_NAME_MAX) : s[0];
        bytes[KELD_COM_PROJECT_REQ_NAME] = n;
        memcpy(bytes + KELD_COM_PROJECT_REQ_NAME + 1, s + 1, n);
        return *this;
    }
    // Every request shares one reply hook; only the smart-bin request passes a refcon, its job
    // number.
    int32_t send(uint32_t code, uintptr_t refcon = 0) const
    {
        return KELDACM_IMC_SEND(KELD_IMC_ID_PROJECT, code, bytes, sizeof bytes, _KELD_COM_PROJECT_IMC_REPLY_HOOK,
                                refcon, 0);
    }
};

// Logs the refusal and gives 0, so that a caller can report and return in one statement.
int32_t refused(const char *what)
{
    CP_CORE_ERRORC("A project request was refused", -50, what);
    return 0;
}

// Null is tested before the length byte is read; a name of length 0 counts as no name.
bool named(const uint8_t *s) { return s && s[0]; }

// The bin is in the open object's tree.
bool binShown(uint32_t id, uint32_t bin)
{
    // False too when the object isn't open or is already closing, and for bin 0, which is never
    // looked up.
    KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(id);
    return p && !p->closing && bin && _KELD_COM_PROJECT_BIN_FIND(p->root, bin);
}

}  // namespace

int32_t KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(uint32_t project, uint32_t bin, const uint8_t *binName, uint32_t thing,
                                            uint32_t type, uint32_t, uint32_t display, uint8_t linked)
{
    // Only the arguments are tested, so the project need not be open here. Either a bin id or a
    // non-empty name is enough; both are written to the record when both are given.
    if (!project || (!bin && !named(binName)) || !thing || !type) return refused("[PREQ] quick add");
    Request r;
    r.word(KELD_COM_PROJECT_REQ_PROJECT, project).word(KELD_COM_PROJECT_REQ_BIN, bin);
    r.word(KELD_COM_PROJECT_REQ_THING, thing).word(KELD_COM_PROJECT_REQ_TYPE, type);
    r.word(KELD_COM_PROJECT_REQ_DISPLAY, display).name(binName);
    r.bytes[KELD_COM_PROJECT_REQ_LINKED] = linked;
    return r.send(KELD_COM_PROJECT_QUICK_ADD);
}

int32_t KELD_COM_PROJECT_QUICK_ITEM_REMOVE(uint32_t project, uint32_t bin, const uint8_t *binName, uint32_t thing,
                                           uint32_t type)
{
    if (!project || (!bin && !named(binName)) || !thing || !type) return refused("[PREQ] quick remove");
    Request r;
    r.word(KELD_COM_PROJECT_REQ_PROJECT, project).word(KELD_COM_PROJECT_REQ_BIN, bin);
    r.word(KELD_COM_PROJECT_REQ_THING, thing).word(KELD_COM_PROJECT_REQ_TYPE, type).name(binName);
    return r.send(KELD_COM_PROJECT_QUICK_REMOVE);
}

int32_t KELD_COM_PROJECT_QUICK_BIN_DELETE(uint32_t bin)
{
    // The temporary record lives until the whole expression ends, so send still reads valid bytes.
    return Request().word(KELD_COM_PROJECT_REQ_BIN, bin).send(KELD_COM_PROJECT_DELETE_BIN);
}

int32_t KELD_COM_PROJECT_QUICK_SET_FINAL(uint32_t project, uint32_t clip)
{
    Request r;
    r.word(KELD_COM_PROJECT_REQ_PROJECT, project).word(KELD_COM_PROJECT_REQ_THING, clip);
    return r.send(KELD_COM_PROJECT_FINAL_VERSION);
}

int32_t KELD_COM_PROJECT_ITEM_ADD(uint32_t id, uint32_t bin, uint32_t thing, uint32_t type, uint8_t linked,
                                  uint32_t display)
{
    // The object id serves this check alone and isn't written: the project word stays 0 and the
    // bin id identifies the target.
    if (!thing || thing == kNoThing || !binShown(id, bin)) return refused("[PREQ] item add");
    Request r;
    r.word(KELD_COM_PROJECT_REQ_BIN, bin).word(KELD_COM_PROJECT_REQ_THING, thing);
    r.word(KELD_COM_PROJECT_REQ_TYPE, type).word(KELD_COM_PROJECT_REQ_DISPLAY, display);
    r.bytes[KELD_COM_PROJECT_REQ_LINKED] = linked;
    return r.send(KELD_COM_PROJECT_ADD_ITEM);
}

int32_t KELD_COM_PROJECT_ITEM_REMOVE(uint32_t id, uint32_t bin, uint32_t thing)
{
    if (!thing || !binShown(id, bin)) return refused("[PREQ] item remove");
    Request r;
    r.word(KELD_COM_PROJECT_REQ_BIN, bin).word(KELD_COM_PROJECT_REQ_THING, thing);
    return r.send(KELD_COM_PROJECT_REMOVE_ITEM);
}

int32_t KELD_COM_PROJECT_NEW_FROM_TEMPLATE(const KELD_COM_NEW_FROM_TEMPLATE *q)
{
    if (!q || !q->project || !q->bin || !q->templateId || !named(q->name)) return refused("[PREQ] from template");
    Request r;
    r.word(KELD_COM_PROJECT_REQ_PROJECT, q->project).word(KELD_COM_PROJECT_REQ_BIN, q->bin);
    r.word(KELD_COM_PROJECT_REQ_THING, q->templateId).word(KELD_COM_PROJECT_REQ_TYPE, q->container);
    // Reads as (forMe and a session) ? user id : 0, so without a session the request goes out with
    // user id 0.
    r.word(KELD_COM_PROJECT_REQ_DISPLAY, q->forMe && gFCL ? gFCL->info.userId : 0).name(q->name);
    return r.send(KELD_COM_PROJECT_FROM_TEMPLATE);
}

int32_t KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE(void)
{
    const NTM_CURS *c = gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS;
    return c && c->recordCount ? 1 : 0;
}

uint32_t KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(uint32_t formBin, const uint8_t *name,
                                               KELD_COM_SBIN_COMPLETION completion, uintptr_t refcon)
{
    if (!formBin || formBin == kNoThing || !completion) return uint32_t(refused("[PREQ] smart bin"));
    // Incremented before use, and not given back if the request fails later.
    const uint32_t job = ++gKELD_COM_PROJECT_ID;
    try {
        // Queued before the send because the reply may come while send is still running, and the
        // hook must find the job by then.
        sJobs.push_back({job, formBin, completion, refcon});
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("Out of memory for a smart-bin request", -108, kWhere);
        return 0;
    }
    Request r;
    r.word(KELD_COM_PROJECT_REQ_BIN, formBin).name(name);
    if (r.send(KELD_COM_PROJECT_SMART_BIN, job)) return job;
    // Not sent: the job goes (the send may have answered it already).
    for (auto it = sJobs.begin(); it != sJobs.end(); ++it)
        if (it->job == job) {
            // Erased without calling the completion: the caller learns of the failure from the
            // returned 0.
            sJobs.erase(it);
            break;
        }
    CP_CORE_ERRORC("A smart-bin request could not be sent", -1, kWhere);
    return 0;
}

void KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM_ABORT(uint32_t job, int32_t call)
{
    for (auto it = sJobs.begin(); it != sJobs.end(); ++it) {
        if (it->job != job) continue;
        // Copied and erased before the call, since the completion may start another smart-bin job
        // and so change the vector under the iterator.
        const SmartBinJob j = *it;
        sJobs.erase(it);
        if (call) j.completion(j.job, 0, 0, j.refcon);
        return;
    }
}

void _KELD_COM_PROJECT_IMC_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon,
                                      int32_t foreignOrder, int32_t)
{
    // Nobody answered (the server has no project module, or the connection
    // went): the job fails as on the module's own refusal.
    if (code != KELD_COM_PROJECT_SMART_BIN_DONE && code != KELD_COM_PROJECT_SMART_BIN_FAILED &&
        code != uint32_t(KELDACM_IMC_LOST))
        return;
    uint32_t bin = 0;
    // The size is tested before the word at offset 4 is read; a failed or lost request keeps bin
    // at 0.
    if (code == KELD_COM_PROJECT_SMART_BIN_DONE && data && size >= KELD_COM_PROJECT_REQUEST_SIZE) {
        bin = CORE_GET_BE32(static_cast<const uint8_t *>(data) + KELD_COM_PROJECT_REQ_BIN);
        // A peer of the other order sends bin 0x00000102 as 02 01 00 00, read above as 0x02010000
        // and swapped back here.
        if (foreignOrder) bin = __builtin_bswap32(bin);   // the peer wrote it in its own order
    }
    for (auto it = sJobs.begin(); it != sJobs.end(); ++it) {
        if (it->job != refcon) continue;
        // As in the abort, the entry is gone before the completion runs, so it can queue new jobs
        // and is called once per job.
        const SmartBinJob j = *it;
        sJobs.erase(it);
        j.completion(j.job, code == KELD_COM_PROJECT_SMART_BIN_DONE ? 1 : 0, bin, j.refcon);
        return;
    }
}

uint32_t _KELD_COM_PROJECT_SBIN_JOBS(void) { return uint32_t(sJobs.size()); }

void _KELD_COM_PROJECT_SBIN_RESET(void) { sJobs.clear(); }
