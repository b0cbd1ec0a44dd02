/*
 * xmlires.cpp -- the result elements of replies (see xmlires.h).
 */
#include "xmli/xmlires.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/vocab.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "content/binlist.h"
#include "content/container.h"
#include "content/markreq.h"
#include "content/project.h"
#include "core/datetext.h"
#include "engine/comprop.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

// Builds the result elements of replies from plain records. A writer opens its own element under
// the caller's, turns the record's fields into text and adds them as children through the two
// small helpers, open and text. All share the caller's fault record: the first failure fills it
// and later calls then add nothing, so a writer can add a run of children without checking in
// between. Elements added before a failure stay in the tree, so the fault has to be looked at
// before the tree is used. Bins recurse: a bin writes its children as a list, and the list writes
// its bins.
void fail(KELD_XMLI_FAULT *fault, int32_t code, const std::string &text)
{
    if (!fault || fault->code) return;
    fault->code = code;
    snprintf(fault->text, sizeof fault->text, "%s", text.c_str());
}

// Gives the form in which record and property ids go out: 255 becomes 000000ff.
std::string hex(uint32_t v)
{
    STR255 t{};   // the writer appends
    _KELD_XMLI_TOOLS_HEX_TO_STRING(v, t);
    return STR_TEXT(t);
}

std::string timeText(const SMPTERec &t)
{
    STR255 s{};
    SMPTE_TIME2STRING(&t, s, 1);
    return STR_TEXT(s);
}

// The element itself, under the caller's element.
XML_NODE *open(XML_PARSER *p, XML_NODE *parent, const char *name, const char *callerName, KELD_XMLI_FAULT *fault)
{
    // A null fault counts as a failure as well: with no place to report to, nothing is added and
    // the caller gets null.
    if (!fault || fault->code) return nullptr;
    STR255 n;
    // The tree takes length-prefixed names, so the C string is converted first.
    STR_C2P(name, n);
    XML_NODE *e = XML_NAVIGATE_ADD_ELEMENT(p, parent, n, nullptr);
    if (!e) fail(fault, KELD_XMLI_E_TREE, std::string("Failed to add ") + name + " element to " + callerName + " element");
    return e;
}

// Passes t on as a C string, so the text ends at its first NUL. With the fault set it returns null
// and adds nothing, which is why the writers call it in a row without checks.
XML_NODE *text(XML_PARSER *p, XML_NODE *parent, const char *name, const std::string &t, const char *parentName,
               KELD_XMLI_FAULT *fault)
{
    return _KELD_XMLI_TOOLS_ADD_TEXT_ELEMENT(p, parent, name, t.c_str(), parentName, fault);
}

// The file's path under the volumes root; empty (fault -60) when none.
std::string posixPath(const CP_FSSPEC *spec, KELD_XMLI_FAULT *fault)
{
    OBJURL url{};
    // The address is not used further down; being able to make it is a condition for writing a
    // path at all.
    if (!spec || !CP_FS_OBJ_OBJURL_FROM_FSPEC(spec, url, 0)) {
        fail(fault, KELD_XMLI_E_SPEC_TO_PATH, "Failed to convert local FSpec to Object URL");
        return std::string();
    }
    // Documents name files by their place under the volumes root.
    const std::string root = CP_FS_OBJ_OBJURL_VOLUMES_ROOT();
    std::string path;
    // The path has to begin with the volumes root, because that many characters are cut off below
    // and replaced by /Volumes/. For a file elsewhere the cut would remove part of its real path.
    if (FT_SPEC_TO_PATH(spec, path) != 0 || path.compare(0, root.size(), root) != 0) {
        fail(fault, KELD_XMLI_E_SPEC_TO_PATH, "Failed to convert Object URL to path string");
        return std::string();
    }
    return "/Volumes/" + path.substr(root.size());
}

bool binBefore(const KELD_XMLI_BIN_DATA &a, const KELD_XMLI_BIN_DATA &b)
{
    const bool ra = a.type == KELD_BIN_ROOT, rb = b.type == KELD_BIN_ROOT;
    // With one root among the two, the root goes first whatever the sort indexes say: a root with
    // index 9 precedes another bin with index 0.
    if (ra != rb) return ra;
    // Between two roots the id decides alone; sort index and name are not looked at.
    if (ra) return a.id < b.id;
    if (a.sortIndex != b.sortIndex) return a.sortIndex < b.sortIndex;
    return STR_COMPARE(a.name, b.name) < 0;   // ignoring case
}

} // namespace

// Adds an element holding its own copy of t. The copy is needed because the element keeps the
// block, while the writers pass texts that are gone at the end of the statement.
XML_NODE *_KELD_XMLI_TOOLS_ADD_TEXT_ELEMENT(XML_PARSER *p, XML_NODE *parent, const char *name, const char *t,
                                            const char *parentName, KELD_XMLI_FAULT *fault)
{
    if (!fault || fault->code) return nullptr;
    char *block = nullptr;
    if (t && *t) {
        // The extra byte takes the terminator along, so abc needs 4 bytes. Copying comes before
        // adding, so running out of memory leaves no element without its text behind.
        block = static_cast<char *>(MEM_COPY_MEM(t, uint32_t(strlen(t) + 1), MEM_F_ALLOC));
        if (!block) {
            fail(fault, KELD_XMLI_E_MEMORY, std::string("Unable to allocate memory for ") + name + " element content");
            return nullptr;
        }
    }
    STR255 n;
    STR_C2P(name, n);
    XML_NODE *e = XML_NAVIGATE_ADD_ELEMENT(p, parent, n, block);
    if (!e) {
        // The tree did not take the block, so it is still owned here. After a successful add it
        // belongs to the element and must not be freed.
        MEM_DISPOSE_PTR(&block);
        fail(fault, KELD_XMLI_E_TREE, std::string("Failed to add ") + name + " element to " + parentName + " element");
    }
    return e;
}

void _KELD_XMLI_TOOLS_USER_DATA_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName, uint32_t id,
                                       const uint8_t *name, KELD_XMLI_FAULT *fault)
{
    XML_NODE *e = open(p, parent, "userData", callerName, fault);
    if (!e) return;
    text(p, e, "recordID", hex(id), "userData", fault);
    // A null name is written like an empty one, as a name element without content.
    text(p, e, "name", name ? STR_TEXT(name) : std::string(), "userData", fault);
}

void _KELD_XMLI_TOOLS_FSPEC_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName, const CP_FSSPEC *spec,
                                   KELD_XMLI_FAULT *fault)
{
    // Must come before the path is made: the next lines read fault->code directly and need a fault
    // that is there.
    if (!fault || fault->code) return;
    const std::string path = posixPath(spec, fault);
    if (!fault->code) text(p, parent, "path", path, callerName, fault);
}

// A null clip leaves an empty clipData element and sets no fault; the material, container, object,
// marker and bin writers treat a null record the same way.
void _KELD_XMLI_TOOLS_CLIP_DATA_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                       const KELD_XMLI_OBJECT_DATA *clip, KELD_XMLI_FAULT *fault)
{
    XML_NODE *e = open(p, parent, "clipData", callerName, fault);
    if (!e || !clip) return;
    STR255 duration{}, maxDuration{}, created{};
    CPD_TO_STRING(&clip->duration, duration);
    CPD_TO_STRING(&clip->maxDuration, maxDuration);
    CPT_TO_STRING(&clip->created, 0, 1, 1, 1, created);
    // Serves as the parent's name in error texts, as in "Failed to add number element to clipData
    // element".
    const char *n = "clipData";
    text(p, e, "recordID", hex(clip->id), n, fault);
    text(p, e, "name", STR_TEXT(clip->name), n, fault);
    text(p, e, "number", STR_TEXT(clip->number), n, fault);
    text(p, e, "duration", STR_TEXT(duration), n, fault);
    text(p, e, "maxDuration", STR_TEXT(maxDuration), n, fault);
    text(p, e, "creationDate", STR_TEXT(created), n, fault);
}

void _KELD_XMLI_TOOLS_MATERIAL_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                      const KELD_XMLI_MATERIAL *m, KELD_XMLI_FAULT *fault)
{
    XML_NODE *e = open(p, parent, "materialData", callerName, fault);
    if (!e || !m) return;
    STR255 component{}, track{};
    // Component and track are codes in the record; the reply carries their names.
    KELD_COMP_2_TEXT(m->component, component);
    KELD_TRCK_2_TEXT(m->track, track);
    const char *n = "materialData";
    text(p, e, "recordID", hex(m->id), n, fault);
    text(p, e, "name", STR_TEXT(m->name), n, fault);
    text(p, e, "component", STR_TEXT(component), n, fault);
    text(p, e, "track", STR_TEXT(track), n, fault);
}

void _KELD_XMLI_TOOLS_CONTAINER_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                       const KELDCOM_CONTAINER_INFO *c, KELD_XMLI_FAULT *fault)
{
    XML_NODE *e = open(p, parent, "containerData", callerName, fault);
    if (!e || !c) return;
    const char *n = "containerData";
    text(p, e, "recordID", hex(c->id), n, fault);
    if (c->name[0]) text(p, e, "name", STR_TEXT(c->name), n, fault);
    // The path needs both a folder container and a filled url. If it cannot be made, the fault is
    // set with recordID and name already in the tree.
    if (c->kind == KELDCOM_CONTAINER_KIND_FOLDER && c->url[0]) _KELD_XMLI_TOOLS_FSPEC_TO_XML(p, e, n, &c->folder, fault);
}

void _KELD_XMLI_TOOLS_OBJECT_DATA_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                         const KELD_XMLI_OBJECT_ITEM *item, KELD_XMLI_FAULT *fault)
{
    XML_NODE *e = open(p, parent, "object", callerName, fault);
    if (!e || !item) return;
    STR255 t{};
    _KELD_XMLI_TOOLS_THING_TYPE_TO_STRING(item->thingType, t);
    STR255 d{};
    CPD_TO_STRING(&item->duration, d);
    text(p, e, "recordID", hex(item->id), "object", fault);
    text(p, e, "type", STR_TEXT(t), "object", fault);
    text(p, e, "name", STR_TEXT(item->name), "object", fault);
    text(p, e, "duration", STR_TEXT(d), "object", fault);
    // Other things end here without a flags element. A clip gets one even with no marks set, then
    // without content.
    if (item->thingType != KELD_XMLI_THING_CLIP) return;
    std::string flags;
    // The marks are joined in this fixed order with nothing between them: marks 0x5 give
    // "[PLACEHOLDER][LOCKED]".
    if (item->marks & KELD_XMLI_ITEM_PLACEHOLDER) flags += "[PLACEHOLDER]";
    if (item->marks & KELD_XMLI_ITEM_SUBCLIP) flags += "[SUBCLIP]";
    if (item->marks & KELD_XMLI_ITEM_LOCKED) flags += "[LOCKED]";
    text(p, e, "flags", flags, "object", fault);
}

void _KELD_XMLI_TOOLS_MARKER_ITEM_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                         const KELD_XMLI_MARKER_ITEM *m, KELD_XMLI_FAULT *fault)
{
    XML_NODE *e = open(p, parent, "markerData", callerName, fault);
    if (!e || !m) return;
    STR255 type{};
    _KELD_XMLI_TOOLS_MARKER_TYPE_TO_STRING(m->type, type);
    const uint32_t frames = SMPTE_TIME2FRAMES(&m->time);
    // The marker's time is relative to the clip, so the clip's in point is added to it. The sum is
    // made in frames and turned back into a time code: frame 100 with an in point of 250 gives
    // frame 350.
    const SMPTERec original = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames + SMPTE_TIME2FRAMES(&m->clipIn)));
    const char *n = "markerData";
    text(p, e, "recordID", hex(m->id), n, fault);
    text(p, e, "markerType", STR_TEXT(type), n, fault);
    text(p, e, "timecode", timeText(m->time), n, fault);
    text(p, e, "frameNumber", std::to_string(frames), n, fault);
    text(p, e, "originalTimecode", timeText(original), n, fault);
    text(p, e, "rating", std::to_string(m->rating), n, fault);
    text(p, e, "remark", STR_TEXT(m->remark), n, fault);
    text(p, e, "description", m->description ? m->description : "", n, fault);
    if (m->type == KELD_MARKER_TYPE_SUB_CLIP) text(p, e, "subClipRecordID", hex(m->subClipId), n, fault);
}

void _KELD_XMLI_TOOLS_PROPERTY_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                      const KELD_XMLI_PROPERTY_ANSWER *a, KELD_XMLI_FAULT *fault)
{
    // A null answer adds nothing and sets no fault, unlike an answer with flavour 0, which is
    // reported as a missing property.
    if (!a || (fault && fault->code)) return;
    static const uint32_t kForms[] = {KELD_PROP_KIND_BOOL, KELD_PROP_KIND_UL,   KELD_PROP_KIND_TC,
                                      KELD_PROP_KIND_DURA, KELD_PROP_KIND_CPT,  KELD_PROP_KIND_CPTT,
                                      KELD_PROP_KIND_STRG, KELD_PROP_KIND_TEXT, KELD_PROP_KIND_VISE,
                                      KELD_PROP_KIND_MORI};
    // Tested before the table, which does not hold 0; otherwise a missing property would be
    // reported as an unsupported flavour. The name is put in when there is one: "Property: Colour
    // does not exist", else "Property does not exist".
    if (a->flavor == 0) {
        const std::string name = STR_TEXT(a->name);
        fail(fault, KELD_XMLI_E_NO_PROPERTY, "Property" + (name.empty() ? "" : ": " + name) + " does not exist");
        return;
    }
    if (std::find(std::begin(kForms), std::end(kForms), a->flavor) == std::end(kForms)) {
        fail(fault, KELD_XMLI_E_FLAVOR, "Property flavor not supported");
        return;
    }
    // Either a null pointer or a size of 0 means no value; the conversions below run only with
    // both present.
    const bool has = a->value && a->size;
    std::string value;
    // The stored size bounds the search for the end, since the bytes need not hold a NUL; an
    // earlier NUL ends the text.
    if (has && a->flavor == KELD_PROP_KIND_TEXT) {
        // The whole text, not the index's first characters.
        value.assign(reinterpret_cast<const char *>(a->value), strnlen(reinterpret_cast<const char *>(a->value), a->size));
    } else if (has) {
        // The other forms are stored as big-endian data, and the index made from them is the text
        // that goes out.
        KELD_PROP_STORED stored{};
        KELD_COM_PROP_DATA_TO_DATA_INDEX(a->flavor, a->value, a->size, &stored);
        value = STR_TEXT(stored.index);
    }
    // Opened after the flavour checks, so a refused answer leaves no propertyData element behind.
    XML_NODE *e = open(p, parent, "propertyData", callerName, fault);
    if (!e) return;
    STR255 flavor{};
    _KELD_XMLI_TOOLS_FLAVOR_TO_STRING(a->flavor, flavor);
    const char *n = "propertyData";
    text(p, e, "recordID", hex(a->linkId), n, fault);
    text(p, e, "propertyID", hex(a->propertyId), n, fault);
    text(p, e, "name", STR_TEXT(a->name), n, fault);
    // A value element still follows, without content. Only isNull tells a missing value from a
    // text that is empty.
    if (!has) text(p, e, "isNull", "", n, fault);
    text(p, e, "flavor", STR_TEXT(flavor), n, fault);
    if (has && a->flavor == KELD_PROP_KIND_TEXT && fault && !fault->code) {
        XML_NODE *v = text(p, e, "value", "", n, fault);
        char *block = static_cast<char *>(MEM_COPY_MEM(value.c_str(), uint32_t(value.size() + 1), MEM_F_ALLOC));
        if (!block) fail(fault, KELD_XMLI_E_MEMORY, "Unable to allocate memory for property value (text)");
        else if (v && !XML_NAVIGATE_SET_ELEMENT_CONTENT(p, v, nullptr, block, 0)) MEM_DISPOSE_PTR(&block);
        return;
    }
    text(p, e, "value", value, n, fault);
}

void _KELD_XMLI_TOOLS_BIN_DATA_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                      const KELD_XMLI_BIN_DATA *bin, KELD_XMLI_FAULT *fault)
{
    XML_NODE *e = open(p, parent, "binData", callerName, fault);
    if (!e || !bin) return;
    STR255 type{};
    _KELD_XMLI_TOOLS_BIN_TYPE_TO_STRING(bin->type, type);
    const char *n = "binData";
    text(p, e, "recordID", hex(bin->id), n, fault);
    text(p, e, "name", STR_TEXT(bin->name), n, fault);
    text(p, e, "binType", STR_TEXT(type), n, fault);
    text(p, e, "sortIndex", std::to_string(bin->sortIndex), n, fault);
    if (bin->parent) text(p, e, "parentRecordID", hex(bin->parent), n, fault);
    uint32_t container = bin->container;
    // The project object's settings take precedence over bin->container, which counts only when no
    // project object is named. A failure here leaves the bin's element in the tree with the
    // children added so far.
    if (bin->type == KELD_BIN_STANDARD && bin->projectObject) {
        KELD_COM_BIN_SETTINGS settings{};
        if (!KELD_COM_PROJECT_BIN_GET_SETTINGS(bin->projectObject, bin->id, &settings)) {
            fail(fault, KELD_XMLI_E_BIN_SETTINGS, "Failed to get settings for bin: " + STR_TEXT(bin->name));
            return;
        }
        // 0xFFFFFFFF in the settings stands for no container and becomes 0, so that the test below
        // leaves containerData out.
        container = settings.container == 0xFFFFFFFF ? 0 : settings.container;
    }
    if (bin->type == KELD_BIN_STANDARD && container) {
        if (XML_NODE *c = open(p, e, "containerData", n, fault))
            text(p, c, "recordID", hex(container), "containerData", fault);
    }
    if (bin->tree) {
        // The list writer sorts in place while the bin is const, so a copy is handed over and the
        // caller's order of children is kept. The copy takes the whole subtree with it, once per
        // level.
        std::vector<KELD_XMLI_BIN_DATA> children = bin->children;
        _KELD_XMLI_TOOLS_BIN_DATA_LIST_TO_XML(p, e, n, &children, fault);
    }
}

// Reorders the caller's vector for good. A failure in one bin stops the remaining ones through the
// shared fault, so the count can then exceed the bins written.
void _KELD_XMLI_TOOLS_BIN_DATA_LIST_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                           std::vector<KELD_XMLI_BIN_DATA> *bins, KELD_XMLI_FAULT *fault)
{
    if (!bins) return;
    XML_NODE *e = _KELD_XMLI_TOOLS_ADD_COUNTED_LIST(p, parent, "binDataList", uint32_t(bins->size()), callerName, fault);
    if (!e) return;
    // Bins that compare equal, such as two with the same index and names differing in case, keep
    // the order they came in.
    std::stable_sort(bins->begin(), bins->end(), binBefore);
    for (const KELD_XMLI_BIN_DATA &b : *bins) _KELD_XMLI_TOOLS_BIN_DATA_TO_XML(p, e, "binDataList", &b, fault);
}

// Takes the count as given and does not check it against the children, which the caller adds
// afterwards.
XML_NODE *_KELD_XMLI_TOOLS_ADD_COUNTED_LIST(XML_PARSER *p, XML_NODE *parent, const char *name, uint32_t count,
                                            const char *parentName, KELD_XMLI_FAULT *fault)
{
    XML_NODE *e = open(p, parent, name, parentName, fault);
    if (!e) return nullptr;
    STR255 n, value;
    STR_C2P("count", n);
    STR_C2P(std::to_string(count).c_str(), value);
    if (XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(p, e, nullptr, n, value)) return e;
    // The element is already in the tree at this point; null only keeps the caller from filling
    // it.
    fail(fault, KELD_XMLI_E_TREE, std::string("Failed to add count attribute to ") + name + " element");
    return nullptr;
}
