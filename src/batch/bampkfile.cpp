/*
 * bampkfile.cpp -- the packager's init file and the readers of a
 * definition's targets (bampkfile.h).
 *
 * Invariants:
 *  (1) every reader leaves what it read in the job only when it returns
 *      1; on 0 the job may hold a part, which is disposed with the job.
 *  (2) a text read from the tree is cut to its field before it is stored.
 */
#include "batch/bampkfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "batch/bameng.h"
#include "batch/bampack.h"
#include "batch/bampkxfr.h"
#include "batch/bamstr.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/templates.h"
#include "core/tools.h"

// Holds the defaults until KELD_BAM_PACK_INIT runs. After that its fields change in two places in
// this file: KELD_BAM_PACK_TRANSFER_SET_PROPERTY writes the transfer fields and setSyncDelay
// writes materialSyncDelay.
KELD_BAM_PACK_PREFS gKELD_BAM_PACK_PREFS = KELD_BAM_PACK_PREFS_DEFAULT;

namespace {

const char kLocation[] = "KELD BAM Packager";
constexpr uint32_t kFlav = CP_FOURCC("FLAV"), kMcon = CP_FOURCC("MCON"), kComp = CP_FOURCC("COMP"),
                   kPxyt = CP_FOURCC("PXYT");
// Limits in characters for length-prefixed strings: 63 for names and strip texts, 5 for prefixes
// and extensions, 255 for saveAs names and criterion values. Every setText call passes one of them
// or a literal, so longer tree text is cut and not refused.
constexpr uint32_t kNameMax = 63, kAffixMax = 5, kTextMax = 255;
constexpr uint32_t kErrorMax = 255, kErrorMaxShort = 253;   // metadata and transfer texts keep 253
constexpr uint32_t kInitFlags = XML_F_HIDDEN | XML_F_DROP_BREAKS;
constexpr uint32_t kIncludeFlags = XML_F_HIDDEN | XML_F_DROP_BREAKS | XML_F_MIXED_CONTENT;
// Byte offset of the delay inside the reply to KELDCLM_COM_PREFS. The reply handler checks that
// four bytes follow it before reading.
constexpr uint32_t kSyncDelayAt = KELDCLM_COM_MATERIAL_WAIT;

/* ---- reading the tree ------------------------------------------------------------------------ */

std::string item(int16_t index)
{
    uint8_t t[256];
    GET_IND_STRING(t, KELD_BAM_PACK_STR_LIST, index);
    return STR_TEXT(t);
}

void debugLine(const std::string &text, const std::string &detail = "", int32_t code = 0)
{
    uint8_t t[256], d[256];
    STR_SET_TEXT(t, text, 255);
    STR_SET_TEXT(d, detail, 255);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, d, code);
}

bool sameWord(const std::string &a, const char *b) { return STR_COMPAREC(a.c_str(), b) == 0; }

// A missing element, an empty one and any word other than "yes" all count as no, because the child
// text is then empty or different. A switch left out of the definition is therefore off.
bool flagOf(XML_PARSER *p, XML_NODE *parent, const char *name)
{
    return sameWord(_KELD_BAM_PACK_CHILD_TEXT(p, parent, name), "yes");
}

// A name of the element's own (length-prefixed, with case).
const uint8_t *nameOf(XML_NODE *e)
{
    const XML_ITEM *d = XML_ITEM_OF(e);
    return d ? d->name : nullptr;
}

// The first child element, whatever its name.
XML_NODE *firstChild(XML_PARSER *p, XML_NODE *parent)
{
    XML_NODE *c = parent ? XML_NAVIGATE_GET_ELEMENT(p, parent, XML_MOVE_CHILD, nullptr, nullptr, nullptr) : nullptr;
    while (c && c->kind != XML_K_ELEMENT) c = c->next;
    return c;
}

void setText(uint8_t *out, const std::string &s, uint32_t max) { STR_SET_TEXT(out, s, max); }

// An extension used only when it begins with "." (cut to 5), else empty.
void extensionOf(const std::string &s, uint8_t *out)
{
    // The dot counts towards the five characters: ".jpeg" is kept whole, ".mpeg2" becomes ".mpeg",
    // and "zip" without a dot gives an empty extension, for which the caller picks its default or
    // leaves it empty.
    if (!s.empty() && s[0] == '.') setText(out, s.substr(0, kAffixMax), kAffixMax);
    else out[0] = 0;
}

// The result is empty unless the definition gives a strip text, so the output is defined even when
// the converter is not called.
void stripOf(const std::string &s, uint8_t *out)
{
    out[0] = 0;
    if (!s.empty()) KELD_BAM_STR_STRIP_TO_STRING(s.c_str(), out, kNameMax);
}

// An element's XML text, zero-terminated, as a block of its own; null when
// it cannot be copied.
char *xmlText(XML_PARSER *p, XML_NODE *e)
{
    void *raw = nullptr;
    // The copied block carries no terminator and its size is the only record of its length. The
    // text therefore moves to a second block one byte larger: 5 bytes of XML need 6. The raw block
    // is disposed whether or not the second allocation worked, and the caller owns the returned
    // one.
    if (!XML_NAVIGATE_COPY(p, e, &raw) || !raw) return nullptr;
    const uint32_t n = MEM_GET_SIZE_PTR(raw);
    // The size test keeps n + 1 from wrapping to 0, which would ask for a block too small for the
    // copy.
    char *text = n < UINT32_MAX ? static_cast<char *>(MEM_NEW_PTR(n + 1, MEM_F_ALLOC)) : nullptr;
    if (text) {
        memcpy(text, raw, n);
        text[n] = 0;
    }
    MEM_DISPOSE_PTR(&raw);
    return text;
}

// The attributes of an element as name/value pairs (each 255 at most).
bool attributesOf(XML_PARSER *p, XML_NODE *e, KELD_BAM_PACK_MD_DESC *d)
{
    const XML_ITEM *data = XML_ITEM_OF(e);
    const uint32_t n = data ? data->attributeCount : 0;
    // An element without attributes is a success: the pointer and the count in the descriptor stay
    // as the caller cleared them.
    if (!n) return true;
    d->attributes = static_cast<KELD_BAM_PACK_MD_ATTRIBUTE *>(
        MEM_NEW_PTR(uint32_t(n * sizeof(KELD_BAM_PACK_MD_ATTRIBUTE)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d->attributes) return false;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *name = nullptr, *value = nullptr;
        // The count rises only for attributes that could be read, so the array has no gaps. With
        // three attributes and the second unreadable, slots 0 and 1 are filled and attributeCount
        // is 2. The block was cleared, so a missing name or value stays an empty string.
        if (!XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(p, e, i, &name, &value)) continue;
        KELD_BAM_PACK_MD_ATTRIBUTE &a = d->attributes[d->attributeCount++];
        if (name) STR_COPY(a.name, name);
        if (value) STR_COPY(a.value, value);
    }
    return true;
}

// The error text: item 8, ": ", target name, ", ", the element's label, ": ", what.
void errorText(uint8_t *error, const KELD_BAM_PACK_JOB *job, int16_t label, const std::string &what, uint32_t max)
{
    // Callers may pass no error buffer. The label and the index or name locate the failing
    // element; the whole line is cut to max, so a long name loses the end of the text first.
    if (!error) return;
    const std::string s = item(KELD_BAM_PACK_S_TARGET) + ": " + STR_TEXT(job->targetName) + ", " + item(label) +
                          ": " + what;
    setText(error, s, max);
}

// Stands in for an empty name in a material's error text, so that each of its three parts shows
// something.
std::string shown(const uint8_t *name) { return name[0] ? STR_TEXT(name) : "-"; }

// A record named `name` (given) of the batch engine's cursor: its id in
// *id, false when it is named and not there.
bool recordOf(uint32_t table, const uint8_t *name, uint32_t *id)
{
    *id = 0;
    // An optional name that was left out is a success with id 0, and no lookup is made. Only a
    // name that is given and has no record makes the reader fail.
    if (!name[0]) return true;
    *id = KELD_BAM_CURS_RECORD_EXISTS(table, name);
    return *id != 0;
}

/* ---- the init file ----------------------------------------------------------------------------- */

struct InitSetting {
    const char *element;
    int32_t min, max;
    uint32_t property;
};
const InitSetting kSettings[] = {
    {"maxFileTransfers", 1, 99, KELD_BAM_PACK_TP_MAX_TRANSFERS},
    {"FTPLogLevel", 0, 3, KELD_BAM_PACK_TP_LOG_LEVEL},
    {"FTPReadBlockSize", 1, 1048576, KELD_BAM_PACK_TP_READ_BLOCK},
    {"FTPWriteBlockSize", 1, 32767, KELD_BAM_PACK_TP_WRITE_BLOCK},
    {"FTPLowWaterMark", 1, 1048576, KELD_BAM_PACK_TP_LOW_WATER},
    {"FTPTimeOutBusy", 1, 120, KELD_BAM_PACK_TP_BUSY},
    {"FTPTimeOutWait", 1, 120, KELD_BAM_PACK_TP_WAIT},
    {"FTPTimeOutIdle", 1, 120, KELD_BAM_PACK_TP_IDLE},
    {"FTPTimeOutData", 1, 120, KELD_BAM_PACK_TP_DATA},
};
constexpr int32_t kDefaultLogLevel = 2;
constexpr int32_t kSyncDelayMin = 0, kSyncDelayMax = 120;

// Pairs a preference field with its debug line, so that one setter can serve all transfer
// properties.
struct TransferProperty {
    int32_t KELD_BAM_PACK_PREFS::*field;
    const char *text;
};
// Indexed directly by the KELD_BAM_PACK_TP_ number, so the rows must stay in the order of those
// numbers. A row put elsewhere would write its value to the wrong field without any error.
// kSettings carries the number in each row and may be in any order.
const TransferProperty kTransferProperties[] = {
    {&KELD_BAM_PACK_PREFS::maxFileTransfers, "Packager init: Max. file transfers changed"},
    {&KELD_BAM_PACK_PREFS::readBlockSize, "Packager init: FTP read block size changed"},
    {&KELD_BAM_PACK_PREFS::writeBlockSize, "Packager init: FTP write block size changed"},
    {&KELD_BAM_PACK_PREFS::lowWaterMark, "Packager init: FTP low water mark changed"},
    {&KELD_BAM_PACK_PREFS::ftpLogLevel, "Packager init: FTP log level changed"},
    {&KELD_BAM_PACK_PREFS::timeOutBusy, "Packager init: FTP 'write done' timeout changed"},
    {&KELD_BAM_PACK_PREFS::timeOutWait, "Packager init: FTP 'reply from server' timeout changed"},
    {&KELD_BAM_PACK_PREFS::timeOutIdle, "Packager init: FTP 'command from client (ctrl cxn idle)' timeout changed"},
    {&KELD_BAM_PACK_PREFS::timeOutData, "Packager init: FTP 'transfer data' timeout changed"},
};

// Both sources of the delay, the init file and the preferences reply, end here. The range is
// checked by the callers, each in its own way: the file's value is refused when out of range, the
// reply's is cut to a maximum.
void setSyncDelay(int32_t seconds)
{
    gKELD_BAM_PACK_PREFS.materialSyncDelay = seconds;
    debugLine(item(KELD_BAM_PACK_S_SYNC_DELAY), std::to_string(seconds));
}

// Reads the init file; true when it holds a valid materialSyncDelay.
bool readInitFile(void)
{
    const CP_FSSPEC *home = CP_CORE_GET_HOMEDIR();
    CP_FSSPEC folder{};
    uint8_t packagers[16];
    STR_C2P("Packagers", packagers);
    if (!home || !FT_GET_DIR_ID(home, packagers, &folder, 0)) return false;
    // The folder's spec is copied and its name replaced, which makes it address the file inside
    // that folder.
    CP_FSSPEC file = folder;
    STR_C2P("PackagerInit.xml", file.name);
    if (!CP_FS_OBJ_EXISTS(&file)) return false;
    uint8_t name[32];
    STR_C2P("PackagerInit.xml", name);
    // From here on there is no early return except for a null parser, so the single XML_PARSE_KILL
    // below is reached after a parse error, a wrong root element or success.
    XML_PARSER *p = XML_PARSE_INIT(name, kInitFlags);
    if (!p) return false;
    bool delay = false;
    XML_ITEM *root = nullptr;
    // Three outcomes follow in order: unreadable file, wrong root, usable tree. The first two are
    // logged and leave every preference at its default, and the file counts as having no delay.
    if (!XML_PARSE_FILE(p, &file)) {
        CP_CORE_ERRORC("[PACK] The packager init file could not be read", -1,
                       STR_TEXT(XML_GET_LAST_ERROR_STRING()).c_str());
    } else if (!XML_NAVIGATE_GET_ELEMENT(p, nullptr, XML_MOVE_SELF, &root, nullptr, nullptr) || !root ||
               STR_COMPARE_CASE(root->name, reinterpret_cast<const uint8_t *>("\014packagerInit")) != 0) {
        CP_CORE_ERRORC("[PACK] The packager init file has no packagerInit element", -1, kLocation);
    } else {
        XML_NODE *r = XML_NAVIGATE_GET_ELEMENT(p, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
        // A missing or invalid element leaves the default in place, since the converter returns 0
        // and nothing is set. The log level is the exception and is then set to kDefaultLogLevel.
        // For example, maxFileTransfers of 100 is over 99 and ignored, while FTPLogLevel of 7
        // results in 2.
        for (const InitSetting &s : kSettings) {
            int32_t v = 0;
            if (_KELD_BAM_PACK_XML_ELEMENT_CONTENT_TO_VAL(_KELD_BAM_PACK_CHILD_TEXT(p, r, s.element).c_str(), &v, s.min,
                                                          s.max))
                KELD_BAM_PACK_TRANSFER_SET_PROPERTY(s.property, v);
            else if (s.property == KELD_BAM_PACK_TP_LOG_LEVEL)
                KELD_BAM_PACK_TRANSFER_SET_PROPERTY(s.property, kDefaultLogLevel);
        }
        int32_t v = 0;
        // Zero is a valid delay here, so success is judged by the converter's return value and not
        // by the number.
        if (_KELD_BAM_PACK_XML_ELEMENT_CONTENT_TO_VAL(_KELD_BAM_PACK_CHILD_TEXT(p, r, "materialSyncDelay").c_str(), &v,
                                                      kSyncDelayMin, kSyncDelayMax)) {
            setSyncDelay(v);
            delay = true;
        }
    }
    XML_PARSE_KILL(p);
    return delay;
}

/* ---- definition: the target's parts ------------------------------------------------------------- */

// saveAs of a format or material: false when it is there without a name.
bool saveAsOf(XML_PARSER *p, XML_NODE *owner, uint8_t *flag, uint8_t *name, uint8_t *strip, uint8_t *extension)
{
    XML_NODE *s = _KELD_BAM_PACK_CHILD(p, owner, "saveAs");
    // No saveAs means the flag and the three texts stay as the caller cleared them. The name is
    // tested before anything is written, so a refused saveAs leaves them untouched as well.
    if (!s) return true;
    const std::string n = _KELD_BAM_PACK_CHILD_TEXT(p, s, "name");
    if (n.empty()) return false;
    *flag = 1;
    setText(name, n, kTextMax);
    stripOf(_KELD_BAM_PACK_CHILD_TEXT(p, s, "strip"), strip);
    extensionOf(_KELD_BAM_PACK_CHILD_TEXT(p, s, "fileExtension"), extension);
    return true;
}

bool readFormat(XML_PARSER *p, XML_NODE *f, KELD_BAM_PACK_ENCODE_SPEC *e)
{
    // The result is not checked: the getter clears the ID first, so a missing or invalid attribute
    // is simply 0.
    _KELD_BAM_PACK_XML_ELEMENT_ATTRIBUTE_ID_GET(p, f, "destinationID", &e->destinationId);
    setText(e->formatName, _KELD_BAM_PACK_CHILD_TEXT(p, f, "name"), kNameMax);
    setText(e->containerName, _KELD_BAM_PACK_CHILD_TEXT(p, f, "container"), kNameMax);
    // The name is stored before any check so that the caller can show it in the error text. A
    // format must have a name with a PXYT record; the container may be left out, in which case its
    // id is 0.
    if (!e->formatName[0]) return false;
    e->formatId = KELD_BAM_CURS_RECORD_EXISTS(kPxyt, e->formatName);
    if (!e->formatId || !recordOf(kMcon, e->containerName, &e->containerId)) return false;
    return saveAsOf(p, f, &e->saveAs, e->saveAsName, e->strip, e->extension);
}

bool readMaterial(XML_PARSER *p, XML_NODE *m, KELD_BAM_PACK_MATERIAL_SPEC *s)
{
    _KELD_BAM_PACK_XML_ELEMENT_ATTRIBUTE_ID_GET(p, m, "destinationID", &s->destinationId);
    // All three names are stored before the first lookup, because the error text of a failed
    // material lists flavour, component and container together, whichever of them was not found.
    setText(s->flavourName, _KELD_BAM_PACK_CHILD_TEXT(p, m, "flavor"), kNameMax);
    setText(s->containerName, _KELD_BAM_PACK_CHILD_TEXT(p, m, "container"), kNameMax);
    setText(s->componentName, _KELD_BAM_PACK_CHILD_TEXT(p, m, "component"), kNameMax);
    s->copyReferencedFiles = flagOf(p, m, "copyReferencedFiles") ? 1 : 0;
    // The lookups stop at the first given name without a record, and the later ids then keep the
    // zeros of the caller's cleared spec. A name left out passes with id 0.
    if (!recordOf(kFlav, s->flavourName, &s->flavourId) || !recordOf(kMcon, s->containerName, &s->containerId) ||
        !recordOf(kComp, s->componentName, &s->componentId))
        return false;
    return saveAsOf(p, m, &s->saveAs, s->saveAsName, s->strip, s->extension);
}

// The template of a subClipTemplate or markerTemplate, when there is one.
bool templateOf(XML_PARSER *p, XML_NODE *owner, const char *name, char **text, uint8_t *element)
{
    XML_NODE *t = _KELD_BAM_PACK_CHILD(p, owner, name);
    // Templates are optional, so an absent one succeeds and leaves text and element as they were.
    // One that is present must have both a non-empty elementName attribute and a child element.
    if (!t) return true;
    const XML_ITEM *data = XML_ITEM_OF(t);
    bool named = false;
    for (uint32_t i = 0; data && i < data->attributeCount; i++) {
        const uint8_t *n = nullptr, *v = nullptr;
        if (XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(p, t, i, &n, &v) && n && v && v[0] &&
            STR_COMPARE_CASE(n, reinterpret_cast<const uint8_t *>("\013elementName")) == 0) {
            STR_COPY(element, v);
            named = true;
            break;
        }
    }
    // Only the first child element is copied; the template element itself is just the wrapper that
    // carries elementName. The text belongs to the descriptor afterwards.
    XML_NODE *root = firstChild(p, t);
    if (!named || !root) return false;
    *text = xmlText(p, root);
    return *text != nullptr;
}

// The "xml" processing instruction of a parsed include, or null.
XML_NODE *xmlInstruction(XML_PARSER *p)
{
    // Instructions are children of a node separate from the root element. Other instructions, such
    // as a style sheet's, are passed over by comparing the whole name.
    XML_NODE *prolog = XML_NAVIGATE_GET_PROCESS_INSTRUCTIONS_ELEMENT(p);
    for (XML_NODE *i = prolog ? prolog->child : nullptr; i; i = i->next)
        if (nameOf(i) && STR_COMPARE(nameOf(i), reinterpret_cast<const uint8_t *>("\003xml")) == 0) return i;
    return nullptr;
}

bool isRows(XML_NODE *root)
{
    return root && nameOf(root) && STR_COMPARE_CASE(nameOf(root), reinterpret_cast<const uint8_t *>("\004rows")) == 0;
}

// One xmlFile or csvFile. include: the "Packager include" parser, made on
// first use and kept for the other includes of the target.
bool readDescriptor(XML_PARSER *p, XML_NODE *e, uint32_t kind, KELD_BAM_PACK_MD_DESC *d, XML_PARSER **include)
{
    d->kind = kind;
    const char *defaultExtension = kind == KELD_BAM_PACK_MD_XML ? ".xml" : ".txt";
    // The comma is set for both kinds and replaced further down only for a csvFile with its own
    // delimiter.
    STR_C2P(",", d->delimiter);
    _KELD_BAM_PACK_XML_ELEMENT_ATTRIBUTE_ID_GET(p, e, "destinationID", &d->destinationId);
    std::string extension;
    // Two ways of naming exclude each other. With saveAs the name is required and fileNamePreFix
    // and fileNameUnique are not read; without it the prefix and unique part are used. Strip and
    // extension are read in both, but from different parents.
    if (XML_NODE *s = _KELD_BAM_PACK_CHILD(p, e, "saveAs")) {
        const std::string n = _KELD_BAM_PACK_CHILD_TEXT(p, s, "name");
        if (n.empty()) return false;
        d->saveAs = 1;
        setText(d->saveAsName, n, kTextMax);
        stripOf(_KELD_BAM_PACK_CHILD_TEXT(p, s, "strip"), d->strip);
        extension = _KELD_BAM_PACK_CHILD_TEXT(p, s, "fileExtension");
    } else {
        setText(d->prefix, _KELD_BAM_PACK_CHILD_TEXT(p, e, "fileNamePreFix"), kAffixMax);
        if (flagOf(p, e, "fileNameUnique")) {
            char u[16];
            // A hyphen and eight hex digits: a GET_UID of 0x1a2b gives "-00001a2b".
            snprintf(u, sizeof u, "-%08x", GET_UID());
            STR_C2P(u, d->unique);
        }
        extension = _KELD_BAM_PACK_CHILD_TEXT(p, e, "fileExtension");
        stripOf(_KELD_BAM_PACK_CHILD_TEXT(p, e, "strip"), d->strip);
    }
    extensionOf(extension, d->extension);
    // An extension that was missing or did not start with a dot is empty by now, so the default of
    // the kind takes over.
    if (!d->extension[0]) STR_C2P(defaultExtension, d->extension);
    if (kind == KELD_BAM_PACK_MD_CSV) {
        const std::string delimiter = _KELD_BAM_PACK_CHILD_TEXT(p, e, "delimiter");
        // The definition writes a tab as the two characters backslash and t, which are turned into
        // one tab here. For other texts only the first character counts: ";;" gives ";". An absent
        // delimiter keeps the comma.
        if (delimiter == "\\t") STR_C2P("\t", d->delimiter);
        else if (!delimiter.empty()) setText(d->delimiter, delimiter.substr(0, 1), 1);
    }
    d->deleteFile = flagOf(p, e, "deleteFile") ? 1 : 0;

    // Inline content takes precedence: when fileContent is there, include is not looked at, even
    // if the inline part turns out invalid and the reader fails.
    if (XML_NODE *fc = _KELD_BAM_PACK_CHILD(p, e, "fileContent")) {
        XML_NODE *root = firstChild(p, fc);
        // Rows are the only content a csvFile accepts, whether inline or included. An xmlFile may
        // have any root element.
        if (!root || (kind == KELD_BAM_PACK_MD_CSV && !isRows(root))) return false;
        // The attributes are those of the fileContent wrapper, not of its root. They take the
        // place of the attributes that an included file has in its xml instruction.
        if (kind == KELD_BAM_PACK_MD_XML && !attributesOf(p, fc, d)) return false;
        d->content = xmlText(p, root);
    } else {
        const std::string url = _KELD_BAM_PACK_CHILD_TEXT(p, e, "include");
        CP_FSSPEC spec{};
        // The length is checked before the address is converted, which also keeps the masking
        // buffer below large enough for it.
        if (url.empty() || url.size() > OBJURL_MAX || !CP_FS_OBJ_OBJURL_TO_FSPEC(url.c_str(), &spec, 0, CP_FS_OBJ_KIND_NAMED))
            return false;
        if (!*include) {
            uint8_t name[32];
            STR_C2P("Packager include", name);
            *include = XML_PARSE_INIT(name, kIncludeFlags);
            if (!*include) return false;
        }
        // The parser is shared by the target's includes, so the tree of the previous one is
        // dropped before parsing. Descriptors read earlier are unaffected because xmlText gave
        // them blocks of their own.
        XML_PARSE_CLEAR(*include);
        if (!XML_PARSE_FILE(*include, &spec)) {
            char masked[OBJURL_SIZE];
            // The address may contain a password, so only its masked form reaches the log.
            CP_FS_OBJ_OBJURL_MASK(url.c_str(), masked);
            CP_CORE_ERRORC("[PACK] A metadata include could not be read", -1, masked);
            return false;
        }
        XML_NODE *root = XML_NAVIGATE_GET_ELEMENT(*include, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
        XML_NODE *instruction = xmlInstruction(*include);
        // An include needs its xml instruction, also for a csvFile, although only an xmlFile takes
        // attributes from it. A file that begins straight with its root element is refused.
        if (!root || !instruction || (kind == KELD_BAM_PACK_MD_CSV && !isRows(root))) return false;
        if (kind == KELD_BAM_PACK_MD_XML && !attributesOf(*include, instruction, d)) return false;
        d->content = xmlText(*include, root);
    }
    if (!d->content) return false;
    return templateOf(p, e, "subClipTemplate", &d->subClipTemplate, d->subClipElement) &&
           templateOf(p, e, "markerTemplate", &d->markerTemplate, d->markerElement);
}

// The archive's file name in the target's folder.
void archiveName(const KELD_BAM_PACK_JOB *job, const std::string &prefix, const std::string &extension, uint8_t *out)
{
    const std::string target = STR_TEXT(job->targetName);
    // Eight characters are kept for the hex number, and 62 instead of 63 leaves one for the
    // underscore. With prefix "new" and ".zip", room is 62 - 15 = 47, and 3 + 47 + 1 + 8 + 4 makes
    // exactly 63. The inner minimum keeps the unsigned subtraction from going below zero. Cutting
    // the target name here means that the number and the extension survive.
    const size_t room = 62 - std::min<size_t>(62, prefix.size() + extension.size() + 8);
    const std::string cut = target.substr(0, std::min(room, target.size()));
    char uid[16];
    snprintf(uid, sizeof uid, "%08X", GET_UID());
    setText(out, prefix + cut + (cut.empty() ? "" : "_") + uid + extension, kNameMax);
    FT_FIX_FILENAME(out);
}

// A transfer's ID: present, not 0, not one of the target's yet.
bool idOf(XML_PARSER *p, XML_NODE *e, std::set<uint16_t> &ids, uint16_t *id)
{
    if (!_KELD_BAM_PACK_XML_ELEMENT_ATTRIBUTE_ID_GET(p, e, "ID", id) || !*id) return false;
    // The insertion fails for a number already in the set, which is how a duplicate is found. The
    // set spans all four transfer kinds, so a destination and a scriptVariable cannot share an ID.
    return ids.insert(*id).second;
}

// Adds a transfer with every field the readers rely on set, so each reader only fills in what is
// special to its kind. The pointer refers to the last entry of job->transfers and should not be
// kept once another one is added.
KELD_BAM_PACK_DEST *newDest(KELD_BAM_PACK_JOB *job, uint16_t id, uint32_t kind)
{
    job->transfers.emplace_back();
    KELD_BAM_PACK_DEST *d = &job->transfers.back();
    memset(d->targetName, 0, sizeof d->targetName);
    setText(d->targetName, STR_TEXT(job->targetName), kNameMax);
    d->clientId = job->group ? job->group->clientId : 0;
    memset(d->url, 0, sizeof d->url);
    d->id = id;
    d->zip = 0;
    d->archive = CP_FSSPEC{};
    d->kind = kind;
    d->itemVariable = 0;
    d->variable[0] = 0;
    return d;
}

bool readDestination(XML_PARSER *p, XML_NODE *e, KELD_BAM_PACK_JOB *job, uint16_t id)
{
    const std::string url = _KELD_BAM_PACK_CHILD_TEXT(p, e, "objecturl");
    // Checked before newDest, so a missing or overlong address adds no transfer, and the copy
    // below, terminator included, is bounded.
    if (url.empty() || url.size() > OBJURL_MAX) return false;
    KELD_BAM_PACK_DEST *d = newDest(job, id, KELD_BAM_PACK_XFER_DESTINATION);
    memcpy(d->url, url.c_str(), url.size() + 1);
    // A password still in the address goes to the credentials file.
    char masked[OBJURL_SIZE];
    CP_FS_OBJ_OBJURL_MASK(d->url, masked);
    // Masking changes only an address that holds a password, so a difference between the two texts
    // is the test for one. The password is read and set again through OBJURL_SET_VAL, and the
    // target is refused when that fails.
    if (strcmp(masked, d->url) != 0) {
        uint8_t secret[256];
        CP_FS_OBJ_OBJURL_GET_VAL(d->url, OBJURL_PASSWORD, 0, secret);
        const bool moved = CP_FS_OBJ_OBJURL_SET_VAL(d->url, OBJURL_PASSWORD, secret);
        memset(secret, 0, sizeof secret);
        if (!moved) return false;
    }
    XML_NODE *archive = _KELD_BAM_PACK_CHILD(p, e, "archive");
    // Without an archive element, or with one that is not active, the destination is complete and
    // zip stays 0. The method is checked only for an active archive.
    if (!archive || !flagOf(p, archive, "active")) return true;
    if (!sameWord(_KELD_BAM_PACK_CHILD_TEXT(p, archive, "method"), "zip")) return false;
    const std::string prefix = _KELD_BAM_PACK_CHILD_TEXT(p, archive, "fileNamePreFix").substr(0, kAffixMax);
    uint8_t ext[16];
    extensionOf(_KELD_BAM_PACK_CHILD_TEXT(p, archive, "fileExtension"), ext);
    // The default is added before the name is built, because archiveName needs the final length of
    // the extension to work out how much of the target name fits.
    const std::string extension = ext[0] ? STR_TEXT(ext) : ".zip";
    d->zip = 1;
    uint8_t name[256];
    archiveName(job, prefix, extension, name);
    return _KELD_BAM_PACK_FILE_IN_FOLDER(&job->folder, name, &d->archive) != 0;
}

bool readReturn(XML_PARSER *p, XML_NODE *e, KELD_BAM_PACK_JOB *job, uint16_t id)
{
    const std::string command = _KELD_BAM_PACK_CHILD_TEXT(p, e, "command");
    // Zero marks an unknown command. The transfer is added only after the command is recognised,
    // so a refused one leaves nothing in the job.
    uint32_t kind = 0;
    if (sameWord(command, "clipboard")) kind = KELD_BAM_PACK_XFER_CLIPBOARD;
    else if (sameWord(command, "print")) kind = KELD_BAM_PACK_XFER_PRINT;
    else if (sameWord(command, "open")) kind = KELD_BAM_PACK_XFER_OPEN;
    if (!kind) return false;
    newDest(job, id, kind);
    return true;
}

bool readVariable(XML_PARSER *p, XML_NODE *e, KELD_BAM_PACK_JOB *job, uint16_t id, bool item)
{
    const std::string name = _KELD_BAM_PACK_CHILD_TEXT(p, e, "name");
    if (name.empty()) return false;
    KELD_BAM_PACK_DEST *d = newDest(job, id, KELD_BAM_PACK_XFER_VARIABLE);
    // Replaces the group's client that newDest filled in; a variable transfer carries no client.
    d->clientId = 0;
    d->itemVariable = item ? 1 : 0;
    setText(d->variable, name, kNameMax);
    return true;
}

}  // namespace

/* ---- reading the tree ---------------------------------------------------------------------------- */

XML_NODE *_KELD_BAM_PACK_CHILD(XML_PARSER *parser, XML_NODE *parent, const char *name)
{
    // Null arguments give null instead of failing, and callers depend on it: they nest calls such
    // as targets inside root without testing each step, and a missing level simply yields no
    // child.
    if (!parser || !parent || !name) return nullptr;
    uint8_t n[256];
    STR_C2P(name, n);
    // The search by name can also return nodes that are not elements, so these are skipped by
    // going on to the next one of the same name.
    XML_NODE *c = XML_NAVIGATE_GET_ELEMENT_BY_NAME(parser, parent, XML_MOVE_CHILD, n, nullptr, nullptr, nullptr);
    while (c && c->kind != XML_K_ELEMENT) c = _KELD_BAM_PACK_NEXT(parser, c, name);
    return c;
}

XML_NODE *_KELD_BAM_PACK_NEXT(XML_PARSER *parser, XML_NODE *element, const char *name)
{
    if (!parser || !element || !name) return nullptr;
    uint8_t n[256];
    STR_C2P(name, n);
    XML_NODE *c = element;
    // The loop body runs first so that the search always moves past the given element; testing
    // first would return the same element for ever.
    do c = XML_NAVIGATE_GET_ELEMENT_BY_NAME(parser, c, XML_MOVE_NEXT, n, nullptr, nullptr, nullptr);
    while (c && c->kind != XML_K_ELEMENT);
    return c;
}

std::string _KELD_BAM_PACK_TEXT(XML_NODE *element)
{
    const XML_ITEM *d = element ? XML_ITEM_OF(element) : nullptr;
    // A missing element, one without data and an empty one all give an empty string, so callers
    // cannot tell them apart and treat them alike.
    return d && d->content ? std::string(d->content) : std::string();
}

std::string _KELD_BAM_PACK_CHILD_TEXT(XML_PARSER *parser, XML_NODE *parent, const char *name)
{
    return _KELD_BAM_PACK_TEXT(_KELD_BAM_PACK_CHILD(parser, parent, name));
}

int32_t _KELD_BAM_PACK_XML_ELEMENT_CONTENT_TO_VAL(const char *text, int32_t *value, int32_t min, int32_t max)
{
    if (!text || !value) return 0;
    const size_t n = strlen(text);
    // Nine digits at most keep the sum at or below 999999999, which fits in an int32_t, so the
    // loop cannot overflow. Signs, blanks and fractions are refused by the digit test: "0120"
    // gives 120, while " 60" and "+5" give 0 as the result and leave *value alone.
    if (n < 1 || n > 9) return 0;
    int32_t v = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
    }
    if (v < min || v > max) return 0;
    *value = v;
    return 1;
}

int32_t _KELD_BAM_PACK_XML_ELEMENT_ATTRIBUTE_ID_GET(XML_PARSER *parser, XML_NODE *element, const char *name,
                                                     uint16_t *value)
{
    if (!value) return 0;
    *value = 0;
    const XML_ITEM *d = element ? XML_ITEM_OF(element) : nullptr;
    if (!parser || !d || !name) return 0;
    uint8_t wanted[256];
    STR_C2P(name, wanted);
    for (uint32_t i = 0; i < d->attributeCount; i++) {
        const uint8_t *n = nullptr, *v = nullptr;
        if (!XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(parser, element, i, &n, &v) || !n || STR_COMPARE_CASE(n, wanted) != 0)
            continue;
        // The first attribute with the wanted name decides. When it is empty or invalid the search
        // ends with 0 and does not go on to a later one.
        if (!v || !v[0]) return 0;
        uint8_t text[256];
        STR_COPY(text, v);
        if (!STR_HAS_VALID_FORMAT(reinterpret_cast<const uint8_t *>("\012%v#0-65535"), text, 1)) return 0;
        uint32_t number = 0;
        for (uint32_t k = 1; k <= text[0]; k++)
            if (text[k] >= '0' && text[k] <= '9') number = std::min<uint32_t>(number * 10 + uint32_t(text[k] - '0'), 65536);
        if (number > 65535) return 0;
        *value = uint16_t(number);
        return 1;
    }
    return 0;
}

/* ---- the init file ----------------------------------------------------------------------------- */

void KELD_BAM_PACK_TRANSFER_SET_PROPERTY(uint32_t property, int32_t value)
{
    // The number is unsigned, so one comparison covers the whole table; an unknown property is
    // ignored without a debug line.
    if (property >= sizeof kTransferProperties / sizeof kTransferProperties[0]) return;
    const TransferProperty &t = kTransferProperties[property];
    gKELD_BAM_PACK_PREFS.*t.field = value;
    // The transfer limit is kept twice, as a preference and as the 16-bit maximum. The range test
    // keeps the narrowing cast from changing the value; a value outside it alters the preference
    // only.
    if (property == KELD_BAM_PACK_TP_MAX_TRANSFERS && value > 0 && value <= UINT16_MAX)
        gKELD_BAM_PACK_TRANSFER_JOBS_MAX = uint16_t(value);
    debugLine(t.text, std::to_string(value));
}

void KELD_BAM_PACK_INIT(void)
{
    // Defaults come first because both later sources change only what they contain. Running it
    // again thus drops settings from an earlier init file.
    gKELD_BAM_PACK_PREFS = KELD_BAM_PACK_PREFS_DEFAULT;
    gKELD_BAM_PACK_TRANSFER_JOBS_MAX = uint16_t(KELD_BAM_PACK_PREFS_DEFAULT.maxFileTransfers);
    debugLine(item(KELD_BAM_PACK_S_VERSION), KELD_BAM_PACK_VERSION);
    // The init file has priority for the delay. Only when it gives none is the content module
    // asked, and the answer arrives in _KELD_BAM_PACK_GET_COM_PREFS_REPLY; until then the default
    // delay applies.
    if (readInitFile()) return;
    if (!KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCLM_COM_PREFS, nullptr, 0, _KELD_BAM_PACK_GET_COM_PREFS_REPLY, 0,
                          0))
        debugLine(item(KELD_BAM_PACK_S_COM_PREFS_FAILED), "", -1);
}

void _KELD_BAM_PACK_GET_COM_PREFS_REPLY(uint32_t code, void *data, uint32_t size, uintptr_t, int32_t foreignOrder,
                                         int32_t)
{
    // Rejects another message, an empty reply and one too short to hold the whole delay field. The
    // code -2 tells this apart from the -1 logged when the request could not be sent.
    if (code != KELDCLM_COM_PREFS || !data || size < kSyncDelayAt + sizeof(uint32_t)) {
        debugLine(item(KELD_BAM_PACK_S_COM_PREFS_FAILED), "", -2);
        return;
    }
    // The bytes are first read as big-endian and then swapped when the sender's order is foreign.
    // The minimum is taken while the value is still unsigned, so a huge number becomes the maximum
    // and not a negative delay.
    uint32_t wait = CORE_GET_BE32(static_cast<const uint8_t *>(data) + kSyncDelayAt);
    if (foreignOrder) wait = __builtin_bswap32(wait);
    setSyncDelay(int32_t(std::min(wait, KELD_BAM_PACK_SYNC_DELAY_MAX)));
}

/* ---- definition checks ---------------------------------------------------------------------------- */

int32_t _KELD_BAM_PACK_IS_ACTIVE(KELD_BAM_PACK *pack)
{
    XML_PARSER *p = pack ? pack->parser : nullptr;
    XML_ITEM *d = nullptr;
    XML_NODE *root = p ? XML_NAVIGATE_GET_ELEMENT(p, nullptr, XML_MOVE_SELF, &d, nullptr, nullptr) : nullptr;
    // The root must be a packager element before its active flag is considered; another document
    // counts as not active.
    if (!root || !d || STR_COMPARE(d->name, reinterpret_cast<const uint8_t *>("\010packager")) != 0) return 0;
    return flagOf(p, root, "active") ? 1 : 0;
}

int32_t _KELD_BAM_PACK_TARGET_IS_ACTIVE(KELD_BAM_PACK *pack, XML_NODE *target)
{
    return pack && flagOf(pack->parser, target, "active") ? 1 : 0;
}

// Says whether a target has anything to deliver. Formats, stills, materials and metadata count;
// criteria and transfers do not, so a target with only a destination is empty. A null pack or
// target is empty too.
int32_t _KELD_BAM_PACK_TARGET_IS_EMPTY(KELD_BAM_PACK *pack, XML_NODE *target)
{
    XML_PARSER *p = pack ? pack->parser : nullptr;
    if (!p || !target) return 1;
    XML_NODE *content = _KELD_BAM_PACK_CHILD(p, target, "content");
    if (_KELD_BAM_PACK_CHILD(p, _KELD_BAM_PACK_CHILD(p, content, "encodingProfiles"), "format") ||
        _KELD_BAM_PACK_CHILD(p, _KELD_BAM_PACK_CHILD(p, content, "stills"), "format") ||
        _KELD_BAM_PACK_CHILD(p, _KELD_BAM_PACK_CHILD(p, content, "materials"), "material"))
        return 0;
    XML_NODE *md = _KELD_BAM_PACK_CHILD(p, target, "metaData");
    for (const char *kind : {"xmlFile", "csvFile"})
        for (XML_NODE *e = _KELD_BAM_PACK_CHILD(p, md, kind); e; e = _KELD_BAM_PACK_NEXT(p, e, kind))
            if (_KELD_BAM_PACK_CHILD(p, e, "fileContent") || _KELD_BAM_PACK_CHILD(p, e, "include")) return 0;
    return 1;
}

int32_t _KELD_BAM_PACK_IS_EMPTY(KELD_BAM_PACK *pack)
{
    XML_PARSER *p = pack ? pack->parser : nullptr;
    XML_NODE *root = p ? XML_NAVIGATE_GET_ELEMENT(p, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr) : nullptr;
    for (XML_NODE *t = _KELD_BAM_PACK_CHILD(p, _KELD_BAM_PACK_CHILD(p, root, "targets"), "target"); t;
         t = _KELD_BAM_PACK_NEXT(p, t, "target"))
        if (_KELD_BAM_PACK_TARGET_IS_ACTIVE(pack, t) && !_KELD_BAM_PACK_TARGET_IS_EMPTY(pack, t)) return 0;
    return 1;
}

// Moves passwords out of every destination address in the tree, including those of inactive
// targets and destinations, and writes the changed address back. One failure sets the result to 0
// but does not stop the others from being handled.
int32_t _KELD_BAM_PACK_SECURE_PASSWORDS(XML_PARSER *p)
{
    XML_NODE *root = p ? XML_NAVIGATE_GET_ELEMENT(p, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr) : nullptr;
    int32_t ok = 1, changed = 0;
    for (XML_NODE *t = _KELD_BAM_PACK_CHILD(p, _KELD_BAM_PACK_CHILD(p, root, "targets"), "target"); t;
         t = _KELD_BAM_PACK_NEXT(p, t, "target")) {
        XML_NODE *transfer = _KELD_BAM_PACK_CHILD(p, t, "transfer");
        for (XML_NODE *d = _KELD_BAM_PACK_CHILD(p, transfer, "destination"); d; d = _KELD_BAM_PACK_NEXT(p, d, "destination")) {
            XML_NODE *u = _KELD_BAM_PACK_CHILD(p, d, "objecturl");
            const std::string text = _KELD_BAM_PACK_TEXT(u);
            if (text.empty() || text.size() > OBJURL_MAX) continue;
            // The buffer starts zeroed because the copy below leaves out the terminator.
            char url[OBJURL_SIZE] = {}, masked[OBJURL_SIZE];
            memcpy(url, text.c_str(), text.size());
            CP_FS_OBJ_OBJURL_MASK(url, masked);
            // Equal texts mean that there is no password, so the element is left as it is and does
            // not count as a change.
            if (strcmp(masked, url) == 0) continue;
            uint8_t secret[256];
            CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_PASSWORD, 0, secret);
            const bool moved = CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_PASSWORD, secret) != 0;
            memset(secret, 0, sizeof secret);
            // The order matters: the tree is rewritten only after the password has been stored, so
            // a failed store leaves the element's text unchanged. The error names the address in
            // its masked form.
            if (!moved || !XML_NAVIGATE_SET_ELEMENT_CONTENT(p, u, nullptr, url, 1)) {
                CP_CORE_ERRORC("[PACK] A destination's password could not be moved to the credentials file", -1, masked);
                ok = 0;
                continue;
            }
            changed = 1;
        }
    }
    // The view is refreshed once after all targets instead of after each address, and only when
    // something changed and the parser has a window.
    if (changed && p->window && gXML_VIEW_HANDLERS.update) gXML_VIEW_HANDLERS.update(p);
    return ok;
}

/* ---- the job builders -------------------------------------------------------------------------- */

int32_t _KELD_BAM_PACK_JOB_ADD_CRITERIA(KELD_BAM_PACK *pack, XML_NODE *target, KELD_BAM_PACK_JOB *job, uint8_t *error)
{
    XML_PARSER *p = pack ? pack->parser : nullptr;
    XML_NODE *criteria = _KELD_BAM_PACK_CHILD(p, target, "criteria");
    // No criteria element means no restriction, which is a success with nothing added.
    if (!criteria || !job) return 1;
    static const struct { const char *key; uint16_t op; } kKeys[] = {
        {"equals", KELD_BAM_PACK_OP_EQUALS}, {"not", KELD_BAM_PACK_OP_NOT}, {"less", KELD_BAM_PACK_OP_LESS},
        {"greater", KELD_BAM_PACK_OP_GREATER}, {"contains", KELD_BAM_PACK_OP_CONTAINS},
    };
    for (XML_NODE *e = _KELD_BAM_PACK_CHILD(p, criteria, "property"); e; e = _KELD_BAM_PACK_NEXT(p, e, "property")) {
        KELD_BAM_PACK_CRITERION c{};
        c.kind = KELD_BAM_PACK_CRITERION_PROPERTY;
        const std::string name = _KELD_BAM_PACK_CHILD_TEXT(p, e, "name");
        setText(c.name, name, kNameMax);
        const std::string key = _KELD_BAM_PACK_CHILD_TEXT(p, e, "key");
        // An unknown or missing key matches no row, so op stays 0 and the property is refused just
        // below.
        for (const auto &k : kKeys)
            if (sameWord(key, k.key)) c.op = k.op;
        bool ok = !name.empty() && c.op != 0;
        for (XML_NODE *v = _KELD_BAM_PACK_CHILD(p, e, "value"); ok && v; v = _KELD_BAM_PACK_NEXT(p, v, "value")) {
            const std::string text = _KELD_BAM_PACK_TEXT(v);
            if (text.empty()) ok = false;
            // Each value becomes a block of 256 bytes, a length byte and up to 255 characters.
            // "News" is stored as 4 followed by its letters, the rest zero.
            std::vector<uint8_t> value(256, 0);
            setText(value.data(), text, kTextMax);
            c.values.push_back(std::move(value));
        }
        // A property needs a name, a known key and at least one value, none of them empty. It
        // joins the job only after passing, so a refused one is not added, though those before it
        // stay.
        if (!ok || c.values.empty()) {
            errorText(error, job, KELD_BAM_PACK_S_PROPERTY, name, kErrorMax);
            return 0;
        }
        job->criteria.push_back(std::move(c));
    }
    return 1;
}

int32_t _KELD_BAM_PACK_JOB_ADD_CONTENT(KELD_BAM_PACK *pack, XML_NODE *target, KELD_BAM_PACK_JOB *job, uint8_t *error)
{
    XML_PARSER *p = pack ? pack->parser : nullptr;
    XML_NODE *content = _KELD_BAM_PACK_CHILD(p, target, "content");
    if (!content || !job) return 1;
    // Formats of both sections go into the same list, encodingProfiles first, and are not marked
    // with the section they came from.
    for (const char *section : {"encodingProfiles", "stills"}) {
        XML_NODE *s = _KELD_BAM_PACK_CHILD(p, content, section);
        for (XML_NODE *f = _KELD_BAM_PACK_CHILD(p, s, "format"); f; f = _KELD_BAM_PACK_NEXT(p, f, "format")) {
            KELD_BAM_PACK_ENCODE_SPEC e{};
            if (!readFormat(p, f, &e)) {
                errorText(error, job, KELD_BAM_PACK_S_FORMAT, STR_TEXT(e.formatName), kErrorMax);
                return 0;
            }
            // Added only after a successful read, so the list holds no half-read spec. Materials
            // below follow the same rule.
            job->encodes.push_back(e);
        }
    }
    XML_NODE *materials = _KELD_BAM_PACK_CHILD(p, content, "materials");
    for (XML_NODE *m = _KELD_BAM_PACK_CHILD(p, materials, "material"); m; m = _KELD_BAM_PACK_NEXT(p, m, "material")) {
        KELD_BAM_PACK_MATERIAL_SPEC s{};
        if (!readMaterial(p, m, &s)) {
            const std::string what = shown(s.flavourName) + ", " + item(KELD_BAM_PACK_S_COMPONENT) + ": " +
                                     shown(s.componentName) + ", " + item(KELD_BAM_PACK_S_CONTAINER) + ": " +
                                     shown(s.containerName);
            errorText(error, job, KELD_BAM_PACK_S_FLAVOUR, what, kErrorMax);
            return 0;
        }
        job->materials.push_back(s);
    }
    return 1;
}

int32_t _KELD_BAM_PACK_JOB_ADD_METADATA(KELD_BAM_PACK *pack, XML_NODE *target, KELD_BAM_PACK_JOB *job, uint8_t *error)
{
    XML_PARSER *p = pack ? pack->parser : nullptr;
    XML_NODE *md = _KELD_BAM_PACK_CHILD(p, target, "metaData");
    if (!md || !job) return 1;
    // Created by readDescriptor at the first include and shared by both kinds, so a target without
    // includes never makes one.
    XML_PARSER *include = nullptr;
    int32_t ok = 1;
    const struct { const char *element; uint32_t kind; int16_t label; } kinds[] = {
        {"xmlFile", KELD_BAM_PACK_MD_XML, KELD_BAM_PACK_S_XML_FILE},
        {"csvFile", KELD_BAM_PACK_MD_CSV, KELD_BAM_PACK_S_CSV_FILE},
    };
    for (const auto &k : kinds) {
        uint32_t index = 0;
        for (XML_NODE *e = _KELD_BAM_PACK_CHILD(p, md, k.element); ok && e;
             e = _KELD_BAM_PACK_NEXT(p, e, k.element), index++) {
            // The descriptor is added before it is read, so a failed one stays in the job. Blocks
            // it already holds, such as attributes or content, are then disposed with the job.
            job->metadata.emplace_back();
            KELD_BAM_PACK_MD_DESC *d = &job->metadata.back();
            *d = KELD_BAM_PACK_MD_DESC{};
            // The index in the error text starts at 0 and is counted separately for each kind, so
            // the second csvFile is reported as 1 however many xmlFile elements there are.
            if (!readDescriptor(p, e, k.kind, d, &include)) {
                errorText(error, job, k.label, std::to_string(index), kErrorMaxShort);
                ok = 0;
            }
        }
        if (!ok) break;
    }
    // Failures leave the loops by way of ok instead of returning, so the include parser is
    // released on every path.
    if (include) XML_PARSE_KILL(include);
    return ok;
}

int32_t _KELD_BAM_PACK_JOB_ADD_TRANSFERS(KELD_BAM_PACK *pack, XML_NODE *target, KELD_BAM_PACK_JOB *job,
                                         uint8_t *error)
{
    XML_PARSER *p = pack ? pack->parser : nullptr;
    XML_NODE *transfer = _KELD_BAM_PACK_CHILD(p, target, "transfer");
    if (!transfer || !job) return 1;
    enum { kDestination, kReturn, kVariable, kItemVariable };
    const struct { const char *element; int kind; int16_t label; const char *skipped; } kinds[] = {
        {"destination", kDestination, KELD_BAM_PACK_S_DESTINATION,
         "Packager: Skipping destination because it is not active"},
        {"returnToSender", kReturn, KELD_BAM_PACK_S_RETURN, "Packager: Skipping returnToSender transfer because it is not active"},
        {"scriptVariable", kVariable, KELD_BAM_PACK_S_VARIABLE,
         "Packager: Skipping scriptVariable transfer because it is not active"},
        {"scriptItemVariable", kItemVariable, KELD_BAM_PACK_S_ITEM_VARIABLE,
         "Packager: Skipping scriptItemVariable transfer because it is not active"},
    };
    // Declared outside the loop over the kinds so that an ID is unique within the whole target and
    // not just within its kind.
    std::set<uint16_t> ids;
    for (const auto &k : kinds) {
        uint32_t index = 0;
        for (XML_NODE *e = _KELD_BAM_PACK_CHILD(p, transfer, k.element); e;
             e = _KELD_BAM_PACK_NEXT(p, e, k.element), index++) {
            // Skipped before idOf, so an inactive transfer needs no valid ID and does not reserve
            // one: two transfers may share an ID as long as one of them is inactive. It still
            // counts in the index, which therefore matches the element's position in the
            // definition.
            if (!flagOf(p, e, "active")) {
                debugLine(k.skipped, STR_TEXT(job->targetName));
                continue;
            }
            uint16_t id = 0;
            bool ok = idOf(p, e, ids, &id);
            if (ok) {
                switch (k.kind) {
                case kDestination: ok = readDestination(p, e, job, id); break;
                case kReturn: ok = readReturn(p, e, job, id); break;
                default: ok = readVariable(p, e, job, id, k.kind == kItemVariable); break;
                }
            }
            if (!ok) {
                errorText(error, job, k.label, std::to_string(index), kErrorMaxShort);
                return 0;
            }
        }
    }
    return 1;
}
