/*
 * acapdlg.cpp -- ACAP_CONFIG: the capture set-up dialog (dialog 3041) over
 * the device list and the sound codec list (acap.h).
 *
 * The pop-ups are filled from the lists: devices that failed to open are
 * disabled; a device naming no source shows "Default" and one offering no
 * rate "None", both disabled. The format radio pairs follow the device's
 * capabilities; a button that becomes disabled hands its choice to the
 * other of its pair. Split channels need stereo. OK stores every field;
 * Cancel leaves the set-up untouched.
 */
#include "ui/media/acapdlg.h"

#include <algorithm>
#include <vector>
#include <cstring>

#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/resources.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "media/sndcodec.h"

namespace {

// Runs the capture set-up dialog on a working copy of the caller's settings. ACAP_CONFIG fetches
// the device and codec lists, lets the hook run the dialog, and copies the result back only on OK.
// When the dialog opens, the controls are filled from the copy; each later hit refreshes what
// depends on the changed control, and OK reads the controls back. The selected device governs the
// sources, rates and formats on offer, so its pop-up has to be filled before those are worked out.
constexpr int32_t kDlog = 3041;
constexpr uint32_t kDialogKind = 16;
enum : int16_t { kDeviceMenu = 3041, kSourceMenu = 3042, kRateMenu = 3043, kCodecMenu = 3044, kPlayThruMenu = 3045 };
enum : int16_t {
    kStrGain = 1, kStrPercent, kStrStartAbove, kStrStopUnder, kStrDelay, kStrRepeat, kStrDuration, kStrDefault,
    kStrNone, kStrNoCode,
};
enum : uint16_t {
    kOk = 1, kCancel = 2, kDevice = 3, kSource = 4, kRate = 6, kBits8 = 7, kBits16 = 8, kStereo = 9, kMono = 10,
    kCodec = 11, kGain = 14, kAutoGain = 15, kVoxRecord = 19, kVoxStart = 20, kVoxStop = 21, kVoxDelay = 22,
    kVoxStopOn = 23, kVoxRepeat = 24, kPlayThru = 25, kDuration = 26, kCodecName = 28, kCodecOptions = 29,
    kSplit = 30, kVu = 31, kLeftToRight = 32, kRightToLeft = 33,
};
constexpr int32_t kPropUnit = 46;   // element property: the unit text after a number

struct Numeric {
    uint16_t element;
    int16_t label;
    double minimum, maximum;
};
// The order of the rows matters: opening() pairs them by position with its values array, and
// accept() reads them by number, 0 for the gain up to 5 for the duration. A new or moved row has
// to be matched in both places.
constexpr Numeric kNumbers[] = {
    {kGain, kStrGain, 0, 800},           {kVoxStart, kStrStartAbove, 0, 65535}, {kVoxStop, kStrStopUnder, 0, 65535},
    {kVoxDelay, kStrDelay, 0, 65535},    {kVoxRepeat, kStrRepeat, 0, 65535},
    {kDuration, kStrDuration, 1, ACAP_DURATION_MAX},
};

// setup points at ACAP_CONFIG's working copy, not at the caller's record. Both lists belong to
// ACAP_CONFIG and stay alive for the whole run of the dialog.
struct Dialog {
    ACAP_SETUP *setup;
    ACAP_DEVICE *devices;
    uint16_t deviceCount;
    CODEC_LIST_ENTRY *codecs;
    uint16_t codecCount;
};

// hookData is cast only after the element's type is checked, since other element types may keep
// something else there. The result is null for a missing element or one of another type.
N_PU *popupOf(CPWIND *w, uint16_t index)
{
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, index);
    return e && e->type == CP_ELEMENT_T_POPUP ? static_cast<N_PU *>(e->hookData) : nullptr;
}

// Menu items count from 1, so list index i is item i + 1; 0 means there is no such pop-up.
uint16_t chosen(CPWIND *w, uint16_t index)
{
    N_PU *pu = popupOf(w, index);
    return pu ? N_PU_GETVAL(pu) : 0;
}

// Falls back to the last device when the pop-up gives no usable item, so callers need no null
// check. This relies on the list holding at least one device.
const ACAP_DEVICE *device(CPWIND *w, const Dialog *d)
{
    const uint16_t i = chosen(w, kDevice);
    return i >= 1 && i <= d->deviceCount ? &d->devices[i - 1] : &d->devices[d->deviceCount - 1];
}

// Empties a pop-up's menu and gives it the texts; a single placeholder
// item disables the element.
void fill(CPWIND *w, uint16_t index, const uint8_t *const *texts, uint16_t count, int16_t placeholder, uint16_t pick)
{
    // Does nothing when the pop-up or its menu is missing, so N_PU_INIT must have run for the
    // element first.
    N_PU *pu = popupOf(w, index);
    CPMENU *m = pu ? N_PU_GET_MENU(pu) : nullptr;
    if (!m) return;
    CP_MENU_DEL_ITEMS(m);
    for (uint16_t i = 0; i < count; i++) CP_MENU_APPEND_ITEM(m, texts[i], i + 1u, 0);
    if (!count) {
        uint8_t text[256];
        GET_IND_STRING(text, kDlog, placeholder);
        CP_MENU_APPEND_ITEM(m, text, 1, 0);
    }
    N_PU_MENU_CHANGED(pu, 0);
    // A pick outside the list selects item 1: with 3 items, a pick of 5 or 0 becomes 1. With no
    // items, item 1 is the placeholder.
    N_PU_SETVAL(pu, count && pick >= 1 && pick <= count ? pick : 1);
    CP_ELEMENT_SETSTATE(w, index, count ? 1 : 0);
}

// A radio pair's buttons by what is possible; a disabled chosen button
// hands the choice to the other.
void pair(CPWIND *w, uint16_t a, bool aOk, uint16_t b, bool bOk)
{
    // When neither button is possible the choice ends on a: if a was chosen, the first test moves
    // it to b and the second moves it back. One of the two therefore stays chosen even while both
    // are disabled.
    CP_ELEMENT_SETSTATE(w, a, aOk ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, b, bOk ? 1 : 0);
    if (!aOk && CP_ELEMENT_GETVAL(w, a)) CP_ELEMENT_SETVAL(w, b, 1), CP_ELEMENT_SETVAL(w, a, 0);
    if (!bOk && CP_ELEMENT_GETVAL(w, b)) CP_ELEMENT_SETVAL(w, a, 1), CP_ELEMENT_SETVAL(w, b, 0);
}

void showFormat(CPWIND *w, const Dialog *d)
{
    const uint32_t caps = device(w, d)->caps;
    pair(w, kBits8, caps & ACAP_CAP_8BIT, kBits16, caps & ACAP_CAP_16BIT);
    pair(w, kStereo, caps & ACAP_CAP_STEREO, kMono, caps & ACAP_CAP_MONO);
    CP_ELEMENT_SETSTATE(w, kGain, (caps & ACAP_CAP_GAIN) ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, kAutoGain, (caps & ACAP_CAP_AUTO_GAIN) ? 1 : 0);
    // Read only after pair() has run, because a mono-only device has just moved the choice from
    // stereo to mono, and the split box must follow the new choice.
    const bool stereo = CP_ELEMENT_GETVAL(w, kStereo) != 0;
    CP_ELEMENT_SETSTATE(w, kSplit, stereo ? 1 : 0);
    if (!stereo) CP_ELEMENT_SETVAL(w, kSplit, 0);
}

// Rebuilds everything that depends on the device. keepChoices is true only while the dialog opens;
// after a change of device the stored source number would refer to another device's list, so the
// first source is taken instead.
void showDevice(CPWIND *w, const Dialog *d, bool keepChoices)
{
    const ACAP_DEVICE *dev = device(w, d);
    const ACAP_SETUP &s = *d->setup;
    std::vector<const uint8_t *> texts;
    for (uint16_t i = 0; i < dev->sourceCount; i++) texts.push_back(dev->sources[i]);
    fill(w, kSource, texts.data(), dev->sourceCount, kStrDefault, keepChoices ? s.source : 1);
    texts.clear();
    uint16_t pick = 1;
    for (uint16_t i = 0; i < dev->rateCount; i++) {
        texts.push_back(dev->rates[i].name);
        // The rate is looked up by value, not by position, so the set-up's rate is found again on
        // a device that lists it elsewhere. Without a match the first rate is picked, and with
        // several matches the last one wins.
        if (dev->rates[i].rate == s.sampleRate) pick = uint16_t(i + 1);
    }
    fill(w, kRate, texts.data(), dev->rateCount, kStrNone, pick);
    showFormat(w, d);
}

// Null when the list is empty or the pop-up gives no item in range; callers treat that as no
// codec.
const CODEC_LIST_ENTRY *codec(CPWIND *w, const Dialog *d)
{
    const uint16_t i = chosen(w, kCodec);
    return d->codecCount && i >= 1 && i <= d->codecCount ? &d->codecs[i - 1] : nullptr;
}

void showCodecName(CPWIND *w, const Dialog *d)
{
    const CODEC_LIST_ENTRY *c = codec(w, d);
    // The name starts empty, so having no codec also clears the title left by the previous one.
    uint8_t name[256] = {0};
    if (c) STR_COPY(name, c->name);
    CP_ELEMENT_SET_PROPERTY(w, kCodecName, CP_ELEMENT_P_TITLE, name);
    CP_ELEMENT_SETSTATE(w, kCodecOptions, c && c->kind == CODEC_KIND_SOUND ? 1 : 0);
}

void opening(CPWIND *w, Dialog *d)
{
    const ACAP_SETUP &s = *d->setup;
    // The pop-ups must exist before anything is filled, because fill() and chosen() find them
    // through their elements.
    N_PU_INIT(nullptr, kDeviceMenu, w, kDevice, 0);
    N_PU_INIT(nullptr, kSourceMenu, w, kSource, 0);
    N_PU_INIT(nullptr, kRateMenu, w, kRate, 0);
    N_PU_INIT(nullptr, kCodecMenu, w, kCodec, 0);
    // playThrough counts from 0 and menu items from 1, so a stored 2 shows item 3; accept() takes
    // the 1 off again.
    if (N_PU *pu = N_PU_INIT(nullptr, kPlayThruMenu, w, kPlayThru, 0)) N_PU_SETVAL(pu, s.playThrough + 1);
    std::vector<const uint8_t *> texts;
    uint16_t pick = d->deviceCount;   // "Dummy" unless the set-up names another
    for (uint16_t i = 0; i < d->deviceCount; i++) {
        texts.push_back(d->devices[i].name);
        if (STR_TEXT(d->devices[i].name) == STR_TEXT(s.deviceName)) pick = uint16_t(i + 1);
    }
    fill(w, kDevice, texts.data(), d->deviceCount, kStrNone, pick);
    // This has to follow fill(), which deletes and appends the items again and so would lose the
    // disabled state.
    if (CPMENU *m = popupOf(w, kDevice) ? N_PU_GET_MENU(popupOf(w, kDevice)) : nullptr)
        for (uint16_t i = 0; i < d->deviceCount; i++)
            if (d->devices[i].caps & ACAP_CAP_FAILED) CP_MENU_SET_ITEM_ENABLE(m, i + 1, 0);
    // Codecs: a separator or a codec without a code shows "-".
    std::vector<uint8_t> dash(256);
    // The placeholder text sits in one buffer that outlives the loop, because the texts list keeps
    // a pointer to it until fill() has run.
    GET_IND_STRING(dash.data(), kDlog, kStrNoCode);
    texts.clear();
    pick = 1;
    for (uint16_t i = 0; i < d->codecCount; i++) {
        const CODEC_LIST_ENTRY &c = d->codecs[i];
        texts.push_back(c.kind == CODEC_KIND_SEPARATOR || (!c.codec && c.kind != CODEC_KIND_NONE) ? dash.data()
                                                                                                 : c.name);
        // Both the code and the kind must match, so an entry that shares only one of them with the
        // set-up is not picked.
        if (c.codec == s.compression && c.kind == s.codecEntry) pick = uint16_t(i + 1);
    }
    fill(w, kCodec, texts.data(), d->codecCount, kStrNone, pick);
    if (CPMENU *m = popupOf(w, kCodec) ? N_PU_GET_MENU(popupOf(w, kCodec)) : nullptr)
        for (uint16_t i = 0; i < d->codecCount; i++)
            if (d->codecs[i].kind == CODEC_KIND_SEPARATOR) CP_MENU_SET_ITEM_ENABLE(m, i + 1, 0);
    CP_ELEMENT_SETGROUP(w, kBits8, 1), CP_ELEMENT_SETGROUP(w, kBits16, 1);
    CP_ELEMENT_SETGROUP(w, kStereo, 2), CP_ELEMENT_SETGROUP(w, kMono, 2);
    // Only the exact values 8 and 1 select 8 bits and mono; any other stored value shows as 16
    // bits or stereo.
    CP_ELEMENT_SETVAL(w, s.sampleSize == 8 ? kBits8 : kBits16, 1);
    CP_ELEMENT_SETVAL(w, s.channels == 1 ? kMono : kStereo, 1);
    // One value per row of kNumbers, in the same order. The gain is stored as a fraction of 65536
    // and shown in percent: 65536 shows 100 and 32768 shows 50. A stored duration of 0 is raised
    // to 1, the field's minimum.
    const double values[] = {double(s.gain) * 100.0 / 65536.0, double(s.voxStart), double(s.voxStop),
                             double(s.voxDelay), double(s.voxRepeat),
                             double(std::clamp<uint16_t>(s.bufferDuration, 1, ACAP_DURATION_MAX))};
    for (size_t i = 0; i < std::size(kNumbers); i++) {
        const Numeric &n = kNumbers[i];
        if (N_TN *t = N_TN_INIT_STR(nullptr, w, n.element, kDlog, n.label, N_TN_K_INT,
                                    N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, n.minimum, n.maximum))
            N_TN_SETVAL(t, values[i]);
        CP_WIND_ADD_FOCUS(w, n.element);
    }
    uint8_t percent[256];
    GET_IND_STRING(percent, kDlog, kStrPercent);
    CP_ELEMENT_SET_PROPERTY(w, kGain, kPropUnit, percent);
    CP_ELEMENT_SETVAL(w, kAutoGain, s.autoGain ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kVoxRecord, s.voxRecord ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kVoxStopOn, s.voxStopOn ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kSplit, (s.flags & ACAP_F_SPLIT) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kVu, (s.flags & ACAP_F_VU) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kLeftToRight, (s.flags & ACAP_F_LEFT_TO_RIGHT) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kRightToLeft, (s.flags & ACAP_F_RIGHT_TO_LEFT) ? 1 : 0);
    // Comes after the radio and check boxes are set, because showFormat() reads them: it may move
    // a format choice the device can't do, and it clears the split box when the result is mono.
    showDevice(w, d, true);
    showCodecName(w, d);
}

// Parses the field's text again before reading its value, so that what was typed last counts, then
// limits it to the row's range. A gain typed as 900 comes back as 800. A missing field gives the
// minimum.
double number(CPWIND *w, const Numeric &n)
{
    N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, n.element));
    if (!t) return n.minimum;
    _N_TN_TEXTTOVAL(t);
    return std::clamp(t->value, n.minimum, n.maximum);
}

// The codec settings bytes: kind and codec, then from offset 20 the
// parameter length and the parameters, big-endian.
void storeCodecSettings(ACAP_SETUP *s, const CODEC_SETTINGS &c)
{
    // Clearing first leaves bytes 2 to 3, 8 to 19 and the space after the parameters at zero, as
    // nothing below writes them.
    std::memset(s->codecSettings, 0, sizeof s->codecSettings);
    CORE_PUT_BE16(s->codecSettings, c.kind);
    CORE_PUT_BE32(s->codecSettings + 4, c.codec);
    // The shortened length is what gets stored, so the length field never promises more parameter
    // bytes than were copied.
    const uint16_t n = std::min<uint16_t>(c.paramLength, ACAP_CODEC_PARAMS_MAX);
    CORE_PUT_BE16(s->codecSettings + ACAP_CODEC_PARAMS_AT, n);
    std::memcpy(s->codecSettings + ACAP_CODEC_PARAMS_AT + 2, c.params, n);
}

// Reads every control into the working copy. The pop-ups give positions, which are turned back
// into names, rates and codes through the same lists that filled them.
void accept(CPWIND *w, Dialog *d)
{
    ACAP_SETUP &s = *d->setup;
    const ACAP_DEVICE *dev = device(w, d);
    STR_COPY_MAX(s.deviceName, dev->name, sizeof s.deviceName - 1);
    s.inputKind = dev->kind;
    const uint16_t rate = chosen(w, kRate);
    // A device without rates shows only a placeholder, whose item 1 must not be used as an index,
    // hence the test of rateCount before the fixed fallback.
    s.sampleRate = dev->rateCount && rate >= 1 && rate <= dev->rateCount ? dev->rates[rate - 1].rate : 0xBB800000u;
    s.source = chosen(w, kSource);
    s.channels = CP_ELEMENT_GETVAL(w, kMono) ? 1 : 2;
    s.sampleSize = CP_ELEMENT_GETVAL(w, kBits8) ? 8 : 16;
    // The reverse of the percentage shown: 150 becomes 98304, and the field's limit of 800 becomes
    // 524288.
    s.gain = uint32_t(number(w, kNumbers[0]) / 100.0 * 65536.0);
    s.autoGain = CP_ELEMENT_GETVAL(w, kAutoGain) ? 1 : 0;
    s.voxRecord = CP_ELEMENT_GETVAL(w, kVoxRecord) ? 1 : 0;
    s.voxStopOn = CP_ELEMENT_GETVAL(w, kVoxStopOn) ? 1 : 0;
    s.voxStart = uint16_t(number(w, kNumbers[1]));
    s.voxStop = uint16_t(number(w, kNumbers[2]));
    s.voxDelay = uint16_t(number(w, kNumbers[3]));
    s.voxRepeat = uint16_t(number(w, kNumbers[4]));
    s.bufferDuration = uint16_t(number(w, kNumbers[5]));
    // The lower bound of 1 keeps a missing pop-up, which gives 0, from wrapping round to 65535
    // when the 1 is taken off.
    s.playThrough = uint16_t(std::max(chosen(w, kPlayThru), uint16_t(1)) - 1);
    const CODEC_LIST_ENTRY *c = codec(w, d);
    // The "none" entry, a separator and no selection are all stored alike, as the code NONE with
    // entry 1.
    const bool none = !c || c->kind == CODEC_KIND_NONE || c->kind == CODEC_KIND_SEPARATOR;
    s.compression = none ? CP_FOURCC("NONE") : c->codec;
    s.codecEntry = none ? 1 : c->kind;
    uint32_t f = 0;
    if (CP_ELEMENT_GETVAL(w, kSplit)) f |= ACAP_F_SPLIT;
    if (CP_ELEMENT_GETVAL(w, kVu)) f |= ACAP_F_VU;
    // The two directions exclude each other in the stored flags; with both boxes on, left to right
    // wins.
    if (CP_ELEMENT_GETVAL(w, kLeftToRight)) f |= ACAP_F_LEFT_TO_RIGHT;
    else if (CP_ELEMENT_GETVAL(w, kRightToLeft)) f |= ACAP_F_RIGHT_TO_LEFT;
    s.flags = f;
}

}   // namespace

uint32_t _ACAP_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<Dialog *>(user);
    switch (msg) {
    case CP_WM_INIT: opening(w, d); break;
    case CP_WM_HIT: {
        // OK must read the controls before CP_DLG_DONE ends the dialog. Cancel skips the reading.
        if (index == kOk || index == kCancel) {
            if (index == kOk) accept(w, d);
            CP_DLG_DONE(w, index == kOk ? 1 : 0);
            return 1;
        }
        // The standard handling comes first, so that the refreshes below read the values it leaves
        // behind. Its result is kept and returned after them.
        const uint32_t r = CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
        if (index == kDevice) showDevice(w, d, false);
        else if (index == kStereo || index == kMono || index == kBits8 || index == kBits16) showFormat(w, d);
        else if (index == kCodec) showCodecName(w, d);
        else if (index == kCodecOptions) {
            if (const CODEC_LIST_ENTRY *c = codec(w, d)) {
                CODEC_SETTINGS cs{};
                CODEC_CONFIG(c->kind, c->codec, &cs);
                // Goes straight into the working copy, separately from accept(), so cancelling the
                // dialog discards it with the rest.
                storeCodecSettings(d->setup, cs);
            }
        }
        return r;
    }
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

int32_t ACAP_CONFIG(ACAP_SETUP *s)
{
    if (!s) return 0;
    ACAP_SETUP work = *s;   // the dialog edits a copy: Cancel leaves *s alone
    // The ranges are enforced on the copy, so the caller's record is not altered even by this when
    // the user cancels.
    ACAP_SETUP_CLAMP(&work);
    Dialog d{&work, nullptr, 0, nullptr, 0};
    // Both lists must be ready before the dialog starts, because the hook fills the pop-ups from
    // them on its first message.
    d.devices = ACAP_LIST_DIGITIZERS(&d.deviceCount);
    CODEC_GET_LIST(CODEC_LIST_ALL, &d.codecs, &d.codecCount);
    const uint32_t r = CP_DLG_DO(kDlog, kDialogKind, _ACAP_SETUP_HOOK, &d);
    // The lists can go only now that the dialog has ended, since the hook reads them up to and
    // including OK. The working copy keeps its own device name and codes and doesn't need them.
    ACAP_LIST_DIGITIZERS_DISPOSE(d.devices);
    delete[] d.codecs;
    if (r != 1) return 0;
    *s = work;
    return 1;
}
