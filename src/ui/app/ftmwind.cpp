/*
 * ftmwind.cpp -- the file transfer manager's window: its panes, their
 * row views, menus and the size rule (see ftmwind.h).
 */
#include "ui/app/ftmwind.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/ftmblock.h"
#include "app/ftmdb.h"
#include "comm/tcp.h"
#include "commui/hostsel.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "core/codes.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/tools.h"
#include "db/cursor.h"
#include "draw/draw.h"
#include "gui/ctxmenu.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"

// Shows the module's transfers, agents and connections as three lists in one window.
// _FTM_GUI_WINDOW_NEW creates the window, whose hook adds the panes; each pane's own hook enters
// its window and row view in gFTM_GUI, where the update functions find them. The lists are given
// no texts: a cell is fetched from the module through _FTM_GUI_CELL_TEXT when it is drawn. Closing
// only hides the window, and killing it resets gFTM_GUI. The arrays there are indexed by pane
// number minus one.
FTM_GUI gFTM_GUI;

namespace {

// Options of the panes' row views.
constexpr uint32_t kListOptions = N_RV_O_HBAR | N_RV_O_GROWBOX | N_RV_O_BACKGROUNDS | N_RV_O_HGRID | N_RV_O_VGRID;
constexpr uint32_t kContainerOptions = CP_PANE_O_ELEMENT | CP_PANE_O_NOFRAME | CP_PANE_O_TABS2 | CP_PANE_O_KEEP;
constexpr uint32_t kWindowKind = CP_VIEW_K_CLOSE | CP_VIEW_K_ZOOM | CP_VIEW_K_GROW;

// The order here fixes the column numbers used in transferCell's switch, and the array's length is
// the pane's column count. A header added or moved needs the same change there.
const char *const kTransferHeaders[] = {"Source File", "Destination File", "Status", "#Sub",
                                        "Priority", "Source Agent", "Source Path", "Destination Agent",
                                        "Destination Path", "Callback", "Flags"};
const char *const kAgentHeaders[] = {"(Machine) Name", "IP Address", "Connection Status"};
const char *const kCxnHeaders[] = {"(Machine) Name", "IP Address", "Type", "Info"};
// paneOpened indexes the widths by column, so each of these arrays must be as long as its header
// list.
const uint16_t kAgentWidths[] = {450, 200, 200};
const uint16_t kCxnWidths[] = {200, 200, 150, 200};
constexpr uint16_t kTransferWidth = 100;

// Writes a length-prefixed text without a terminator, cut to 255 characters because the length is
// one byte. The size of text is not known here: "Agents" takes 7 bytes, a full text 256.
void setText(uint8_t *text, const std::string &s)
{
    const size_t n = std::min<size_t>(s.size(), 255);
    text[0] = uint8_t(n);
    memcpy(text + 1, s.data(), n);
}

// The length comes from byte 0, so the characters need no terminator.
std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// T decides how many bytes are asked for, so it has to fit the field: 16 bits for status and
// priority, 32 for agent ids and flags.
template <class T> T fieldOf(NTM_CURS *c, uint32_t field, uint32_t row)
{
    T v{};
    NTM_CURS_FIELD_GET(c, 0, field, row, &v, sizeof v);
    return v;
}

std::string transferCell(FTM_MOD *m, uint32_t row, uint16_t column)
{
    NTM_CURS *c = m->transfersCurs;
    // The list's row count changes only with an update, so drawing may ask for a row the cursor no
    // longer has. Such a cell is empty.
    if (!c || row >= NTM_CURS_RECORD_COUNT(c, 0)) return {};
    uint8_t t[256] = {0};
    switch (column) {
    case 0:
    case 1: {
        // One byte longer than what is read, so that the text stays terminated even when the URL
        // fills its field.
        char url[FTM_URL_SIZE + 1] = {0};
        NTM_CURS_FIELD_GET(c, 0, column == 0 ? FTM_FIELD_SOURCE : FTM_FIELD_DEST, row, url, FTM_URL_SIZE);
        _FTM_CPFSOBJURL_TO_STRING(url, t);
        return pstr(t);
    }
    case 2: {
        const auto status = fieldOf<uint16_t>(c, FTM_FIELD_STATUS, row);
        _FTM_STATUS_TO_STRING(status, t);
        std::string s = pstr(t);
        uint8_t message[256] = {0};
        NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_MESSAGE, row, message, sizeof message);
        // The stored message is shown with the two failed states only; in other states it is read
        // but left out.
        if ((status == FTM_STATUS_FAILED || status == FTM_STATUS_FAILED_DELIVERED) && message[0])
            s += ": " + pstr(message);
        // Until the transfer gets past this state, the number of the "#Sub" column is repeated
        // here: a value of 3 adds " (3)".
        if (status == FTM_STATUS_INITIALIZING)
            s += " (" + std::to_string(fieldOf<uint16_t>(c, FTM_FIELD_DISTRIBUTED, row)) + ")";
        return s;
    }
    case 3: return std::to_string(fieldOf<uint16_t>(c, FTM_FIELD_DISTRIBUTED, row));
    case 4: _FTM_PRIORITY_TO_STRING(fieldOf<uint16_t>(c, FTM_FIELD_PRIORITY, row), t); return pstr(t);
    case 5: {
        const auto agent = fieldOf<uint32_t>(c, FTM_FIELD_SOURCE_AGENT, row);
        if (agent == 1) return "Local";
        const FTM_AGENT *a = _FTM_AGENT_FIND_BY_ID(m, agent);
        return a ? pstr(a->name) : "???";
    }
    case 6: _FTM_PATH_TYPE_TO_STRING(fieldOf<uint16_t>(c, FTM_FIELD_SOURCE_TYPE, row), t); return pstr(t);
    case 7: {
        uint8_t adr[FTM_AGENT_ADR_SIZE] = {0};
        NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_DEST_AGENT, row, adr, sizeof adr);
        // The first byte is the length of the agent's name. Zero, or a length that does not fit
        // FTM_NAME_SIZE, is shown as "Local".
        return adr[0] && adr[0] < FTM_NAME_SIZE ? pstr(adr) : "Local";
    }
    case 8: _FTM_PATH_TYPE_TO_STRING(fieldOf<uint16_t>(c, FTM_FIELD_DEST_TYPE, row), t); return pstr(t);
    case 9: {
        uint8_t callback[FTM_CALLBACK_SIZE] = {0};
        NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_CALLBACK, row, callback, sizeof callback);
        _FTM_CALLBACK_TO_STRING(callback, t);
        return pstr(t);
    }
    case 10: _FTM_FLAGS_TO_STRING(fieldOf<uint32_t>(c, FTM_FIELD_FLAGS, row), t); return pstr(t);
    default: return {};
    }
}

// The row number is the index into m->agents; selectedAgent relies on the same order.
std::string agentCell(FTM_MOD *m, uint32_t row, uint16_t column)
{
    if (row >= m->agents.size()) return {};
    const FTM_AGENT *a = m->agents[row];
    uint8_t t[256] = {0};
    switch (column) {
    case 0: return pstr(a->name);
    case 1: CLS_ADR_TO_STRING(&a->address, t); return pstr(t);
    case 2: _FTM_AGENT_STATUS_TO_STRING(a->status, t); return pstr(t);
    default: return {};
    }
}

// Address 0 is never taken as our own, so a connection without an address is not shown as local on
// that ground.
bool ownAddress(uint32_t ip)
{
    if (!ip) return false;
    if (gCLS)
        for (uint32_t local : gCLS->localIPs) {
            // The first zero entry ends the list of local addresses.
            if (!local) break;
            if (local == ip) return true;
        }
    // Also the only test when gCLS is null.
    return ip == CLS_GET_LOCAL_IPADR(nullptr, nullptr);
}

std::string cxnCell(FTM_MOD *m, uint32_t row, uint16_t column)
{
    if (row >= m->connections.size()) return {};
    const FTM_CONN &c = m->connections[row];
    switch (column) {
    case 0: return pstr(c.name);
    case 1: {
        // A connection with a local id is local whatever its address says; only without one are
        // the addresses compared.
        if (c.localId || ownAddress(c.ip)) return "Local";
        uint8_t dotted[32];
        CLS_IP2IPS(c.ip, dotted);
        std::string s = pstr(dotted);
        // The transports are compared as a whole, so the port appears only when TCP/IP is the sole
        // one. The cast prints the port as an unsigned 16-bit number: a stored -15536 reads 50000.
        if (m->prefs.server.transports == CLS_SERVER_T_TCPIP)
            s += ":" + std::to_string(uint16_t(m->prefs.server.tcpPort)) + " (TCP/IP)";
        return s;
    }
    case 2:
        switch (c.kind) {
        case FTM_CONN_USER: return "User";
        case FTM_CONN_CONTROL: return "Control";
        case FTM_CONN_DATA: return "Data";
        default: return "???";
        }
    case 3: return pstr(c.info);
    default: return {};
    }
}

// Undoes the cast by which paneOpened put the module into the view's userData.
FTM_MOD *moduleOf(N_RV *rv) { return rv ? reinterpret_cast<FTM_MOD *>(rv->userData) : nullptr; }

void drawCell(N_RV *rv, uint32_t pane, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell)
{
    FTM_MOD *m = moduleOf(rv);
    if (!m || (code != N_RV_CODE_HEADER && code != N_RV_CODE_CELL)) return;
    uint8_t text[256];
    // A header is asked for as row -1, so headers and cells take their text from the same
    // function.
    _FTM_GUI_CELL_TEXT(m, pane, code == N_RV_CODE_HEADER ? -1 : int32_t(row), column, text);
    // The text starts 3 units inside the left edge and ends 2 before the right one: a cell from 10
    // to 110 is written between 13 and 108.
    DRW_MOVETO(N_RV_GET_GDI(rv), int16_t(cell.left + 3), int16_t(cell.bottom - 3));
    N_RV_DRAW_TEXT(rv, text, int16_t(cell.right - 2));
}

// The row view passes no pane number to its draw procedure, so each pane has a small one of its
// own that adds it.
void transfersRv(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    drawCell(rv, FTM_PANE_TRANSFERS, code, row, column, cell);
}
void agentsRv(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    drawCell(rv, FTM_PANE_AGENTS, code, row, column, cell);
}
void cxnRv(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    drawCell(rv, FTM_PANE_CXN, code, row, column, cell);
}

int16_t menuOf(uint32_t pane)
{
    return pane == FTM_PANE_TRANSFERS ? FTM_MENU_TRANSFERS : pane == FTM_PANE_AGENTS ? FTM_MENU_AGENTS : FTM_MENU_CXN;
}

// A pane opening: its row view and its context menu.
void paneOpened(CPWIND *w, uint32_t pane, FTM_MOD *m)
{
    gFTM_GUI.paneWindow[pane - 1] = w;
    // Registered twice, for element 0 and for the list, and paneClosing has to undo both.
    CP_CTXM_REGISTER_BY_WIND(w, 0, menuOf(pane));
    CP_CTXM_REGISTER_BY_WIND(w, int16_t(FTM_PANE_E_LIST), menuOf(pane));
    N_RV rec;
    // Whatever is not assigned below reaches the row view as zero, such as the add and remove
    // buttons of the two panes that have none.
    memset(static_cast<void *>(&rec), 0, sizeof rec);
    rec.element = FTM_PANE_E_LIST;
    rec.vBar = FTM_PANE_E_VBAR;
    rec.hBar = FTM_PANE_E_HBAR;
    // The line is the font size plus a third, or 12 when the size is 0, and a row adds 4: size 12
    // gives a line of 16 and rows of 20.
    const uint16_t line = uint16_t(ap.fontSize[3] ? ap.fontSize[3] + ap.fontSize[3] / 3 : 12);
    rec.rowHeight = rec.headerHeight = uint16_t(line + 4);
    rec.userData = reinterpret_cast<uintptr_t>(m);
    rec.columnCount = _FTM_GUI_COLUMN_COUNT(pane);
    for (uint16_t i = 0; i < rec.columnCount; i++)
        rec.slots[i].width = pane == FTM_PANE_TRANSFERS ? kTransferWidth
                             : pane == FTM_PANE_AGENTS  ? kAgentWidths[i]
                                                        : kCxnWidths[i];
    uint32_t options = kListOptions | N_RV_O_PRIVATE;
    N_RV_DRAWPROC proc = transfersRv;
    if (pane == FTM_PANE_AGENTS) {
        rec.addButton = FTM_PANE_E_ADD;
        rec.removeButton = FTM_PANE_E_REMOVE;
        options |= N_RV_O_ADD | N_RV_O_REMOVE;
        proc = agentsRv;
    } else if (pane == FTM_PANE_CXN) {
        proc = cxnRv;
    }
    gFTM_GUI.rows[pane - 1] = N_RV_INIT_EXTENDED(&rec, w, proc, options);
    // The null stays in gFTM_GUI.rows. The pane then has no list, and update and selectedAgent do
    // nothing for it.
    if (!gFTM_GUI.rows[pane - 1]) CP_CORE_ERRORC("[FTM] Cannot make a list of the window", -1, "File Transfer Manager");
}

// Clearing both entries makes later updates of this pane return early instead of using a window
// that is going away.
void paneClosing(CPWIND *w, uint32_t pane)
{
    CP_CTXM_UNREGISTER_BY_WIND(w, 0);
    CP_CTXM_UNREGISTER_BY_WIND(w, int16_t(FTM_PANE_E_LIST));
    gFTM_GUI.paneWindow[pane - 1] = nullptr;
    gFTM_GUI.rows[pane - 1] = nullptr;
}

void closeBox(void)
{
    if (gFTM_GUI.window) CP_WIND_HIDE(gFTM_GUI.window);
}

void update(uint32_t pane, uint32_t count)
{
    N_RV *rv = gFTM_GUI.rows[pane - 1];
    if (!rv || !gFTM_GUI.paneWindow[pane - 1]) return;
    // Count and column widths are set first, the count without drawing, so that the redraw at the
    // end shows both together.
    N_RV_SETMAX_NO_DRAW(rv, count);
    N_RV_AUTO_SIZE_COLUMNS(rv, 0);
    N_RV_REDRAW(rv);
}

// The agent of the first selected row, or 0.
uint32_t selectedAgent(FTM_MOD *m)
{
    N_RV *rv = gFTM_GUI.rows[FTM_PANE_AGENTS - 1];
    uint32_t row = 0;
    // The selected row may lie beyond a list that has become shorter, so it is checked before use.
    // Callers take 0 as no agent and do nothing.
    if (!rv || !N_RV_GET_FIRST_SELECTED_X(rv, &row) || row >= m->agents.size()) return 0;
    return m->agents[row]->id;
}

// Opening and closing do their own work and then go on to the standard handling; menu messages end
// here with their own result.
uint32_t transfersPaneHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *m = static_cast<FTM_MOD *>(user);
    switch (msg) {
    case CP_WM_INIT: paneOpened(w, FTM_PANE_TRANSFERS, m); break;
    case CP_WM_KILLBEGIN: paneClosing(w, FTM_PANE_TRANSFERS); break;
    case CP_WM_CTXCHOSEN:
        // The numbers are positions in the pane's context menu: 1 removes the finished transfers,
        // 5 hides the window.
        if (a == 1) _FTM_DB_TRANSFER_REMOVE_FINISHED(m, 0);
        else if (a == 5) closeBox();
        return 1;
    case CP_WM_CTXOFFER:
        if (auto *menu = reinterpret_cast<CPMENU *>(b)) {
            // Item 1 is off while a removal job is set, so the menu cannot start a second one
            // beside it.
            CP_MENU_SET_ITEM_ENABLE(menu, 1, m->removalJob == nullptr);
            CP_MENU_SET_ITEM_ENABLE(menu, 3, 0);
        }
        return 0;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// The buttons under the list and the context menu lead to the same two functions, so both ways ask
// and check alike.
uint32_t agentsPaneHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *m = static_cast<FTM_MOD *>(user);
    switch (msg) {
    case CP_WM_INIT: paneOpened(w, FTM_PANE_AGENTS, m); break;
    case CP_WM_KILLBEGIN: paneClosing(w, FTM_PANE_AGENTS); break;
    case CP_WM_HIT:
        if (index == FTM_PANE_E_ADD) {
            _FTM_GUI_AGENTS_PANE_HOOK_AGENT_ADD(m);
            return 1;
        }
        if (index == FTM_PANE_E_REMOVE) {
            // The selection is looked up at the moment of the hit; without a valid row the button
            // does nothing.
            if (const uint32_t id = selectedAgent(m)) _FTM_GUI_AGENTS_PANE_HOOK_AGENT_REMOVE(m, id);
            return 1;
        }
        break;
    case CP_WM_CTXCHOSEN:
        if (a == 1) _FTM_GUI_AGENTS_PANE_HOOK_AGENT_ADD(m);
        else if (a == 3) {
            if (const uint32_t id = selectedAgent(m)) _FTM_GUI_AGENTS_PANE_HOOK_AGENT_REMOVE(m, id);
        } else if (a == 5) closeBox();
        return 1;
    case CP_WM_CTXOFFER:
        // Removing is offered only if the pane's remove button is enabled and the selected row
        // still belongs to an agent.
        if (auto *menu = reinterpret_cast<CPMENU *>(b))
            CP_MENU_SET_ITEM_ENABLE(menu, 3, CP_ELEMENT_GETSTATE(w, FTM_PANE_E_REMOVE) != 0 && selectedAgent(m) != 0);
        return 0;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// This menu differs from the other two: closing is item 1 here, not 5.
uint32_t cxnPaneHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *m = static_cast<FTM_MOD *>(user);
    switch (msg) {
    case CP_WM_INIT: paneOpened(w, FTM_PANE_CXN, m); break;
    case CP_WM_KILLBEGIN: paneClosing(w, FTM_PANE_CXN); break;
    case CP_WM_CTXCHOSEN:
        if (a == 1) closeBox();
        return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

}   // namespace

int32_t _FTM_GUI_WINDOW_NEW(FTM_MOD *m)
{
    // Must come before the window is made: the hook stores the panes in gFTM_GUI during creation,
    // and a reset afterwards would lose them.
    gFTM_GUI = FTM_GUI{};
    gFTM_GUI.module = m;
    CPWIND *w = CP_WIND_NEW_EXT(FTM_WIND_DLOG, kWindowKind, _FTM_GUI_WIND_HOOK, m, 0, nullptr, FTM_WIND_CLASS);
    // A window whose hook could not make the pane container counts as a failure. It is killed, and
    // the state is cleared again because the hooks may already have entered something.
    if (!w || !gFTM_GUI.panes) {
        if (w) CP_WIND_KILL(w);
        gFTM_GUI = FTM_GUI{};
        return 0;
    }
    // Set last, so closeBox and _FTM_GUI_WINDOW_SHOW do nothing until the window is complete.
    gFTM_GUI.window = w;
    return 1;
}

void _FTM_GUI_WINDOW_SHOW(FTM_MOD *)
{
    if (gFTM_GUI.window) CP_WIND_SHOW_PREFERED(gFTM_GUI.window);
}

void _FTM_GUI_WINDOW_KILL(FTM_MOD *)
{
    CPWIND *w = gFTM_GUI.window;
    // The window may already be gone, so it is checked before the kill. The state is reset either
    // way, which makes a second call harmless.
    if (w && CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
    gFTM_GUI = FTM_GUI{};
}

// An unknown pane has 0 columns, and _FTM_GUI_CELL_TEXT relies on that to reject it.
uint16_t _FTM_GUI_COLUMN_COUNT(uint32_t pane)
{
    switch (pane) {
    case FTM_PANE_TRANSFERS: return uint16_t(std::size(kTransferHeaders));
    case FTM_PANE_AGENTS: return uint16_t(std::size(kAgentHeaders));
    case FTM_PANE_CXN: return uint16_t(std::size(kCxnHeaders));
    default: return 0;
    }
}

void _FTM_GUI_CELL_TEXT(FTM_MOD *m, uint32_t pane, int32_t row, uint16_t column, uint8_t *text)
{
    if (!text) return;
    text[0] = 0;
    // This check also guards the header lookup below and keeps an unknown pane out of the last
    // branch, which would treat it as the connections pane.
    if (!m || column >= _FTM_GUI_COLUMN_COUNT(pane)) return;
    if (row < 0) {
        const char *const *headers = pane == FTM_PANE_TRANSFERS ? kTransferHeaders
                                     : pane == FTM_PANE_AGENTS  ? kAgentHeaders
                                                                : kCxnHeaders;
        setText(text, headers[column]);
        return;
    }
    const auto r = uint32_t(row);
    setText(text, pane == FTM_PANE_TRANSFERS ? transferCell(m, r, column)
                  : pane == FTM_PANE_AGENTS  ? agentCell(m, r, column)
                                             : cxnCell(m, r, column));
}

uint32_t _FTM_GUI_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *m = static_cast<FTM_MOD *>(user);
    switch (msg) {
    case CP_WM_INIT: {
        uint8_t title[64];
        setText(title, "File Transfer Manager");
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
        w->cleanup = _FTM_GUI_WIND_CLEANUP_HOOK;
        CPPANE *p = CP_PANE_NEW(w, 1, nullptr, kContainerOptions);
        // gFTM_GUI.panes stays null then, which _FTM_GUI_WINDOW_NEW takes as the sign of failure.
        if (!p) break;
        uint8_t tab[32];
        setText(tab, "Transfers");
        CP_PANE_ADD(p, tab, FTM_PANE_TRANSFERS, FTM_PANE_TRANSFERS_DITL, 0, transfersPaneHook, m);
        setText(tab, "Agents");
        CP_PANE_ADD(p, tab, FTM_PANE_AGENTS, FTM_PANE_AGENTS_DITL, 0, agentsPaneHook, m);
        setText(tab, "Connections");
        CP_PANE_ADD(p, tab, FTM_PANE_CXN, FTM_PANE_CXN_DITL, 0, cxnPaneHook, m);
        CP_PANE_SELECT(p, FTM_PANE_TRANSFERS, 1);
        gFTM_GUI.panes = p;
        break;
    }
    case CP_WM_CLOSE:
        CP_WIND_HIDE(w);   // transfers go on; the window stays until shut-down
        return 1;
    case CP_WM_KILLBEGIN:
        // The panes are killed before the standard handling of the window's own end, and the
        // pointer is cleared so that it cannot be used after that.
        if (gFTM_GUI.panes) CP_PANE_KILL(gFTM_GUI.panes);
        gFTM_GUI.panes = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// Corrects a proposed window size in place. The size is first held within the limits, then tried
// on the transfers list, and finally taken back from the size the list really has.
uint32_t _FTM_GUI_WIND_CLEANUP_HOOK(CPWIND *, uint16_t *width, uint16_t *height)
{
    if (!width || !height) return 0;
    *width = std::clamp(*width, FTM_WIND_MIN_WIDTH, FTM_WIND_MAX_WIDTH);
    *height = std::clamp(*height, FTM_WIND_MIN_HEIGHT, FTM_WIND_MAX_HEIGHT);
    CPWIND *transfers = gFTM_GUI.paneWindow[FTM_PANE_TRANSFERS - 1];
    // Before the transfers pane is open there is no list to measure, so only the limits apply.
    if (!transfers) return 1;
    CP_RECT r;
    if (!CP_ELEMENT_GETPOS(transfers, FTM_PANE_E_LIST, &r)) return 1;
    // Only the right and bottom edges follow the window; the list's top left corner stays where it
    // is.
    r.right = int16_t(*width - FTM_WIND_MARGIN);
    r.bottom = int16_t(*height - FTM_WIND_MARGIN);
    CP_ELEMENT_SETPOS_EXTENDED(transfers, FTM_PANE_E_LIST, &r, 0);
    // The list shows whole rows only: the window follows its real size.
    if (CP_ELEMENT_GETPOS(transfers, FTM_PANE_E_LIST, &r)) {
        *width = uint16_t(std::clamp<int>(r.right + FTM_WIND_MARGIN, FTM_WIND_MIN_WIDTH, FTM_WIND_MAX_WIDTH));
        *height = uint16_t(std::clamp<int>(r.bottom + FTM_WIND_MARGIN, FTM_WIND_MIN_HEIGHT, FTM_WIND_MAX_HEIGHT));
    }
    // The other two lists get the rectangle measured on the transfers pane, so the three stay the
    // same size. A pane that is not open is passed over.
    for (uint32_t pane : {FTM_PANE_AGENTS, FTM_PANE_CXN})
        if (CPWIND *p = gFTM_GUI.paneWindow[pane - 1]) CP_ELEMENT_SETPOS_EXTENDED(p, FTM_PANE_E_LIST, &r, 0);
    return 1;
}

void _FTM_GUI_TRANSFERS_PANE_HOOK_UPDATE(FTM_MOD *m)
{
    // Without a cursor the list is set to 0 rows, not left with its old ones.
    if (m) update(FTM_PANE_TRANSFERS, m->transfersCurs ? NTM_CURS_RECORD_COUNT(m->transfersCurs, 0) : 0);
}

// Needed after each change of m->agents, since the list keeps its old row count until then.
void _FTM_GUI_AGENTS_PANE_HOOK_UPDATE(FTM_MOD *m)
{
    if (m) update(FTM_PANE_AGENTS, uint32_t(m->agents.size()));
}

void _FTM_GUI_CXN_PANE_HOOK_UPDATE(FTM_MOD *m)
{
    if (m) update(FTM_PANE_CXN, uint32_t(m->connections.size()));
}

void _FTM_GUI_AGENTS_PANE_HOOK_AGENT_ADD(FTM_MOD *m)
{
    if (!m) return;
    // Filled in beforehand with TCP/IP and the default agent port, so the host dialog starts from
    // these values.
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    adr.port = int16_t(FTM_AGENT_DEFAULT_PORT);
    uint8_t prompt[32];
    setText(prompt, "Add Agent");
    // The beep is for a chosen host that could not be added; if the dialog returns 0, nothing is
    // added and nothing sounds.
    if (CLS_SELECT_HOST(&adr, prompt) && !_FTM_DB_AGENT_ADD(m, &adr)) SYS_BEEP(1);
}

void _FTM_GUI_AGENTS_PANE_HOOK_AGENT_REMOVE(FTM_MOD *m, uint32_t agentId)
{
    if (!m) return;
    uint8_t question[128];
    // setText does not know the buffer's size. This question takes 84 of the 128 bytes, and a new
    // wording may have at most 127 characters.
    setText(question, "Are you sure to remove this Agent (and it's transfer(s) in progress) from the list?");
    // Only the answer 1 removes. The agent is named by its id, so a list that changes while the
    // question is open cannot turn the removal to another row.
    if (CP_STDDLG_ASK_QUESTION(question, 0, 0) == 1) _FTM_DB_AGENT_REMOVE(m, agentId);
}
