/*
 * bamsetp.cpp -- the 'SET Properties' command (bamsetp.h).
 */
#include "batch/bamsetp.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/appl.h"
#include "app/propform.h"
#include "app/sysmess.h"
#include "batch/bamexec.h"
#include "batch/bamstr.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/resources.h"
#include "core/strings.h"

// Runs the command as a chain of asynchronous requests, held together by a record in this vector
// and its id. KELD_BAM_SET_PROP_EXECUTE opens the form, the form's hook defers to loaded, and
// handleList turns the items, object by object, into removals, parser jobs, reads and writes. The
// answers arrive in parsed, getDone and setDone, which look the record up by id and drop out when
// it has gone. The pending count decides the end: when settled brings it to zero the command is
// done, while a failure finishes it at once.
std::vector<KELD_BAM_SET_PROP *> gKELD_BAM_SET_PROP;
uint32_t gKELD_BAM_SET_PROP_IDs;

namespace {

constexpr int16_t kStrings = 3317;
const char kVersion[] = "V 1.2.3";
constexpr uint32_t kText = CP_FOURCC("TEXT"), kStrg = CP_FOURCC("STRG"), kDay = CP_FOURCC("CPT "),
                   kStamp = CP_FOURCC("CPTT");

void debug(const char *text, int32_t code, const char *detail = nullptr)
{
    uint8_t t[256], d[256];
    STR_C2P(text, t);
    if (detail) STR_C2P(detail, d);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, detail ? d : nullptr, code);
}

KELD_BAM_SET_PROP *byId(uint32_t id)
{
    for (KELD_BAM_SET_PROP *r : gKELD_BAM_SET_PROP)
        if (r->id == id) return r;
    return nullptr;
}

void dispose(KELD_BAM_SET_PROP *r)
{
    // Off the list first: from here byId no longer finds the record, so a callback that arrives
    // during or after the closing below has nothing to work on.
    gKELD_BAM_SET_PROP.erase(std::remove(gKELD_BAM_SET_PROP.begin(), gKELD_BAM_SET_PROP.end(), r),
                             gKELD_BAM_SET_PROP.end());
    if (r->form) KELD_REM_PROP_FORM_CLOSE(r->form);
    if (r->parser) KELD_BAM_STR_PARSER_DISPOSE(r->parser);
    for (KELD_BAM_SET_PROP_JOB *j : r->jobs) delete j;
    delete r;
}

// The command's end: logged, told once, the record gone.
void finish(KELD_BAM_SET_PROP *r, const char *error = nullptr, int32_t code = 0)
{
    if (error) debug("SET Properties: Error", code, error);
    else debug("SET Properties: Done", 0);
    // Copied out because dispose deletes the record. The callback comes last, when the command is
    // already off the list, and nothing here touches r after it.
    const KELD_BAM_SET_PROP_DONE done = r->done;
    const uintptr_t reference = r->reference;
    dispose(r);
    if (done) done(error ? -1 : 0, reference);
}

void progress(KELD_BAM_SET_PROP *r)
{
    CPT now;
    CPT_GET(&now);
    if (!CPT_AFTER(&now, &r->nextProgress)) return;
    r->nextProgress = now;
    CPT_ADD_FRAMES(&r->nextProgress, KELD_BAM_SET_PROP_PROGRESS_FRAMES);
    _KELDBAM_SCRIPT_SEND_PROGRESS(r->run, r->finished, r->started, nullptr);
}

void started(KELD_BAM_SET_PROP *r, uint32_t n = 1)
{
    r->started += n;
    progress(r);
}

void answered(KELD_BAM_SET_PROP *r)
{
    r->finished++;
    progress(r);
}

void setDone(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t reference);
void getDone(int32_t status, uint32_t job, KELD_PROP_DATA *value, uint32_t reference);

bool sendSet(KELD_BAM_SET_PROP *r, uint32_t object, uint32_t kind, uint32_t property, const void *value,
             uint32_t size, uint32_t dataType)
{
    // Counted before the request is made, so that an answer arriving from within the call finds it
    // in pending and cannot end the command too early.
    r->pending++;
    return KELD_COM_PROP_SET_EXT(object, kind, value, size, property, nullptr, 0, setDone, r->id, 0, dataType) != 0;
}

// A job's value written: 'STRG' length-prefixed, 'TEXT' with its zero.
bool writeJob(KELD_BAM_SET_PROP *r, const KELD_BAM_SET_PROP_JOB *j)
{
    std::vector<uint8_t> v = j->data;
    if (j->dataType == kStrg) {
        // The job's data is a zero-terminated text here, while a 'STRG' value needs its length in
        // front: AB with its zero becomes 2, A, B. Text past 255 characters is cut, as the length
        // has one byte.
        const size_t n = std::min<size_t>(strnlen(reinterpret_cast<const char *>(v.data()), v.size()), 255);
        std::vector<uint8_t> p(n + 1);
        p[0] = uint8_t(n);
        memcpy(p.data() + 1, v.data(), n);
        v = std::move(p);
    }
    return sendSet(r, j->objectId, j->thingType, j->property, v.data(), uint32_t(v.size()), j->dataType);
}

bool sendGet(KELD_BAM_SET_PROP *r, KELD_BAM_SET_PROP_JOB *j)
{
    r->pending++;
    j->propJob = KELD_COM_PROP_GET_EXT(j->objectId, j->thingType, j->property, nullptr, 0, getDone, r->id, 0);
    return j->propJob != 0;
}

// One request less: the end when none is left.
void settled(KELD_BAM_SET_PROP *r)
{
    // Callers send any follow-up request before they come here; otherwise the count could reach
    // zero between the two and end the command with a write still open.
    if (r->pending) r->pending--;
    if (!r->pending) finish(r);
    else answered(r);
}

void setDone(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t reference)
{
    // Released before the record is looked up, so that an answer to a command that has already
    // ended still frees its value.
    KELD_COM_PROP_DATA_DISPOSE(&value);
    KELD_BAM_SET_PROP *r = byId(reference);
    if (!r) return;
    if (status == KELD_COM_PROP_FAILED) finish(r, "Failed to set/delete property", -6);
    else if (status == KELD_COM_PROP_WRITTEN || status == KELD_COM_PROP_REMOVED) settled(r);
}

void getDone(int32_t status, uint32_t job, KELD_PROP_DATA *value, uint32_t reference)
{
    KELD_COM_PROP_DATA_DISPOSE(&value);
    KELD_BAM_SET_PROP *r = byId(reference);
    if (!r) return;
    if (status == KELD_COM_PROP_FAILED) {
        finish(r, "Failed to get property", -12);
    } else if (status == KELD_COM_PROP_VALUE) {
        settled(r);
    } else if (status == KELD_COM_PROP_EMPTY) {
        const auto it = std::find_if(r->jobs.begin(), r->jobs.end(),
                                     [&](const KELD_BAM_SET_PROP_JOB *j) { return j->propJob == job; });
        if (it == r->jobs.end()) return;
        const uint32_t id = r->id;
        if (!writeJob(r, *it)) {
            finish(r, "Failed to set property", -13);
            return;
        }
        if ((r = byId(id))) settled(r);   // the read is answered; the write counts on
    }
}

void parsed(uint32_t, uint32_t parserJob, int32_t, int32_t, const char *text, uintptr_t reference)
{
    KELD_BAM_SET_PROP *r = byId(uint32_t(reference));
    if (!r) return;
    const auto it = std::find_if(r->jobs.begin(), r->jobs.end(),
                                 [&](const KELD_BAM_SET_PROP_JOB *j) { return j->parserJob == parserJob; });
    if (it == r->jobs.end()) return;
    KELD_BAM_SET_PROP_JOB *j = *it;
    answered(r);
    // The parser gives a null text for an empty result, and hasData keeps that apart from a value.
    // The copy below includes the closing zero, because writeJob sends a 'TEXT' value with it.
    j->hasData = text != nullptr;
    if (text) j->data.assign(text, text + strlen(text) + 1);
    else j->data.clear();
    const bool ifEmpty = j->flags & KELD_BAM_SET_PROP_F_IF_EMPTY;
    const uint32_t id = r->id;
    if (!j->hasData && !ifEmpty) {
        if (!sendSet(r, j->objectId, j->thingType, j->property, nullptr, 0, 0))
            return finish(r, "Failed to delete property", -9);
    } else if (!j->hasData) {
        return settled(r);   // nothing to write where a value may stand
    } else if (!ifEmpty) {
        if (!writeJob(r, j)) return finish(r, "Failed to set property", -10);
    } else if (!sendGet(r, j)) {
        return finish(r, "Failed to get property", -11);
    }
    if ((r = byId(id))) settled(r);   // the parser job's own count
}

std::string textOf(const KELD_PROP_DATA *v)
{
    if (!v->value || !v->size) return {};
    // The first byte is the length, but no more is taken than the bytes that follow it: a length
    // of 10 in a value of 5 bytes gives 4 characters.
    if (v->format == kStrg) return std::string(reinterpret_cast<const char *>(v->value + 1), std::min<uint32_t>(v->value[0], v->size - 1));
    return std::string(reinterpret_cast<const char *>(v->value), strnlen(reinterpret_cast<const char *>(v->value), v->size));
}

// Every item for every object; false when the command finished.
bool handleList(uint32_t id, const uint32_t *list, uint32_t count)
{
    // One moment for the whole list, so that the date items of all objects are moved from the same
    // now, even when the handling runs past midnight.
    CPT now;
    CPT_GET(&now);
    for (uint32_t p = 0; p < count; p++) {
        KELD_BAM_SET_PROP *r = byId(id);
        if (!r) return false;
        uint32_t flags = 0, itemRecord = 0;
        const KELD_PROP_DATA *item = KELD_REM_PROP_FORM_PROPERTY_GET(r->form, list[p], nullptr, &flags, &itemRecord,
                                                                     nullptr, nullptr);
        // An item with a record but no value is let through, as it can still carry the remove
        // flag. Without that flag it is skipped for each object below.
        if (!item && !itemRecord) {
            finish(r, "Failed to get form property item", -3);
            return false;
        }
        const uint32_t type = item ? item->format : 0;
        for (size_t o = 0; o < r->objects.size() && (r = byId(id)); o++) {
            const KELD_BAM_SET_PROP_OBJECT obj = r->objects[o];
            if (flags & KELD_BAM_SET_PROP_F_DELETE) {
                started(r);
                if (!sendSet(r, obj.id, obj.kind, list[p], nullptr, 0, 0)) {
                    finish(r, "Failed to delete property", -4);
                    return false;
                }
                continue;
            }
            if (!item || !item->value || !item->size) continue;   // no value: nothing to write
            auto *j = new (std::nothrow) KELD_BAM_SET_PROP_JOB{flags, type, list[p], obj.id, obj.kind, 0, 0, {}, 0};
            if (!j) {
                finish(r, "Failed to create memory for property job", type == kText || type == kStrg ? -8 : -15);
                return false;
            }
            r->jobs.push_back(j);
            if (type == kText || type == kStrg) {
                started(r, 2);
                r->pending++;
                const std::string t = textOf(item);
                // Macros are resolved per object, so one item may give each object a different
                // text. The parser answers through a deferred call, so parserJob is stored before
                // parsed searches for it.
                j->parserJob = KELD_BAM_STR_PARSER_JOB_ADD(r->parser, obj.id, obj.kind, t.c_str(), parsed, r->id);
                if (!j->parserJob) {
                    finish(r, "Failed to add string parser job", -18);
                    return false;
                }
                continue;
            }
            j->data.assign(item->value, item->value + item->size);
            j->hasData = 1;
            _KELD_BAM_SET_PROP_CALC_DATE_TIME_OFFSET(flags, type, &now, &j->data);
            started(r);
            if (!(flags & KELD_BAM_SET_PROP_F_IF_EMPTY)) {
                if (!writeJob(r, j)) {
                    finish(r, "Failed to set property", -5);
                    return false;
                }
            } else if (!sendGet(r, j)) {
                finish(r, "Failed to get property", -14);
                return false;
            }
        }
    }
    if (KELD_BAM_SET_PROP *r = byId(id)) settled(r);   // the list's own count
    return true;
}

// The form loaded (from the form's hook, later): its items handled.
void loaded(uintptr_t id, uintptr_t, uintptr_t, uintptr_t)
{
    KELD_BAM_SET_PROP *r = byId(uint32_t(id));
    if (!r) return;
    uint32_t *list = nullptr, count = 0;
    if (!KELD_REM_PROP_FORM_PROPERTY_LIST_GET(r->form, &list, &count)) return finish(r, "Failed to get form property list", -2);
    if (!count) {
        MEM_DISPOSE_PTR(&list);
        return finish(r);
    }
    r->parser = KELD_BAM_STR_PARSER_NEW(r->run, KELD_BAM_STR_KIND_SET_PROPS);
    if (!r->parser) {
        MEM_DISPOSE_PTR(&list);
        return finish(r, "Failed to create string parser object", -17);
    }
    r->pending++;   // held while the list is handled: early answers do not end it
    // Given the id and not used through r afterwards, because the record may be deleted on the
    // way; after the call only the list is touched.
    handleList(r->id, list, count);
    MEM_DISPOSE_PTR(&list);
}

// Only the end of loading matters, and only while the command lives. The work is put off to
// loaded, by which time KELD_BAM_SET_PROP_EXECUTE has stored the form's id that loaded needs.
int32_t formHook(uint32_t, int32_t msg, void *, void *, uintptr_t id)
{
    if (msg == KELD_PF_MSG_LOAD_END && byId(uint32_t(id)) &&
        !CP_ASYNC_NEW_DEFERRED_CALLBACK(0, id, 0, 0, 0, loaded))
        finish(byId(uint32_t(id)), "SET Properties: Failed to initialize", -1);
    return 0;
}

}  // namespace

void KELD_BAM_SET_PROP_INIT(void)
{
    uint8_t t[256] = {};
    GET_IND_STRING(t, kStrings, 1);
    debug(STR_TEXT(t).c_str(), 0, kVersion);
}

void _KELD_BAM_SET_PROP_CALC_DATE_TIME_OFFSET(uint32_t flags, uint32_t dataType, const CPT *now,
                                              std::vector<uint8_t> *value)
{
    const bool before = flags & KELD_BAM_SET_PROP_F_BEFORE, after = flags & KELD_BAM_SET_PROP_F_AFTER;
    // Without a before or after flag the value stays as it is; when both are set, before wins.
    if (!now || !value || (!before && !after)) return;
    if (dataType == kDay && value->size() >= 4) {
        uint32_t days;
        memcpy(&days, value->data(), 4);
        // The value is a number of days and becomes a day: with today at 1000, a value of 3 gives
        // 997 before and 1003 after.
        const int32_t day = before ? now->day - int32_t(days) : now->day + int32_t(days);
        memcpy(value->data(), &day, 4);
    } else if (dataType == kStamp && value->size() >= sizeof(CPT)) {
        CPT v;
        memcpy(&v, value->data(), sizeof v);
        // Only the item's day number is used; the time of day comes from now.
        CPT t = *now;
        t.day = before ? now->day - v.day : now->day + v.day;
        memcpy(value->data(), &t, sizeof t);
    }
}

int32_t KELD_BAM_SET_PROP_EXECUTE(KELDBAM_SCRIPT_RUNTIME *run, const KELD_BAM_SET_PROP_OBJECT *objects, uint32_t n,
                                  KELD_BAM_SET_PROP_DONE done, uintptr_t reference)
{
    if (!run || !objects || !n || !done || run->setup.size() < KELD_BAM_SET_PROP_STEP + 4) return 0;
    const uint32_t formRecord = CORE_GET_BE32(&run->setup[KELD_BAM_SET_PROP_FORM]);
    const uint32_t step = CORE_GET_BE32(&run->setup[KELD_BAM_SET_PROP_STEP]);
    if (!step) return 0;
    auto *r = new (std::nothrow) KELD_BAM_SET_PROP{};
    if (!r) return 0;
    r->id = ++gKELD_BAM_SET_PROP_IDs;
    r->run = run;
    r->objects.assign(objects, objects + n);
    r->done = done;
    r->reference = reference;
    CPT_GET(&r->nextProgress);
    // Listed before the form is opened, since the hook finds the record through byId and may be
    // called during the opening.
    gKELD_BAM_SET_PROP.push_back(r);
    r->form = KELD_REM_PROP_FORM_OPEN(formRecord, step, KELD_BAM_SET_PROP_THING, 0, 0, formHook, r->id);
    if (!r->form) {
        debug("SET Properties: Failed to initialize", -1);
        r->done = nullptr;
        dispose(r);
        return 0;
    }
    return 1;
}

// Drops the records without calling done; answers still on their way find no record.
void _KELD_BAM_SET_PROP_RESET(void)
{
    while (!gKELD_BAM_SET_PROP.empty()) dispose(gKELD_BAM_SET_PROP.back());
}
