/*
 * tlepedit.cpp -- pane 3 of the timeline editor (tlewind.h) until the edit
 * pane comes, which takes this file's place: the pane's project object (the
 * one its project element will hold on element 1) and its timeline element
 * on element 2, loading the timeline that 3306 names and unloading it on a
 * 3306 without one. Loading a timeline enables the edit tab again.
 */
#include "content/project.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "ui/content/guicodes.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tlewind.h"

namespace {

// The project object's owner: going on when another user owns the project.
uint32_t projectHook(uint32_t, uint32_t message, void *, uintptr_t, uintptr_t)
{
    return message == KELD_COM_PROJECT_MSG_OTHER_OWNER ? 1 : 0;
}

void timelineChange(KELD_GUI_TLE_WINDOW *t, const KELD_GUI_TIMELINE_BROADCAST *m)
{
    if (!m || !t->timelineElement) return;
    const uint32_t timeline = m->p[0];
    KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(t->timelineElement, timeline, 0);
    t->timeline = timeline;
    if (timeline) CP_PANE_SET_TAB_STATE(t->panes, int32_t(KELD_GUI_TLE_PANE_EDIT), 1);
}

}  // namespace

void _KELD_GUI_TLE_EDIT_SET_PROJECT(KELD_GUI_TLE_WINDOW *t)
{
    if (!t || !t->editPane) return;
    if (t->editProjectObject) {
        KELD_COM_PROJECT_SELECT(t->editProjectObject, t->project);
        return;
    }
    if (t->project) t->editProjectObject = KELD_COM_PROJECT_OPEN(t->project, t->client, 0, projectHook, 0);
}

uint32_t _KELD_GUI_TLE_PANE_EDIT(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user)
{
    auto *t = static_cast<KELD_GUI_TLE_WINDOW *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (!t) break;
        t->editPane = w;
        t->timelineElement =
            KELD_GUI_TIMELINE_ELEMENT_ADD(w, int16_t(KELD_GUI_TLE_EP_TIMELINE), t->client, KELD_GUI_TIMELINE_O_CONTROL);
        break;
    case int16_t(KELD_GUI_WM_TLE_TIMELINE):
        if (t && t->editPane == w) timelineChange(t, reinterpret_cast<const KELD_GUI_TIMELINE_BROADCAST *>(b));
        return 0;
    case CP_WM_KILLBEGIN:
        if (!t || t->editPane != w) break;
        KELD_GUI_TIMELINE_ELEMENT_REMOVE(&t->timelineElement);
        if (t->editProjectObject) KELD_COM_PROJECT_CLOSE(t->editProjectObject);
        t->editProjectObject = 0;
        t->editPane = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
