/*
 * bamprog.h -- the station's side of the scripts' progress reports: one
 * progress entry per running script that this station started, shown in
 * its progress window (window 3481 of src/ui/batch).
 *
 * KELD_BAM_SCRIPT_INFO (event 3352, 492 bytes, big-endian on the bus; the
 * offsets are bamexec.h's KELDBAM_INFO_*) is read into a host-order record.
 * A report counts only when the server's connection delivers it for this
 * station's client id. Kind 1 makes an entry (due to be shown 3 s later);
 * the other kinds act only on an entry their run key has. Messages of
 * level 2 or 3 show the window at once and keep it until the user closes
 * it; a run finishing without them closes its window by itself, at once
 * when it was never shown, else after a 10-second countdown on the close
 * button ("Close [n]#"). An entry keeps at most 10,000 message rows.
 *
 * The entry holds what its window shows (texts of elements 1, 2, 4 and 6,
 * bars 3, 5 and 7 from 0 to 255, the close button's title and state, the
 * message rows); the window storey draws it on the notices of
 * gKELDBAM_PROG_UI and steps it from its idle.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpt.h"

struct KELD_BAM_SCRIPT_INFO {
    uint32_t key;
    uint8_t script[64], command[64], object[64];   // length-prefixed
    uint8_t text[256];
    uint32_t kind, level, objectKind;
    uint32_t commandNumber, commands, objectNumber, objects;
    uint32_t value, total, commandType;
};

// The wire record (KELDBAM_INFO_SIZE bytes, big-endian) in host order and
// back; texts are read within their fields. 0 for a short record.
int32_t KELD_BAM_SCRIPT_INFO_READ(const uint8_t *wire, uint32_t size, KELD_BAM_SCRIPT_INFO *out);
void KELD_BAM_SCRIPT_INFO_WRITE(const KELD_BAM_SCRIPT_INFO *info, uint8_t *wire);
// Converts a record between the two byte orders in place: the words at 0,
// 452 to 484 and the command type at 488.
void KELD_BAM_SCRIPT_INFO_SWIXEL(void *record, uint32_t size);

constexpr uint32_t KELDBAM_PROG_SHOW_SECONDS = 3;
constexpr uint32_t KELDBAM_PROG_CLOSE_SECONDS = 10;
constexpr uint32_t KELDBAM_PROG_MAX_ROWS = 10000;
constexpr uint32_t KELDBAM_PROG_BAR_MAX = 255;
constexpr uint32_t KELDBAM_PROG_ROW_SIZE = 260;   // u32 level, 256-byte text
constexpr uint32_t KELDBAM_PROG_RESERVE = 2048;
// The window's elements.
enum : uint16_t {
    KELDBAM_PROG_E_SCRIPT = 1, KELDBAM_PROG_E_COMMAND = 2, KELDBAM_PROG_E_COMMAND_BAR = 3,
    KELDBAM_PROG_E_OBJECT = 4, KELDBAM_PROG_E_OBJECT_BAR = 5, KELDBAM_PROG_E_PROGRESS = 6,
    KELDBAM_PROG_E_PROGRESS_BAR = 7, KELDBAM_PROG_E_LIST = 8, KELDBAM_PROG_E_LIST_VBAR = 9,
    KELDBAM_PROG_E_LIST_HBAR = 10, KELDBAM_PROG_E_CLOSE = 11,
};

struct KELDBAM_PROG_ROW {
    uint32_t level;
    uint8_t text[256];   // length-prefixed
};

struct KELDBAM_SCRIPT_PROG {
    uint32_t key;
    void *window;                    // the window storey's, null none
    uint8_t finished, shown, warning;
    CPT time;                        // when to show, later when to close
    uint32_t commandNumber, commands, objectNumber, objects;
    int32_t lastCountdown;           // seconds last shown on the close button, -1 none
    std::vector<KELDBAM_PROG_ROW> rows;
    // What the window shows.
    std::string texts[7];            // by element, 1, 2, 4 and 6 used
    uint32_t bars[8];                // by element, 3, 5 and 7 used
    std::string closeTitle;          // empty: the resource's
    uint8_t closeEnabled;
};
extern std::vector<KELDBAM_SCRIPT_PROG *> gKELDBAM_SCRIPT_PROGS;

// What changed in an entry (notice bits).
enum : uint32_t {
    KELDBAM_PROG_CH_TEXTS = 1, KELDBAM_PROG_CH_ROWS = 2, KELDBAM_PROG_CH_CLOSE = 4, KELDBAM_PROG_CH_SHOW = 8,
};
// The window storey's side: make the hidden window of an entry (1 made),
// show its changes, kill it (the entry is freed after).
struct KELDBAM_PROG_UI {
    int32_t (*open)(KELDBAM_SCRIPT_PROG *p);
    void (*changed)(KELDBAM_SCRIPT_PROG *p, uint32_t what);
    void (*close)(KELDBAM_SCRIPT_PROG *p);
};
extern KELDBAM_PROG_UI gKELDBAM_PROG_UI;

// A report for this station (wire record): handled as its kind says.
void KELD_BAM_SCRIPT_INFO_HANDLE(void *data, uint32_t size);
// A received host-order report (the event catcher has checked its target).
void _KELD_BAM_SCRIPT_INFO_APPLY(const KELD_BAM_SCRIPT_INFO *r);
// The window's idle: shows, closes or counts down (mouseDown: the close
// waits). 0 when the entry is gone.
int32_t KELD_BAM_SCRIPT_PROG_IDLE(KELDBAM_SCRIPT_PROG *p, int32_t mouseDown);
// The window closed (by the user or its idle): the entry is freed.
void KELD_BAM_SCRIPT_PROG_DISPOSE(KELDBAM_SCRIPT_PROG *p);
KELDBAM_SCRIPT_PROG *KELD_BAM_SCRIPT_PROG_FIND(uint32_t key);
// Every entry and window gone (logoff, stop).
void KELD_BAM_SCRIPT_PROGS_CLEAR(void);

// The bars' arithmetic: (number - 1) * 255 / total, and the next level's
// ((number - 1) * 255 + inner) / total; 255 for a total of 0.
uint32_t KELDBAM_PROG_BAR(uint32_t number, uint32_t total);
uint32_t KELDBAM_PROG_BAR_OUTER(uint32_t number, uint32_t total, uint32_t inner);
