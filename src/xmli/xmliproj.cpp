/*
 * xmliproj.cpp -- the project jobs (see xmliproj.h).
 */
#include "xmli/xmliproj.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "comm/xmlnav.h"
#include "content/binitems.h"
#include "content/binlist.h"
#include "content/project.h"
#include "content/projreq.h"
#include "core/strings.h"
#include "xmli/xmlicache.h"
#include "xmli/xmlinode.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlires.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

// Bit of each bin type in the project object's mask ('bin0' bit 0 ... 'bin4' bit 4).
constexpr uint32_t kBinTypes[] = {KELD_BIN_ROOT, KELD_BIN_STANDARD, KELD_BIN_DYNAMIC, KELD_BIN_SMART,
                                  KELD_BIN_QUERY_FORM};

// State that one project job carries from callback to callback. readLists fills binMask or types
// before the first lookup; then projectFound sets project, userFound sets user and listBinFound
// sets bin, each before the step that reads it. The request owns it through data.state.
struct ProjectJob {
    uint32_t project = 0;
    uint32_t user = 0;
    KELD_XMLI_OBJECT_DATA bin{};
    uint32_t binMask = KELD_BIN_MASK_ALL;
    std::vector<uint32_t> types;   // getBinObjects: empty lists every item
};

void disposeJob(void *state) { delete static_cast<ProjectJob *>(state); }

const char *jobName(const KELD_XMLI_REQUEST *r) { return _KELD_XMLI_TOOLS_JOB_TO_STRING(r->jobId); }

// The request of that id while it still runs a project job.
KELD_XMLI_REQUEST *waiting(uint32_t id, ProjectJob **st)
{
    // Callbacks carry the request's id instead of a pointer, because the request may have ended by
    // the time they run. Each callback looks it up again here and gives up on null. The group
    // check must come before the cast, since another group keeps a different type in data.state.
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(id);
    if (!r || r->done || r->groupId != KELD_XMLI_GROUP_PROJECT || !r->data.state) return nullptr;
    *st = static_cast<ProjectJob *>(r->data.state);
    return r;
}

void fail(KELD_XMLI_REQUEST *r, int32_t code, const std::string &text) { _KELD_XMLI_HANDLE_ERROR(r, code, text.c_str()); }

// A sub-query's error handed on; true when there was one.
bool failed(KELD_XMLI_REQUEST *r, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, int32_t missing)
{
    // Null data without an error code also counts as a failure, reported with the caller's
    // "missing" code, for example KELD_XMLI_E_NO_BIN. A real error code is passed on unchanged.
    if (!error && data) return false;
    fail(r, error ? error : missing, text ? text : "");
    return true;
}

/* ---- addObject, removeObject ------------------------------------------------------------ */

const char *binKind(uint32_t type)
{
    // Null means the bin takes objects by hand. Root and standard bins get it through the default
    // case, and so does a type not named here, so a new bin type that must refuse needs its own
    // case.
    switch (type) {
    case KELD_BIN_DYNAMIC: return "dynamic";
    case KELD_BIN_SMART: return "smart";
    case KELD_BIN_QUERY_FORM: return "form";
    default: return nullptr;
    }
}

// Last step of addObject and removeObject. The bin is judged before "object" is read, so a request
// with a refusing bin and a faulty object reports the bin.
void fileBinFound(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    ProjectJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(requestId, &st);
    if (!r || failed(r, data, error, text, KELD_XMLI_E_NO_BIN)) return;
    const bool add = r->jobId == KELD_XMLI_JOB_ADD_OBJECT;
    if (const char *kind = binKind(data->binType))
        return fail(r, KELD_XMLI_E_BIN_REFUSES,
                    std::string(add ? "Add object to " : "Remove object from ") + kind + " bin not allowed");
    KELD_XMLI_SUB_OBJECT object{};
    KELD_XMLI_FAULT fault{};
    if (!_KELD_XMLI_JOB_SUB_GET_OBJECT(r->job, jobName(r), &object, &fault)) return fail(r, fault.code, fault.text);
    const int32_t sent =
        add ? KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(st->project, data->id, nullptr, object.id, object.thingType, 0, 0, 0)
            : KELD_COM_PROJECT_QUICK_ITEM_REMOVE(st->project, data->id, nullptr, object.id, object.thingType);
    // A nonzero result ends the step at once; no callback of this job is registered with the
    // module, so only a failure to send can be reported here.
    if (!sent)
        return fail(r, add ? KELD_XMLI_E_BIN_ADD : KELD_XMLI_E_BIN_REMOVE,
                    add ? "Failed to add object to bin" : "Failed to remove object from bin");
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

/* ---- the project object --------------------------------------------------------------- */

void listBins(KELD_XMLI_REQUEST *r, ProjectJob *st, KELD_XMLI_OBJECT_CONTROLLER *c);
void binQueried(KELD_XMLI_REQUEST *r, ProjectJob *st, KELD_XMLI_OBJECT_CONTROLLER *c, uint32_t count);

// Receives the events of the user's project object. SELECTED leads straight to listBins for the
// two list jobs; getBinObjects first needs a query of its bin and goes on in binQueried when
// QUERIED arrives. Failing or finishing the request in here may end it, so each branch returns
// right after.
void projectHook(uint32_t event, KELD_XMLI_OBJECT_CONTROLLER *c, const void *data, uintptr_t, uintptr_t refcon)
{
    ProjectJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(uint32_t(refcon), &st);
    // An event counts only when it comes from the controller stored in objects[0]; one from any
    // other controller, or one raised before openProject has stored it, is ignored.
    if (!r || r->data.objects[0] != c) return;
    switch (event) {
    case KELD_XMLI_OBJ_EV_FAILED:
        fail(r, KELD_XMLI_E_OBJECT_FAILED, data ? static_cast<const char *>(data) : "");
        return;
    case KELD_XMLI_OBJ_EV_SELECTED:
        if (r->jobId != KELD_XMLI_JOB_GET_BIN_OBJECTS) return listBins(r, st, c);
        // The bin was found through the request's lookup, but the user's project object must hold
        // it as well before it can be queried.
        if (!KELD_COM_PROJECT_BIN_GET_INFO(c->project, st->bin.id, nullptr))
            return fail(r, KELD_XMLI_E_NO_BIN, "Bin not found in project");
        if (!_KELD_XMLI_OBJECT_CONTROLLER_QUERY(c, st->bin.id)) {
            // The query may have answered (and ended the job) before failing.
            if ((r = waiting(uint32_t(refcon), &st)))
                fail(r, KELD_XMLI_E_BIN_QUERY, "Failed to perform query for COM Project object");
        }
        return;
    case KELD_XMLI_OBJ_EV_QUERIED:
        // The event's data points to the item count. A null pointer reads as 0 and produces an
        // empty "objectList", not an error.
        if (r->jobId == KELD_XMLI_JOB_GET_BIN_OBJECTS)
            binQueried(r, st, c, data ? *static_cast<const uint32_t *>(data) : 0);
        return;
    default: return;
    }
}

// _KELD_XMLI_JOB_PROJECT_OPEN_PROJECT: the user's project object with the
// project selected; its events go to projectHook.
void openProject(KELD_XMLI_REQUEST *r, ProjectJob *st)
{
    // The id is copied because the select below may run projectHook and end the request before it
    // returns. After that call r must not be used until waiting has found it again.
    const uint32_t id = r->id;
    KELD_XMLI_OBJECT_CONTROLLER *c = _KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_PROJECT, st->user, projectHook, id);
    if (!c) return fail(r, KELD_XMLI_E_OBJECT_MAKE, "Failed to allocate COM Project object");
    // Stored before the select, since projectHook drops events of a controller that is not in
    // objects[0].
    r->data.objects[0] = c;
    if (_KELD_XMLI_OBJECT_CONTROLLER_SELECT(c, st->project)) return;
    if ((r = waiting(id, &st))) fail(r, KELD_XMLI_E_OBJECT_SELECT, "Failed to perform select on COM Project object");
}

// Copies one bin and, for a tree, its children by recursion. The reference to children.back()
// stays valid because the deeper calls add only to their own bin's vector. Without tree the
// children stay empty even when the info has some.
void toBinData(const KELD_COM_BIN_INFO &info, uint32_t projectObject, bool tree, KELD_XMLI_BIN_DATA *out)
{
    out->id = info.id;
    STR_COPY(out->name, info.name);
    out->type = info.type;
    out->sortIndex = uint16_t(info.index);
    out->parent = info.parent;
    out->projectObject = projectObject;
    out->tree = tree;
    for (uint32_t i = 0; tree && info.children && i < info.childCount; i++) {
        out->children.emplace_back();
        toBinData(info.children[i], projectObject, tree, &out->children.back());
    }
}

void listBins(KELD_XMLI_REQUEST *r, ProjectJob *st, KELD_XMLI_OBJECT_CONTROLLER *c)
{
    const bool tree = r->jobId == KELD_XMLI_JOB_GET_BIN_TREE;
    uint32_t count = 0;
    KELD_COM_BIN_INFO *list = KELD_COM_PROJECT_BIN_LIST_GET(c->project, st->binMask, &count, tree ? 1 : 0);
    // A null list and a count of 0 are reported alike, so a type filter that matches no bin fails
    // the job instead of answering an empty list.
    if (!list || !count) {
        KELD_COM_PROJECT_BIN_LIST_DISPOSE(&list);
        return fail(r, KELD_XMLI_E_NO_BINS,
                    tree ? "Failed to get bin tree or no bins found" : "Failed to get list of bins or no bins found");
    }
    std::vector<KELD_XMLI_BIN_DATA> bins(count);
    // Everything the reply needs is copied, children included, before the list is disposed on the
    // next line. Nothing below may read from list.
    for (uint32_t i = 0; i < count; i++) toBinData(list[i], c->project, tree, &bins[i]);
    KELD_COM_PROJECT_BIN_LIST_DISPOSE(&list);
    KELD_XMLI_FAULT fault{};
    _KELD_XMLI_TOOLS_BIN_DATA_LIST_TO_XML(_KELD_XMLI_REQUEST_XML(r), r->job, jobName(r), &bins, &fault);
    if (fault.code) return fail(r, fault.code, fault.text);
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

// One item of the project object's current bin; false when it is not there.
bool readItem(uint32_t project, uint32_t index, KELD_XMLI_OBJECT_ITEM *item)
{
    uint8_t text[256] = {};
    // Id and type are required: without either the item is dropped from the reply. A name that
    // cannot be read only becomes empty, and a duration that is not available stays at the
    // caller's 0.
    if (!KELD_COM_PROJECT_ITEM_FIELD_GET(project, KELD_ITEM_F_ID, index, &item->id) ||
        !KELD_COM_PROJECT_ITEM_FIELD_GET(project, KELD_ITEM_F_TYPE, index, &item->thingType))
        return false;
    if (!KELD_COM_PROJECT_ITEM_FIELD_GET(project, KELD_ITEM_F_NAME, index, item->name)) item->name[0] = 0;
    // Things without a duration answer its text "n/a".
    if (KELD_COM_PROJECT_ITEM_FIELD_GET(project, KELD_ITEM_F_DURATION_TEXT, index, text) &&
        STR_TEXT(text) != KELD_ITEM_NOT_AVAILABLE)
        KELD_COM_PROJECT_ITEM_FIELD_GET(project, KELD_ITEM_F_DURATION, index, &item->duration);
    // The three marks are read for clips only; other things keep the marks the caller passed in.
    if (item->thingType != KELD_XMLI_THING_CLIP) return true;
    static const struct {
        uint32_t field, mark;
    } kMarks[] = {{KELD_ITEM_F_PLACEHOLDER, KELD_XMLI_ITEM_PLACEHOLDER},
                  {KELD_ITEM_F_SUBCLIP, KELD_XMLI_ITEM_SUBCLIP},
                  {KELD_ITEM_F_LOCKED, KELD_XMLI_ITEM_LOCKED}};
    for (const auto &m : kMarks) {
        uint8_t set = 0;
        // Marks are added by OR, so the item must arrive zeroed. A field that cannot be read
        // counts as not set. A locked subclip ends with KELD_XMLI_ITEM_SUBCLIP and
        // KELD_XMLI_ITEM_LOCKED together.
        if (KELD_COM_PROJECT_ITEM_FIELD_GET(project, m.field, index, &set) && set) item->marks |= m.mark;
    }
    return true;
}

void binQueried(KELD_XMLI_REQUEST *r, ProjectJob *st, KELD_XMLI_OBJECT_CONTROLLER *c, uint32_t count)
{
    // Items are collected first because the list element is created with its count. Of 5 queried
    // items, with 1 unreadable and 2 of unlisted types, the reply says 2, not 5.
    std::vector<KELD_XMLI_OBJECT_ITEM> items;
    for (uint32_t i = 0; i < count; i++) {
        KELD_XMLI_OBJECT_ITEM item{};
        if (!readItem(c->project, i, &item)) continue;
        if (!st->types.empty() && std::find(st->types.begin(), st->types.end(), item.thingType) == st->types.end())
            continue;
        items.push_back(item);
    }
    XML_PARSER *p = _KELD_XMLI_REQUEST_XML(r);
    KELD_XMLI_FAULT fault{};
    XML_NODE *list =
        _KELD_XMLI_TOOLS_ADD_COUNTED_LIST(p, r->job, "objectList", uint32_t(items.size()), "getBinObjects", &fault);
    for (const KELD_XMLI_OBJECT_ITEM &item : items) _KELD_XMLI_TOOLS_OBJECT_DATA_TO_XML(p, list, "objectList", &item, &fault);
    if (fault.code) return fail(r, fault.code, fault.text);
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

/* ---- the chains ------------------------------------------------------------------------- */

void listBinFound(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    ProjectJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(requestId, &st);
    if (!r || failed(r, data, error, text, KELD_XMLI_E_NO_BIN)) return;
    // Kept for projectHook, which needs the bin's id only once the project is selected.
    st->bin = *data;
    openProject(r, st);
}

void userFound(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    ProjectJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(requestId, &st);
    if (!r || failed(r, data, error, text, KELD_XMLI_E_NO_USER)) return;
    st->user = data->id;
    // The project id is already known here, which the bin lookup needs. The list jobs name no bin
    // and open the project object directly.
    if (r->jobId == KELD_XMLI_JOB_GET_BIN_OBJECTS)
        return _KELD_XMLI_JOB_SUB_GET_BIN_DATA(r, r->job, jobName(r), st->project, listBinFound, 0);
    openProject(r, st);
}

void projectFound(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    ProjectJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(requestId, &st);
    if (!r || failed(r, data, error, text, KELD_XMLI_E_NO_PROJECT)) return;
    st->project = data->id;
    // Filing jobs need no "userData" and no project object, so they go straight from the project
    // to the bin. The reading jobs look up the user first.
    if (r->jobId == KELD_XMLI_JOB_ADD_OBJECT || r->jobId == KELD_XMLI_JOB_REMOVE_OBJECT)
        return _KELD_XMLI_JOB_SUB_GET_BIN_DATA(r, r->job, jobName(r), st->project, fileBinFound, 0);
    _KELD_XMLI_JOB_SUB_GET_USER_DATA(r, r->job, jobName(r), userFound, 0);
}

// The optional type lists of the reading jobs.
bool readLists(KELD_XMLI_REQUEST *r, ProjectJob *st, KELD_XMLI_FAULT *fault)
{
    // An absent or empty "typeList" leaves types empty, which binQueried takes as no filter.
    if (r->jobId == KELD_XMLI_JOB_GET_BIN_OBJECTS) {
        XML_NODE *list = _KELD_XMLI_TOOLS_CHILD(r->job, "typeList");
        return !list || _KELD_XMLI_TOOLS_TYPE_LIST(list, "type", "type", _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_THING_TYPE,
                                                   &st->types, fault);
    }
    if (r->jobId != KELD_XMLI_JOB_GET_BIN_LIST && r->jobId != KELD_XMLI_JOB_GET_BIN_TREE) return true;
    XML_NODE *list = _KELD_XMLI_TOOLS_CHILD(r->job, "binTypeList");
    if (!list) return true;
    std::vector<uint32_t> types;
    if (!_KELD_XMLI_TOOLS_TYPE_LIST(list, "binType", "bin type", _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_BIN_TYPE, &types,
                                    fault))
        return false;
    // A given list replaces the default of all types, so the mask is built up from 0. Root and
    // smart, at positions 0 and 3 of kBinTypes, give 1 + 8 = 9. An empty "binTypeList" therefore
    // leaves 0, unlike an absent one.
    st->binMask = 0;
    for (uint32_t i = 0; i < std::size(kBinTypes); i++)
        if (std::find(types.begin(), types.end(), kBinTypes[i]) != types.end()) st->binMask |= 1u << i;
    return true;
}

} // namespace

// Starts every job of the group. The state is attached to the request before anything else can
// fail, so that it is released with the request on each path. Type lists are read before the first
// lookup, so a bad list fails without one; the chain then goes on in projectFound.
void _KELD_XMLI_JOB_PROJECT(KELD_XMLI_REQUEST *r)
{
    auto *st = new (std::nothrow) ProjectJob;
    if (!st) return fail(r, KELD_XMLI_E_MEMORY, std::string("Unable to allocate memory for ") + jobName(r) + " data");
    r->data.state = st;
    r->data.stateDispose = disposeJob;
    KELD_XMLI_FAULT fault{};
    if (!readLists(r, st, &fault)) return fail(r, fault.code, fault.text);
    _KELD_XMLI_JOB_SUB_GET_PROJECT_DATA(r, r->job, jobName(r), projectFound, 0);
}
