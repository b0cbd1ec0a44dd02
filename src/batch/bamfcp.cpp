/*
 * bamfcp.cpp -- the interchange-document export (bamfcp.h).
 */
#include "batch/bamfcp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <unordered_map>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/propform.h"
#include "app/remdata.h"
#include "app/sysmess.h"
#include "batch/bamcmds.h"
#include "batch/bamexec.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "comm/xmlwrite.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/container.h"
#include "content/markerobj.h"
#include "content/thingprop.h"
#include "content/tlobj.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/objurl.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "media/dff.h"
#include "media/dffqt.h"
#include "routers/rvpstore.h"

namespace {

// Table, field and type names below are four-character codes held in 32 bits. Names shorter than
// four letters are padded with blanks, as in "ID  " and "UL  ", and the blanks are part of the
// value.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kProj = T("PROJ"), kPbin = T("PBIN"), kInbi = T("INBI"), kClip = T("CLIP"), kCome = T("COME"),
                   kMedi = T("MEDI"), kTlin = T("TLIN"), kComp = T("COMP");
constexpr uint32_t fName = T("NAME"), fPbin = T("PBIN"), fItem = T("ID  "), fType = T("TYPE"), fOffs = T("OFFS"),
                   fFrom = T("FROM"), fTo = T("TO  "), fFlag = T("FLAG"), fMedi = T("MEDI"), fComp = T("COMP"),
                   fTrck = T("TRCK"), fDura = T("DURA"), fMsta = T("MSTA"), fFlav = T("FLAV"), fMcon = T("MCON"),
                   fFnam = T("FNAM"), fBflv = T("BFLV"), fCunt = T("CUNT"), fClip = T("CLIP");
constexpr uint32_t kThingPbin = T("pbin"), kThingTiml = T("timl"), kThingClip = T("clip"), kThingProj = T("proj");
constexpr uint32_t kVideo = T("VISO"), kTitle = T("TITL"), kAudio = T("AUDI"), kGraphics = T("TICG");
constexpr uint32_t kVisual = T("VISS");
constexpr uint32_t kText = T("TEXT"), kStrg = T("STRG"), kLong = T("UL  "), kBool = T("BOOL"), kDay = T("CPT "),
                   kStamp = T("CPTT"), kDuration = T("DURA");
constexpr uint32_t kSubclipFlag = 0x200;
constexpr uint32_t kProxy = 0x1, kFinal = 0x8, kEditOutput = 0x100;
constexpr uint32_t kReady = 2, kTranscoding = 6;
constexpr uint32_t kRootProject = 1;
constexpr uint32_t kDescribeOptions = 4096;
// A project row whose bin field holds this value is treated like one holding 0: projectNodes
// writes the project without a "children" element.
constexpr uint32_t kNoBin = 0xFFFFFFFF;
// Level and pan curves share one value-point set. The level curve of a sound track is kept under
// its component id and the pan curve under that id plus this offset, so component 3 has its level
// in 3 and its pan in 103.
constexpr uint32_t kPanTrackOffset = 100;
const char kUntitled[] = "*** UNTITLED CLIP ***";
const char kDocumentTitle[] = "FCP Interchange format";

// A length-prefixed copy of a text.
struct PStr {
    uint8_t b[256];
    explicit PStr(const char *s) { STR_C2P(s, b); }
    operator const uint8_t *() const { return b; }
};

// Log codes.
enum : int32_t {
    cNode = -1, cElement = -2, cAttribute = -3, cCompletion = -4, cCursor = -5, cClip = -6, cMemory = -7,
    cFile = -8, cProperty = -9, cRelink = -11,
};

// Indexed by node type, so the order must follow the KELD_BAM_FCP4_N_ values. Several types share
// an element name ("name", "track", "video") and stay separate types because propRead and the
// track writers choose their work by type, not by element. The fixed size catches a text too many
// at compile time, but a missing one would leave a null entry.
const char *const kElements[KELD_BAM_FCP4_N_COUNT] = {
    "xmeml", "importoptions", "project", "name", "children", "bin", "name", "sequence", "media", "audio", "video",
    "track", "clip", "media", "video", "audio", "track", "logginginfo", "labels", "comments", "name", "filter",
};

// Indexed by the SMPTE format number. _KELD_BAM_FCP4_RATE uses entry 1 (25 frames, no NTSC) for a
// number beyond the table.
const struct {
    const char *ntsc, *timebase;
} kRates[] = {{"FALSE", "24"}, {"FALSE", "25"}, {"FALSE", "30"},  {"TRUE", "30"}, {"FALSE", "100"},
              {"TRUE", "60"},  {"FALSE", "60"}, {"FALSE", "50"}, {"TRUE", "30"}};

// Width and height by the settings' frame size index. Entry 0 means that no size is chosen;
// formatSet refuses it, so it does not reach the document as a 0 by 0 format.
const uint16_t kFrameSizes[15][2] = {{0, 0},     {240, 180},  {320, 240},  {640, 480},   {720, 480},
                                     {720, 486}, {720, 540},  {720, 576},  {768, 576},   {1280, 720},
                                     {1920, 1080}, {960, 720}, {1280, 1080}, {1440, 1080}, {2048, 1536}};

// By the settings' pixel aspect index, 0 meaning none chosen. "frame" is the proportion of the
// pixel counts, "display" the shape the picture is shown in and "anamorphic" that shape with the
// anamorphic setting on. _KELD_BAM_FCP4_ASPECT calculates with all three as whole-number ratios,
// so no rounding enters before its last step.
const struct {
    const char *name;
    uint16_t frame[2], display[2], anamorphic[2];
} kPixelAspects[7] = {
    {"", {0, 0}, {0, 0}, {0, 0}},
    {"square", {1, 1}, {1, 1}, {4, 3}},
    {"NTSC-601", {3, 2}, {4, 3}, {16, 9}},
    {"PAL-601", {5, 4}, {4, 3}, {16, 9}},
    {"HD-(960x720)", {4, 3}, {16, 9}, {64, 27}},
    {"HD-(1280x1080)", {32, 27}, {16, 9}, {64, 27}},
    {"HD-(1440x1080)", {4, 3}, {16, 9}, {64, 27}},
};

// The metadata children: the parent node type, the settings field, the element.
const struct {
    // The field is not a property id but the offset in the settings where the id is stored. An id
    // of 0 there means the element is not wanted. The four master comments are consecutive 32-bit
    // ids, hence the steps of 4.
    uint16_t parent;
    uint32_t field;
    const char *element;
} kMetadata[] = {
    {KELD_BAM_FCP4_N_LOGGING, KELD_BAM_FCP4_S_PROP_DESCRIPTION, "description"},
    {KELD_BAM_FCP4_N_LOGGING, KELD_BAM_FCP4_S_PROP_SCENE, "scene"},
    {KELD_BAM_FCP4_N_LOGGING, KELD_BAM_FCP4_S_PROP_SHOT, "shottake"},
    {KELD_BAM_FCP4_N_LOGGING, KELD_BAM_FCP4_S_PROP_LOG_NOTE, "lognote"},
    {KELD_BAM_FCP4_N_LABELS, KELD_BAM_FCP4_S_PROP_LABEL, "label"},
    {KELD_BAM_FCP4_N_LABELS, KELD_BAM_FCP4_S_PROP_LABEL2, "label2"},
    {KELD_BAM_FCP4_N_COMMENTS, KELD_BAM_FCP4_S_PROP_MASTER, "mastercomment1"},
    {KELD_BAM_FCP4_N_COMMENTS, KELD_BAM_FCP4_S_PROP_MASTER + 4, "mastercomment2"},
    {KELD_BAM_FCP4_N_COMMENTS, KELD_BAM_FCP4_S_PROP_MASTER + 8, "mastercomment3"},
    {KELD_BAM_FCP4_N_COMMENTS, KELD_BAM_FCP4_S_PROP_MASTER + 12, "mastercomment4"},
    {KELD_BAM_FCP4_N_COMMENTS, KELD_BAM_FCP4_S_PROP_COMMENT_A, "clipcommenta"},
    {KELD_BAM_FCP4_N_COMMENTS, KELD_BAM_FCP4_S_PROP_COMMENT_B, "clipcommentb"},
};

/* ---- records ---------------------------------------------------------------------------------- */

struct FileEntry {
    // Name and container together are the key of the cache; the same file name may occur in two
    // containers and is then described twice.
    uint8_t name[64];
    uint32_t container;
    CP_FSSPEC spec;
    std::string url;
    uint16_t pictures;
    std::vector<KELD_BAM_FCP4_STREAM> sounds;
};

// What a component row says about the material attached through it: its flavour decides between
// the video and the audio list of a clip, and its channels how many audio tracks are written for
// it.
struct Component {
    uint32_t flavour;
    uint16_t channels;
};

struct Export;
// One element under construction, together with whatever must still arrive before it is complete.
// A node is owned by its parent's list, the root by its export. It goes away as soon as it
// completes, while its XML element stays in the document; code that has called done on a node must
// therefore not use the node afterwards.
struct KELD_BAM_FCP4_NODE {
    uint32_t id = 0;
    uint16_t type = 0;
    Export *ex = nullptr;
    KELD_BAM_FCP4_NODE *parent = nullptr;
    std::vector<KELD_BAM_FCP4_NODE *> children;
    XML_NODE *element = nullptr;
    uint32_t waiting = 0;          // children and reads outstanding
    uint32_t thing = 0;            // the record the node stands for
    uint32_t timeline = 0;         // sequence: its timeline object
    uint32_t rvpSet = 0;           // sequence: its value-point set
    bool loaded = false;           // sequence: the timeline object is loaded
    uint32_t marker = 0;           // clip: its marker object
    bool markersDone = false;      // clip: its markers are written
    CP_ASYNC_REC *delay = nullptr; // clip: the tick after the markers
    std::map<uint32_t, const char *> reads;   // property job -> the child element (null: the node's own text)
    XML_NODE *target = nullptr;    // deformation: the clipitem it ends in; clip track: the clipitem
};
using Node = KELD_BAM_FCP4_NODE;

// The file cache of one export, by container and file name.
struct KELD_BAM_FCP4_RUNTIME {
    std::vector<FileEntry> files;
};

// One running export: the document, a private copy of the settings, the caches and the node tree.
// It lives in sExports until drop, which also disposes of the cursors kept here. Nodes point back
// to it, so it must outlive them.
struct Export {
    uint32_t id = 0;
    XML_PARSER *xml = nullptr;
    std::vector<uint8_t> settings;
    KELD_BAM_FCP4_RUNTIME runtime;
    std::map<uint32_t, Component> components;
    // Set before the rows are read, so an empty or failed read is not repeated for every clip.
    bool componentsRead = false;
    std::set<uint32_t> bins;        // every bin once: a loop of parents ends
    std::map<uint32_t, NTM_CURS *> cursors;   // by table
    KELD_BAM_FCP4_COMPLETION done = nullptr;
    uintptr_t refcon = 0;
    Node *root = nullptr;
    // "failed" turns off the nodes: live no longer finds them and done ignores them. "ending" says
    // that the completion has been requested, for success as well as failure, and keeps it from
    // being requested twice.
    bool failed = false, ending = false;
};

std::vector<std::unique_ptr<Export>> sExports;
// Hooks and callbacks are given a node's id instead of its address and look it up here. A report
// that comes after the node is gone then finds nothing, where an address would point to freed
// memory.
std::unordered_map<uint32_t, Node *> sNodes;
// Both counters run on over all exports and are not set back by _KELD_BAM_FCP4_RESET, so a
// callback still queued for an old export or node does not hit a new one. Numbers start at 1,
// which leaves 0 free to mean failure.
uint32_t sExportCount, sNodeIds;
uint8_t sTrace;

/* ---- settings --------------------------------------------------------------------------------- */

uint8_t u8(const Export *ex, uint32_t at) { return ex->settings[at]; }
uint16_t u16(const Export *ex, uint32_t at) { return CORE_GET_BE16(&ex->settings[at]); }
uint32_t u32(const Export *ex, uint32_t at) { return CORE_GET_BE32(&ex->settings[at]); }
bool version2(const Export *ex) { return u32(ex, KELD_BAM_FCP4_S_VERSION) == 2; }
// Both choices are needed: the format element and the deformation filter are written only with a
// valid frame size and a valid pixel aspect.
bool formatSet(const Export *ex)
{
    const uint16_t size = u16(ex, KELD_BAM_FCP4_S_FRAME_SIZE), aspect = u16(ex, KELD_BAM_FCP4_S_PIXEL_ASPECT);
    return size && size < 15 && aspect && aspect < 7;
}

/* ---- the trace -------------------------------------------------------------------------------- */

std::string hex8(uint32_t v)
{
    char t[9];
    snprintf(t, sizeof t, "%08x", v);
    return t;
}

// The message call takes length-prefixed texts, so the text is cut at 255 bytes, the most a length
// byte can count.
void logText(const std::string &text, int32_t code, const char *info)
{
    uint8_t t[256], d[256];
    STR_SET_TEXT(t, text, 255);
    if (info) STR_C2P(info, d);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, info ? d : nullptr, code);
}

// A clip with id 10 under a node with id 3 gives "[FCP Export] 0000000a (clip - P: 00000003) -
// Node created". With the trace off it returns before any text is built, which matters as it is
// called for each node.
void _KELD_BAM_FCP4_LOG(const Node *n, const char *message, int32_t code = 0, const char *info = nullptr)
{
    if (!sTrace) return;
    std::string text = "[FCP Export] ";
    if (n) {
        text += hex8(n->id) + " (" + kElements[n->type];
        if (n->parent) text += " - P: " + hex8(n->parent->id);
        text += ") - ";
    }
    logText(text + message, code, info);
}

/* ---- the document ----------------------------------------------------------------------------- */

void elementFailed(XML_PARSER *xml);

// A new element (with its text); an element that cannot be made fails its export.
XML_NODE *add(XML_PARSER *xml, XML_NODE *parent, const char *name, const std::string *text = nullptr)
{
    // When the content cannot be set, the new element is taken out again, so the document holds no
    // element that lacks its text. The export is marked failed through elementFailed here, which
    // is why many callers add one element after another without testing the result.
    uint8_t n[64];
    STR_C2P(name, n);
    XML_NODE *e = XML_NAVIGATE_ADD_ELEMENT(xml, parent, n, nullptr);
    if (e && text && !XML_NAVIGATE_SET_ELEMENT_CONTENT(xml, e, nullptr, const_cast<char *>(text->c_str()), 1)) {
        XML_NAVIGATE_REMOVE_ELEMENT(xml, e, 1);
        e = nullptr;
    }
    if (!e) elementFailed(xml);
    return e;
}
XML_NODE *add(XML_PARSER *xml, XML_NODE *parent, const char *name, const std::string &text)
{
    return add(xml, parent, name, &text);
}
// Zero is passed as int64_t(0) by callers: a bare 0 would suit the pointer overload equally well
// and not compile.
XML_NODE *add(XML_PARSER *xml, XML_NODE *parent, const char *name, int64_t number)
{
    uint8_t t[256];
    NUM_TO_STRING(number, t);
    return add(xml, parent, name, STR_TEXT(t));
}
bool attribute(XML_PARSER *xml, XML_NODE *e, const char *name, const std::string &value)
{
    uint8_t n[64], v[256];
    STR_C2P(name, n);
    STR_SET_TEXT(v, value, 255);
    return XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(xml, e, nullptr, n, v) == 1;
}
// The ids in the document are these hexadecimal texts, built from database ids; file elements put
// "file" in front, so a clipitem and its file do not share an id.
std::string hexId(uint32_t id)
{
    uint8_t t[16];
    HEX_LONG2STRING_UPPER(id, t);
    return STR_TEXT(t);
}
// The rate is that of the system's SMPTE format, not of the single material, so every rate element
// written under one format setting is the same.
void addRate(XML_PARSER *xml, XML_NODE *parent)
{
    const char *ntsc = nullptr, *timebase = nullptr;
    _KELD_BAM_FCP4_RATE(SMPTE_GET_FORMAT(), &ntsc, &timebase);
    XML_NODE *r = add(xml, parent, "rate");
    add(xml, r, "ntsc", std::string(ntsc));
    add(xml, r, "timebase", std::string(timebase));
}
uint32_t frames(const CPD &d) { return CPD_TO_FRAMES(&d); }
// Positions on a timeline are points in time, not durations; the distance from the zero point is
// what can be turned into a frame number.
uint32_t framesSinceZero(const CPT &t)
{
    const CPT zero{};
    CPD d{};
    CPT_COMPARE(&t, &zero, &d);
    return CPD_TO_FRAMES(&d);
}

/* ---- rows ------------------------------------------------------------------------------------- */

CLS_CLIENT *content() { return KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_CONTENT); }
CLS_CLIENT *resource() { return KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_RESOURCE); }

// The rows a cursor found: one of the export's (kept) or one of its own.
struct Rows {
    // With "own" false this is only a view of a cursor that the export keeps. The next query on
    // the same table replaces its rows, so what is needed later must be copied out before any call
    // that may read that table again.
    NTM_CURS *c = nullptr;
    bool owned = true;
    Rows() = default;
    explicit Rows(NTM_CURS *cursor, bool own = true) : c(cursor), owned(own) {}
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    ~Rows()
    {
        if (c && owned) NTM_CURS_DISPOSE(&c);
    }
    uint32_t count() const { return c ? NTM_CURS_RECORD_COUNT(c, 0) : 0; }
    uint32_t id(uint32_t i) const { return NTM_CURS_RECORD_GET_ID(c, 0, i); }
    // The value is preset to 0, so a field that cannot be read counts as 0, which the callers
    // treat as "not set".
    uint32_t word(uint32_t field, uint32_t i = 0) const
    {
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(c, 0, field, i, &v, sizeof v);
        return v;
    }
    uint16_t half(uint32_t field, uint32_t i = 0) const
    {
        uint16_t v = 0;
        NTM_CURS_FIELD_GET(c, 0, field, i, &v, sizeof v);
        return v;
    }
    CPD duration(uint32_t field, uint32_t i = 0) const
    {
        CPD d{};
        NTM_CURS_FIELD_GET(c, 0, field, i, &d, sizeof d);
        return d;
    }
    // "out" must have room for 64 bytes: the length byte and up to 63 characters. The length is
    // limited to 63 so that a bad length byte in a row cannot lead a reader beyond the buffer.
    void name(uint32_t field, uint8_t *out, uint32_t i = 0) const
    {
        memset(out, 0, 64);
        NTM_CURS_FIELD_GET(c, 0, field, i, out, 64);
        if (out[0] > 63) out[0] = 63;
    }
    std::string text(uint32_t field, uint32_t i = 0) const
    {
        uint8_t t[64];
        name(field, t, i);
        return STR_TEXT(t);
    }
};

// Reads go through one cursor per table and export, queried anew each
// time: a cursor made and dropped per row costs more than the row.
NTM_CURS *cursorOf(Export *ex, uint32_t table);
// Puts a new query on a kept cursor and runs it. Null stands for no cursor, no query or a failed
// run; Rows accepts null and then counts 0 rows, so callers that must tell a failure from an empty
// result test Rows::c.
NTM_CURS *queried(NTM_CURS *c, NTM_QUERY *q)
{
    if (!c || !q) {
        NTM_QUERY_DISPOSE(&q);
        return nullptr;
    }
    NTM_CURS_SET_QUERY(c, q);
    return NTM_CURS_QUERY(c, nullptr, 1) && _NTM_CURS_EXISTS(c) ? c : nullptr;
}
NTM_CURS *byId(Export *ex, uint32_t table, uint32_t id)
{
    NTM_CURS *c = cursorOf(ex, table);
    return queried(c, c ? NTM_QUERY_BY_RECID(&c->desc, id) : nullptr);
}
NTM_CURS *where(Export *ex, uint32_t table, uint32_t field, uint32_t value)
{
    NTM_CURS *c = cursorOf(ex, table);
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    if (q && !NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, &value, nullptr)) NTM_QUERY_DISPOSE(&q);
    return queried(c, q);
}

NTM_CURS *cursorOf(Export *ex, uint32_t table)
{
    // The reference is to the map's slot, so the new cursor is stored by the assignment. A cursor
    // that could not be made leaves null there and is tried again at the next read.
    NTM_CURS *&c = ex->cursors[table];
    if (!c) c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, kFlags, content(), nullptr, 0);
    return c;
}

/* ---- nodes ------------------------------------------------------------------------------------ */

Node *live(uint32_t id)
{
    // Nodes of a failed export count as gone although they are still in memory until drop. Late
    // property values, markers and timeline events of such an export are thus ignored in one
    // place.
    const auto it = sNodes.find(id);
    return it == sNodes.end() || it->second->ex->failed ? nullptr : it->second;
}

void _KELD_BAM_FCP4_EXPORT_COMPLETION_HOOK(uintptr_t exportId, uintptr_t, uintptr_t, uintptr_t);

void endExport(Export *ex)
{
    // A failure and a normal end can both arrive here, and several failures may follow one another
    // while calls return; the first one decides. The callback is given the export's id and looks
    // the export up again.
    if (ex->ending) return;
    ex->ending = true;
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, ex->id, 0, 0, 0, _KELD_BAM_FCP4_EXPORT_COMPLETION_HOOK))
        _KELD_BAM_FCP4_EXPORT_COMPLETION_HOOK(ex->id, 0, 0, 0);
}

void elementFailed(XML_PARSER *xml)
{
    // The XML layer knows only its parser, so the export is found by it. While the root is being
    // made the export is not in the list yet and nothing is found; _KELD_BAM_FCP4_NODE_ADD_ROOT
    // deals with a missing root element itself.
    for (const auto &ex : sExports)
        if (ex->xml == xml && !ex->failed) {
            _KELD_BAM_FCP4_LOG(nullptr, "Failed to allocate memory for element data", cMemory);
            ex->failed = true;
            endExport(ex.get());
        }
}

// Marks the export and asks for its end, but disposes of nothing: the callers up the stack still
// hold their nodes. They must return false or leave without going on. The nodes go in drop.
void fail(Node *n, const char *message, int32_t code, const char *info = nullptr)
{
    _KELD_BAM_FCP4_LOG(n, message, code, info);
    _KELD_BAM_FCP4_LOG(n, "Node completed", cCompletion);
    n->ex->failed = true;
    endExport(n->ex);
}

// Everything the node holds, its children first.
void dispose(Node *n)
{
    // The id goes first because the aborts and closes below can call propRead, markerHook,
    // markersTicked or timelineHook. With the id gone these return at once; otherwise propRead
    // would erase from "reads" while the loop below walks through it, or a hook would report a
    // failure for an object closed on purpose.
    sNodes.erase(n->id);   // the closes below may tell their hooks: they find nothing
    for (Node *c : n->children) dispose(c);
    n->children.clear();
    for (const auto &r : n->reads) KELD_COM_PROP_ABORT(r.first, 0);
    n->reads.clear();
    if (n->delay) CP_ASYNC_ABORT(n->delay, CP_ASYNC_ABORTED);
    n->delay = nullptr;
    if (n->marker) KELD_COM_MARKER_CLOSE(n->marker);
    if (n->rvpSet) RVP_CLOSE(n->rvpSet);
    if (n->timeline) KELD_COM_TL_CLOSE(n->timeline);
    delete n;
}

// "under" puts the element below another one than the parent's own, while the waiting still goes
// to the parent. The deformation filter needs this: its element belongs into a clipitem, but its
// node counts for the track. Null means that nothing was made or registered.
Node *_KELD_BAM_FCP4_NODE_NEW(Export *ex, Node *parent, uint16_t type, XML_NODE *under = nullptr)
{
    auto *n = new (std::nothrow) Node{};
    if (!n) {
        _KELD_BAM_FCP4_LOG(nullptr, "Failed to create new node", cNode);
        return nullptr;
    }
    n->id = ++sNodeIds;
    n->type = type;
    n->ex = ex;
    n->parent = parent;
    n->element = add(ex->xml, parent ? (under ? under : parent->element) : nullptr, kElements[type]);
    if (!n->element) {
        _KELD_BAM_FCP4_LOG(n, "Failed to add XML element to node", cElement);
        delete n;
        return nullptr;
    }
    sNodes[n->id] = n;
    if (parent) {
        // The order of this list has no influence on the document, whose order comes from the
        // moment each element was added.
        parent->children.insert(parent->children.begin(), n);
        parent->waiting++;
    }
    n->waiting = 1;   // held while the node is built
    _KELD_BAM_FCP4_LOG(n, "Node created");
    return n;
}

void childDone(Node *parent);

// One wait of the node over; at none left (and no failure) it completes.
void done(Node *n)
{
    // Example, a bin: created with 1 for its own building, its name child makes 2 and gives 1
    // back, its "children" node makes 2 again and gives it back when the last clip below is
    // complete, and the bin's own done brings 0. Only then is the parent told. The root at 0 ends
    // the export. In a failed export nothing counts down any more.
    if (n->ex->failed || !n->waiting || --n->waiting) return;
    _KELD_BAM_FCP4_LOG(n, "Node completed");
    Node *p = n->parent;
    if (!p) {
        endExport(n->ex);
        return;
    }
    // The node must leave the parent's list before it is disposed of, as the parent's own dispose
    // would otherwise free it again. The parent is told last, since this may complete and dispose
    // of the parent too.
    p->children.erase(std::remove(p->children.begin(), p->children.end(), n), p->children.end());
    dispose(n);
    childDone(p);
}
void childDone(Node *parent) { done(parent); }

// A node that cannot be made fails the export; null then.
Node *child(Node *parent, uint16_t type, XML_NODE *under = nullptr)
{
    // For callers a null means: the export has failed already, just return.
    Node *n = _KELD_BAM_FCP4_NODE_NEW(parent->ex, parent, type, under);
    if (!n) {
        parent->ex->failed = true;
        endExport(parent->ex);
    }
    return n;
}

/* ---- property reads --------------------------------------------------------------------------- */

std::string _KELD_BAM_FCP4_NODE_PROP_TO_CSTRING(const KELD_PROP_DATA *v)
{
    // Turns a property value into element text by its format. An unknown format or a value too
    // short for its format gives an empty text, for which propRead writes no element, or the
    // untitled name for a clip name.
    if (!v || !v->value || !v->size) return {};
    const auto *p = reinterpret_cast<const char *>(v->value);
    uint8_t t[256] = {};
    switch (v->format) {
    // The text may fill its block without an ending zero, so the search for the end stops at the
    // block's size.
    case kText: return std::string(p, strnlen(p, v->size));
    // The first byte is the length. It is limited to the bytes that really follow it; the test for
    // an empty value above makes size - 1 at least 0.
    case kStrg: return std::string(p + 1, std::min<uint32_t>(v->value[0], v->size - 1));
    case kLong: {
        if (v->size < 4) return {};
        uint32_t n;
        memcpy(&n, v->value, 4);
        NUM_TO_STRING(n, t);
        return STR_TEXT(t);
    }
    case kBool: return v->value[0] ? "true" : "false";
    case kDay: {
        if (v->size < 4) return {};
        CPT day{};
        memcpy(&day.day, v->value, 4);
        CPT_TO_STRING(&day, 0, 1, 0, 0, t);
        return STR_TEXT(t);
    }
    case kStamp: {
        if (v->size < sizeof(CPT)) return {};
        CPT stamp;
        memcpy(&stamp, v->value, sizeof stamp);
        CPT_TO_STRING(&stamp, 0, 1, 1, 1, t);
        return STR_TEXT(t);
    }
    case kDuration: {
        if (v->size < sizeof(CPD)) return {};
        CPD d;
        memcpy(&d, v->value, sizeof d);
        CPD_TO_STRING(&d, t);
        return STR_TEXT(t);
    }
    default: return {};
    }
}

void propRead(int32_t status, uint32_t job, KELD_PROP_DATA *value, uint32_t nodeId);

// Starts a read whose value arrives in propRead. Each read adds one wait, so the node cannot
// complete before its last value is there; the caller still has to end its own hold with done.
// "element" is the child to write, or null where the node's type decides what happens with the
// value. False means the export has failed.
bool readProperty(Node *n, uint32_t thing, uint32_t thingType, uint32_t property, const char *element)
{
    const uint32_t job = KELD_COM_PROP_GET_EXT(thing, thingType, property, nullptr, 0, propRead, n->id, 0);
    if (!job) {
        fail(n, "Failed to retrieve property from database", cProperty);
        return false;
    }
    n->reads[job] = element;
    n->waiting++;
    return true;
}

// 0 has two meanings: no usable settings ("found" false) or a picture that needs no correction.
// The caller removes the filter in both cases.
float aspectOf(const Export *ex, const KELD_PROP_DATA *v, bool *found)
{
    *found = v && v->value && v->size >= KELD_VISUAL_SETTINGS_SIZE;
    if (!*found) return 0;
    KELD_VISUAL_SETTINGS s{};
    KELD_VISUAL_SETTINGS_READ(v->value, &s);
    const KELD_BAM_FCP4_PICTURE p{uint16_t(s.width), uint16_t(s.height), uint16_t(s.aspectH), uint16_t(s.aspectV)};
    return _KELD_BAM_FCP4_ASPECT(u16(ex, KELD_BAM_FCP4_S_PIXEL_ASPECT), u8(ex, KELD_BAM_FCP4_S_ANAMORPHIC) != 0, p);
}

// Receives all property values and finishes the read's wait. What it does depends on the node
// type: a deformation filter, the anamorphic mark of a clip track, a clip's name or a metadata
// child. Each path frees the value exactly once, and a call for an unknown node or job does
// nothing else.
void propRead(int32_t status, uint32_t job, KELD_PROP_DATA *value, uint32_t nodeId)
{
    Node *n = live(nodeId);
    if (!n || !n->reads.count(job) || status == KELD_COM_PROP_DONE) {
        KELD_PROP_DATA_FREE(&value);
        return;
    }
    const auto it = n->reads.find(job);
    const char *element = it->second;
    // Taken out before anything can fail, so that dispose does not abort a read that has already
    // reported.
    n->reads.erase(it);
    if (status != KELD_COM_PROP_VALUE && status != KELD_COM_PROP_EMPTY) {
        KELD_PROP_DATA_FREE(&value);
        fail(n, "Failed to retrieve property from database", cProperty);
        return;
    }
    Export *ex = n->ex;
    const bool found = status == KELD_COM_PROP_VALUE;
    _KELD_BAM_FCP4_LOG(n, found ? "Property found" : "Property not found");
    if (n->type == KELD_BAM_FCP4_N_DEFORMATION) {
        bool visual = false;
        const float aspect = found ? aspectOf(ex, value, &visual) : 0;
        KELD_PROP_DATA_FREE(&value);
        if (!visual || aspect == 0) {
            // The filter element was made before the value was known, to be filled when it
            // arrives. With nothing to correct it has to go, or an empty filter would stay in the
            // clipitem.
            XML_NAVIGATE_REMOVE_ELEMENT(ex->xml, n->element, 1);
        } else {
            XML_NODE *e = add(ex->xml, n->element, "effect");
            if (!e) return fail(n, "Failed to add deformation aspect effect element", cElement);
            add(ex->xml, e, "name", std::string("Distort"));
            add(ex->xml, e, "effectid", std::string("deformation"));
            add(ex->xml, e, "effectcategory", std::string("motion"));
            add(ex->xml, e, "effecttype", std::string("motion"));
            add(ex->xml, e, "mediatype", std::string("video"));
            XML_NODE *p = add(ex->xml, e, "parameter");
            add(ex->xml, p, "name", std::string("Aspect"));
            add(ex->xml, p, "parameterid", std::string("aspect"));
            add(ex->xml, p, "valuemin", std::string("-10000"));
            add(ex->xml, p, "valuemax", std::string("10000"));
            add(ex->xml, p, "value", _KELD_BAM_FCP4_NUMBER(aspect, 4));
            // Unlinking and inserting at the end makes the filter the last child of its clipitem,
            // whatever was added there while the value was on its way.
            if (!XML_NAVIGATE_ELEMENT_UNLINK(ex->xml, n->element))
                return fail(n, "Failed to unlink deformation aspect effect element", cRelink);
            if (!XML_NAVIGATE_ELEMENT_LINK_INSERT_END(ex->xml, n->element, n->target))
                return fail(n, "Failed to insert deformation aspect effect element", cRelink);
        }
        return done(n);
    }
    if (n->type == KELD_BAM_FCP4_N_CLIP_TRACK) {   // the material's visual settings
        bool visual = false;
        if (found && value && value->value && value->size >= KELD_VISUAL_SETTINGS_SIZE) {
            KELD_VISUAL_SETTINGS s{};
            KELD_VISUAL_SETTINGS_READ(value->value, &s);
            const KELD_COM_PICTURE p{uint16_t(s.width), uint16_t(s.height), s.top,     s.bottom,
                                     s.left,           s.right,           uint16_t(s.aspectH), uint16_t(s.aspectV)};
            visual = KELD_COM_UTILS_IS_ANAMORPHIC(&p) != 0;
        }
        KELD_PROP_DATA_FREE(&value);
        if (visual) add(ex->xml, n->target, "anamorphic", std::string("TRUE"));
        return done(n);
    }
    const std::string text = found ? _KELD_BAM_FCP4_NODE_PROP_TO_CSTRING(value) : std::string();
    KELD_PROP_DATA_FREE(&value);
    if (n->type == KELD_BAM_FCP4_N_CLIP_NAME) {
        // The name element exists already at its place in the clip, so only its content is set. A
        // missing or empty property gives the untitled text, so the clip's name element is not
        // left empty.
        const std::string name = text.empty() ? std::string(kUntitled) : text;
        if (!XML_NAVIGATE_SET_ELEMENT_CONTENT(ex->xml, n->element, nullptr, const_cast<char *>(name.c_str()), 1))
            return fail(n, "Failed to allocate memory for element data", cMemory);
    } else if (found && !text.empty() && element && !add(ex->xml, n->element, element, text)) {
        return fail(n, "Failed to allocate memory for element data", cMemory);
    }
    done(n);
}

/* ---- the material filter and the file cache --------------------------------------------------- */

struct Material {
    uint32_t id = 0, status = 0, flags = 0, flavour = 0, container = 0;
    uint8_t name[64] = {}, file[64] = {};
    CPD duration{};
};

bool readMaterial(Export *ex, uint32_t id, Material *m)
{
    // A view of the kept material cursor: every field is copied into "m" here, because the next
    // material read replaces the row.
    Rows r(byId(ex, kMedi, id), false);
    if (!r.count()) return false;
    m->id = id;
    m->status = r.word(fMsta);
    m->flags = r.word(fFlag);
    m->flavour = r.word(fFlav);
    m->container = r.word(fMcon);
    r.name(fName, m->name);
    r.name(fFnam, m->file);
    m->duration = r.duration(fDura);
    return true;
}

// Applies the settings' filters in turn and logs the first reason for refusal. A material may
// carry several flags, and each flag whose setting is off is enough to refuse it.
bool _KELD_BAM_FCP4_EXPORT_MATERIAL(const Node *n, const Material &m)
{
    const Export *ex = n->ex;
    const char *refusal = nullptr;
    if ((m.flags & kProxy) && !u8(ex, KELD_BAM_FCP4_S_PROXIES)) refusal = "Material is proxy";
    else if ((m.flags & kFinal) && !u8(ex, KELD_BAM_FCP4_S_FINALS)) refusal = "Material is Final Version";
    else if ((m.flags & kEditOutput) && !u8(ex, KELD_BAM_FCP4_S_EDIT_OUTPUTS)) refusal = "Material is Edit Output";
    else if (m.status != kReady && m.status != kTranscoding)
        refusal = "Material status not 'Ready for Use' or 'Transcoding'";
    if (!refusal) {
        // The count comes from the settings, so it is limited to the places the list has. A count
        // of 0 lists no flavour and therefore refuses every material.
        const uint32_t n1 = std::min<uint32_t>(u16(ex, KELD_BAM_FCP4_S_FLAVOUR_COUNT), KELD_BAM_FCP4_FLAVOURS_MAX);
        bool listed = false;
        for (uint32_t i = 0; i < n1 && !listed; i++) listed = u32(ex, KELD_BAM_FCP4_S_FLAVOURS + 4 * i) == m.flavour;
        if (!listed) refusal = "Material (flavor) is not listed for export";
    }
    // The container list counts only when its mark is present in the settings and not all
    // containers are allowed; settings without the mark export from any container.
    if (!refusal && u32(ex, KELD_BAM_FCP4_S_CONTAINER_MARK) == KELD_BAM_FCP4_CONTAINER_FILTER &&
        !u8(ex, KELD_BAM_FCP4_S_ALL_CONTAINERS)) {
        const uint32_t n2 = std::min<uint32_t>(u16(ex, KELD_BAM_FCP4_S_CONTAINER_COUNT), KELD_BAM_FCP4_CONTAINERS_MAX);
        bool listed = false;
        for (uint32_t i = 0; i < n2 && !listed; i++)
            listed = u32(ex, KELD_BAM_FCP4_S_CONTAINERS + 4 * i) == m.container;
        if (!listed) refusal = "Material is not in container listed for export";
    }
    if (refusal) _KELD_BAM_FCP4_LOG(n, refusal, 0, STR_TEXT(m.name).c_str());
    return !refusal;
}

// The streams of a described file: picture streams counted, sound streams listed.
bool describe(FileEntry *f)
{
    DFF_FILE *file =
        DFF_OPEN(&f->spec, kDescribeOptions | DFF_OPEN_F_SYNC | DFF_OPEN_F_DESC_ONLY | DFF_OPEN_F_EXT_INFO, nullptr, 0);
    if (!file) return false;
    // A movie file lists its tracks, so each video track and each sound track is counted with its
    // own kind and channels. Kinds outside the two ranges are left out and take no part in the
    // track numbering.
    if (const DFF_MOV_INFO *info = DFF_MOV_GET_INFO(file)) {
        for (const DFF_MOV_TRACK &t : info->tracks) {
            if ((t.kindCode & 0xFFFF0000u) == DFF_MOV_KIND_VIDEO) f->pictures++;
            if (t.kindCode >= KELD_BAM_FCP4_SOUND_FIRST && t.kindCode < KELD_BAM_FCP4_SOUND_END)
                f->sounds.push_back({t.kindCode, t.channels});
        }
    } else {
        // Other files have only their general description: at most one picture stream and one
        // sound stream. The sound stream gets the first sound kind, so _KELD_BAM_FCP4_TRACK_INDEX
        // can find it by that number.
        if (file->desc.flags & DD_F_VIDEO) f->pictures = 1;
        if (file->desc.flags & DD_F_ANY_SOUND) f->sounds.push_back({KELD_BAM_FCP4_SOUND_FIRST, file->desc.channels});
    }
    DFF_CLOSE(&file, DFF_CLOSE_F_SYNC);
    return true;
}

const FileEntry *_KELD_BAM_FCP4_RUNTIME_FILE_GET(Export *ex, const Material &m)
{
    // The pointer returned here or below leads into the vector and holds only until the next new
    // file is added, so callers use it at once and ask again later. Files that cannot be resolved
    // or opened are not remembered.
    for (const FileEntry &f : ex->runtime.files)
        if (f.container == m.container && STR_TEXT(f.name) == STR_TEXT(m.file)) return &f;
    FileEntry f{};
    memcpy(f.name, m.file, sizeof f.name);
    f.container = m.container;
    KELDCOM_CONTAINER_INFO box{};
    char address[OBJURL_SIZE] = {};
    if (!m.file[0] || !KELDCOM_RESOLVE_CONTAINER(0, m.container, &box) ||
        !KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&box, m.file, &f.spec, address, 0) || !address[0])
        return nullptr;
    // The address is converted before the file is opened, so a file whose address has no usable
    // volume, path or name is given up without the cost of describing it.
    f.url = _KELD_BAM_FCP4_OBJURL_TO_PATHURL(address);
    if (f.url.empty() || !describe(&f)) return nullptr;
    ex->runtime.files.push_back(std::move(f));
    return &ex->runtime.files.back();
}

void addAlpha(Export *ex, XML_NODE *parent)
{
    // 0 and 1 both give "none", and so does a number beyond the table.
    static const char *const kAlpha[] = {"none", "none", "straight", "black", "white"};
    const uint16_t a = u16(ex, KELD_BAM_FCP4_S_ALPHA);
    add(ex->xml, parent, "alphatype", std::string(a < 5 ? kAlpha[a] : "none"));
}

// "file" with its id, from the material; false when the file is not known.
bool addFile(Node *n, XML_NODE *parent, const Material &m, const std::string &id, uint32_t duration)
{
    // The duration comes from the caller and not from the file: a clip passes the duration worked
    // out for the material, a sequence the size of its content. Version 2 documents also list the
    // file's streams, where a sound stream without a channel count is written with 1 channel.
    Export *ex = n->ex;
    const FileEntry *f = _KELD_BAM_FCP4_RUNTIME_FILE_GET(ex, m);
    if (!f) {
        fail(n, "Failed to get file reference", cFile, STR_TEXT(m.file).c_str());
        return false;
    }
    XML_NODE *e = add(ex->xml, parent, "file");
    if (!e || !attribute(ex->xml, e, "id", id)) {
        fail(n, "Failed to add XML element attribute", cAttribute);
        return false;
    }
    add(ex->xml, e, "name", STR_TEXT(f->name));
    add(ex->xml, e, "duration", duration);
    addRate(ex->xml, e);
    add(ex->xml, e, "pathurl", f->url);
    if (version2(ex)) {
        XML_NODE *media = add(ex->xml, e, "media");
        for (uint16_t i = 0; i < f->pictures; i++) add(ex->xml, media, "video");
        for (const KELD_BAM_FCP4_STREAM &s : f->sounds)
            add(ex->xml, add(ex->xml, media, "audio"), "channelcount", int64_t(std::max<uint16_t>(s.channels, 1)));
    }
    return true;
}

// Picture tracks get no index. Sound in version 2 documents gets its place among all channels of
// the file; version 1 documents list no streams, so the index stays 1.
void addSourceTrack(Node *n, XML_NODE *parent, const Material &m, bool sound, uint32_t track, uint32_t channel)
{
    Export *ex = n->ex;
    XML_NODE *s = add(ex->xml, parent, "sourcetrack");
    add(ex->xml, s, "mediatype", std::string(sound ? "audio" : "video"));
    if (!sound) return;
    uint32_t index = 1;
    if (version2(ex))
        if (const FileEntry *f = _KELD_BAM_FCP4_RUNTIME_FILE_GET(ex, m))
            index = _KELD_BAM_FCP4_TRACK_INDEX(f->sounds, track, channel);
    add(ex->xml, s, "trackindex", int64_t(index));
}

const std::map<uint32_t, Component> &components(Export *ex)
{
    if (ex->componentsRead) return ex->components;
    ex->componentsRead = true;
    // This cursor is on the resource connection and is not one of the export's kept ones, so it is
    // owned by Rows and disposed of at the end of the function.
    Rows r(NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, kComp, resource(), kFlags));
    for (uint32_t i = 0; i < r.count(); i++) ex->components[r.id(i)] = {r.word(fBflv, i), r.half(fCunt, i)};
    return ex->components;
}

/* ---- clips ------------------------------------------------------------------------------------ */

struct Entry {
    // One track still to be written. "track" is the stream kind in the material's file, "channel"
    // counts from 0 within that stream; a stereo sound gives two entries that differ only in the
    // channel.
    uint32_t material, track, channel, flavour;
};

// One "track" of the clip's media: the material's clipitem, or nothing
// (the track removed) when the material is not exported.
bool clipTrack(Node *list, const Entry &e, uint32_t clipDuration)
{
    // False only when the export has failed; a skipped material returns true and the clip goes on
    // with its other tracks. The element can be removed before done, since neither done nor
    // dispose touches a node's element.
    Export *ex = list->ex;
    Node *n = child(list, KELD_BAM_FCP4_N_CLIP_TRACK);
    if (!n) return false;
    Material m;
    if (!readMaterial(ex, e.material, &m)) {
        _KELD_BAM_FCP4_LOG(n, "Material not found (skipping material)");
        XML_NAVIGATE_REMOVE_ELEMENT(ex->xml, n->element, 1);
        done(n);
        return true;
    }
    if (!_KELD_BAM_FCP4_EXPORT_MATERIAL(n, m)) {
        XML_NAVIGATE_REMOVE_ELEMENT(ex->xml, n->element, 1);
        done(n);
        return true;
    }
    const bool sound = list->type == KELD_BAM_FCP4_N_CLIP_AUDIO;
    XML_NODE *item = add(ex->xml, n->element, "clipitem");
    if (!item || !attribute(ex->xml, item, "id", hexId(m.id))) {
        fail(n, "Failed to add XML element attribute", cAttribute);
        return false;
    }
    // The length recorded for a material in transcoding is not used; the clip's own duration takes
    // its place.
    const uint32_t duration = m.status == kTranscoding ? clipDuration : frames(m.duration);
    add(ex->xml, item, "name", STR_TEXT(m.name));
    add(ex->xml, item, "duration", duration);
    addRate(ex->xml, item);
    add(ex->xml, item, "start", int64_t(0));
    add(ex->xml, item, "end", duration);
    if (e.flavour == kTitle) addAlpha(ex, item);
    if (!addFile(n, item, m, "file" + hexId(m.id), duration)) return false;
    addSourceTrack(n, item, m, sound, e.track, e.channel);
    if (!sound) {
        n->target = item;
        // The anamorphic mark depends on the material's visual settings, which arrive later. The
        // track node stays open for them and "target" tells propRead which clipitem to complete.
        if (!readProperty(n, m.id, KELDCOM_THING_MATERIAL, kVisual, nullptr)) return false;
    }
    done(n);
    return true;
}

bool clipMedia(Node *clip, uint32_t clipDuration)
{
    Export *ex = clip->ex;
    Node *media = child(clip, KELD_BAM_FCP4_N_CLIP_MEDIA);
    if (!media) return false;
    const auto &comps = components(ex);
    struct Row {
        uint32_t material, component, track;
    };
    std::vector<Row> rows;
    {
        // The rows are copied before the tracks are written, as they have to be sorted and split
        // into two lists first.
        Rows r(where(ex, kCome, fClip, clip->thing), false);
        if (!r.c) {
            fail(media, "Failed to open cursor", cCursor);
            return false;
        }
        for (uint32_t i = 0; i < r.count(); i++) rows.push_back({r.word(fMedi, i), r.word(fComp, i), r.word(fTrck, i)});
    }
    // Tracks are written by component and then by track number. The sort is stable, so rows equal
    // in both keep the order in which the database gave them.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.component != b.component ? a.component < b.component : a.track < b.track;
    });
    std::vector<Entry> video, audio;
    // Rows whose component is unknown, or neither picture, title nor sound, are left out. A sound
    // component with 2 channels gives two entries, channels 0 and 1; one with a count of 0 still
    // gives one.
    for (const Row &r : rows) {
        const auto c = comps.find(r.component);
        if (c == comps.end()) continue;
        if (c->second.flavour == kVideo || c->second.flavour == kTitle)
            video.push_back({r.material, r.track, 0, c->second.flavour});
        else if (c->second.flavour == kAudio)
            for (uint32_t ch = 0; ch < std::max<uint32_t>(c->second.channels, 1); ch++)
                audio.push_back({r.material, r.track, ch, kAudio});
    }
    // Video is written before audio, and a list without entries gets no element at all.
    for (const auto &[type, entries] : {std::pair{KELD_BAM_FCP4_N_CLIP_VIDEO, &video},
                                        std::pair{KELD_BAM_FCP4_N_CLIP_AUDIO, &audio}}) {
        if (entries->empty()) continue;
        Node *list = child(media, type);
        if (!list) return false;
        XML_NODE *element = list->element;
        for (const Entry &e : *entries)
            if (!clipTrack(list, e, clipDuration)) return false;
        // If every material was refused, all tracks have been removed again and the empty "video"
        // or "audio" goes too. This has to wait until the last track has been tried.
        if (!XML_NAVIGATE_GET_ELEMENT(ex->xml, element, XML_MOVE_CHILD, nullptr, nullptr, nullptr))
            XML_NAVIGATE_REMOVE_ELEMENT(ex->xml, element, 1);
        done(list);
    }
    done(media);
    return true;
}

uint32_t markerHook(uint32_t object, uint32_t message, void *, uint32_t, uintptr_t nodeId);

int32_t markersTicked(int32_t result, uintptr_t nodeId)
{
    Node *n = live(uint32_t(nodeId));
    if (!n) return 0;
    // The delay has run out and its record must not be aborted by dispose any more. Only a normal
    // end finishes the node's wait; an aborted delay does not.
    n->delay = nullptr;
    if (result == 0) done(n);
    return 0;
}

void writeMarkers(Node *n)
{
    Export *ex = n->ex;
    uint32_t count = 0;
    KELD_COM_MARKER_ITEM_COUNT_GET(n->marker, &count);
    for (uint32_t i = 0; i < count; i++) {
        // Markers without a remark are skipped, as the remark becomes the marker's name. The
        // comment is optional and left out when empty.
        uint8_t remark[64] = {};
        uint32_t at = 0;
        const char *comment = nullptr;
        KELD_COM_MARKER_ITEM_FIELD_GET(n->marker, KELD_COM_MARKER_FIELD_REMARK, i, remark);
        if (!remark[0]) continue;
        KELD_COM_MARKER_ITEM_FIELD_GET(n->marker, KELD_COM_MARKER_FIELD_FRAMES, i, &at);
        KELD_COM_MARKER_ITEM_FIELD_GET(n->marker, KELD_COM_MARKER_FIELD_DESCRIPTION, i, &comment);
        XML_NODE *m = add(ex->xml, n->element, "marker");
        add(ex->xml, m, "name", STR_TEXT(remark));
        add(ex->xml, m, "in", int64_t(at));
        if (comment && *comment) add(ex->xml, m, "comment", std::string(comment));
    }
}

uint32_t markerHook(uint32_t object, uint32_t message, void *, uint32_t, uintptr_t nodeId)
{
    Node *n = live(uint32_t(nodeId));
    if (!n || n->markersDone) return 0;
    // The first messages may come before KELD_COM_MARKER_OPEN has returned the object; noting it
    // here lets the code below, and dispose after a failure, close it.
    if (!n->marker) n->marker = object;   // told while it opens
    // Closing before the descriptions have arrived means that the markers could not be read, and
    // the export fails. The object is already closing, so the number is cleared first to keep
    // dispose from closing it again.
    if (message == KELD_COM_MARKER_MSG_CLOSED) {
        n->marker = 0;
        fail(n, "Failed to open marker object", cClip);
        return 0;
    }
    if (message != KELD_COM_MARKER_MSG_DESCRIPTIONS) return 0;
    writeMarkers(n);
    // The order matters: closing calls this hook again, and "markersDone" makes that call return
    // at once instead of reporting a failure. The number is cleared before the close for the same
    // reason as above.
    n->markersDone = true;
    const uint32_t closing = n->marker;
    n->marker = 0;
    KELD_COM_MARKER_CLOSE(closing);
    CPD tick{};
    CPD_MAKE_FROM_FRAMES(&tick, 1);
    // The node's wait ends one frame later in markersTicked and not inside the marker object's own
    // message. If no delay can be had, it ends here.
    if (!CP_ASYNC_NEW_DELAY(&n->delay, 0, &tick, markersTicked, n->id)) done(n);
    return 0;
}

bool openMarkers(Node *n)
{
    // With none of the three marker keys chosen, no object is opened and the clip has nothing to
    // wait for.
    Export *ex = n->ex;
    const uint8_t keys[] = {u8(ex, KELD_BAM_FCP4_S_MARKER_KEY1), u8(ex, KELD_BAM_FCP4_S_MARKER_KEY4),
                            u8(ex, KELD_BAM_FCP4_S_MARKER_KEY5)};
    if (!keys[0] && !keys[1] && !keys[2]) return true;
    // The wait is added before the object is opened, because the hook can already run during the
    // call. For the same reason the node is looked up again afterwards: a failure in the hook
    // makes it unavailable.
    n->waiting++;
    const uint32_t id = n->id;
    const uint32_t object = KELD_COM_MARKER_OPEN(n->thing, nullptr, 0, markerHook, id);
    if (!(n = live(id))) return false;
    if (!object) {
        fail(n, "Failed to open marker object", cClip);
        return false;
    }
    n->marker = object;
    static const uint32_t kKeys[] = {1, 4, 5};
    for (int i = 0; i < 3; i++)
        if (keys[i]) KELD_COM_MARKER_KEY_SET(object, kKeys[i], 1, 0);
    return true;
}

// Writes one clip from its row. The elements are added in document order; values that arrive later
// fill elements already in place or are appended at the end. False means that the export has
// failed.
bool clipNode(Node *parent, uint32_t clipId)
{
    Export *ex = parent->ex;
    Node *n = child(parent, KELD_BAM_FCP4_N_CLIP);
    if (!n) return false;
    n->thing = clipId;
    if (!attribute(ex->xml, n->element, "id", hexId(clipId))) {
        fail(n, "Failed to add XML element attribute", cAttribute);
        return false;
    }
    uint8_t name[64];
    CPD length{};
    uint32_t from = 0, to = 0, flags = 0;
    {
        Rows r(byId(ex, kClip, clipId), false);
        if (!r.count()) {
            fail(n, "Failed to read clip", cClip);
            return false;
        }
        r.name(fName, name);
        length = r.duration(fOffs);
        from = r.word(fFrom);
        to = r.word(fTo);
        flags = r.word(fFlag);
    }
    const uint32_t duration = frames(length);
    // The row's flag alone is not enough; without the setting a subclip is written like any other
    // clip, with its own in and out points.
    const bool subclip = u8(ex, KELD_BAM_FCP4_S_SUBCLIPS) && (flags & kSubclipFlag);
    const uint32_t nameProp = u32(ex, KELD_BAM_FCP4_S_PROP_CLIP_NAME);
    if (u8(ex, KELD_BAM_FCP4_S_NAME_FROM_PROP) && nameProp) {
        // The name element is made now and filled when the property arrives, so it keeps its place
        // before the duration.
        Node *named = child(n, KELD_BAM_FCP4_N_CLIP_NAME);
        if (!named || !readProperty(named, clipId, KELDCOM_THING_CLIP, nameProp, nullptr)) return false;
        done(named);
    } else {
        add(ex->xml, n->element, "name", STR_TEXT(name));
    }
    add(ex->xml, n->element, "duration", duration);
    addRate(ex->xml, n->element);
    // "FROM" counts from the start of the clip and "TO" from its end, 0 meaning not set, which the
    // document writes as -1. With duration 500, FROM 25 and TO 100 the points are in 25 and out
    // 500 - 100 = 400. The same clip as a subclip gets -1 for both, and the subclipinfo below
    // carries the offsets 25 and 100 unchanged.
    add(ex->xml, n->element, "in", subclip || !from ? int64_t(-1) : int64_t(from));
    add(ex->xml, n->element, "out", subclip || !to ? int64_t(-1) : int64_t(duration) - int64_t(to));
    if (!clipMedia(n, duration)) return false;
    if (subclip) {
        XML_NODE *s = add(ex->xml, n->element, "subclipinfo");
        add(ex->xml, s, "startoffset", from ? int64_t(from) : int64_t(-1));
        add(ex->xml, s, "endoffset", to ? int64_t(to) : int64_t(-1));
    }
    if (u8(ex, KELD_BAM_FCP4_S_METADATA))
        for (uint16_t type : {KELD_BAM_FCP4_N_LOGGING, KELD_BAM_FCP4_N_LABELS, KELD_BAM_FCP4_N_COMMENTS}) {
            // A group element is made only if at least one of its properties is chosen in the
            // settings. It stays open until all its reads have reported; a property without a
            // value adds no child.
            bool any = false;
            for (const auto &m : kMetadata) any = any || (m.parent == type && u32(ex, m.field));
            if (!any) continue;
            Node *meta = child(n, type);
            if (!meta) return false;
            for (const auto &m : kMetadata)
                if (m.parent == type && u32(ex, m.field) &&
                    !readProperty(meta, clipId, KELDCOM_THING_CLIP, u32(ex, m.field), m.element))
                    return false;
            done(meta);
        }
    if (!openMarkers(n)) return false;
    done(n);
    return true;
}

/* ---- sequences -------------------------------------------------------------------------------- */

void addFormat(Node *n, XML_NODE *video)
{
    Export *ex = n->ex;
    if (!formatSet(ex)) {
        _KELD_BAM_FCP4_LOG(n, "Skipping format element, no Frame Size and/or Pixel Aspect Ratio settings available");
        return;
    }
    // Both indexes have passed formatSet, so they lie within the two tables.
    const uint16_t size = u16(ex, KELD_BAM_FCP4_S_FRAME_SIZE), aspect = u16(ex, KELD_BAM_FCP4_S_PIXEL_ASPECT);
    XML_NODE *s = add(ex->xml, add(ex->xml, video, "format"), "samplecharacteristics");
    add(ex->xml, s, "width", int64_t(kFrameSizes[size][0]));
    add(ex->xml, s, "height", int64_t(kFrameSizes[size][1]));
    add(ex->xml, s, "anamorphic", std::string(u8(ex, KELD_BAM_FCP4_S_ANAMORPHIC) ? "TRUE" : "FALSE"));
    add(ex->xml, s, "pixelaspectratio", std::string(kPixelAspects[aspect].name));
}

void addKeyframes(Export *ex, XML_NODE *parameter, const std::vector<KELD_BAM_FCP4_KEYFRAME> &keys)
{
    for (const KELD_BAM_FCP4_KEYFRAME &k : keys) {
        XML_NODE *e = add(ex->xml, parameter, "keyframe");
        add(ex->xml, e, "when", _KELD_BAM_FCP4_NUMBER(k.when, 2));
        add(ex->xml, e, "value", _KELD_BAM_FCP4_NUMBER(k.value, 5));
    }
}

void addSoundFilter(Export *ex, XML_NODE *item, bool pan, const std::vector<KELD_BAM_FCP4_KEYFRAME> &keys)
{
    // Name, id, parameter name, parameter id and limits, in this order. The id text serves for the
    // effect's id, category and type alike. The limits belong to the scale that
    // _KELD_BAM_FCP4_KEYFRAMES converts to: a pan runs from -1 to 1.
    const char *const level[] = {"Audio Levels", "audiolevels", "Level", "level", "0", "3.98109"};
    const char *const pans[] = {"Audio Pan", "audiopan", "Pan", "pan", "-1", "1"};
    const char *const *t = pan ? pans : level;
    XML_NODE *e = add(ex->xml, add(ex->xml, item, "filter"), "effect");
    add(ex->xml, e, "name", std::string(t[0]));
    for (const char *name : {"effectid", "effectcategory", "effecttype"}) add(ex->xml, e, name, std::string(t[1]));
    add(ex->xml, e, "mediatype", std::string("audio"));
    XML_NODE *p = add(ex->xml, e, "parameter");
    add(ex->xml, p, "name", std::string(t[2]));
    add(ex->xml, p, "parameterid", std::string(t[3]));
    add(ex->xml, p, "valuemin", std::string(t[4]));
    add(ex->xml, p, "valuemax", std::string(t[5]));
    addKeyframes(ex, p, keys);
}

// The content's material: the first clip-to-material row of its source clip
// with its component whose material exists, is no proxy and is exported.
bool contentMaterial(Node *n, const ContentData &c, Material *m, uint32_t *track)
{
    if (!c.sourcePresent || !c.sourceClipId) return false;
    // Reading the materials in the loop uses the cursor of another table, so these rows stay
    // valid. "m" is overwritten by each try and means something only when true is returned.
    Rows r(where(n->ex, kCome, fClip, c.sourceClipId), false);
    for (uint32_t i = 0; i < r.count(); i++) {
        if (r.word(fComp, i) != c.sourceComponentId) continue;
        if (!readMaterial(n->ex, r.word(fMedi, i), m) || (m->flags & kProxy) || !_KELD_BAM_FCP4_EXPORT_MATERIAL(n, *m))
            continue;
        *track = r.word(fTrck, i);
        return true;
    }
    return false;
}

bool sequenceItem(Node *n, const TimelineTrackInfo &t, const ContentData &c, uint32_t channel, bool sound,
                  uint32_t sequenceId)
{
    Export *ex = n->ex;
    Material m;
    uint32_t track = 0;
    // Content without a material to export is left out and the track goes on; the start and end of
    // the other items are absolute, so they do not move.
    if (!contentMaterial(n, c, &m, &track)) return true;
    Node *seq = live(sequenceId);
    // Each channel of a sound track gets its own track with the same contents, so the channels
    // after the first add their number: the id of a content, then that id with "_1". The file
    // element's id is built from it as well.
    std::string id = hexId(c.contentId);
    if (channel) id += "_" + std::to_string(channel);
    XML_NODE *item = add(ex->xml, n->element, "clipitem");
    if (!item || !attribute(ex->xml, item, "id", id)) {
        fail(n, "Failed to add XML element attribute", cAttribute);
        return false;
    }
    // Two scales meet here: "in" and "out" count within the source, "start" and "end" on the
    // timeline. A content of 50 frames that begins at frame 10 of its source and lies at frame 200
    // has in 10, out 60 and start 200.
    const uint32_t size = frames(c.size), in = frames(c.sourceIn), length = frames(c.duration);
    const uint32_t start = framesSinceZero(c.start), end = framesSinceZero(c.end);
    add(ex->xml, item, "name", STR_TEXT(c.name));
    add(ex->xml, item, "duration", size);
    addRate(ex->xml, item);
    add(ex->xml, item, "in", in);
    add(ex->xml, item, "out", int64_t(in) + length);
    add(ex->xml, item, "start", start);
    add(ex->xml, item, "end", end);
    if (c.sourceComponentId == kGraphics) addAlpha(ex, item);
    if (!addFile(n, item, m, "file" + id, size)) return false;
    addSourceTrack(n, item, m, sound, track, channel);
    // The set is missing when neither levels nor pans are wanted or the timeline has no value
    // points; then no sound filter is written.
    if (sound && seq && seq->rvpSet) {
        for (bool pan : {false, true}) {
            if (!u8(ex, pan ? KELD_BAM_FCP4_S_PANS : KELD_BAM_FCP4_S_LEVELS)) continue;
            const uint32_t vp = t.componentId + (pan ? kPanTrackOffset : 0);
            // The curve is read over the item's stretch of the timeline and its keys are moved to
            // begin at "in", as keyframes count within the source.
            addSoundFilter(ex, item, pan, _KELD_BAM_FCP4_KEYFRAMES(seq->rvpSet, vp, start, start + length, in, pan));
        }
    }
    if (!sound && formatSet(ex)) {
        // The node hangs below the track but its element below the clipitem. The track therefore
        // waits for the visual settings, without which the correction cannot be calculated.
        Node *f = child(n, KELD_BAM_FCP4_N_DEFORMATION, item);
        if (!f) return false;
        f->target = item;
        if (!readProperty(f, m.id, KELDCOM_THING_MATERIAL, kVisual, nullptr)) return false;
        done(f);
    }
    return true;
}

// A null track writes an empty "track" element, used for a timeline that has no tracks. "seq"
// gives the loaded timeline and, by its id, the value points for each item.
bool sequenceTrack(Node *list, const TimelineTrackInfo *t, uint32_t channel, Node *seq)
{
    Node *n = child(list, KELD_BAM_FCP4_N_SEQ_TRACK);
    if (!n) return false;
    if (t) {
        // The range begins at the zero point and ends at a very late day, so that it takes in the
        // whole track.
        const CPT from{};
        CPT to{};
        to.day = 0x3FFFFFFF;
        ContentData *data = nullptr;
        uint16_t count = 0;
        KELD_COM_TL_TRACK_CONTENT_GET_DATA(seq->timeline, t->trackId, &from, &to, &data, &count);
        bool ok = true;
        const bool sound = list->type == KELD_BAM_FCP4_N_SEQ_AUDIO;
        for (uint16_t i = 0; i < count && ok; i++) ok = sequenceItem(n, *t, data[i], channel, sound, seq->id);
        // Returned before the result is tested, so a failed item does not keep the block.
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&data);
        if (!ok) return false;
    }
    done(n);
    return true;
}

void sequenceLoaded(Node *n)
{
    // Runs once the timeline is loaded and writes all of the sequence below its id. The hold taken
    // when sequenceNode created the node is ended here, by the last done.
    Export *ex = n->ex;
    TimelineInfo info{};
    KELD_COM_TL_INFO_GET(n->timeline, &info);
    add(ex->xml, n->element, "name", STR_TEXT(info.name));
    add(ex->xml, n->element, "duration", frames(info.duration));
    addRate(ex->xml, n->element);
    add(ex->xml, n->element, "in", int64_t(-1));
    add(ex->xml, n->element, "out", int64_t(-1));
    if (u8(ex, KELD_BAM_FCP4_S_LEVELS) || u8(ex, KELD_BAM_FCP4_S_PANS)) {
        uint8_t *data = nullptr;
        const bool got = KELD_COM_TL_RVP_DATA_GET(n->timeline, &data) && data;
        // A block of zeros means that the timeline has no value points: no set is opened and the
        // export goes on. A block that cannot be had at all leaves "empty" false and so leads to
        // the failure below, just like a set that cannot be opened.
        const bool empty = got && std::all_of(data, data + KELD_COM_TL_DATS_MAX, [](uint8_t b) { return b == 0; });
        if (got && !empty) n->rvpSet = RVP_OPEN(RVP_KIND_MEMORY, data, 0, nullptr, 0, 0);
        if (data) MEM_DISPOSE_PTR(&data);
        if (!empty && !n->rvpSet) return fail(n, "Failed to open value-point data", cMemory);
    }
    std::vector<TimelineTrackInfo> tracks;
    TimelineTrackInfo t{};
    // The walk begins with id 0 and ends when 0 comes back. The tracks are collected first because
    // it must be known whether there are pictures or sounds before the lists are made.
    for (uint32_t id = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(n->timeline, 0, &t); id;
         id = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(n->timeline, id, &t))
        tracks.push_back(t);
    Node *media = child(n, KELD_BAM_FCP4_N_SEQ_MEDIA);
    if (!media) return;
    const auto picture = [](const TimelineTrackInfo &i) { return i.flavour == kVideo || i.flavour == kTitle; };
    const bool none = tracks.empty();
    const bool anyPicture = std::any_of(tracks.begin(), tracks.end(), picture);
    const bool anySound =
        std::any_of(tracks.begin(), tracks.end(), [](const TimelineTrackInfo &i) { return i.flavour == kAudio; });
    // A timeline without any track gets both "video" and "audio", each with one empty track. One
    // that has only sound tracks gets no "video", and one with only pictures no "audio".
    if (none || anyPicture) {
        Node *video = child(media, KELD_BAM_FCP4_N_SEQ_VIDEO);
        if (!video) return;
        addFormat(video, video->element);
        if (none && !sequenceTrack(video, nullptr, 0, n)) return;
        for (const TimelineTrackInfo &i : tracks)
            if (picture(i) && !sequenceTrack(video, &i, 0, n)) return;
        done(video);
    }
    if (none || anySound) {
        Node *audio = child(media, KELD_BAM_FCP4_N_SEQ_AUDIO);
        if (!audio) return;
        if (none && !sequenceTrack(audio, nullptr, 0, n)) return;
        for (const TimelineTrackInfo &i : tracks)
            if (i.flavour == kAudio)
                for (uint32_t ch = 0; ch < std::max<uint32_t>(i.channels, 1); ch++)
                    if (!sequenceTrack(audio, &i, ch, n)) return;
        done(audio);
    }
    done(media);
    done(n);
}

uint32_t timelineHook(uint32_t object, uint32_t event, void *, void *, uintptr_t nodeId)
{
    Node *n = live(uint32_t(nodeId));
    if (!n) return KELD_COM_TL_ANSWER_GO_ON;
    // Events can arrive before KELD_COM_TL_OPEN has returned, so the object is noted from the
    // first one.
    if (!n->timeline) n->timeline = object;   // told while it opens
    if (event == KELD_COM_TL_EV_CLOSING) {
        // Cleared first, so dispose does not close a timeline that is closing by itself. Closing
        // after the load is no failure.
        n->timeline = 0;
        if (!n->loaded) fail(n, "Failed to load timeline", cCursor);
        return KELD_COM_TL_ANSWER_GO_ON;
    }
    if (event == KELD_COM_TL_EV_LOADED && !n->loaded) {
        // Set before the callback is requested, so a second load event does not write the sequence
        // twice. The writing is deferred to leave the timeline's own event first, and goes by the
        // node's id, as the node may be gone by then.
        n->loaded = true;
        if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, n->id, 0, 0, 0, [](uintptr_t id, uintptr_t, uintptr_t, uintptr_t) {
                if (Node *s = live(uint32_t(id))) sequenceLoaded(s);
            }))
            fail(n, "Failed to allocate memory for element data", cMemory);
    }
    return KELD_COM_TL_ANSWER_GO_ON;
}

bool sequenceNode(Node *parent, uint32_t timelineId)
{
    Export *ex = parent->ex;
    Node *n = child(parent, KELD_BAM_FCP4_N_SEQUENCE);
    if (!n) return false;
    n->thing = timelineId;
    if (!attribute(ex->xml, n->element, "id", hexId(timelineId))) {
        fail(n, "Failed to add XML element attribute", cAttribute);
        return false;
    }
    {
        // Checking the row first gives a missing timeline its own message before an object is
        // opened for it.
        Rows r(byId(ex, kTlin, timelineId), false);
        if (!r.count()) {
            fail(n, "Failed to read timeline", cCursor);
            return false;
        }
    }
    const uint32_t id = n->id;
    const uint32_t object = KELD_COM_TL_OPEN(timelineId, 0, 0, timelineHook, id);
    // The hook may have failed the export during the open call, after which the node must no
    // longer be used.
    if (!(n = live(id))) return false;
    if (!object) {
        fail(n, "Failed to open timeline object", cCursor);
        return false;
    }
    n->timeline = object;
    return true;   // the node's hold ends when the timeline is written
}

/* ---- bins and projects ------------------------------------------------------------------------ */

bool binNode(Node *parent, uint32_t binId);

bool binChildren(Node *bin, uint32_t binId)
{
    Node *n = child(bin, KELD_BAM_FCP4_N_CHILDREN);
    if (!n) return false;
    // The ids are copied because binNode, called below, puts new queries on the same two cursors
    // and would replace the rows in the middle of the loop. Items that are neither clip nor
    // timeline are ignored.
    std::vector<uint32_t> bins, clips, timelines;
    {
        Rows b(where(bin->ex, kPbin, fPbin, binId), false);
        Rows items(where(bin->ex, kInbi, fPbin, binId), false);
        if (!b.c || !items.c) {
            fail(n, "Failed to open cursor", cCursor);
            return false;
        }
        // A bin that is its own parent, as a root bin may be, appears among its own children and
        // is left out here.
        for (uint32_t i = 0; i < b.count(); i++)
            if (b.id(i) != binId) bins.push_back(b.id(i));
        for (uint32_t i = 0; i < items.count(); i++) {
            const uint32_t type = items.word(fType, i);
            if (type == kThingClip) clips.push_back(items.word(fItem, i));
            if (type == kThingTiml) timelines.push_back(items.word(fItem, i));
        }
    }
    // Sub-bins are written first, then clips, then sequences, whatever order the rows had.
    for (uint32_t b : bins)
        if (!binNode(n, b)) return false;
    for (uint32_t c : clips)
        if (!clipNode(n, c)) return false;
    for (uint32_t t : timelines)
        if (!sequenceNode(n, t)) return false;
    done(n);
    return true;
}

bool binNode(Node *parent, uint32_t binId)
{
    Export *ex = parent->ex;
    // The set also covers a bin that is named twice in a list of things or is listed both alone
    // and inside another: the first place wins. True lets the caller go on.
    if (!ex->bins.insert(binId).second) return true;   // met already: a loop of parents
    Node *n = child(parent, KELD_BAM_FCP4_N_BIN);
    if (!n) return false;
    Node *name = child(n, KELD_BAM_FCP4_N_BIN_NAME);
    if (!name) return false;
    {
        Rows r(byId(ex, kPbin, binId), false);
        if (!r.count()) {
            fail(name, "Failed to read bin", cCursor);
            return false;
        }
        const std::string text = r.text(fName);
        XML_NAVIGATE_SET_ELEMENT_CONTENT(ex->xml, name->element, nullptr, const_cast<char *>(text.c_str()), 1);
    }
    done(name);
    if (!binChildren(n, binId)) return false;
    done(n);
    return true;
}

bool projectNodes(Node *root, uint32_t projectId)
{
    Export *ex = root->ex;
    std::string name;
    uint32_t rootBin = 0;
    Node *options = child(root, KELD_BAM_FCP4_N_IMPORT_OPTIONS);
    if (!options) return false;
    {
        // Name and root bin are copied, since the project row is only a view of the kept cursor.
        Rows r(byId(ex, kProj, projectId), false);
        if (!r.count()) {
            fail(options, "Failed to read project", cCursor);
            return false;
        }
        name = r.text(fName);
        rootBin = r.word(fPbin);
    }
    add(ex->xml, options->element, "createnewproject",
        std::string(u8(ex, KELD_BAM_FCP4_S_NEW_PROJECT) ? "TRUE" : "FALSE"));
    add(ex->xml, options->element, "targetprojectname", name);
    add(ex->xml, options->element, "defsequencepresetname", STR_TEXT(&ex->settings[KELD_BAM_FCP4_S_PRESET]));
    done(options);
    Node *project = child(root, KELD_BAM_FCP4_N_PROJECT);
    if (!project) return false;
    Node *title = child(project, KELD_BAM_FCP4_N_PROJECT_NAME);
    if (!title) return false;
    XML_NAVIGATE_SET_ELEMENT_CONTENT(ex->xml, title->element, nullptr, const_cast<char *>(name.c_str()), 1);
    done(title);
    // A project without a root bin is still exported, with its name alone.
    if (rootBin && rootBin != kNoBin) {
        Node *children = child(project, KELD_BAM_FCP4_N_CHILDREN);
        if (!children || !binNode(children, rootBin)) return false;
        done(children);
    }
    done(project);
    return true;
}

Export *_KELD_BAM_FCP4_NODE_ADD_ROOT(const uint8_t *settings, KELD_BAM_FCP4_COMPLETION done, uintptr_t refcon)
{
    // The settings are copied, so the caller may give up its block as soon as the call returns.
    // The export enters the list only when the parser, the header and the root exist; until then
    // each failure has to clear up here.
    auto ex = std::make_unique<Export>();
    ex->settings.assign(settings, settings + KELD_BAM_FCP4_SETTINGS_SIZE);
    ex->done = done;
    ex->refcon = refcon;
    ex->xml = XML_PARSE_INIT(PStr(kDocumentTitle), XML_F_HIDDEN);
    if (!ex->xml) return nullptr;
    XML_NODE *pi = XML_NAVIGATE_ADD_PROCESS_INSTRUCTIONS_ELEMENT(ex->xml, PStr("xml"));
    if (!pi || XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(ex->xml, pi, nullptr, PStr("version"),
                                                  PStr("1.0")) != 1 ||
        XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(ex->xml, pi, nullptr, PStr("encoding"),
                                           PStr("UTF-8")) != 1 ||
        !XML_NAVIGATE_ADD_DOCUMENT_TYPE_ELEMENT(ex->xml, PStr("xmeml"))) {
        XML_PARSE_KILL(ex->xml);
        return nullptr;
    }
    ex->root = _KELD_BAM_FCP4_NODE_NEW(ex.get(), nullptr, KELD_BAM_FCP4_N_ROOT);
    if (!ex->root || !attribute(ex->xml, ex->root->element, "version", version2(ex.get()) ? "2" : "1")) {
        if (ex->root) {
            // The attribute failed, but the root exists and is disposed of before the parser that
            // holds its element.
            _KELD_BAM_FCP4_LOG(ex->root, "Failed to add XML element attribute", cAttribute);
            dispose(ex->root);
        }
        XML_PARSE_KILL(ex->xml);
        return nullptr;
    }
    ex->id = ++sExportCount;
    sExports.push_back(std::move(ex));
    return sExports.back().get();
}

void drop(Export *ex)
{
    // The nodes go first: they still refer to the export, and their closes call hooks. The erase
    // at the end destroys the export itself, so "ex" must not be used after this call.
    if (ex->root) dispose(ex->root);
    ex->root = nullptr;
    if (ex->xml) XML_PARSE_KILL(ex->xml);
    ex->xml = nullptr;
    for (auto &[table, c] : ex->cursors)
        if (c) NTM_CURS_DISPOSE(&c);
    sExports.erase(std::remove_if(sExports.begin(), sExports.end(), [ex](const auto &p) { return p.get() == ex; }),
                   sExports.end());
}

void _KELD_BAM_FCP4_EXPORT_COMPLETION_HOOK(uintptr_t exportId, uintptr_t, uintptr_t, uintptr_t)
{
    // An export dropped in the meantime is no longer found, and nothing is reported for it.
    const auto it = std::find_if(sExports.begin(), sExports.end(), [&](const auto &p) { return p->id == exportId; });
    if (it == sExports.end()) return;
    Export *ex = it->get();
    char *text = nullptr;
    if (!ex->failed) {
        uint32_t size = 0;
        void *block = XML_TO_TEXT(ex->xml, &size);
        if (block && size) {
            // The writer returns a block with its size; the copy adds the ending zero that the C
            // string for the receiver needs.
            text = static_cast<char *>(MEM_NEW_PTR(size + 1, 0));
            if (text) {
                memcpy(text, block, size);
                text[size] = 0;
            }
        }
        if (block) MEM_DISPOSE_PTR(&block);
        if (!text) _KELD_BAM_FCP4_LOG(nullptr, "Failed to allocate memory for element data", cMemory);
    }
    // These are copied out because drop destroys the export. The receiver is called after it, when
    // the export no longer counts as running. The text is freed when the receiver returns, so it
    // has to copy what it keeps. A failure comes as a null text with success 0.
    const uint32_t id = ex->id;
    const KELD_BAM_FCP4_COMPLETION done = ex->done;
    const uintptr_t refcon = ex->refcon;
    drop(ex);
    if (done) done(&id, text, text ? 1 : 0, refcon);
    if (text) MEM_DISPOSE_PTR(&text);
}

// Command 4's end: the document to the run's station.
void commandDone(const uint32_t *, const char *xml, int32_t success, uintptr_t runtimeId)
{
    // The last argument given at the start is the run's id, not its address: the run may have
    // ended while the export was working. The length does not include the ending zero.
    KELDBAM_FCP_EXPORT_DONE(runtimeId, success ? xml : nullptr, success && xml ? uint32_t(strlen(xml)) : 0);
}

}  // namespace

/* ---- calls ------------------------------------------------------------------------------------ */

const char *KELD_BAM_FCP4_NODE_ELEMENT(uint16_t type) { return type < KELD_BAM_FCP4_N_COUNT ? kElements[type] : ""; }

void KELD_BAM_FCP4_INIT(void)
{
    // Written on every start, independent of the trace.
    uint8_t t[256] = {};
    GET_IND_STRING(t, KELD_BAM_FCP4_STRINGS, 1);
    uint8_t v[32];
    STR_C2P(KELD_BAM_FCP4_VERSION, v);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, v, 0);
}

int32_t KELD_BAM_FCP4_GET_SEQUENCE_FRAME_SIZE(uint16_t index, uint16_t *width, uint16_t *height)
{
    // Index 0 is accepted and gives 0 by 0, the entry for no size. Either pointer may be null.
    if (index >= 15) return 0;
    if (width) *width = kFrameSizes[index][0];
    if (height) *height = kFrameSizes[index][1];
    return 1;
}

int32_t KELD_BAM_FCP4_PROPERTY_GET(uint32_t selector, void *out)
{
    // What "out" must have room for depends on the selector: one byte for the trace, a
    // length-prefixed text for the version. The call works only where the batch module is local.
    if (!out || !KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_BATCH)) return 0;
    if (selector == KELD_BAM_FCP4_P_TRACE) {
        *static_cast<uint8_t *>(out) = sTrace;
        return 1;
    }
    if (selector == KELD_BAM_FCP4_P_VERSION) {
        STR_C2P(KELD_BAM_FCP4_VERSION, static_cast<uint8_t *>(out));
        return 1;
    }
    return 0;
}

int32_t KELD_BAM_FCP4_PROPERTY_SET(uint32_t selector, const void *in)
{
    if (!in || !KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_BATCH) || selector != KELD_BAM_FCP4_P_TRACE) return 0;
    // Only the trace can be set; any value other than 0 is stored as 1.
    sTrace = *static_cast<const uint8_t *>(in) ? 1 : 0;
    return 1;
}

uint32_t KELD_BAM_FCP4_EXPORT_PROJECT(uint32_t projectId, const uint8_t *settings, KELD_BAM_FCP4_COMPLETION done,
                                      uintptr_t refcon)
{
    _KELD_BAM_FCP4_LOG(nullptr, "Project export started");
    // 0 means that no export was started and that the completion will not be called.
    if (!projectId || !settings || !done) return 0;
    if (projectId == kRootProject) {
        _KELD_BAM_FCP4_LOG(nullptr, "Not allowed to send KELD root project to FCP");
        return 0;
    }
    Export *ex = _KELD_BAM_FCP4_NODE_ADD_ROOT(settings, done, refcon);
    if (!ex) return 0;
    Node *root = ex->root;
    const bool ok = projectNodes(root, projectId);
    const uint32_t id = ex->id;
    // If the failure has already requested the completion, the id is returned and the receiver
    // learns of the failure there. Without such a request nobody would be told, so the export is
    // dropped and 0 returned. One failure is thus not reported both ways.
    if (!ok && !ex->ending) {
        drop(ex);
        return 0;
    }
    ::done(root);
    return id;
}

uint32_t KELD_BAM_FCP4_EXPORT_THINGS(const uint8_t *things, uint32_t count, const uint8_t *settings,
                                     KELD_BAM_FCP4_COMPLETION done, uintptr_t refcon)
{
    _KELD_BAM_FCP4_LOG(nullptr, "Export started", int32_t(count));
    if (!things || !count || !settings || !done) return 0;
    // A thing is its type at 0 and its id at 4, in the machine's own byte order. The bytes are
    // copied since the list need not be aligned for 32-bit reads.
    const auto word = [things](uint32_t i, uint32_t at) {
        uint32_t v;
        memcpy(&v, things + i * KELD_BAM_FCP4_THING_SIZE + at, 4);
        return v;
    };
    // All types are checked before anything is made, so one wrong entry refuses the whole list
    // without starting an export.
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t type = word(i, 0);
        if (type != kThingPbin && type != kThingTiml && type != kThingClip) return 0;
    }
    Export *ex = _KELD_BAM_FCP4_NODE_ADD_ROOT(settings, done, refcon);
    if (!ex) return 0;
    Node *root = ex->root;
    bool ok = true;
    // The things are written in the order of the list, directly below the root element. A failure
    // stops the loop, but waiting reads and timelines do not: they go on side by side.
    for (uint32_t i = 0; i < count && ok && !ex->failed; i++) {
        const uint32_t type = word(i, 0), id = word(i, 4);
        ok = type == kThingPbin ? binNode(root, id) : type == kThingTiml ? sequenceNode(root, id) : clipNode(root, id);
    }
    const uint32_t id = ex->id;
    if (!ok && !ex->ending) {
        drop(ex);
        return 0;
    }
    ::done(root);
    return id;
}

int32_t KELDBAM_CMD_FCP_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    if (run->objects.empty()) {   // nothing to export: refused as an export of nothing is
        *failure += "Failed to initialize Command";
        return KELDBAM_CMD_FAILED;
    }
    // The settings have a fixed size for the export. A shorter command setup is filled up with
    // zeros and a longer one cut, so no read goes beyond either block.
    std::vector<uint8_t> settings(KELD_BAM_FCP4_SETTINGS_SIZE, 0);
    memcpy(settings.data(), run->setup.data(), std::min<size_t>(run->setup.size(), settings.size()));
    uint32_t id = 0;
    if (run->objectKind == kThingProj) {
        // A run on projects exports its first object; the other kinds pass all their objects as
        // one list into one document.
        id = KELD_BAM_FCP4_EXPORT_PROJECT(run->objects[0], settings.data(), commandDone, run->runtimeId);
    } else {
        std::vector<uint8_t> things;
        // Each record repeats the run's object kind, since a run has objects of one kind only.
        // Both words are copied in the machine's byte order, as the export reads them.
        things.assign(run->objects.size() * KELD_BAM_FCP4_THING_SIZE, 0);
        for (size_t i = 0; i < run->objects.size(); i++) {
            memcpy(&things[i * KELD_BAM_FCP4_THING_SIZE], &run->objectKind, 4);
            memcpy(&things[i * KELD_BAM_FCP4_THING_SIZE + 4], &run->objects[i], 4);
        }
        id = KELD_BAM_FCP4_EXPORT_THINGS(things.data(), uint32_t(run->objects.size()), settings.data(), commandDone,
                                         run->runtimeId);
    }
    // The command is not finished yet: the document comes later through commandDone. Any refusal,
    // for example of an object kind the list does not take, fails the command at once.
    if (id) return KELDBAM_CMD_PENDING;
    *failure += "Failed to initialize Command";
    return KELDBAM_CMD_FAILED;
}

/* ---- the arithmetic --------------------------------------------------------------------------- */

void _KELD_BAM_FCP4_RATE(uint16_t format, const char **ntsc, const char **timebase)
{
    const auto &r = kRates[format < std::size(kRates) ? format : 1];
    *ntsc = r.ntsc;
    *timebase = r.timebase;
}

std::string _KELD_BAM_FCP4_NUMBER(double value, int32_t decimals)
{
    uint8_t t[256];
    FLOAT_TO_PSTRING_X(value, t, decimals, 0);
    std::string s = STR_TEXT(t);
    // Zeros at the end are dropped, but one decimal always stays: "1.5000" becomes "1.5", "2.0000"
    // becomes "2.0", and a text without a point, "3", becomes "3.0".
    const size_t dot = s.find('.');
    if (dot != std::string::npos) {
        while (s.size() > dot + 2 && s.back() == '0') s.pop_back();
    } else {
        s += ".0";
    }
    return s;
}

// Gives the "aspect" value of the distort filter that fits a picture into the sequence's shape: 0
// for no change, positive or negative by direction. PAL-601 (5:4, shown 4:3) with a 720 by 576
// picture of 4:3 gives the ratio 1 and so 0. The same picture marked 16:9 gives 36/48 = 0.75, and
// (1/0.75 - 1) * -100 is about -33.3.
float _KELD_BAM_FCP4_ASPECT(uint16_t pixelAspect, bool anamorphic, const KELD_BAM_FCP4_PICTURE &p)
{
    if (!pixelAspect || pixelAspect > 6) return 0;
    const auto &k = kPixelAspects[pixelAspect];
    const uint16_t *display = anamorphic ? k.anamorphic : k.display;
    uint64_t x = uint64_t(display[0]) * p.aspectHeight, y = uint64_t(display[1]) * p.aspectWidth;
    uint64_t pp = uint64_t(p.width) * k.frame[1], q = uint64_t(p.height) * k.frame[0];
    // A zero in the picture's size or aspect would otherwise lead to a division by zero; 0 means
    // no filter.
    if (!x || !y || !pp || !q) return 0;
    const uint64_t g1 = std::gcd(x, y), g2 = std::gcd(pp, q);
    x /= g1, y /= g1, pp /= g2, q /= g2;
    const float r = float(x * pp) / float(y * q);
    // The two branches make the scale even in both directions: 4/3 gives about 33.3 and its
    // inverse 3/4 about -33.3.
    return r >= 1 ? (r - 1) * 100 : (1 / r - 1) * -100;
}

std::string _KELD_BAM_FCP4_OBJURL_TO_PATHURL(const char *url)
{
    // Volume and folder are each looked for in several parts of the address, the first one that is
    // filled being used. Without a volume, a path or a file name the result is empty, which the
    // file cache takes as a file it cannot export.
    uint8_t volume[256] = {}, path[256] = {}, file[256] = {};
    if (!url || !CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_VOLUME, OBJURL_STYLE_COLON, volume) || !volume[0])
        if (!CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_AFP, OBJURL_STYLE_COLON, volume) || !volume[0])
            if (!CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_SMB, OBJURL_STYLE_COLON, volume) || !volume[0]) return {};
    if (!CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_LOCALPATH, OBJURL_STYLE_COLON, path) || !path[0])
        if (!CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_SHAREPATH, OBJURL_STYLE_COLON, path) || !path[0]) return {};
    if (!CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_FILE, OBJURL_STYLE_COLON, file) || !file[0]) return {};
    // Each part: ":" becomes "/" where the part is a path; every byte
    // outside the unreserved characters is percent-encoded, "/" kept.
    const auto encode = [](const uint8_t *part, bool colons) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out;
        for (uint32_t i = 1; i <= part[0]; i++) {
            uint8_t b = part[i];
            // Only paths turn their colons into slashes; a colon in a volume name is kept and
            // escaped as %3A.
            if (colons && b == ':') b = '/';
            // Bytes of the system's text (Windows Latin 1) go as UTF-8.
            uint8_t bytes[2] = {b, 0};
            uint32_t n = 1;
            // A byte from 0x80 up takes two UTF-8 bytes, each escaped by itself: 0xE9 becomes C3
            // A9 and is written as %C3%A9.
            if (b >= 0x80) {
                bytes[0] = uint8_t(0xC0 | (b >> 6));
                bytes[1] = uint8_t(0x80 | (b & 0x3F));
                n = 2;
            }
            for (uint32_t k = 0; k < n; k++) {
                const uint8_t c = bytes[k];
                if (isalnum(c) && c < 0x80) out += char(c);
                else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/') out += char(c);
                else out += {'%', kHex[c >> 4], kHex[c & 15]};
            }
        }
        return out;
    };
    std::string p = encode(path, true);
    while (!p.empty() && p.front() == '/') p.erase(p.begin());
    while (!p.empty() && p.back() == '/') p.pop_back();
    std::string out = "file://localhost/Volumes/" + encode(volume, false) + "/" + p + (p.empty() ? "" : "/") +
                      encode(file, true);
    // At most 255 bytes are kept. An escape has three characters, so it is cut in two only if its
    // "%" is the last or the last but one kept; the cut then moves in front of it, to 254 or 253
    // bytes.
    if (out.size() > 255) {
        size_t cut = 255;
        if (out[cut - 1] == '%') cut -= 1;   // never half an escape
        else if (out[cut - 2] == '%') cut -= 2;
        out.resize(cut);
    }
    return out;
}

std::vector<KELD_BAM_FCP4_KEYFRAME> _KELD_BAM_FCP4_KEYFRAMES(uint32_t setId, uint32_t trackId, uint32_t in,
                                                             uint32_t out, uint32_t base, bool pan)
{
    // Stored levels are percentages, 100 becoming 1.0. Stored pans have their middle at 100: 0
    // becomes -1, 100 becomes 0 and 150 becomes 0.5.
    const auto convert = [pan](float v) { return pan ? (double(v) - 100) / 100 : double(v) / 100; };
    const auto valueAt = [&](uint32_t frame) {
        float v = 0;
        RVP_TRACK_GET_VAL(setId, trackId, frame, &v);
        return convert(v);
    };
    std::vector<KELD_BAM_FCP4_KEYFRAME> keys;
    uint32_t count = 0;
    RVP_ATOM *atoms = RVP_TRACK_GET_ATOMS(setId, trackId, &count);
    uint32_t i = 0;
    while (i < count && atoms[i].time < in) i++;
    // Each curve must begin with a key at "in" and end with one at "out"; where no stored point
    // lies exactly there, the curve's value at that frame is used. With in 100, out 200, base 25
    // and points at 80 and 150, the keys lie at 25, 25 + 50 = 75 and 25 + 100 = 125. The point at
    // 80 is skipped. The points are expected in order of time.
    if (i >= count || atoms[i].time != in) keys.push_back({double(base), valueAt(in)});
    bool atOut = false;
    for (; i < count && atoms[i].time <= out; i++) {
        keys.push_back({double(base) + (atoms[i].time - in), convert(atoms[i].value)});
        atOut = atOut || atoms[i].time == out;
    }
    if (!atOut) keys.push_back({double(base) + (out - in), valueAt(out)});
    if (atoms) MEM_DISPOSE_PTR(&atoms);
    return keys;
}

uint32_t _KELD_BAM_FCP4_TRACK_INDEX(const std::vector<KELD_BAM_FCP4_STREAM> &streams, uint32_t track,
                                    uint32_t channel)
{
    // Indexes count channels, not streams, and start at 1. With streams of 2 and 1 channels, the
    // first stream's channels are 1 and 2 and the second stream's is 3. A stream without a channel
    // count takes one place, as in the file's list of streams. A track that is not found is
    // numbered after the last one.
    uint32_t index = 1;
    for (const KELD_BAM_FCP4_STREAM &s : streams) {
        if (s.kind == track) break;
        index += std::max<uint16_t>(s.channels, 1);
    }
    return index + channel;
}

uint32_t _KELD_BAM_FCP4_EXPORT_COUNT(void) { return uint32_t(sExports.size()); }

// Ends all exports without calling their receivers. Completions already queued find no export with
// their id and do nothing.
void _KELD_BAM_FCP4_RESET(void)
{
    while (!sExports.empty()) drop(sExports.back().get());
    sNodes.clear();
    sTrace = 0;
}
