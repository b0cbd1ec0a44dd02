/*
 * xmlidb.cpp -- the database jobs of request documents (see xmlidb.h).
 *
 * Divisions: names of bases, tables and operators; field texts; the job's
 * working data and tree helpers; reading the arguments; writing the
 * result; the job and its cursor hook.
 */
#include "xmli/xmlidb.h"

#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "content/project.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/datetext.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/fieldtext.h"
#include "db/hooks.h"
#include "db/query.h"
#include "db/record.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlival.h"

namespace {

/* ---- names of bases, tables and operators ------------------------------------------------- */

struct DbName {
    const char *name;
    // A four-character code for bases and tables, but a key type in kOperators, where the caller
    // narrows it to 16 bits.
    uint32_t id;
};

const DbName kBases[] = {
    {"ACM DB", CP_FOURCC("KLDA")}, {"BAM DB", CP_FOURCC("KLDB")}, {"COM DB", CP_FOURCC("KLDC")},
    {"EVM DB", CP_FOURCC("KLDE")}, {"HAM DB", CP_FOURCC("KLDH")}, {"PRM DB", CP_FOURCC("KLDP")},
    {"REM DB", CP_FOURCC("KLDR")},
};

#define T(s) CP_FOURCC(s)
const DbName kTables[] = {
    {"Users", T("USER")}, {"Groups", T("GRUP")}, {"User-2-Group", T("USGR")}, {"System Messages", T("SMES")},
    {"Scripts", T("IMPA")}, {"Script Trigger", T("BATR")}, {"Script Actions", T("STEP")},
    {"Scripts to Execute", T("COFI")}, {"Counters", T("CUNT")}, {"Timelines", T("TLIN")},
    {"TimelineTrack", T("TLTR")}, {"TimelineTrackContent", T("TLTC")}, {"TimelineTrackMaterial", T("TLTM")},
    {"Referenced Files", T("MATD")}, {"References", T("MATL")}, {"Markers", T("MARK")}, {"Clips", T("CLIP")},
    {"Material Status", T("MSTA")}, {"Materials", T("MEDI")}, {"Containers", T("MCON")},
    {"Thing Properties", T("PLNK")}, {"Clip-2-Material", T("COME")}, {"Clip-2-Modifier", T("CLMO")},
    {"Auto Material-2-Proxy", T("MCPX")}, {"Bins", T("PBIN")}, {"Projects", T("PROJ")}, {"Item-2-Bin", T("INBI")},
    {"Filters", T("FLTR")}, {"Words", T("WORD")}, {"Word-2-Item", T("W2IT")}, {"New From Template", T("NWFT")},
    {"XML Import", T("XMLI")}, {"News Feeds", T("WCAP")}, {"Thing Keys", T("THID")}, {"Station", T("BCCH")},
    {"Server", T("SERV")}, {"Schedules", T("BCSC")}, {"Schedule Templates", T("SCTP")},
    {"Schedule Template Events", T("STEV")}, {"Control Rooms", T("CORO")}, {"Playlistje", T("PLST")},
    {"Playlist Component", T("PLCO")}, {"Playlist Event", T("PLEV")}, {"Transcoding Schedule", T("INGS")},
    {"Mounted Containers", T("MOUN")}, {"Scheduled Containers", T("TAPS")}, {"To Proxy", T("TODO")},
    {"RFUs", T("RFUS")}, {"Proxy Format", T("PXYT")}, {"RFU 2 Format", T("RFUC")}, {"Router Ports", T("ROUT")},
    {"Wires", T("WIRE")}, {"Device", T("DEVE")}, {"Device Components", T("DEVI")},
    {"Device Connectors", T("DEVP")}, {"Device Transcoders", T("DEVT")}, {"Libraries", T("LIBR")},
    {"Triggers", T("TRIG")}, {"Filetypes", T("TMAP")}, {"Properties", T("PROP")}, {"Property Forms", T("PRFO")},
    {"Property Form Items", T("PRFI")}, {"Property Form Values", T("PRFV")}, {"Languages", T("LANG")},
    {"Components", T("COMP")}, {"Component Mapping", T("COTR")}, {"Component Modifiers", T("COMO")},
    {"Tracks", T("TRCK")}, {"Base Flavors", T("BFLV")}, {"Locations", T("LOCA")}, {"Sources", T("SORC")},
    {"Source Components", T("SRCC")}, {"Destinations", T("DEST")}, {"Destination Components", T("DSTC")},
    {"Flavors", T("FLAV")},
};
// Pins the list at 75 rows, so one lost or doubled in an edit stops the build. Change the number
// together with the list.
static_assert(sizeof kTables / sizeof kTables[0] == 75);

const DbName kOperators[] = {
    {"equals", NTM_KEY_EQUAL},        {"not", NTM_KEY_NOT_EQUAL},           {"less", NTM_KEY_LESS},
    {"greater", NTM_KEY_GREATER},     {"lessEqual", NTM_KEY_LESS_EQUAL},    {"greaterEqual", NTM_KEY_GREATER_EQUAL},
    {"startsWith", NTM_KEY_BEGINS},   {"contains", NTM_KEY_CONTAINS},
};

constexpr size_t kNameMax = 200;        // characters of a base or table name looked at
// Both the wanted and the descriptor's name are cut to this length before comparing, so a longer
// name in a request still matches by its first 31 characters.
constexpr size_t kFieldNameMax = 31;
constexpr size_t kValueInTextMax = 99;  // characters of a value quoted in a conversion error

// The length test comes first, so the loop can index both texts by the same n. The casts matter:
// tolower is undefined for negative char values, which bytes above 127 can be.
bool sameIgnoringCase(const std::string &a, const char *b)
{
    const size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A null text counts as empty and matches no entry. *id is written on a match only, so a caller's
// starting value survives a miss.
template <size_t N>
bool lookUp(const DbName (&list)[N], const char *text, size_t max, uint32_t *id)
{
    const std::string s = std::string(text ? text : "").substr(0, max);
    for (const DbName &e : list)
        if (sameIgnoringCase(s, e.name)) {
            *id = e.id;
            return true;
        }
    return false;
}

// Returns 0 on both paths, so a lookup can return this call directly as its own failure. Without a
// fault the caller wants only the yes or no, and no text is built.
int32_t unknown(KELD_XMLI_FAULT *fault, const char *element, const char *what, const char *text)
{
    if (!fault) return 0;
    const std::string t = std::string(element) + " element contains unknown " + what + ": " +
                          std::string(text ? text : "").substr(0, kNameMax);
    fault->code = KELD_XMLI_E_VALUE;
    snprintf(fault->text, sizeof fault->text, "%s", t.c_str());
    return 0;
}

/* ---- field texts -------------------------------------------------------------------------- */

std::string trimmed(const char *text)
{
    std::string s(text ? text : "");
    const size_t b = s.find_first_not_of(" \t\r\n");
    // Blank text has no first character to keep. Leaving here also keeps npos out of the length
    // sum below.
    if (b == std::string::npos) return std::string();
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Exactly eight digits are accepted, without a prefix: "0000001F" gives 1 * 16 + 15 = 31, while
// "1F" and "0x00001F" fail. *value is untouched on failure.
bool eightHex(const std::string &s, uint32_t *value)
{
    if (s.size() != 8) return false;
    uint32_t v = 0;
    for (char ch : s) {
        if (!isxdigit(static_cast<unsigned char>(ch))) return false;
        v = v * 16 + uint32_t(isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : tolower(ch) - 'a' + 10);
    }
    *value = v;
    return true;
}

// An optional sign, digits with at most one '.' or ',' among them; the
// text with '.' as the separator.
bool floatText(const std::string &s, std::string *out)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    bool digit = false, separator = false;
    std::string t = s.substr(0, i);
    for (; i < s.size(); i++) {
        const char ch = s[i];
        if (isdigit(static_cast<unsigned char>(ch))) {
            digit = true;
            t += ch;
        } else if ((ch == '.' || ch == ',') && !separator) {
            separator = true;
            // A comma is turned into the point that strtod expects in the C locale: "-1,5" becomes
            // "-1.5". A second separator is refused, so "1,234.5" is no number here.
            t += '.';
        } else {
            return false;
        }
    }
    *out = t;
    // A sign or separator alone, such as "-" or ".", contains no digit and is refused. *out has
    // been written even then, so callers must look at the result first.
    return digit;
}

// 1 yes, 0 no, -1 neither.
int32_t boolText(const std::string &s)
{
    for (const char *w : {"yes", "true", "1"})
        if (sameIgnoringCase(s, w)) return 1;
    for (const char *w : {"no", "false", "0"})
        if (sameIgnoringCase(s, w)) return 0;
    return -1;
}

// Swaps the general time format message for wording that suits the field type and passes other
// texts through. rfind with position 0 matches at the start only, so it works as a prefix test.
std::string faultReason(const KELD_XMLI_FAULT &f, const char *formReason)
{
    const std::string t = f.text;
    return t.rfind("No or invalid time format", 0) == 0 ? std::string(formReason) : t;
}

/* ---- working data and tree helpers -------------------------------------------------------- */

struct DbField {
    std::string name;
    // Later steps find the field again in the cursor through this id, so no pointer into the
    // descriptor is kept between cursor messages.
    uint32_t id;
    uint16_t type;
};

struct DbState {
    uint32_t baseId = 0, tableId = 0;
    // Order matters in both. view gives the order of the "value" elements in each result record,
    // and set pairs its entries with the "value" elements of an incoming record by position.
    std::vector<DbField> view, set;
    std::vector<uint32_t> ids;
    // A server that refuses the cursor sends nothing it could be told by:
    // the job gives up when the cursor has not mounted in time.
    CP_ASYNC_REC *mountDelay = nullptr;
    // Identifies this one state. It travels with the time-out, so a late time-out cannot end a
    // later database job of the same request.
    uint32_t serial = 0;
};

uint32_t sDbSerial;

// The member is cleared before the abort, so a second call finds nothing to stop. The callback
// returns at once on CP_ASYNC_ABORTED, so stopping the delay reports no error to the request.
void stopMountDelay(DbState *st)
{
    CP_ASYNC_REC *d = st->mountDelay;
    st->mountDelay = nullptr;
    if (d) CP_ASYNC_ABORT(d, 0);
}

// The delay has to be stopped before the delete, because it was created with the address of
// mountDelay inside this state.
void disposeState(void *state)
{
    auto *st = static_cast<DbState *>(state);
    stopMountDelay(st);
    delete st;
}

// An unchecked cast: call it only once the request is known to run a database job. The hook and
// the time-out test groupId before they rely on the result.
DbState *stateOf(KELD_XMLI_REQUEST *r) { return static_cast<DbState *>(r->data.state); }

// Item names are length-prefixed, so the first byte is compared with the length and the characters
// after it. The match is case-sensitive, and n must not be null.
bool isElement(const XML_NODE *n, const char *name)
{
    const XML_ITEM *d = XML_ITEM_OF(n);
    const size_t len = strlen(name);
    return d && n->kind == XML_K_ELEMENT && d->name[0] == len && memcmp(d->name + 1, name, len) == 0;
}

// Looks at direct children only and returns the first match. A null parent gives null, so calls
// can be nested without a test in between.
XML_NODE *childOf(XML_NODE *parent, const char *name)
{
    for (XML_NODE *n = parent ? parent->child : nullptr; n; n = n->next)
        if (isElement(n, name)) return n;
    return nullptr;
}

// Gives an empty text, not null, for a missing node, item or content. Callers therefore test with
// !*text and treat "absent" and "empty" alike. The pointer belongs to the tree and must not be
// used after the node is removed.
const char *contentOf(const XML_NODE *n)
{
    const XML_ITEM *d = n ? XML_ITEM_OF(n) : nullptr;
    return d && d->content ? d->content : "";
}

std::string jobName(const KELD_XMLI_REQUEST *r) { return _KELD_XMLI_TOOLS_JOB_TO_STRING(r->jobId); }

// The step that fails sets the error; the next ones see it and do nothing.
struct Step {
    KELD_XMLI_REQUEST *r;
    XML_PARSER *parser;
    int32_t error = 0;
    std::string text;
    // Keeps the first error and ignores later ones, so the request reports the cause and not what
    // followed from it.
    bool fail(int32_t code, const std::string &t)
    {
        if (!error) {
            error = code;
            text = t;
        }
        return false;
    }
    bool ok() const { return error == 0; }
};

// Does nothing when the child is missing, so callers need not check first. Of several children
// with the name, one call removes the first.
void removeChild(Step &s, XML_NODE *parent, const char *name)
{
    if (XML_NODE *n = childOf(parent, name)) XML_NAVIGATE_REMOVE_ELEMENT(s.parser, n, 1);
}

// Creates a child element, with content if there is any. Two failure texts are passed in because
// running out of memory and a refusal by the tree are reported differently. Once an earlier step
// has failed, it returns null without touching the tree.
XML_NODE *addElement(Step &s, XML_NODE *parent, const char *name, const std::string &content,
                     const std::string &addFailure, const std::string &memoryFailure)
{
    if (!s.ok()) return nullptr;
    char *block = nullptr;
    if (!content.empty()) {
        // The tree gets a heap block of its own, so the caller's string may go away. The + 1
        // copies the terminating zero. Empty content stays a null block.
        block = static_cast<char *>(MEM_COPY_MEM(content.c_str(), uint32_t(content.size() + 1), MEM_F_ALLOC));
        if (!block) {
            s.fail(KELD_XMLI_E_MEMORY, memoryFailure);
            return nullptr;
        }
    }
    STR255 n;
    STR_C2P(name, n);
    XML_NODE *e = XML_NAVIGATE_ADD_ELEMENT(s.parser, parent, n, block);
    if (!e) {
        // The element was not made, so the block was not taken over and has to be released here.
        MEM_DISPOSE_PTR(&block);
        s.fail(KELD_XMLI_E_TREE, addFailure);
    }
    return e;
}

/* ---- reading the arguments ----------------------------------------------------------------- */

// "view" or "setFields": each "field" child in order.
void getFields(Step &s, NTM_CURS *c, XML_NODE *list, const char *listName, std::vector<DbField> *out)
{
    if (!s.ok()) return;
    const std::string ln = listName;
    // Checked ahead of the loop, which would otherwise skip foreign children and end without error
    // and without fields.
    if (!childOf(list, "field")) {
        s.fail(KELD_XMLI_E_ELEMENT, ln + " element has no field element");
        return;
    }
    for (XML_NODE *n = list->child; n && s.ok(); n = n->next) {
        if (!isElement(n, "field")) continue;
        const char *name = contentOf(n);
        if (!*name) {
            s.fail(KELD_XMLI_E_ELEMENT, ln + " element has empty field element");
            return;
        }
        // Names are checked against the descriptor of the cursor, which is why the arguments are
        // read when it has mounted and not when the job starts.
        const NTM_FIELD *f = _KELD_XMLI_TOOLS_FIND_FIELD_IN_CURS_DESC(c, name);
        if (!f) {
            s.fail(KELD_XMLI_E_VALUE, std::string("field element contains unknown field: ") + name);
            return;
        }
        // The descriptor's spelling of the name is kept, not the one in the request, which may
        // differ in case.
        out->push_back({STR_TEXT(f->name), f->fieldId, f->type});
    }
}

// Without "view": every field of the descriptor, and a "view" naming them.
void copyFieldsFromTable(Step &s, NTM_CURS *c, std::vector<DbField> *out)
{
    if (!s.ok()) return;
    XML_NODE *view = addElement(s, s.r->job, "view", "", "Failed to add view element to " + jobName(s.r) + " element",
                                "");
    // The test of view covers a failed addElement: with no parent to add to, no field is
    // collected.
    for (uint32_t i = 0; view && s.ok() && i < c->desc.d.fieldCount; i++) {
        const NTM_FIELD &f = c->desc.fields[i];
        out->push_back({STR_TEXT(f.name), f.fieldId, f.type});
        addElement(s, view, "field", out->back().name, "Failed to add field element to view element",
                   "Unable to allocate memory for field element content");
    }
}

// Turns each "filter" into a key of the cursor's query. Field, operator and value must all be
// present and convertible; the first one that is not ends the loop with an error, and mounted()
// then starts no query.
void getFilters(Step &s, NTM_CURS *c, XML_NODE *list)
{
    if (!s.ok()) return;
    if (!childOf(list, "filter")) {
        s.fail(KELD_XMLI_E_ELEMENT, "filterList element has no filter element");
        return;
    }
    // The query is made from the cursor's own descriptor and handed to the cursor. It must exist
    // before the loop, which reads and extends c->query.
    if (!c->query) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    if (!c->query) {
        s.fail(KELD_XMLI_E_QUERY_KEY, "Failed to add filter to cursor. Value ''");
        return;
    }
    for (XML_NODE *n = list->child; n && s.ok(); n = n->next) {
        if (!isElement(n, "filter")) continue;
        const char *field = contentOf(childOf(n, "field"));
        if (!*field) {
            s.fail(KELD_XMLI_E_ELEMENT, "filter element has no or empty field element");
            return;
        }
        const NTM_FIELD *f = _KELD_XMLI_TOOLS_FIND_FIELD_IN_CURS_DESC(c, field);
        if (!f) {
            s.fail(KELD_XMLI_E_VALUE, std::string("field element contains unknown field: ") + field);
            return;
        }
        const char *op = contentOf(childOf(n, "operator"));
        if (!*op) {
            s.fail(KELD_XMLI_E_ELEMENT, "filter element has no or empty operator element");
            return;
        }
        KELD_XMLI_FAULT fault{};
        uint16_t keyType = 0;
        if (!_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_OPERATOR_TYPE(op, &keyType, &fault)) {
            s.fail(fault.code, fault.text);
            return;
        }
        const char *value = contentOf(childOf(n, "value"));
        if (!*value) {
            s.fail(KELD_XMLI_E_ELEMENT, "filter element has no or empty value element");
            return;
        }
        std::string reason;
        // The buffer is shared by all conversions, and many of them write only a few bytes.
        // Clearing it keeps the previous filter's value out of this key.
        memset(gKELD_XMLI_FIELD_DATA, 0, KELD_XMLI_FIELD_DATA_SIZE);
        if (!_KELD_XMLI_TOOLS_CSTRING_TO_FIELD_DATA(c, f, value, gKELD_XMLI_FIELD_DATA, &reason)) {
            s.fail(KELD_XMLI_E_FIELD_CONVERT, "Failed to convert: '" + std::string(value).substr(0, kValueInTextMax) +
                                                  "' to field data. " + reason);
            return;
        }
        const uint8_t *orText = nullptr;
        bool alternative = false;
        STR255 orName;
        STR_C2P("or", orName);
        // The call without output pointers only tests whether attribute i exists, which ends the
        // loop after the last one. The second call then fetches its name and value.
        for (uint32_t i = 0; XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(s.parser, n, i, nullptr, nullptr); i++) {
            const uint8_t *name = nullptr;
            XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(s.parser, n, i, &name, &orText);
            if (name && STR_COMPARE_CASE(name, orName) == 0) {
                // Only "yes", in any case of letters, joins the filter as an alternative. A
                // missing attribute or another value leaves the flag off.
                alternative = orText && sameIgnoringCase(STR_TEXT(orText), "yes");
                break;
            }
        }
        const uint32_t keyFlags = alternative ? uint32_t(NTM_QK_F_OR) : 0u;
        // The first key on a field is set and further ones are added. With two filters on one
        // field, such as greater 5 and less 10, setting both would not keep them apart. The add
        // call gets the address of c->query, so do not hold a copy of that pointer across it.
        const bool inUse = NTM_QUERY_GET_KEY_TYPE(c->query, f->fieldId) != NTM_KEY_NONE;
        const int32_t added =
            inUse ? NTM_QUERY_ADD_KEY_VALUE_EXT(&c->query, f->fieldId, keyType, gKELD_XMLI_FIELD_DATA, nullptr, keyFlags)
                  : NTM_QUERY_SET_KEY_VALUE_EXT(c->query, f->fieldId, keyType, gKELD_XMLI_FIELD_DATA, nullptr, keyFlags);
        if (!added) s.fail(KELD_XMLI_E_QUERY_KEY, std::string("Failed to add filter to cursor. Value '") + value + "'");
    }
}

// Collects the ids in document order for NTM_CURS_FETCH_BY_ID. One empty or malformed "recordID"
// fails the whole job, so no partial list is fetched.
void getRecordIds(Step &s, XML_NODE *list, std::vector<uint32_t> *ids)
{
    if (!s.ok()) return;
    if (!childOf(list, "recordID")) {
        s.fail(KELD_XMLI_E_ELEMENT, "recordIDList element has no recordID element");
        return;
    }
    for (XML_NODE *n = list->child; n && s.ok(); n = n->next) {
        if (!isElement(n, "recordID")) continue;
        const char *text = contentOf(n);
        if (!*text) {
            s.fail(KELD_XMLI_E_ELEMENT, "recordIDList element has empty recordID element");
            return;
        }
        KELD_XMLI_FAULT fault{};
        uint32_t id = 0;
        if (!_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_HEX(text, &id, "recordID", &fault)) {
            s.fail(fault.code, fault.text);
            return;
        }
        ids->push_back(id);
    }
}

// The setFields of record `index` of the selection take the values of a "record".
void setRecord(Step &s, NTM_CURS *c, const std::vector<DbField> &fields, XML_NODE *record, uint32_t index)
{
    if (!s.ok()) return;
    if (!childOf(record, "value")) {
        s.fail(KELD_XMLI_E_ELEMENT, "record element has no value element");
        return;
    }
    XML_NODE *v = record->child;
    // Walks fields and "value" elements side by side: the n-th field takes the n-th value, and
    // other children are skipped. With three fields and two values, the third round finds v null
    // and reports the mismatch.
    for (const DbField &field : fields) {
        while (v && !isElement(v, "value")) v = v->next;
        if (!v) {
            s.fail(KELD_XMLI_E_ELEMENT, "Number of field elements does not match number of value elements");
            return;
        }
        const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, field.id);
        const char *value = contentOf(v);
        // Moved on before the field is handled, so the continue for an empty value below does not
        // read the same element again. The text pointer stays valid because the node is not
        // removed.
        v = v->next;
        if (!f) {
            s.fail(KELD_XMLI_E_FIELD_SET, std::string("Failed to set field value: '") + value + "'");
            return;
        }
        // Limits the copy to the shared buffer when a field is larger than that, so the set call
        // does not read past its end.
        const uint32_t size = f->size < KELD_XMLI_FIELD_DATA_SIZE ? f->size : KELD_XMLI_FIELD_DATA_SIZE;
        // The full field size is stored, not just the bytes a conversion wrote. The clearing makes
        // the rest zero, for example behind a short string.
        memset(gKELD_XMLI_FIELD_DATA, 0, KELD_XMLI_FIELD_DATA_SIZE);
        if (!*value) {
            // Cleared: zeroed, and unfilled where the table keeps fill flags.
            if (!NTM_CURS_FIELD_SET_EXTENDED(c, 1, f->fieldId, index, gKELD_XMLI_FIELD_DATA, size,
                                             NTM_CURS_SET_QUIET | NTM_CURS_SET_RAW_SIZE)) {
                s.fail(KELD_XMLI_E_FIELD_SET, "Failed to set field value: ''");
                return;
            }
            // Storing zeros alone would leave a filled field holding 0. Clearing the flag is what
            // makes it read back as empty text.
            if (NTM_DESC_HAS_FILL_FLAGS(&c->desc)) NTM_CURS_FIELD_SET_FLAGS(c, 1, f->fieldId, index, 0, NTM_FILL_FILLED);
            continue;
        }
        std::string reason;
        if (!_KELD_XMLI_TOOLS_CSTRING_TO_FIELD_DATA(c, f, value, gKELD_XMLI_FIELD_DATA, &reason)) {
            s.fail(KELD_XMLI_E_FIELD_CONVERT, "Failed to convert: '" + std::string(value).substr(0, kValueInTextMax) +
                                                  "' to field data. " + reason);
            return;
        }
        if (!NTM_CURS_FIELD_SET_EXTENDED(c, 1, f->fieldId, index, gKELD_XMLI_FIELD_DATA, size,
                                         NTM_CURS_SET_QUIET | NTM_CURS_SET_RAW_SIZE)) {
            s.fail(KELD_XMLI_E_FIELD_SET, std::string("Failed to set field value: '") + value + "'");
            return;
        }
    }
}

/* ---- writing the result -------------------------------------------------------------------- */

// sel 0 the found records, else the selection.
void setResult(Step &s, NTM_CURS *c, int32_t sel)
{
    // Turns the job element into the answer: renamed to "result", with a "recordList" that has a
    // count and one "record" per row, each holding its values in view order. An earlier error
    // leaves the job element as it was.
    if (!s.ok()) return;
    KELD_XMLI_REQUEST *r = s.r;
    const std::vector<DbField> &view = stateOf(r)->view;
    STR255 name;
    STR_C2P("result", name);
    // The null content with flag 0 goes with a change of name only. jobName still works after
    // this, since it goes by jobId and not by the element.
    if (!XML_NAVIGATE_SET_ELEMENT_CONTENT(s.parser, r->job, name, nullptr, 0)) {
        s.fail(KELD_XMLI_E_TREE, "Failed to rename " + jobName(r) + " element to result element");
        return;
    }
    XML_NODE *list = addElement(s, r->job, "recordList", "", "Failed to add recordList element to result element", "");
    if (!list) return;
    // Taken once and used for both the attribute and the loop, so the count agrees with the
    // records written. With nothing found the list stays empty with count "0".
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, sel);
    STR255 value;
    STR_C2P("count", name);
    STR_C2P(std::to_string(n).c_str(), value);
    if (!XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(s.parser, list, nullptr, name, value)) {
        s.fail(KELD_XMLI_E_TREE, "Failed to add count attribute to recordList element");
        return;
    }
    for (uint32_t i = 0; i < n && s.ok(); i++) {
        const uint8_t *rec = _NTM_CURS_RECORD_AT(c, sel, i);
        XML_NODE *record = addElement(s, list, "record", "", "Failed to add record element to recordList element", "");
        for (const DbField &field : view) {
            // Also covers a "record" that could not be added: the step has failed by then, so the
            // null record is not used as a parent.
            if (!s.ok()) return;
            const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, field.id);
            const std::string tail = " (field: " + field.name + ")";
            // Binary fields go into a CDATA section, since their text contains markup of its own.
            // The element is therefore created empty and given its section afterwards.
            if (f && f->type == NTM_TYPE_BLOB) {
                XML_NODE *v = addElement(s, record, "value", "", "Failed to add value element to record element" + tail,
                                         "");
                if (!v) return;
                const std::string cdata = _KELD_XMLI_TOOLS_FIELD_DATA_BLOB_TO_CDATA(c, f, rec);
                if (!XML_NAVIGATE_SET_ELEMENT_CDATA_SECTION(s.parser, v, const_cast<char *>(cdata.c_str()), 1))
                    s.fail(KELD_XMLI_E_TREE, "Failed to set CDATA section of value element" + tail);
                continue;
            }
            // A field the cursor no longer knows still gets an empty "value", so the values stay
            // in step with "view".
            addElement(s, record, "value", f ? _KELD_XMLI_TOOLS_FIELD_DATA_TO_CSTRING(c, f, rec) : std::string(),
                       "Failed to add value element to record element" + tail,
                       "Unable to allocate memory for value element content" + tail);
        }
    }
}

/* ---- the job ------------------------------------------------------------------------------- */

void finish(Step &s)
{
    // The single place where a step's outcome becomes the request's: either its first error or the
    // move to the next job. The request may be gone afterwards, so nothing may follow that uses
    // s.r.
    if (!s.ok()) {
        _KELD_XMLI_HANDLE_ERROR(s.r, s.error, s.text.c_str());
        return;
    }
    _KELD_XMLI_GROUP_JOB_NEXT(s.r);
}

// The jobs that choose their records by query. They honour "filterList", and their cursor is
// opened with NTM_CURS_F_EMPTY_QUERY.
bool filtered(uint32_t job)
{
    return job == KELD_XMLI_JOB_SELECT || job == KELD_XMLI_JOB_UPDATE || job == KELD_XMLI_JOB_DELETE;
}

// Mounted: the arguments are read and the operation started.
void mounted(Step &s, NTM_CURS *c)
{
    KELD_XMLI_REQUEST *r = s.r;
    DbState *st = stateOf(r);
    XML_NODE *job = r->job;
    const uint32_t id = r->jobId;
    const bool writes = id == KELD_XMLI_JOB_UPDATE || id == KELD_XMLI_JOB_INSERT;

    // The fields of the answer are settled before anything is started, so a bad "view" fails an
    // insert, update or delete before it changes data.
    if (XML_NODE *view = childOf(job, "view")) getFields(s, c, view, "view", &st->view);
    else copyFieldsFromTable(s, c, &st->view);

    if (writes) {
        XML_NODE *set = childOf(job, "setFields");
        if (!set) s.fail(KELD_XMLI_E_ELEMENT, jobName(r) + " element has no setFields element");
        else getFields(s, c, set, "setFields", &st->set);
    }
    if (!s.ok()) return;
    // Removed only after getFields has copied names and ids into the state, so that the answer
    // does not repeat it. Arguments that do not apply to the job are dropped in the same way
    // below.
    removeChild(s, job, "setFields");

    if (filtered(id)) {
        if (XML_NODE *filters = childOf(job, "filterList")) getFilters(s, c, filters);
    } else {
        removeChild(s, job, "filterList");
    }

    if (writes) {
        XML_NODE *records = childOf(job, "recordList");
        if (!records) s.fail(KELD_XMLI_E_ELEMENT, "insert element has no recordList element");
        else if (!childOf(records, "record")) s.fail(KELD_XMLI_E_ELEMENT, "recordList element has no record element");
        if (s.ok() && id == KELD_XMLI_JOB_INSERT) {
            // The fresh ids come from the server, which refuses them to a
            // user who may not write.
            uint32_t n = 0;
            // Only "record" elements are counted, by the same test the next loop uses, so exactly
            // as many ids are requested as will be used.
            for (XML_NODE *e = records->child; e; e = e->next) n += isElement(e, "record") ? 1 : 0;
            uint32_t fresh = NTM_CURS_GET_NEW_IDS(c, n);
            if (fresh == NTM_NONE) s.fail(KELD_XMLI_E_CURSOR, "Failed to insert record(s)");
            for (XML_NODE *e = records->child; e && s.ok(); e = e->next) {
                if (!isElement(e, "record")) continue;
                // Each new row is appended to the selection, so its index is selectionCount - 1
                // after the call. The id is written before the other fields.
                if (!NTM_CURS_SELECTION_CREATE_MORE(c, 1, 0) ||
                    !NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, c->selectionCount - 1, &fresh, 4,
                                                 NTM_CURS_SET_QUIET)) {
                    s.fail(KELD_XMLI_E_SELECTION, "Failed to add record to selection");
                    break;
                }
                // The call returned the first id of a run. With three records and a first id of
                // 0x100, the rows get 0x100, 0x101 and 0x102.
                fresh++;
                setRecord(s, c, st->set, e, c->selectionCount - 1);
            }
        }
    }
    if (!s.ok()) return;
    // setResult adds a "recordList" of its own, so the incoming one must be gone by then. An
    // update still needs it, because its values are applied only once the records are found;
    // complete() removes it there.
    if (id != KELD_XMLI_JOB_UPDATE) removeChild(s, job, "recordList");

    if (id == KELD_XMLI_JOB_SELECT_BY_ID) {
        XML_NODE *ids = childOf(job, "recordIDList");
        if (!ids) s.fail(KELD_XMLI_E_ELEMENT, "selectByID element has no recordIDList element");
        else getRecordIds(s, ids, &st->ids);
    } else {
        removeChild(s, job, "recordIDList");
    }
    // The last check before the cursor is set to work: up to here an error leaves the stored data
    // untouched.
    if (!s.ok()) return;

    switch (id) {
    case KELD_XMLI_JOB_SELECT_BY_ID:
        if (!NTM_CURS_FETCH_BY_ID(c, st->ids.data(), uint32_t(st->ids.size()), 0, 0))
            s.fail(KELD_XMLI_E_CURSOR, "Failed to fetch record(s) by ID");
        break;
    case KELD_XMLI_JOB_INSERT:
        if (!NTM_CURS_SELECTION_INSERT(c, 0)) s.fail(KELD_XMLI_E_CURSOR, "Failed to insert record(s)");
        break;
    // Select, update and delete all begin with a query; what happens to the records found is
    // decided in complete(). Without "filterList" no query exists yet, so one is made here.
    default:
        if (!c->query) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        if (!c->query || !NTM_CURS_QUERY(c, nullptr, 0)) s.fail(KELD_XMLI_E_CURSOR, "Failed to start query");
        break;
    }
}

// Query or fetch complete: 1 when the job ends here.
bool complete(Step &s, NTM_CURS *c)
{
    KELD_XMLI_REQUEST *r = s.r;
    const uint32_t found = NTM_CURS_RECORD_COUNT(c, 0);
    switch (r->jobId) {
    case KELD_XMLI_JOB_UPDATE: {
        XML_NODE *records = childOf(r->job, "recordList");
        // Nothing to modify is not an error. The answer is an empty list, and the job ends here
        // because no modify message will come.
        if (!found) {
            removeChild(s, r->job, "recordList");
            setResult(s, c, 0);
            return true;
        }
        // Modifying works on the selection, so the found records are moved there first. The answer
        // is later written from the selection too.
        if (!NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 1)) {
            s.fail(KELD_XMLI_E_SELECTION, "Failed to move found records to selection");
            return true;
        }
        XML_NODE *first = childOf(records, "record");
        // The same "record" is applied to each selected row. With three records found, indexes 0,
        // 1 and 2 all take the values of the first one.
        for (uint32_t i = 0; i < c->selectionCount && s.ok(); i++) setRecord(s, c, stateOf(r)->set, first, i);
        // By now the values are in the selection, and the element has to make room for the list
        // written after the modify.
        removeChild(s, r->job, "recordList");
        if (s.ok() && !NTM_CURS_SELECTION_MODIFY(c, 0)) s.fail(KELD_XMLI_E_CURSOR, "Failed to modify record(s)");
        // False while the modify is under way: the job then ends at NTM_CURS_MSG_MODIFIED. True
        // only if it failed to start.
        return !s.ok();
    }
    case KELD_XMLI_JOB_DELETE:
        // The answer is written before the delete, while the found records can still be read.
        // NTM_CURS_MSG_DELETED then only has to finish the job.
        setResult(s, c, 0);
        if (!s.ok() || !found) return true;
        if (!NTM_CURS_RECORD_DELETE(c, 0, 1)) {
            s.fail(KELD_XMLI_E_SELECTION, "Failed to flag records for delete");
            return true;
        }
        if (!NTM_CURS_DELETED_DELETE(c, 0)) s.fail(KELD_XMLI_E_CURSOR, "Failed to delete records");
        return !s.ok();
    default: setResult(s, c, 0); return true;
    }
}

// Ends the job when the cursor has not mounted in time. An aborted delay also lands here and must
// leave at once, since its state may be on the way out.
int32_t mountTimedOut(int32_t result, uintptr_t refcon)
{
    if (result == CP_ASYNC_ABORTED) return 0;
    // The upper half of refcon is the request id, the lower half the serial. Request 5 with serial
    // 7 arrives as 0x0000000500000007.
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(uint32_t(refcon >> 32));
    DbState *st = r && r->groupId == KELD_XMLI_GROUP_DATABASE ? stateOf(r) : nullptr;
    // The request may still exist but run a different job, or another database job with a state of
    // its own. The serial tells the latter apart.
    if (!st || st->serial != uint32_t(refcon)) return 0;
    st->mountDelay = nullptr;   // served: the record goes by itself
    _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_CURSOR, "Failed to open cursor");
    return 0;
}

} // namespace

/* ---- names -------------------------------------------------------------------------------- */

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_BASE_ID(const char *text, uint32_t *baseId, KELD_XMLI_FAULT *fault)
{
    return lookUp(kBases, text, kNameMax, baseId) ? 1 : unknown(fault, "base", "base", text);
}

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_TABLE_ID(const char *text, uint32_t *tableId, KELD_XMLI_FAULT *fault)
{
    return lookUp(kTables, text, kNameMax, tableId) ? 1 : unknown(fault, "table", "table", text);
}

// The list holds 32-bit ids, so the key type is looked up in a local and then narrowed. *keyType
// is not written when the operator is unknown.
int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_OPERATOR_TYPE(const char *text, uint16_t *keyType, KELD_XMLI_FAULT *fault)
{
    uint32_t t = 0;
    if (!lookUp(kOperators, text, kNameMax, &t)) return unknown(fault, "operator", "operator", text);
    *keyType = uint16_t(t);
    return 1;
}

// Compares without regard to case and returns the first match in descriptor order. The result
// points into the cursor's descriptor, so it is valid only as long as that is.
const NTM_FIELD *_KELD_XMLI_TOOLS_FIND_FIELD_IN_CURS_DESC(const NTM_CURS *c, const char *name)
{
    if (!c || !c->desc.fields || !name) return nullptr;
    const std::string n = std::string(name).substr(0, kFieldNameMax);
    for (uint32_t i = 0; i < c->desc.d.fieldCount; i++) {
        const NTM_FIELD &f = c->desc.fields[i];
        if (sameIgnoringCase(STR_TEXT(f.name).substr(0, kFieldNameMax), n.c_str())) return &f;
    }
    return nullptr;
}

/* ---- field texts -------------------------------------------------------------------------- */

std::string _KELD_XMLI_TOOLS_FIELD_DATA_TO_CSTRING(NTM_CURS *c, const NTM_FIELD *f, const uint8_t *record)
{
    if (!c || !f || !record) return std::string();
    // The record id is written as hexadecimal text, and this comes before the fill flag test, so a
    // record shows its id whatever its flags say.
    if (f->fieldId == NTM_HEADER_ID) {
        STR255 t{};   // the writer appends
        _KELD_XMLI_TOOLS_HEX_TO_STRING(NTM_GET<uint32_t>(record + f->offset), t);
        return STR_TEXT(t);
    }
    // An unfilled field gives an empty text and not "0" or a zero date. This is the counterpart of
    // setRecord, which clears the flag for an empty value.
    if (NTM_DESC_HAS_FILL_FLAGS(&c->desc) && !NTM_FIELD_FILLED(record, f)) return std::string();
    STR255 text;
    NTM_CURS_FIELD_DATA_TO_STRING(c, f->fieldId, record + f->offset, text);
    return STR_TEXT(text);
}

std::string _KELD_XMLI_TOOLS_FIELD_DATA_BLOB_TO_CDATA(const NTM_CURS *c, const NTM_FIELD *f, const uint8_t *record)
{
    // Binary contents are spelled out for the PBIN table only. Others get an empty "binaryObject",
    // so the value is still present in the record.
    if (!c || !f || c->desc.d.tableId != CP_FOURCC("PBIN")) return "<binaryObject></binaryObject>";
    std::string doc = "<binaryObject>";
    const bool filled = record && (!NTM_DESC_HAS_FILL_FLAGS(&c->desc) || NTM_FIELD_FILLED(record, f));
    // The last word read starts at 12 and is 4 bytes long, so the field must hold at least 12 + 4
    // = 16 bytes.
    if (f->fieldId == CP_FOURCC("DATA") && filled && f->size >= 16) {
        // Bin settings, big-endian: the type at 0, the container at 12.
        const uint32_t type = CORE_BE(NTM_GET<uint32_t>(record + f->offset));
        const uint32_t container = CORE_BE(NTM_GET<uint32_t>(record + f->offset + 12));
        STR255 t{};   // the writers append
        _KELD_XMLI_TOOLS_BIN_TYPE_TO_STRING(type, t);
        doc += "<boType>" + STR_TEXT(t) + "</boType><boContainerID>";
        // Only a standard bin shows a container id, and 0 or all bits set count as none. In the
        // other cases "boContainerID" is still written, but empty.
        if (type == KELD_BIN_STANDARD && container != 0 && container != 0xFFFFFFFF) {
            t[0] = 0;
            _KELD_XMLI_TOOLS_HEX_TO_STRING(container, t);
            doc += STR_TEXT(t);
        }
        doc += "</boContainerID>";
    }
    return doc + "</binaryObject>";
}

// Tries the database's own conversion first and falls back to a stricter one by field type, which
// also supplies the reason for a failure. Returns 1 with data filled, or 0 with *reason set if it
// was asked for. The caller clears data beforehand, because most cases write only the bytes of
// their type.
int32_t _KELD_XMLI_TOOLS_CSTRING_TO_FIELD_DATA(NTM_CURS *c, const NTM_FIELD *f, const char *text, uint8_t *data,
                                               std::string *reason)
{
    std::string why;
    const std::string raw = text ? text : "";
    STR255 p;
    STR_C2P(raw.c_str(), p);
    if (!c || !f || !data) {
        why = "Conversion not supported";
    } else if (raw.size() <= 255 && _NTM_CALL_STRING_TO_FIELD(c, f, data, p)) {
        return 1;
    } else {
        // The number and date forms below accept surrounding blanks. The string types use raw
        // instead, so blanks in a name are kept.
        const std::string s = trimmed(text);
        uint32_t u = 0;
        switch (f->type) {
        case NTM_TYPE_RECID:
        case NTM_TYPE_HEX:
            if (eightHex(s, &u)) NTM_PUT<uint32_t>(data, u);
            else why = "Not an 8 digit hexadecimal value";
            break;
        case NTM_TYPE_RECORD:
            if (eightHex(s, &u)) {
                // A record field starts with a whole header. It is cleared and the id put into its
                // first four bytes, so no other header part keeps old contents.
                memset(data, 0, sizeof(NTM_RECORD_HEADER));
                NTM_PUT<uint32_t>(data, u);
            } else {
                why = "Not an 8 digit hexadecimal value";
            }
            break;
        case NTM_TYPE_ULONG:
        case NTM_TYPE_LONG:
        case NTM_TYPE_USHORT:
        case NTM_TYPE_SHORT: NTM_CURS_STRING_TO_FIELD_DATA(c, f->fieldId, p, data); break;
        case NTM_TYPE_FLOAT:
        case NTM_TYPE_DOUBLE: {
            std::string number;
            if (!floatText(s, &number)) {
                why = f->type == NTM_TYPE_FLOAT ? "Cannot convert to a float value" : "Cannot convert to a double value";
                break;
            }
            const double v = strtod(number.c_str(), nullptr);
            if (f->type == NTM_TYPE_FLOAT) NTM_PUT<float>(data, float(v));
            else NTM_PUT<double>(data, v);
            break;
        }
        case NTM_TYPE_STR15:
        case NTM_TYPE_STR31:
        case NTM_TYPE_STR63:
        case NTM_TYPE_STR255:
        case NTM_TYPE_PASSWORD: {
            // One byte of the field holds the length, so a field of 32 bytes takes 31 characters.
            // Above 256 the limit is 255, the most a length byte can express.
            const uint32_t cap = f->size > 256 ? 255 : f->size - 1;
            if (raw.size() > cap) {
                why = "String too long";
                break;
            }
            data[0] = uint8_t(raw.size());
            memcpy(data + 1, raw.data(), raw.size());
            break;
        }
        case NTM_TYPE_BOOL: {
            const int32_t b = boolText(s);
            // boolText gives -1 for a word that is neither yes nor no. It has to be caught before
            // the cast, which would store it as 255.
            if (b < 0) why = "Cannot convert to a boolean value";
            else data[0] = uint8_t(b);
            break;
        }
        case NTM_TYPE_DATE: {
            DT_DATE d{};
            STR_C2P(s.c_str(), p);
            // Dates are kept as the day number alone, in 32 bits. p is refilled from the trimmed
            // text just before, because it still held the raw one.
            if (DT_STRING_TO_DATE(p, &d)) NTM_PUT<uint32_t>(data, uint32_t(d.gdn));
            else why = "Cannot convert to a date value";
            break;
        }
        case NTM_TYPE_TIME: {
            SMPTERec tc{};
            KELD_XMLI_FAULT fault{};
            if (_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE(s.c_str(), &tc, nullptr, &fault))
                NTM_PUT<uint32_t>(data, SMPTE_TO_WORD(&tc));
            else why = faultReason(fault, "Invalid time format");
            break;
        }
        case NTM_TYPE_CPT:
        case NTM_TYPE_CPD: {
            CPT stamp{};
            CPD duration{};
            KELD_XMLI_FAULT fault{};
            const bool cpt = f->type == NTM_TYPE_CPT;
            // One parser serves both types: the pointer that is not null tells it whether a point
            // in time or a duration is wanted.
            if (!_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_CPT_OR_CPD(s.c_str(), cpt ? &stamp : nullptr,
                                                                 cpt ? nullptr : &duration, nullptr, &fault))
                why = fault.text;
            else if (cpt) NTM_PUT<CPT>(data, stamp);
            else NTM_PUT<CPD>(data, duration);
            break;
        }
        default: why = "Conversion not supported"; break;
        }
    }
    // An empty reason stands for success, so a new case that fails must set why; otherwise its
    // field would pass as converted.
    if (why.empty()) return 1;
    if (reason) *reason = why;
    return 0;
}

/* ---- the job and its hook ---------------------------------------------------------------------- */

void _KELD_XMLI_JOB_DB(KELD_XMLI_REQUEST *r)
{
    const std::string job = jobName(r);
    const char *base = contentOf(childOf(r->job, "base"));
    const char *table = contentOf(childOf(r->job, "table"));
    KELD_XMLI_FAULT fault{};
    uint32_t baseId = 0, tableId = 0;
    if (!*base) return _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_ELEMENT, (job + " element has no or empty base element").c_str());
    if (!_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_BASE_ID(base, &baseId, &fault))
        return _KELD_XMLI_HANDLE_ERROR(r, fault.code, fault.text);
    if (!*table)
        return _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_ELEMENT, (job + " element has no or empty table element").c_str());
    if (!_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_TABLE_ID(table, &tableId, &fault))
        return _KELD_XMLI_HANDLE_ERROR(r, fault.code, fault.text);
    DbState *st = new (std::nothrow) DbState;
    if (!st) return _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_MEMORY, "Unable to allocate memory for field object list");
    st->baseId = baseId;
    st->tableId = tableId;
    // The state belongs to the request from here on, so the error returns below need not delete
    // it. It must be in place before the cursor is made, since the hook ignores a request without
    // state.
    r->data.state = st;
    r->data.stateDispose = disposeState;
    const uint32_t flags = filtered(r->jobId) ? uint32_t(NTM_CURS_F_EMPTY_QUERY) : 0u;
    const uint32_t id = r->id;
    st->serial = ++sDbSerial;
    CPD wait{};
    wait.seconds = KELD_XMLI_DB_MOUNT_SECONDS;
    // Started before the cursor, because a mount within _KELD_XMLI_CURS_NEW must find the delay in
    // order to stop it. Id and serial are packed into one value for mountTimedOut.
    if (!CP_ASYNC_NEW_DELAY(&st->mountDelay, 0, &wait, mountTimedOut, (uintptr_t(id) << 32) | st->serial))
        return _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_MEMORY, "Unable to allocate memory for cursor time-out");
    NTM_CURS *c = _KELD_XMLI_CURS_NEW(baseId, tableId, flags, _KELD_XMLI_JOB_DB_CURS_HOOK, id);
    // The hook can run inside the call above and end the request, so r is looked up again by id
    // before it is used.
    r = _KELD_XMLI_REQUEST_FIND(id);
    if (!r) return;   // ended while the cursor mounted (the cursor went with it)
    if (!c) return _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_CURSOR, "Failed to open cursor");
    r->data.cursors[0] = c;
}

// Moves the job from one message to the next: mounted reads the arguments and starts the
// operation, and the later messages complete it. Each message gets a fresh Step, so only what is
// kept in DbState lasts between them.
int32_t _KELD_XMLI_JOB_DB_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(uint32_t(user));
    if (!r || r->groupId != KELD_XMLI_GROUP_DATABASE || !r->data.state) return 0;
    // Mounting, the cursor is not yet stored when NTM_CURS_NEW mounts at once.
    if (code == NTM_CURS_MSG_MOUNTED && !r->data.cursors[0]) r->data.cursors[0] = c;
    // Messages of a cursor other than the job's own are ignored. This follows the takeover above,
    // or a cursor mounting at once would be turned away.
    if (r->data.cursors[0] != c) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    Step s{r, _KELD_XMLI_REQUEST_XML(r), 0, std::string()};
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        // The server has answered, so the time-out must go first; otherwise it could still end a
        // job whose query merely takes long.
        stopMountDelay(stateOf(r));
        mounted(s, c);
        // Only a failure ends the job here. On success the operation is running, and finishing now
        // would move the request on before its result is there.
        if (!s.ok()) finish(s);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED:   // the server's answer: no waiting for the time-out
        stopMountDelay(stateOf(r));
        _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_CURSOR, "Failed to open cursor");
        break;
    // Sent for both a query and a fetch by id. A false return from complete() means an update or
    // delete is under way, and its own message will finish the job.
    case NTM_CURS_MSG_QUERY_DONE:
        if (complete(s, c)) finish(s);
        break;
    case NTM_CURS_MSG_INSERTED:
    case NTM_CURS_MSG_MODIFIED:
        if (p && !p->flag)
            s.fail(KELD_XMLI_E_CURSOR, code == NTM_CURS_MSG_INSERTED ? "Failed to insert record(s)"
                                                                       : "Failed to modify record(s)");
        // Reads the selection, where the inserted or modified rows are. After a failure setResult
        // does nothing, and finish reports the error set above.
        setResult(s, c, 1);
        finish(s);
        break;
    case NTM_CURS_MSG_DELETED:
        if (p && !p->flag) s.fail(KELD_XMLI_E_CURSOR, "Failed to delete records");
        // The "result" element was already written by complete() before the records were deleted,
        // so only the outcome is left to report.
        finish(s);
        break;
    default: break;
    }
    return 0;
}
