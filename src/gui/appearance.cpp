/*
 * appearance.cpp -- the drawing half of applying the appearance record.
 */
#include "gui/appearance.h"

#include "core/shell.h"
#include "core/strings.h"
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "gui/viewdraw.h"

// Works out the derived colours in `ap` from the plain ones already copied there, recolouring
// existing views last, and separately tests whether a font name is installed.
void _CP_APBE_APPE_APPLY_GUI(const CP_APBE_APPE *a)
{
    if (!a) return;
    static const int32_t kShadePercent[6] = {33, 86, 93, 61, 73, 86};
    for (int i = 0; i < 6; i++) GDI_FADE_RGB(&ap.face, &ap.faceShade[i], kShadePercent[i]);
    // Both fades work in place, so a second call without freshly copied colours would fade the
    // result again.
    if (GDI_RGB_LIGHTNESS(&ap.text) <= 50)
        GDI_FADE_RGB(&ap.field, &ap.field, 150);
    else
        GDI_FADE_RGB(&ap.field2, &ap.field2, 50);
    // Must follow the loop, which has just set this shade to 73 %; other looks keep that.
    switch (ap.look) {
    case 2: ap.faceShade[4] = a->altFace; break;
    case 3: ap.faceShade[4] = {45055, 45055, 45055}; break;
    case 4: ap.faceShade[4] = {65535, 65535, 65535}; break;
    default: break;
    }
    if (gVIEWPENS[0]) CP_VIEW_CHANGE_COLORS();
}

int32_t _CP_APBE_FONT_INSTALLED(const uint8_t *name)
{
    if (!name || !name[0]) return 0;
    const CPFONT *f = CP_FONTS_FIND_BY_NAME(name);
    return f && STR_COMPARE(f->name, name) == 0 ? 1 : 0;
}
