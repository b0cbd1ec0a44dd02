/*
 * objrund.cpp -- the object-service engine's links into rundowns (see
 * objlink.h): the open rundowns, their queues and their close.
 *
 * Invariants: a command runs only on a rundown whose object is ready and
 * has rebuilt its list since the last command was sent (so a position
 * names the event as it now stands); the others wait in order. A rundown
 * with a queued command is not closed by its time alone unless it never
 * opened.
 */
#include <algorithm>
#include <cstdio>
#include <list>
#include <vector>

#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "events/evmeng.h"
#include "events/evmplst.h"
#include "xmli/objlink.h"
#include "xmli/objsrv.h"

namespace {

constexpr const char *kLocation = "KELD PREM LINK";
constexpr uint32_t kResolveLevel = 3;

struct Queued {
    KELD_PREM_SRV_CXN *cxn;
    uint32_t code;
    KELD_PREM_LINK link;
    KELD_PREM_HEADER header;
};

struct Rundown {
    uint32_t id;
    uint8_t name[16];   // the id in 8 upper-case hexadecimal digits
    bool opened = false;
    bool stale = false;   // a command sent, the object's list not rebuilt since
    uint32_t closeAt = 0;   // tick deadline
    KELDEVM_PLST *plst = nullptr;
    std::vector<Queued> queue;
};

std::list<Rundown> sRundowns;

void note(const char *what, const Rundown &r)
{
    char info[16];
    STR_P2C(r.name, info);
    CP_CORE_MESSAGEC(what, 0, info, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
}

Rundown *find(uint32_t id)
{
    for (Rundown &r : sRundowns)
        if (r.id == id) return &r;
    return nullptr;
}

void answer(const Queued &q)
{
    if (KELD_PREM_SRV_CXN_ALIVE(q.cxn)) KELD_PREM_SRV_SEND(q.cxn, nullptr, q.code, 0, &q.header);
}

// The rundown's events that are rows of its own (no rundown event, no
// story item or final version of a project), in playing order.
std::vector<const KELDEVM_PLST_EVENT *> ownEvents(const KELDEVM_PLST *o)
{
    std::vector<const KELDEVM_PLST_EVENT *> out;
    for (uint32_t i = 0; o && i < o->info.eventCount; i++) {
        const KELDEVM_PLST_EVENT *e = KELDEVM_PLST_EVENT_GET(o, i);
        if (!e || !e->recordId || e->type == KELDEVM_PLST_ETYPE_RUNDOWN || e->type == KELDEVM_PLST_ETYPE_STORY_ITEM ||
            e->type == KELDEVM_PLST_ETYPE_FINAL_VERSION)
            continue;
        out.push_back(e);
    }
    return out;
}

// A link adds an event before the one at the link's position (1 the
// first; none there: at the end); an unlink deletes every event of the item.
void run(Rundown &r, KELDEVM_PLST *o, const Queued &q)
{
    const std::vector<const KELDEVM_PLST_EVENT *> events = ownEvents(o);
    bool sent = false, failed = false;
    if (q.code == KELD_PREM_C_LINK) {
        const uint32_t p = q.link.position;
        const uint32_t before = p >= 1 && p <= events.size() ? events[p - 1]->recordId : 0;
        sent = KELDEVM_PLST_EVENT_ADD(o, q.link.itemType, q.link.itemId, before) != 0;
        failed = !sent;
    } else {
        MEM_BUF *cmd = nullptr;
        std::vector<uint32_t> gone;
        for (const KELDEVM_PLST_EVENT *e : events) {
            const uint32_t thing = q.link.itemType == KELD_PREM_T_PROJECT ? e->project : e->clip;
            if (thing != q.link.itemId || std::find(gone.begin(), gone.end(), e->recordId) != gone.end()) continue;
            gone.push_back(e->recordId);
            if (MEM_BUF *more = KELDEVM_PLST_CMD_PREPARE(r.id, cmd, KELDEVM_PLST_CMD_DELETE, e->recordId, 0, 0))
                cmd = more;
        }
        // No event of the item: nothing to send, nothing to wait for.
        if (cmd) sent = KELDEVM_PLST_CMD_EXECUTE(cmd) != 0;
        failed = !gone.empty() && !sent;
        KELDEVM_PLST_CMD_DISPOSE(&cmd);
    }
    // The object's list is out of date until its next rebuild.
    if (sent) r.stale = true;
    if (failed) note("[LINK] Error linking thing to rundown", r);
    r.closeAt = TIMEOUT_MARK(0, KELD_PREM_RUNDOWN_CLOSE_SECONDS);
    answer(q);
}

// Commands in order until one leaves the object to rebuild.
void runQueue(Rundown &r, KELDEVM_PLST *o)
{
    while (!r.queue.empty() && !r.stale) {
        const Queued q = r.queue.front();
        r.queue.erase(r.queue.begin());
        run(r, o, q);
    }
}

void rundownHook(KELDEVM_PLST *o, int32_t code, uintptr_t refcon)
{
    Rundown *r = find(uint32_t(refcon));
    if (!r) return;
    if (code == KELDEVM_PLST_HOOK_OPENED && !r->opened) {
        r->opened = true;
        r->plst = o;
        note("[RUND] Rundown opened", *r);
        runQueue(*r, o);
    } else if (code == KELDEVM_PLST_HOOK_LIST && r->opened && r->stale) {
        r->stale = false;
        runQueue(*r, o);
    } else if (code == KELDEVM_PLST_HOOK_DELETED) {
        // Gone: what waits is answered, and it closes at its time.
        std::vector<Queued> queue;
        queue.swap(r->queue);
        for (const Queued &q : queue) answer(q);
    }
}

void close(std::list<Rundown>::iterator it)
{
    note("[RUND] Closing rundown", *it);
    for (const Queued &q : it->queue) answer(q);
    KELDEVM_PLST *o = it->plst;
    sRundowns.erase(it);
    if (o) KELDEVM_PLST_CLOSE(o);
}

}  // namespace

void _KELD_PREM_RUNDOWN_LINK(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_LINK *link,
                             const KELD_PREM_HEADER *header)
{
    const Queued q{cxn, code, *link, header ? *header : KELD_PREM_HEADER{}};
    Rundown *r = find(link->containerId);
    if (!r) {
        if (!gKELDEVM_ENG || !link->containerId) {
            char info[16];
            snprintf(info, sizeof info, "%08X", link->containerId);
            CP_CORE_MESSAGEC("[LINK] Error linking thing to rundown", 0, info, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
            answer(q);
            return;
        }
        Rundown &made = sRundowns.emplace_back();
        made.id = link->containerId;
        char hex[16];
        snprintf(hex, sizeof hex, "%08X", made.id);
        STR_C2P(hex, made.name);
        made.closeAt = TIMEOUT_MARK(0, KELD_PREM_RUNDOWN_CLOSE_SECONDS);
        note("[RUND] Opening rundown", made);
        made.queue.push_back(q);
        note("[RUND] Queueing rundown command", made);
        const uint32_t id = made.id;
        KELDEVM_PLST *o = KELDEVM_PLST_OPEN(id, kResolveLevel, rundownHook, id);
        r = find(id);
        if (!r) return;
        if (!o) {
            note("[LINK] Error linking thing to rundown", *r);
            for (auto it = sRundowns.begin(); it != sRundowns.end(); ++it)
                if (&*it == r) {
                    close(it);
                    break;
                }
            return;
        }
        r->plst = o;
        return;
    }
    r->closeAt = TIMEOUT_MARK(0, KELD_PREM_RUNDOWN_CLOSE_SECONDS);
    r->queue.push_back(q);
    if (!r->opened || r->stale) {
        note("[RUND] Queueing rundown command", *r);
        return;
    }
    runQueue(*r, r->plst);
}

void KELD_PREM_RUNDOWNS_IDLE(void)
{
    for (auto it = sRundowns.begin(); it != sRundowns.end();) {
        auto here = it++;
        if (!TIMEOUT_IS_EXPIRED(here->closeAt)) continue;
        // A rebuild that never came: what waits runs on the list as it is.
        if (here->opened && here->stale && !here->queue.empty()) {
            here->stale = false;
            runQueue(*here, here->plst);
            continue;
        }
        // One that never opened goes at its time too, its commands answered.
        if (here->queue.empty() || !here->opened) {
            if (!here->opened) note("[LINK] Error linking thing to rundown", *here);
            close(here);
        }
    }
}

void KELD_PREM_RUNDOWNS_CLOSE_ALL(void)
{
    while (!sRundowns.empty()) close(sRundowns.begin());
}

uint32_t KELD_PREM_RUNDOWNS_OPEN(void) { return uint32_t(sRundowns.size()); }
