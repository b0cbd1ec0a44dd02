/*
 * hostsel.cpp -- the address pane and the host-selection dialog.
 */
#include "commui/hostsel.h"

#include <cstring>
#include <string>

#include "commui/conndlg.h"
#include "comm/dnr.h"
#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/strings.h"
#include "gui/ctxmenu.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"

namespace {
// Pop-up items and pane ids of the transport kinds.
enum : uint16_t { kItemNone = 1, kItemTcp = 2, kItemSerial = 3, kItemAppleTalk = 4 };
// Item numbers start again at 1 in each pane: kMainKind, kTcpHost and kSerPort are all 1. Which
// one is meant depends on the window passed along.
enum : uint16_t { kMainKind = 1, kMainInner = 2 };
// The three extra fields must stay consecutive and in this order, since loops compute kTcpExtra1 +
// i and the hook tests them as a range.
enum : uint16_t { kTcpHost = 1, kTcpPort, kTcpResult, kTcpKeep, kTcpExtra1, kTcpExtra2, kTcpExtra3 };
enum : uint16_t { kSerPort = 1, kSerConnection = 2, kSerChoose = 4 };
enum : uint16_t { kHostOK = 1, kHostCancel = 2, kHostGroup = 3, kHostPane = 4 };
// kStrExtra1 and kStrPaneNone are the first of a run: the code also uses the two entries after
// each, 18 and 19, and 23 and 24.
enum : int16_t {
    kStrHost = 3, kStrPort = 4, kStrSerPort = 8, kStrSerChoose = 9, kStrSerConnection = 10,   // list 4550
    kStrNoTransport = 16, kStrExtra1 = 17, kStrAskDelete = 20, kStrAddToBook = 21, kStrPaneNone = 22,   // list 4560
};
constexpr uint32_t kBookFirstItem = 3;   // item 1 adds, item 2 is the separator
constexpr double kPortMin = 1, kPortMax = 65534;

// The result serves both as the pop-up's value and as the id of the pane to show, so the two
// numberings must stay equal. An unknown kind shows the pane for no transport.
uint16_t itemOfKind(uint16_t kind)
{
    switch (kind) {
    case CLS_ADR_KIND_TCPIP: return kItemTcp;
    case CLS_ADR_KIND_SERIAL: return kItemSerial;
    case CLS_ADR_KIND_APPLETALK: return kItemAppleTalk;
    default: return kItemNone;
    }
}
uint16_t kindOfItem(uint16_t item)
{
    switch (item) {
    case kItemTcp: return CLS_ADR_KIND_TCPIP;
    case kItemSerial: return CLS_ADR_KIND_SERIAL;
    case kItemAppleTalk: return CLS_ADR_KIND_APPLETALK;
    default: return CLS_ADR_KIND_NONE;
    }
}

// Null for a missing window or item, which setField and getField take as nothing to do.
N_TN *fieldOf(CPWIND *w, uint16_t index) { return w ? N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)) : nullptr; }

void setField(CPWIND *w, uint16_t index, const uint8_t *text)
{
    if (N_TN *f = fieldOf(w, index)) N_TN_SETTEXT(f, text);
}
// The text is a Pascal string, so the buffer needs max + 1 bytes. It is emptied first and thus
// valid even without the field, and the last line holds its length byte to max.
void getField(CPWIND *w, uint16_t index, uint8_t *text, uint32_t max)
{
    text[0] = 0;
    if (N_TN *f = fieldOf(w, index)) N_TN_GETTEXTMAX(f, text, int32_t(max));
    if (text[0] > max) text[0] = uint8_t(max);
}

uint32_t bookCount(const CLS_GUI_ADDRESS_PANE *p) { return MEM_DB_OBJCOUNT(p->book, sizeof(CLS_ADR)); }
// No range check here; callers compare with bookCount first. The pointer should not be kept across
// an addition or deletion, which are given the address of p->book and may replace the block.
CLS_ADR *bookEntry(CLS_GUI_ADDRESS_PANE *p, uint32_t i) { return static_cast<CLS_ADR *>(p->book) + i; }

// Shows the pane of the working copy's kind; a pane of the same kind is
// taken down first so that it shows the record afresh.
void showKindPane(CLS_GUI_ADDRESS_PANE *p, bool fresh)
{
    const uint16_t item = itemOfKind(p->adr->kind);
    if (p->kind) N_PU_SETVAL(p->kind, item);
    if (fresh) CP_PANE_SELECT(p->inner, 0, 0);
    CP_PANE_SELECT(p->inner, item, 0);
}

// Runs when the outer pane is built. It loads the address book, which mainKilled writes back and
// frees, then makes the inner pane whose content follows the chosen kind.
void mainInit(CPWIND *w, CLS_GUI_ADDRESS_PANE *p)
{
    p->window = w;
    p->kind = N_PU_INIT(nullptr, CLS_KIND_MENU, w, kMainKind, 0);
    p->book = CLS_FAV_READ();
    // No AppleTalk on this system: such an address becomes a TCP/IP one.
    if (p->adr->kind == CLS_ADR_KIND_APPLETALK) p->adr->kind = CLS_ADR_KIND_TCPIP;
    if (p->kind) CP_MENU_SET_ITEM_ENABLE(N_PU_GET_MENU(p->kind), kItemAppleTalk, 0);
    p->inner = CP_PANE_NEW(w, kMainInner, nullptr, CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS | CP_PANE_O_NOFRAME);
    if (p->inner) {
        // The pane ids are the pop-up's item numbers. All three hooks receive the same record, so
        // they edit one working address.
        CP_PANE_ADD(p->inner, GETRESSTR(CLS_SERVER_STRINGS, kStrPaneNone), kItemNone, CLS_PANE_DITL_NONE, 0,
                    _CLS_GUI_ADDRESS_PANE_DUM_HOOK, p);
        CP_PANE_ADD(p->inner, GETRESSTR(CLS_SERVER_STRINGS, kStrPaneNone + 1), kItemTcp, CLS_PANE_DITL_TCP, 0,
                    _CLS_GUI_ADDRESS_PANE_TCP_HOOK, p);
        CP_PANE_ADD(p->inner, GETRESSTR(CLS_SERVER_STRINGS, kStrPaneNone + 2), kItemSerial, CLS_PANE_DITL_SERIAL, 0,
                    _CLS_GUI_ADDRESS_PANE_SER_HOOK, p);
    }
    // No inner pane is selected yet, so there is nothing to take down first.
    showKindPane(p, false);
    CP_CTXM_REGISTER_BY_WIND(w, 0, CLS_BOOK_MENU);
}

// The menu is rebuilt for each offer and so follows additions and deletions. Entry i of the book
// becomes item i + 3, the numbering chooseFromBook relies on; without a book only the add item is
// there.
void offerBook(CLS_GUI_ADDRESS_PANE *p, CPMENU *menu)
{
    if (!menu) return;
    CP_MENU_DEL_ITEMS(menu);
    CP_MENU_APPEND_ITEM(menu, GETRESSTR(CLS_SERVER_STRINGS, kStrAddToBook), 0, 0);
    if (!p->book) return;
    static const uint8_t kSeparator[] = "\x01-";
    CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
    for (uint32_t i = 0; i < bookCount(p); i++) {
        uint8_t text[256];
        CLS_ADR_TO_STRING(bookEntry(p, i), text);
        CP_MENU_APPEND_ITEM(menu, text, 0, 0);
    }
}

void chooseFromBook(CLS_GUI_ADDRESS_PANE *p, int16_t item)
{
    if (item == 1) {   // the working address joins the book
        // The new last record is filled only if the book could grow. With two entries before, the
        // count is now 3 and the address goes to index 2. Duplicates are not looked for.
        if (MEM_DB_ADD_AT_END(&p->book, sizeof(CLS_ADR), MEM_F_ALLOC))
            *bookEntry(p, bookCount(p) - 1) = *p->adr;
        return;
    }
    // Turns away the separator and anything below it before the unsigned subtraction, which would
    // wrap round to a huge number.
    if (item < int16_t(kBookFirstItem)) return;
    // Item 5 is entry 2, for example.
    const uint32_t n = uint32_t(item) - kBookFirstItem;
    if (n >= bookCount(p)) return;
    // With the command key held the entry is deleted after a question instead of chosen; the
    // working address stays as it is.
    if (CP_CORE_GET_MODKEYS() & CP_MODKEY_CMD) {
        if (CP_STDDLG_ASK_QUESTION(GETRESSTR(CLS_SERVER_STRINGS, kStrAskDelete), 0, 0))
            MEM_DB_DELETE_BY_INDEX(&p->book, sizeof(CLS_ADR), n);
        return;
    }
    CP_PANE_SELECT(p->inner, 0, 0);   // the current pane has written its fields
    *p->adr = *bookEntry(p, n);
    // The old pane is already gone, so the pane selected here is built anew and its fields are
    // filled from the chosen record.
    showKindPane(p, false);
}

// The book must be written before its memory is released. The pane record itself stays allocated,
// as CLS_GUI_ADDRESS_PANE_REMOVE still needs it after the panes are gone.
void mainKilled(CPWIND *w, CLS_GUI_ADDRESS_PANE *p)
{
    CP_CTXM_UNREGISTER_BY_WIND(w, 0);
    CLS_FAV_WRITE(p->book);   // an absent book writes an empty one
    MEM_DISPOSE_PTR(&p->book);
    p->window = nullptr;
    p->kind = nullptr;
}

/* ---- TCP/IP -------------------------------------------------------------------------------- */

void showResult(CPWIND *w, const CLS_ADR *a)
{
    uint8_t line[256];
    _CLS_ADDRESS_RESULT_LINE(a, line);
    setField(w, kTcpResult, line);
}

// Creates the fields first and fills them afterwards from the working address, since setField
// finds them by item number.
void tcpInit(CPWIND *w, CLS_GUI_ADDRESS_PANE *p)
{
    const CLS_ADR *a = p->adr;
    constexpr uint16_t kLabelled = N_TN_O_LABELTOP | N_TN_O_SINGLE;
    N_TN_INIT_STR(nullptr, w, kTcpHost, CLS_PANE_STRINGS, kStrHost, N_TN_K_TEXT, kLabelled, nullptr, nullptr, 0, 0, 63);
    N_TN_INIT_STR(nullptr, w, kTcpPort, CLS_PANE_STRINGS, kStrPort, N_TN_K_INT, kLabelled, nullptr, nullptr, 0, kPortMin,
                  kPortMax);
    N_TN_INIT(nullptr, w, kTcpResult, nullptr, N_TN_K_TEXT, N_TN_O_SINGLE | N_TN_O_NOFRAME, nullptr, nullptr, 0, 0,
              255);
    // 15 characters are just enough for the longest dotted address, four groups of three digits
    // and three dots.
    for (uint16_t i = 0; i < 3; i++)
        N_TN_INIT_STR(nullptr, w, kTcpExtra1 + i, CLS_SERVER_STRINGS, int16_t(kStrExtra1 + i), N_TN_K_TEXT, kLabelled,
                      nullptr, nullptr, 0, 0, 15);
    uint8_t text[256];
    STR_COPY_MAX(text, a->host, 63);
    setField(w, kTcpHost, text);
    if (N_TN *port = fieldOf(w, kTcpPort)) N_TN_SETVAL(port, a->port);
    for (uint16_t i = 0; i < 3; i++) {
        text[0] = 0;
        // ip[0] belongs to the host itself, so the extra fields use ip[1] to ip[3]. Zero means not
        // set and shows as an empty field.
        if (a->ip[i + 1]) CLS_IP2IPS(a->ip[i + 1], text);
        setField(w, kTcpExtra1 + i, text);
    }
    // The flag is reached as a byte at a fixed offset in the record; the hook stores it at the
    // same offset.
    CP_ELEMENT_SETVAL(w, kTcpKeep, reinterpret_cast<const uint8_t *>(a)[CLS_ADR_KEEP_BYTE] ? 1 : 0);
    // State 0 disables the result line, which only displays and is left out of the focus order
    // below.
    CP_ELEMENT_SETSTATE(w, kTcpResult, 0);
    for (uint16_t i : {kTcpHost, kTcpPort, kTcpExtra1, kTcpExtra2, kTcpExtra3}) CP_WIND_ADD_FOCUS(w, i);
    showResult(w, a);
}

// Reads all three fields again whichever one changed, so record and screen agree afterwards. An
// emptied field stores 0, which tcpInit shows as empty again.
void tcpExtras(CPWIND *w, CLS_ADR *a)
{
    for (uint16_t i = 0; i < 3; i++) {
        uint8_t text[32];
        getField(w, kTcpExtra1 + i, text, 15);
        if (text[0] && !CLS_IPS2IP(text)) {   // not a usable address: emptied
            text[0] = 0;
            setField(w, kTcpExtra1 + i, text);
        }
        a->ip[i + 1] = text[0] ? CLS_IPS2IP(text) : 0;
    }
}

// Both fields are taken over whichever one changed, but only a change of the host starts a name
// lookup. A new port just redraws the result line with the address already known.
void tcpHostOrPort(CPWIND *w, CLS_ADR *a, uint16_t index)
{
    uint8_t host[256];
    getField(w, kTcpHost, host, 63);
    STR_COPY_MAX(a->host, host, 63);
    if (N_TN *port = fieldOf(w, kTcpPort)) {
        _N_TN_TEXTTOVAL(port);
        // The typed number is held to the allowed range: 0 becomes 1 and 70000 becomes 65534.
        const double v = port->value < kPortMin ? kPortMin : port->value > kPortMax ? kPortMax : port->value;
        a->port = int16_t(uint16_t(v));
    }
    if (index == kTcpHost) {
        // An emptied host is stored but not looked up.
        if (!a->host[0]) return;
        if (!CLS_DNR_RESOLVE_ADRES(a, 0)) return;   // the result line stays as it was
    }
    showResult(w, a);
}
}  // namespace

/* ---- the panes' hooks -------------------------------------------------------------------------- */

void _CLS_ADDRESS_RESULT_LINE(const CLS_ADR *adr, uint8_t *text)
{
    text[0] = 0;
    if (!adr || !adr->canonical[0]) return;
    uint8_t dotted[32];
    CLS_IP2IPS(adr->ip[0], dotted);
    STR_SET_TEXT(text, STR_TEXT(adr->canonical) + " = " + STR_TEXT(dotted) + ":" + std::to_string(adr->port), 255);
}

uint32_t _CLS_GUI_ADDRESS_PANE_MAIN_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                         void *user)
{
    auto *p = static_cast<CLS_GUI_ADDRESS_PANE *>(user);
    if (!p) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: mainInit(w, p); break;
    case CP_WM_VALUE:
        if (index == kMainKind && a && p->kind) {
            // The kind is stored before the panes are switched; the new pane then edits the same
            // working record, and fields of the other kinds keep their contents.
            p->adr->kind = kindOfItem(N_PU_GETVAL(p->kind));
            CP_PANE_SELECT(p->inner, itemOfKind(p->adr->kind), 0);
            return 1;
        }
        break;
    case CP_WM_CTXOFFER:
        // For this message b carries the menu to fill; for the choice below, a carries the item
        // number.
        offerBook(p, reinterpret_cast<CPMENU *>(b));
        return 0;
    case CP_WM_CTXCHOSEN:
        chooseFromBook(p, a);
        return 1;
    case CP_WM_KILLBEGIN:
        // The inner pane goes first, while the record and book its hooks work with still exist.
        // The book is saved later, at CP_WM_KILLED.
        if (p->inner) CP_PANE_KILL(p->inner);
        p->inner = nullptr;
        break;
    case CP_WM_KILLED: mainKilled(w, p); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// Each accepted change goes straight into the working address, so there is no separate step that
// collects the fields at the end.
uint32_t _CLS_GUI_ADDRESS_PANE_TCP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user)
{
    auto *p = static_cast<CLS_GUI_ADDRESS_PANE *>(user);
    if (!p) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: tcpInit(w, p); break;
    case CP_WM_VALUE:
        if (index >= kTcpExtra1 && index <= kTcpExtra3 && a) {
            tcpExtras(w, p->adr);
            return 1;
        }
        if (index == kTcpKeep && a) {
            reinterpret_cast<uint8_t *>(p->adr)[CLS_ADR_KEEP_BYTE] = CP_ELEMENT_GETVAL(w, kTcpKeep) ? 1 : 0;
            return 1;
        }
        // Host and port react to the value 1 only, whereas the other fields take any non-zero a.
        // This limits how often a name lookup is started.
        if ((index == kTcpHost || index == kTcpPort) && a == 1) {
            tcpHostOrPort(w, p->adr, uint16_t(index));
            return 1;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _CLS_GUI_ADDRESS_PANE_SER_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user)
{
    auto *p = static_cast<CLS_GUI_ADDRESS_PANE *>(user);
    if (!p) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: {
        constexpr uint16_t kLabelled = N_TN_O_LABELTOP | N_TN_O_SINGLE;
        N_TN_INIT_STR(nullptr, w, kSerPort, CLS_PANE_STRINGS, kStrSerPort, N_TN_K_TEXT, kLabelled, nullptr, nullptr, 0,
                      0, 32);
        N_TN_INIT_STR(nullptr, w, kSerConnection, CLS_PANE_STRINGS, kStrSerConnection, N_TN_K_TEXT, kLabelled,
                      nullptr, nullptr, 0, 0, 32);
        setField(w, kSerPort, p->adr->serialPort);
        setField(w, kSerConnection, p->adr->serialConnection);
        CP_WIND_ADD_FOCUS(w, kSerPort);
        CP_WIND_ADD_FOCUS(w, kSerConnection);
        CP_ELEMENT_SET_PROPERTY(w, kSerChoose, CP_ELEMENT_P_TOOLTIP, GETRESSTR(CLS_PANE_STRINGS, kStrSerChoose));
        break;
    }
    case CP_WM_HIT:
        if (index == kSerChoose) {
            uint8_t name[64];
            getField(w, kSerPort, name, 32);
            // The field holds a name but the chooser works with indexes, so the name is converted
            // on the way in and the result on the way out. Cancel returns the starting index.
            const int16_t chosen = C_ASK_CONTYPE(C_INDEX_FROM_NAME(name));
            C_NAME_FROM_INDEX(chosen, name);
            // An index without a name leaves both the field and the address untouched.
            if (name[0]) {
                STR_COPY_MAX(p->adr->serialPort, name, 32);
                setField(w, kSerPort, name);
            }
            return 1;
        }
        break;
    case CP_WM_VALUE:
        if ((index == kSerPort || index == kSerConnection) && a) {
            uint8_t text[64];
            getField(w, uint16_t(index), text, 32);
            // Record and field share the limit of 32 characters; the item number decides which of
            // the two strings is written.
            STR_COPY_MAX(index == kSerPort ? p->adr->serialPort : p->adr->serialConnection, text, 32);
            return 1;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _CLS_GUI_ADDRESS_PANE_DUM_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user)
{
    // The text is set only if the field could be made. The address record is not used here, so
    // this hook needs no test for a null user pointer.
    if (msg == CP_WM_INIT && N_TN_INIT(nullptr, w, 1, nullptr, N_TN_K_TEXT, N_TN_O_NOFRAME, nullptr, nullptr, 0, 0,
                                       255)) {
        setField(w, 1, GETRESSTR(CLS_SERVER_STRINGS, kStrNoTransport));
        CP_ELEMENT_SETSTATE(w, 1, 0);
    }
    (void)user;
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

/* ---- the pane on a window and the dialog ---------------------------------------------------- */

CLS_GUI_ADDRESS_PANE *CLS_GUI_ADDRESS_PANE_ADD(CPWIND *window, uint16_t index, const CLS_ADR *adr)
{
    if (!window || !adr) return nullptr;
    auto *p = static_cast<CLS_GUI_ADDRESS_PANE *>(
        MEM_NEW_PTR(sizeof(CLS_GUI_ADDRESS_PANE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return nullptr;
    p->work = *adr;
    // Points into the record itself, so the record must stay at its address and cannot be
    // duplicated by plain assignment. It is set before the pane is selected, because the main hook
    // reads it on CP_WM_INIT.
    p->adr = &p->work;
    p->outer = CP_PANE_NEW(window, index, nullptr, CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS | CP_PANE_O_NOFRAME);
    if (!p->outer || !CP_PANE_ADD(p->outer, nullptr, 1, CLS_PANE_DITL_MAIN, 0, _CLS_GUI_ADDRESS_PANE_MAIN_HOOK, p) ||
        !CP_PANE_SELECT(p->outer, 1, 0)) {
        CP_CORE_ERRORC("[CLS] the address pane cannot be made", -108, nullptr);
        // Handles a half-built state as well: the outer pane is killed only if it exists, and the
        // record is freed.
        CLS_GUI_ADDRESS_PANE_REMOVE(&p);
        return nullptr;
    }
    return p;
}

void CLS_GUI_ADDRESS_PANE_GET(const CLS_GUI_ADDRESS_PANE *pane, CLS_ADR *adr)
{
    // With a null pane the caller's address keeps its contents.
    if (pane && adr) *adr = pane->work;
}

void CLS_GUI_ADDRESS_PANE_REMOVE(CLS_GUI_ADDRESS_PANE **pane)
{
    if (!pane || !*pane) return;
    // Killing the pane runs its hooks, which still use the record and save the book, so the memory
    // may be freed only afterwards.
    if ((*pane)->outer) CP_PANE_KILL((*pane)->outer);
    MEM_DISPOSE_PTR(pane);
}

namespace {
// caller is written on OK alone; until then all editing happens in the pane's own copy.
struct HostDialog {
    CLS_ADR *caller;
    uint8_t prompt[256];
    CLS_GUI_ADDRESS_PANE *pane;
};

uint32_t hostHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<HostDialog *>(user);
    switch (msg) {
    case CP_WM_INIT:
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, kHostGroup, nullptr, 0, d->prompt, nullptr);
        // May be null on failure. The dialog still opens, and OK then leaves the caller's address
        // unchanged.
        d->pane = CLS_GUI_ADDRESS_PANE_ADD(w, kHostPane, d->caller);
        break;
    case CP_WM_KILLBEGIN: CLS_GUI_ADDRESS_PANE_REMOVE(&d->pane); break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    case CP_WM_HIT:
        if (index == kHostOK) {
            // Fetched before the dialog ends, because CP_WM_KILLBEGIN frees the pane and its
            // working copy.
            CLS_GUI_ADDRESS_PANE_GET(d->pane, d->caller);
            CP_DLG_DONE(w, 1);
            return 1;
        }
        if (index == kHostCancel) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
}  // namespace

int32_t CLS_SELECT_HOST(CLS_ADR *adr, const uint8_t *prompt)
{
    if (!adr) return 0;
    // Zeroed, so a null prompt gives the group box an empty title and the pane pointer starts as
    // null.
    HostDialog d{};
    d.caller = adr;
    if (prompt) STR_COPY(d.prompt, prompt);
    return int32_t(CP_DLG_DO(CLS_HOST_DLOG, 16, hostHook, &d));
}
