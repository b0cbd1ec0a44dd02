/*
 * bampkrun.cpp -- packager runs (bampkrun.h): the start, the clip fetch,
 * the property reads and the criteria, the four steps with their messages
 * and progress, and the step ends.
 */
#include "batch/bampkrun.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/sysmess.h"
#include "batch/bamcat.h"
#include "batch/bamcmds.h"
#include "batch/bameng.h"
#include "batch/bamexec.h"
#include "batch/bampkjob.h"
#include "batch/bampkmd.h"
#include "batch/bampkxfr.h"
#include "batch/bampkfile.h"
#include "comm/xmlparse.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"

namespace {

const char kLocation[] = "KELD BAM Packager";
constexpr uint32_t kClipThing = CP_FOURCC("clip");
constexpr uint32_t kFlav = CP_FOURCC("FLAV"), kMcon = CP_FOURCC("MCON"), kComp = CP_FOURCC("COMP");
constexpr uint32_t kText = CP_FOURCC("TEXT"), kUlong = CP_FOURCC("UL  "), kStrg = CP_FOURCC("STRG");
constexpr uint32_t kUrlMax = 1024;

// The property read being sent.
struct Sending {
    uint32_t group;
    size_t property, slot;
    bool active;
};
Sending sSending;

void debugLine(const char *text, const uint8_t *detail = nullptr, int32_t code = 0)
{
    uint8_t t[256];
    STR_C2P(text, t);
    static const uint8_t kNone[1] = {0};
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, detail ? detail : kNone, code);
}

KELDBAM_SCRIPT_RUNTIME *runOf(const KELD_BAM_PACK_GROUP *group)
{
    return group ? KELDBAM_SCRIPT_RUN_BY_ID(group->runId) : nullptr;
}

void sendStep(KELD_BAM_PACK_GROUP *group, uint32_t step)
{
    if (KELDBAM_SCRIPT_RUNTIME *run = runOf(group))
        _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_OBJECT, 0, KELD_BAM_PACK_STEP_TEXT(step), step);
}

void succeed(KELD_BAM_PACK_GROUP *group)
{
    group->success = 1;
    _KELD_BAM_PACK_GROUP_DISPOSE(group->pack, group);
}

// A value's text: within its size, to its first zero ('TEXT') or its
// length byte ('STRG').
std::string valueText(const KELD_PROP_DATA *v)
{
    if (!v || !v->value || !v->size) return "";
    const char *b = reinterpret_cast<const char *>(v->value);
    if (v->format == kStrg) return std::string(b + 1, std::min<uint32_t>(uint8_t(b[0]), v->size - 1));
    return std::string(b, strnlen(b, v->size));
}

std::string lower(std::string s)
{
    for (char &c : s) c = char(tolower(uint8_t(c)));
    return s;
}

// The decimal text of a value as an unsigned 32-bit number.
uint32_t number(const std::string &s) { return uint32_t(strtoul(s.c_str(), nullptr, 10)); }

KELD_BAM_PACK_PROPERTY *propertyNamed(KELD_BAM_PACK_GROUP *group, const uint8_t *name)
{
    for (KELD_BAM_PACK_PROPERTY &p : group->properties)
        if (lower(STR_TEXT(p.name)) == lower(STR_TEXT(name))) return &p;
    return nullptr;
}

const KELD_PROP_DATA *slotValue(KELD_BAM_PACK_GROUP *group, const uint8_t *name, uint32_t clipId)
{
    KELD_BAM_PACK_PROPERTY *p = propertyNamed(group, name);
    if (!p) return nullptr;
    for (const KELD_BAM_PACK_PROP_SLOT &s : p->slots)
        if (s.clipId == clipId) return s.found ? s.data : nullptr;
    return nullptr;
}

// Every property name the jobs' criteria test, once each.
void collectProperties(KELD_BAM_PACK_GROUP *group)
{
    for (KELD_BAM_PACK_JOB *j : group->jobs)
        for (const KELD_BAM_PACK_CRITERION &c : j->criteria) {
            if (c.kind != KELD_BAM_PACK_CRITERION_PROPERTY || propertyNamed(group, c.name)) continue;
            KELD_BAM_PACK_PROPERTY p{};
            STR_COPY_MAX(p.name, c.name, 63);
            group->properties.push_back(std::move(p));
        }
}

// A step's jobs all done: the next step.
void nextAfter(KELD_BAM_PACK_GROUP *group, uint32_t step)
{
    switch (step) {
    case KELD_BAM_PACK_STEP_MATERIALS:
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_MATERIAL_ALL, "");
        _KELD_BAM_PACK_GROUP_ENCODE_CLIPS(group);
        break;
    case KELD_BAM_PACK_STEP_RENDER:
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_ENCODE_ALL, "");
        _KELD_BAM_PACK_GROUP_CREATE_METADATA(group, 1);
        break;
    case KELD_BAM_PACK_STEP_METADATA:
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_MD_ALL, "");
        _KELD_BAM_PACK_GROUP_TRANSFER(group);
        break;
    case KELD_BAM_PACK_STEP_TRANSFER:
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_XFER_ALL, "");
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_DONE, "");
        succeed(group);
        break;
    default:
        break;
    }
}

}  // namespace

const char *KELD_BAM_PACK_STEP_TEXT(uint32_t step)
{
    static const char *const kTexts[] = {"", "Initializing", "Gathering materials", "Rendering", "Creating metadata",
                                         "Transfering files"};
    return step <= KELD_BAM_PACK_STEPS ? kTexts[step] : "";
}

void _KELD_BAM_PACK_GROUP_MESSAGE(const KELD_BAM_PACK_GROUP *group, uint32_t message, const std::string &text)
{
    uint8_t t[256];
    STR_SET_TEXT(t, text, 255);
    KELDACM_IMC_SYSTEM_MESSAGE(message, KELD_MOD_BATCH, group ? group->clientId : 0, t);
}

void _KELD_BAM_PACK_GROUP_FAIL(KELD_BAM_PACK_GROUP *group)
{
    if (!group) return;
    group->success = 0;
    _KELD_BAM_PACK_GROUP_DISPOSE(group->pack, group);
}

/* ---- the start ------------------------------------------------------------------------------- */

uint32_t KELD_BAM_PACK_CLIPS(KELDBAM_SCRIPT_RUNTIME *run, KELD_BAM_PACK_COMPLETION completion, uintptr_t refcon)
{
    if (!run || run->objects.empty() || !completion) return 0;
    char url[kUrlMax + 1] = {};
    if (run->setup.size() >= KELDBAM_SETUP_FIRST + kUrlMax)
        memcpy(url, run->setup.data() + KELDBAM_SETUP_FIRST, kUrlMax);
    KELD_BAM_PACK *pack = _KELD_BAM_PACK_FIND_BY_OBJURL(url);
    if (!pack) {
        pack = _KELD_BAM_PACK_INIT(url);
        KELD_BAM_PACK_GROUP none{};
        none.clientId = run->clientId;
        uint32_t failed = 0;
        std::string text;
        if (!pack) {
            failed = KELD_BAM_PACK_SMES_PARSE;
            text = STR_TEXT(XML_GET_LAST_ERROR_STRING());
        } else if (!KELD_BAM_CURS_IS_OPEN(kFlav)) failed = KELD_BAM_PACK_SMES_NO_FLAVOUR_CURSOR;
        else if (!KELD_BAM_CURS_IS_OPEN(kMcon)) failed = KELD_BAM_PACK_SMES_NO_CONTAINER_CURSOR;
        else if (!KELD_BAM_CURS_IS_OPEN(kComp)) failed = KELD_BAM_PACK_SMES_NO_COMPONENT_CURSOR;
        else if (!KELD_BAM_PACK_PROXY_INIT()) failed = KELD_BAM_PACK_SMES_NO_PROXY_CURSOR;
        else if (!KELD_BAM_PACK_MD_INIT()) failed = KELD_BAM_PACK_SMES_NO_MD_ENGINE;
        if (failed) {
            _KELD_BAM_PACK_GROUP_MESSAGE(&none, failed, text);
            if (pack) KELD_BAM_PACK_DISPOSE(pack->url, 0);
            return 0;
        }
    }
    {
        KELD_BAM_PACK_GROUP none{};
        none.clientId = run->clientId;
        if (!_KELD_BAM_PACK_IS_ACTIVE(pack)) {
            _KELD_BAM_PACK_GROUP_MESSAGE(&none, KELD_BAM_PACK_SMES_INACTIVE, "");
            return 0;
        }
        if (_KELD_BAM_PACK_IS_EMPTY(pack)) {
            _KELD_BAM_PACK_GROUP_MESSAGE(&none, KELD_BAM_PACK_SMES_EMPTY, "");
            return 0;
        }
    }
    KELD_BAM_PACK_GROUP *group = _KELD_BAM_PACK_GROUP_ADD(pack, run->runtimeId, run->objects.data(),
                                                          uint32_t(run->objects.size()), run->clientId, completion,
                                                          refcon);
    if (!group) {
        debugLine("Packager: Failed to create group", nullptr, -1);
        return 0;
    }
    if (!_KELD_BAM_PACK_GROUP_ADD_JOBS(pack, group)) {
        _KELD_BAM_PACK_GROUP_DISPOSE(pack, group);
        return 0;
    }
    const uint32_t id = group->id;
    sendStep(group, KELD_BAM_PACK_STEP_INIT);
    group->busy = 1;
    group->started = 1;
    if (!NTM_CURS_FETCH_BY_ID(group->clips, group->clipIds.data(), uint32_t(group->clipIds.size()), 0, 0)) {
        CP_CORE_ERRORC("[PACK] The packager's clips could not be fetched", -1, kLocation);
        // Not started after all: the script hears of it from the result.
        if (KELD_BAM_PACK_GROUP *g = _KELD_BAM_PACK_GROUP_FIND_BY_ID(id)) {
            g->busy = 0;
            g->started = 0;
            _KELD_BAM_PACK_GROUP_DISPOSE(g->pack, g);
        }
        return 0;
    }
    return id;
}

/* ---- clips and properties -------------------------------------------------------------------- */

int32_t _KELD_BAM_PACK_GROUP_CLIP_CURS_HOOK(NTM_CURS *cursor, int32_t message, void *, uintptr_t groupId)
{
    if (message != NTM_CURS_MSG_QUERY_DONE) return 0;
    KELD_BAM_PACK_GROUP *group = _KELD_BAM_PACK_GROUP_FIND_BY_ID(uint32_t(groupId));
    if (!group || group->clips != cursor || !group->busy) return 0;
    group->busy = 0;
    if (group->disposePending) {
        _KELD_BAM_PACK_GROUP_DISPOSE(nullptr, group);
        return 0;
    }
    const uint32_t count = NTM_CURS_RECORD_COUNT(cursor, 0);
    if (count != group->clipIds.size()) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_CLIPS_NOT_FOUND, "");
        _KELD_BAM_PACK_GROUP_FAIL(group);
        return 0;
    }
    try {
        collectProperties(group);
        for (KELD_BAM_PACK_PROPERTY &p : group->properties)
            for (uint32_t i = 0; i < count; i++) p.slots.push_back({NTM_CURS_RECORD_GET_ID(cursor, 0, i), 0, 0, nullptr});
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("[PACK] No memory for the packager's properties", -1, kLocation);
        _KELD_BAM_PACK_GROUP_FAIL(group);
        return 0;
    }
    if (group->properties.empty()) {
        _KELD_BAM_PACK_GROUP_ASSIGN_CLIPS(group);
        return 0;
    }
    const uint32_t id = group->id;
    group->busy = 1;
    group->propertiesOutstanding = uint32_t(group->properties.size()) * count;
    for (size_t p = 0; p < group->properties.size(); p++)
        for (uint32_t i = 0; i < count; i++) {
            KELD_BAM_PACK_GROUP *g = _KELD_BAM_PACK_GROUP_FIND_BY_ID(id);
            if (!g || p >= g->properties.size() || i >= g->properties[p].slots.size()) return 0;
            // An answer given while the request is sent belongs to this slot.
            sSending = {id, p, i, true};
            const uint32_t request = KELD_COM_PROP_GET_EXT(g->properties[p].slots[i].clipId, kClipThing, 0,
                                                           g->properties[p].name, 0,
                                                           _KELD_BAM_PACK_PROPERTY_GET_COMPLETION_HOOK, id, 0);
            const bool answered = !sSending.active;
            sSending = {};
            g = _KELD_BAM_PACK_GROUP_FIND_BY_ID(id);
            if (!g) return 0;
            if (answered) continue;
            if (request) g->properties[p].slots[i].requestId = request;
            // Not sent: counts as a property the clip lacks.
            else _KELD_BAM_PACK_PROPERTY_GET_COMPLETION_HOOK(KELD_COM_PROP_EMPTY, 0, nullptr, id);
        }
    return 0;
}

void _KELD_BAM_PACK_PROPERTY_GET_COMPLETION_HOOK(int32_t status, uint32_t request, KELD_PROP_DATA *data,
                                                 uint32_t groupId)
{
    KELD_BAM_PACK_GROUP *group = _KELD_BAM_PACK_GROUP_FIND_BY_ID(groupId);
    if (!group || !group->propertiesOutstanding || status == KELD_COM_PROP_DONE) {
        if (data) KELD_COM_PROP_DATA_DISPOSE(&data);
        return;
    }
    // A failed read counts as a value the clip lacks: the run goes on.
    KELD_BAM_PACK_PROP_SLOT *slot = nullptr;
    if (request)
        for (KELD_BAM_PACK_PROPERTY &p : group->properties)
            for (KELD_BAM_PACK_PROP_SLOT &s : p.slots)
                if (s.requestId == request) slot = &s;
    if (!slot && sSending.active && sSending.group == groupId && sSending.property < group->properties.size() &&
        sSending.slot < group->properties[sSending.property].slots.size()) {
        slot = &group->properties[sSending.property].slots[sSending.slot];
        sSending.active = false;
    }
    if (slot) {
        slot->requestId = 0;
        slot->found = status == KELD_COM_PROP_VALUE;
        if (slot->data) KELD_COM_PROP_DATA_DISPOSE(&slot->data);
        slot->data = slot->found ? data : nullptr;
        if (!slot->found && data) KELD_COM_PROP_DATA_DISPOSE(&data);
    } else if (data) {
        KELD_COM_PROP_DATA_DISPOSE(&data);
    }
    if (--group->propertiesOutstanding) return;
    group->busy = 0;
    if (group->disposePending) _KELD_BAM_PACK_GROUP_DISPOSE(nullptr, group);
    else _KELD_BAM_PACK_GROUP_ASSIGN_CLIPS(group);
}

/* ---- criteria -------------------------------------------------------------------------------- */

int32_t _KELD_BAM_PACK_CRITERION_TEST(const KELD_BAM_PACK_CRITERION *c, const KELD_PROP_DATA *v)
{
    if (!c || c->values.empty() || !v || !v->value || !v->size) return 0;
    const uint32_t type = v->format;
    if (type != kText && type != kUlong && type != kStrg) return 0;
    std::vector<std::string> values;
    for (const std::vector<uint8_t> &x : c->values) values.push_back(STR_TEXT(x.data()));
    if (type == kUlong) {
        if (v->size < 4) return 0;
        uint32_t have = 0;
        memcpy(&have, v->value, 4);
        switch (c->op) {
        case KELD_BAM_PACK_OP_EQUALS:
            return std::any_of(values.begin(), values.end(), [&](const std::string &s) { return number(s) == have; });
        case KELD_BAM_PACK_OP_NOT: return number(values[0]) != have;
        case KELD_BAM_PACK_OP_LESS: return have < number(values[0]);
        case KELD_BAM_PACK_OP_GREATER: return have > number(values[0]);
        default: return 0;
        }
    }
    const std::string have = lower(valueText(v));
    switch (c->op) {
    case KELD_BAM_PACK_OP_EQUALS:
        return std::any_of(values.begin(), values.end(), [&](const std::string &s) { return lower(s) == have; });
    case KELD_BAM_PACK_OP_NOT: return lower(values[0]) != have;
    case KELD_BAM_PACK_OP_LESS: return have < lower(values[0]);
    case KELD_BAM_PACK_OP_GREATER: return have > lower(values[0]);
    case KELD_BAM_PACK_OP_CONTAINS:
        // A 'TEXT' value contains as a 'STRG' one does.
        return std::any_of(values.begin(), values.end(),
                           [&](const std::string &s) { return have.find(lower(s)) != std::string::npos; });
    default: return 0;
    }
}

void _KELD_BAM_PACK_JOB_ADD_CLIPS(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, const uint32_t *clipIds,
                                  uint32_t count)
{
    if (!group || !job || !clipIds) return;
    for (uint32_t i = 0; i < count; i++) {
        const bool all = std::all_of(job->criteria.begin(), job->criteria.end(), [&](const KELD_BAM_PACK_CRITERION &c) {
            return _KELD_BAM_PACK_CRITERION_TEST(&c, slotValue(group, c.name, clipIds[i])) != 0;
        });
        if (all) job->clips.push_back(clipIds[i]);
    }
}

/* ---- steps ----------------------------------------------------------------------------------- */

void _KELD_BAM_PACK_GROUP_ASSIGN_CLIPS(KELD_BAM_PACK_GROUP *group)
{
    if (!group) return;
    const std::vector<KELD_BAM_PACK_JOB *> jobs = group->jobs;
    for (KELD_BAM_PACK_JOB *j : jobs) {
        try {
            _KELD_BAM_PACK_JOB_ADD_CLIPS(group, j, group->clipIds.data(), uint32_t(group->clipIds.size()));
        } catch (const std::bad_alloc &) {
            CP_CORE_ERRORC("[PACK] No memory for a target's clips", -1, kLocation);
            _KELD_BAM_PACK_GROUP_FAIL(group);
            return;
        }
        if (!j->clips.empty()) continue;
        debugLine("Packager: Skipping target because none of the clips meet it's criteria", j->targetName);
        _KELD_BAM_PACK_JOB_DISPOSE(group, j);
    }
    if (group->jobs.empty()) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_NOTHING_MET, "");
        succeed(group);
        return;
    }
    sendStep(group, KELD_BAM_PACK_STEP_MATERIALS);
    const uint32_t id = group->id;
    uint32_t started = 0;
    group->starting = 1;
    const std::vector<KELD_BAM_PACK_JOB *> left = group->jobs;
    for (KELD_BAM_PACK_JOB *j : left) {
        if (j->materials.empty()) continue;
        uint8_t text[256] = {};
        // Counted first: an answer during the start may end the job's step.
        group->materialJobs++;
        started++;
        const int32_t ok = _KELD_BAM_PACK_JOB_EXPORT_MATERIAL(group, j, text);
        if (!(group = _KELD_BAM_PACK_GROUP_FIND_BY_ID(id))) return;
        if (!ok) {
            _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_MATERIALS_NOT_STARTED, STR_TEXT(text));
            _KELD_BAM_PACK_GROUP_FAIL(group);
            return;
        }
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_MATERIALS_STARTED, STR_TEXT(text));
    }
    group->starting = 0;
    if (!started) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_NO_MATERIALS, "");
        _KELD_BAM_PACK_GROUP_ENCODE_CLIPS(group);
    } else if (group->materialJobs == 0) {
        nextAfter(group, KELD_BAM_PACK_STEP_MATERIALS);
    }
}

void _KELD_BAM_PACK_GROUP_ENCODE_CLIPS(KELD_BAM_PACK_GROUP *group)
{
    if (!group) return;
    sendStep(group, KELD_BAM_PACK_STEP_RENDER);
    const uint32_t id = group->id;
    uint32_t started = 0;
    group->starting = 1;
    const std::vector<KELD_BAM_PACK_JOB *> jobs = group->jobs;
    for (KELD_BAM_PACK_JOB *j : jobs) {
        if (j->encodes.empty()) continue;
        uint8_t text[256] = {};
        group->encodeJobs++;
        started++;
        const uint32_t n = _KELD_BAM_PACK_JOB_ENCODE_CLIPS(group, j, text);
        if (!(group = _KELD_BAM_PACK_GROUP_FIND_BY_ID(id))) return;
        if (!n) {
            _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_ENCODE_NOT_STARTED, STR_TEXT(text));
            _KELD_BAM_PACK_GROUP_FAIL(group);
            return;
        }
        group->encodeRequests += n;
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_ENCODE_STARTED, STR_TEXT(text));
    }
    group->starting = 0;
    if (!started) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_NO_ENCODE, "");
        _KELD_BAM_PACK_GROUP_CREATE_METADATA(group, 0);
    } else if (group->encodeJobs == 0) {
        nextAfter(group, KELD_BAM_PACK_STEP_RENDER);
    }
}

void _KELD_BAM_PACK_GROUP_CREATE_METADATA(KELD_BAM_PACK_GROUP *group, int32_t afterEncoding)
{
    if (!group) return;
    const int32_t delay = gKELD_BAM_PACK_PREFS.materialSyncDelay;
    if (afterEncoding && delay > 0) {
        CPD wait{};
        wait.hours = uint8_t(delay / 3600);
        wait.minutes = uint8_t(delay / 60 % 60);
        wait.seconds = uint8_t(delay % 60);
        CP_ASYNC_REC *rec = nullptr;
        if (CP_ASYNC_NEW_DELAY(&rec, 0, &wait, _KELD_BAM_PACK_GROUP_CREATE_METADATA_DELAY_COMPLETION, group->id)) {
            debugLine("Packager: Material sync delay set");
            return;
        }
        debugLine("Packager: Failed to set material sync delay, continuing... ", nullptr, -1);
    }
    _KELD_BAM_PACK_GROUP_CREATE_METADATA_DELAY_COMPLETION(0, group->id);
}

int32_t _KELD_BAM_PACK_GROUP_CREATE_METADATA_DELAY_COMPLETION(int32_t result, uintptr_t groupId)
{
    KELD_BAM_PACK_GROUP *group = _KELD_BAM_PACK_GROUP_FIND_BY_ID(uint32_t(groupId));
    if (result == CP_ASYNC_ABORTED || !group || !group->pack) return 0;
    sendStep(group, KELD_BAM_PACK_STEP_METADATA);
    const uint32_t id = group->id;
    uint32_t started = 0;
    group->starting = 1;
    const std::vector<KELD_BAM_PACK_JOB *> jobs = group->jobs;
    for (KELD_BAM_PACK_JOB *j : jobs) {
        if (j->metadata.empty()) continue;
        uint8_t text[256] = {};
        group->metadataJobs++;
        started++;
        const int32_t ok = _KELD_BAM_PACK_JOB_METADATA_CREATE(group, j, text);
        if (!(group = _KELD_BAM_PACK_GROUP_FIND_BY_ID(id))) return 0;
        if (!ok) {
            _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_MD_FAILED, STR_TEXT(text));
            _KELD_BAM_PACK_GROUP_FAIL(group);
            return 0;
        }
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_MD_STARTED, STR_TEXT(text));
    }
    group->starting = 0;
    if (!started) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_NO_MD, "");
        _KELD_BAM_PACK_GROUP_TRANSFER(group);
    } else if (group->metadataJobs == 0) {
        nextAfter(group, KELD_BAM_PACK_STEP_METADATA);
    }
    return 0;
}

void _KELD_BAM_PACK_GROUP_TRANSFER(KELD_BAM_PACK_GROUP *group)
{
    if (!group) return;
    sendStep(group, KELD_BAM_PACK_STEP_TRANSFER);
    const uint32_t id = group->id;
    uint32_t started = 0;
    group->starting = 1;
    const std::vector<KELD_BAM_PACK_JOB *> jobs = group->jobs;
    for (KELD_BAM_PACK_JOB *j : jobs) {
        if (!_KELD_BAM_PACK_JOB_TRANSFER_IS_QUEUED(j)) continue;
        uint8_t text[256] = {};
        group->transferJobs++;
        started++;
        const uint32_t n = _KELD_BAM_PACK_JOB_TRANSFER(group, j, text);
        if (!(group = _KELD_BAM_PACK_GROUP_FIND_BY_ID(id))) return;
        if (!n) {
            _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_XFER_FAILED, STR_TEXT(text));
            _KELD_BAM_PACK_GROUP_FAIL(group);
            return;
        }
        group->transferRequests += n;
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_XFER_STARTED, STR_TEXT(text));
    }
    group->starting = 0;
    if (!started) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_NO_XFER, "");
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_DONE, "");
        succeed(group);
    } else if (group->transferJobs == 0) {
        nextAfter(group, KELD_BAM_PACK_STEP_TRANSFER);
    }
}

void _KELD_BAM_PACK_GROUP_JOB_STEP_DONE(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, uint32_t step)
{
    if (!group || !job) return;
    uint32_t *counter = nullptr;
    uint32_t message = 0;
    switch (step) {
    case KELD_BAM_PACK_STEP_MATERIALS:
        counter = &group->materialJobs;
        message = KELD_BAM_PACK_SMES_MATERIAL_TARGET;
        break;
    case KELD_BAM_PACK_STEP_RENDER:
        counter = &group->encodeJobs;
        message = KELD_BAM_PACK_SMES_ENCODE_TARGET;
        break;
    case KELD_BAM_PACK_STEP_METADATA:
        counter = &group->metadataJobs;
        message = KELD_BAM_PACK_SMES_MD_TARGET;
        break;
    case KELD_BAM_PACK_STEP_TRANSFER:
        counter = &group->transferJobs;
        message = KELD_BAM_PACK_SMES_XFER_TARGET;
        break;
    default:
        return;
    }
    _KELD_BAM_PACK_GROUP_MESSAGE(group, message, STR_TEXT(job->targetName));
    if (*counter && --*counter == 0 && !group->starting) nextAfter(group, step);
}

/* ---- progress -------------------------------------------------------------------------------- */

void _KELD_BAM_PACK_GROUP_SEND_PROGRESS(KELD_BAM_PACK_GROUP *group, uint32_t kind)
{
    KELDBAM_SCRIPT_RUNTIME *run = runOf(group);
    if (!run) return;
    uint32_t value = 0, done = 0, count = 0;
    std::string text;
    if (kind == KELD_BAM_PACK_GROUP_PROGRESS_ENCODE) {
        for (const KELD_BAM_PACK_JOB *j : group->jobs)
            for (const KELD_BAM_PACK_ENCODE_ENTRY &e : j->encodeEntries) {
                value += e.percent;
                done += e.percent >= 100;
            }
        count = group->encodeRequests;
        text = "Rendered ";
    } else if (kind == KELD_BAM_PACK_GROUP_PROGRESS_TRANSFER) {
        for (const KELD_BAM_PACK_JOB *j : group->jobs)
            for (const KELD_BAM_PACK_DEST &d : j->transfers)
                for (const KELD_BAM_PACK_FILE_ENTRY &f : d.files) {
                    value += f.percent;
                    done += f.percent >= 100;
                }
        count = group->transferRequests;
        text = "Transferred ";
    } else {
        return;
    }
    text += std::to_string(done) + "/" + std::to_string(count);
    _KELDBAM_SCRIPT_SEND_PROGRESS(run, value, count * 100, text.c_str());
}
