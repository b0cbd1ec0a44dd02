/*
 * xmlisub.cpp -- sub-queries without a look-up (see xmlisub.h).
 */
#include "xmli/xmlisub.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "comm/xmlparse.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlival.h"

namespace {

constexpr size_t kNameMax = 63;
constexpr size_t kPathInTextMax = 245;
constexpr size_t kFrameTextMax = 32;

int32_t fail(KELD_XMLI_FAULT *fault, int32_t code, const std::string &text)
{
    if (fault && !fault->code) {
        fault->code = code;
        snprintf(fault->text, sizeof fault->text, "%s", text.c_str());
    }
    return 0;
}

XML_NODE *childOf(XML_NODE *parent, const char *name)
{
    const size_t len = strlen(name);
    for (XML_NODE *n = parent ? parent->child : nullptr; n; n = n->next) {
        const XML_ITEM *d = XML_ITEM_OF(n);
        if (d && n->kind == XML_K_ELEMENT && d->name[0] == len && memcmp(d->name + 1, name, len) == 0) return n;
    }
    return nullptr;
}

const char *contentOf(const XML_NODE *n)
{
    const XML_ITEM *d = n ? XML_ITEM_OF(n) : nullptr;
    return d && d->content ? d->content : "";
}

// The element's content, required non-empty: "<name> element has no data".
bool filled(XML_NODE *e, const char *name, const char **text, KELD_XMLI_FAULT *fault)
{
    *text = contentOf(e);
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

bool oneComponent(const std::string &name)
{
    return name != "." && name != ".." && name.find_first_of("/:") == std::string::npos;
}

} // namespace

int32_t _KELD_XMLI_JOB_SUB_GET_FILE(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_FILE *out,
                                    KELD_XMLI_FAULT *fault)
{
    XML_NODE *file = required(parent, jobName, "file", fault);
    if (!file) return 0;
    const char *name = contentOf(childOf(file, "name"));
    if (!*name) return fail(fault, KELD_XMLI_E_ELEMENT, "file element has no or empty name element");
    // Content is zero-terminated: a NUL inside it ends the name early, so
    // the length the parser kept is not at hand; the name read is one
    // component or nothing.
    const std::string n = std::string(name).substr(0, kNameMax);
    if (!oneComponent(n)) return fail(fault, KELD_XMLI_E_VALUE, "file element contains invalid name: " + n);
    XML_NODE *path = childOf(file, "path");
    XML_NODE *container = childOf(file, "containerData");
    if (path && container)
        return fail(fault, KELD_XMLI_E_ELEMENT, "file element contains both a path and containerData element");
    if (!path && !container)
        return fail(fault, KELD_XMLI_E_ELEMENT, "file element has no path or containerData element");
    if (container) return fail(fault, KELD_XMLI_E_CONTAINER_RESOLVE, "Failed to resolve container");
    const char *text = nullptr;
    if (!filled(path, "path", &text, fault)) return 0;
    STR255 colon{};
    if (!_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_PATH_STRING(text, colon, "path", fault)) return 0;
    std::string posix = std::string(CP_FS_OBJ_OBJURL_VOLUMES_ROOT()) + "/" + STR_TEXT(colon) + n;
    for (size_t i = std::string(CP_FS_OBJ_OBJURL_VOLUMES_ROOT()).size() + 1; i < posix.size(); i++)
        if (posix[i] == ':') posix[i] = '/';
    *out = KELD_XMLI_SUB_FILE{};
    if (FT_PATH_TO_SPEC(posix.c_str(), &out->spec, 0) != 0)
        return fail(fault, KELD_XMLI_E_PATH_TO_SPEC,
                    "Unable to resolve: " + std::string(text).substr(0, kPathInTextMax) + " to FSpec");
    return 1;
}

int32_t _KELD_XMLI_JOB_SUB_GET_MARKER(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_MARKER *out,
                                      KELD_XMLI_FAULT *fault)
{
    XML_NODE *m = required(parent, jobName, "markerData", fault);
    if (!m) return 0;
    *out = KELD_XMLI_SUB_MARKER{};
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
    if (XML_NODE *e = childOf(m, "timecode")) {
        if (!filled(e, "timecode", &text, fault) || !_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE(text, &tc, "timecode", fault))
            return 0;
        out->time = SMPTE_TO_WORD(&tc);
    } else if (XML_NODE *f = childOf(m, "frameNumber")) {
        if (!filled(f, "frameNumber", &text, fault)) return 0;
        const std::string s = std::string(text).substr(0, kFrameTextMax);
        bool digits = !s.empty() && s.size() <= 10;
        for (char ch : s) digits = digits && isdigit(static_cast<unsigned char>(ch));
        const char *reason = nullptr;
        if (digits) tc = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(uint32_t(strtoul(s.c_str(), nullptr, 10))));
        if (!digits || strtoul(s.c_str(), nullptr, 10) > UINT32_MAX || !_KELD_XMLI_TOOLS_CHECK_TIME_CODE(&tc, &reason))
            return fail(fault, KELD_XMLI_E_VALUE, "frameNumber element contains invalid value: " + s);
        out->time = SMPTE_TO_WORD(&tc);
    } else if (XML_NODE *o = childOf(m, "originalTimecode")) {
        if (!filled(o, "originalTimecode", &text, fault) ||
            !_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE(text, &tc, "originalTimecode", fault))
            return 0;
        out->time = SMPTE_TO_WORD(&tc);
        out->timeFlags |= KELD_XMLI_MARKER_TIME_ORIGINAL;
    } else if (!out->id) {
        return fail(fault, KELD_XMLI_E_ELEMENT,
                    "markerData element has no timecode, frameNumber or originalTimecode element");
    }
    if (XML_NODE *r = childOf(m, "rating")) {
        if (!filled(r, "rating", &text, fault)) return 0;
        if (strlen(text) != 1 || text[0] < '0' || text[0] > '5')
            return fail(fault, KELD_XMLI_E_VALUE, std::string("rating element contains invalid value: ") + text);
        out->rating = text[0] - '0';
    }
    if (XML_NODE *r = childOf(m, "remark")) STR_C2P_MAX(contentOf(r), out->remark, kNameMax);
    if (XML_NODE *d = childOf(m, "description")) {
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
    if (!type) return fail(fault, KELD_XMLI_E_ELEMENT, "object element has no type element");
    if (!filled(type, "type", &text, fault)) return 0;
    return _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_THING_TYPE(text, &out->thingType, "type", fault);
}
