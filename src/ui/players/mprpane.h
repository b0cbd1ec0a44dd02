/*
 * mprpane.h -- MPR_PANE: the player control pane and the audio pane.
 *
 * A control pane drives one player at a time: transport buttons, a
 * time-code read-out that also takes typed time codes, a shuttle or
 * position slider, clip loading, marks, a busy and an alarm lamp. The
 * audio pane shows the player's channel and mixdown meters with a monitor
 * volume, a mute button and the mixdown selection. A pane lives on a host
 * element of another window, or in a floating window of its own.
 *
 * A pane never calls a driver: every command goes through the control
 * function given at attach time (for the player layer one that forwards to
 * MPR_CONTROL). The layer pushes status and description changes in with
 * pane 0 (every pane attached to that player takes them).
 *
 * Panes are kept in gMPR_PANES, newest first. A completion names its pane
 * by the pane's serial number (the layer's completion context is a word):
 * one for a pane that was killed, or that drives another player by then,
 * is ignored.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/pane.h"
#include "gui/wind.h"
#include "players/mpr.h"

struct N_LC;
struct N_SL;

// (device id, command, clip reference, data, start condition, completion,
// completion context, control context): non-zero when accepted.
typedef uint32_t (*MPR_PANE_CONTROL_FN)(uint32_t device, uint16_t command, uint32_t clipRef, const void *data,
                                        const MPR_WHEN *when, MPR_COMPLETION_HOOK completion, uint32_t context,
                                        void *controlContext);

// Option flags.
enum : uint32_t {
    MPR_PANE_F_DISABLED = 0x1,   // commands are swallowed (reported done, nothing sent)
    MPR_PANE_F_ACTIONS = 0x2,    // registers the control-surface actions under the title
    MPR_PANE_F_NOTITLE = 0x4,
    MPR_PANE_F_COMPACT = 0x8,    // implies 4
    MPR_PANE_F_AUDIO = 0x20,
};

// Resources.
enum : uint32_t {
    MPR_PANE_DITL = 4201,
    MPR_PANE_DITL_COMPACT = 4206,
    MPR_PANE_DITL_AUDIO = 4215,
    MPR_PANE_WIND = 4204,
    MPR_PANE_WIND_AUDIO = 4216,
    MPR_PANE_WIND_OPTIONS = 0x4061,
    MPR_PANE_WIND_CLASS = 0x4D505257,   // 'MPRW'
    MPR_PANE_HOST_OPTIONS = 14,
};

// The control pane's items.
enum : uint16_t {
    MPR_PANE_E_PLAY = 1,
    MPR_PANE_E_STOP = 2,
    MPR_PANE_E_TITLE = 3,
    MPR_PANE_E_SLIDER = 4,
    MPR_PANE_E_LOAD = 7,
    MPR_PANE_E_EJECT = 8,
    MPR_PANE_E_TIME = 10,
    MPR_PANE_E_BUSY = 11,
    MPR_PANE_E_STILL = 12,
    MPR_PANE_E_REW = 13,
    MPR_PANE_E_FFD = 14,
    MPR_PANE_E_STEP_BACK = 15,
    MPR_PANE_E_STEP_FWD = 16,
    MPR_PANE_E_MARK_IN = 17,
    MPR_PANE_E_MARK_OUT = 18,
    MPR_PANE_E_SERVER = 19,
    MPR_PANE_E_EXTRAS = 20,
    MPR_PANE_E_ALARM = 21,
    MPR_PANE_E_GOTO_IN = 22,
    MPR_PANE_E_GOTO_OUT = 23,
    MPR_PANE_E_TEMPLATE = 24,
};
// The audio pane's items.
enum : uint16_t {
    MPR_AUDIO_E_BACK = 1,
    MPR_AUDIO_E_MUTE = 2,
    MPR_AUDIO_E_VOLUME = 4,
    MPR_AUDIO_E_METER1 = 5,     // 5..12 channels 1..8
    MPR_AUDIO_E_LEFT1 = 13,     // 13..20 left-mix toggles
    MPR_AUDIO_E_RIGHT1 = 21,    // 21..28 right-mix toggles
    MPR_AUDIO_E_MIX_LEFT = 30,
    MPR_AUDIO_E_MIX_RIGHT = 31,
};

// The window event a pane sends to every window, and its codes.
constexpr uint32_t MPR_PANE_EVENT_MSG = 4200;
enum : uint16_t {
    MPR_PANE_EV_CLICK = 4200,
    MPR_PANE_EV_MARK_IN = 4201,
    MPR_PANE_EV_MARK_OUT = 4202,
    MPR_PANE_EV_GOTO_IN = 4203,
    MPR_PANE_EV_GOTO_OUT = 4204,
};
struct MPR_PANE_EVENT {
    uint32_t timeCode;
    uint16_t code;
    uint32_t device;
};

// MPR_PANE_CONTROL's codes.
enum : int32_t {
    MPR_PANE_C_LOAD = 1,
    MPR_PANE_C_STOP = 2,
    MPR_PANE_C_PLAY = 3,
    MPR_PANE_C_GOTO = 4,
    MPR_PANE_C_MARK_IN = 5,
    MPR_PANE_C_MARK_OUT = 6,
    MPR_PANE_C_REW = 7,
    MPR_PANE_C_STEP_FWD = 8,
    MPR_PANE_C_STEP_BACK = 9,
    MPR_PANE_C_SHUTTLE = 11,
    MPR_PANE_C_STILL = 12,
    MPR_PANE_C_REVIEW = 13,
    MPR_PANE_C_FFD = 14,
};

// Property codes of MPR_PANE_GET_PROPERTY / _SET_PROPERTY.
enum : int32_t {
    MPR_PANE_P_SLIDER_MODE = 1,
    MPR_PANE_P_USER_OFFSET = 2,
    MPR_PANE_P_DISPLAY_MODE = 3,
};

// Audio properties sent as command 28: MPR_PROP_VOLUME, MPR_PROP_ASEL (players/mprrec.h).

constexpr uint32_t MPR_PANE_ENTRY_SECONDS = 5;    // a started entry, and after the eighth digit
constexpr uint32_t MPR_PANE_DIGIT_SECONDS = 2;    // after each other digit
constexpr int16_t MPR_PANE_JKL_MAX = 9;
constexpr uint32_t MPR_PANE_SLIDER_MAX = 101;
constexpr uint32_t MPR_PANE_SLIDER_CENTRE = 50;
constexpr uint32_t MPR_PANE_POSITION_MAX = 300;

struct MPR_PANE {
    MPR_PANE *next;
    MPR_PANE_CONTROL_FN control;
    void *controlContext;
    uint32_t device;            // 0: detached
    uint32_t selectedClip;
    uint32_t flags;             // MPR_PANE_F_*
    int16_t displayMode;        // 1..6
    int16_t stepSize;           // frames
    uint16_t pending;           // commands sent with a completion, not yet completed
    int16_t sliderMode;         // 1..3
    int16_t digitCount;
    uint8_t enabled;
    uint8_t redraw;
    uint8_t tracking;
    uint8_t entry;
    MPR_DESCRIPTION description;
    MPR_STATUS status;
    CPPANE *host;
    CPWIND *window;             // the pane's window while it exists
    CPWIND *ownWindow;          // the floating window, null when embedded
    uint32_t entryDeadline;
    int32_t userOffset;         // frames
    int32_t timeDifference;     // frames of the reference value minus the position's
    uint8_t digits[8];
    uint8_t jklHold;
    int16_t jklStep;
    MPR_PROPERTY property;      // the audio pane's command 28 block
    uint16_t volume;            // remembered monitor volume, 0 none
    uint32_t serial;            // the completion context
    N_LC *readout;
    N_SL *slider;
    uint8_t title[64];
};
extern MPR_PANE *gMPR_PANES;

MPR_PANE *MPR_PANE_NEW(CPWIND *parent, int16_t hostIndex, uint32_t flags, const uint8_t *title,
                       uint32_t windowOptions);
void MPR_PANE_KILL(MPR_PANE **pane);
int32_t MPR_PANE_ATTACH(MPR_PANE *pane, const MPR_DESCRIPTION *description, MPR_PANE_CONTROL_FN control,
                        void *controlContext);
int32_t MPR_PANE_DETTACH(MPR_PANE *pane);
int32_t MPR_PANE_UPDATE_STATUS(MPR_PANE *pane, const MPR_STATUS *status, int32_t enabled);
int32_t MPR_PANE_UPDATE_DESCRIPTION(MPR_PANE *pane, const MPR_DESCRIPTION *description);
void MPR_PANE_SET_TITLE(MPR_PANE *pane, const uint8_t *text);
int32_t MPR_PANE_SELECT_CLIP(MPR_PANE *pane, uint32_t clipRef);
int32_t MPR_PANE_GET_PROPERTY(MPR_PANE *pane, int32_t code, uint16_t *out);
int32_t MPR_PANE_SET_PROPERTY(MPR_PANE *pane, int32_t code, const void *in);
int32_t MPR_PANE_CONTROL(MPR_PANE *pane, int32_t code, const void *data, float value);
int32_t MPR_PANE_DEVICE_REMOVED(uint32_t device);

// The player layer's control function: its arguments go to MPR_CONTROL unchanged.
uint32_t _MPR_MONITOR_CONTROL(uint32_t device, uint16_t command, uint32_t clipRef, const void *data,
                              const MPR_WHEN *when, MPR_COMPLETION_HOOK completion, uint32_t context, void *);

// Inside: the pane's completion, a key at the read-out, the idle refresh,
// the control-surface binding hook and the window hooks.
void _MPR_PANE_COMPLETION(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef, void *data,
                          uint32_t size, uint32_t context);
int32_t _MPR_PANE_KEY(MPR_PANE *pane, uint16_t key);
void _MPR_PANE_IDLE(MPR_PANE *pane);
void _MPR_PANE_NEED_HOOK(void *control, void *link, uint32_t code, uintptr_t refcon, double value);
uint32_t _MPR_PANE_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
uint32_t _MPR_PANE_AUDIO_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *user);
