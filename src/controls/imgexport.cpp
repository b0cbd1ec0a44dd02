/*
 * imgexport.cpp -- the still-image export settings dialog.
 *
 * Items of dialog 2201: 1 OK, 2 Cancel; 3, 4 the source width and height
 * (integer fields, shown only); 5 the source pixel format (pop-up on menu
 * 2200, clicks ignored); 7, 8 new width and height; 9 pixel format (menu
 * 2200); 11 file format (menu 2201); 12 the group box; 13 scale in
 * percent; 14 keep proportions.
 *
 * Invariants:
 *  (1) while the dialog runs, width, height and scale agree after the user
 *      leaves one of their fields: the one left wins, in single precision.
 *  (2) menu 2200's enabled items on item 9 are those the chosen file format
 *      can write (_CP_IMAGE_EXPORT_DLG_SETUP); item 8 only for a source of
 *      pixel format 7.
 *  (3) the caller's settings change only on OK, apart from their zero
 *      fields, which take the defaults when the dialog starts.
 */
#include "controls/imgexport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/textfield.h"
#include "core/message.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "platform/movielib.h"

namespace {

enum : uint16_t {
    kOK = 1, kSourceWidth = 3, kSourceHeight = 4, kSourcePixels = 5, kWidth = 7, kHeight = 8, kPixels = 9,
    kFileFormat = 11, kGroup = 12, kScale = 13, kKeep = 14,
};
constexpr int16_t kPixelMenu = 2200, kFormatMenu = 2201, kDialog = 2201;
constexpr uint16_t kSourceAlpha = 7, kAlphaKept = 8, kPixelItems = 9;

// The five fields (items 3, 4, 7, 8, 13) and three pop-ups (5, 9, 11).
N_TN sFields[5];
N_PU sPopups[3];
N_TN &field(uint16_t index)
{
    switch (index) {
    case kSourceWidth: return sFields[0];
    case kSourceHeight: return sFields[1];
    case kWidth: return sFields[2];
    case kHeight: return sFields[3];
    default: return sFields[4];
    }
}
N_PU &sourcePopup = sPopups[0], &pixelPopup = sPopups[1], &formatPopup = sPopups[2];

// Whole pixels for an i16 slot: the fields go to 32768, one past it.
int16_t pixels(double v)
{
    if (!(v >= 1)) return 1;
    return v >= 32767 ? int16_t(32767) : int16_t(v);
}

bool makeField(CPWIND *w, uint16_t index, const char *label, uint16_t kind, uint16_t options, double lo, double hi)
{
    uint8_t l[32];
    l[0] = uint8_t(std::strlen(label));
    std::memcpy(l + 1, label, l[0]);
    N_TN &f = field(index);
    std::memset(&f, 0, sizeof f);
    return N_TN_INIT(&f, w, index, l, kind, options, nullptr, nullptr, 0, lo, hi) != nullptr;
}

uint32_t init(CPWIND *w, CP_IMAGE_EXPORT_SETTINGS *s)
{
    const CP_IMAGE_SOURCE *src = s->source;
    constexpr uint16_t kShown = N_TN_O_LABELTOP | N_TN_O_NOARROWS;
    if (!makeField(w, kSourceWidth, "Image Width", N_TN_K_INT, kShown, 1, 32768) ||
        !makeField(w, kSourceHeight, "Image Height", N_TN_K_INT, kShown, 1, 32768) ||
        !makeField(w, kWidth, "New Width", N_TN_K_INT, N_TN_O_LABELTOP, 1, 32768) ||
        !makeField(w, kHeight, "New Height", N_TN_K_INT, N_TN_O_LABELTOP, 1, 32768) ||
        !makeField(w, kScale, "Scale", N_TN_K_FLOAT, N_TN_O_LABELTOP, 1, 2000)) {
        CP_CORE_ERRORC("[IMGEXP] the dialog's fields cannot be made", -108, nullptr);
        return 1;   // not shown
    }
    static uint8_t kPercent[] = {1, '%'};
    CP_ELEMENT_SET_PROPERTY(w, kScale, CP_ELEMENT_P_UNIT, kPercent);
    N_TN_SETVAL(&field(kSourceWidth), src->width);
    N_TN_SETVAL(&field(kSourceHeight), src->height);
    CP_ELEMENT_SETVAL(w, kKeep, 1);

    if (!s->width) s->width = int16_t(src->width > 32767 ? 32767 : src->width);
    if (!s->height) s->height = int16_t(src->height > 32767 ? 32767 : src->height);
    if (!s->pixelFormat) s->pixelFormat = int16_t(src->pixelFormat);
    if (!s->fileFormat) s->fileFormat = 3;
    N_TN_SETVAL(&field(kWidth), s->width);
    N_TN_SETVAL(&field(kHeight), s->height);
    N_TN_SETVAL(&field(kScale), 100);

    for (N_PU &p : sPopups) std::memset(&p, 0, sizeof p);
    if (!N_PU_INIT(&sourcePopup, kPixelMenu, w, kSourcePixels, 0) || !N_PU_INIT(&pixelPopup, kPixelMenu, w, kPixels, 0) ||
        !N_PU_INIT(&formatPopup, kFormatMenu, w, kFileFormat, 0)) {
        CP_CORE_ERRORC("[IMGEXP] the dialog's pop-ups cannot be made", -108, nullptr);
        return 1;
    }
    // File formats 10 to 20 are the movie layer's; 16 to 20 its later ones.
    const int32_t firstOff = !QT_INSTALLED() ? 10 : !QT_4_INSTALLED() ? 16 : 21;
    for (int32_t i = firstOff; i <= 20; i++) CP_MENU_SET_ITEM_ENABLE(formatPopup.menu, i, 0);

    N_PU_SETVAL(&sourcePopup, src->pixelFormat);
    N_PU_SETVAL(&pixelPopup, s->pixelFormat);
    N_PU_SETVAL(&formatPopup, s->fileFormat);
    _CP_IMAGE_EXPORT_DLG_SETUP(&pixelPopup, s->fileFormat, int16_t(src->pixelFormat));

    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, kGroup, nullptr, 0, reinterpret_cast<const uint8_t *>("\x0FImage Settings:"),
                   nullptr);
    for (uint16_t i : {kWidth, kHeight, kScale}) CP_WIND_ADD_FOCUS(w, i);
    return 0;
}

// A zero source size has no ratio: the sizes are left as they are.
bool usable(uint16_t side, const char *which)
{
    if (side) return true;
    CP_CORE_ERRORC("[IMGEXP] the source image has no size to scale from", -50, which);
    return false;
}

// Item `index` (7, 8 or 13) was left: the others follow it.
void keepConsistent(CPWIND *w, const CP_IMAGE_SOURCE *src, int16_t index)
{
    const float sw = src->width, sh = src->height;
    const bool keep = CP_ELEMENT_GETVAL(w, kKeep) != 0;
    switch (index) {
    case kWidth: {
        if (!usable(src->width, "width")) return;
        const float r = float(field(kWidth).value) / sw;
        if (keep) N_TN_SETVAL(&field(kHeight), r * sh);
        N_TN_SETVAL(&field(kScale), r * 100.0f);
        break;
    }
    case kHeight: {
        if (!usable(src->height, "height")) return;
        const float r = float(field(kHeight).value) / sh;
        if (keep) N_TN_SETVAL(&field(kWidth), r * sw);
        N_TN_SETVAL(&field(kScale), r * 100.0f);
        break;
    }
    case kScale: {
        const float r = float(field(kScale).value) / 100.0f;
        N_TN_SETVAL(&field(kWidth), r * sw);
        N_TN_SETVAL(&field(kHeight), r * sh);
        break;
    }
    default: break;
    }
}

void takeSettings(CP_IMAGE_EXPORT_SETTINGS *s)
{
    // A value typed but not yet left is still the field's value.
    _N_TN_TEXTTOVAL(&field(kWidth));
    _N_TN_TEXTTOVAL(&field(kHeight));
    s->pixelFormat = int16_t(N_PU_GETVAL(&pixelPopup));
    s->fileFormat = int16_t(N_PU_GETVAL(&formatPopup));
    s->width = pixels(std::trunc(field(kWidth).value));
    s->height = pixels(std::trunc(field(kHeight).value));
}

}  // namespace

void _CP_IMAGE_EXPORT_DLG_SETUP(N_PU *pixelPopup, int16_t fileFormat, int16_t sourcePixelFormat)
{
    CPMENU *m = N_PU_GET_MENU(pixelPopup);
    if (!m) return;
    // Bit n: item n of menu 2200 enabled.
    uint32_t on = 0;
    int16_t forced = 0;
    bool alpha = sourcePixelFormat == int16_t(kSourceAlpha);
    switch (fileFormat) {
    case 1: case 2: case 3: on = 0x2FE; break;               // 1..7, 9
    case 4: case 7: on = 0x2F4; forced = 7; break;           // 2, 4, 5, 6, 7, 9
    case 5: on = 0x2D4; forced = 6; break;                   // 2, 4, 6, 7, 9
    case 6: on = 0x214; forced = 4; break;                   // 2, 4, 9
    case 8: on = 0x044; forced = 6; alpha = false; break;    // 2, 6
    case 9: on = 0x080; forced = 7; alpha = false; break;    // 7
    default:
        if (fileFormat < 11 || fileFormat > 20) return;      // 10, above 20: as they are
        on = 0x3FE; forced = 7; alpha = true;                // 1..9
        break;
    }
    if (alpha) on |= 1u << kAlphaKept;
    for (uint16_t i = 1; i <= kPixelItems; i++) CP_MENU_SET_ITEM_ENABLE(m, i, (on >> i) & 1);
    if (forced) N_PU_SETVAL(pixelPopup, forced);
}

uint32_t _CP_IMAGE_EXPORT_DLG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *user)
{
    auto *s = static_cast<CP_IMAGE_EXPORT_SETTINGS *>(user);
    if (s && s->source) switch (msg) {
        case CP_WM_INIT: return init(w, s);
        case CP_WM_FOCUSOUT:
            keepConsistent(w, s->source, index);
            break;
        case CP_WM_HIT:
            if (index == kSourcePixels) return 1;
            if (index == kFileFormat) {
                const int32_t chosen = N_PU_HANDLE(&formatPopup);
                if (chosen > 0) _CP_IMAGE_EXPORT_DLG_SETUP(&pixelPopup, int16_t(chosen), int16_t(s->source->pixelFormat));
                return 1;
            }
            if (index == kOK) {
                takeSettings(s);
                CP_DLG_DONE(w, 1);
                return 1;
            }
            break;
        default: break;
        }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

int32_t CP_IMAGE_EXT_DLG(const CP_IMAGE_SOURCE *source, CP_IMAGE_EXPORT_SETTINGS *settings)
{
    if (!source || !settings) {
        CP_CORE_ERRORC("[IMGEXP] no source image or no settings", -50, nullptr);
        return 0;
    }
    settings->source = source;
    return CP_DLG_DO(kDialog, CP_VIEW_K_DIALOG, _CP_IMAGE_EXPORT_DLG_HOOK, settings) == 1 ? 1 : 0;
}
