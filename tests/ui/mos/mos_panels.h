// The preferences dialog's panels in tests: found by name, one opened in
// a window of its own as the dialog would show it, and the driver's
// connections without listeners beneath them.
#pragma once
#include <string>

#include "gui/prefpanels.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "mos/moscls.h"
#include "mos/mosdrv.h"

inline const PP_PANEL *mosPanelNamed(const PP_DIALOG *dialog, const char *name)
{
    for (int i = 0; i < dialog->panelCount; i++)
        if (std::string(reinterpret_cast<const char *>(dialog->panels[i].name + 1), dialog->panels[i].name[0]) == name)
            return &dialog->panels[i];
    return nullptr;
}

inline CPWIND *mosPanelOpen(const PP_PANEL *p)
{
    if (!p) return nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, p->hook, p->refcon, 0, nullptr, 0);
    if (!w) return nullptr;
    _PP_APPEND_DITL(w, p->items);
    p->hook(w, CP_WM_INIT, 0, 0, nullptr, 0, p->refcon);
    return w;
}

// The real connections module without its listeners and their stop (tests
// in other processes hold the ports), in place of the registration's.
inline void mosPanelsQuietConnections()
{
    static const MOS_CLS_MODULE quiet = [] {
        MOS_CLS_MODULE m = gcMOS_CLS_MODULE;
        m.init = nullptr;
        m.kill = nullptr;
        return m;
    }();
    gMOS_CLS = &quiet;
}
