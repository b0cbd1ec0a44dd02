// The application's Edit Preferences item with no panels of its own opens
// the appearance and behaviour editor itself.
#include "app/appl.h"
#include "controls/gui_world.h"

namespace {

using AppPrefs = GuiWorld;

TEST_F(AppPrefs, EditPreferencesOpensTheStandardPanels)
{
    static std::string title;
    title.clear();
    play({[] {},
          [] {
              if (!dialog()) return;
              uint8_t t[256] = {};
              CP_WIND_GET_PROPERTY(dialog(), CP_WIND_P_TITLE, t);
              title = pstr(t);
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    STDHandleMenu(130, 14);
    run(10);
    EXPECT_EQ(title, "Appearance & Behavior") << "no panels: the editor itself";
    EXPECT_EQ(dialog(), nullptr);
}

}  // namespace
