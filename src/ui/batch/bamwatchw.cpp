/*
 * bamwatchw.cpp -- the restore watches' message boxes (bamwatchw.h).
 */
#include "ui/batch/bamwatchw.h"

#include <map>

#include "batch/bamwatch.h"
#include "controls/msgbox.h"
#include "core/strings.h"

namespace {

// Maps each watch id to its message box. open() enters a box only if one could be shown, close()
// hides it and drops the entry, and the lookup function reads the same map. An id without an entry
// is ignored.
std::map<uint32_t, CPWIND *> sBoxes;   // by watch id

void open(uint32_t id, const std::string &text)
{
    uint8_t t[256];
    STR_SET_TEXT(t, text, 255);
    if (CPWIND *w = CP_STDDLG_MESSAGE_SHOW(t, 0)) sBoxes[id] = w;
}

void close(uint32_t id)
{
    const auto it = sBoxes.find(id);
    if (it == sBoxes.end()) return;
    CP_STDDLG_MESSAGE_HIDE(it->second, 0);
    sBoxes.erase(it);
}

}  // namespace

void KELD_UI_BAM_WATCH_REGISTER(void) { gKELDBAM_WATCH_UI = {open, close}; }

CPWIND *_KELD_UI_BAM_WATCH_WINDOW(uint32_t id)
{
    const auto it = sBoxes.find(id);
    return it == sBoxes.end() ? nullptr : it->second;
}
