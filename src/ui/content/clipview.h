/*
 * clipview.h -- the clip view: the document window in which a user looks
 * at one clip or a list of clips, and its clip pane, which carries the
 * clip trim pane (cliptrim.h), keeps the window title in step with the
 * clip and owns the clip-material window (a tree of the clip's materials
 * grouped by component).
 *
 * Windows: the view (class 3300, DLOG 3302), its user data the window and
 * its clip pane; the clip-material window (class 3330, DLOG 3491). The
 * view's title flag (window property 7, set at creation) lets the clip pane
 * write the title: STR 3437/4, ': ' and the clip's name in double quotes,
 * in the client's title encoding (Mac Cyrillic for a Cyrillic client),
 * after a selection and after a change echo alike.
 *
 * The clip pane shows its clip once all three of its cursors and the trim
 * pane's are mounted (a query on a cursor not yet mounted would be lost).
 *
 * The user's clip rights (rights word 0): 8 may attach materials (the
 * tree's add entry and drops of materials on it), 16 may remove them.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/types.h"

struct CPWIND;
struct CPPANE;
struct CPMENU;
struct CPELEMENT;
struct N_TV;
struct NTM_CURS;
struct KELDACM_CLIENT_INFO;
struct KELDGUI_CLIPTRIM_PANE;
struct KELDGUI_CLIP_MENU_ENTRY;

constexpr int16_t KELDGUI_CLIP_VIEW_DLOG = 3302;
constexpr int16_t KELDGUI_CLIP_PANE_DITL = 3488;
constexpr int16_t KELDGUI_CLIP_COMA_DLOG = 3491;
constexpr int16_t KELDGUI_CLIP_VIEW_STR = 3437;
constexpr int16_t KELDGUI_CLIP_COMPONENT_ICON = 3320, KELDGUI_CLIP_MATERIAL_ICON = 3313;
constexpr uint32_t KELDGUI_CLIP_PANE_ID = CP_FOURCC("CLIP");
constexpr uint32_t KELDGUI_CLIP_VIEW_CREATION = 103;
constexpr uint16_t KELDGUI_CLIP_VIEW_MIN_WIDTH = 930, KELDGUI_CLIP_VIEW_MIN_HEIGHT = 710;
constexpr uint16_t KELDGUI_CLIP_COMA_MIN_WIDTH = 250, KELDGUI_CLIP_COMA_MIN_HEIGHT = 200;
constexpr uint32_t KELDGUI_CLIP_COMA_TREE_OPTIONS = 865;
constexpr uint32_t KELDGUI_CLIP_COMA_REQUERY_SECONDS = 3;
constexpr uint32_t KELDGUI_CLIP_COMA_TITLE_MAX = 62;
constexpr uint32_t KELDGUI_CLIP_VIEW_ITEM_CODE = CP_FOURCC("CoMa");   // the View item of the materials

// Flags of KELDGUI_CLIP_VIEW_EXT2 and KELDGUI_CLIP_PANE_ADD.
enum : uint32_t {
    KELDGUI_CLIP_VIEW_F_NEW = 0x1,      // no effect
    KELDGUI_CLIP_VIEW_F_LIST = 0x2,     // the ids become the trim pane's list
    KELDGUI_CLIP_VIEW_F_REUSE = 0x4,    // the first clip view of the window list is reused
};
constexpr uint32_t KELDGUI_CLIP_VIEW_NO_POSITION = 0xFFFFFFFFu;

// Items of STR 3437.
enum : int16_t {
    KELDGUI_CLIP_STR_NO_CLIP = 1,
    KELDGUI_CLIP_STR_CLIP = 4,
    KELDGUI_CLIP_STR_MATERIALS = 5,
    KELDGUI_CLIP_STR_ASK_DETACH = 6,
    KELDGUI_CLIP_STR_TRACK = 7,
    KELDGUI_CLIP_STR_NO_MATERIAL = 8,
    KELDGUI_CLIP_STR_DELETED = 9,
};

// Items of the Clips menu (3342) that belong to the clip view.
enum : uint16_t {
    KELDGUI_CLIPS_ITEM_SPLIT = 1,        // 1 to 3: the trim pane's new clips
    KELDGUI_CLIPS_ITEM_NEW_SUBCLIP = 2,
    KELDGUI_CLIPS_ITEM_RANGE_CLIP = 3,
    KELDGUI_CLIPS_ITEM_SEND = 5,
    KELDGUI_CLIPS_FIRST_ENTRY = 6,   // the separator before the open views' clips (guiclips.h)
};

struct KELDGUI_CLIP_PANE {
    CPPANE *container;
    CPWIND *window;                 // the pane's window while it exists
    uint8_t clipName[64];
    uint32_t currentClip;
    KELDACM_CLIENT_INFO *client;    // not owned
    NTM_CURS *clipCurs, *comeCurs, *compCurs;
    N_TV *tree;                     // of the clip-material window
    CPWIND *titleWindow;            // the host when its title flag is set
    uint16_t componentIcon, materialIcon;
    uint32_t requeryDeadline;
    uint32_t flags;
    KELDGUI_CLIPTRIM_PANE *trim;    // owned
    CPWIND *comaWindow;
    uint32_t mounted;               // the cursors mounted (bits 1, 2, 4)
    uint32_t serial;
};

// The view's user data.
struct KELDGUI_CLIP_VIEW_DATA {
    CPWIND *window;
    KELDGUI_CLIP_PANE *pane;
};

int32_t KELDGUI_CLIP_VIEW_EXT2(const uint32_t *clips, uint32_t count, KELDACM_CLIENT_INFO *info, uint32_t flags,
                               uint32_t position);
int32_t KELDGUI_CLIP_VIEW(uint32_t clip, KELDACM_CLIENT_INFO *info, uint32_t isNew);
int32_t KELDGUI_CLIP_VIEW_IS_DIRTY(CPWIND *window);
void KELDGUI_CLIP_VIEW_MENU_SETUP(CPWIND *window, CPMENU *clipsMenu);
int32_t KELDGUI_CLIP_VIEW_MENU_HANDLE(CPWIND *window, uint32_t item);
int32_t KELDGUI_CLIP_VIEW_MENU_ITEMS_LIST(CPWIND *window, std::vector<KELDGUI_CLIP_MENU_ENTRY> *entries);
// The clip pane of a clip view, or null.
KELDGUI_CLIP_PANE *KELDGUI_CLIP_VIEW_PANE(CPWIND *window);

KELDGUI_CLIP_PANE *KELDGUI_CLIP_PANE_ADD(CPWIND *host, int16_t hostElement, uint32_t clip, KELDACM_CLIENT_INFO *info,
                                         uint32_t flags, uint32_t position);
void KELDGUI_CLIP_PANE_REMOVE(KELDGUI_CLIP_PANE **pane);
void KELDGUI_CLIP_PANE_SELECT_ID(KELDGUI_CLIP_PANE *pane, uint32_t clip);
// Opens the clip-material window, or brings the open one to the front.
CPWIND *_KELDGUI_CLIP_COMA_WIND_NEW(KELDGUI_CLIP_PANE *pane);
// The clip-material window's title for a clip name (length-prefixed).
void KELDGUI_CLIP_COMA_TITLE(const uint8_t *name, uint8_t *title);

uint32_t _KELDGUI_CLIP_VIEW(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element, uintptr_t b,
                            void *userData);
uint32_t _KELDGUI_CLIP_VIEW_CLEANUP_HOOK(CPWIND *window, uint16_t *width, uint16_t *height);
// The material picker's filter: non-zero leaves a material with a parent out.
int32_t _KELDGUI_CLIP_PANE_MATERIAL_FILTER(NTM_CURS *cursor, uint32_t index, uint32_t refcon);

// The folder's entries (called by KELD_UI_CONTENT_REGISTER).
void _KELDGUI_CLIP_VIEW_REGISTER(void);
