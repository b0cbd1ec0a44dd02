/*
 * comxmap.cpp -- mapping files (comxmap.h).
 *
 * Resolving one mapping element: its "mapping" child gives either a value
 * at once (fixed or from the file name) or a path, which is walked down the
 * foreign document from the start element while the names agree; the
 * innermost path element gives the text or an attribute. A clip maps its
 * values in a fixed order, then its flags, origin, properties, markers and
 * sub-clips; a required part that does not resolve fails the document, an
 * optional one is a warning.
 */
#include "engine/comxmap.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "core/strings.h"
#include "engine/comximp.h"

namespace {

// Bytes, not characters: a fixed, file-name or attribute value is cut to 255 after its post-fix is
// added, and a value above 254 bytes passes convert unchanged.
constexpr size_t kValueMax = 255, kConvertMax = 254;
constexpr uint32_t kIndexMax = 255;
// These three attributes steer the choice among siblings, so find passes over them when it looks
// for the attribute to read.
constexpr char kSelName[] = "mappingAttributeName", kSelValue[] = "mappingAttributeValue",
               kSelIndex[] = "mappingAttributeIndex";

// State of one mapping run. An optional part that fails also leaves its text in error, so error
// means something only after a call has reported failure.
struct Ctx {
    XML_PARSER *out;
    XML_NODE *foreignRoot;
    std::string file;
    // Starts again at 0 for each top-level clip, and its sub-clips count on from there.
    uint32_t counter = 0;       // sub-clip names from the file name
    std::string error;
};

bool yes(const std::string &s) { return s.size() == 3 && strncasecmp(s.c_str(), "yes", 3) == 0; }

const XML_ATTRIBUTE *attribute(const XML_NODE *n, const char *name)
{
    if (!n) return nullptr;
    for (uint16_t i = 0; i < n->data.attributeCount; i++)
        if (STR_TEXT(n->data.attributes[i].name) == name) return &n->data.attributes[i];
    return nullptr;
}
// No value means the attribute is absent, which differs from an empty one: a mapping with an empty
// "value" still counts as a fixed value in find.
std::optional<std::string> attr(const XML_NODE *n, const char *name)
{
    const XML_ATTRIBUTE *a = attribute(n, name);
    if (!a) return std::nullopt;
    return STR_TEXT(a->value);
}

XML_NODE *firstElement(XML_NODE *n)
{
    while (n && n->kind != XML_K_ELEMENT) n = n->next;
    return n;
}
// Needs a non-null element. Walks only forward, so earlier siblings of the same name are not
// visited.
XML_NODE *nextNamed(XML_NODE *n)
{
    const std::string name = KELDCOM_XIMP_NAME(n);
    for (n = n->next; n; n = n->next)
        if (n->kind == XML_K_ELEMENT && KELDCOM_XIMP_NAME(n) == name) return n;
    return nullptr;
}
bool isSelector(const uint8_t *name)
{
    const std::string s = STR_TEXT(name);
    return s == kSelName || s == kSelValue || s == kSelIndex;
}

struct Selector {
    std::optional<std::string> name, value;
    // -1 stands for no index given; choose then takes the first match.
    int32_t index = -1;
};

// The foreign element chosen among start and its following siblings of its name.
XML_NODE *choose(XML_NODE *start, const Selector &s)
{
    // Counts matches, not siblings: with name "type", value "video" and index 1, siblings typed
    // audio, video, video give the third element, since the first video is match 0.
    int32_t seen = 0;
    for (XML_NODE *n = start; n; n = nextNamed(n)) {
        bool match = true;
        if (s.name) {
            const std::optional<std::string> v = attr(n, s.name->c_str());
            // Without a value to compare, having the attribute is enough, whatever it holds.
            match = v && (!s.value || (v->size() == s.value->size() && strcasecmp(v->c_str(), s.value->c_str()) == 0));
        }
        if (!match) continue;
        if (s.index < 0 || seen == s.index) return n;
        seen++;
    }
    return nullptr;
}

// The conversion depends on the mapping element's name as well as the format, so "timecode" on any
// element but trimin and trimout changes nothing. A value that cannot be converted is returned as
// it came. In a format of 25 frames per second, a trimin of "00:00:02:00" becomes "50".
std::string convert(const std::string &element, const std::string &format, const std::string &value)
{
    if (value.size() > kConvertMax) return value;
    if (format == "timecode" && (element == "trimin" || element == "trimout")) {
        const int64_t f = KELDCOM_XIMP_TC_FRAMES(value);
        return f < 0 ? value : std::to_string(f);
    }
    if (format == "frames" && (element == "duration" || element == "maxDuration")) {
        char *end = nullptr;
        const unsigned long f = strtoul(value.c_str(), &end, 10);
        // When strtoul consumed nothing the text has no leading number, and is kept; "50 frames"
        // would still count as 50.
        return end == value.c_str() ? value : KELDCOM_XIMP_FRAMES_TC(uint32_t(f));
    }
    return value;
}

// Resolves a mapping element from start: the foreign element reached (null
// with ctx.error on failure) and its value.
XML_NODE *find(Ctx &ctx, XML_NODE *start, XML_NODE *mapElem, std::optional<std::string> *value)
{
    // Three sources are tried in order: a fixed value, the file name, then the path. The first two
    // return start itself, so children of a group mapped that way go on resolving from the same
    // foreign element.
    const std::string name = KELDCOM_XIMP_NAME(mapElem);
    value->reset();
    XML_NODE *m = KELDCOM_XIMP_CHILD(mapElem, "mapping");
    if (!m) {
        ctx.error = name + " element has no mapping element";
        return nullptr;
    }
    const std::optional<std::string> fixed = attr(m, "value");
    const std::string postFix = attr(m, "valuePostFix").value_or("");
    const std::string format = attr(m, "format").value_or("");
    std::optional<std::string> direct = fixed;
    if (!direct && yes(attr(m, "valueFromFilename").value_or(""))) {
        // With the file "promo.v2.xml" this gives "promo"; a name without a dot is taken whole,
        // because substr accepts npos as its length.
        std::string v = ctx.file.substr(0, ctx.file.find('.'));
        // Only elements called "name" are numbered. The first one resolved this way within a clip
        // stays "promo", the next becomes "promo - 01", and from the tenth repeat on no zero is
        // put in front: "promo - 10".
        if (name == "name") {
            if (ctx.counter) v += " - " + std::string(ctx.counter < 10 ? "0" : "") + std::to_string(ctx.counter);
            ctx.counter++;
        }
        direct = v;
    }
    if (direct) {
        *value = (*direct + postFix).substr(0, kValueMax);
        return start;
    }
    XML_NODE *path = firstElement(m->child);
    if (!path) {
        ctx.error = "Mapping element of " + name + " element has no children";
        return nullptr;
    }
    // The outermost path element has to name this starting element, not a child of it. If the
    // names differ, the loop below does not run and the mapping fails.
    XML_NODE *cur = yes(attr(m, "absolutePath").value_or("")) ? ctx.foreignRoot : start;
    Selector sel;
    // Each pass goes one level down in both documents, so path and cur stay at the same depth. The
    // walk succeeds only by returning from the innermost path element.
    while (cur && KELDCOM_XIMP_NAME(cur) == KELDCOM_XIMP_NAME(path)) {
        if (!firstElement(path->child)) {
            // The first attribute that is not a selector names what to read from the foreign
            // element; its own value in the mapping file is not used.
            for (uint16_t i = 0; i < path->data.attributeCount; i++) {
                const XML_ATTRIBUTE &a = path->data.attributes[i];
                if (isSelector(a.name)) continue;
                const std::string an = STR_TEXT(a.name);
                const std::optional<std::string> v = attr(cur, an.c_str());
                if (!v) {
                    ctx.error = "Attribute " + an + " not found in " + KELDCOM_XIMP_NAME(cur) + " element";
                    return nullptr;
                }
                *value = convert(name, format, (*v + postFix).substr(0, kValueMax));
                return cur;
            }
            *value = convert(name, format, KELDCOM_XIMP_TEXT(cur));
            return cur;
        }
        path = firstElement(path->child);
        // Takes the first child of that name. Selectors are read from the new path element and may
        // then move on to a later sibling, so those on the outermost path element have no effect.
        cur = KELDCOM_XIMP_CHILD(cur, KELDCOM_XIMP_NAME(path).c_str());
        // Built anew at each level, so a choice made higher up does not carry down.
        sel = Selector{attr(path, kSelName), attr(path, kSelValue), -1};
        if (const std::optional<std::string> ix = attr(path, kSelIndex)) {
            const unsigned long v = strtoul(ix->c_str(), nullptr, 10);
            // An index above 255 is dropped with a warning rather than failing the mapping, so the
            // first match is taken instead.
            if (v > kIndexMax)
                KELDCOM_XIMP_LOG("[XML Import] WARNING: mappingAttributeIndex attribute has illegal value. Ignoring "
                                 "mappingAttributeIndex attribute.",
                                 ctx.file.c_str(), 0);
            else sel.index = int32_t(v);
        }
        // A value alone says nothing about which attribute to compare, so this mapping fails
        // instead of picking an arbitrary sibling.
        if (sel.value && !sel.name) {
            ctx.error = "Found mappingAttributeValue attribute but no mappingAttributeName attribute.";
            return nullptr;
        }
        // Leaves cur null when no sibling matches, which ends the loop and leads to the error
        // below.
        if (cur && (sel.name || sel.index >= 0)) cur = choose(cur, sel);
    }
    // Path now stands at the level where the walk stopped, so the message names the first element
    // that was not found.
    ctx.error = KELDCOM_XIMP_NAME(path) + " map element not found in XML import mapping file";
    if (sel.name) ctx.error += ". Attribute: \"" + *sel.name + "\", value: \"" + sel.value.value_or("") + "\"";
    if (sel.index >= 0) ctx.error += "\". Index: \"" + std::to_string(sel.index) + "\"";
    return nullptr;
}

// A null parent makes a top-level element. Null or empty content leaves the element without text.
// The node lives in ctx.out.
XML_NODE *add(Ctx &ctx, XML_NODE *parent, const std::string &name, const std::string *content)
{
    uint8_t n[256];
    STR_C2P(name.c_str(), n);
    XML_NODE *e = _XML_ADD_ITEM(ctx.out, parent, n, XML_K_ELEMENT);
    if (!e) {
        ctx.error = "Unable to create " + name + " element";
        return nullptr;
    }
    if (content && !content->empty() &&
        !XML_NAVIGATE_SET_ELEMENT_CONTENT(ctx.out, e, nullptr, const_cast<char *>(content->c_str()), 1)) {
        ctx.error = "Unable to create " + name + " element";
        return nullptr;
    }
    return e;
}

// One value element; false fails the clip.
bool leaf(Ctx &ctx, XML_NODE *foreign, XML_NODE *outParent, XML_NODE *mapParent, const char *name, bool required)
{
    // An element the mapping file leaves out is no failure unless it is required. An optional one
    // that does not resolve is logged and not written, but failing to create the output element
    // fails the clip in either case.
    XML_NODE *me = KELDCOM_XIMP_CHILD(mapParent, name);
    if (!me) {
        if (required) ctx.error = std::string("Map file ") + name + " element is missing";
        return !required;
    }
    std::optional<std::string> value;
    if (!find(ctx, foreign, me, &value)) {
        if (required) return false;
        KELDCOM_XIMP_LOG("[XML Import] WARNING", ctx.error.c_str(), 0);
        return true;
    }
    if (!value && required) {
        ctx.error = std::string("Map file ") + name + " element has no value";
        return false;
    }
    return add(ctx, outParent, name, value ? &*value : nullptr) != nullptr;
}

// An optional group: the foreign element it reaches, or null (warned).
XML_NODE *group(Ctx &ctx, XML_NODE *foreign, XML_NODE *me)
{
    // Only the element reached counts for a group; the value find also delivers is dropped.
    std::optional<std::string> value;
    XML_NODE *f = find(ctx, foreign, me, &value);
    if (!f) KELDCOM_XIMP_LOG("[XML Import] WARNING", ctx.error.c_str(), 0);
    return f;
}

// Serves clips and their sub-clips. With sub set it leaves out deleteSubClips, materialOrigin,
// visualSettings and nested sub-clips, so the recursion goes one level deep at most. False fails
// the whole document.
bool mapClip(Ctx &ctx, XML_NODE *fClip, XML_NODE *oClip, XML_NODE *mClip, bool sub)
{
    // Of these only "name" is required. They are written in this order, whatever the order in the
    // mapping file.
    static const char *const kValues[] = {"action",   "ID",          "KELDPlayoutClipID", "name",   "number",
                                          "description", "duration", "maxDuration",       "trimin", "trimout",
                                          "date",     "filecontainer", "filename",        "navigatorBin"};
    for (const char *v : kValues)
        if (!leaf(ctx, fClip, oClip, mClip, v, strcmp(v, "name") == 0)) return false;
    if (XML_NODE *me = KELDCOM_XIMP_CHILD(mClip, "flags")) {
        if (XML_NODE *f = group(ctx, fClip, me)) {
            XML_NODE *o = add(ctx, oClip, "flags", nullptr);
            if (!o) return false;
            for (const char *v : {"locked", "MOSExposed", "airReady"})
                if (!leaf(ctx, f, o, me, v, false)) return false;
        }
    }
    if (!sub) {
        if (!leaf(ctx, fClip, oClip, mClip, "deleteSubClips", false)) return false;
        if (XML_NODE *me = KELDCOM_XIMP_CHILD(mClip, "materialOrigin")) {
            if (XML_NODE *f = group(ctx, fClip, me)) {
                XML_NODE *o = add(ctx, oClip, "materialOrigin", nullptr);
                // An origin that is not reached is only a warning, but once reached it needs both
                // timecodes, or the clip fails.
                if (!o || !leaf(ctx, f, o, me, "tcIn", true) || !leaf(ctx, f, o, me, "tcOut", true)) return false;
            }
        }
        if (!leaf(ctx, fClip, oClip, mClip, "visualSettings", false)) return false;
    }
    if (XML_NODE *me = KELDCOM_XIMP_CHILD(mClip, "properties")) {
        if (XML_NODE *f = group(ctx, fClip, me)) {
            XML_NODE *o = add(ctx, oClip, "properties", nullptr);
            if (!o) return false;
            bool first = true;
            // Each "property" of the mapping file gives one property at most, unlike markers and
            // sub-clips, where a single mapping element covers a run of foreign siblings.
            for (XML_NODE *pm = me->child; pm; pm = pm->next) {
                if (pm->kind != XML_K_ELEMENT || KELDCOM_XIMP_NAME(pm) != "property") continue;
                std::optional<std::string> v;
                XML_NODE *pf = find(ctx, f, pm, &v);
                if (!pf) {
                    // A missing first property fails the clip. A later one is a warning and also
                    // ends the list, so the properties mapped after it are not tried.
                    if (first) return false;
                    KELDCOM_XIMP_LOG("[XML Import] WARNING", ctx.error.c_str(), 0);
                    break;
                }
                first = false;
                XML_NODE *po = add(ctx, o, "property", nullptr);
                if (!po || !leaf(ctx, pf, po, pm, "name", true) || !leaf(ctx, pf, po, pm, "value", false)) return false;
            }
        }
    }
    if (XML_NODE *me = KELDCOM_XIMP_CHILD(mClip, "markers")) {
        if (XML_NODE *f = group(ctx, fClip, me)) {
            XML_NODE *o = add(ctx, oClip, "markers", nullptr);
            if (!o) return false;
            // Only the first "marker" of the mapping file is used. Once the markers group is
            // reached, finding no foreign marker fails the clip.
            if (XML_NODE *mm = KELDCOM_XIMP_CHILD(me, "marker")) {
                std::optional<std::string> v;
                XML_NODE *fm = find(ctx, f, mm, &v);
                if (!fm) return false;
                // Chosen once from the mapping file, so all markers of the clip use the same kind
                // of timecode. It is required for each marker.
                const char *tc = KELDCOM_XIMP_CHILD(mm, "timecode") ? "timecode" : "absoluteTimecode";
                for (; fm; fm = nextNamed(fm)) {
                    XML_NODE *mo = add(ctx, o, "marker", nullptr);
                    if (!mo || !leaf(ctx, fm, mo, mm, tc, true)) return false;
                    for (const char *c : {"remark", "description", "rating"})
                        if (!leaf(ctx, fm, mo, mm, c, false)) return false;
                }
            }
        }
    }
    if (!sub) {
        if (XML_NODE *ms = KELDCOM_XIMP_CHILD(mClip, "subClip")) {
            std::optional<std::string> v;
            XML_NODE *fs = find(ctx, fClip, ms, &v);
            if (!fs) return false;
            // A selector in the mapping picks only where the run starts; from there every
            // following sibling of the same name becomes a sub-clip.
            for (; fs; fs = nextNamed(fs)) {
                XML_NODE *so = add(ctx, oClip, "subClip", nullptr);
                if (!so || !mapClip(ctx, fs, so, ms, true)) return false;
            }
        }
    }
    return true;
}

}  // namespace

XML_NODE *KELDCOM_XMAP_ROOT(XML_PARSER *parser)
{
    if (!parser) return nullptr;
    // The top level can also hold nodes that are not elements, which are passed over. The node
    // returned belongs to the parser and does not outlive its tree.
    for (XML_NODE *n = parser->tree.firstRoot; n; n = n->next)
        if (n->kind == XML_K_ELEMENT) return n;
    return nullptr;
}

XML_NODE *KELDCOM_XMAP_DOCUMENT(XML_PARSER *out, XML_PARSER *foreign, XML_PARSER *mapping, const char *file,
                                std::string *error)
{
    std::string ignored;
    if (!error) error = &ignored;
    if (!out) {
        *error = "XML init error";
        return nullptr;
    }
    // Cleared before any check, so a failed mapping cannot leave the previous document's elements
    // in out.
    XML_PARSE_CLEAR(out);
    XML_NODE *mroot = KELDCOM_XMAP_ROOT(mapping);
    if (!mroot || KELDCOM_XIMP_NAME(mroot) != KELDCOM_XIMP_ROOT) {
        *error = "Map file has no or incorrect root element";
        return nullptr;
    }
    Ctx ctx{out, KELDCOM_XMAP_ROOT(foreign), file ? file : "", 0, {}};
    std::optional<std::string> v;
    // The mapping file's root element needs a "mapping" child of its own; the foreign element it
    // reaches is where the clip's path begins.
    XML_NODE *container = find(ctx, ctx.foreignRoot, mroot, &v);
    if (!container) {
        *error = ctx.error;
        return nullptr;
    }
    XML_NODE *root = add(ctx, nullptr, KELDCOM_XIMP_ROOT, nullptr);
    if (!root) {
        *error = "Unable to create KELDImport element";
        return nullptr;
    }
    XML_NODE *mc = KELDCOM_XIMP_CHILD(mroot, "clip");
    // A mapping file without a clip is accepted and yields an import document with nothing in it.
    if (!mc) return root;
    XML_NODE *fc = find(ctx, container, mc, &v);
    if (!fc) {
        *error = ctx.error;
        return nullptr;
    }
    for (; fc; fc = nextNamed(fc)) {
        XML_NODE *oc = add(ctx, root, "clip", nullptr);
        // Reset for each clip, so every clip numbers its own sub-clips from the start.
        ctx.counter = 0;
        // One clip that fails makes the result null, even when earlier clips were already mapped
        // into out.
        if (!oc || !mapClip(ctx, fc, oc, mc, false)) {
            *error = ctx.error;
            return nullptr;
        }
    }
    return root;
}
