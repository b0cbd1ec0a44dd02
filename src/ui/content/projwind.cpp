/*
 * projwind.cpp -- the project window and the channel text (projwind.h).
 */
#include "ui/content/projwind.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "app/acmrec.h"
#include "content/binlist.h"
#include "content/project.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/content/guicodes.h"
#include "ui/content/projelem.h"

namespace {

// Runs a document window around one project element, and also turns a project item's channel into
// text or edits it in a dialog. A heap record travels as the window's user data: windowHook
// completes it on init and frees it on the killed message. In between, the element reports names
// to ownerHook, which builds the title. The window's modified flag decides at close whether the
// first bin shown is deleted, so saving has to clear it before the window is killed. The channel
// dialog keeps its state on the caller's stack and writes the channel only on OK.
constexpr uint32_t kAlwaysOptions = KELD_GUI_COM_PROJECT_O_FOOTER;
constexpr uint16_t kListWidth = 150, kListHeight = 120, kTreeWidth = 300, kTreeHeight = 240;
constexpr uint16_t kToolbarWidth = 532, kToolbar = 78, kToolbarTall = 158, kMonitorWithToolbar = 714,
                   kMonitorAlone = 182, kFormExtra = 264;
constexpr const char *kWhere = "[PROJECT WINDOW]";
// Length-prefixed like all strings here: the first byte counts the characters after it.
const uint8_t kColon[] = "\x02: ", kSlash[] = "\x03 / ";

// The length byte of to grows with each character, so a full string silently drops the rest. With
// 62 characters present and max 63, kSlash adds only its first space. The buffer needs max + 1
// bytes.
void append(uint8_t *to, const uint8_t *s, uint32_t max)
{
    for (uint32_t i = 1; i <= s[0] && to[0] < max; i++) to[++to[0]] = s[i];
}

bool dirty(const CPWIND *w) { return (w->flags & CP_WIND_F_MODIFIED) != 0; }

void setTitle(CPWIND *w, const uint8_t *title)
{
    // The property call gets a writable copy; 255 characters and the length byte just fill it.
    uint8_t t[256];
    memcpy(t, title, size_t(title[0]) + 1);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, t);
}

uint32_t ownerHook(KELD_GUI_COM_PROJECT_ELEMENT *, uint32_t message, void *data, void *extra, uintptr_t refcon)
{
    auto *r = reinterpret_cast<KELD_GUI_COM_PROJECT_WIND *>(refcon);
    // The record's window is null before init and again from the start of killing, so reports at
    // those times change nothing.
    if (!r || !r->window) return 0;
    if (message == KELD_GUI_COM_PROJECT_OWNER_INFO) {
        const auto *info = static_cast<const KELD_COM_PROJECT_INFO *>(data);
        const auto *bin = static_cast<const KELD_COM_BIN_INFO *>(extra);
        // Later bins do not replace the first one, because deleteOwnBin may only touch the bin the
        // window began with.
        if (bin && !r->openedBin) r->openedBin = bin->id;
        // A title by the bin alone has nothing to show yet, so the one set on init stays.
        if ((r->options & KELD_GUI_COM_PROJECT_WIND_O_BIN) && !bin) return 0;
        uint8_t title[256];
        KELD_GUI_COM_PROJECT_WIND_TITLE(r->options, info ? info->name : nullptr, bin ? bin->name : nullptr, title);
        setTitle(r->window, title);
    } else if (message == KELD_GUI_COM_PROJECT_OWNER_LOADED && data && *static_cast<uint8_t *>(data) && extra) {
        setTitle(r->window, static_cast<const uint8_t *>(extra));
    }
    return 0;
}

// The bin the window was opened for, deleted when it still belongs to
// this station's client; another bin or another client's is kept.
void deleteOwnBin(KELD_GUI_COM_PROJECT_WIND *r)
{
    KELD_GUI_COM_PROJECT_ELEMENT *e = r->element;
    KELD_COM_BIN_INFO info{};
    if (!e || !r->openedBin || !r->client || !KELD_COM_PROJECT_BIN_GET_INFO(e->object, r->openedBin, &info)) return;
    // An owner of 0 matches nobody, not even a client whose id is 0. A saved bin has no owner and
    // is therefore kept here too.
    if (!info.owner || info.owner != r->client->clientId) return;
    if (!KELD_COM_PROJECT_BIN_DELETE(e->object, r->openedBin, 0))
        CP_CORE_ERRORC("The window's bin cannot be deleted", -1, kWhere);
}

void save(KELD_GUI_COM_PROJECT_WIND *r)
{
    // With the flag cleared, the kill that follows later skips deleteOwnBin.
    r->window->flags &= ~CP_WIND_F_MODIFIED;
    KELD_GUI_COM_PROJECT_ELEMENT_KEEP_BIN(r->element);
}

void fitElement(KELD_GUI_COM_PROJECT_WIND *r, uint16_t width, uint16_t height)
{
    CP_RECT host{};
    if (!r->element || !CP_ELEMENT_GETPOS(r->window, 1, &host)) return;
    // Width and height serve as the right and bottom edges, not as distances from left and top:
    // with left 10 and width 532 the right edge is 532. The maximum keeps the rectangle from
    // turning inside out in a tiny window.
    host.right = int16_t(std::max<int32_t>(host.left, width));
    host.bottom = int16_t(std::max<int32_t>(host.top, height));
    CP_ELEMENT_SETPOS_EXTENDED(r->window, 1, &host, 0);
    // The element is laid out in the same rectangle its host was just given, so the two must
    // change together.
    KELD_GUI_COM_PROJECT_ELEMENT_RESIZE(r->element, &host);
}

// Raises the proposed size in place to the minimum and fits the element to the result. It is
// installed on init and also called directly after a view change.
uint32_t sizeHook(CPWIND *w, uint16_t *width, uint16_t *height)
{
    KELD_GUI_COM_PROJECT_WIND *r = _KELD_GUI_COM_PROJECT_WIND_OF(w);
    if (!r || !width || !height) return 0;
    uint16_t minW = 0, minH = 0;
    // The element's own option word counts once it exists, since the parts shown can change after
    // opening; the opening word serves until then.
    KELD_GUI_COM_PROJECT_WIND_MIN_SIZE(r->element ? r->element->options : r->options, &minW, &minH);
    *width = std::max(*width, minW);
    *height = std::max(*height, minH);
    fitElement(r, *width, *height);
    return 1;
}

uint32_t windowHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *user)
{
    auto *r = static_cast<KELD_GUI_COM_PROJECT_WIND *>(user);
    if (!r) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT: {
        // This comes before the element is added, because ownerHook ignores every report while the
        // window is null.
        r->window = w;
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLASS, KELD_GUI_CLASS_PROJECT, nullptr);
        uint8_t title[256];
        // A title from the string list stands until the element reports its project or bin.
        GET_IND_STRING(title, KELD_GUI_COM_PROJECT_STR,
                       (r->options & KELD_GUI_COM_PROJECT_WIND_O_BIN) ? KELD_GUI_COM_PROJECT_STR_WIND_BIN
                                                                      : KELD_GUI_COM_PROJECT_STR_WIND_EMPTY);
        setTitle(w, title);
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(sizeHook));
        r->element = KELD_GUI_COM_PROJECT_ELEMENT_ADD(w, 1, r->project, r->client, r->options, ownerHook,
                                                      reinterpret_cast<uintptr_t>(r));
        // Answering 1 refuses the window when its element could not be made.
        return r->element ? 0 : 1;
    }
    case CP_WM_CLOSE: CP_WIND_KILL(w); return 1;
    case CP_WM_KILLBEGIN:
        // The bin is deleted before the element is removed, because deleteOwnBin reaches the
        // project through the element.
        if (dirty(w)) deleteOwnBin(r);
        KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&r->element);
        // Any report still arriving from here on is dropped by ownerHook.
        r->window = nullptr;
        break;
    case CP_WM_KILLED:
        // Cleared before the record is freed, so that _KELD_GUI_COM_PROJECT_WIND_OF gives null and
        // not a dangling pointer. The standard handling below uses only the window.
        w->userData = nullptr;
        delete r;
        return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    case CP_WM_SAVE: save(r); return 1;
    default:
        if (msg == int16_t(KELD_APPL_WM_VIEW_SETUP)) {
            KELD_GUI_COM_PROJECT_MENU_VIEW_SETUP(r->element);
            return 1;
        }
        if (msg == int16_t(KELD_APPL_WM_VIEW_CHOSEN)) {
            if (!KELD_GUI_COM_PROJECT_MENU_VIEW_HANDLE(r->element, uint32_t(b))) return 0;
            uint16_t width = 0, height = 0;
            CP_VIEW_GET_SIZE(w->view, &width, &height);
            // The chosen view may need more room. The present size goes through sizeHook, which
            // can enlarge it but never shrinks it.
            if (sizeHook(w, &width, &height)) CP_VIEW_SET_SIZE(w->view, int16_t(width), int16_t(height), 1);
            return 1;
        }
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

}  // namespace

CPWIND *KELD_GUI_COM_PROJECT_WIND_NEW(uint32_t project, KELDACM_CLIENT_INFO *client, uint32_t options)
{
    if (!client) return nullptr;
    // The braces zero the record, so window, element and openedBin start as none.
    auto *r = new (std::nothrow) KELD_GUI_COM_PROJECT_WIND{};
    if (!r) return nullptr;
    r->client = client;
    r->options = options | kAlwaysOptions;
    r->project = project;
    // From here the record belongs to the window: windowHook receives it as user and deletes it on
    // the killed message, never the caller.
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(KELD_GUI_COM_PROJECT_WIND_DLOG), KELD_GUI_COM_PROJECT_WIND_KIND, windowHook, r,
                                0, nullptr, KELD_GUI_CLASS_PROJECT);
    if (!w) {
        // A refused init killed the window and with it the record.
        CP_CORE_ERRORC("The project window cannot be made", -1, kWhere);
        return nullptr;
    }
    CP_WIND_SHOW(w);
    return w;
}

// The hook identifies the window, since the user data of any other window would be misread as this
// record.
KELD_GUI_COM_PROJECT_WIND *_KELD_GUI_COM_PROJECT_WIND_OF(CPWIND *w)
{
    // The element's pane container keeps the window's own hook as the saved one.
    if (!w || !CP_WIND_EXISTS(w) || (w->hook != windowHook && w->savedHook != windowHook)) return nullptr;
    return static_cast<KELD_GUI_COM_PROJECT_WIND *>(w->userData);
}

// The top strip sits above the list, so heights add up while the wider of the two sets the width.
// Toolbar with a shown monitor and no tree gives 714 wide and 158 + 120 = 278 high.
void KELD_GUI_COM_PROJECT_WIND_MIN_SIZE(uint32_t o, uint16_t *width, uint16_t *height)
{
    uint16_t listW = kListWidth, listH = kListHeight;
    // A tree above the list makes the lower part taller (240), a tree beside it makes it wider
    // (300).
    if (o & KELD_GUI_COM_PROJECT_O_TREE) {
        if (o & KELD_GUI_COM_PROJECT_O_TREE_ABOVE) listH = kTreeHeight;
        else listW = kTreeWidth;
    }
    uint16_t topW = 0, topH = 0;
    const bool toolbar = o & KELD_GUI_COM_PROJECT_O_TOOLBAR;
    if (toolbar) {
        topW = kToolbarWidth;
        topH = (o & KELD_GUI_COM_PROJECT_O_FINDER) ? kToolbarTall : kToolbar;
    }
    // The monitor claims the tall strip even while hidden, but its width only when shown. It
    // replaces the strip's width, so it has to come before the form, which adds to it.
    if (o & KELD_GUI_COM_PROJECT_O_MONITOR) {
        topH = std::max(topH, kToolbarTall);
        if (o & KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN) topW = toolbar ? kMonitorWithToolbar : kMonitorAlone;
    }
    if (o & KELD_GUI_COM_PROJECT_O_FORM) {
        topH = std::max(topH, kToolbarTall);
        // Toolbar and shown form without a monitor give 532 + 264 = 796.
        if (o & KELD_GUI_COM_PROJECT_O_FORM_SHOWN) topW = uint16_t(topW + kFormExtra);
    }
    *width = std::max(listW, topW);
    *height = uint16_t(topH + listH);
}

void KELD_GUI_COM_PROJECT_WIND_TITLE(uint32_t options, const uint8_t *project, const uint8_t *bin, uint8_t *out)
{
    const uint8_t empty[1] = {0};
    const bool binOnly = options & KELD_GUI_COM_PROJECT_WIND_O_BIN;
    GET_IND_STRING(out, KELD_GUI_COM_PROJECT_STR,
                   binOnly ? KELD_GUI_COM_PROJECT_STR_WIND_BIN : KELD_GUI_COM_PROJECT_STR_WIND_PROJECT);
    // append only stops growth at the limit and never shortens, so a longer list string is cut
    // first.
    out[0] = uint8_t(std::min<uint32_t>(out[0], KELD_GUI_COM_PROJECT_WIND_TITLE_MAX));
    append(out, kColon, KELD_GUI_COM_PROJECT_WIND_TITLE_MAX);
    if (binOnly) {
        append(out, bin ? bin : empty, KELD_GUI_COM_PROJECT_WIND_TITLE_MAX);
        return;
    }
    append(out, project ? project : empty, KELD_GUI_COM_PROJECT_WIND_TITLE_MAX);
    // Project "News" with bin "Cuts" ends in ": News / Cuts"; without a bin the slash is left out
    // too.
    if (!bin) return;
    append(out, kSlash, KELD_GUI_COM_PROJECT_WIND_TITLE_MAX);
    append(out, bin, KELD_GUI_COM_PROJECT_WIND_TITLE_MAX);
}

void KELD_GUI_COM_PROJECT_ITEM_CHAN_TO_STRING(uint32_t channel, uint8_t *out)
{
    out[0] = 0;
    if (!channel) return;
    std::string s;
    if (channel > 32) {
        // Only the low byte is used, so 65 gives 'A' with its apostrophes.
        s = std::string("'") + char(channel & 0xFF) + "'";
    } else {
        const uint32_t ones = channel % 10, tens = channel % 100 / 10;
        // The tens are tested first to catch the teens: 12 has tens 1 and gives 12th, while 22 has
        // tens 2 and ones 2 and gives 22nd.
        const char *suffix = tens == 1 || ones > 3 || ones == 0 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : "rd";
        s = std::to_string(channel) + suffix;
    }
    // 15 characters and the length byte fill the caller's 16 bytes.
    STR_SET_TEXT(out, s, 15);
}

/* ---- the channel dialog ---------------------------------------------------------------------- */

namespace {

constexpr uint32_t kChannelDialogKind = 16;
constexpr uint32_t kLetters = 32;   // channels above are characters
// The literal is split because a hex escape takes every hex digit after it: joined, the C of
// Channel would make the single byte 0x7C.
const uint8_t kChannelTitle[] = "\x07" "Channel";

struct ChannelDialog {
    uint32_t *channel;
    N_TN number, letter;
};

// Sets both radios and both fields in one go, so exactly one kind is chosen and only its field is
// enabled.
void chooseKind(CPWIND *w, bool letter)
{
    CP_ELEMENT_SETVAL(w, KELD_GUI_COM_PROJECT_CHAN_NUMBER, letter ? 0 : 1);
    CP_ELEMENT_SETVAL(w, KELD_GUI_COM_PROJECT_CHAN_LETTER, letter ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, KELD_GUI_COM_PROJECT_CHAN_NUMBER_FIELD, letter ? 0 : 1);
    CP_ELEMENT_SETSTATE(w, KELD_GUI_COM_PROJECT_CHAN_LETTER_FIELD, letter ? 1 : 0);
}

void channelOpening(CPWIND *w, ChannelDialog *d)
{
    const uint8_t empty[1] = {0};
    // The number's range starts at 0, so an item can be given no channel.
    if (!N_TN_INIT(&d->number, w, KELD_GUI_COM_PROJECT_CHAN_NUMBER_FIELD, empty, N_TN_K_INT, 0, nullptr, nullptr, 0, 0,
                   kLetters) ||
        !N_TN_INIT(&d->letter, w, KELD_GUI_COM_PROJECT_CHAN_LETTER_FIELD, empty, N_TN_K_TEXT, 0, nullptr, nullptr, 0, 0, 1)) {
        CP_CORE_ERRORC("The channel dialog's fields cannot be made", -108, kWhere);
        return;
    }
    CP_ELEMENT_SET_PROPERTY(w, KELD_GUI_COM_PROJECT_CHAN_TITLE, CP_ELEMENT_P_TITLE, const_cast<uint8_t *>(kChannelTitle));
    const uint32_t c = *d->channel;
    const bool letter = c > kLetters;
    if (letter) {
        const uint8_t t[2] = {1, uint8_t(c & 0xFF)};
        N_TN_SETTEXT(&d->letter, t);
    } else {
        N_TN_SETVAL(&d->number, double(c));
    }
    // Comes after the values are set, so the choice follows the stored channel whatever messages
    // setting them raised.
    chooseKind(w, letter);
    for (uint16_t i : {KELD_GUI_COM_PROJECT_CHAN_NUMBER, KELD_GUI_COM_PROJECT_CHAN_NUMBER_FIELD,
                       KELD_GUI_COM_PROJECT_CHAN_LETTER, KELD_GUI_COM_PROJECT_CHAN_LETTER_FIELD})
        CP_WIND_ADD_FOCUS(w, i);
}

void channelAccept(CPWIND *w, ChannelDialog *d)
{
    if (CP_ELEMENT_GETVAL(w, KELD_GUI_COM_PROJECT_CHAN_LETTER)) {
        uint8_t t[256] = {0};
        N_TN_GETTEXT(&d->letter, t);
        *d->channel = t[0] == 1 ? t[1] : 0;
    } else {
        // The typed text is turned into the value first, as the next line reads that value.
        // Clamping is done on the double, because converting a negative or huge double to an
        // unsigned integer is undefined: -3 gives 0 and 40 gives 32.
        _N_TN_TEXTTOVAL(&d->number);
        *d->channel = uint32_t(std::clamp(d->number.value, 0.0, double(kLetters)));
    }
    CP_DLG_DONE(w, 1);
}

}  // namespace

uint32_t _KELD_GUI_COM_PROJECT_CHAN_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                uintptr_t b, void *user)
{
    auto *d = static_cast<ChannelDialog *>(user);
    if (!d) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: channelOpening(w, d); break;
    case CP_WM_HIT:
        switch (index) {
        case KELD_GUI_COM_PROJECT_CHAN_OK: channelAccept(w, d); return 1;
        case KELD_GUI_COM_PROJECT_CHAN_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case KELD_GUI_COM_PROJECT_CHAN_NUMBER:
        case KELD_GUI_COM_PROJECT_CHAN_LETTER: chooseKind(w, index == KELD_GUI_COM_PROJECT_CHAN_LETTER); return 1;
        default: break;
        }
        break;
    case CP_WM_VALUE:
        // Typing into a field chooses its kind.
        if (a && (index == KELD_GUI_COM_PROJECT_CHAN_NUMBER_FIELD || index == KELD_GUI_COM_PROJECT_CHAN_LETTER_FIELD))
            chooseKind(w, index == KELD_GUI_COM_PROJECT_CHAN_LETTER_FIELD);
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t KELD_GUI_COM_PROJECT_ITEM_CHAN_EDIT(uint32_t *channel)
{
    if (!channel) return 0;
    // The dialog holds the caller's pointer itself, not a copy, and channelAccept alone writes
    // through it.
    ChannelDialog d{channel, {}, {}};
    return CP_DLG_DO(KELD_GUI_COM_PROJECT_CHAN_DLOG, kChannelDialogKind, _KELD_GUI_COM_PROJECT_CHAN_DIALOG_HOOK, &d) == 1
               ? 1
               : 0;
}
