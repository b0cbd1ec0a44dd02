/*
 * commui_world.h -- the whole GUI as gui_world.h starts it, with the
 * communications' windows handed to the engine as the program does.
 */
#pragma once
#include "commui/commui.h"
#include "controls/gui_world.h"

struct CommuiWorld : GuiWorld {
    void SetUp() override
    {
        GuiWorld::SetUp();
        CP_COMMUI_REGISTER();
    }
};
