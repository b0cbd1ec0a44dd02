/*
 * projwind.h -- the project window: a document window (class 3329, dialog
 * 3423) whose only content is a project element on its element 1, titled
 * by the project and the current bin; and the channel of a project item
 * as text.
 *
 * A window opened on a bin the station has just made for it (a search
 * bin) is marked dirty by its opener; closed unsaved, it deletes that bin,
 * the bin it showed first, and only while the bin's owner is still this
 * station's client: a bin the user moved to meanwhile, or another
 * client's bin, is never deleted. Saving (message 64) keeps the bin and
 * gives it no owner.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct CPELEMENT;
struct KELDACM_CLIENT_INFO;
struct KELD_GUI_COM_PROJECT_ELEMENT;

constexpr int16_t KELD_GUI_COM_PROJECT_WIND_DLOG = 3423;
constexpr uint32_t KELD_GUI_COM_PROJECT_WIND_KIND = 7;        // close box, zoom, grow
constexpr uint32_t KELD_GUI_COM_PROJECT_WIND_O_BIN = 0x40000000;   // titled by the bin alone
enum : int16_t {
    KELD_GUI_COM_PROJECT_STR_WIND_BIN = 17,       // in string list 3413
    KELD_GUI_COM_PROJECT_STR_WIND_EMPTY = 18,
    KELD_GUI_COM_PROJECT_STR_WIND_PROJECT = 19,
};
constexpr uint32_t KELD_GUI_COM_PROJECT_WIND_TITLE_MAX = 63;

struct KELD_GUI_COM_PROJECT_WIND {
    CPWIND *window;
    KELDACM_CLIENT_INFO *client;
    uint32_t options;
    KELD_GUI_COM_PROJECT_ELEMENT *element;
    uint32_t project;
    uint32_t openedBin;   // the first bin the window showed; 0 none yet
};

// The window, shown at once; null without client information or when it
// cannot be made.
CPWIND *KELD_GUI_COM_PROJECT_WIND_NEW(uint32_t project, KELDACM_CLIENT_INFO *client, uint32_t options);
// The record of a project window, or null.
KELD_GUI_COM_PROJECT_WIND *_KELD_GUI_COM_PROJECT_WIND_OF(CPWIND *window);

// The smallest content size of a window with this option word (shown
// states included).
void KELD_GUI_COM_PROJECT_WIND_MIN_SIZE(uint32_t options, uint16_t *width, uint16_t *height);
// The title of project (and bin, or null) by the option word, at most 63
// characters; length-prefixed.
void KELD_GUI_COM_PROJECT_WIND_TITLE(uint32_t options, const uint8_t *project, const uint8_t *bin, uint8_t *out);

// A project item's channel as text: 0 empty, 1 to 32 an ordinal number
// (1st, 2nd, 3rd, 4th ... 11th, 12th, 13th, 21st ...), above 32 the
// character between apostrophes. out: 16 bytes of room.
void KELD_GUI_COM_PROJECT_ITEM_CHAN_TO_STRING(uint32_t channel, uint8_t *out);

// The channel dialog 3522: a number (1 to 32, field 6, radio 4) or a
// letter (one character, field 7, radio 5). 1 after OK with the channel
// written back (a letter field without exactly one character gives 0), 0
// after Cancel with the channel as it was.
constexpr int16_t KELD_GUI_COM_PROJECT_CHAN_DLOG = 3522;
enum : uint16_t {
    KELD_GUI_COM_PROJECT_CHAN_OK = 1, KELD_GUI_COM_PROJECT_CHAN_CANCEL = 2, KELD_GUI_COM_PROJECT_CHAN_TITLE = 3,
    KELD_GUI_COM_PROJECT_CHAN_NUMBER = 4, KELD_GUI_COM_PROJECT_CHAN_LETTER = 5,
    KELD_GUI_COM_PROJECT_CHAN_NUMBER_FIELD = 6, KELD_GUI_COM_PROJECT_CHAN_LETTER_FIELD = 7,
};
int32_t KELD_GUI_COM_PROJECT_ITEM_CHAN_EDIT(uint32_t *channel);
uint32_t _KELD_GUI_COM_PROJECT_CHAN_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                uintptr_t b, void *user);
