/*
 * engpanes.h -- the engine modules' panes in the server's monitor window,
 * reached by the engine through gKELDCOM_ENGINE_PANES (filled by the
 * registration of ui/content; empty in a process without windows, where no
 * pane is added). The engine includes this header: it names no GUI type.
 * The panes themselves are in ui/content/engpanes.h.
 *
 * Archive gateway pane 'mdtq' (item list 3470, strings 3445: 1 the title,
 * 2 to 7 the labels, 8 a note): the clip number and title of a restore and
 * the four names of the gateway's settings (bin of restored clips,
 * low-resolution, high-resolution and restore containers), all up to 63
 * characters. The button restores the typed number and title for a
 * logged-on user with the right to create clips; leaving the pane stores
 * the four names into the settings.
 *
 * The router glue's pane 'mmrg' is in rtrpane.h.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/rtrpane.h"

constexpr uint32_t KELDCOM_DATIQ_PANE_ID = 0x6D647471;   // 'mdtq'
constexpr uint32_t KELDCOM_DATIQ_PANE_DITL = 3470;
constexpr int16_t KELDCOM_DATIQ_PANE_STR = 3445;
constexpr uint32_t KELDCOM_DATIQ_PANE_NAMES = 4;
enum : uint16_t {
    KELDCOM_DATIQ_PANE_NUMBER = 1,
    KELDCOM_DATIQ_PANE_TITLE = 2,
    KELDCOM_DATIQ_PANE_NAME1 = 3,   // ... the fourth name at 6
    KELDCOM_DATIQ_PANE_NOTE = 7,
    KELDCOM_DATIQ_PANE_RESTORE = 8,
};

// What the archive gateway's pane shows and calls: the four names
// (length-prefixed, room for 63 characters), edited in place, and the
// restore of a number and title (length-prefixed).
struct KELDCOM_DATIQ_PANE_DATA {
    uint8_t *names[KELDCOM_DATIQ_PANE_NAMES];
    int32_t (*restore)(const uint8_t *number, const uint8_t *title);
};

struct KELDCOM_ENGINE_PANES {
    // 1 when the pane was added; the data must live until it is removed.
    int32_t (*datiqAdd)(const KELDCOM_DATIQ_PANE_DATA *data);
    void (*datiqRemove)(void);
    // The router glue's pane (content/rtrpane.h), the same way.
    int32_t (*rtrglueAdd)(const KELDCOM_RTRGLUE_PANE_DATA *data);
    void (*rtrglueRemove)(void);
};
extern KELDCOM_ENGINE_PANES gKELDCOM_ENGINE_PANES;
