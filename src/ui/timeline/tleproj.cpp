/*
 * tleproj.cpp -- pane 1 of the timeline editor (tlewind.h), the project
 * pane: the current project's bins and items (a project element on
 * element 7), the content navigator (a project element on the main
 * project, element 8, whose 'proj' items open in the editor through the
 * GUI entry table), the editor destination of final versions (a text
 * pop-up of the editor destinations), the final version's name and its
 * drop zone, new timelines of the project (empty, or from the project's
 * clips), the making of a final version and the project sent to a drop
 * target.
 *
 * The window's project cursor (tlewind.cpp) turns the buttons on and off
 * as the project and its default timeline come and go; the edit pane turns
 * the final-version buttons on once it has loaded the timeline.
 *
 * Left for the pane's later parts: the new-project flow (element 4 and
 * File/New stay inert) and the property form of element 9 (its element
 * comes with the administration windows).
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/applwm.h"
#include "app/remdata.h"
#include "content/binitems.h"
#include "content/binlist.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/project.h"
#include "content/projreq.h"
#include "content/tltools.h"
#include "controls/divider.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/wind.h"
#include "ui/app/tabpop.h"
#include "ui/app/tabsel.h"
#include "ui/content/guidrop.h"
#include "ui/content/projelem.h"
#include "ui/timeline/tlepedit.h"
#include "ui/timeline/tlewind.h"

namespace {

constexpr uint32_t kDestinationTable = CP_FOURCC("DEST"), kName = CP_FOURCC("NAME"), kProjectTable = CP_FOURCC("PROJ"),
                   kTimelineLink = CP_FOURCC("TLIN"), kClipFlavour = CP_FOURCC("CLIP");
constexpr uint32_t kNameMax = 63;
constexpr uint32_t kDividerOptions = 2;
constexpr char kClipsBin[] = "Clips", kTimelinesBin[] = "Time Lines";
constexpr uint8_t kTimelinePrompt[] = "\x0ETime Line Name";

// The buttons the pane builds, and those off until a project or timeline is shown.
struct Button {
    uint16_t element;
    const char *title;
};
constexpr Button kButtons[] = {
    {KELD_GUI_TLE_PP_NEW_PROJECT, "New Project"}, {KELD_GUI_TLE_PP_NEW_TIMELINE, "New Time Line"},
    {KELD_GUI_TLE_PP_MAKE_FINAL, "Make Final Version"}, {KELD_GUI_TLE_PP_FINAL_TOO, "Final Version"},
    {KELD_GUI_TLE_PP_FROM_CLIPS, "Time Line from Clips"}, {KELD_GUI_TLE_PP_SEND, "Send Project"},
};
constexpr uint16_t kOffAtFirst[] = {KELD_GUI_TLE_PP_NEW_TIMELINE, KELD_GUI_TLE_PP_MAKE_FINAL, KELD_GUI_TLE_PP_FINAL_TOO,
                                    KELD_GUI_TLE_PP_FROM_CLIPS, KELD_GUI_TLE_PP_SEND};

const uint8_t *P(const char *text, uint8_t *out)
{
    STR_C2P(text, out);
    return out;
}

void put(CPWIND *w, uint16_t element, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    const CP_RECT r{top, left, bottom, right};
    CP_ELEMENT_SETPOS_EXTENDED(w, element, &r, 1);
}

// The contents on the left, the navigator on the right; the destination,
// the final version and the buttons along the top.
void layout(KELD_GUI_TLE_WINDOW *t, CPWIND *w)
{
    CP_RECT r{};
    if (!CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &r)) return;
    const int16_t W = int16_t(r.right - r.left), H = int16_t(r.bottom - r.top);
    const int16_t split = int16_t(std::max<int>(448, W - 532)), top = 64;
    put(w, KELD_GUI_TLE_PP_DESTINATION, 8, 8, 30, 320);
    put(w, KELD_GUI_TLE_PP_FINAL, 8, 328, 30, 640);
    put(w, KELD_GUI_TLE_PP_FINAL_DROP, 8, 328, 30, 640);
    put(w, KELD_GUI_TLE_PP_FINAL_TOO, 8, 648, 30, 748);
    int16_t x = 8;
    for (uint16_t b : {KELD_GUI_TLE_PP_NEW_PROJECT, KELD_GUI_TLE_PP_NEW_TIMELINE, KELD_GUI_TLE_PP_FROM_CLIPS,
                       KELD_GUI_TLE_PP_MAKE_FINAL, KELD_GUI_TLE_PP_SEND}) {
        put(w, b, 36, x, 56, int16_t(x + 140));
        x = int16_t(x + 146);
    }
    put(w, KELD_GUI_TLE_PP_CONTENTS_LABEL, top, 8, int16_t(top + 16), int16_t(split - 8));
    put(w, KELD_GUI_TLE_PP_NAVIGATOR_LABEL, top, int16_t(split + 8), int16_t(top + 16), int16_t(W - 8));
    put(w, KELD_GUI_TLE_PP_PROJECT, int16_t(top + 20), 8, int16_t(H - 8), int16_t(split - 4));
    put(w, KELD_GUI_TLE_PP_DIVIDER_V, int16_t(top + 20), int16_t(split - 2), int16_t(H - 8), int16_t(split + 3));
    put(w, KELD_GUI_TLE_PP_NAVIGATOR, int16_t(top + 20), int16_t(split + 5), int16_t(H - 8), int16_t(W - 8));
    put(w, KELD_GUI_TLE_PP_DIVIDER_H, int16_t(top - 6), 8, int16_t(top - 1), int16_t(W - 8));
    put(w, KELD_GUI_TLE_PP_FORM, 0, 0, 0, 0);   // the property form comes later
    for (KELD_GUI_COM_PROJECT_ELEMENT *e : {t->projectElement, t->navigator}) {
        if (!e) continue;
        const uint16_t host = e == t->projectElement ? KELD_GUI_TLE_PP_PROJECT : KELD_GUI_TLE_PP_NAVIGATOR;
        CP_RECT at{};
        if (CP_ELEMENT_GETPOS(w, host, &at)) KELD_GUI_COM_PROJECT_ELEMENT_RESIZE(e, &at);
    }
}

void build(KELD_GUI_TLE_WINDOW *t, CPWIND *w)
{
    t->projectPane = w;
    uint8_t s[256];
    N_TN_INIT(nullptr, w, KELD_GUI_TLE_PP_DESTINATION, P("Destination", s), N_TN_K_POPUP, N_TN_O_SINGLE, nullptr,
              nullptr, 0, 0, kNameMax);
    KELD_UTIL_TABTEXTPOP_ATTACH(w, KELD_GUI_TLE_PP_DESTINATION, KELDREM_BASE_ID, kDestinationTable, 0,
                                KELDACM_CLIENT_CONNECTION(t->client, KELDACM_CONN_RESOURCE), kName,
                                _KELD_GUI_TLE_DEST_FILTER, 0);
    const uint32_t destination = KELD_GUI_TLE_PREF_GET(t->prefs->destination);
    if (destination != 0 && destination != 0xFFFFFFFF)
        KELD_UTIL_TABTEXTPOP_SETSELECTED(w, KELD_GUI_TLE_PP_DESTINATION, destination);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_LABEL, KELD_GUI_TLE_PP_CONTENTS_LABEL, nullptr, 0, P("Project Contents", s), nullptr);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_LABEL, KELD_GUI_TLE_PP_NAVIGATOR_LABEL, nullptr, 0, P("Content Navigator", s), nullptr);
    for (const Button &b : kButtons) CP_ELEMENT_ADD(w, CP_ELEMENT_T_BUTTON2, b.element, nullptr, 0, P(b.title, s), nullptr);
    for (uint16_t b : kOffAtFirst) CP_ELEMENT_SETSTATE(w, b, 0);
    N_DIV_INIT(nullptr, w, KELD_GUI_TLE_PP_DIVIDER_V, 1, kDividerOptions);
    N_DIV_INIT(nullptr, w, KELD_GUI_TLE_PP_DIVIDER_H, 0, kDividerOptions);
    if (N_TN *f = N_TN_INIT(nullptr, w, KELD_GUI_TLE_PP_FINAL, P("Final Version", s), N_TN_K_TEXT, N_TN_O_SINGLE,
                            nullptr, nullptr, 0, 0, kNameMax))
        N_TN_SETTEXT(f, t->finalName);
    CP_ELEMENT_SETSTATE(w, KELD_GUI_TLE_PP_FINAL, 0);   // shown, not typed into: set by the project or a drop
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, KELD_GUI_TLE_PP_FINAL_DROP, KELD_GUI_FLAVOR_THINGS);
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, KELD_GUI_TLE_PP_FINAL_DROP, kClipFlavour);
    t->navigator = KELD_GUI_COM_PROJECT_ELEMENT_ADD(w, KELD_GUI_TLE_PP_NAVIGATOR, KELD_GUI_TLE_MAIN_PROJECT, t->client,
                                                    KELD_GUI_TLE_PP_NAVIGATOR_OPTIONS, nullptr, 0);
    t->projectElement = nullptr;
    _KELD_GUI_TLE_PROJECT_PANE_SET_PROJECT(t);
    layout(t, w);
}

void teardown(KELD_GUI_TLE_WINDOW *t, CPWIND *w)
{
    KELD_UTIL_TABTEXTPOP_DETTACH(w, KELD_GUI_TLE_PP_DESTINATION);
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&t->navigator);
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&t->projectElement);
    if (t->projectObject && t->projectObject != t->editProjectObject) t->projectObject = t->editProjectObject;
    t->projectPane = nullptr;
}

// The first clip among the dropped things becomes the final version.
void droppedFinal(KELD_GUI_TLE_WINDOW *t, CPDD_FLAVOR *entries, int32_t count)
{
    uint32_t n = 0;
    KELD_GUI_DROPPED_THING *things = KELDGUI_GET_DROPPED_THINGS(entries, count, &n);
    for (uint32_t i = 0; things && i < n; i++) {
        if (things[i].type != KELD_GUI_THING_CLIP || !things[i].id) continue;
        _KELD_GUI_TLE_PROJECT_SET_FINAL(t, things[i].id);
        break;
    }
    MEM_DISPOSE_PTR(&things);
}

void destinationChosen(KELD_GUI_TLE_WINDOW *t, CPWIND *w)
{
    const int32_t chosen = KELD_UTIL_TABTEXTPOP_GETSELECTED(w, KELD_GUI_TLE_PP_DESTINATION);
    KELD_GUI_TLE_PREF_SET(t->prefs->destination, uint32_t(chosen));
}

void sendProject(KELD_GUI_TLE_WINDOW *t)
{
    if (t->project) KELD_UTIL_SEND_TO_DROPTARGET(&t->project, 1, KELD_GUI_THING_PROJECT);
}

// The project's clips in item order: every item's clip up to the first
// item without one (for "Clips"), and those that can be cut (a clip, not a
// placeholder, of more than 0 frames) with their frames summed.
struct ProjectClips {
    std::vector<uint32_t> all, usable;
    uint32_t frames = 0;
};
ProjectClips projectClips(uint32_t object)
{
    ProjectClips out;
    const int32_t count = object ? KELD_COM_PROJECT_ITEM_COUNT(object, 1) : 0;
    for (int32_t i = 0; i < count; i++) {
        uint32_t clip = 0;
        uint8_t placeholder = 0;
        CPD duration{};
        if (!KELD_COM_PROJECT_PRIT_FIELD_GET(object, KELD_ITEM_F_ID, uint32_t(i), &clip) || !clip) break;
        out.all.push_back(clip);
        KELD_COM_PROJECT_PRIT_FIELD_GET(object, KELD_ITEM_F_PLACEHOLDER, uint32_t(i), &placeholder);
        KELD_COM_PROJECT_PRIT_FIELD_GET(object, KELD_ITEM_F_DURATION, uint32_t(i), &duration);
        const uint32_t frames = CPD_TO_FRAMES(&duration);
        if (placeholder || !frames) continue;
        out.usable.push_back(clip);
        out.frames += frames;
    }
    return out;
}

void noBuildAnswer(int32_t, uintptr_t) {}

}  // namespace

uint32_t _KELD_GUI_TLE_PROJECT_PANE_SET_PROJECT(KELD_GUI_TLE_WINDOW *t)
{
    if (!_KELD_GUI_TLE_ALIVE(t) || !t->projectPane) return 0;
    KELD_GUI_COM_PROJECT_ELEMENT *&e = t->projectElement;
    if (e && e->object) {
        KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(e, KELD_GUI_COM_PROJECT_P_PROJECT, &t->project);
    } else if (t->project) {
        // An element made before there was a project holds no object.
        KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&e);
        e = KELD_GUI_COM_PROJECT_ELEMENT_ADD(t->projectPane, KELD_GUI_TLE_PP_PROJECT, t->project, t->client,
                                             KELD_GUI_TLE_PP_PROJECT_OPTIONS, nullptr, 0);
        if (e) {
            CP_RECT at{};
            if (CP_ELEMENT_GETPOS(t->projectPane, KELD_GUI_TLE_PP_PROJECT, &at)) KELD_GUI_COM_PROJECT_ELEMENT_RESIZE(e, &at);
        }
    }
    return e ? e->object : 0;
}

int32_t _KELD_GUI_TLE_PROJECT_SET_FINAL(KELD_GUI_TLE_WINDOW *t, uint32_t clip)
{
    if (!_KELD_GUI_TLE_ALIVE(t) || !t->project) return 0;
    return KELD_COM_PROJECT_QUICK_SET_FINAL(t->project, clip);
}

int32_t _KELD_GUI_TLE_PROJECT_SET_TIMELINE(KELD_GUI_TLE_WINDOW *t, uint32_t timeline)
{
    if (!_KELD_GUI_TLE_ALIVE(t) || !t->project) return 0;
    _KELD_GUI_TLE_PANE_EDIT_LOAD_TIMELINE(t, timeline);
    if (!_KELD_GUI_TLE_ALIVE(t)) return 0;
    // The project record fetched alone and written back with its link changed.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kProjectTable, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO,
                               KELDACM_CLIENT_CONNECTION(t->client, KELDACM_CONN_CONTENT), nullptr, 0);
    uint32_t id = t->project;
    const bool written = c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1 &&
                         NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0) &&
                         NTM_CURS_FIELD_SET_BY_VAL(c, 1, kTimelineLink, 0, timeline) &&
                         NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    if (c) NTM_CURS_DISPOSE(&c);
    if (!written) {
        CP_CORE_ERRORC("[TLE] The project's default timeline was not changed", -1, "'PROJ' 'TLIN'");
        return 0;
    }
    return 1;
}

uint32_t _KELD_GUI_TLE_NEW_TIMELINE(KELD_GUI_TLE_WINDOW *t, int32_t ask, int32_t fromClips)
{
    if (!_KELD_GUI_TLE_ALIVE(t) || !t->project) return 0;
    uint8_t name[256];
    STR_COPY_MAX(name, t->projectName, kNameMax);
    if (ask && !CP_STDDLG_ASK_STRING(name, kTimelinePrompt)) return 0;
    if (!_KELD_GUI_TLE_ALIVE(t) || !name[0]) return 0;
    const ProjectClips clips = fromClips ? projectClips(t->projectObject) : ProjectClips{};
    uint32_t timeline = 0;
    if (!clips.usable.empty() && clips.frames) {
        CPD total{};
        CPD_MAKE_FROM_FRAMES(&total, clips.frames);
        timeline = KELD_COM_TL_TIMELINE_CREATE_FROM_CLIPLIST(name, nullptr, &total, 0, 0, clips.usable.data(),
                                                             uint32_t(clips.usable.size()), noBuildAnswer, 0);
    } else {
        TimelineCreate c{};
        c.name = name;
        c.duration = &t->projectDuration;
        timeline = KELD_COM_TL_TIMELINE_CREATE(c, nullptr);
    }
    if (!_KELD_GUI_TLE_ALIVE(t)) return 0;
    if (timeline)
        if (const uint32_t bin = _KELD_GUI_TLE_PROJECT_GET_BIN(t, KELD_GUI_TLE_BIN_TIMELINES, kTimelinesBin))
            KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(t->project, bin, nullptr, timeline, KELD_GUI_THING_TIMELINE, 0, 0, 1);
    if (const uint32_t bin = _KELD_GUI_TLE_PROJECT_GET_BIN(t, KELD_GUI_TLE_BIN_CLIPS, kClipsBin); bin && fromClips)
        for (uint32_t clip : clips.all) KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(t->project, bin, nullptr, clip, KELDCOM_THING_CLIP, 0, 0, 0);
    if (timeline) _KELD_GUI_TLE_PROJECT_SET_TIMELINE(t, timeline);
    return timeline;
}

uint32_t _KELD_GUI_TLE_PROJECT_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user)
{
    auto *t = static_cast<KELD_GUI_TLE_WINDOW *>(user);
    if (!t || (msg != CP_WM_INIT && t->projectPane != w)) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: build(t, w); break;
    case CP_WM_SIZE:
    case CP_WM_DIVIDER: layout(t, w); break;
    case CP_WM_SHOWN:
        if (CPMENU *menu = CP_MENU_GET_REF(KELD_GUI_TLE_TIMELINE_MENU)) CP_MENU_SET_ITEM_ENABLE(menu, 0, 0);
        break;
    case CP_WM_HIT:
        switch (index) {
        case KELD_GUI_TLE_PP_NEW_TIMELINE: _KELD_GUI_TLE_NEW_TIMELINE(t, 1, 0); return 1;
        case KELD_GUI_TLE_PP_FROM_CLIPS: _KELD_GUI_TLE_NEW_TIMELINE(t, 1, 1); return 1;
        case KELD_GUI_TLE_PP_MAKE_FINAL: _KELD_GUI_TLE_MAKE_FINAL_VERSION(t); return 1;
        case KELD_GUI_TLE_PP_SEND: sendProject(t); return 1;
        case KELD_GUI_TLE_PP_FINAL_TOO:
        case KELD_GUI_TLE_PP_NEW_PROJECT: return 1;
        default: break;
        }
        break;
    case CP_WM_VALUE:
        if (index == KELD_GUI_TLE_PP_DESTINATION) {
            destinationChosen(t, w);
            return 1;
        }
        break;
    case CP_WM_DROP:
        if (index == KELD_GUI_TLE_PP_FINAL_DROP) {
            droppedFinal(t, reinterpret_cast<CPDD_FLAVOR *>(b), a);
            return 1;
        }
        break;
    case CP_WM_CLEAR:
        if (t->finalClip) _KELD_GUI_TLE_PROJECT_SET_FINAL(t, 0);
        return 1;
    case CP_WM_KILLBEGIN: teardown(t, w); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
