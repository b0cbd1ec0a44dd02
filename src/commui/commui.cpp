/*
 * commui.cpp -- one place that hands the communications' windows to the
 * engine (see commui.h).
 */
#include "commui/commui.h"

#include "comm/serial.h"
#include "comm/xmlparse.h"
#include "commui/sermenu.h"
#include "commui/xmlwind.h"
#include "gui/clipboard.h"

// Stores the window functions and two clipboard lambdas in gXML_VIEW_HANDLERS, and _C_MENU_FOLLOW
// in gC_LIST_WATCH, so that the engine calls them through pointers.
void CP_COMMUI_REGISTER(void)
{
    XML_VIEW_HANDLERS &x = gXML_VIEW_HANDLERS;
    x.open = _XML_WIND_NEW;
    x.close = _XML_WIND_KILL;
    x.update = XML_WIND_UPDATE;
    x.setTitle = _XML_WIND_SET_TITLE;
    x.visible = _XML_WIND_VISIBLE;
    x.setVisible = _XML_WIND_SET_VISIBLE;
    // The clear comes first, so the text is not added beside older clipboard content.
    x.clipPut = [](const void *text, uint32_t size) {
        CP_CLIP_CLEAR();
        return CP_CLIP_SET(text, size, CP_CLIP_TEXT);
    };
    x.clipGet = [](uint32_t *size) { return CP_CLIP_GET(size, CP_CLIP_TEXT); };
    gC_LIST_WATCH = _C_MENU_FOLLOW;
}
