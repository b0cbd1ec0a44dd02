/*
 * xmliprop.cpp -- the property jobs (see xmliprop.h).
 */
#include "xmli/xmliprop.h"

#include <new>
#include <string>

#include "comm/xmlnav.h"
#include "content/thingprop.h"
#include "core/strings.h"
#include "xmli/xmlinode.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlires.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

constexpr uint32_t kSetOptions = 3072;
constexpr uint32_t kTextType = CP_FOURCC("TEXT");
// Limits how much of the request's value is quoted in a conversion error.
constexpr size_t kValueInTextMax = 200;

// State of one property job: what the request names, and the number of the running server job.
// propertyDone accepts an answer only when its number matches job.
struct PropertyJob {
    KELD_XMLI_SUB_PROPERTY property{};
    KELD_XMLI_SUB_OBJECT object{};
    uint32_t job = 0;   // the property job running, 0 none
};

// Releasing the job's data ends a property job still running.
void disposeJob(void *state)
{
    auto *st = static_cast<PropertyJob *>(state);
    // Without the abort, the server job would run on after its state is gone. propertyDone sets
    // job to 0 first, so a job that has answered is not aborted.
    if (st->job) KELD_COM_PROP_ABORT(st->job, 0);
    delete st;
}

const char *jobName(const KELD_XMLI_REQUEST *r) { return _KELD_XMLI_TOOLS_JOB_TO_STRING(r->jobId); }

void fail(KELD_XMLI_REQUEST *r, int32_t code, const std::string &text) { _KELD_XMLI_HANDLE_ERROR(r, code, text.c_str()); }

void answered(KELD_XMLI_REQUEST *r, PropertyJob *st, const KELD_PROP_DATA *data, bool withValue)
{
    XML_PARSER *p = _KELD_XMLI_REQUEST_XML(r);
    // The request's own element goes before the answer is written, so the reply holds a single
    // "propertyData". The values needed from it were already copied into st->property.
    if (XML_NODE *given = _KELD_XMLI_TOOLS_CHILD(r->job, "propertyData")) XML_NAVIGATE_REMOVE_ELEMENT(p, given, 1);
    KELD_XMLI_PROPERTY_ANSWER a{};
    // The ids the answer carries (a property named by its name has none in
    // the request), else the request's.
    a.linkId = data && data->linkId ? data->linkId : st->property.linkId;
    a.propertyId = data && data->propertyId ? data->propertyId : st->property.propertyId;
    if (data && data->name[0]) STR_COPY(a.name, data->name);
    else STR_COPY(a.name, st->property.name);
    a.flavor = data ? data->format : 0;
    // Points into data without copying, so data must live until the XML is written; propertyDone
    // disposes it only afterwards. Null stands for a property without a value.
    a.value = withValue && data ? data->value : nullptr;
    a.size = withValue && data ? data->size : 0;
    KELD_XMLI_FAULT fault{};
    _KELD_XMLI_TOOLS_PROPERTY_TO_XML(p, r->job, jobName(r), &a, &fault);
    if (fault.code) return fail(r, fault.code, fault.text);
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

// Takes over data and disposes it on both ways out, also when the request has ended or the answer
// belongs to another job.
void propertyDone(int32_t status, uint32_t job, KELD_PROP_DATA *data, uint32_t refcon)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(refcon);
    auto *st = r && !r->done && r->groupId == KELD_XMLI_GROUP_PROPERTY ? static_cast<PropertyJob *>(r->data.state)
                                                                      : nullptr;
    if (!st || st->job != job) {
        KELD_COM_PROP_DATA_DISPOSE(&data);
        return;
    }
    // Cleared before the request is answered or failed, because that may release the state, and
    // disposeJob would then abort a job that is already done.
    st->job = 0;
    const bool get = r->jobId == KELD_XMLI_JOB_GET_PROPERTY;
    // Each status fits one direction: VALUE and EMPTY answer a get, WRITTEN and REMOVED a set. One
    // that arrives for the other direction fails the request. EMPTY and REMOVED are successes,
    // answered without a value.
    switch (status) {
    case KELD_COM_PROP_VALUE:
    case KELD_COM_PROP_EMPTY:
        if (get) answered(r, st, data, status == KELD_COM_PROP_VALUE);
        else fail(r, KELD_XMLI_E_PROPERTY_FAILED, "Failed to set property");
        break;
    case KELD_COM_PROP_WRITTEN:
    case KELD_COM_PROP_REMOVED:
        if (!get) answered(r, st, data, status == KELD_COM_PROP_WRITTEN);
        else fail(r, KELD_XMLI_E_PROPERTY_FAILED, "Failed to get property");
        break;
    case KELD_COM_PROP_NOT_CONVERTED: {
        std::string text = "Cannot convert";
        // Only a request that gave a value has it quoted, as in: Cannot convert 'abc' to flavor:
        // followed by the flavor's name when data came along.
        if (st->property.hasValue) text += " '" + st->property.value.substr(0, kValueInTextMax) + "'";
        if (data) {
            uint8_t flavor[256] = {};
            _KELD_XMLI_TOOLS_FLAVOR_TO_STRING(data->format, flavor);
            text += " to flavor: " + STR_TEXT(flavor);
        }
        fail(r, KELD_XMLI_E_PROPERTY_CONVERT, text);
        break;
    }
    default: fail(r, KELD_XMLI_E_PROPERTY_FAILED, get ? "Failed to get property" : "Failed to set property"); break;
    }
    KELD_COM_PROP_DATA_DISPOSE(&data);
}

} // namespace

void _KELD_XMLI_JOB_PROPERTY(KELD_XMLI_REQUEST *r)
{
    auto *st = new (std::nothrow) PropertyJob;
    if (!st) return fail(r, KELD_XMLI_E_MEMORY, std::string("Unable to allocate memory for ") + jobName(r) + " data");
    r->data.state = st;
    r->data.stateDispose = disposeJob;
    KELD_XMLI_FAULT fault{};
    // The property is read before the object, so a request with both at fault reports the
    // property.
    if (!_KELD_XMLI_JOB_SUB_GET_PROPERTY(r->job, jobName(r), &st->property, &fault) ||
        !_KELD_XMLI_JOB_SUB_GET_OBJECT(r->job, jobName(r), &st->object, &fault))
        return fail(r, fault.code, fault.text);
    const KELD_XMLI_SUB_PROPERTY &p = st->property;
    // An empty name is passed as null, leaving the ids to say which property is meant.
    const uint8_t *name = p.name[0] ? p.name : nullptr;
    if (r->jobId == KELD_XMLI_JOB_GET_PROPERTY) {
        st->job = KELD_COM_PROP_GET_EXT(st->object.id, st->object.thingType, p.propertyId, name, p.linkId, propertyDone,
                                        r->id, 0);
        if (!st->job) fail(r, KELD_XMLI_E_PROPERTY_START, "Failed to start property get job");
        return;
    }
    // The size counts the closing zero byte: "abc" is sent as 4 bytes, an empty value as 1.
    st->job = KELD_COM_PROP_SET_EXT(st->object.id, st->object.thingType, p.value.c_str(), uint32_t(p.value.size() + 1),
                                    p.propertyId, name, p.linkId, propertyDone, r->id, kSetOptions, kTextType);
    // A job number of 0 means nothing was started, and it also leaves disposeJob nothing to abort.
    if (!st->job) fail(r, KELD_XMLI_E_PROPERTY_START, "Failed to start property set job");
}
