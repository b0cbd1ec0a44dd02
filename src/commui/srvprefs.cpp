/*
 * srvprefs.cpp -- the client and server panels of the preference dialog.
 */
#include "commui/srvprefs.h"

#include <cstring>
#include <vector>

#include "commui/conndlg.h"
#include "commui/hostsel.h"
#include "controls/fieldvalue.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/async.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"

namespace {
enum : uint16_t { kPanelHost = 1 };
enum : uint16_t { kTcpOn = 1, kTcpPort, kTcpPipes, kTcpExtraOn, kTcpExtra };
// Element numbers of the options pane; they must match its dialog template. Counting on from
// kLocal = 8 gives kPoll 9, kMsgRle 10, kMsgHuffman 11, kFileHuffman 12 and kFileRle 13, so the
// file pair stands in the opposite order to the message pair. Inserting a name in the middle would
// shift the ones after it.
enum : uint16_t {
    kMsgCompress = 3, kMsgCipher, kFileCompress, kFileCipher, kLocal = 8, kPoll, kMsgRle, kMsgHuffman, kFileHuffman,
    kFileRle,
};
enum : uint16_t { kPaneTcp = 1, kPaneSerial = 2, kPaneOptions = 4 };
enum : int16_t {
    kStrTitle = 1, kStrPipes = 5, kStrPort = 6, kStrExtra = 7, kStrTabTcp = 9, kStrTabSerial = 10, kStrTabOptions = 12,
    kStrPoll = 13,
};
// The values stored in msgCompression and fileCompression; 0 there means no compression.
constexpr uint16_t kRle = 1, kHuffman = 2;

// The panel's record through the window's 32-bit property: a handle of
// the asynchronous layer's table, never a cut pointer.
void *panelRecord(CPWIND *w)
{
    // Stays 0 when the property was not set, which gives null here. Callers have to expect null
    // before the panel is set up and after it is killed.
    uint32_t handle = 0;
    CP_WIND_GET_PROPERTY(w, CLS_PANEL_PROPERTY, &handle);
    return handle ? CP_ASYNC_FIND_COOKIE(handle) : nullptr;
}
void setPanelRecord(CPWIND *w, void *record)
{
    // The previous handle is unregistered before the property is overwritten, since the property
    // is the only place here that remembers it. A null record just clears the property.
    uint32_t old = 0;
    CP_WIND_GET_PROPERTY(w, CLS_PANEL_PROPERTY, &old);
    if (old) CP_ASYNC_UNREGISTER_COOKIE(old);
    CP_WIND_SET_PROPERTY(w, CLS_PANEL_PROPERTY, record ? CP_ASYNC_REGISTER_COOKIE(record) : 0, nullptr);
}

N_TN *fieldOf(CPWIND *w, uint16_t index) { return w ? N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)) : nullptr; }
// The typed text is converted first, because the field's value need not reflect what was typed
// since the last conversion. A missing window or field reads as 0.
double fieldValue(CPWIND *w, uint16_t index)
{
    N_TN *f = fieldOf(w, index);
    if (!f) return 0;
    _N_TN_TEXTTOVAL(f);
    return f->value;
}
// Makes a whole-number field from 0 to maximum, labelled with a string of CLS_SERVER_STRINGS, and
// fills it. When the field cannot be made the value is dropped, and fieldValue later reads 0 for
// it.
void numberField(CPWIND *w, uint16_t index, int16_t entry, double maximum, double value)
{
    if (N_TN *f = N_TN_INIT_STR(nullptr, w, index, CLS_SERVER_STRINGS, entry, N_TN_K_INT,
                                N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, 0, maximum))
        N_TN_SETVAL(f, value);
}

/* ---- TCP/IP ---------------------------------------------------------------------------------- */

void tcpRead(CPWIND *w, CLS_SERVER_SETTINGS *s)
{
    // The port is kept in a signed 16-bit field, so 50000 is stored as -15536. Whoever reads it
    // has to cast it back to uint16_t, as the TCP/IP hook does when it fills the field.
    s->tcpPort = int16_t(uint16_t(fieldValue(w, kTcpPort)));
    s->tcpPipes = uint16_t(fieldValue(w, kTcpPipes));
    // Replaces only the upper half of the word; the lower half, with the check box's bit, is
    // carried over. With 5 in the field and 0x8000 in the lower half the result is 0x00058000.
    s->tcpOptions = (uint32_t(uint16_t(fieldValue(w, kTcpExtra))) << 16) | (s->tcpOptions & 0xFFFF);
}

/* ---- options -------------------------------------------------------------------------------- */

void enableRadios(CPWIND *w)
{
    // The check boxes' own values serve as the radios' state, so this has to run after any change
    // to the two compression switches.
    const int32_t msg = CP_ELEMENT_GETVAL(w, kMsgCompress), file = CP_ELEMENT_GETVAL(w, kFileCompress);
    CP_ELEMENT_SETSTATE(w, kMsgRle, msg);
    CP_ELEMENT_SETSTATE(w, kMsgHuffman, msg);
    CP_ELEMENT_SETSTATE(w, kFileRle, file);
    CP_ELEMENT_SETSTATE(w, kFileHuffman, file);
}

void optionsInit(CPWIND *w, const CLS_SERVER_SETTINGS *s)
{
    // Any nonzero method turns the switch on; which radio is on is decided separately below by
    // comparing with kRle and kHuffman.
    CP_ELEMENT_SETVAL(w, kMsgCompress, s->msgCompression ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kMsgCipher, s->msgCipher ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kFileCompress, s->fileCompression ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kFileCipher, s->fileCipher ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kLocal, s->localDelivery ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kMsgRle, s->msgCompression == kRle);
    CP_ELEMENT_SETVAL(w, kMsgHuffman, s->msgCompression == kHuffman);
    CP_ELEMENT_SETVAL(w, kFileRle, s->fileCompression == kRle);
    CP_ELEMENT_SETVAL(w, kFileHuffman, s->fileCompression == kHuffman);
    // Comes after the values are set, since it reads the two switches back from their elements.
    enableRadios(w);
    numberField(w, kPoll, kStrPoll, 255, s->pollInterval);
    CP_WIND_ADD_FOCUS(w, kPoll);
}

void optionsRead(CPWIND *w, CLS_SERVER_SETTINGS *s)
{
    // The switch outranks the radios: when it is off the method is 0, even though a radio may
    // still be on. When it is on, the run-length radio alone decides, and anything else counts as
    // Huffman: switch on and run-length off gives 2.
    s->msgCompression = CP_ELEMENT_GETVAL(w, kMsgCompress) ? (CP_ELEMENT_GETVAL(w, kMsgRle) ? kRle : kHuffman) : 0;
    s->fileCompression = CP_ELEMENT_GETVAL(w, kFileCompress) ? (CP_ELEMENT_GETVAL(w, kFileRle) ? kRle : kHuffman) : 0;
    s->fileCipher = CP_ELEMENT_GETVAL(w, kFileCipher) ? 1 : 0;
    s->msgCipher = CP_ELEMENT_GETVAL(w, kMsgCipher) ? 1 : 0;
    s->localDelivery = CP_ELEMENT_GETVAL(w, kLocal) ? 1 : 0;
    // The field's maximum of 255 matches the one byte this is kept in; raising the maximum would
    // need a wider setting, as the mask drops the higher bits.
    s->pollInterval = uint8_t(uint16_t(fieldValue(w, kPoll)) & 0xFF);
}

// A compression switch: its radios follow it, the first one on by default;
// a radio switches its partner off.
void optionsHit(CPWIND *w, uint16_t index)
{
    // Picks a default only when neither radio is on, so switching compression off and on again
    // keeps the earlier choice.
    auto pairOn = [w](uint16_t first, uint16_t second) {
        if (!CP_ELEMENT_GETVAL(w, first) && !CP_ELEMENT_GETVAL(w, second)) CP_ELEMENT_SETVAL(w, first, 1);
    };
    // Sets both radios outright instead of toggling them, so the pair ends up right whatever state
    // the click left them in.
    auto exclusive = [w](uint16_t on, uint16_t off) {
        CP_ELEMENT_SETVAL(w, on, 1);
        CP_ELEMENT_SETVAL(w, off, 0);
    };
    switch (index) {
    case kMsgCompress: pairOn(kMsgRle, kMsgHuffman); break;
    case kFileCompress: pairOn(kFileRle, kFileHuffman); break;
    case kMsgRle: exclusive(kMsgRle, kMsgHuffman); break;
    case kMsgHuffman: exclusive(kMsgHuffman, kMsgRle); break;
    case kFileRle: exclusive(kFileRle, kFileHuffman); break;
    case kFileHuffman: exclusive(kFileHuffman, kFileRle); break;
    default: break;
    }
    // Runs for every hit, also for elements outside the switch above; it only repeats the current
    // state then.
    enableRadios(w);
}
}  // namespace

int32_t _CLS_SERVER_PREFS_STORE_ROWS(CLS_SERVER_SETTINGS *s, const uint16_t *rows, uint32_t count)
{
    // With 95 rows given, 92 are kept, the message appears and the result is 0; with exactly 92
    // the result is 1 and nothing is reported.
    const uint32_t kept = count < CLS_SERVER_SERIAL_MAX ? count : CLS_SERVER_SERIAL_MAX;
    s->serialCount = uint16_t(kept);
    // Cleared first so that no row numbers of a longer, earlier selection remain behind the new
    // count. A count of 0 leaves an empty list, and rows is not read then.
    std::memset(s->serial, 0, sizeof s->serial);
    for (uint32_t i = 0; i < kept; i++) s->serial[i] = rows[i];
    if (kept == count) return 1;
    CP_CORE_ERRORC("[CLS] Only the first 92 serial connections are kept for the server", -1, nullptr);
    return 0;
}

uint32_t _CLS_SERVER_PREFS_TCP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user)
{
    auto *s = static_cast<CLS_SERVER_SETTINGS *>(user);
    if (!s) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT:
        CP_ELEMENT_SETVAL(w, kTcpOn, (s->transports & CLS_SERVER_T_TCPIP) ? 1 : 0);
        CP_ELEMENT_SETVAL(w, kTcpExtraOn, (s->tcpOptions & CLS_SERVER_OPT_EXTRA) ? 1 : 0);
        // The cast undoes the signed storage: -15536 shows as 50000 and not as a negative number.
        numberField(w, kTcpPort, kStrPort, 65535, uint16_t(s->tcpPort));
        numberField(w, kTcpPipes, kStrPipes, 65535, s->tcpPipes);
        numberField(w, kTcpExtra, kStrExtra, 65535, s->tcpOptions >> 16);
        for (uint16_t i : {kTcpPort, kTcpPipes, kTcpExtra}) CP_WIND_ADD_FOCUS(w, i);
        break;
    case CP_WM_HIT:
        if (index == kTcpOn || index == kTcpExtraOn) {
            const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, e, b);   // the check box flips
            // The hook calls itself with a value message and a = 1, so that a click and a change
            // of value share one path into the settings. It has to follow the standard handling,
            // because that path reads the box's new state.
            _CLS_SERVER_PREFS_TCP_HOOK(w, CP_WM_VALUE, 1, index, e, 0, s);
            return r;
        }
        break;
    case CP_WM_VALUE:
        if (!a) break;
        if (index == kTcpOn) {
            s->transports = CP_ELEMENT_GETVAL(w, kTcpOn) ? (s->transports | CLS_SERVER_T_TCPIP)
                                                          : (s->transports & ~uint32_t(CLS_SERVER_T_TCPIP));
        }
        if (index == kTcpExtraOn) {
            s->tcpOptions = CP_ELEMENT_GETVAL(w, kTcpExtraOn) ? (s->tcpOptions | CLS_SERVER_OPT_EXTRA)
                                                               : (s->tcpOptions & ~CLS_SERVER_OPT_EXTRA);
        }
        // Any accepted value message reads all three number fields, not just the one that changed.
        tcpRead(w, s);
        return 1;
    // Last chance to fetch typed text: the fields are read before the message goes on to the
    // standard handling.
    case CP_WM_KILLBEGIN: tcpRead(w, s); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _CLS_SERVER_PREFS_OPTIONS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user)
{
    auto *s = static_cast<CLS_SERVER_SETTINGS *>(user);
    if (!s) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: optionsInit(w, s); break;
    case CP_WM_HIT: {
        const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, e, b);   // the check box or radio flips
        // The radios are put right before optionsRead looks at them; in the other order the
        // settings would hold the pair as it was before the partner went off.
        optionsHit(w, uint16_t(index));
        optionsRead(w, s);
        return r;
    }
    case CP_WM_VALUE:
        if (a) {
            optionsRead(w, s);
            return 1;
        }
        break;
    case CP_WM_KILLBEGIN: optionsRead(w, s); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

namespace {
// The selected rows of the list into the settings, ascending.
void storeSelection(N_RV *rv, CLS_SERVER_SETTINGS *s)
{
    std::vector<uint16_t> rows;
    for (uint32_t r = 0; rv && r < rv->rowCount; r++)
        if (N_RV_GET_SELECTED(rv, r)) rows.push_back(uint16_t(r));
    _CLS_SERVER_PREFS_STORE_ROWS(s, rows.data(), uint32_t(rows.size()));
}
N_RV *listOf(CPWIND *w) { return w ? N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 2)) : nullptr; }
}  // namespace

uint32_t _CLS_SERVER_PREFS_SER_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user)
{
    auto *s = static_cast<CLS_SERVER_SETTINGS *>(user);
    if (!s) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    enum : uint16_t { kSerialOn = 1, kList = 2, kAddPort = 4, kDeletePort = 5 };
    // Asked for on each message, so the add and delete branches work with the current system
    // record; it is null when C_INIT fails.
    C_SYSTEM *sys = C_INIT() ? C_GETSYSPTR() : nullptr;
    switch (msg) {
    case CP_WM_INIT: {
        CP_ELEMENT_SETVAL(w, kSerialOn, (s->transports & CLS_SERVER_T_SERIAL) ? 1 : 0);
        // The list has to exist before the stored rows can be selected in it.
        N_RV *rv = _C_PORT_LIST_INIT(w, kList, 1);
        if (rv) {
            N_RV_SELECT_NONE(rv, 0);
            // Bounded by the array as well as by the stored count. Row numbers beyond the present
            // list are skipped, as the list may be shorter than when the settings were stored.
            for (uint32_t i = 0; i < s->serialCount && i < CLS_SERVER_SERIAL_MAX; i++)
                if (s->serial[i] < rv->rowCount) N_RV_SET_SELECTED(rv, s->serial[i], 1, 0);
        }
        CP_WIND_ADD_FOCUS(w, kList);
        break;
    }
    case CP_WM_HIT:
        switch (index) {
        case kSerialOn:
            CP_WIND_STD_EVENT(w, msg, a, index, e, b);
            break;
        case kList: {
            N_RV *rv = listOf(w);
            uint16_t column = 0;
            // Opening needs both the view's report of an open request and a current row; a click
            // below the rows may leave none.
            if (rv && N_RV_HANDLE_EXTENDED(rv, nullptr, nullptr, &column) == N_RV_R_OPEN && rv->currentRow != N_RV_NONE)
                _C_PORT_LIST_OPEN(rv, rv->currentRow, column);
            storeSelection(rv, s);   // even when the click changed nothing
            return 1;
        }
        case kAddPort:
            if (C_PREF_ADD_PORT(sys) && listOf(w)) N_RV_SETMAX(listOf(w), sys->count);
            return 1;
        case kDeletePort: {
            uint16_t row = 0;
            N_RV *rv = listOf(w);
            if (rv && N_RV_GET_FIRST_SELECTED(rv, &row) && C_PREF_DEL_PORT(sys, row)) {
                // The list is shortened before the selection is stored again, because
                // storeSelection walks up to the view's row count and would otherwise still ask
                // for the removed last row.
                N_RV_SETMAX(rv, sys->count);
                storeSelection(rv, s);
            }
            return 1;
        }
        default: return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
        }
        // Reached only from kSerialOn, whose box has just been flipped; the other cases return.
        [[fallthrough]];
    case CP_WM_VALUE:
        // A hit counts even with a = 0, since it arrives here by falling through; a plain value
        // message needs a nonzero a.
        if (index == kSerialOn && (a || msg == CP_WM_HIT)) {
            s->transports = CP_ELEMENT_GETVAL(w, kSerialOn) ? (s->transports | CLS_SERVER_T_SERIAL)
                                                             : (s->transports & ~uint32_t(CLS_SERVER_T_SERIAL));
            return 1;
        }
        break;
    case CP_WM_RVENTRYEND:
        _C_PORT_LIST_EDIT_ENDED(listOf(w));
        // Focus goes back to the list once the entry field is finished with.
        CP_WIND_SETFOCUS(w, kList);
        return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

/* ---- the panels ------------------------------------------------------------------------------ */

uint32_t CLS_CLIENT_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *adr = static_cast<CLS_ADR *>(user);
    switch (msg) {
    case CP_WM_INIT:
        // If the pane cannot be made, null is stored as 0 and panelRecord returns null from then
        // on.
        if (adr) setPanelRecord(w, CLS_GUI_ADDRESS_PANE_ADD(w, kPanelHost, adr));
        break;
    case CP_WM_PANEDONE:
        CLS_GUI_ADDRESS_PANE_GET(static_cast<CLS_GUI_ADDRESS_PANE *>(panelRecord(w)), adr);
        break;
    case CP_WM_KILLED: {
        auto *p = static_cast<CLS_GUI_ADDRESS_PANE *>(panelRecord(w));
        CLS_GUI_ADDRESS_PANE_REMOVE(&p);
        // The removal works on a local copy of the pointer, so the property is cleared separately;
        // its handle would otherwise go on naming the removed pane.
        setPanelRecord(w, nullptr);
        break;
    }
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// The tab panes edit d->work and not the caller's settings, so a cancelled dialog leaves those
// untouched. The record is fetched by handle for each message and is null before initialisation
// and after the kill.
uint32_t CLS_SERVER_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *settings = static_cast<CLS_SERVER_SETTINGS *>(user);
    auto *d = static_cast<CLS_SERVER_PREFS_DLG *>(panelRecord(w));
    if (msg == CP_WM_INIT) {
        if (!settings) return 1;
        d = static_cast<CLS_SERVER_PREFS_DLG *>(MEM_NEW_PTR(sizeof(CLS_SERVER_PREFS_DLG), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!d) return 1;   // the panel stays empty
        // Copied before the panes are added, as their hooks fill the elements from this copy.
        d->work = *settings;
        setPanelRecord(w, d);
        d->tabs = CP_PANE_NEW(w, kPanelHost, nullptr, CP_PANE_O_ELEMENT);
        if (d->tabs) {
            // Each pane gets the address of the same working copy, so what one pane stores is seen
            // by the next. The copy lives inside the allocated record, whose address must stay put
            // while the tabs exist.
            CP_PANE_ADD(d->tabs, GETRESSTR(CLS_SERVER_STRINGS, kStrTabTcp), kPaneTcp, CLS_SERVER_DITL_TCP, 0,
                        _CLS_SERVER_PREFS_TCP_HOOK, &d->work);
            CP_PANE_ADD(d->tabs, GETRESSTR(CLS_SERVER_STRINGS, kStrTabSerial), kPaneSerial, CLS_SERVER_DITL_SERIAL, 0,
                        _CLS_SERVER_PREFS_SER_HOOK, &d->work);
            CP_PANE_ADD(d->tabs, GETRESSTR(CLS_SERVER_STRINGS, kStrTabOptions), kPaneOptions,
                        CLS_SERVER_DITL_OPTIONS, 0, _CLS_SERVER_PREFS_OPTIONS_HOOK, &d->work);
            CP_PANE_SELECT(d->tabs, kPaneTcp, 1);
        }
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    }
    // Covers a panel whose record could not be made: its messages get the standard handling only.
    if (!d) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_PANEDONE:
        if (d->tabs) CP_PANE_KILL(d->tabs);   // the shown pane reads its fields back
        d->tabs = nullptr;
        // Must follow the kill of the tabs: copied earlier, text still standing in the shown
        // pane's fields would be missing from the result.
        if (settings) *settings = d->work;
        break;
    case CP_WM_KILLBEGIN:
        if (d->tabs) CP_PANE_KILL(d->tabs);
        // Set to null after each kill so that the later messages, which test it too, do not kill
        // the container twice.
        d->tabs = nullptr;
        break;
    case CP_WM_KILLED:
        if (d->tabs) CP_PANE_KILL(d->tabs);
        // The handle goes before the memory, so no lookup can return a disposed record. The tabs
        // are gone by then as well, since their hooks point into it.
        setPanelRecord(w, nullptr);
        MEM_DISPOSE_PTR(&d);
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
