/*
 * seqctl.cpp -- the sequence controller: an event's move request, its
 * cue, uncue, start, stop and advance, the properties and destinations,
 * and the move states of the hardware manager.
 */
#include <cstdio>
#include <cstring>

#include "app/appl.h"
#include "app/sysmess.h"
#include "core/cpt.h"
#include "core/strings.h"
#include "core/timers.h"
#include "events/seqsrv.h"
#include "hardware/hamapi.h"
#include "hardware/hamrec.h"

namespace {

// One deadline for the automatic cue of every sequence's next event.
uint32_t gCueNextDeadline;

constexpr uint32_t kMoveFlagsAlways = KELDHAM_MMOVE_F_AUTO_DEALLOCATE | KELDHAM_MMOVE_F_KEEP;

void changed(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    e->changed = 1;
    s->internal |= KELDEVM_SEQ_SF_CHANGED;
}

void setStatus(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e, uint16_t status, uint16_t error)
{
    e->info.status = status;
    e->info.error = error;
    changed(s, e);
}

int32_t sendControl(const KELDEVM_SEQ_EVT *e, int16_t subCode, float value = 0.0f)
{
    if (!e->info.moveId) return 0;
    const KELD_HAM_CONTROL c{e->info.moveId, subCode, 0, value};
    KELDHAM_MMOVE_CONTROL(nullptr, &c);
    return 1;
}

KELDEVM_SEQ_EVT *nextOf(KELDEVM_SEQ_SRV *s, const KELDEVM_SEQ_EVT *e)
{
    for (auto it = s->events.begin(); it != s->events.end(); ++it)
        if (&*it == e) {
            ++it;
            return it == s->events.end() ? nullptr : &*it;
        }
    return nullptr;
}

// Drops the destinations whose component no source has.
void dropUnmatched(KELDEVM_SEQ_EVT *e)
{
    std::vector<KELD_MATERIAL_SPEC> kept;
    for (const auto &d : e->destinations) {
        for (const auto &src : e->sources)
            if (src.component == d.component) {
                kept.push_back(d);
                break;
            }
    }
    e->destinations.swap(kept);
}

// A flag bit of the event that is either set or cleared by a property;
// whether it changed.
bool setFlag(KELDEVM_SEQ_EVT *e, uint32_t bit, bool on)
{
    const uint32_t before = e->info.flags;
    e->info.flags = on ? before | bit : before & ~bit;
    return before != e->info.flags;
}

}  // namespace

void _KELDEVM_SEQ_SRV_EVT_MOVE_HEADER(const KELDEVM_SEQ_SRV *s, const KELDEVM_SEQ_EVT *e, KELDHAM_MMOVE *h)
{
    *h = KELDHAM_MMOVE{};
    const auto &dst = e->destinations.empty() ? s->destinations : e->destinations;
    h->destinationCount = uint16_t(dst.size());
    h->sourceCount = uint16_t(e->sources.size());
    h->mode = KELDHAM_MODE_AUTOMATIC;
    h->startMode = KELDHAM_START_ABSOLUTE;
    uint32_t f = kMoveFlagsAlways;
    if (e->info.flags & KELDEVM_SEQ_EVF_ON_COMMAND) f |= KELDHAM_MMOVE_F_WAIT_START;
    if (e->info.flags & KELDEVM_SEQ_EVF_NO_STOP) f |= KELDHAM_MMOVE_F_NO_STOP_PLAYBACK;
    if (e->info.flags & KELDEVM_SEQ_EVF_DURATION) f |= KELDHAM_MMOVE_F_SOURCE_ID;
    if (e->info.flags & KELDEVM_SEQ_EVF_OPEN_ENDED) f |= KELDHAM_MMOVE_F_OPEN_ENDED;
    if (e->noCrosspoints) f |= KELDHAM_MMOVE_F_NO_CROSSPOINTS;
    if (e->insertEdit) f |= KELDHAM_MMOVE_F_INSERT_EDIT;
    if (e->forceUnlock) f |= KELDHAM_MMOVE_F_PRE_EMPT;
    h->flags = f;
    STR_COPY_MAX(h->name, e->info.name, sizeof h->name - 1);
    h->clientId = s->clientId;
    h->triggerCode = e->trigger;
    h->ownerId = s->serverSeqId;
    if (!(e->info.flags & KELDEVM_SEQ_EVF_ON_COMMAND)) h->start = e->info.start;
    h->duration = e->info.duration;
    h->emulatorId = e->emulatorId;
    STR_COPY_MAX(h->tunerChannel, e->tuner, sizeof h->tunerChannel - 1);
}

int32_t _KELDEVM_SEQ_SRV_EVT_PREFLIGHT(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    if (e->info.moveId) return 0;
    e->info.status = KELDEVM_SEQ_ST_IDLE;
    changed(s, e);
    return 1;
}

int32_t _KELDEVM_SEQ_SRV_EVT_CUE(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    if (e->info.moveId) {
        if (e->recue) return 0;
        e->recue = 1;
        _KELDEVM_SEQ_SRV_EVT_UNCUE(s, e);
        return 1;
    }
    if (e->destinations.empty() && !s->destinations.empty()) e->destinations = s->destinations;
    dropUnmatched(e);
    CPT now;
    CPT_GET(&now);
    if (CPT_COMPARE(&now, &e->info.start, nullptr) > 0) e->info.start = now;
    for (auto &src : e->sources) {
        src.selStart = e->sourceWords[0];
        src.selLength = e->sourceWords[1];
    }
    KELDHAM_MMOVE h;
    _KELDEVM_SEQ_SRV_EVT_MOVE_HEADER(s, e, &h);
    if (!e->sources.empty() && !e->destinations.empty()) {
        setStatus(s, e, KELDEVM_SEQ_ST_CUED, e->info.error);
        e->info.moveId = KELDHAM_MMOVE_ALLOCATE(nullptr, &h, e->sources.data(), e->destinations.data());
        _KELDEVM_SEQ_SRV_IDLE(s);
        return e->info.moveId ? 1 : 0;
    }
    setStatus(s, e, KELDEVM_SEQ_ST_FINISHED, e->info.error);
    KELDEVM_SEQ_EVT *next = nextOf(s, e);
    if (next && !(next->info.flags & KELDEVM_SEQ_EVF_COMPONENTS)) _KELDEVM_SEQ_SRV_EVT_CUE(s, next);
    return 1;
}

int32_t _KELDEVM_SEQ_SRV_EVT_UNCUE(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    if (!e->info.moveId) return 0;
    setStatus(s, e, KELDEVM_SEQ_ST_COMPLETED, e->info.error);
    KELDHAM_MMOVE_DEALLOCATE(nullptr, e->info.moveId);
    return 1;
}

void _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(KELDEVM_SEQ_SRV *s)
{
    uint32_t moving = 0;
    for (const auto &e : s->events)
        if (e.info.moveId) moving++;
    if (moving > 1 || s->hold) return;
    for (auto &e : s->events) {
        if (!(e.internal & KELDEVM_SEQ_IF_RECORDING) || !e.info.moveId) continue;
        KELDEVM_SEQ_EVT *next = nextOf(s, &e);
        if (!next || (next->info.flags & KELDEVM_SEQ_EVF_COMPONENTS)) continue;
        if (!TIMEOUT_IS_EXPIRED(gCueNextDeadline)) return;
        gCueNextDeadline = TIMEOUT_MARK(0, KELDEVM_SEQ_CUE_NEXT_SECONDS);
        _KELDEVM_SEQ_SRV_EVT_CUE(s, next);
        return;
    }
}

int32_t _KELDEVM_SEQ_SRV_EVT_CONTROL(uint32_t code, KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    switch (code) {
    case KELDEVM_SEQ_CTL_START:
        return sendControl(e, KELDHAM_CTL_START);
    case KELDEVM_SEQ_CTL_CUE:
        return _KELDEVM_SEQ_SRV_EVT_CUE(s, e);
    case KELDEVM_SEQ_CTL_UNCUE:
        return _KELDEVM_SEQ_SRV_EVT_UNCUE(s, e);
    case KELDEVM_SEQ_CTL_STOP:
        return sendControl(e, KELDHAM_CTL_STOP);
    case KELDEVM_SEQ_CTL_PREFLIGHT:
        return _KELDEVM_SEQ_SRV_EVT_PREFLIGHT(s, e);
    case KELDEVM_SEQ_CTL_ADVANCE:
        return sendControl(e, KELDHAM_CTL_ADVANCE);
    default:
        return 0;
    }
}

int32_t _KELDEVM_SEQ_SRV_EVT_CONTROL_MPR(int16_t command, float argument, KELDEVM_SEQ_EVT *e)
{
    if (!e->info.moveId) return 0;
    return KELDHAM_MMOVE_DIRECT_MPR_CONTROL(e->info.moveId, command, argument);
}

int32_t _KELDEVM_SEQ_SRV_EVT_SET_DST(KELDEVM_SEQ_SRV *s, uint32_t eventId, const KELD_MATERIAL_SPEC *specs,
                                     uint32_t count, const uint8_t *name, uint32_t destinationId, int32_t append,
                                     uint32_t emulatorId)
{
    KELDEVM_SEQ_EVT *e = _KELDEVM_SEQ_FIND_EVT(s, eventId);
    if (!e) return 0;
    if (!append) e->destinations.clear();
    if (specs) e->destinations.insert(e->destinations.end(), specs, specs + count);
    e->info.flags |= KELDEVM_SEQ_EVF_DESTINATION;
    if (emulatorId) e->emulatorId = emulatorId;
    if (!append) {
        if (name && name[0]) STR_COPY_MAX(e->info.destinationName, name, sizeof e->info.destinationName - 1);
        e->info.destinationId = destinationId;
    }
    _KELDEVM_SEQ_SRV_EVT_PREFLIGHT(s, e);
    changed(s, e);
    s->internal |= KELDEVM_SEQ_SF_RECALC;
    return 1;
}

int32_t _KELDEVM_SEQ_SRV_EVT_SET_PROP(KELDEVM_SEQ_SRV *s, uint32_t eventId, const KELDEVM_SEQ_MSG *q)
{
    if (!eventId) return 1;
    KELDEVM_SEQ_EVT *e = _KELDEVM_SEQ_FIND_EVT(s, eventId);
    if (!e) return 0;
    const uint32_t v = q->value1;
    bool mark = false, recalc = false;
    switch (q->code) {
    case KELDEVM_SEQ_PROP_OPTION:
        e->info.option = uint16_t(v);
        mark = recalc = true;
        break;
    case KELDEVM_SEQ_PROP_START_TIME:
        e->info.start = q->time;
        mark = recalc = true;
        break;
    case KELDEVM_SEQ_PROP_ON_COMMAND:
        mark = recalc = setFlag(e, KELDEVM_SEQ_EVF_ON_COMMAND, v != 0);
        break;
    case KELDEVM_SEQ_PROP_COMPONENTS:
        mark = setFlag(e, KELDEVM_SEQ_EVF_COMPONENTS, v != 0);
        break;
    case KELDEVM_SEQ_PROP_NO_STOP:
        mark = setFlag(e, KELDEVM_SEQ_EVF_NO_STOP, v != 0);
        break;
    case KELDEVM_SEQ_PROP_OPEN_ENDED:
        mark = recalc = setFlag(e, KELDEVM_SEQ_EVF_OPEN_ENDED, v != 0);
        break;
    case KELDEVM_SEQ_PROP_NO_CROSSPOINTS:
        e->noCrosspoints = v;
        break;
    case KELDEVM_SEQ_PROP_SOURCE_WORDS:
        e->sourceWords[0] = v;
        e->sourceWords[1] = q->value2;
        mark = recalc = true;
        break;
    case KELDEVM_SEQ_PROP_INGEST_ID:
        e->info.ingestId = v;
        break;
    case KELDEVM_SEQ_PROP_EMULATOR:
        e->emulatorId = v;
        break;
    case KELDEVM_SEQ_PROP_TRIGGER:
        e->trigger = v;
        break;
    case KELDEVM_SEQ_PROP_INSERT_EDIT:
        e->insertEdit = uint8_t(v);
        break;
    case KELDEVM_SEQ_PROP_EXTEND:
        if (e->info.moveId && v) {
            sendControl(e, KELDHAM_CTL_EXTEND, float(v));
            uint8_t text[64];
            STR_C2P("Sequence Duration Extended", text);
            KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, text, nullptr, int32_t(v));
        }
        break;
    case KELDEVM_SEQ_PROP_DURATION:
        mark = setFlag(e, KELDEVM_SEQ_EVF_DURATION, v != 0);
        break;
    default:
        break;
    }
    if (mark) changed(s, e);
    if (recalc) s->internal |= KELDEVM_SEQ_SF_RECALC | KELDEVM_SEQ_SF_CHANGED;
    return 1;
}

int32_t _KELDEVM_SEQ_SRV_HAM_EVT(const KELD_HAM_STATE *st)
{
    if (!st->moveId) return 0;
    for (auto &s : _KELDEVM_SEQ_SERVERS())
        for (auto &e : s.events) {
            if (e.info.moveId != st->moveId) continue;
            KELDEVM_SEQ_SRV *sp = &s;
            switch (st->code) {
            case KELDHAM_STATE_READY:
                e.info.timelinePlayerId = st->playerId;
                memcpy(e.timelinePlayerName, st->playerName, sizeof e.timelinePlayerName);
                e.movePlayerId = e.info.playerId = st->pathPlayerId;
                memcpy(e.movePlayerName, st->pathPlayerName, sizeof e.movePlayerName);
                e.info.pathSourceId = st->sourceId1;
                setStatus(sp, &e, KELDEVM_SEQ_ST_CUED, KELDEVM_SEQ_ERR_NONE);
                break;
            case KELDHAM_STATE_NO_PATH:
            case KELDHAM_STATE_FAILED:
                setStatus(sp, &e, KELDEVM_SEQ_ST_IDLE,
                          st->code == KELDHAM_STATE_NO_PATH ? KELDEVM_SEQ_ERR_PATH : KELDEVM_SEQ_ERR_DEVICE);
                _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(sp);
                break;
            case KELDHAM_STATE_PATH:
                for (auto &d : e.destinations)
                    if (d.component == st->first.component) {
                        memcpy(d.name, st->first.name, sizeof d.name);
                        d.track = st->first.track;
                        d.duration = st->first.duration;
                        memcpy(d.trim, st->first.trim, 32);
                        d.masterId = st->second.masterId;
                    }
                for (auto &d : e.destinations)
                    if (d.component != st->first.component && !d.masterId && d.containerId == st->first.containerId &&
                        !STR_COMPARE(d.fileName, st->first.fileName))
                        d.masterId = st->first.masterId;
                break;
            case KELDHAM_STATE_DISPOSED:
                e.internal |= KELDEVM_SEQ_IF_FINISHED;
                setStatus(sp, &e, KELDEVM_SEQ_ST_FINISHED, e.info.error);
                e.info.moveId = 0;
                e.info.timelinePlayerId = 0;
                if (e.recue) {
                    e.recue = 0;
                    _KELDEVM_SEQ_SRV_EVT_CUE(sp, &e);
                } else {
                    _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(sp);
                }
                break;
            case KELDHAM_STATE_STARTING:
                setStatus(sp, &e, KELDEVM_SEQ_ST_STARTING, KELDEVM_SEQ_ERR_NONE);
                break;
            case KELDHAM_STATE_WAITING:
                setStatus(sp, &e, KELDEVM_SEQ_ST_WAITING, KELDEVM_SEQ_ERR_NONE);
                _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(sp);
                break;
            case KELDHAM_STATE_ON_AIR:
                setStatus(sp, &e, KELDEVM_SEQ_ST_ON_AIR, e.info.error);
                e.internal |= KELDEVM_SEQ_IF_RECORDING;
                e.info.start = st->stamp;
                sp->internal |= KELDEVM_SEQ_SF_RECALC;
                _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(sp);
                break;
            case KELDHAM_STATE_OFF_AIR: {
                setStatus(sp, &e, KELDEVM_SEQ_ST_OFF_AIR, e.info.error);
                CPD d{};
                CPT_COMPARE(&st->stamp, &e.info.start, &d);
                e.info.recorded = d;
                break;
            }
            case KELDHAM_STATE_COMPLETED:
                setStatus(sp, &e, KELDEVM_SEQ_ST_COMPLETED, e.info.error);
                break;
            default:
                break;
            }
            return 1;
        }
    return 0;
}

void _KELDEVM_SEQ_CTL_RESET(void) { gCueNextDeadline = 0; }
