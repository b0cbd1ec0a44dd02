/*
 * projedit.cpp -- the project element's Edit commands (projelem.h): items
 * copied, cut and pasted through the clipboard as 'fdrg' records, removed
 * from their bin or deleted after the remove question, and the element's
 * layout, sort keys and filter boxes kept for the user in one preference
 * record ('PrPr').
 *
 * What is removed or deleted is the server's to allow: the question only
 * offers what the user's rights and the items suggest, and every request
 * is checked again where it is carried out.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/acmrec.h"
#include "app/clmsess.h"
#include "content/binitems.h"
#include "content/comreq.h"
#include "content/itemfilt.h"
#include "content/projreq.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/byteorder.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/numbers.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/record.h"
#include "gui/clipboard.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/content/guidrop.h"
#include "ui/content/projelem.h"

namespace {

using E = KELD_GUI_COM_PROJECT_ELEMENT;

constexpr const char *kWhere = "[PROJECT EDIT]";

// Rights words and bits the question reads.
constexpr uint32_t kRightsWordNoDelete = 53, kRightsNoDelete = 0x4;
// Tested against the binAccess argument, not the user's rights; when set, Remove is refused just
// as it is for a dynamic bin.
constexpr uint32_t kBinAccessNoRemove = 0x4;
constexpr uint32_t kMarkerKeep = 5;     // a marker of this type is not deleted from here
// A user id, not a rights bit. userOf answers 0 without a session, so a missing session does not
// pass for this user.
constexpr uint32_t kSuperUser = 1;
// Read as "nobody" beside 0 in the owner test, so a project with either value is not held back as
// another user's.
constexpr uint32_t kNoOwner = 0xFFFFFFFF;
// The delete request's flags: with the clips' media, and (the super-user
// holding option and shift) also what other clips still use.
constexpr uint32_t kDeleteWithMedia = 0x128, kDeleteEverything = 0x2128;

// Items of dialog 3439.
enum : uint16_t { kAskRemove = 1, kAskCancel = 2, kAskDelete = 3, kAskText = 4, kAskTitle = 6, kAskMedia = 7 };
constexpr int16_t kAskDialog = 3439;
// Room for a length byte plus 255 characters, the same limit append keeps for the text that is put
// into the field.
constexpr uint32_t kAskTextMax = 255;

// Items of string list 3413.
enum : int16_t {
    kStrConfirmDelete = 7, kStrConfirmMedia = 8, kStrConfirmMediaMore = 9, kStrAskTitle = 10,
    // Each of these two is the first of three consecutive strings: askHook reads 11, 12 and 13 for
    // a dynamic bin and 14, 15 and 16 for any other.
    kStrDynamicFirst = 11, kStrPlainFirst = 14,
    kStrSkippedOne = 48, kStrSkippedMany = 49, kStrSkippedEnd = 50, kStrSkippedProtected = 51,
    kStrSkippedBusy = 52, kStrSkippedAnd = 53,
};

// The preference record's tags.
enum : uint32_t {
    // These numbers are stored in users' records, so an existing one must keep its meaning; a new
    // setting needs a new number, which a reader without a case for it skips by its length.
    kTagSort = 1, kTagSearch = 2, kTagPlaceholders = 3, kTagTreeDivider = 4, kTagMarkerDivider = 5,
    kTagMonitor = 6, kTagSubclips = 7,
};
// The header is a 4-byte tag and a 4-byte length, both big-endian. A sort entry is a 4-byte field,
// one descending byte and three zero bytes; the search entry is a length byte and up to 63
// characters.
constexpr uint32_t kEntryHeader = 8, kSortEntry = 8, kSearchEntry = 64;
// Sort fields and the item list's column of each.
const struct {
    // The column is the slot's own number, not its position on screen, which is why markColumn
    // searches the slots. A stored sort field that has no row here is dropped when the preferences
    // are loaded.
    uint32_t field;
    uint16_t column;
} kSortColumns[] = {{KELD_ITEM_F_TYPE, 0}, {KELD_ITEM_F_NAME, 1}, {KELD_ITEM_F_DATE, 2}, {KELD_ITEM_F_DURATION, 3},
                    {KELD_ITEM_F_NUMBER, 5}, {KELD_ITEM_F_DESCRIPTION, 4}};
// The mark shares the slot's column word with the column number. The mask covers both marks (2 | 4
// = 6), so clearing it before setting one keeps a column from showing both directions.
constexpr uint16_t kSortMarkBits = 0x6, kSortMarkAscending = 2, kSortMarkDescending = 4;

// Null counts as closing, so the result of _KELD_GUI_COM_PROJECT_ELEMENT_FIND can be passed
// straight in without a test of its own.
bool closing(const E *e) { return !e || e->flags[KELD_GUI_COM_PROJECT_B_CLOSING]; }
// Both kinds are treated alike in this file: no paste into them, no Remove from them, and a cut
// that does no more than copy.
bool dynamicBin(uint32_t type) { return type == KELD_BIN_DYNAMIC || type == KELD_BIN_SMART; }
bool has(uint32_t rights, uint32_t bit) { return (rights & bit) != 0; }

// The getter's result is not looked at: v starts as zero, and that is what comes back if the
// getter writes nothing. T has to suit the field's size, such as uint32_t for an id and uint8_t
// for a yes-or-no field.
template <class T> T field(const E *e, uint32_t f, uint32_t row)
{
    T v{};
    KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, f, row, &v);
    return v;
}

// Gives row numbers in list order, which hold only until the list changes. Callers that alter the
// bin must first read what they need from these rows.
std::vector<uint32_t> selectedRows(const E *e)
{
    std::vector<uint32_t> rows;
    // Testing e->rv in the loop condition makes an element without an item list yield an empty
    // selection instead of failing.
    for (uint32_t r = 0; e->rv && r < e->rv->rowCount; r++)
        if (N_RV_GET_SELECTED(e->rv, r)) rows.push_back(r);
    return rows;
}

// Turns the selection into plain values, so that KELD_GUI_COM_PROJECT_REMOVE_FLAGS can decide
// without access to the element or its project object.
std::vector<KELD_GUI_COM_PROJECT_REMOVE_ITEM> removeItems(const E *e)
{
    std::vector<KELD_GUI_COM_PROJECT_REMOVE_ITEM> items;
    for (uint32_t r : selectedRows(e)) {
        KELD_GUI_COM_PROJECT_REMOVE_ITEM it{};
        it.type = field<uint32_t>(e, KELD_ITEM_F_TYPE, r);
        it.linked = field<uint8_t>(e, KELD_ITEM_F_LINKED, r);
        it.subclip = field<uint8_t>(e, KELD_ITEM_F_SUBCLIP, r);
        it.kind = field<uint32_t>(e, KELD_ITEM_F_KIND, r);
        // The owner is read for projects alone; for other kinds it stays 0, which the owner test
        // takes as unowned.
        it.owner = it.type == KELD_GUI_THING_PROJECT ? field<uint32_t>(e, KELD_ITEM_F_OWNER, r) : 0;
        items.push_back(it);
    }
    return items;
}

// Null without a session; removeFlags puts zeroed words in its place before anything indexes the
// array.
const uint32_t *rightsOf(const E *e) { return e->client ? e->client->rights : nullptr; }
uint32_t userOf(const E *e) { return e->client ? e->client->userId : 0; }

uint32_t removeFlags(const E *e, uint32_t binType, uint32_t binAccess)
{
    // Without a session these zeroed words are used, so every test for NTM_ACCESS_DELETE fails and
    // clips, playlists, projects and materials are not offered for deletion.
    static const uint32_t kNoRights[KELDACM_RIGHTS_WORDS] = {};
    const uint32_t *rights = rightsOf(e);
    return KELD_GUI_COM_PROJECT_REMOVE_FLAGS(removeItems(e), binType, binAccess, rights ? rights : kNoRights,
                                             userOf(e));
}

// Texts of the question and the alert: at most 255 characters.
constexpr uint32_t kTextMax = 255;
// The limit is for the whole result, not for the added part: text that no longer fits is cut, and
// a 256-byte buffer holds the length byte and 255 characters.
void append(uint8_t *text, const uint8_t *more) { STR_ADD_MAX(text, more, kTextMax); }

void appendItem(uint8_t *text, int16_t item, bool space)
{
    uint8_t s[256];
    GET_IND_STRING(s, KELD_GUI_COM_PROJECT_STR, item);
    append(text, s);
    // The literal is a length-prefixed string: one character, a space.
    if (space) append(text, reinterpret_cast<const uint8_t *>("\x01 "));
}

/* ---- the clipboard -------------------------------------------------------------------------------- */

bool copyToClipboard(E *e)
{
    // True only when the records are on the clipboard. The cut command relies on this: after a
    // false answer it leaves the items in their bin.
    std::vector<KELD_GUI_DROPPED_THING> things;
    for (uint32_t r : selectedRows(e)) {
        KELD_GUI_DROPPED_THING t{};
        uint8_t name[256] = {0};
        t.type = field<uint32_t>(e, KELD_ITEM_F_TYPE, r);
        t.id = field<uint32_t>(e, KELD_ITEM_F_ID, r);
        KELD_COM_PROJECT_ITEM_GET_DISPATTR(e->object, r, &t.dispAttr);
        KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_NAME, r, name);
        // One byte of t.name is the length, so a longer name is cut to sizeof t.name - 1
        // characters; without this the copy would run past the record.
        const uint8_t n = std::min<uint8_t>(name[0], uint8_t(sizeof t.name - 1));
        t.name[0] = n;
        memcpy(t.name + 1, name + 1, n);
        things.push_back(t);
    }
    if (things.empty()) return false;
    // The records are swapped in place just before they leave, and pasteInto makes the same call
    // on what it reads. After this line the vector is no longer fit for use as ordinary values
    // here.
    KELD_GUI_DROPPED_THING_SWAP(things.data(), uint32_t(things.size()));
    CP_CLIP_CLEAR();
    if (!CP_CLIP_SET(things.data(), uint32_t(things.size() * sizeof(KELD_GUI_DROPPED_THING)),
                     KELD_GUI_FLAVOR_THINGS)) {
        CP_CORE_ERRORC("The items could not be put on the clipboard", -1, kWhere);
        return false;
    }
    return true;
}

// Adds the clipboard's records to the bin one by one. A record that cannot be added is logged and
// the rest still go in, so a paste can succeed in part.
void pasteInto(E *e, uint32_t bin)
{
    uint32_t size = 0;
    void *data = CP_CLIP_GET(&size, KELD_GUI_FLAVOR_THINGS);
    if (!data) return;
    // Whole records only: the division drops a trailing fraction, so a block of two and a half
    // records yields two.
    const uint32_t n = size / uint32_t(sizeof(KELD_GUI_DROPPED_THING));
    std::vector<KELD_GUI_DROPPED_THING> things(n);
    if (n) memcpy(things.data(), data, n * sizeof(KELD_GUI_DROPPED_THING));
    // The block from CP_CLIP_GET is this function's to free, and it can go at once because the
    // records have been copied into the vector.
    MEM_DISPOSE_PTR(&data);
    // The swap is done on the copy and has to come before the loop, which compares types and
    // passes ids on.
    KELD_GUI_DROPPED_THING_SWAP(things.data(), n);
    for (const KELD_GUI_DROPPED_THING &t : things) {
        if (t.type != KELD_GUI_THING_CLIP && t.type != KELD_GUI_THING_PROJECT && t.type != KELD_GUI_THING_PLAYLIST &&
            t.type != KELD_GUI_THING_TIMELINE)
            continue;   // markers and materials are not filed by a paste
        if (!KELD_COM_PROJECT_ITEM_ADD(e->object, bin, t.id, t.type, 0, t.dispAttr))
            CP_CORE_ERRORC("A pasted item could not be added to the bin", -1, kWhere);
    }
}

// Gives the keyboard back to the item list after the modal question; nothing happens while the
// pane has no window.
void listFocus(E *e)
{
    if (e->paneWindow) CP_WIND_SETFOCUS(e->paneWindow, KELD_GUI_COM_PROJECT_E_LIST);
}

/* ---- the remove question ---------------------------------------------------------------------- */

struct Ask {
    // Goes both ways between _KELD_GUI_COM_PROJECT_REMOVE_ASK and askHook: flags and dynamic are
    // set before the dialog runs, withMedia is set by the hook when that button is hit.
    uint32_t flags;
    bool dynamic;
    uint8_t withMedia;
};

// Ends the dialog with 0 for cancel, 1 for remove and 2 for delete. The Ask record arrives through
// user and lives on the caller's stack for as long as the dialog runs.
uint32_t askHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *user)
{
    auto *ask = static_cast<Ask *>(user);
    switch (msg) {
    case CP_WM_INIT: {
        if (!ask) return 1;
        uint8_t text[256] = {0};
        GET_IND_STRING(text, KELD_GUI_COM_PROJECT_STR, kStrAskTitle);
        CP_ELEMENT_SET_PROPERTY(w, kAskTitle, CP_ELEMENT_P_TITLE, text);
        if (!N_TN_INIT_EXTENDED(nullptr, w, kAskText, reinterpret_cast<const uint8_t *>("\x00"), N_TN_K_TEXT, 0, 0,
                                nullptr, 0, 0, kAskTextMax))
            return 1;
        text[0] = 0;
        const int16_t first = ask->dynamic ? kStrDynamicFirst : kStrPlainFirst;
        // Joins three strings with a carriage return between them; the test on i keeps one from
        // standing before the first.
        for (int16_t i = 0; i < 3; i++) {
            if (i) append(text, reinterpret_cast<const uint8_t *>("\x01\r"));
            uint8_t s[256];
            GET_IND_STRING(s, KELD_GUI_COM_PROJECT_STR, int16_t(first + i));
            append(text, s);
        }
        N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, kAskText)), text);
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, kAskText, CP_ELEMENT_P_READONLY, 1);
        // The flags say what is refused, so a set bit turns its button off and a clear bit turns
        // it on. The same holds for the two below.
        CP_ELEMENT_SETSTATE(w, kAskRemove, (ask->flags & KELD_GUI_COM_PROJECT_RM_NO_REMOVE) ? 0 : 1);
        CP_ELEMENT_SETSTATE(w, kAskDelete, (ask->flags & KELD_GUI_COM_PROJECT_RM_NO_DELETE) ? 0 : 1);
        CP_ELEMENT_SETSTATE(w, kAskMedia, (ask->flags & KELD_GUI_COM_PROJECT_RM_NO_MEDIA) ? 0 : 1);
        // The focus starts on the button that changes nothing, so an unconsidered key press is
        // less likely to remove items.
        CP_WIND_SETFOCUS(w, kAskCancel);
        return 0;
    }
    case CP_WM_HIT:
        switch (index) {
        case kAskRemove: CP_DLG_DONE(w, 1); return 1;
        case kAskDelete: CP_DLG_DONE(w, 2); return 1;
        case kAskMedia:
            // Deleting with media ends the dialog with the same 2 as a plain delete; this byte is
            // what tells the two apart, so it is set before the dialog is done.
            if (ask) ask->withMedia = 1;
            CP_DLG_DONE(w, 2);
            return 1;
        case kAskCancel: CP_DLG_DONE(w, 0); return 1;
        default: break;
        }
        break;
    // Closing the window counts as cancel.
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

}  // namespace

/* ---- remove flags ------------------------------------------------------------------------------ */

uint32_t KELD_GUI_COM_PROJECT_REMOVE_FLAGS(const std::vector<KELD_GUI_COM_PROJECT_REMOVE_ITEM> &items,
                                           uint32_t binType, uint32_t binAccess, const uint32_t *rights,
                                           uint32_t userId)
{
    // Bits are only ever added, so one unsuitable item is enough to refuse an action for the whole
    // selection. Example: two clips, one of them linked, in a plain bin, with delete rights for
    // clips and materials and no subclip, give just RM_NO_REMOVE.
    uint32_t flags = 0;
    bool clips = false, playlists = false, projects = false, materials = false, subclip = false, keep = false;
    for (const KELD_GUI_COM_PROJECT_REMOVE_ITEM &it : items) {
        if (it.linked) flags |= KELD_GUI_COM_PROJECT_RM_NO_REMOVE;
        clips |= it.type == KELD_GUI_THING_CLIP;
        playlists |= it.type == KELD_GUI_THING_PLAYLIST;
        projects |= it.type == KELD_GUI_THING_PROJECT;
        materials |= it.type == KELD_GUI_THING_MATERIAL;
        subclip |= it.type == KELD_GUI_THING_CLIP && it.subclip;
        keep |= it.type == KELD_GUI_THING_MARKER && it.kind == kMarkerKeep;
        // Another user's project blocks deletion. With userId 7, an owner of 9 sets keep, while 7,
        // 0 and kNoOwner do not.
        keep |= it.type == KELD_GUI_THING_PROJECT && it.owner != 0 && it.owner != kNoOwner && it.owner != userId;
    }
    // The bin itself can refuse Remove whatever the items are, by its type or by its access bits.
    if (dynamicBin(binType) || (binAccess & kBinAccessNoRemove)) flags |= KELD_GUI_COM_PROJECT_RM_NO_REMOVE;
    const bool deleteClips = has(rights[KELDACM_RIGHTS_CLIPS], NTM_ACCESS_DELETE);
    const bool deleteMaterials = has(rights[KELDACM_RIGHTS_MATERIALS], NTM_ACCESS_DELETE);
    // Each kind present needs its own delete right; materials need the clips' right as well. The
    // separate rights bit and keep refuse deletion regardless of those rights.
    if ((clips && !deleteClips) || (playlists && !has(rights[KELDACM_RIGHTS_PLAYLISTS], NTM_ACCESS_DELETE)) ||
        (projects && !has(rights[KELDACM_RIGHTS_PROJECTS], NTM_ACCESS_DELETE)) ||
        (materials && (!deleteMaterials || !deleteClips)) || has(rights[kRightsWordNoDelete], kRightsNoDelete) || keep)
        flags |= KELD_GUI_COM_PROJECT_RM_NO_DELETE;
    // Deleting with media touches clips and their materials, so it takes at least one clip, both
    // delete rights, and no subclip among the selected clips.
    if (!clips || !deleteClips || !deleteMaterials || subclip) flags |= KELD_GUI_COM_PROJECT_RM_NO_MEDIA;
    return flags;
}

/* ---- the question and the removal --------------------------------------------------------------- */

uint32_t _KELD_GUI_COM_PROJECT_REMOVE_ASK(E *e, uint32_t binType, uint32_t binAccess, uint8_t *withMedia)
{
    if (withMedia) *withMedia = 0;
    if (closing(e)) return 0;
    Ask ask{removeFlags(e, binType, binAccess), dynamicBin(binType), 0};
    constexpr uint32_t kAll = KELD_GUI_COM_PROJECT_RM_NO_REMOVE | KELD_GUI_COM_PROJECT_RM_NO_DELETE |
                              KELD_GUI_COM_PROJECT_RM_NO_MEDIA;
    // With all three actions refused there is no choice to offer, so no dialog opens and the
    // answer is the same as cancel.
    if ((ask.flags & kAll) == kAll) return 0;
    // The dialog runs until it is answered, and the element may go meanwhile. Nothing below this
    // line uses e; keep it so, or look the element up again by its id.
    const uint32_t answer = CP_DLG_DO(kAskDialog, CP_VIEW_K_DIALOG, askHook, &ask);
    // Remove is carried out on the first answer, since the items themselves remain. Only a delete
    // goes on to the confirmations.
    if (answer != 2) return answer == 1 ? 1 : 0;
    uint8_t text[256] = {0};
    GET_IND_STRING(text, KELD_GUI_COM_PROJECT_STR, kStrConfirmDelete);
    if (CP_STDDLG_ASK_QUESTION(text, 0, 0) != 1) return 0;
    // Deleting media asks a second time, with two strings set apart by an empty line. Refusing
    // either question gives up the whole command, not just the media part.
    if (ask.withMedia) {
        text[0] = 0;
        appendItem(text, kStrConfirmMedia, false);
        // A length-prefixed string of two carriage returns.
        append(text, reinterpret_cast<const uint8_t *>("\x02\r\r"));
        appendItem(text, kStrConfirmMediaMore, false);
        if (CP_STDDLG_ASK_QUESTION(text, 0, 0) != 1) return 0;
    }
    if (withMedia) *withMedia = ask.withMedia;
    return 2;
}

// A nonzero remove takes the items out of the bin and leaves them in existence; zero deletes them.
// withMedia matters only for clips being deleted. Items that may not be deleted are skipped,
// counted and reported in one alert at the end.
void _KELD_GUI_COM_PROJECT_REMOVE_SELECTION(E *e, uint32_t bin, int32_t remove, int32_t withMedia, uint32_t binType)
{
    if (closing(e)) return;
    const bool deleting = !remove;
    const bool dynamic = dynamicBin(binType);
    // The keys are read once at the start, so letting go of them during a long run does not change
    // what happens to the later items.
    const uint32_t mods = CP_CORE_GET_MODKEYS();
    const bool everything = withMedia && userOf(e) == kSuperUser && (mods & CP_MODKEY_OPTION) && (mods & CP_MODKEY_SHIFT);
    // Without media the clip flags are 0. The wider value needs four things together: media asked
    // for, the super-user, option and shift.
    const uint32_t clipFlags = !withMedia ? 0 : everything ? kDeleteEverything : kDeleteWithMedia;
    struct Thing {
        uint32_t id, type;
        uint8_t locked, busy;
    };
    // Everything needed is copied out before the first removal, because row numbers no longer
    // match once items start to leave the list.
    std::vector<Thing> things;
    for (uint32_t r : selectedRows(e))
        things.push_back({field<uint32_t>(e, KELD_ITEM_F_ID, r), field<uint32_t>(e, KELD_ITEM_F_TYPE, r),
                          field<uint8_t>(e, KELD_ITEM_F_LOCKED, r), field<uint8_t>(e, KELD_ITEM_F_SCHEDULED, r)});
    uint32_t locked = 0, busy = 0;
    for (const Thing &t : things) {
        if (!deleting) {
            // When only removing, a locked item stays put in a dynamic bin but may leave a plain
            // one. Neither case is counted, so removing raises no alert.
            if (!(t.locked && dynamic)) KELD_COM_PROJECT_ITEM_REMOVE(e->object, bin, t.id);
            continue;
        }
        if (t.locked) {
            locked++;
            continue;
        }
        // The scheduled mark holds back clips alone. The locked test comes first, so a clip that
        // is both locked and scheduled is counted once, as locked.
        if (t.type == KELD_GUI_THING_CLIP && t.busy) {
            busy++;
            continue;
        }
        // The item leaves the bin first and is then deleted. A failed delete is logged and the
        // loop goes on to the next item.
        KELD_COM_PROJECT_ITEM_REMOVE(e->object, bin, t.id);
        if (!KELDCOM_DELETE_THING(t.type, t.id, t.type == KELD_GUI_THING_CLIP ? clipFlags : 0, 0))
            CP_CORE_ERRORC("An item could not be deleted", -1, kWhere);
    }
    if (!locked && !busy) return;
    uint8_t text[256] = {0}, number[32];
    // The alert is built from pieces. With 2 locked and 1 busy it reads: 3, the plural string, the
    // protected string, the joining word, the busy string and the ending.
    NUM_TO_STRING(int64_t(locked + busy), number);
    append(text, number);
    append(text, reinterpret_cast<const uint8_t *>("\x01 "));
    // The singular goes by the sum of both counts, so one locked and one busy item already take
    // the plural.
    appendItem(text, locked + busy == 1 ? kStrSkippedOne : kStrSkippedMany, true);
    if (locked) appendItem(text, kStrSkippedProtected, true);
    if (busy) {
        if (locked) appendItem(text, kStrSkippedAnd, true);
        appendItem(text, kStrSkippedBusy, true);
    }
    appendItem(text, kStrSkippedEnd, false);
    CP_STDDLG_ALERT(text, 0, 0, 0);
}

/* ---- the Edit commands ------------------------------------------------------------------------- */

int32_t _KELD_GUI_COM_PROJECT_EDIT(E *e, int16_t msg, uint32_t bin, uint32_t binType, uint32_t binAccess)
{
    if (closing(e) || bin == KELD_GUI_COM_PROJECT_NO_BIN || !bin) return 0;
    const bool selection = !selectedRows(e).empty();
    // Kept aside because e cannot be trusted after the question below; the id can still be looked
    // up.
    const uint32_t id = e->id;
    switch (msg) {
    case CP_WM_COPY:
        if (selection) copyToClipboard(e);
        return 1;
    case CP_WM_CUT:
        if (!selection) return 1;
        // Removal follows only a successful copy, so a clipboard failure loses nothing. From a
        // dynamic bin the cut ends as a copy. The arguments 1 and 0 ask for removal, not deletion,
        // and leave media alone.
        if (copyToClipboard(e) && !dynamicBin(binType)) _KELD_GUI_COM_PROJECT_REMOVE_SELECTION(e, bin, 1, 0, binType);
        return 1;
    case CP_WM_PASTE:
        if (dynamicBin(binType)) SYS_BEEP(1);
        else pasteInto(e, bin);
        return 1;
    case CP_WM_CLEAR: {
        if (!selection) return 1;
        uint8_t withMedia = 0;
        const uint32_t answer = _KELD_GUI_COM_PROJECT_REMOVE_ASK(e, binType, binAccess, &withMedia);
        // The element may have been removed while the question was open, so it is found afresh by
        // id before anything more is done with it.
        if (!(e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(id)) || closing(e)) return 1;
        // Answer 1 becomes a nonzero remove and answer 2 becomes zero, which means delete.
        if (answer) _KELD_GUI_COM_PROJECT_REMOVE_SELECTION(e, bin, answer == 1, withMedia, binType);
        listFocus(e);
        return 1;
    }
    case CP_WM_UNDO: SYS_BEEP(1); return 1;
    default: return 0;
    }
}

// Supplies the shown bin's id, type and access from the element. A currentInfo without an id means
// no bin information has arrived, and the command is left unhandled.
int32_t _KELD_GUI_COM_PROJECT_LIST_EDIT(E *e, int16_t msg)
{
    if (closing(e) || !e->rv || !e->currentInfo.id) return 0;
    return _KELD_GUI_COM_PROJECT_EDIT(e, msg, e->currentBin, e->currentInfo.type, e->currentInfo.access);
}

// Builds a mask with one bit per menu command, bit n standing for the command numbered n. Cut and
// paste depend on the bin selected in the tree, the delete command on the rights, and copy on the
// selection alone.
uint32_t _KELD_GUI_COM_PROJECT_CONTEXT_ENABLE(E *e)
{
    if (closing(e) || !e->rv) return 0;
    const bool selection = !selectedRows(e).empty();
    bool plain = false;
    if (auto *tree = static_cast<N_TV *>(e->tree))
        if (N_TV_ITEM *item = N_TV_GET_SELECTED(tree)) {
            // The tree item carries the bin's id as its user word. With no tree, no selected item
            // or an unknown id, plain stays false and cut and paste are off.
            auto at = e->treeBins.find(item->userWord);
            plain = at != e->treeBins.end() && !dynamicBin(at->second.info.type);
        }
    // Until a shown bin is known, both actions count as refused; copy and select-all can still be
    // enabled.
    const uint32_t flags = e->currentInfo.id ? removeFlags(e, e->currentInfo.type, e->currentInfo.access)
                                             : KELD_GUI_COM_PROJECT_RM_NO_REMOVE | KELD_GUI_COM_PROJECT_RM_NO_DELETE;
    uint32_t on = 0;
    if (selection && plain && !(flags & KELD_GUI_COM_PROJECT_RM_NO_REMOVE)) on |= 1u << KELD_GUI_COM_PROJECT_CTX_CUT;
    if (selection) on |= 1u << KELD_GUI_COM_PROJECT_CTX_COPY;
    if (plain && CP_CLIP_HAS_FLAVOR(KELD_GUI_FLAVOR_THINGS)) on |= 1u << KELD_GUI_COM_PROJECT_CTX_PASTE;
    if (selection && !(flags & KELD_GUI_COM_PROJECT_RM_NO_DELETE)) on |= 1u << KELD_GUI_COM_PROJECT_CTX_CLEAR;
    if (e->rv->rowCount) on |= 1u << KELD_GUI_COM_PROJECT_CTX_SELECT_ALL;
    return on;
}

/* ---- the preferences ------------------------------------------------------------------------------ */

namespace {

// Fixed big-endian order makes the stored record independent of the machine that wrote it.
void put32(std::vector<uint8_t> &out, uint32_t v)
{
    uint8_t b[4];
    CORE_PUT_BE32(b, v);
    out.insert(out.end(), b, b + 4);
}

// Writes tag, length and data without padding, so the next entry starts right after. A monitor
// byte of 1 becomes nine bytes: 0 0 0 6, 0 0 0 1, 1.
void entry(std::vector<uint8_t> &out, uint32_t tag, const void *data, uint32_t size)
{
    put32(out, tag);
    put32(out, size);
    const auto *p = static_cast<const uint8_t *>(data);
    out.insert(out.end(), p, p + size);
}

// The sign survives: the bits are stored unsigned, and the reader casts them back to int16_t.
void entry16(std::vector<uint8_t> &out, uint32_t tag, int16_t v)
{
    uint8_t b[2];
    CORE_PUT_BE16(b, uint16_t(v));
    entry(out, tag, b, 2);
}

void entry8(std::vector<uint8_t> &out, uint32_t tag, uint8_t v) { entry(out, tag, &v, 1); }

}  // namespace

// Writes the sort keys first, then one entry for each remaining setting. Without sort keys the
// record is 119 bytes: 72 for the search text, three byte entries of 9 and two divider entries of
// 10. Each sort key adds 16.
std::vector<uint8_t> KELD_GUI_COM_PROJECT_PREFS_RECORD(const KELD_GUI_COM_PROJECT_PREFS &p)
{
    std::vector<uint8_t> out;
    // The order of these entries is the order of the keys; loading adds them back in the same
    // sequence, so it must not change.
    for (const KELD_COM_PROJECT_SORT_KEY &k : p.sort) {
        uint8_t data[kSortEntry] = {0};
        CORE_PUT_BE32(data, k.field);
        data[4] = k.descending ? 1 : 0;
        entry(out, kTagSort, data, kSortEntry);
    }
    uint8_t search[kSearchEntry] = {0};
    // The entry has a fixed size, so the text is cut to 63 characters and the rest of the 64 bytes
    // stay zero.
    const uint8_t n = std::min<uint8_t>(p.search[0], uint8_t(kSearchEntry - 1));
    search[0] = n;
    memcpy(search + 1, p.search + 1, n);
    entry(out, kTagSearch, search, kSearchEntry);
    entry8(out, kTagPlaceholders, p.placeholders ? 1 : 0);
    entry8(out, kTagSubclips, p.subclips ? 1 : 0);
    entry16(out, kTagTreeDivider, p.treeDivider);
    entry16(out, kTagMarkerDivider, p.markerDivider);
    entry8(out, kTagMonitor, p.monitor ? 1 : 0);
    return out;
}

// Returns 1 once there is a record to read, even if it breaks off early; what was read up to then
// is kept. *out is reset first, and its given bits tell a stored zero from a setting that was
// absent.
int32_t KELD_GUI_COM_PROJECT_PREFS_PARSE(const uint8_t *data, uint32_t size, KELD_GUI_COM_PROJECT_PREFS *out)
{
    if (!out) return 0;
    *out = KELD_GUI_COM_PROJECT_PREFS{};
    if (!data || !size) return 0;
    // at never passes size, because a length is checked before it is added; so the unsigned
    // subtraction cannot wrap. Fewer than eight bytes left end the loop.
    for (uint32_t at = 0; size - at >= kEntryHeader;) {
        const uint32_t tag = CORE_GET_BE32(data + at), length = CORE_GET_BE32(data + at + 4);
        at += kEntryHeader;
        // Compared with what is left rather than as at + length, which could wrap for a huge
        // length and slip through.
        if (length > size - at) break;   // an entry running past the record ends the reading
        const uint8_t *d = data + at;
        switch (tag) {
        case kTagSort:
            // Five bytes are enough: the field and the descending byte. The padding written after
            // them is not required, and any nonzero byte is taken as descending.
            if (length >= 5) out->sort.push_back({CORE_GET_BE32(d), uint8_t(d[4] ? 1 : 0)});
            break;
        case kTagPlaceholders:
            if (length >= 1) out->placeholders = d[0], out->given |= KELD_GUI_COM_PROJECT_PREFS_G_PLACEHOLDERS;
            break;
        case kTagSubclips:
            if (length >= 1) out->subclips = d[0], out->given |= KELD_GUI_COM_PROJECT_PREFS_G_SUBCLIPS;
            break;
        case kTagTreeDivider:
            if (length >= 2) out->treeDivider = int16_t(CORE_GET_BE16(d)), out->given |= KELD_GUI_COM_PROJECT_PREFS_G_TREE;
            break;
        case kTagMarkerDivider:
            if (length >= 2)
                out->markerDivider = int16_t(CORE_GET_BE16(d)), out->given |= KELD_GUI_COM_PROJECT_PREFS_G_MARKER;
            break;
        case kTagMonitor:
            if (length >= 1) out->monitor = d[0], out->given |= KELD_GUI_COM_PROJECT_PREFS_G_MONITOR;
            break;
        default: break;   // the search text and other tags are not read back
        }
        // Moves on by the stored length, not by the bytes used, so longer entries and unknown tags
        // are stepped over whole.
        at += length;
    }
    return 1;
}

void _KELD_GUI_COM_PROJECT_PREFS_SAVE(E *e)
{
    // Saving before the load has run would overwrite the user's record with the element's starting
    // values, and saving during a load would store a half-applied state. The pop-up form keeps no
    // preferences.
    if (closing(e) || e->prefsPending || e->flags[KELD_GUI_COM_PROJECT_B_PREFS_LOADING] || !e->rv ||
        (e->options & KELD_GUI_COM_PROJECT_O_POPUP))
        return;
    KELD_GUI_COM_PROJECT_PREFS p{};
    uint32_t count = 0;
    // The list is handed over to this function, which copies it into p and then frees it.
    KELD_COM_PROJECT_SORT_KEY *keys = KELD_COM_PROJECT_SORT_GET_LIST(e->object, &count);
    if (keys) {
        p.sort.assign(keys, keys + count);
        MEM_DISPOSE_PTR(&keys);
    }
    if (CPWIND *w = e->toolbarWindow) {
        if (N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_COM_PROJECT_T_SEARCH)))
            N_TN_GETTEXTMAX(tn, p.search, kSearchEntry - 1);
        p.placeholders = CP_ELEMENT_GETVAL(w, KELD_GUI_COM_PROJECT_T_PLACEHOLDERS) ? 1 : 0;
        p.subclips = CP_ELEMENT_GETVAL(w, KELD_GUI_COM_PROJECT_T_SUBCLIPS) ? 1 : 0;
    } else {
        // Without a toolbar there are no boxes to ask, so both are saved as on, which on loading
        // adds no filter.
        p.placeholders = p.subclips = 1;
    }
    p.treeDivider = e->treeDivider;
    p.markerDivider = e->markerDivider;
    p.monitor = (e->options & KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN) ? 1 : 0;
    const std::vector<uint8_t> record = KELD_GUI_COM_PROJECT_PREFS_RECORD(p);
    KELDCLM_SAVE_PREFERENCE(e->client, KELD_GUI_COM_PROJECT_PREFS_KEY, uint32_t(record.size()), record.data());
}

// Does its work once per element: prefsPending is cleared before anything is read, so further
// calls return at once and _KELD_GUI_COM_PROJECT_PREFS_SAVE is allowed from then on.
void _KELD_GUI_COM_PROJECT_PREFS_LOAD(E *e)
{
    if (closing(e) || !e->prefsPending || !e->rv || (e->options & KELD_GUI_COM_PROJECT_O_POPUP)) return;
    e->prefsPending = 0;
    const uint32_t size = KELDCLM_PREFERENCE_SIZE(e->client, KELD_GUI_COM_PROJECT_PREFS_KEY);
    const uint8_t *data = size ? KELDCLM_READ_PREFERENCE(e->client, KELD_GUI_COM_PROJECT_PREFS_KEY, 0) : nullptr;
    KELD_GUI_COM_PROJECT_PREFS p{};
    // Works on a copy, so nothing below depends on the client's buffer staying as it is. A missing
    // record gives an empty copy.
    const std::vector<uint8_t> copy = data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    // Finds the column by its slot number, since its position may differ, and replaces the old
    // mark bits while leaving the rest of the word alone.
    auto markColumn = [&](uint16_t column, uint16_t mark) {
        for (uint16_t i = 0; i < e->rv->columnCount; i++) {
            N_RV_SLOT &s = e->rv->slots[i];
            if (N_RV_SLOT_NUMBER(s) == column) s.column = uint16_t((s.column & ~kSortMarkBits) | mark);
        }
    };
    // Without a stored record the list is sorted by name, ascending, with the mark on column 1,
    // and the layout stays as it is.
    if (copy.empty()) {
        KELD_COM_PROJECT_SORT_ADD(e->object, KELD_ITEM_F_NAME, 0);
        markColumn(1, kSortMarkAscending);
        if (KELD_COM_PROJECT_ITEM_COUNT(e->object, 0) > 0) KELD_COM_PROJECT_SORT_APPLY(e->object);
        return;
    }
    KELD_GUI_COM_PROJECT_PREFS_PARSE(copy.data(), uint32_t(copy.size()), &p);
    // Keeps _KELD_GUI_COM_PROJECT_PREFS_SAVE from writing while the settings are being put in
    // place; it has to be cleared again on every way out below.
    e->flags[KELD_GUI_COM_PROJECT_B_PREFS_LOADING] = 1;
    // Old marks are wiped from all columns first, because markColumn touches only the columns that
    // the record names.
    for (uint16_t i = 0; i < e->rv->columnCount; i++) e->rv->slots[i].column &= uint16_t(~kSortMarkBits);
    KELD_COM_PROJECT_SORT_REMOVE(e->object, 0, 1);
    for (const KELD_COM_PROJECT_SORT_KEY &k : p.sort)
        for (const auto &c : kSortColumns)
            if (c.field == k.field) {
                KELD_COM_PROJECT_SORT_ADD(e->object, k.field, k.descending);
                markColumn(c.column, k.descending ? kSortMarkDescending : kSortMarkAscending);
            }
    bool filtered = false, resized = false;
    if (CPWIND *w = e->toolbarWindow) {
        const struct {
            uint32_t given;
            uint8_t value;
            uint16_t box;
            uint32_t field;
        } boxes[] = {{KELD_GUI_COM_PROJECT_PREFS_G_PLACEHOLDERS, p.placeholders, KELD_GUI_COM_PROJECT_T_PLACEHOLDERS,
                      KELD_ITEM_F_PLACEHOLDER},
                     {KELD_GUI_COM_PROJECT_PREFS_G_SUBCLIPS, p.subclips, KELD_GUI_COM_PROJECT_T_SUBCLIPS,
                      KELD_ITEM_F_SUBCLIP}};
        for (const auto &b : boxes) {
            // A box whose tag was absent keeps the state it has, and no filter is added for it.
            if (!(p.given & b.given)) continue;
            CP_ELEMENT_SETVAL(w, b.box, b.value ? 1 : 0);
            // An unticked box means "hide these": the filter lets through items whose field equals
            // 0. A ticked box needs no filter.
            if (!b.value) {
                const uint8_t zero = 0;
                KELD_COM_PROJECT_FILTER_ADD(e->object, b.field, KELD_FILTER_EQUAL, &zero, nullptr);
                filtered = true;
            }
        }
    }
    if ((p.given & KELD_GUI_COM_PROJECT_PREFS_G_TREE) && (e->options & KELD_GUI_COM_PROJECT_O_TREE)) {
        int16_t v = p.treeDivider;
        // A stored height between zero and the minimum is raised to the minimum; zero itself is
        // kept as it is.
        if (v > 0 && v < KELD_GUI_COM_PROJECT_MIN_EXTENT) v = KELD_GUI_COM_PROJECT_MIN_EXTENT;
        resized |= v != e->treeDivider;
        e->treeDivider = v;
    }
    if ((p.given & KELD_GUI_COM_PROJECT_PREFS_G_MARKER) && (e->options & KELD_GUI_COM_PROJECT_O_MARKER)) {
        int16_t v = p.markerDivider;
        if (v > 0 && v < KELD_GUI_COM_PROJECT_MARKER_MIN) v = KELD_GUI_COM_PROJECT_MARKER_MIN;
        // Showing or hiding goes through the property, which sets the divider to 0 or at least the
        // minimum. The stored height is put in afterwards; the other way round, hiding and showing
        // would work from a value already changed.
        if ((v != 0) != (e->markerDivider != 0)) {
            const uint8_t shown = v != 0;
            KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(e, KELD_GUI_COM_PROJECT_P_MARKER, &shown);
        }
        resized |= v != e->markerDivider;
        e->markerDivider = v;
    }
    if ((p.given & KELD_GUI_COM_PROJECT_PREFS_G_MONITOR) && (e->options & KELD_GUI_COM_PROJECT_O_MONITOR)) {
        const uint8_t shown = p.monitor ? 1 : 0;
        const uint8_t now = (e->options & KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN) ? 1 : 0;
        // Set only on a real change, since the property may have to act on a live monitor and lay
        // out the pane.
        if (shown != now) {
            KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(e, KELD_GUI_COM_PROJECT_P_MONITOR, &shown);
            resized = true;
        }
    }
    // Filters and sorting are applied once, after all of them are set, and the filter goes first
    // so that sorting runs on the filtered list.
    if (filtered) KELD_COM_PROJECT_FILTER_APPLY(e->object);
    if (KELD_COM_PROJECT_ITEM_COUNT(e->object, 0) > 0) KELD_COM_PROJECT_SORT_APPLY(e->object);
    e->flags[KELD_GUI_COM_PROJECT_B_PREFS_LOADING] = 0;
    // One layout at the end covers every divider changed above; it runs after the loading flag is
    // cleared.
    if (resized) _KELD_GUI_COM_PROJECT_PANE_LAYOUT(e);
}
