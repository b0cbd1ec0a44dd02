/*
 * clipview.cpp -- the clip view, its clip pane and the clip-material
 * window (clipview.h).
 */
#include "ui/content/clipview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/applwm.h"
#include "app/remdata.h"
#include "app/clmsess.h"
#include "content/comhooks.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/finderwords.h"
#include "controls/stddlg.h"
#include "controls/treeview.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/translation.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/fieldtext.h"
#include "db/query.h"
#include "draw/draw.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/app/applmenu.h"
#include "ui/app/tabsel.h"
#include "ui/content/cliptrim.h"
#include "ui/content/guiclips.h"
#include "ui/content/guicodes.h"
#include "ui/content/guidrop.h"
#include "ui/content/guihandlers.h"

namespace {

// The three cursors tell that they are ready through NTM_CURS_MSG_MOUNTED in their hooks, and show
// counts those messages. A cursor created without this way of mounting would need another path
// into show.
constexpr uint32_t kClipCursorOptions = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_EMPTY_QUERY;
constexpr uint32_t kComponentCursorOptions = kClipCursorOptions | NTM_CURS_F_RAW;
constexpr int32_t kPaneStyle = CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS | CP_PANE_O_NOFRAME;
constexpr uint32_t kTreeAddOption = 2, kTreeRemoveOption = 4;
constexpr uint16_t kTreeIndent = 16, kTreeRowHeight = 18, kIconSize = 16;
constexpr uint32_t kKindComponent = CP_FOURCC("comp"), kKindMaterial = CP_FOURCC("mate");
constexpr uint32_t kFieldMaterial = CP_FOURCC("MEDI"), kFieldTrack = CP_FOURCC("TRCK");
// One bit per cursor, set by its hook when it mounts. The mask goes from 1 to 3 to 7 when the
// clip, clip-material and component cursors mount in that order; any order ends at 7, which is
// what show waits for.
constexpr uint32_t kMountedClip = 1, kMountedCome = 2, kMountedComp = 4, kMountedAll = 7;
// kClipPaneHost serves two windows: element 1 of the view window carries the clip pane, and
// element 1 of the clip pane's own window carries the trim pane.
constexpr uint16_t kClipPaneHost = 1, kComaTreeHost = 1;
// Length-prefixed strings: the first byte is the character count (0x09 is 9, 0x25 is 37) and must
// follow each change of the text. The literal is split after the length because C and F are
// hexadecimal digits and would otherwise be read as part of the escape.
const uint8_t kPaneTitle[] = "\x09" "Clip Pane";
const uint8_t kInitFailed[] = "\x25" "Failed to initialize Clip Trim Window";
const uint8_t kSeparator[] = "\x01" "-";

// Tree answers.
constexpr int32_t kTreeDefault = 1, kTreeNone = 2, kTreeRemoveItem = 4;

// The live clip panes. A pane is in here from the start of KELDGUI_CLIP_PANE_ADD until
// KELDGUI_CLIP_PANE_REMOVE takes it out, just before its cursors are disposed of.
std::vector<KELDGUI_CLIP_PANE *> sPanes;
// The last serial number given out. When the counter wraps, 0 is skipped, so no pane carries it.
uint32_t sSerial;

// Callbacks carry a serial number and not a pointer, so one that arrives after its pane is gone
// gets null here. Code that has called something which may run other callbacks looks its pane up
// again the same way before touching it.
KELDGUI_CLIP_PANE *find(uint32_t serial)
{
    for (KELDGUI_CLIP_PANE *p : sPanes)
        if (p->serial == serial) return p;
    return nullptr;
}

// The order of the tests matters: the window must exist before its class is read, and the class
// must match before userData is cast. The result is also null while the window is being killed,
// since CP_WM_KILLBEGIN clears userData.
KELDGUI_CLIP_VIEW_DATA *viewData(CPWIND *w)
{
    return w && CP_WIND_EXISTS(w) && w->classID == KELD_GUI_CLASS_CLIP_VIEW
               ? static_cast<KELDGUI_CLIP_VIEW_DATA *>(w->userData)
               : nullptr;
}

// Without a client the rights are 0, so nothing can be attached to or removed from the clip
// through the tree.
uint32_t clipRights(const KELDGUI_CLIP_PANE *p) { return p->client ? p->client->rights[KELDACM_RIGHTS_CLIPS] : 0; }

// The connection for a module comes from the pane's client when it has one, otherwise from the
// application's context; it is null when there is neither.
CLS_CLIENT *link(const KELDGUI_CLIP_PANE *p, uint32_t module)
{
    if (p->client) return KELDACM_CLIENT_CONNECTION(p->client, module);
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->conn[module] : nullptr;
}

uint16_t titleEncoding(const KELDGUI_CLIP_PANE *p)
{
    return p->client && p->client->language == KELD_COM_LANG_CYRILLIC ? CONV_ENC_MAC_CYRILLIC : uint16_t(0);
}

// Appends to a length-prefixed string and raises its length byte as it goes. It stops at max
// characters, so with the default of 255 the target must be a buffer of 256 bytes; what does not
// fit is dropped.
void append(uint8_t *p, const uint8_t *s, uint32_t max = 255)
{
    for (uint32_t i = 1; i <= s[0] && p[0] < max; i++) p[++p[0]] = s[i];
}

void appendC(uint8_t *p, const char *s)
{
    for (; *s && p[0] < 255; s++) p[++p[0]] = uint8_t(*s);
}

/* ---- titles ---- */

void setTitle(CPWIND *w, const uint8_t *title, uint16_t encoding)
{
    uint8_t t[256];
    memcpy(t, title, size_t(title[0]) + 1);
    if (w && CP_WIND_EXISTS(w)) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, encoding, t);
}

void stringTitle(CPWIND *w, int16_t item)
{
    uint8_t t[256];
    GET_IND_STRING(t, KELDGUI_CLIP_VIEW_STR, item);
    setTitle(w, t, 0);
}

// Both titles for the clip name (empty: the view's "no clip" title).
void nameTitles(KELDGUI_CLIP_PANE *p)
{
    const uint16_t encoding = titleEncoding(p);
    if (p->titleWindow) {
        if (!p->clipName[0]) {
            stringTitle(p->titleWindow, KELDGUI_CLIP_STR_NO_CLIP);
        } else {
            uint8_t t[256];
            GET_IND_STRING(t, KELDGUI_CLIP_VIEW_STR, KELDGUI_CLIP_STR_CLIP);
            appendC(t, ": \"");
            append(t, p->clipName);
            appendC(t, "\"");
            setTitle(p->titleWindow, t, encoding);
        }
    }
    if (p->comaWindow) {
        uint8_t t[256];
        KELDGUI_CLIP_COMA_TITLE(p->clipName, t);
        setTitle(p->comaWindow, t, encoding);
    }
}

// The material window has no "no clip" title of its own: for that item it gets the plain materials
// title, while other items, such as the "deleted" one, go to both windows.
void bothTitles(KELDGUI_CLIP_PANE *p, int16_t item)
{
    if (p->titleWindow) stringTitle(p->titleWindow, item);
    if (p->comaWindow) stringTitle(p->comaWindow, item == KELDGUI_CLIP_STR_NO_CLIP ? int16_t(KELDGUI_CLIP_STR_MATERIALS) : item);
}

/* ---- the clip-material tree ---- */

bool setKey(NTM_CURS *c, uint32_t field, uint32_t value, uint32_t flags)
{
    // The query is created on first use and then kept on the cursor. It is cleared before the key
    // is set, because a key left from the clip shown before would still restrict the result.
    if (!c) return false;
    if (!c->query && !(c->query = NTM_QUERY_NEW(&c->desc))) return false;
    NTM_QUERY_CLEAR(c->query);
    return NTM_QUERY_SET_KEY_VALUE_EXT(c->query, field, NTM_KEY_EQUAL, &value, nullptr, flags) != 0;
}

void queryMaterials(KELDGUI_CLIP_PANE *p)
{
    // The tree is emptied before anything else is checked, so the materials of the previous clip
    // do not stay on screen when there is no clip now or the query fails. The new rows arrive
    // later, through fillTree on NTM_CURS_MSG_QUERY_DONE.
    if (p->tree) N_TV_DELETE_ALL(p->tree, 1);
    if (!p->comeCurs || !p->currentClip) return;
    if (!setKey(p->comeCurs, KELD_COM_F_CLIP, p->currentClip, NTM_QK_F_RELATED_ID) ||
        !NTM_CURS_QUERY(p->comeCurs, nullptr, 0)) {
        char info[32];
        snprintf(info, sizeof info, "clip %u", p->currentClip);
        CP_CORE_ERRORC("[CLIP VIEW] The materials of a clip could not be asked for", -1, info);
    }
}

// A link field's record id (the view layout keeps it beside the shown text); 0 none.
uint32_t linkAt(NTM_CURS *c, uint32_t index, uint32_t field)
{
    // A negative answer means the view layout gives no record id for this field, and the field's
    // own value is read instead. v starts at 0, so a read that writes nothing counts as no link.
    const int32_t id = NTM_CURS_FIELD_GET_VIEW_RECID(c, 0, field, index);
    if (id >= 0) return uint32_t(id);
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, index, &v, sizeof v);
    return v;
}

// Builds two levels from the flat clip-material rows: a parent per component and below it a child
// per row. Rows with components 5, 5 and 9 give two parents, the first with two children and the
// second with one. The parents carry component ids, but the children carry the id of the
// clip-material record and not of the material; detach and the open command rely on that.
void fillTree(KELDGUI_CLIP_PANE *p)
{
    if (!p->tree || !p->comeCurs) return;
    NTM_CURS *c = p->comeCurs;
    NTM_CURS_SORT(c, 0, KELD_COM_F_COMP, 0, NTM_CURS_SORT_ADD);
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        const uint32_t comp = linkAt(c, i, KELD_COM_F_COMP);
        // A row without a component has no parent to stand under and is left out of the tree.
        if (!comp) continue;
        N_TV_ITEM *parent = N_TV_FIND_ITEM(p->tree, comp, kKindComponent, nullptr, 0, 0);
        if (!parent) parent = N_TV_ADD_ITEM(p->tree, nullptr, comp, 0, kKindComponent);
        if (parent) N_TV_ADD_ITEM(p->tree, parent, NTM_CURS_RECORD_GET_ID(c, 0, i), 0, kKindMaterial);
    }
    N_TV_BUILD_ARRAY(p->tree);
    N_TV_DRAW(p->tree);
}

// The word is looked up in the component cursor or the clip-material cursor, depending on the
// item's kind. A material named Foo on track 2 is drawn as "Foo" - T "2", where T is the track
// word from the string list. A component whose record has not arrived yet is drawn with an empty
// text; compHook redraws the tree when its cursor changes.
void drawItemText(KELDGUI_CLIP_PANE *p, N_TV_ITEM *item, uint32_t word, CPGDI *gdi)
{
    uint8_t text[256] = {};
    if (item->kind == kKindComponent && p->compCurs) {
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(p->compCurs, 0, word);
        if (at >= 0) NTM_CURS_DATA_TO_STRING(p->compCurs, 0, KELD_COM_F_NAME, uint32_t(at), text);
    } else if (item->kind == kKindMaterial && p->comeCurs) {
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(p->comeCurs, 0, word);
        if (at < 0) return;
        if (!linkAt(p->comeCurs, uint32_t(at), kFieldMaterial)) {
            GET_IND_STRING(text, KELDGUI_CLIP_VIEW_STR, KELDGUI_CLIP_STR_NO_MATERIAL);
        } else {
            uint8_t field[256] = {};
            NTM_CURS_DATA_TO_STRING(p->comeCurs, 0, kFieldMaterial, uint32_t(at), field);
            appendC(text, "\"");
            append(text, field);
            appendC(text, "\"");
            uint8_t track[256] = {};
            NTM_CURS_DATA_TO_STRING(p->comeCurs, 0, kFieldTrack, uint32_t(at), track);
            // A track text of a single hyphen counts as no track, just like an empty one, and the
            // part after the material's name is left off.
            if (track[0] && !(track[0] == 1 && track[1] == '-')) {
                uint8_t word7[256];
                GET_IND_STRING(word7, KELDGUI_CLIP_VIEW_STR, KELDGUI_CLIP_STR_TRACK);
                appendC(text, " - ");
                append(text, word7);
                appendC(text, " \"");
                append(text, track);
                appendC(text, "\"");
            }
        }
    }
    DRW_STRING(gdi, text);
}

void attach(KELDGUI_CLIP_PANE *p, uint32_t material)
{
    if (!KELDCOM_ATTACH_MATERIAL(material, p->currentClip)) {
        char info[48];
        snprintf(info, sizeof info, "material %u, clip %u", material, p->currentClip);
        CP_CORE_ERRORC("[CLIP VIEW] The material could not be attached", -1, info);
    }
}

int32_t detach(KELDGUI_CLIP_PANE *p, uint32_t come)
{
    // Only answer 1 goes on to the delete; the others leave the tree and the server alone.
    if (CP_STDDLG_ASK_QUESTION(GETRESSTR(KELDGUI_CLIP_VIEW_STR, KELDGUI_CLIP_STR_ASK_DETACH), 0, 0) != 1)
        return kTreeNone;
    // The delete runs on a cursor of its own holding just this record, so comeCurs and its row
    // numbers are not disturbed. gone needs one record found, its deletion, and a count of 1 from
    // the second step. Only then is the tree told to drop the item; on failure the row stays and
    // the error is logged.
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, KELD_COM_T_CLIP_MATERIAL, link(p, KELDACM_CONN_CONTENT), come, 0);
    const bool gone = c && NTM_CURS_RECORD_COUNT(c, 0) == 1 && NTM_CURS_RECORD_DELETE(c, 0, 0) &&
                      NTM_CURS_DELETED_DELETE(c, 1) == 1;
    if (c) NTM_CURS_DISPOSE(&c);
    if (gone) return kTreeRemoveItem;
    char info[32];
    snprintf(info, sizeof info, "record %u", come);
    CP_CORE_ERRORC("[CLIP VIEW] The material could not be removed from the clip", -1, info);
    return kTreeNone;
}

int32_t treeProc(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t word, uintptr_t a, uintptr_t, uintptr_t c,
                 uint32_t serial)
{
    KELDGUI_CLIP_PANE *p = find(serial);
    // The tree can call back while N_TV_NEW is still running, before p->tree is set; such calls
    // get the default answer, as do calls for a pane that is gone.
    if (!p || p->tree != tree) return kTreeDefault;
    // The rights are read again on each call. The add and remove options of the tree were fixed
    // when the material window opened, so these tests are what decides at the moment of the
    // action.
    const bool right8 = clipRights(p) & KELDGUI_CLIP_RIGHT_MAKE, right16 = clipRights(p) & KELDGUI_CLIP_RIGHT_REMOVE;
    switch (code) {
    case N_TV_C_ICON:
        if (!item || (item->kind != kKindComponent && item->kind != kKindMaterial)) return kTreeNone;
        *reinterpret_cast<uint16_t *>(c) = item->kind == kKindComponent ? p->componentIcon : p->materialIcon;
        return 1;
    case N_TV_C_TEXT:
        if (item) drawItemText(p, item, word, reinterpret_cast<CPGDI *>(a));
        return 0;
    // The selection dialog may outlast the pane, so the pane is looked up again before the
    // material is attached. The answer is kTreeNone even on success: the new row is not added here
    // but comes with the server's echo and the requery that follows.
    case N_TV_C_ADD: {
        if (!right8 || !p->currentClip) return kTreeNone;
        uint32_t material = 0;
        if (KELD_UTIL_TABRECORD_SELECT(KELD_COM_BASE_ID, KELD_COM_T_MATERIAL, 0, link(p, KELDACM_CONN_CONTENT),
                                       &material, _KELDGUI_CLIP_PANE_MATERIAL_FILTER, 0) == 1 &&
            material && (p = find(serial)))
            attach(p, material);
        return kTreeNone;
    }
    case N_TV_C_REMOVE:
        if (!item || item->kind != kKindMaterial || !right16) return kTreeNone;
        return detach(p, word);
    case N_TV_C_OPEN: {
        if (!item || item->kind != kKindMaterial || !p->comeCurs) return kTreeNone;
        // The item's word is the clip-material record, so the material to open has to be read from
        // that record's link. Without a link, or without a registered material view, nothing
        // happens.
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(p->comeCurs, 0, word);
        const uint32_t material = at >= 0 ? linkAt(p->comeCurs, uint32_t(at), kFieldMaterial) : 0;
        if (material && gKELDCOM_GUI_HANDLERS.mateView) gKELDCOM_GUI_HANDLERS.mateView(material, p->client);
        return kTreeNone;
    }
    case N_TV_C_DROP: {
        // A material dropped on the tree is attached to the shown clip, as the add entry does.
        if (!right8 || !p->currentClip || !c) return kTreeNone;
        uint32_t n = 0;
        KELD_GUI_DROPPED_THING *things = KELDGUI_GET_DROPPED_THINGS(reinterpret_cast<CPDD_FLAVOR *>(c), 1, &n);
        // The ids are copied out first, so the array of dropped things can be freed before the
        // first attach. Things of another type and things without an id are passed over.
        std::vector<uint32_t> materials;
        for (uint32_t i = 0; things && i < n; i++)
            if (things[i].type == KELD_GUI_THING_MATERIAL && things[i].id) materials.push_back(things[i].id);
        if (things) MEM_DISPOSE_PTR(&things);
        for (uint32_t m : materials) attach(p, m);
        return kTreeNone;
    }
    default: return kTreeDefault;
    }
}

// The size is raised to the minimum before the tree's rectangle is made from it; the other way
// round, the tree would be laid out for a window smaller than the one that appears.
uint32_t comaCleanup(CPWIND *w, uint16_t *width, uint16_t *height)
{
    *width = std::max(*width, KELDGUI_CLIP_COMA_MIN_WIDTH);
    *height = std::max(*height, KELDGUI_CLIP_COMA_MIN_HEIGHT);
    const CP_RECT r{0, 0, int16_t(*height - 1), int16_t(*width)};
    CP_ELEMENT_SETPOS_EXTENDED(w, kComaTreeHost, &r, 0);
    return 1;
}

uint32_t comaHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *user)
{
    KELDGUI_CLIP_PANE *p = find(uint32_t(reinterpret_cast<uintptr_t>(user)));
    switch (msg) {
    case CP_WM_INIT: {
        if (!p) break;
        // Set here and not by the caller, because nameTitles below already needs it while
        // CP_WIND_NEW_EXT is still running.
        p->comaWindow = w;
        uint8_t title[256];
        GET_IND_STRING(title, KELDGUI_CLIP_VIEW_STR, KELDGUI_CLIP_STR_MATERIALS);
        // The rights are added to the base options with plus, which is right only as long as
        // KELDGUI_CLIP_COMA_TREE_OPTIONS holds neither option 2 nor option 4 itself.
        uint32_t options = KELDGUI_CLIP_COMA_TREE_OPTIONS;
        if (clipRights(p) & KELDGUI_CLIP_RIGHT_MAKE) options += kTreeAddOption;
        if (clipRights(p) & KELDGUI_CLIP_RIGHT_REMOVE) options += kTreeRemoveOption;
        p->tree = N_TV_NEW(w, kComaTreeHost, title, kTreeIndent, kTreeRowHeight, treeProc, options, p->serial);
        if (p->tree) {
            N_TV_ADD_ICON(p->tree, KELDGUI_CLIP_COMPONENT_ICON, kIconSize, kIconSize, &p->componentIcon);
            N_TV_ADD_ICON(p->tree, KELDGUI_CLIP_MATERIAL_ICON, kIconSize, kIconSize, &p->materialIcon);
            N_TV_ADD_ELEMENT_FLAVOR(p->tree, KELD_COM_T_MATERIAL);
        }
        nameTitles(p);
        queryMaterials(p);
        break;
    }
    case CP_WM_IDLE:
        // The delayed requery that comeHook asked for. It runs from this window's idle message, so
        // with no material window open the deadline simply stays set.
        if (p && p->requeryDeadline && TIMEOUT_IS_EXPIRED(p->requeryDeadline)) {
            p->requeryDeadline = 0;
            // A query still under way is aborted first, so that its rows do not end up in the tree
            // along with the new ones. The abort may run callbacks, hence the second lookup of the
            // pane.
            if (p->comeCurs) NTM_CURS_QUERY_ABORT(p->comeCurs, 0);
            if ((p = find(uint32_t(reinterpret_cast<uintptr_t>(user))))) queryMaterials(p);
        }
        break;
    case CP_WM_CLOSE: CP_WIND_KILL(w); return 1;
    case CP_WM_KILLBEGIN:
        if (p && p->comaWindow == w) {
            // Cleared before the tree is killed, so that title changes and selections no longer
            // reach for a window that is going away. p->tree stays set during N_TV_KILL, so
            // treeProc still knows the tree until it is gone.
            p->comaWindow = nullptr;
            if (p->tree) N_TV_KILL(p->tree);
            p->tree = nullptr;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

/* ---- the cursors ---- */

void show(KELDGUI_CLIP_PANE *p)
{
    // The first selection waits for all three cursors, since it reads the clip, queries its
    // materials and shows their component names. Each cursor's hook calls this when it mounts, and
    // the last one gets through.
    if ((p->mounted & kMountedAll) == kMountedAll) KELDGUI_CLIP_PANE_SELECT_ID(p, p->currentClip);
}

int32_t clipHook(NTM_CURS *c, int32_t code, void *param, uintptr_t serial)
{
    KELDGUI_CLIP_PANE *p = find(uint32_t(serial));
    if (!p) return 0;
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        p->clipCurs = c;
        p->mounted |= kMountedClip;
        show(p);
        break;
    case NTM_CURS_MSG_CHANGED: {
        if (!n || n->index >= NTM_CURS_RECORD_COUNT(c, 0)) break;
        // Changes of other clips are ignored. While KELDGUI_CLIP_PANE_SELECT_ID is at work
        // currentClip is 0, so a record arriving from its own fetch does not change the titles
        // before the trim pane has agreed.
        if (NTM_CURS_RECORD_GET_ID(c, 0, n->index) != p->currentClip) break;
        uint8_t raw[256] = {};
        NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_NAME, n->index, raw, sizeof raw);
        // clipName holds a length byte and 63 characters, so a longer name is cut: a length of 80
        // becomes 63.
        p->clipName[0] = uint8_t(std::min<uint32_t>(raw[0], 63));
        memcpy(p->clipName + 1, raw + 1, p->clipName[0]);
        if (p->clipName[0]) nameTitles(p);
        break;
    }
    case NTM_CURS_MSG_ECHO_REMOVED:
        if (!n || n->recordId != p->currentClip) break;
        // With currentClip at 0 the send item is disabled and nothing can be attached any more,
        // while the title tells the user why.
        p->currentClip = 0;
        bothTitles(p, KELDGUI_CLIP_STR_DELETED);
        break;
    default: break;
    }
    return 0;
}

int32_t comeHook(NTM_CURS *c, int32_t code, void *, uintptr_t serial)
{
    KELDGUI_CLIP_PANE *p = find(uint32_t(serial));
    if (!p) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        p->comeCurs = c;
        p->mounted |= kMountedCome;
        show(p);
        break;
    case NTM_CURS_MSG_CHANGED:
    case NTM_CURS_MSG_ECHO_REMOVED:
    // Each echo sets the deadline anew, so a burst of changes, such as several materials dropped
    // at once, leads to one requery after the last of them instead of one for each.
    case NTM_CURS_MSG_ECHO_ADDED: p->requeryDeadline = TIMEOUT_MARK(0, KELDGUI_CLIP_COMA_REQUERY_SECONDS); break;
    case NTM_CURS_MSG_QUERY_DONE: fillTree(p); break;
    default: break;
    }
    return 0;
}

int32_t compHook(NTM_CURS *c, int32_t code, void *, uintptr_t serial)
{
    KELDGUI_CLIP_PANE *p = find(uint32_t(serial));
    if (!p) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        p->compCurs = c;
        p->mounted |= kMountedComp;
        // A cleared query asks for all components, whose names the tree shows. The query may run
        // callbacks, so the pane is looked up again before show.
        if (c->query || (c->query = NTM_QUERY_NEW(&c->desc))) NTM_QUERY_CLEAR(c->query);
        NTM_CURS_QUERY(c, nullptr, 0);
        if ((p = find(uint32_t(serial)))) show(p);
        break;
    case NTM_CURS_MSG_CHANGED:
        NTM_CURS_SORT(c, 0, KELD_COM_F_NAME, 0, NTM_CURS_SORT_ADD);
        if (p->tree) N_TV_DRAW(p->tree);
        break;
    default: break;
    }
    return 0;
}

/* ---- the pane and the window ---- */

int32_t trimOwner(KELDGUI_CLIPTRIM_PANE *, int32_t code, uint32_t clip, void *refcon)
{
    // A clip picked in the trim pane's list takes the same way as one selected from outside, so
    // the titles and the material tree follow, and a cancelled save question leaves the old clip
    // in place.
    KELDGUI_CLIP_PANE *p = find(uint32_t(reinterpret_cast<uintptr_t>(refcon)));
    if (p && code == KELDGUI_CLIPTRIM_CB_CHOSEN) KELDGUI_CLIP_PANE_SELECT_ID(p, clip);
    return 1;
}

uint32_t paneHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *user)
{
    KELDGUI_CLIP_PANE *p = find(uint32_t(reinterpret_cast<uintptr_t>(user)));
    if (p) {
        if (msg == CP_WM_INIT) {
            // KELDGUI_CLIP_PANE_ADD tests this right after selecting the pane: a window still null
            // there means that the pane did not come up.
            p->window = w;
        } else if (msg == CP_WM_SIZE && p->container && p->trim) {
            CP_RECT r{};
            if (CP_PANE_GET_POS(p->container, &r)) KELDGUI_CLIPTRIM_PANE_SET_POS(p->trim, &r);
        } else if (msg == CP_WM_KILLBEGIN) {
            p->window = nullptr;
            // The material window belongs to the clip pane and must not outlive it; its own
            // CP_WM_KILLBEGIN then clears comaWindow and the tree.
            if (p->comaWindow) CP_WIND_KILL(p->comaWindow);
        }
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

CPWIND *firstView(void)
{
    // A window already being killed is passed over, since a clip selected in it would vanish with
    // it.
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (w->classID == KELD_GUI_CLASS_CLIP_VIEW && viewData(w) && !(w->flags & CP_WIND_F_KILLING)) return w;
    return nullptr;
}

// Message 3341 to the clip views, active or not: the first that answers.
CPWIND *findListing(uint32_t clip)
{
    for (CPWIND *w = gWINDLIST; w;) {
        // The hook may close windows, so the next one is noted before the call and checked
        // afterwards. If it is gone too, the walk stops, because the chain cannot be followed from
        // there. A window that answered counts only if it still exists.
        CPWIND *next = w->next;
        if (w->classID == KELD_GUI_CLASS_CLIP_VIEW && viewData(w) &&
            w->hook(w, int16_t(KELD_GUI_WM_CLIP_VIEW_FIND), 0, 0, nullptr, clip, w->userData) && CP_WIND_EXISTS(w))
            return w;
        if (next && !CP_WIND_EXISTS(next)) break;
        w = next;
    }
    return nullptr;
}

void viewMenuSetup(KELDGUI_CLIP_PANE *p)
{
    // The marker element's View items, then the materials' item.
    KELDGUI_CLIP_CTRIM_MENU_VIEW_SETUP(p->trim);
    uint8_t t[256];
    GET_IND_STRING(t, KELDGUI_CLIP_VIEW_STR, KELDGUI_CLIP_STR_MATERIALS);
    KELD_APPL_MENU_VIEW_ITEM_APPEND(kSeparator, 0, 0);
    KELD_APPL_MENU_VIEW_ITEM_APPEND(t, KELDGUI_CLIP_VIEW_ITEM_CODE, p->comaWindow != nullptr);
}

}  // namespace

void KELDGUI_CLIP_COMA_TITLE(const uint8_t *name, uint8_t *title)
{
    // The length test comes before the closing quote is added. A text over the maximum is cut to
    // three characters less, then gets three dots and the quote, so a finished title is at most
    // KELDGUI_CLIP_COMA_TITLE_MAX + 1 characters long.
    GET_IND_STRING(title, KELDGUI_CLIP_VIEW_STR, KELDGUI_CLIP_STR_MATERIALS);
    if (!name || !name[0]) return;
    appendC(title, ": \"");
    append(title, name);
    if (title[0] > KELDGUI_CLIP_COMA_TITLE_MAX) {
        title[0] = uint8_t(KELDGUI_CLIP_COMA_TITLE_MAX - 3);
        appendC(title, "...");
    }
    appendC(title, "\"");
}

int32_t _KELDGUI_CLIP_PANE_MATERIAL_FILTER(NTM_CURS *c, uint32_t index, uint32_t)
{
    // Answers 1 for a record whose link names another record. For record 7, a link to 3 passes,
    // while a link to 7 itself or no link does not.
    const uint32_t parent = linkAt(c, index, kFieldMaterial);
    return parent && parent != NTM_CURS_RECORD_GET_ID(c, 0, index);
}

KELDGUI_CLIP_PANE *KELDGUI_CLIP_PANE_ADD(CPWIND *host, int16_t hostElement, uint32_t clip, KELDACM_CLIENT_INFO *info,
                                         uint32_t flags, uint32_t position)
{
    auto *p = new (std::nothrow) KELDGUI_CLIP_PANE{};
    if (!p) return nullptr;
    if (++sSerial == 0) ++sSerial;
    p->serial = sSerial;
    // The pane is listed before anything is created for it, because paneHook and the cursor hooks
    // find it by its serial number while this function is still running.
    sPanes.push_back(p);
    p->currentClip = clip;
    p->client = info;
    p->flags = flags;
    uint8_t titleFlag = 0;
    // The pane writes titles on the host only if the host has CP_WIND_P_NOVISREM set. A host that
    // wants them must therefore set it before adding the pane, as KELDGUI_CLIP_VIEW_EXT2 does;
    // another host keeps its own title.
    if (CP_WIND_GET_PROPERTY(host, CP_WIND_P_NOVISREM, &titleFlag) && titleFlag) p->titleWindow = host;
    const auto refcon = reinterpret_cast<void *>(uintptr_t(p->serial));
    p->container = CP_PANE_NEW(host, hostElement, nullptr, kPaneStyle);
    bool ok = p->container && CP_PANE_ADD(p->container, kPaneTitle, KELDGUI_CLIP_PANE_ID,
                                          uint32_t(KELDGUI_CLIP_PANE_DITL), 0, paneHook, refcon) &&
              CP_PANE_SELECT(p->container, int32_t(KELDGUI_CLIP_PANE_ID), 0) && p->window;
    if (ok)
        p->trim = KELDGUI_CLIPTRIM_PANE_ADD(p->window, int16_t(kClipPaneHost), info,
                                            (flags & KELDGUI_CLIP_VIEW_F_LIST) ? 1 : 0, trimOwner, refcon, position);
    ok = ok && p->trim;
    if (ok) {
        p->clipCurs = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CLIP, kClipCursorOptions, link(p, KELDACM_CONN_CONTENT),
                                   clipHook, p->serial);
        p->comeCurs = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CLIP_MATERIAL, kClipCursorOptions,
                                   link(p, KELDACM_CONN_CONTENT), comeHook, p->serial);
        p->compCurs = NTM_CURS_NEW(KELDREM_BASE_ID, KELD_COM_T_COMPONENT, kComponentCursorOptions,
                                   link(p, KELDACM_CONN_RESOURCE), compHook, p->serial);
        ok = p->clipCurs && p->comeCurs && p->compCurs;
    }
    if (!ok) {
        // Undoes whatever was made so far: KELDGUI_CLIP_PANE_REMOVE checks the windows, the
        // container and each cursor for null. It also sets p to null.
        KELDGUI_CLIP_PANE_REMOVE(&p);
        return nullptr;
    }
    return p;
}

void KELDGUI_CLIP_PANE_REMOVE(KELDGUI_CLIP_PANE **pp)
{
    KELDGUI_CLIP_PANE *p = pp ? *pp : nullptr;
    if (!p) return;
    *pp = nullptr;
    const uint32_t serial = p->serial;
    KELDGUI_CLIPTRIM_PANE_REMOVE(&p->trim);
    // Removing the trim pane may run callbacks that remove this pane as well; if so, everything
    // below has already been done.
    if (!(p = find(serial))) return;
    if (p->comaWindow) CP_WIND_KILL(p->comaWindow);
    if (p->container) CP_PANE_KILL(p->container);
    p->container = nullptr;
    // The windows go while the pane can still be found, because their hooks clear its pointers.
    // The cursors go after it has left the list, so messages sent during their disposal find no
    // pane and do nothing.
    sPanes.erase(std::remove(sPanes.begin(), sPanes.end(), p), sPanes.end());
    for (NTM_CURS **c : {&p->clipCurs, &p->comeCurs, &p->compCurs})
        if (*c) NTM_CURS_DISPOSE(c);
    delete p;
}

// Shows a clip, or none when clip is 0 or its record cannot be found. The trim pane is asked
// before the name, titles and tree change, since it can refuse when the user cancels the save
// question; currentClip then goes back to its previous value. Since the calls in between can
// remove the pane, it is looked up again after each of them.
void KELDGUI_CLIP_PANE_SELECT_ID(KELDGUI_CLIP_PANE *p, uint32_t clip)
{
    if (!p) return;
    const uint32_t serial = p->serial, previous = p->currentClip;
    // 2.
    p->currentClip = 0;
    // 3.
    if (clip && p->clipCurs) {
        if (NTM_CURS_RECORD_FIND_BY_ID(p->clipCurs, 0, clip) < 0) NTM_CURS_FETCH_BY_ID(p->clipCurs, &clip, 1, 1, 0);
        if (!(p = find(serial))) return;
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(p->clipCurs, 0, clip);
        if (at >= 0) {
            // The trim pane first: a cancelled save question keeps everything as it was.
            if (!KELDGUI_CLIPTRIM_PANE_SELECT_ID(p->trim, clip)) {
                if ((p = find(serial))) p->currentClip = previous;
                return;
            }
            if (!(p = find(serial))) return;
            uint8_t raw[256] = {};
            NTM_CURS_FIELD_GET(p->clipCurs, 0, KELD_COM_F_NAME, uint32_t(at), raw, sizeof raw);
            p->clipName[0] = uint8_t(std::min<uint32_t>(raw[0], 63));
            memcpy(p->clipName + 1, raw + 1, p->clipName[0]);
            p->currentClip = clip;
            nameTitles(p);
            // With no material window there is no tree to fill; comaHook queries the materials
            // itself when the window opens.
            if (p->comaWindow) queryMaterials(p);
            return;
        }
    }
    // 4.
    if (!KELDGUI_CLIPTRIM_PANE_SELECT_ID(p->trim, 0)) {
        if ((p = find(serial))) p->currentClip = previous;
        return;
    }
    if (!(p = find(serial))) return;
    // Reached for clip 0 and also for a clip the server does not deliver, so a stale id ends in an
    // empty view and not in the old clip's data under a new title.
    if (p->tree) N_TV_DELETE_ALL(p->tree, 1);
    p->clipName[0] = 0;
    bothTitles(p, KELDGUI_CLIP_STR_NO_CLIP);
}

CPWIND *_KELDGUI_CLIP_COMA_WIND_NEW(KELDGUI_CLIP_PANE *p)
{
    if (!p) return nullptr;
    // A pane has at most one material window: a second request brings the existing one to the
    // front. comaWindow is set by comaHook, so it is already valid when CP_WIND_NEW_EXT returns.
    if (p->comaWindow) {
        CP_WIND_SHOW(p->comaWindow);
        CP_WIND_SELECT(p->comaWindow);
        return p->comaWindow;
    }
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(KELDGUI_CLIP_COMA_DLOG), KELDGUI_CLIP_VIEW_CREATION, comaHook,
                                reinterpret_cast<void *>(uintptr_t(p->serial)), 0, nullptr, KELD_GUI_CLASS_CLIP_MATERIAL);
    if (!w) return nullptr;
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLASS, KELD_GUI_CLASS_CLIP_MATERIAL, nullptr);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(comaCleanup));
    CP_WIND_SHOW(w);
    return w;
}

uint32_t _KELDGUI_CLIP_VIEW_CLEANUP_HOOK(CPWIND *w, uint16_t *width, uint16_t *height)
{
    *width = std::max(*width, KELDGUI_CLIP_VIEW_MIN_WIDTH);
    *height = std::max(*height, KELDGUI_CLIP_VIEW_MIN_HEIGHT);
    if (KELDGUI_CLIP_VIEW_DATA *d = viewData(w))
        if (d->pane && d->pane->container) CP_PANE_SET_POS(d->pane->container, 0, 0, *width, *height);
    return 1;
}

// The hook of the view window. The window owns its KELDGUI_CLIP_VIEW_DATA from creation on and
// frees it in CP_WM_KILLBEGIN. While the pane is still being added d->pane is null, and the
// messages that need a pane go to the standard handling.
uint32_t _KELDGUI_CLIP_VIEW(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *user)
{
    auto *d = static_cast<KELDGUI_CLIP_VIEW_DATA *>(user);
    KELDGUI_CLIP_PANE *p = d ? d->pane : nullptr;
    switch (msg) {
    case CP_WM_CLOSE: {
        uint8_t modified = 0;
        CP_WIND_GET_PROPERTY(w, CP_WIND_P_MODIFIED, &modified);
        // Deselecting the clip makes the trim pane put its save question. If the user cancels, the
        // message is answered with 1 and the window stays open.
        if (p && (modified || KELDGUI_CLIPTRIM_PANE_IS_DIRTY(p->trim)) &&
            !KELDGUI_CLIPTRIM_PANE_SELECT_ID(p->trim, 0))
            return 1;
        CP_WIND_KILL(w);
        return 1;
    }
    case CP_WM_KILLBEGIN:
        if (d) {
            // The pane goes first, while the window and its data are still there. userData is then
            // cleared so that viewData finds nothing in this window for the rest of the kill.
            KELDGUI_CLIP_PANE_REMOVE(&d->pane);
            w->userData = nullptr;
            delete d;
        }
        break;
    case CP_WM_SAVE:
        if (p) {
            // The panes save before the window's modified mark is cleared; the close command looks
            // at both the mark and the trim pane's own state.
            CP_PANE_SEND_MSG_TO_PANES(w, CP_WM_SAVE, 0, 0, nullptr, 0);
            CP_WIND_SET_PROPERTY(w, CP_WIND_P_MODIFIED, 0, nullptr);
        }
        break;
    default:
        if (!p) break;
        if (msg == int16_t(KELD_GUI_WM_CLIP_VIEW_FIND)) {
            const uint32_t clip = uint32_t(b);
            // An answer of 0 sends findListing on to the next view. It comes when the clip cannot
            // be selected from this view's list, so the window is brought forward only on success.
            if (!KELDGUI_CLIPTRIM_PANE_SELECT_ONE_FROM_LIST(p->trim, clip)) return 0;
            CP_WIND_SELECT(w);
            return 1;
        }
        if (msg == int16_t(KELD_GUI_WM_CLIP_VIEW_POSITION)) {
            // Moving the player is the trim pane's player control's.
            if (p->trim) p->trim->gotoPosition = uint32_t(b);
            return 1;
        }
        if (msg == int16_t(KELD_APPL_WM_VIEW_SETUP)) {
            viewMenuSetup(p);
            return 1;
        }
        if (msg == int16_t(KELD_APPL_WM_VIEW_CHOSEN)) {
            if (uint32_t(b) == KELDGUI_CLIP_VIEW_ITEM_CODE) _KELDGUI_CLIP_COMA_WIND_NEW(p);
            else KELDGUI_CLIP_CTRIM_MENU_VIEW_HANDLE(p->trim, uint32_t(b));
            return 1;
        }
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

KELDGUI_CLIP_PANE *KELDGUI_CLIP_VIEW_PANE(CPWIND *w)
{
    KELDGUI_CLIP_VIEW_DATA *d = viewData(w);
    return d ? d->pane : nullptr;
}

// Tries three ways in turn: an open view reused for a single clip if the flags ask for it, then an
// open view that lists the clip, then a new window. Holding the option key skips the second way
// and so opens another window for a clip already listed. The result is 1 when a view shows the
// clip and 0 for an empty list or a failed window.
int32_t KELDGUI_CLIP_VIEW_EXT2(const uint32_t *clips, uint32_t count, KELDACM_CLIENT_INFO *info, uint32_t flags,
                               uint32_t position)
{
    if (!clips || !count) return 0;
    // 1.
    if ((flags & KELDGUI_CLIP_VIEW_F_REUSE) && count == 1)
        if (CPWIND *w = firstView()) {
            KELDGUI_CLIP_PANE_SELECT_ID(KELDGUI_CLIP_VIEW_PANE(w), clips[0]);
            CP_WIND_SELECT(w);
            return 1;
        }
    // 2.
    if (count == 1 && !(CP_CORE_GET_MODKEYS() & CP_MODKEY_OPTION)) {
        CPWIND *found = findListing(clips[0]);
        if (found) {
            // The position goes to the found view as a message; a new window gets it through
            // KELDGUI_CLIP_PANE_ADD instead.
            if (position != KELDGUI_CLIP_VIEW_NO_POSITION)
                found->hook(found, int16_t(KELD_GUI_WM_CLIP_VIEW_POSITION), 0, 0, nullptr, position, found->userData);
            return 1;
        }
    }
    // 3.
    auto *d = new (std::nothrow) KELDGUI_CLIP_VIEW_DATA{};
    if (!d) return 0;
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(KELDGUI_CLIP_VIEW_DLOG), KELDGUI_CLIP_VIEW_CREATION, _KELDGUI_CLIP_VIEW, d, 0,
                                nullptr, KELD_GUI_CLASS_CLIP_VIEW);
    if (!w) {
        // No window took the data over, so it is freed here. Further down, when the pane fails,
        // killing the window frees it, and a delete there would free it twice.
        delete d;
        return 0;
    }
    d->window = w;
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLASS, KELD_GUI_CLASS_CLIP_VIEW, nullptr);
    // Must come before the pane is added, since the pane reads this property once, to decide
    // whether it may write the window's title.
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_NOVISREM, 1, nullptr);
    stringTitle(w, KELDGUI_CLIP_STR_NO_CLIP);
    d->pane = KELDGUI_CLIP_PANE_ADD(w, int16_t(kClipPaneHost), clips[0], info, flags & ~KELDGUI_CLIP_VIEW_F_NEW,
                                    position);
    if (!d->pane) {
        CP_WIND_KILL(w);
        CP_STDDLG_ALERT(kInitFailed, 0, 0, 0);
        return 0;
    }
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(_KELDGUI_CLIP_VIEW_CLEANUP_HOOK));
    // The pane starts on the first clip; the whole list, including that one, is loaded before the
    // window is shown.
    if (flags & KELDGUI_CLIP_VIEW_F_LIST) KELDGUI_CLIPTRIM_PANE_LOAD_LIST(d->pane->trim, clips, count);
    CP_WIND_SHOW(w);
    return 1;
}

int32_t KELDGUI_CLIP_VIEW(uint32_t clip, KELDACM_CLIENT_INFO *info, uint32_t isNew)
{
    // A clip that is not new opens in list mode with itself as the only entry. The flag for a new
    // clip gives a view without a list; KELDGUI_CLIP_VIEW_EXT2 takes that flag out before it
    // reaches the pane.
    return KELDGUI_CLIP_VIEW_EXT2(&clip, 1, info, isNew ? KELDGUI_CLIP_VIEW_F_NEW : KELDGUI_CLIP_VIEW_F_LIST,
                                  KELDGUI_CLIP_VIEW_NO_POSITION);
}

int32_t KELDGUI_CLIP_VIEW_IS_DIRTY(CPWIND *w)
{
    KELDGUI_CLIP_VIEW_DATA *d = viewData(w);
    if (!d) return 0;
    uint8_t modified = 0;
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_MODIFIED, &modified);
    return modified || (d->pane && KELDGUI_CLIPTRIM_PANE_IS_DIRTY(d->pane->trim));
}

void KELDGUI_CLIP_VIEW_MENU_SETUP(CPWIND *w, CPMENU *menu)
{
    if (!menu) return;
    KELDGUI_CLIP_PANE *p = KELDGUI_CLIP_VIEW_PANE(w);
    // The setup also runs when the front window is not a clip view; the trim pane's part then gets
    // null, and the send item is disabled.
    KELDGUI_CLIPTRIM_PANE_MENU_SETUP(p ? p->trim : nullptr, menu);
    CP_MENU_SET_ITEM_ENABLE(menu, KELDGUI_CLIPS_ITEM_SEND, p && p->currentClip);
}

int32_t KELDGUI_CLIP_VIEW_MENU_HANDLE(CPWIND *w, uint32_t item)
{
    KELDGUI_CLIP_PANE *p = KELDGUI_CLIP_VIEW_PANE(w);
    if (!p) return 0;
    if (item != KELDGUI_CLIPS_ITEM_SEND) return KELDGUI_CLIPTRIM_PANE_MENU_HANDLE(p->trim, item);
    const uint32_t serial = p->serial;
    // Saving comes first, so that what is sent matches the trims on screen. It may run callbacks
    // that remove the pane or clear its clip, so both are checked again. The answer is still 1,
    // because the item was this view's to handle.
    CP_WIND_SEND_EVENT(CP_WM_SAVE, 0, 0, 0, 0, KELD_GUI_CLASS_CLIP_VIEW);
    if (!(p = find(serial)) || !p->currentClip) return 1;
    const uint32_t clip = p->currentClip;
    KELD_UTIL_SEND_TO_DROPTARGET(&clip, 1, KELD_GUI_THING_CLIP);
    return 1;
}

int32_t KELDGUI_CLIP_VIEW_MENU_ITEMS_LIST(CPWIND *w, std::vector<KELDGUI_CLIP_MENU_ENTRY> *entries)
{
    KELDGUI_CLIP_PANE *p = KELDGUI_CLIP_VIEW_PANE(w);
    return p ? KELDGUI_CLIPTRIM_PANE_MENU_ITEMS_LIST(p->trim, entries) : 0;
}

void _KELDGUI_CLIP_VIEW_REGISTER(void)
{
    KELDGUI_HANDLERS entries{};
    entries.clipViewExt2 = KELDGUI_CLIP_VIEW_EXT2;
    entries.clipViewMenuItemsList = KELDGUI_CLIP_VIEW_MENU_ITEMS_LIST;
    KELDGUI_HANDLERS_REGISTER(&entries);
    gKELDCOM_GUI_HANDLERS.clipView = KELDGUI_CLIP_VIEW;
    // The Clips menu: items 1 to 5 are the front clip view's, the others the open views' clips.
    gKELD_APPL_GUI.clipMenuSetup = [] {
        CPMENU *menu = CP_MENU_GET_REF(KELDGUI_CLIPS_MENU);
        // The top window may be of another kind; KELDGUI_CLIP_VIEW_PANE then gives null and the
        // view's own items are set up without a pane.
        KELDGUI_CLIP_VIEW_MENU_SETUP(CP_WIND_GET_TOP_WINDOW(), menu);
        KELD_GUI_CLIP_MENU_SETUP(menu);
    };
    gKELD_APPL_GUI.clipMenuHandle = [](uint32_t menu, uint32_t item) -> int32_t {
        // Items below KELDGUI_CLIPS_FIRST_ENTRY are commands for the front view; from there on
        // they stand for clips and go to the general handler, as do items of other menus. A new
        // command must keep its number below that limit.
        if (menu == uint32_t(KELDGUI_CLIPS_MENU) && item < uint32_t(KELDGUI_CLIPS_FIRST_ENTRY))
            return KELDGUI_CLIP_VIEW_MENU_HANDLE(CP_WIND_GET_TOP_WINDOW(), item);
        return KELD_GUI_CLIP_MENU_HANDLE(menu, item);
    };
}
