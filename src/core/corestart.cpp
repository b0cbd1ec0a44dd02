/*
 * corestart.cpp -- the library's start-up and exit, quitting and
 * activation, and the dispatchers the shell calls (core.h).
 *
 * Threading: main thread only.
 */
#include "core/core.h"

#include <cstring>
#include <string>

#include "core/async.h"
#include "core/calendar.h"
#include "core/corestart.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/desktop.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/mount.h"
#include "core/input.h"
#include "core/message.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"

/* ---- crash check ------------------------------------------------------ */

static const uint8_t kCrashcheck[] = {10, 'C', 'r', 'a', 's', 'h', 'c', 'h', 'e', 'c', 'k'};

// The crash marker in the settings folder; 0 when there is no such folder.
static int32_t crashCheckSpec(CP_FSSPEC *spec)
{
    if (!FT_GET_SETTINGS_FOLDER(spec)) return 0;
    // Copies the length byte along with the ten characters, 11 bytes in all; the rest of spec
    // stays as FT_GET_SETTINGS_FOLDER filled it.
    memcpy(spec->name, kCrashcheck, sizeof kCrashcheck);
    return 1;
}

/* ---- start-up and exit ------------------------------------------------ */

int32_t _CP_CORE_INIT(void)
{
    // 1. the core record
    if (!_CP_CORE_CREATE()) return 0;
    _FT_REGISTER();
    _CP_RES_INIT();   // the application's resources, before anything reads them
    // 2. the company code
    if (!CP_CORE_VAR_GET(CP_VAR_COMPANY, nullptr)) {
        // A fallback only: when the variable can already be read, this is skipped and the
        // registered value stands.
        static const uint8_t kQZT[] = {4, 'Q', 'Z', 'T', ' '};
        CP_CORE_VAR_REGISTER_STRING(nullptr, CP_VAR_COMPANY, kQZT);
    }
    _CP_FS_OBJ_HOST_VARS_INIT();   // this machine's name and address
    // 3. crash check
    CP_FSSPEC crash;
    if (crashCheckSpec(&crash)) {
        FT_FILEREF *ref = nullptr;
        // The marker is made here and deleted at the end of _CP_CORE_EXIT, so finding one means an
        // earlier run did not get that far. It is then left in place and removed by this run's own
        // exit.
        if (FT_FILE_EXISTS(&crash)) {
            CP_CORE_VAR_REGISTER(kCrashcheck, CP_VAR_CRASHCHECK, 1);
        } else if (FT_W_OPEN_EXTENDED(&crash, ap.creator, CP_FOURCC("pref"), &ref, 0, 0)) {
            // Only the file's existence counts, so it is left empty. If it can't be opened,
            // start-up goes on without a marker.
            FT_W_SET_EOF(ref, 0);
            FT_W_CLOSE_EXTENDED(&ref);
        }
    }
    // 4. date and time
    _DTU_INIT();
    // Called for its side effect: it fills ap.curTime, which CPT_GET_LAST hands out without
    // reading the clock.
    CPT_GET(nullptr);
    // 5. appearance and behaviour: defaults, stored preferences, apply
    CP_APBE_APPE_DEFAULT(&gCORE->appearance);
    CP_APBE_BEHA_DEFAULT(&gCORE->behaviour);
    // Read over the defaults, so a field the stored preferences do not supply keeps its default.
    // The apply calls must follow, and step 7 tests the resulting windowFlags.
    CP_APBE_READ(&gCORE->appearance, &gCORE->behaviour);
    CP_APBE_BEHA_APPLY(&gCORE->behaviour);
    CP_APBE_APPE_APPLY(&gCORE->appearance);
    // 6. unique ids, tick count and the desktop
    _INIT_TOOLS();
    CP_TIMERS_IDLE();
    _CP_DESKTOP_INIT();
    // 7. the GUI
    if (!(ap.flags & CP_AP_F_FACELESS)) {
        if (gCP_CORE_HANDLERS.guiInit) gCP_CORE_HANDLERS.guiInit();
        if ((gCORE->behaviour.windowFlags & CP_APBE_WF_BACKDROP) && gCP_CORE_HANDLERS.makeBackdrop)
            gCP_CORE_HANDLERS.makeBackdrop();
    }
    // 8. the application's libraries
    if (gSTD_APP_HANDLERS.InitLibs) gSTD_APP_HANDLERS.InitLibs();
    // 9.
    CP_APP_HOOK_CALL(CP_APP_HOOK_STARTED, 0, 0, 0, 0, nullptr);
    // 10. asynchronous layer
    _CP_ASYNC_INIT();
    // 11. error window and error log
    CP_APBE_BEHA_APPLY_LOG(&gCORE->behaviour);
    // 12. the "Core" idle hook
    static const uint8_t kCore[] = {4, 'C', 'o', 'r', 'e'};
    // The two bits give mask 0x3, so the hook belongs to foreground and background passes alike.
    // Registering it last keeps _CP_CORE_IDLE out of the registry until the steps above are done.
    CP_CORE_HOOK_REGISTER_EXTENDED(_CP_CORE_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kCore, 1);
    return 1;
}

// The order matters: early hooks run while the GUI still exists and before the preferences are
// stored, so their changes to the records are saved; late hooks run after guiKill and must not
// touch windows.
int32_t _CP_CORE_EXIT(void)
{
    if (!gCORE) return 1;
    // 1.
    gCORE->exiting = 1;
    // 2. let pending work finish
    while (gCORE->pendingCount) {
        // Chosen anew each round, since the application may change between foreground and
        // background meanwhile. The loop has no time limit: whatever raised pendingCount must
        // bring it back to 0 from a timer or hook run here.
        const uint32_t walk = ap.foreground ? CP_HOOK_FOREGROUND : CP_HOOK_BACKGROUND;
        CP_TIMERS_IDLE();
        CP_CORE_HOOK_CALL(walk);
    }
    // 3. early exit hooks
    _CP_CORE_HOOK_EXIT_WALK(CP_HOOK_EARLY_EXIT);
    // 4. preferences
    CP_APBE_STORE(&gCORE->appearance, &gCORE->behaviour);
    // 5.
    CP_APP_HOOK_CALL(CP_APP_HOOK_EXITING, 0, 0, 0, 0, nullptr);
    // 6. the unique-id counter
    _KILL_TOOLS();
    // 7. error window and error log
    _CP_CORE_ERROR_KILL();
    // 8. the GUI
    if (!(ap.flags & CP_AP_F_FACELESS) && gCP_CORE_HANDLERS.guiKill) gCP_CORE_HANDLERS.guiKill();
    // 9. late exit hooks
    _CP_CORE_HOOK_EXIT_WALK(CP_HOOK_LATE_EXIT);
    // 10. a clean end: no crash marker
    CP_FSSPEC crash;
    // Left until the hooks, the preferences and the GUI are finished, so a crash in any of those
    // steps still leaves the marker for the next start.
    if (crashCheckSpec(&crash)) FT_DELETE(&crash);
    // 11. the desktop
    _CP_DESKTOP_KILL();
    return 1;
}

/* ---- quit, activation and dispatch ------------------------------------ */

int32_t CP_CORE_PROC_QUIT(void)
{
    // A quit already agreed to is confirmed without asking KillAp a second time.
    if (!ap.running) return 1;
    // Without a KillAp handler the answer counts as yes.
    const int32_t agreed = gSTD_APP_HANDLERS.KillAp ? gSTD_APP_HANDLERS.KillAp() : 1;
    if (agreed) {
        // Cleared before the system call, so a quit request arriving from inside it returns at the
        // first test.
        ap.running = 0;
        _OS_APP_QUIT();
        return 1;
    }
    // After a refusal the flag is set again, even if something cleared it while KillAp ran.
    ap.running = 1;
    return 0;
}

void CP_CORE_PROC_RELAUNCH(void) { _OS_APP_RELAUNCH(); }
void CP_CORE_OS_REBOOT(void) { _OS_SYS_REBOOT(); }
void CP_CORE_OS_SHUTDOWN(void) { _OS_SYS_SHUTDOWN(); }

void _CP_CORE_CONTEXT_SWITCH(int32_t active)
{
    // Reduced to 0 or 1 so the comparison with ap.foreground holds: active = 4 becomes 1 and
    // matches a stored 1. Repeated notices then end at the next line.
    const uint8_t a = active ? 1 : 0;
    if (a == ap.foreground) return;
    // Stored before any handler runs, so they all see the new state. A faceless application skips
    // the three GUI calls but still gets its hook and SuspendResumeEvent.
    ap.foreground = a;
    if (!(ap.flags & CP_AP_F_FACELESS) && gCP_CORE_HANDLERS.showBackdrop) gCP_CORE_HANDLERS.showBackdrop(a);
    if (!(ap.flags & CP_AP_F_FACELESS) && a) _CP_DESKTOP_ACTIVATE();
    if (!(ap.flags & CP_AP_F_FACELESS) && gCP_CORE_HANDLERS.contextSwitch) gCP_CORE_HANDLERS.contextSwitch(a);
    CP_APP_HOOK_CALL(a ? CP_APP_HOOK_ACTIVATED : CP_APP_HOOK_DEACTIVATED, 0, 0, 0, 0, nullptr);
    if (gSTD_APP_HANDLERS.SuspendResumeEvent) gSTD_APP_HANDLERS.SuspendResumeEvent(a);
}

int32_t _CP_CORE_DISPATCH_KEY_HIT(uint16_t key)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    if (b && (b->keyFlags & 1)) return 1;
    // Shift or Command with "o": the window layers' order is checked first
    if ((ap.event.modifiers & (CP_MOD_CMD | CP_MOD_SHIFT)) && key == 'o' && gCP_CORE_HANDLERS.checkZOrder)
        gCP_CORE_HANDLERS.checkZOrder();
    // The filter gets the key's address and may replace it; everything below, including the Enter,
    // Return and Escape test, then works with the replacement.
    if (gCP_CORE_HANDLERS.keyFilter && gCP_CORE_HANDLERS.keyFilter(&key)) return 1;
    // The results of this hook and DoApKey do not stop the key; it still goes on to the dialog and
    // the windows.
    CP_APP_HOOK_CALL(CP_APP_HOOK_KEY, key, 0, 0, 0, nullptr);
    if (gSTD_APP_HANDLERS.DoApKey) gSTD_APP_HANDLERS.DoApKey(key);
    if ((key == CP_KEY_ENTER || key == CP_KEY_RETURN || key == CP_KEY_ESCAPE) && gCP_CORE_HANDLERS.dialogKey && gCP_CORE_HANDLERS.dialogKey(key))
        return 1;
    if (gCP_CORE_HANDLERS.windKeyAll) gCP_CORE_HANDLERS.windKeyAll(key);
    return 1;
}

void _CP_CORE_DISPATCH_MENU_SETUP(void)
{
    CP_APP_HOOK_CALL(CP_APP_HOOK_MENU_SETUP, 0, 0, 0, 0, nullptr);
    if (gCP_CORE_HANDLERS.windowMenuSetup) gCP_CORE_HANDLERS.windowMenuSetup();
    if (gCP_CORE_HANDLERS.textMenusAdjust) gCP_CORE_HANDLERS.textMenusAdjust();
    if (gSTD_APP_HANDLERS.AdjustMenus) gSTD_APP_HANDLERS.AdjustMenus();
    if (gCP_CORE_HANDLERS.windSendEvent) gCP_CORE_HANDLERS.windSendEvent(CP_WM_MENUSETUP, 0, 0, 0, 1, nullptr);
}

int32_t _CP_CORE_DISPATCH_MENU_HIT(uint32_t menu, uint32_t item)
{
    if (menu == uint32_t(CP_MENU_ID_APPLE)) {
        if (item == 1) {
            if (gCP_CORE_HANDLERS.showHandyAbout) gCP_CORE_HANDLERS.showHandyAbout(0, 2000, GETRESSTR(2050, 1));
            return 1;
        }
        // Item 1 is the about box, so the others move down by one: item 3 reaches every receiver
        // below as 2.
        item -= 1;
    }
    const uint32_t command = gCP_CORE_HANDLERS.menuCommand ? gCP_CORE_HANDLERS.menuCommand(menu, item) : 0;
    uint32_t cmd = command;
    if (CP_APP_HOOK_CALL(CP_APP_HOOK_MENU_HIT, 0, 0, menu, item, &cmd)) return 1;
    if (gCP_CORE_HANDLERS.windSendEvent &&
        gCP_CORE_HANDLERS.windSendEvent(CP_WM_MENU, int16_t(menu), int16_t(item), 0, 1, nullptr))
        return 1;
    // Reached only when neither the application hook nor a window took the command. Window and
    // text menus never fall through to HandleMenu, even when their own handler is null.
    switch (menu) {
    case CP_MENU_ID_ARRANGE:
    case CP_MENU_ID_WINDOW:
        if (gCP_CORE_HANDLERS.handleWindowMenu) gCP_CORE_HANDLERS.handleWindowMenu(menu, item);
        break;
    case CP_MENU_ID_TEXT_STYLE:
    case CP_MENU_ID_TEXT_SIZE:
    case CP_MENU_ID_TEXT_FONT:
        if (gCP_CORE_HANDLERS.textMenus) gCP_CORE_HANDLERS.textMenus(menu, item);
        break;
    default:
        if (gSTD_APP_HANDLERS.HandleMenu) gSTD_APP_HANDLERS.HandleMenu(menu, item);
        break;
    }
    return 1;
}

void _CP_CORE_DISPATCH_ABOUTBOX(void)
{
    if (gSTD_APP_HANDLERS.AboutMe) gSTD_APP_HANDLERS.AboutMe();
}

int32_t _CP_CORE_DISPATCH_FILE_DROP(CP_FSSPEC *spec)
{
    // A hook that takes the document ends the matter with 0, before OpenDoc and the message below.
    if (CP_APP_HOOK_CALL(CP_APP_HOOK_OPEN_DOC, 0, 0, 0, 0, spec)) return 0;
    const int32_t r = gSTD_APP_HANDLERS.OpenDoc ? gSTD_APP_HANDLERS.OpenDoc(spec) : 0;
    if (r == 0) {   // nobody took it: said, not dropped silently
        std::string path;
        // Non-zero from FT_SPEC_TO_PATH means no path was made, so the message shows the bare file
        // name.
        if (FT_SPEC_TO_PATH(spec, path)) path = STR_TEXT(spec->name);
        CP_CORE_MESSAGEC("No module opens this document", 0, path.c_str(), "CP", CP_MSG_F_ALWAYS_LOG, 0);
    }
    return r;
}

void _CP_CORE_DISPATCH_MOUSE_MOVED(CP_POINT where)
{
    // Stamped for faceless applications too; only the tooltips depend on the GUI.
    ap.lastMouseMoveTick = gTICKS;
    if (!(ap.flags & CP_AP_F_FACELESS) && gCP_CORE_HANDLERS.tooltipsMouseMove)
        gCP_CORE_HANDLERS.tooltipsMouseMove(where);
}

void _CP_CORE_DISPATCH_MOUSE_WHEEL(int16_t delta, CP_POINT where, int32_t horizontal)
{
    if (gCP_CORE_HANDLERS.mouseWheel) gCP_CORE_HANDLERS.mouseWheel(delta, where, horizontal);
}
