/*
 * xmlisub.cpp -- sub-queries without a look-up (see xmlisub.h).
 */
#include "xmli/xmlisub.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app/acmeng.h"
#include "comm/xmlparse.h"
#include "content/comids.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/query.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlival.h"

namespace {

// Reads the small elements that jobs have in common and hands their contents on. Users,
// containers, projects, bins and clips are looked up in the database: the element becomes a fetch
// in a shared list, a cursor mounts and queries, and the hook passes the result to the caller's
// completion. Callbacks carry the fetch's serial instead of a pointer, so one that comes late
// finds nothing and is ignored. Files are resolved from a path at once or through a container
// look-up. Markers, properties and objects are parsed on the spot into a structure, with a fault
// for bad input.
constexpr size_t kNameMax = 63;
// Limits how much of a path is quoted in an error text, not the path that is resolved.
constexpr size_t kPathInTextMax = 245;
constexpr size_t kFrameTextMax = 32;

// Keeps the first fault and drops later ones. The result is 0, the parsers' failure value, so a
// parser can report and leave in one return.
int32_t fail(KELD_XMLI_FAULT *fault, int32_t code, const std::string &text)
{
    if (fault && !fault->code) {
        fault->code = code;
        snprintf(fault->text, sizeof fault->text, "%s", text.c_str());
    }
    return 0;
}

// Returns the first direct child of that name, so later duplicates are ignored. Names are
// length-prefixed and must match in full, including case. A null parent gives null, which lets
// calls be nested.
XML_NODE *childOf(XML_NODE *parent, const char *name)
{
    const size_t len = strlen(name);
    for (XML_NODE *n = parent ? parent->child : nullptr; n; n = n->next) {
        const XML_ITEM *d = XML_ITEM_OF(n);
        if (d && n->kind == XML_K_ELEMENT && d->name[0] == len && memcmp(d->name + 1, name, len) == 0) return n;
    }
    return nullptr;
}

// Gives an empty string for a missing node or missing content, so callers can read the first
// character without a null check. The text belongs to the tree.
const char *contentOf(const XML_NODE *n)
{
    const XML_ITEM *d = n ? XML_ITEM_OF(n) : nullptr;
    return d && d->content ? d->content : "";
}

// The element's content, required non-empty: "<name> element has no data".
bool filled(XML_NODE *e, const char *name, const char **text, KELD_XMLI_FAULT *fault)
{
    *text = contentOf(e);
    // text is set in both cases; on failure it points to an empty string.
    if (**text) return true;
    fail(fault, KELD_XMLI_E_ELEMENT, std::string(name) + " element has no data");
    return false;
}

XML_NODE *required(XML_NODE *parent, const char *jobName, const char *name, KELD_XMLI_FAULT *fault)
{
    XML_NODE *e = childOf(parent, name);
    if (!e) fail(fault, KELD_XMLI_E_ELEMENT, std::string(jobName) + " element has no " + name + " element");
    return e;
}

// Keeps a file name from leading out of its folder. The colon is refused along with the slash
// because it separates folders in the colon form of paths, and is turned into a slash further on.
bool oneComponent(const std::string &name)
{
    return name != "." && name != ".." && name.find_first_of("/:") == std::string::npos;
}

/* ---- looked up ------------------------------------------------------------------------------ */

// A member of the looked-up family and its texts.
struct SubMember {
    const char *element;
    uint32_t base, table;
    uint32_t kind;
    int32_t notFound;
    const char *notFoundText;
    const char *what;       // "user" ... in the texts
    const char *memory;     // -3
};

// The code tells the members apart by address, as in f->member == &kBin, so these objects must be
// passed by reference and not copied.
const SubMember kUser{"userData", KELDACM_BASE_ID, CP_FOURCC("USER"), KELD_XMLI_DATA_USER, KELD_XMLI_E_NO_USER,
                      "User not found", "user", "Unable to allocate memory for user fetch object"};
const SubMember kContainer{"containerData", KELD_COM_BASE_ID, CP_FOURCC("MCON"), KELD_XMLI_DATA_CONTAINER,
                           KELD_XMLI_E_NO_CONTAINER, "Container not found", "container",
                           "Failed to allocate memory for container fetch object"};
const SubMember kProject{"projectData", KELD_COM_BASE_ID, CP_FOURCC("PROJ"), KELD_XMLI_DATA_PROJECT,
                         KELD_XMLI_E_NO_PROJECT, "Project not found", "project",
                         "Failed to allocate memory for project fetch object"};
const SubMember kBin{"binData", KELD_COM_BASE_ID, CP_FOURCC("PBIN"), KELD_XMLI_DATA_BIN, KELD_XMLI_E_NO_BIN,
                     "Bin not found", "bin", "Failed to allocate memory for bin fetch object"};
const SubMember kClip{"clipData", KELD_COM_BASE_ID, CP_FOURCC("CLIP"), KELD_XMLI_DATA_CLIP, KELD_XMLI_E_NO_CLIP,
                      "Clip not found", "clip", "Failed to allocate memory for clip fetch object"};

constexpr uint32_t kNameField = CP_FOURCC("NAME");

// What a look-up needs until its answer is handed on; never the request.
struct SubFetch {
    // Stays unique to one look-up and is what the cursor hook and the container callback get as
    // their user value.
    uint32_t serial;
    const SubMember *member;
    uint32_t requestId;
    uint32_t id;                    // looked up by id when not 0, else by name
    uint32_t project;               // bins: 0 any
    KELD_XMLI_OBJECT_DATA data;     // the answer; clips: the values given
    // Null until the cursor has mounted or the opener has returned, and again once the cursor is
    // detached for disposal.
    NTM_CURS *cursor;
    KELD_XMLI_SUB_COMPLETION done;
    uintptr_t refcon;
};

// Owns the pending look-ups. The fetches are allocated singly, so a pointer to one survives growth
// of the vector, but not the answer to that fetch.
std::vector<std::unique_ptr<SubFetch>> sFetches;
uint32_t sFetchSerial;

// Null means the look-up was already answered or killed; callbacks have to test for it before
// touching anything.
SubFetch *findFetch(uint32_t serial)
{
    for (auto &f : sFetches)
        if (f->serial == serial) return f.get();
    return nullptr;
}

// Hands the answer on, then the cursor and the fetch go.
void answer(uint32_t serial, int32_t error, const std::string &text)
{
    std::unique_ptr<SubFetch> f;
    for (auto it = sFetches.begin(); it != sFetches.end(); ++it)
        if ((*it)->serial == serial) {
            // Taken off the list before the completion runs, so that a second answer for the same
            // serial finds nothing, and the completion may start new look-ups.
            f = std::move(*it);
            sFetches.erase(it);
            break;
        }
    if (!f) return;
    NTM_CURS *c = f->cursor;
    f->cursor = nullptr;
    // The data is passed even with an error, so a completion must test the error and not the
    // pointer. It lives in the fetch and is gone after this function, so what is needed later has
    // to be copied.
    f->done(f->requestId, &f->data, error, text.c_str(), f->refcon);
    if (c) NTM_CURS_DISPOSE(&c);
}

// A fault found before any look-up: at once, no data.
void refuse(uint32_t requestId, KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon, int32_t error,
            const std::string &text)
{
    // Called directly from within the request for the look-up, so a completion may run before the
    // caller gets control back.
    if (done) done(requestId, nullptr, error, text.c_str(), refcon);
}

// The first byte is the length: 3, b, i, n gives "bin".
std::string pascalText(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

void readRecord(NTM_CURS *c, uint32_t index, SubFetch *f)
{
    KELD_XMLI_OBJECT_DATA &d = f->data;
    // Replaces the id from the request by the one in the record, which fills it in for look-ups by
    // name.
    d.id = NTM_CURS_RECORD_GET_ID(c, 0, index);
    // Clears the name that was asked for, so that none of it remains behind a shorter one from the
    // record.
    memset(d.name, 0, sizeof d.name);
    NTM_CURS_FIELD_GET(c, 0, kNameField, index, d.name, sizeof d.name);
    if (f->member == &kBin) {
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("TYPE"), index, &d.binType, 4);
        // Bins keep their type in their settings too (big-endian at 0).
        const uint8_t *settings = NTM_CURS_FIELD_GET_PTR(c, 0, CP_FOURCC("DATA"), index);
        // Used when the TYPE field gave 0. The settings are big-endian and need converting.
        if (!d.binType && settings) d.binType = CORE_GET_BE32(settings);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("PROJ"), index, &d.project, 4);
    } else if (f->member == &kClip) {
        _KELD_XMLI_SUB_CLIP_READ(c, index, &d);
    }
}

void containerResolved(int32_t found, const KELDCOM_CONTAINER_INFO *info, uintptr_t refcon)
{
    // The request may have been killed while the container was being resolved; the serial then
    // finds no fetch.
    SubFetch *f = findFetch(uint32_t(refcon));
    if (!f) return;
    if (!found || !info) return answer(f->serial, KELD_XMLI_E_CONTAINER_RESOLVE, "Could not resolve container");
    f->data.container = *info;
    answer(f->serial, 0, "");
}

// Query or fetch done: the first record that fits.
void found(SubFetch *f, NTM_CURS *c)
{
    const SubMember &m = *f->member;
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    // n is one past the last record and stands for nothing found yet; it also ends the loop at the
    // first match.
    uint32_t at = n;
    for (uint32_t i = 0; i < n && at == n; i++) {
        uint32_t project = 0;
        if (&m == &kBin && f->project) NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("PROJ"), i, &project, 4);
        // Members other than bins, and bins without a wanted project, take the first record. With
        // project 7 wanted and records in projects 5, 7 and 7, at becomes 1.
        if (&m != &kBin || !f->project || project == f->project) at = i;
    }
    if (at == n) {
        // Records without a match can occur only for bins with a project, hence the fixed text. No
        // records at all gives the member's own message.
        if (n) return answer(f->serial, KELD_XMLI_E_NO_BIN, "Bin not found in project");
        return answer(f->serial, m.notFound, m.notFoundText);
    }
    readRecord(c, at, f);
    if (&m != &kContainer) return answer(f->serial, 0, "");
    // The cursor's work is done; the description comes from the content client.
    NTM_CURS *done = f->cursor;
    // Detached first, because the answer may come before the call below returns and would
    // otherwise dispose of the cursor as well. This function disposes of it at the end.
    f->cursor = nullptr;
    // Copied because f may be gone once the container call has been made. If the callback has
    // answered already, a further answer for this serial does nothing.
    const uint32_t serial = f->serial;
    if (!KELDCOM_RESOLVE_CONTAINER_ASYNC(f->data.id, containerResolved, serial))
        answer(serial, KELD_XMLI_E_CONTAINER_RESOLVE, "Failed to resolve container");
    if (done) NTM_CURS_DISPOSE(&done);
}

int32_t subCursHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    SubFetch *f = findFetch(uint32_t(user));
    // Messages that arrive after the answer end here.
    if (!f) return 0;
    if (!f->cursor) f->cursor = c;   // mounted before the opener returned
    // A message from a cursor other than the fetch's own is ignored.
    if (f->cursor != c) return 0;
    const SubMember &m = *f->member;
    const std::string what = m.what;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        // An id takes precedence; a name given along with it plays no part in the look-up.
        if (f->id) {
            if (!NTM_CURS_FETCH_BY_ID(c, &f->id, 1, 0, 0))
                answer(f->serial, KELD_XMLI_E_CURSOR, "Failed to fetch " + what + " by ID");
            break;
        }
        {
            NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
            uint8_t key[256] = {};
            // Copies the length byte and the characters; the rest of the key stays zero.
            memcpy(key, f->data.name, size_t(f->data.name[0]) + 1);
            // A query that could not be made is reported in the same way as a key that was
            // refused. After answer the fetch no longer exists, so the case is left at once.
            if (!c->query || !NTM_QUERY_SET_KEY_VALUE_EXT(c->query, kNameField, NTM_KEY_EQUAL, key, nullptr, 0)) {
                answer(f->serial, KELD_XMLI_E_QUERY_KEY,
                       "Failed to set name field filter for " + what + ". Value '" + pascalText(f->data.name) + "'");
                break;
            }
            if (!NTM_CURS_QUERY(c, nullptr, 0)) answer(f->serial, KELD_XMLI_E_CURSOR, "Failed to start query for " + what);
        }
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: answer(f->serial, KELD_XMLI_E_CURSOR, "Failed to open " + what + " cursor"); break;
    // Reached by both ways of looking up, by id and by name.
    case NTM_CURS_MSG_QUERY_DONE: found(f, c); break;
    case NTM_CURS_MSG_ABORTED: answer(f->serial, KELD_XMLI_E_CURSOR, "Failed to start query for " + what); break;
    default: break;
    }
    return 0;
}

// Starts the look-up of the fetch's id or name (taken by the list).
void lookUp(std::unique_ptr<SubFetch> fetch)
{
    const SubMember &m = *fetch->member;
    // Serial and list entry must exist before the cursor is made, as the hook may run inside that
    // call and finds the fetch by its serial.
    const uint32_t serial = fetch->serial = ++sFetchSerial;
    sFetches.push_back(std::move(fetch));
    NTM_CURS *c = _KELD_XMLI_CURS_NEW(m.base, m.table, NTM_CURS_F_EMPTY_QUERY, subCursHook, serial);
    SubFetch *f = findFetch(serial);
    // Looked up again rather than kept from before, since the hook may have answered and freed the
    // fetch in the meantime.
    if (!f) return;   // answered while the cursor mounted
    if (!c) return answer(serial, KELD_XMLI_E_CURSOR, std::string("Failed to open ") + m.what + " cursor");
    f->cursor = c;
}

// Reads the member's element: the fetch to look up, or null (answered).
std::unique_ptr<SubFetch> readElement(const SubMember &m, KELD_XMLI_REQUEST *r, XML_NODE *parent,
                                      const char *jobName, uint32_t clipFlags, KELD_XMLI_SUB_COMPLETION done,
                                      uintptr_t refcon)
{
    const uint32_t requestId = r ? r->id : 0;
    KELD_XMLI_FAULT fault{};
    // Calls the completion and gives the null that tells the caller to stop, so a refused element
    // is answered once and no look-up starts.
    auto no = [&](int32_t code, const std::string &text) {
        refuse(requestId, done, refcon, code, text);
        return std::unique_ptr<SubFetch>();
    };
    XML_NODE *e = childOf(parent, m.element);
    if (!e) return no(KELD_XMLI_E_ELEMENT, std::string(jobName) + " element has no " + m.element + " element");
    XML_NODE *idNode = childOf(e, "recordID");
    XML_NODE *nameNode = childOf(e, "name");
    // A clip to be created has no record yet, so an id is refused and a name is required.
    if (clipFlags & KELD_XMLI_CLIP_CREATE) {
        if (idNode)
            return no(KELD_XMLI_E_ELEMENT, std::string("clipData element contains recordID element. Not allowed when "
                                                       "using in combination with ") + jobName + " element");
        if (!nameNode) return no(KELD_XMLI_E_ELEMENT, "clipData element has no name element");
    }
    if (!idNode && !nameNode)
        return no(KELD_XMLI_E_ELEMENT, std::string(m.element) + " element has no recordID or name element");
    std::unique_ptr<SubFetch> f(new (std::nothrow) SubFetch{});
    if (!f) return no(KELD_XMLI_E_MEMORY, m.memory);
    f->member = &m;
    f->requestId = requestId;
    f->done = done;
    f->refcon = refcon;
    f->data.kind = m.kind;
    const char *text = nullptr;
    if (idNode) {
        if (!filled(idNode, "recordID", &text, &fault) ||
            !_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_HEX(text, &f->id, "recordID", &fault))
            return no(fault.code, fault.text);
        // The id is kept in the data too, so a completion that gets a not found error can still
        // see what was asked for.
        f->data.id = f->id;
    }
    if (nameNode) {
        if (!filled(nameNode, "name", &text, &fault)) return no(fault.code, fault.text);
        // Longer names are cut to 63 characters, and the cut name is the one searched for.
        STR_C2P_MAX(text, f->data.name, kNameMax);
    }
    // These values reach the completion when the clip is not found. For a clip that exists,
    // reading the record clears the given bits again.
    if (clipFlags & KELD_XMLI_CLIP_VALUES) {
        KELD_XMLI_OBJECT_DATA &d = f->data;
        if (XML_NODE *n = childOf(e, "number")) {
            // Read without requiring content: an empty number element counts as given.
            STR_C2P_MAX(contentOf(n), d.number, sizeof d.number - 1);
            d.given |= KELD_XMLI_CLIP_GIVEN_NUMBER;
        }
        // In each row one of the two pointers is null, which tells the converter whether to read a
        // date or a duration.
        const struct {
            const char *name;
            CPD *duration;
            CPT *stamp;
            uint32_t bit;
        } kTimes[] = {{"duration", &d.duration, nullptr, KELD_XMLI_CLIP_GIVEN_DURATION},
                      {"maxDuration", &d.maxDuration, nullptr, KELD_XMLI_CLIP_GIVEN_MAX_DURATION},
                      {"creationDate", nullptr, &d.created, KELD_XMLI_CLIP_GIVEN_DATE}};
        for (const auto &t : kTimes) {
            XML_NODE *n = childOf(e, t.name);
            // An absent element leaves its bit clear, so a caller can tell it from a value of
            // zero.
            if (!n) continue;
            if (!_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_CPT_OR_CPD(contentOf(n), t.stamp, t.duration, t.name, &fault))
                return no(fault.code, fault.text);
            d.given |= t.bit;
        }
    }
    return f;
}

void getLookedUp(const SubMember &m, KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName, uint32_t project,
                 uint32_t clipFlags, KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon)
{
    std::unique_ptr<SubFetch> f = readElement(m, r, parent, jobName, clipFlags, done, refcon);
    if (!f) return;
    // Set before the look-up starts, since the result may be matched against it while the cursor
    // is still being made.
    f->project = project;
    lookUp(std::move(f));
}

// A file given by containerData: the container's folder and the name.
struct FileByContainer {
    // Carries the caller's completion through the container look-up. It is freed in
    // fileContainerDone, which therefore has to be called once for each of these.
    KELD_XMLI_SUB_COMPLETION done;
    uintptr_t refcon;
    uint8_t name[64];
};

void fileContainerDone(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text,
                       uintptr_t refcon)
{
    // Takes ownership again, so that the block is freed on each way out, after the caller's
    // completion has run.
    std::unique_ptr<FileByContainer> fc(reinterpret_cast<FileByContainer *>(refcon));
    // A failed container look-up is passed on with its own error; the data is then the container's
    // and not a file's.
    if (error || !data) return fc->done(requestId, data, error, text, fc->refcon);
    // Starts from the container's answer, so the file keeps the container's id and description
    // while kind and name are replaced. It lives on the stack and is valid only during the
    // completion.
    KELD_XMLI_OBJECT_DATA file = *data;
    file.kind = KELD_XMLI_DATA_FILE;
    memcpy(file.name, fc->name, sizeof file.name);
    const KELDCOM_CONTAINER_INFO &c = data->container;
    // Only a folder container holds files here.
    if (c.kind != KELDCOM_CONTAINER_KIND_FOLDER || !c.url[0] ||
        !KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&c, fc->name, &file.file, nullptr, 0))
        return fc->done(requestId, nullptr, KELD_XMLI_E_PATH_TO_SPEC,
                        ("Unable to resolve: " + pascalText(c.name) + " to FSpec").c_str(), fc->refcon);
    fc->done(requestId, &file, 0, "", fc->refcon);
}

} // namespace

void _KELD_XMLI_JOB_SUB_GET_USER_DATA(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName,
                                      KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon)
{
    getLookedUp(kUser, r, parent, jobName, 0, 0, done, refcon);
}

void _KELD_XMLI_JOB_SUB_GET_CONTAINER_DATA(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName,
                                           KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon)
{
    getLookedUp(kContainer, r, parent, jobName, 0, 0, done, refcon);
}

void _KELD_XMLI_JOB_SUB_GET_PROJECT_DATA(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName,
                                         KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon)
{
    getLookedUp(kProject, r, parent, jobName, 0, 0, done, refcon);
}

// A project of 0 accepts a bin from any project; otherwise only a bin whose PROJ field equals it.
void _KELD_XMLI_JOB_SUB_GET_BIN_DATA(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName, uint32_t project,
                                     KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon)
{
    getLookedUp(kBin, r, parent, jobName, project, 0, done, refcon);
}

// Flags choose whether the element must suit a new clip and whether its number, durations and date
// are read; with 0 only recordID and name matter.
void _KELD_XMLI_JOB_SUB_GET_CLIP_DATA(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName, uint32_t flags,
                                      KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon)
{
    getLookedUp(kClip, r, parent, jobName, 0, flags, done, refcon);
}

uint32_t _KELD_XMLI_SUB_FETCH_COUNT(void) { return uint32_t(sFetches.size()); }

void _KELD_XMLI_SUB_KILL(void)
{
    // Every completion hears once, so that what it holds goes with it.
    std::vector<std::unique_ptr<SubFetch>> gone;
    // Emptied before any completion runs, so that late callbacks find no fetch, and a look-up
    // started by a completion goes into the new list and is not killed by this loop.
    gone.swap(sFetches);
    for (auto &f : gone) {
        // A fetch waiting for its container has no cursor any more, hence the test.
        if (f->cursor) NTM_CURS_DISPOSE(&f->cursor);
        f->done(f->requestId, nullptr, KELD_XMLI_E_ABORTED, "Request aborted by KELD", f->refcon);
    }
}

void _KELD_XMLI_JOB_SUB_GET_FILE(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName,
                                 KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon)
{
    const uint32_t requestId = r ? r->id : 0;
    KELD_XMLI_FAULT fault{};
    XML_NODE *file = required(parent, jobName, "file", &fault);
    if (!file) return refuse(requestId, done, refcon, fault.code, fault.text);
    const char *name = contentOf(childOf(file, "name"));
    // Covers both a missing name element and one without content, since either gives an empty
    // string.
    if (!*name) return refuse(requestId, done, refcon, KELD_XMLI_E_ELEMENT, "file element has no or empty name element");
    // Content is zero-terminated: a NUL inside it ends the name early, so
    // the name read is one component or nothing.
    const std::string n = std::string(name).substr(0, kNameMax);
    // Tests the name after it was cut to 63 characters, which is the name used from here on.
    if (!oneComponent(n))
        return refuse(requestId, done, refcon, KELD_XMLI_E_VALUE, "file element contains invalid name: " + n);
    XML_NODE *path = childOf(file, "path");
    XML_NODE *container = childOf(file, "containerData");
    if (path && container)
        return refuse(requestId, done, refcon, KELD_XMLI_E_ELEMENT,
                      "file element contains both a path and containerData element");
    if (!path && !container)
        return refuse(requestId, done, refcon, KELD_XMLI_E_ELEMENT, "file element has no path or containerData element");
    if (container) {
        auto *fc = new (std::nothrow) FileByContainer{done, refcon, {}};
        if (!fc)
            return refuse(requestId, done, refcon, KELD_XMLI_E_MEMORY, "Unable to allocate memory for GET_FILE object");
        STR_C2P(n.c_str(), fc->name);
        // fc now belongs to the callback, which frees it even when the element is refused at once.
        // The file element is the parent here, so error texts say "file" instead of the job's
        // name.
        return _KELD_XMLI_JOB_SUB_GET_CONTAINER_DATA(r, file, "file", fileContainerDone, reinterpret_cast<uintptr_t>(fc));
    }
    const char *text = nullptr;
    STR255 colon{};
    if (!filled(path, "path", &text, &fault) || !_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_PATH_STRING(text, colon, "path", &fault))
        return refuse(requestId, done, refcon, fault.code, fault.text);
    // The name follows the folder part without a separator, so colon has to end in one:
    // "Media:Clips:" and "a.mov" give Media/Clips/a.mov under the root after the loop.
    std::string posix = std::string(CP_FS_OBJ_OBJURL_VOLUMES_ROOT()) + "/" + STR_TEXT(colon) + n;
    // Starts behind the root and its slash, so the root stays as it is. The name holds no colon,
    // having passed oneComponent, so only folder separators change.
    for (size_t i = std::string(CP_FS_OBJ_OBJURL_VOLUMES_ROOT()).size() + 1; i < posix.size(); i++)
        if (posix[i] == ':') posix[i] = '/';
    KELD_XMLI_OBJECT_DATA data{};
    data.kind = KELD_XMLI_DATA_FILE;
    STR_C2P(n.c_str(), data.name);
    if (FT_PATH_TO_SPEC(posix.c_str(), &data.file, 0) != 0)
        return refuse(requestId, done, refcon, KELD_XMLI_E_PATH_TO_SPEC,
                      "Unable to resolve: " + std::string(text).substr(0, kPathInTextMax) + " to FSpec");
    // Here the completion runs before the function returns, and data is valid only during that
    // call.
    done(requestId, &data, 0, "", refcon);
}

int32_t _KELD_XMLI_JOB_SUB_GET_MARKER(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_MARKER *out,
                                      KELD_XMLI_FAULT *fault)
{
    // Without a markerData element out is left untouched; later failures can leave it partly
    // filled, so it counts only when the result is 1.
    XML_NODE *m = required(parent, jobName, "markerData", fault);
    if (!m) return 0;
    *out = KELD_XMLI_SUB_MARKER{};
    // These three values mean not given. They lie outside what the elements can yield: a rating is
    // 0 to 5 and a remark at most 63 characters long.
    out->time = 0xFFFFFFFF;
    out->rating = -1;
    out->remark[0] = 255;
    const char *text = nullptr;
    if (XML_NODE *id = childOf(m, "recordID")) {
        if (!filled(id, "recordID", &text, fault) ||
            !_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_HEX(text, &out->id, "recordID", fault))
            return 0;
    }
    SMPTERec tc{};
    // One time is read, in the order timecode, frameNumber, originalTimecode; others beside it are
    // ignored, even if invalid.
    if (XML_NODE *e = childOf(m, "timecode")) {
        if (!filled(e, "timecode", &text, fault) || !_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE(text, &tc, "timecode", fault))
            return 0;
        out->time = SMPTE_TO_WORD(&tc);
    } else if (XML_NODE *f = childOf(m, "frameNumber")) {
        if (!filled(f, "frameNumber", &text, fault)) return 0;
        const std::string s = std::string(text).substr(0, kFrameTextMax);
        // Ten digits are enough for the largest 32-bit number, 4294967295; longer input is
        // refused, leading zeros included.
        bool digits = !s.empty() && s.size() <= 10;
        for (char ch : s) digits = digits && isdigit(static_cast<unsigned char>(ch));
        const char *reason = nullptr;
        if (digits) tc = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(uint32_t(strtoul(s.c_str(), nullptr, 10))));
        // The range test catches numbers that the conversion above has wrapped: 4294967297 would
        // pass as frame 1. A frame number also has to give a valid time code.
        if (!digits || strtoul(s.c_str(), nullptr, 10) > UINT32_MAX || !_KELD_XMLI_TOOLS_CHECK_TIME_CODE(&tc, &reason))
            return fail(fault, KELD_XMLI_E_VALUE, "frameNumber element contains invalid value: " + s);
        out->time = SMPTE_TO_WORD(&tc);
    } else if (XML_NODE *o = childOf(m, "originalTimecode")) {
        if (!filled(o, "originalTimecode", &text, fault) ||
            !_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE(text, &tc, "originalTimecode", fault))
            return 0;
        out->time = SMPTE_TO_WORD(&tc);
        // Tells the caller that this time includes the clip's in point, unlike the other two
        // forms, which are relative to the clip.
        out->timeFlags |= KELD_XMLI_MARKER_TIME_ORIGINAL;
    } else if (!out->id) {
        return fail(fault, KELD_XMLI_E_ELEMENT,
                    "markerData element has no timecode, frameNumber or originalTimecode element");
    }
    if (XML_NODE *r = childOf(m, "rating")) {
        if (!filled(r, "rating", &text, fault)) return 0;
        // Accepts exactly one digit, so "05", "6" and " 3" are all refused.
        if (strlen(text) != 1 || text[0] < '0' || text[0] > '5')
            return fail(fault, KELD_XMLI_E_VALUE, std::string("rating element contains invalid value: ") + text);
        out->rating = text[0] - '0';
    }
    // An empty remark is allowed and gives length 0, which differs from the 255 that stands for no
    // remark element.
    if (XML_NODE *r = childOf(m, "remark")) STR_C2P_MAX(contentOf(r), out->remark, kNameMax);
    if (XML_NODE *d = childOf(m, "description")) {
        // Needed because an empty description is valid and looks like a missing one by its text.
        // The pointer leads into the request's tree and must not outlive it.
        out->hasDescription = true;
        out->description = contentOf(d);
    }
    return 1;
}

int32_t _KELD_XMLI_JOB_SUB_GET_PROPERTY(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_PROPERTY *out,
                                        KELD_XMLI_FAULT *fault)
{
    XML_NODE *p = required(parent, jobName, "propertyData", fault);
    if (!p) return 0;
    *out = KELD_XMLI_SUB_PROPERTY{};
    const char *text = nullptr;
    // The first of recordID, propertyID and name decides, and the others are not read. A bad
    // recordID is therefore an error even when a good name follows.
    if (XML_NODE *e = childOf(p, "recordID")) {
        if (!filled(e, "recordID", &text, fault) ||
            !_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_HEX(text, &out->linkId, "recordID", fault))
            return 0;
    } else if (XML_NODE *i = childOf(p, "propertyID")) {
        if (!filled(i, "propertyID", &text, fault) ||
            !_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_HEX(text, &out->propertyId, "propertyID", fault))
            return 0;
    } else if (XML_NODE *n = childOf(p, "name")) {
        if (!filled(n, "name", &text, fault)) return 0;
        STR_C2P_MAX(text, out->name, kNameMax);
    } else {
        return fail(fault, KELD_XMLI_E_ELEMENT, "propertyData element has no recordID, propertyID or name element");
    }
    // A missing value element and an empty one are treated alike: hasValue stays false. The text
    // remains in the tree.
    if (const char *v = contentOf(childOf(p, "value")); *v) {
        out->hasValue = true;
        out->value = v;
    }
    return 1;
}

int32_t _KELD_XMLI_JOB_SUB_GET_OBJECT(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_OBJECT *out,
                                      KELD_XMLI_FAULT *fault)
{
    XML_NODE *o = required(parent, jobName, "object", fault);
    if (!o) return 0;
    *out = KELD_XMLI_SUB_OBJECT{};
    XML_NODE *id = childOf(o, "recordID");
    if (!id) return fail(fault, KELD_XMLI_E_ELEMENT, "object element has no recordID element");
    const char *text = nullptr;
    if (!filled(id, "recordID", &text, fault) || !_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_HEX(text, &out->id, "recordID", fault))
        return 0;
    XML_NODE *type = childOf(o, "type");
    // Both elements are required, since the id alone does not say what kind of thing it belongs
    // to.
    if (!type) return fail(fault, KELD_XMLI_E_ELEMENT, "object element has no type element");
    if (!filled(type, "type", &text, fault)) return 0;
    return _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_THING_TYPE(text, &out->thingType, "type", fault);
}

void _KELD_XMLI_SUB_CLIP_READ(NTM_CURS *c, uint32_t index, KELD_XMLI_OBJECT_DATA *d)
{
    d->kind = KELD_XMLI_DATA_CLIP;
    d->id = NTM_CURS_RECORD_GET_ID(c, 0, index);
    // Name and number are cleared first, so that a shorter or missing field leaves nothing of the
    // old text behind.
    memset(d->name, 0, sizeof d->name);
    NTM_CURS_FIELD_GET(c, 0, kNameField, index, d->name, sizeof d->name);
    memset(d->number, 0, sizeof d->number);
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NUMB"), index, d->number, sizeof d->number);
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DURA"), index, &d->duration, sizeof d->duration);
    // The record's OFFS field supplies the maximum duration, and DURA the duration.
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("OFFS"), index, &d->maxDuration, sizeof d->maxDuration);
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("FLAG"), index, &d->flags, 4);
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("FROM"), index, &d->in, 4);
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("TO  "), index, &d->out, 4);
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DATE"), index, &d->created, sizeof d->created);
    // The values now come from the record, so none of them counts as given by the request.
    d->given = 0;
}
