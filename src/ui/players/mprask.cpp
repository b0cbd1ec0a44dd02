/*
 * mprask.cpp -- the human-operated VTR's question windows.
 */
#include "ui/players/mprask.h"

#include "controls/textfield.h"
#include "gui/element.h"

namespace {

// Asks the operator to carry out a command by hand and reports the outcome to the player. Each
// window carries its Question in its own inline data. Buttons and closing both report through
// answer(), where the answered flag lets only the first report count: a button's kill triggers
// CP_WM_KILLBEGIN, which then adds nothing.
struct Question {
    MPR_ACTION *action;
    uint32_t device;
    uint8_t answered;   // the command has had its answer: closing ends nothing more
};

Question *questionOf(CPWIND *w) { return w ? static_cast<Question *>(w->userData) : nullptr; }

// Ends the asked command once, with the answer; the player is looked up
// by its id, so a window outliving its player ends nothing.
void answer(Question *q, int32_t how)
{
    if (!q || q->answered || !q->device) return;
    // Set before the call, so that if the window is closed from inside it, CP_WM_KILLBEGIN sends
    // no second answer.
    q->answered = 1;
    if (MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, q->device, 0)) _MPR_DEV_HUMAN_ANSWER(q->action, d, how);
}

void showText(CPWIND *w, uint16_t item, const uint8_t *text)
{
    if (N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, item))) N_TN_SETTEXT(tn, text);
}

// The question windows of the player (every one for 0) not yet closing.
CPWIND *openQuestion(uint32_t device)
{
    for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next) {
        // Windows already being killed are skipped, or closeQuestions could be handed the same one
        // again and again.
        if (w->classID != MPR_ASK_CLASS || (w->flags & (CP_WIND_F_PANE | CP_WIND_F_KILLING))) continue;
        const Question *q = questionOf(w);
        if (q && (!device || q->device == device)) return w;
    }
    return nullptr;
}

// Searches from the list's head after each kill, as the killed window's next pointer can no longer
// be followed.
void closeQuestions(uint32_t device)
{
    while (CPWIND *w = openQuestion(device)) CP_WIND_KILL(w);
}

}  // namespace

int32_t _MPR_DEV_HUMAN_ASK(MPR_DEVICE *d, MPR_ACTION *a, const uint8_t *title, const uint8_t *text)
{
    if (!d || !a) return 0;
    void *inlineData = nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(MPR_ASK_DLOG, MPR_ASK_KIND, _MPR_DEV_HUMAN_ASK_HOOK, nullptr, sizeof(Question),
                                &inlineData, MPR_ASK_CLASS);
    if (!w || !inlineData) {
        if (w) CP_WIND_KILL(w);
        return 0;
    }
    // Filled only after creation, so the hook's CP_WM_INIT branch must not rely on it.
    auto *q = static_cast<Question *>(inlineData);
    *q = {a, d->setup.deviceId, 0};
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(title));
    showText(w, MPR_ASK_E_REQUEST, text);
    showText(w, MPR_ASK_E_PLAYER, d->setup.name);
    CP_WIND_SHOW(w);
    return 1;
}

uint32_t _MPR_DEV_HUMAN_ASK_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *)
{
    switch (msg) {
    case CP_WM_INIT:
        for (uint16_t item : {MPR_ASK_E_REQUEST, MPR_ASK_E_PLAYER})
            if (N_TN *tn = N_TN_INIT(nullptr, w, item, nullptr, N_TN_K_TEXT, N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr,
                                     nullptr, MPR_ASK_FIELD_WIDTH, 0, 255))
                tn->state |= N_TN_S_READONLY;
        break;
    case CP_WM_HIT:
        if (index == MPR_ASK_E_DONE || index == MPR_ASK_E_FAILED) {
            answer(questionOf(w), index == MPR_ASK_E_DONE ? MPR_HUMAN_DONE : MPR_HUMAN_FAILED);
            // The answer may already have closed the window, so its existence is tested before its
            // flags are read.
            if (CP_WIND_EXISTS(w) && !(w->flags & CP_WIND_F_KILLING)) CP_WIND_KILL(w);
            return 1;
        }
        break;
    case CP_WM_CLOSE:
        CP_WIND_KILL(w);
        return 1;
    case CP_WM_KILLBEGIN:
        answer(questionOf(w), MPR_HUMAN_CLOSED);
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

void MPR_HUMAN_CLOSE(uint32_t device)
{
    // Zero is turned away here because openQuestion takes it to mean every player.
    if (device) closeQuestions(device);
}

void MPR_HUMAN_CLOSE_ALL(void) { closeQuestions(0); }
