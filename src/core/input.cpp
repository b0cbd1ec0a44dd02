/*
 * input.cpp -- keyboard and mouse input of the shell.
 *
 * State: the current event, click count and last click tick in `ap`; the
 * system modifiers, button states and pop-up flag in gMACOS.
 *
 * Invariants:
 *  (1) gMACOS->buttons[i] is 1 from a mouse-down of button i+1 to its
 *      mouse-up (or _Mac_ResetButtons); it stands for the system's
 *      "is the button down" test.
 *  (2) ap.clickCount counts primary clicks whose mouse-downs are less than
 *      the double-click time apart; any other button restarts it at 1.
 */
#include "core/input.h"

#include "core/core.h"

// Turns keyboard and mouse events into calls on the core's dispatchers and on a table of optional
// hooks, each tested for null before use. A key is translated first, then goes out as a plain key
// hit or, with the command modifier, through a chain of lookups that ends at the first taker.
// Mouse-downs take position, time and modifiers from `ap.event`, so the caller must fill it before
// the call. Menu clicks and menu shortcuts meet in one routine that takes menu and item packed in
// a single word.
CP_INPUT_HANDLERS gCP_INPUT_HANDLERS;

// Key numbers of F1..F15, in that order.
static constexpr uint8_t kFunctionKeys[15] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113};

// The character is the low byte of the message and the key number the byte above it. Function keys
// come back as negative numbers in 16 bits: key number 96 is at index 4, so F5 gives -5, or
// 0xFFFB. Callers cast to int16_t to regain the sign.
uint16_t _MacTranslateKeyEvent(const CP_EVENT *event)
{
    if (!event) return 0;
    const uint16_t ch = uint16_t(event->message & 0xFF);
    const uint8_t keyNo = uint8_t((event->message >> 8) & 0xFF);
    if (ch == CP_KEY_FUNCTION) {
        for (int i = 0; i < 15; i++)
            if (kFunctionKeys[i] == keyNo) return uint16_t(-(i + 1));
        return ch;
    }
    if (ch == 127) return 6;   // forward delete
    if (ch == 5) return 43;    // help
    return ch;
}

void _MacHandleMenuChoice(uint32_t selection)
{
    if (!selection) return;
    const int16_t menu = int16_t(selection >> 16);
    const int16_t item = int16_t(selection & 0xFFFF);
    if (menu == CP_MENU_ID_HELP) {
        // Help items are forwarded as Apple menu items four lower: item 5 arrives as item 1.
        _CP_CORE_DISPATCH_MENU_HIT(uint32_t(CP_MENU_ID_APPLE), uint32_t(item - 4));
    } else if (menu == CP_MENU_ID_APPLE) {
        if (item == 1) _CP_CORE_DISPATCH_ABOUTBOX();
    } else {
        _CP_CORE_DISPATCH_MENU_HIT(uint32_t(menu), uint32_t(item));
    }
    if (gCP_INPUT_HANDLERS.hiliteMenu) gCP_INPUT_HANDLERS.hiliteMenu(0);
}

void _MacKeyEvent(const CP_EVENT *event)
{
    if (!event || !gMACOS || gMACOS->popupActive) return;
    const uint16_t key = _MacTranslateKeyEvent(event);
    if (!(event->modifiers & CP_MOD_CMD)) {
        _CP_CORE_DISPATCH_KEY_HIT(key);
        return;
    }
    _CP_CORE_DISPATCH_MENU_SETUP();
    uint32_t edit = 0;
    // Both cases are listed because shift or caps lock may change the letter. A match ends the key
    // here even when no editMenu hook is set, so windows never get these as shortcuts.
    switch (key) {
    case 'a': case 'A': edit = CP_WM_SELECTALL; break;
    case 'c': case 'C': edit = CP_WM_COPY; break;
    case 'v': case 'V': edit = CP_WM_PASTE; break;
    case 'x': case 'X': edit = CP_WM_CUT; break;
    case 'z': case 'Z': edit = CP_WM_UNDO; break;
    default: break;
    }
    if (edit) {
        if (gCP_INPUT_HANDLERS.editMenu) gCP_INPUT_HANDLERS.editMenu(edit);
        return;
    }
    if (gCP_CORE_HANDLERS.windSendEvent && gCP_CORE_HANDLERS.windSendEvent(CP_WM_SHORTCUT, int16_t(key), 0, 0, 0, nullptr))
        return;
    // While a dialog is up, the menu lookup below is skipped and the key arrives as an ordinary
    // one.
    if (gCP_INPUT_HANDLERS.topDialogExists && gCP_INPUT_HANDLERS.topDialogExists()) {
        _CP_CORE_DISPATCH_KEY_HIT(key);
        return;
    }
    uint16_t menu = 0, item = 0;
    if (gCP_INPUT_HANDLERS.menuIsShortcut && gCP_INPUT_HANDLERS.menuIsShortcut(int16_t(key), &menu, &item)) {
        // Menu 3, item 2 is packed as 0x00030002. A claimed shortcut with a zero menu or item is
        // swallowed.
        if (menu && item) _MacHandleMenuChoice((uint32_t(menu) << 16) | item);
        return;
    }
    _CP_CORE_DISPATCH_KEY_HIT(key);
}

int32_t _MacMouseDown(uint16_t button)
{
    if (!gMACOS) return CP_INPUT_NOT_HANDLED;
    void *window = nullptr;
    const int16_t part =
        gCP_INPUT_HANDLERS.findWindow ? gCP_INPUT_HANDLERS.findWindow(ap.event.where, &window) : int16_t(CP_PART_DESK);
    void *view = window && gCP_INPUT_HANDLERS.viewOfWindow ? gCP_INPUT_HANDLERS.viewOfWindow(window) : nullptr;
    switch (part) {
    case CP_PART_MENUBAR: {
        _CP_CORE_DISPATCH_MENU_SETUP();
        const uint32_t sel = gCP_INPUT_HANDLERS.menuSelect ? gCP_INPUT_HANDLERS.menuSelect(ap.event.where) : 0;
        _MacHandleMenuChoice(sel);
        // Clears the stored modifiers after the menu choice; if any were set, this also overwrites
        // `what` and `modifiers` in `ap.event`.
        _Mac_Carbon_KeyModifiers(0);
        return CP_INPUT_HANDLED;
    }
    case CP_PART_DESK:
    case CP_PART_SYSWINDOW:
        if (!view) return CP_INPUT_NOT_HANDLED;
        if (gCP_INPUT_HANDLERS.dismissTopDialog) gCP_INPUT_HANDLERS.dismissTopDialog();
        return CP_INPUT_HANDLED;
    case CP_PART_CONTENT:
    case CP_PART_DRAG:
    case CP_PART_GROW:
    case CP_PART_GOAWAY:
    case CP_PART_ZOOMIN:
    case CP_PART_ZOOMOUT:
        break;
    default:
        return CP_INPUT_NOT_HANDLED;
    }
    if (!view) return CP_INPUT_NOT_HANDLED;
    if (button < 1 || button > 4) return CP_INPUT_HANDLED;
    // Must precede the viewSystemEvent call, so that a handler asking for the modifier keys sees
    // this button as down.
    gMACOS->buttons[button - 1] = 1;
    // The interval is unsigned: a clock that went back counts as long ago.
    if (button != 1 || ap.event.when - ap.lastClickTick > CP_DOUBLE_CLICK_TICKS) ap.clickCount = 0;
    ap.clickCount++;
    ap.lastClickTick = ap.event.when;
    if (gCP_INPUT_HANDLERS.viewSystemEvent)
        gCP_INPUT_HANDLERS.viewSystemEvent(1, uint16_t(part), window, ap.event.where, ap.event.modifiers);
    return CP_INPUT_HANDLED;
}

void _MacMouseUp(uint16_t button)
{
    if (!gMACOS || button < 1 || button > 4) return;
    gMACOS->buttons[button - 1] = 0;
    // The next mouse-down measures its interval from this release, so the time a button is held
    // does not count against a double click.
    ap.lastClickTick = ap.event.when;
}

void _MacPopupActive(uint32_t active)
{
    if (gMACOS) gMACOS->popupActive = active;
}

void _Mac_ResetButtons(void)
{
    if (!gMACOS) return;
    for (int i = 0; i < 3; i++) gMACOS->buttons[i] = 0;
}

void _Mac_Carbon_KeyModifiers(uint32_t modifiers)
{
    // Unchanged modifiers return early, so the hook runs only on a change.
    if (!gMACOS || gMACOS->modifiers == modifiers) return;
    gMACOS->modifiers = modifiers;
    ap.event.what = 100;
    ap.event.modifiers = uint16_t(modifiers & 0xFFFF);
    _CP_CORE_CALL_OSHOOK(&ap.event);
}

uint16_t _Mac_GetModKeys(void)
{
    if (!gMACOS) return 0;
    const uint32_t m = gMACOS->modifiers;
    uint16_t w = 0;
    if (m & CP_MOD_OPTION) w |= CP_MODKEY_OPTION;
    if (m & CP_MOD_CONTROL) w |= CP_MODKEY_CONTROL;
    if (m & CP_MOD_CMD) w |= CP_MODKEY_CMD;
    if (m & CP_MOD_SHIFT) w |= CP_MODKEY_SHIFT;
    if (m & CP_MOD_CAPS) w |= CP_MODKEY_CAPS;
    const bool cmd = m & CP_MOD_CMD, ctl = m & CP_MOD_CONTROL;
    const bool optOrShift = m & (CP_MOD_OPTION | CP_MOD_SHIFT);
    const bool primaryDown = gMACOS->buttons[0] != 0;
    if (cmd && !ctl) {
        if (!optOrShift) w |= CP_MODKEY_CMD_ALONE;
    } else if (!cmd && !ctl) {
        // Here and in the control case below, the word is replaced, not extended: control with the
        // primary button down yields CP_MODKEY_SECONDARY alone, without the control or caps bits.
        // Option or shift prevents this.
        if (!primaryDown && gMACOS->buttons[1] && !optOrShift) w = CP_MODKEY_SECONDARY;
    } else if (!cmd && ctl) {
        if (primaryDown && !optOrShift) w = CP_MODKEY_SECONDARY;
    }
    return w;
}

uint16_t CP_CORE_GET_MODKEYS(void) { return _Mac_GetModKeys(); }

// Stays true until a later mouse-down restarts the count; a quick third click still answers 1.
int32_t TestDoubleClick(void) { return ap.clickCount >= 2 ? 1 : 0; }
