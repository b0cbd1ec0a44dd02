/*
 * hifdkeys.cpp -- the keyboard device: its controls, the shuttle and jog
 * rules and the event hook.
 */
#include "ui/routers/hifdkeys.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/core.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/timers.h"
#include "gui/texted.h"
#include "platform/ticks.h"
#include "routers/hifd.h"

namespace {
// Turns system key events into readings of a keyboard device made of buttons and two virtual axes.
// HIFD_KEYBOARD_ADD creates the device and its controls, then registers the hook; from then on
// _HIFD_KEYBOARD_EVENT looks the device up for each event, moves the axes on key presses, sets the
// key's button and calls _HIFD_IDLE. The event is left in place, since the hook returns 0 on every
// path. Button codes are the translated key codes, so the tables here and the hook must agree on
// them.
const uint8_t kHookName[] = "\x04" "HIFD";
const uint8_t kDeviceName[] = "\x08" "Keyboard";
constexpr uint16_t kWhatKeyDown = 3, kWhatKeyUp = 4, kWhatAutoKey = 5, kWhatModifiers = 100;
constexpr uint16_t kFirstFunctionKey = 0xFFF1;   // F15; F1 is 0xFFFF
constexpr uint16_t kShiftKey = 0xFFF0, kControlKey = 0xFFEF, kCapsKey = 0xFFEE, kOptionKey = 0xFFED,
                   kCommandKey = 0xFFEC;
constexpr uint16_t kJ = 'j', kL = 'l', kM = 'm', kN = 'n';
// The extra 0.1 keeps the truncation in jog from losing a step: at 4 ticks the factor is just
// under 0.2, and times 15.0 it could come out as 2 instead of 3.
constexpr float kJogScale = 15.1f;

uint32_t sHook;

struct Key {
    uint16_t code;
    const char *name;
};
const Key kKeys[] = {
    {13, "Return Key"}, {3, "Enter Key"}, {9, "Tab Key"}, {8, "Backspace Key"}, {6, "Delete Key"},
    {27, "Escape Key"}, {30, "Arrow Up"}, {31, "Arrow Down"}, {28, "Arrow Left"}, {29, "Arrow Right"},
    {11, "Page Up"}, {12, "Page Down"}, {1, "Home"}, {4, "End"},
};
const Key kModifierKeys[] = {
    {kShiftKey, "Shift Key"}, {kControlKey, "Control Key"}, {kCapsKey, "Capslock Key"},
    {kOptionKey, "Option (Alt)"}, {kCommandKey, "Apple (Command)"},
};
const Key kSignKeys[] = {
    {46, "Period Key"}, {32, "Spacebar"}, {42, "* Key"}, {45, "- Key"}, {43, "+ Key"}, {47, "/ Key"},
};
struct ModifierBit {
    uint16_t bit, code;
};
const ModifierBit kModifierBits[] = {
    {CP_MOD_CMD, kCommandKey}, {CP_MOD_OPTION, kOptionKey}, {CP_MOD_SHIFT, kShiftKey},
    {CP_MOD_CONTROL, kControlKey}, {CP_MOD_CAPS, kCapsKey},
};

HIFD_DEVICE *keyboard()
{
    if (!gHIFD) return nullptr;
    for (const auto &d : gHIFD->devices)
        if (d->kind == HIFD_D_KEYBOARD && !d->stopped) return d.get();
    return nullptr;
}

void button(HIFD_DEVICE *d, uint16_t code, const char *name)
{
    uint8_t n[32];
    STR_C2P(name, n);
    HIFD_ADD_CONTROL(d, HIFD_K_BUTTON, 0, n, code, 0, 1, 0);
}

HIFD_CONTROL *virtualAxis(HIFD_DEVICE *d, uint16_t code, const char *name)
{
    uint8_t n[32];
    STR_C2P(name, n);
    HIFD_CONTROL *c = HIFD_ADD_CONTROL(d, HIFD_K_AXIS, 0, n, code, -HIFD_KEY_RANGE, HIFD_KEY_RANGE, 0);
    if (c) c->props.flags = HIFD_PF_CENTRED | HIFD_PF_PRESET;
    return c;
}

void setRaw(HIFD_CONTROL *c, int32_t raw)
{
    if (c && c->raw != raw) HIFD_SET_READING(c, raw);
}

// J steps down, L steps up and another key returns to 0: from 0, three L presses read 3, one J
// then 2, a space 0. At either end of the range the reading stays put.
void shuttle(HIFD_CONTROL *c, uint16_t code)
{
    if (!c) return;
    int32_t r = c->raw;
    if (code == kJ) r = r > -HIFD_KEY_RANGE ? r - 1 : r;
    else if (code == kL) r = r < HIFD_KEY_RANGE ? r + 1 : r;
    else r = 0;
    setRaw(c, r);
}

// The shorter the gap between two presses of N or M, the larger the reading. A gap of up to 2
// ticks gives 9, 3 ticks 6, 4 ticks 3, and 5 or more, or a first press, 0; N negates it. Another
// key zeroes the wheel and forgets the last press.
void jog(HIFD_CONTROL *c, uint16_t code)
{
    if (!c) return;
    if (code != kM && code != kN) {
        setRaw(c, 0);
        c->releaseBy = 0;
        c->lastPress = 0;
        return;
    }
    const uint32_t now = PLAT_TICKS();
    uint32_t release, s;
    // Unsigned subtraction gives the right gap even when the tick counter has wrapped. With
    // lastPress 0 the result means nothing, so that case is tested first.
    const uint32_t dt = now - c->lastPress;
    if (!c->lastPress) release = 10, s = 5;
    else if (dt < 2) release = 7, s = 2;
    else if (dt > 5) release = 10, s = 5;
    else release = dt + 5, s = dt;
    int32_t r = int32_t((1.0f - float(s) / 5.0f) * kJogScale);
    if (code == kN) r = -r;
    setRaw(c, r);
    c->releaseBy = TIMEOUT_MARK(release, 0);
    // 0 stands for no earlier press, so a press at tick 0 is stored as 1.
    c->lastPress = now ? now : 1;
}

// A key's button goes to `down`; true when its reading changed.
bool press(HIFD_DEVICE *d, uint16_t code, bool down)
{
    HIFD_CONTROL *c = HIFD_CONTROL_BY_CODE(d, code);
    // A button already in the wanted state is left alone, so auto-repeat of a held key sets no new
    // reading.
    if (!c || c->kind != HIFD_K_BUTTON || (c->raw != 0) == down) return false;
    HIFD_SET_READING(c, down ? 1 : 0);
    return true;
}
}  // namespace

int32_t _HIFD_KEYBOARD_EVENT(CP_EVENT **event, uint32_t)
{
    const CP_EVENT *e = event ? *event : nullptr;
    HIFD_DEVICE *d = keyboard();
    if (!e || !d) return 0;
    if (e->what == kWhatModifiers) {
        bool changed = false;
        for (const ModifierBit &m : kModifierBits) changed |= press(d, m.code, (e->modifiers & m.bit) != 0);
        if (changed) _HIFD_IDLE();
        return 0;
    }
    if (e->what != kWhatKeyDown && e->what != kWhatAutoKey && e->what != kWhatKeyUp) return 0;
    uint16_t code = _MacTranslateKeyEvent(e);
    if (code < kFirstFunctionKey && CP_TEXTED_GET_THE_ONE(nullptr)) return 0;   // typing into a field
    // The letter buttons are registered under lower-case codes, so Shift or Caps Lock must not
    // change which button is found.
    if (code >= 'A' && code <= 'Z') code = uint16_t(code + ('a' - 'A'));
    const bool down = e->what != kWhatKeyUp;
    // Releases leave the axes alone. Auto-repeat counts as a press, so holding L walks the shuttle
    // up to 15, while modifier events returned earlier and do not reset it.
    if (down) {
        shuttle(d->shuttle, code);
        jog(d->jog, code);
    }
    press(d, code, down);
    _HIFD_IDLE();
    return 0;
}

void HIFD_KEYBOARD_ADD(void)
{
    if (keyboard()) return;
    HIFD_DEVICE *d = HIFD_ADD_DEVICE(HIFD_D_KEYBOARD, kDeviceName, nullptr);
    if (!d) return;
    for (const Key &k : kKeys) button(d, k.code, k.name);
    for (uint16_t f = 0; f < 15; f++) {
        char name[8];
        snprintf(name, sizeof name, "F%u", unsigned(f + 1));
        // Codes run downwards: f = 0 gives F1 at 0xFFFF and f = 14 gives F15 at 0xFFF1, which is
        // kFirstFunctionKey.
        button(d, uint16_t(0xFFFF - f), name);
    }
    for (const Key &k : kModifierKeys) button(d, k.code, k.name);
    for (const Key &k : kSignKeys) button(d, k.code, k.name);
    for (char c = '0'; c <= '9'; c++) button(d, uint16_t(c), std::string(1, c).c_str());
    for (char c = 'A'; c <= 'Z'; c++) button(d, uint16_t(c - 'A' + 'a'), std::string(1, c).c_str());
    d->shuttle = virtualAxis(d, HIFD_KEY_SHUTTLE, "'JKL' Shuttle");
    d->jog = virtualAxis(d, HIFD_KEY_JOG, "'NM' Jog");
    if (!sHook) sHook = CP_CORE_HOOK_REGISTER_OSHOOK(_HIFD_KEYBOARD_EVENT, 0, kHookName);
}

void HIFD_KEYBOARD_REMOVE(void)
{
    CP_CORE_HOOK_UNREGISTER(sHook);
    sHook = 0;
}
