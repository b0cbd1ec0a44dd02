/*
 * remedit.cpp -- the resource base's editors: the record-edit hooks of
 * devices, components, destinations, sources and tuner channels, the
 * field-edit hooks of form-use flags and visual settings, and the small
 * dialogs they open.
 */
#include "ui/app/remedit.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/clmsess.h"
#include "app/matspec.h"
#include "app/remdata.h"
#include "app/remhooks.h"
#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/textfield.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "devices/tuner.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {
// Edits resource records through modal dialogs and installs the hooks that open them. A hook reads
// the field or record, a dialog changes a working copy, and only a confirmed copy is written back.
// Record hooks answer whether they declined, cancelled, finished or want the record stored; those
// that finish dispose of the cursor through done. A cursor may vanish while a dialog is open, so
// the hooks test that it still exists before using it again. Several editors are reached through
// gKELDREM_HANDLERS, and a handler that is not set makes the hook decline or answer 0.
enum : uint16_t { kOK = 1, kCancel = 2 };
constexpr uint32_t kData = CP_FOURCC("DATA"), kName = CP_FOURCC("NAME");
constexpr uint32_t kPropsSize = 8368;

// OK (after store), Cancel and the close box end the dialog; true when
// the message was one of them.
template <class Store> bool ended(CPWIND *w, int16_t msg, int16_t index, Store store)
{
    // The close box counts as Cancel: nothing is stored and the dialog ends with 0.
    if (msg == CP_WM_CLOSE || (msg == CP_WM_HIT && index == kCancel)) {
        CP_DLG_DONE(w, 0);
        return true;
    }
    if (msg == CP_WM_HIT && index == kOK) {
        // Store runs before the dialog is ended because it reads the values from the window's
        // elements.
        store();
        CP_DLG_DONE(w, 1);
        return true;
    }
    return false;
}

// The modifier that keeps the generic editor.
bool generic() { return TEST_KEYMODIFIER(0) != 0; }

/* ---- kind question of new destinations and sources ------------------------------------ */

struct KindDlg {
    // The array must have count entries, in the order of the radio buttons.
    const uint16_t *kinds;   // by radio button, from element 4
    uint16_t count;
    int16_t title;
    uint16_t kind;           // the answer
};
constexpr uint16_t kFirstRadio = 4;
// The position is the radio button, the value is the kind stored. The fifth button, element 8,
// gives 9 here, not 5.
constexpr uint16_t kDestKinds[] = {1, 2, 3, 4, 9, 5, 12};
constexpr uint16_t kSourceKinds[] = {1, 3, 4, 5, 2};

// Checks exactly one button of the row and clears the others. A value of on outside the row, such
// as 0, clears them all.
void checkRadio(CPWIND *w, uint16_t first, uint16_t count, uint16_t on)
{
    for (uint16_t i = 0; i < count; i++) CP_ELEMENT_SETVAL(w, first + i, first + i == on ? 1 : 0);
}

uint32_t kindHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<KindDlg *>(user);
    if (ended(w, msg, index, [&] {
            // The button's offset from element 4 picks the kind: element 6 is offset 2, which is
            // kind 3 for a destination and 4 for a source.
            for (uint16_t i = 0; i < d->count; i++)
                if (CP_ELEMENT_GETVAL(w, kFirstRadio + i)) d->kind = d->kinds[i];
        }))
        return 1;
    if (msg == CP_WM_INIT) {
        if (w->view) STR_COPY_MAX(w->view->title, GETRESSTR(KELD_VOCAB_STR, d->title), sizeof w->view->title - 1);
        // The first kind is checked from the start, so OK without a choice still gives a kind.
        checkRadio(w, kFirstRadio, d->count, kFirstRadio);
    } else if (msg == CP_WM_HIT && index >= kFirstRadio && index < kFirstRadio + d->count) {
        // The row is switched by hand, and the answer 1 keeps the click from the standard
        // handling.
        checkRadio(w, kFirstRadio, d->count, uint16_t(index));
        return 1;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

/* ---- form-use flags ------------------------------------------------------------------- */

constexpr uint16_t kFirstUseBox = 4;
// The bits say where a form is not used, while the boxes say where it is, so loading and storing
// both invert. A checked second box clears KELDREM_FORM_NOT_MARKERS, an unchecked one sets it.
constexpr uint32_t kUseBits[] = {KELDREM_FORM_NOT_GENERAL, KELDREM_FORM_NOT_MARKERS, KELDREM_FORM_NOT_PROJECTS,
                                 KELDREM_FORM_NOT_RUNDOWNS};

uint32_t formUseHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *flags = static_cast<uint32_t *>(user);
    if (ended(w, msg, index, [&] {
            for (uint16_t i = 0; i < 4; i++) {
                // Only these four bits are touched; other flags of the record pass through
                // unchanged.
                if (CP_ELEMENT_GETVAL(w, kFirstUseBox + i)) *flags &= ~kUseBits[i];
                else *flags |= kUseBits[i];
            }
        }))
        return 1;
    if (msg == CP_WM_INIT)
        for (uint16_t i = 0; i < 4; i++) CP_ELEMENT_SETVAL(w, kFirstUseBox + i, (*flags & kUseBits[i]) ? 0 : 1);
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

/* ---- tuner channel dialog --------------------------------------------------------------- */

enum : uint16_t {
    kFrequency = 5, kOscillator = 6, kLBand = 7, kInversion = 8, kModulation = 9, kSymbolRate = 10,
    kFecNum = 11, kFecDen = 12, kSid = 13, kSidRadio = 24, kRadio25 = 25, kRadio26 = 26, kBandwidth = 31,
    kPreset = 32, kLnb = 34, kChannelName = 38,
};
constexpr uint16_t kModulationNone = 4;
// 8/9 (code 6) is a code too: its numerator must survive the dialog.
constexpr uint32_t kFecNumMax = 8;

// The FEC code of a numerator.
uint16_t fecCode(uint32_t numerator)
{
    // The codes skip numerators 4 and 6, so the steps close the gaps: 3 stays 3, 5 gives 4, 7 goes
    // over 6 to 5 and 8 goes over 7 to 6. The order matters, as the second test works on the
    // already lowered value. 4 shares its code with 5, and 6 with 7.
    if (numerator > 6) numerator--;
    if (numerator > 4) numerator--;
    return uint16_t(numerator);
}

// The dialog's working state. The name points to the caller's buffer of 64 bytes, the channel is a
// copy, and modulation stays null if its popup could not be made, which is tested before each use.
struct TunerDlg {
    uint8_t *name;
    KELDREM_TUNER_CHANNEL t;
    N_PU *modulation;
};

// The result may be null, so textIn and setTextIn test it: a missing field reads as empty and
// ignores writes.
N_TN *fieldOf(CPWIND *w, uint16_t index) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)); }

std::string textIn(CPWIND *w, uint16_t index)
{
    uint8_t t[256] = {};
    if (N_TN *tn = fieldOf(w, index)) N_TN_GETTEXT(tn, t);
    return STR_TEXT(t);
}

void setTextIn(CPWIND *w, uint16_t index, const std::string &s)
{
    uint8_t t[256];
    STR_SET_TEXT(t, s, 255);
    if (N_TN *tn = fieldOf(w, index)) N_TN_SETTEXT(tn, t);
}

// "12.345" -> 12345 (thousandths, rounded down); false for an empty or
// unreadable text or one past 32 bits.
bool parseThousandths(const std::string &s, uint32_t *out)
{
    // Both parts are kept in 64 bits, so that the product and the sum below cannot overflow before
    // they are checked.
    uint64_t whole = 0, frac = 0;
    size_t i = 0, digits = 0, fracDigits = 0;
    while (i < s.size() && s[i] == ' ') i++;
    // digits counts on both sides of the separator, so ".5" is valid and gives 500, while "."
    // alone is refused.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++, digits++) {
        whole = whole * 10 + uint64_t(s[i] - '0');
        // Checked at each digit, so a long run of digits stops here before it could wrap the
        // 64-bit value.
        if (whole > UINT32_MAX) return false;
    }
    // A comma works like a point. Digits after the third are read but dropped, so "12.3456" gives
    // 12345.
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        for (i++; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++, digits++)
            if (fracDigits < 3) frac = frac * 10 + uint64_t(s[i] - '0'), fracDigits++;
    }
    if (!digits) return false;
    // Pads the fraction to thousandths: "1,5" has frac 5 after one digit, becomes 500, and the
    // value is 1500.
    for (; fracDigits < 3; fracDigits++) frac *= 10;
    const uint64_t v = whole * 1000 + frac;
    // The largest text that fits is "4294967.295". On each false answer out is left as it was,
    // which showLBand relies on for its zero defaults.
    if (v > UINT32_MAX) return false;
    *out = uint32_t(v);
    return true;
}

// An integer field's value within its range (0 when empty).
uint32_t intIn(CPWIND *w, uint16_t index, uint32_t lo, uint32_t hi)
{
    const std::string s = textIn(w, index);
    uint64_t v = 0;
    // Reading ends at the first character that is not a digit, so "12a" gives 12 and a minus sign
    // gives 0 before the range is applied.
    for (char ch : s) {
        if (ch < '0' || ch > '9') break;
        v = v * 10 + uint64_t(ch - '0');
        // Leaving as soon as hi is passed keeps long input from overflowing; the value is then cut
        // to hi below.
        if (v > hi) break;
    }
    // An empty text is 0 only if lo allows it. With a range of 1 to 8 it gives 1.
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return uint32_t(v);
}

void showBandwidth(CPWIND *w)
{
    // An empty numerator is read as 1 here, so the bandwidth is shown as for code 1 although
    // tunerStore would then store no FEC.
    const uint16_t code = fecCode(intIn(w, kFecNum, 1, kFecNumMax));
    const uint32_t rate = intIn(w, kSymbolRate, 0, 1000000);
    setTextIn(w, kBandwidth, std::to_string(TUNER_SYMRATE_2_BANDWIDTH(rate, code)));
}

// L-band = |satellite - oscillator|.
void showLBand(CPWIND *w)
{
    // The zeros stand in for a text that cannot be read, since the parser leaves them alone.
    uint32_t sat = 0, osc = 0;
    parseThousandths(textIn(w, kFrequency), &sat);
    parseThousandths(textIn(w, kOscillator), &osc);
    // The smaller is taken from the larger because the values are unsigned. 12.345 and 10.6 are
    // 12345 and 10600 and give 1745; exchanged, they give the same.
    setTextIn(w, kLBand, _KELDREM_THOUSANDTHS(sat > osc ? sat - osc : osc - sat));
}

// Makes the controls first and fills them afterwards, as setTextIn does nothing without a field.
// Values whose flag is not set leave their field empty, and tunerStore turns an empty field back
// into a cleared flag.
void tunerOpen(CPWIND *w, TunerDlg *d)
{
    const KELDREM_TUNER_CHANNEL &t = d->t;
    struct Field {
        uint16_t index;
        uint16_t kind;
        double lo, hi;
    };
    // For the integer fields the last two numbers are the same limits that intIn applies on
    // reading, apart from fields where tunerStore also accepts 0 for no value.
    const Field fields[] = {
        {kChannelName, N_TN_K_TEXT, 0, 63}, {kPreset, N_TN_K_TEXT, 0, KELDREM_TUNER_PRESET_MAX},
        {kFrequency, N_TN_K_TEXT, 0, 12},   {kOscillator, N_TN_K_TEXT, 0, 12},
        {kLBand, N_TN_K_TEXT, 0, 12},       {kLnb, N_TN_K_INT, 0, 99},
        {kSymbolRate, N_TN_K_INT, 0, 1000000}, {kFecNum, N_TN_K_INT, 1, kFecNumMax},
        {kFecDen, N_TN_K_INT, 2, kFecNumMax + 1},        {kBandwidth, N_TN_K_TEXT, 0, 15},
        {kSid, N_TN_K_INT, 1, 999999},
    };
    for (const Field &f : fields)
        N_TN_INIT(nullptr, w, f.index, nullptr, f.kind, N_TN_O_SINGLE, nullptr, nullptr, 0, f.lo, f.hi);
    // Shown but neither filled nor stored: the PIDs and audio frequency.
    for (uint16_t index : {14, 15, 16, 17, 19})
        N_TN_INIT(nullptr, w, index, nullptr, N_TN_K_TEXT, N_TN_O_SINGLE, nullptr, nullptr, 0, 0, 15);
    const struct { uint16_t index; int16_t menu; } popups[] = {{18, 9322}, {20, 9323}, {21, 9324}, {22, 9325}};
    for (const auto &pu : popups) N_PU_INIT(nullptr, pu.menu, w, pu.index, 0);
    // The bandwidth is derived from symbol rate and FEC, so it is shown but cannot be edited.
    CP_ELEMENT_SETSTATE(w, kBandwidth, 0);
    d->modulation = N_PU_INIT(nullptr, KELDREM_MODULATION_MENU, w, kModulation, 0);

    setTextIn(w, kChannelName, STR_TEXT(d->name));
    if (t.flags & KELDREM_TUNER_F_PRESET) setTextIn(w, kPreset, STR_TEXT(t.preset));
    if (t.flags & KELDREM_TUNER_F_FREQUENCY) setTextIn(w, kFrequency, _KELDREM_THOUSANDTHS(t.frequency));
    if (t.flags & KELDREM_TUNER_F_OSCILLATOR) setTextIn(w, kOscillator, _KELDREM_THOUSANDTHS(t.oscillator));
    if (t.flags & (KELDREM_TUNER_F_FREQUENCY | KELDREM_TUNER_F_OSCILLATOR)) showLBand(w);
    if (t.flags & KELDREM_TUNER_F_LNB) setTextIn(w, kLnb, std::to_string(t.lnb));
    if (t.flags & KELDREM_TUNER_F_SYMBOL_RATE) setTextIn(w, kSymbolRate, std::to_string(t.symbolRate));
    CP_ELEMENT_SETVAL(w, kInversion, (t.flags & KELDREM_TUNER_F_INVERSION) && t.inversion ? 1 : 0);
    // Codes outside 1 to 3 are shown as the popup's fourth item, none.
    const bool modulated = (t.flags & KELDREM_TUNER_F_MODULATION) && t.modulation >= 1 && t.modulation <= 3;
    if (d->modulation) N_PU_SETVAL(d->modulation, modulated ? t.modulation : kModulationNone);
    if ((t.flags & KELDREM_TUNER_F_FEC) && t.fec) {
        const uint32_t n = KELDREM_TUNER_FEC_NUMERATOR(t.fec);
        setTextIn(w, kFecNum, std::to_string(n));
        // The denominator is one more than the numerator in these rates: 7 shows as 7/8.
        setTextIn(w, kFecDen, std::to_string(n + 1));
    }
    checkRadio(w, kSidRadio, 3, (t.flags & KELDREM_TUNER_F_SID) ? kSidRadio : 0);
    if (t.flags & KELDREM_TUNER_F_SID) setTextIn(w, kSid, std::to_string(t.sid));
    CP_ELEMENT_SETSTATE(w, kRadio25, 0);
    CP_ELEMENT_SETSTATE(w, kRadio26, 0);
    showBandwidth(w);
}

void tunerStore(CPWIND *w, TunerDlg *d)
{
    KELDREM_TUNER_CHANNEL &t = d->t;
    STR_SET_TEXT(d->name, textIn(w, kChannelName), 63);
    // The preset's flag follows its text. An emptied one is also zeroed through its whole field,
    // so that no old characters stay in the channel.
    const std::string preset = textIn(w, kPreset);
    STR_SET_TEXT(t.preset, preset, KELDREM_TUNER_PRESET_MAX);
    if (preset.empty()) {
        t.flags &= ~KELDREM_TUNER_F_PRESET;
        memset(t.preset, 0, sizeof t.preset);
    } else {
        t.flags |= KELDREM_TUNER_F_PRESET;
    }
    auto khz = [&](uint16_t index, uint32_t flag, uint32_t *value) {
        // A text that cannot be read counts as no value: the flag goes and the number, which the
        // parser may have left at its old value, is set to 0.
        if (parseThousandths(textIn(w, index), value)) {
            t.flags |= flag;
        } else {
            t.flags &= ~flag;
            *value = 0;
        }
    };
    khz(kFrequency, KELDREM_TUNER_F_FREQUENCY, &t.frequency);
    khz(kOscillator, KELDREM_TUNER_F_OSCILLATOR, &t.oscillator);
    t.inversion = CP_ELEMENT_GETVAL(w, kInversion) ? 1 : 0;
    t.flags |= KELDREM_TUNER_F_INVERSION;
    // The mask turns the popup's item 4, none, into 0 and leaves 1 to 3 as they are. The flag is
    // set in each case, so a stored 0 also reads back as none.
    t.modulation = d->modulation ? uint16_t(N_PU_GETVAL(d->modulation) & 3) : 0;
    t.flags |= KELDREM_TUNER_F_MODULATION;
    // For these fields 0 means no value, so an empty text and a typed 0 both clear the flag.
    auto counted = [&](uint16_t index, uint32_t hi, uint32_t flag, uint32_t *value) {
        *value = intIn(w, index, 0, hi);
        if (*value) t.flags |= flag;
        else t.flags &= ~flag;
    };
    counted(kLnb, 99, KELDREM_TUNER_F_LNB, &t.lnb);
    counted(kSymbolRate, 1000000, KELDREM_TUNER_F_SYMBOL_RATE, &t.symbolRate);
    // An empty numerator gives no FEC rather than 1/2.
    if (textIn(w, kFecNum).empty()) {
        t.flags &= ~KELDREM_TUNER_F_FEC;
        t.fec = 0;
    } else {
        // Only the numerator is read, as tunerHook keeps the denominator one above it.
        t.fec = fecCode(intIn(w, kFecNum, 1, kFecNumMax));
        t.flags |= KELDREM_TUNER_F_FEC;
    }
    if (CP_ELEMENT_GETVAL(w, kSidRadio)) {
        t.flags |= KELDREM_TUNER_F_SID;
        t.sid = intIn(w, kSid, 1, 999999);
    }
}

// Routes the dialog's messages and keeps dependent fields in step: frequency and oscillator give
// the L-band, an edited L-band gives the frequency back, and either half of the FEC rate sets the
// other. OK runs tunerStore on the working copy.
uint32_t tunerHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<TunerDlg *>(user);
    if (ended(w, msg, index, [&] { tunerStore(w, d); })) return 1;
    switch (msg) {
    case CP_WM_INIT: tunerOpen(w, d); break;
    case CP_WM_VALUE:
        if (index == kFrequency || index == kOscillator) {
            showLBand(w);
        } else if (index == kLBand && a) {
            uint32_t lband = 0, osc = 0;
            // Without a readable L-band the frequency stays as it is, whereas an unreadable
            // oscillator counts as 0.
            if (parseThousandths(textIn(w, kLBand), &lband)) {
                parseThousandths(textIn(w, kOscillator), &osc);
                // The satellite frequency is taken as lying above the oscillator: 1745 and 10600
                // give 12345. Added in 64 bits, so that a sum past 32 bits is noticed and leaves
                // the frequency alone.
                if (uint64_t(lband) + osc <= UINT32_MAX) setTextIn(w, kFrequency, _KELDREM_THOUSANDTHS(lband + osc));
            }
        } else if (index == kFecNum) {
            setTextIn(w, kFecDen, std::to_string(intIn(w, kFecNum, 1, kFecNumMax) + 1));
        } else if (index == kFecDen) {
            // The limits are those of the numerator plus one, so a typed 9 gives 8 and a typed 1
            // is raised to 2 and gives 1.
            setTextIn(w, kFecNum, std::to_string(intIn(w, kFecDen, 2, kFecNumMax + 1) - 1));
        }
        // Tested after the other half of the rate has been written, because showBandwidth reads
        // the numerator field.
        if (index == kSymbolRate || index == kFecNum || index == kFecDen) showBandwidth(w);
        break;
    case CP_WM_HIT:
        if (index == kSidRadio) {
            // A single button that can also be switched off, unlike a radio group. The answer 1
            // keeps the standard handling from changing it again.
            CP_ELEMENT_SETVAL(w, kSidRadio, CP_ELEMENT_GETVAL(w, kSidRadio) ? 0 : 1);
            return 1;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

/* ---- the record-edit hooks' common steps ----------------------------------------------------- */

// The edit cursor goes with the hook's answer 1.
int32_t done(NTM_CURS *c)
{
    // The cursor may already be gone, for instance with its window, and must not be disposed of
    // twice.
    if (_NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
    return KELDREM_EDIT_DONE;
}

// Devices and components: a new record is inserted first, then edited in
// the administration dialog; cancelled new devices are deleted again.
int32_t editDeviceRecord(NTM_HOOK_PARAM *p, int32_t (*edit)(NTM_CURS *, KELDACM_CLIENT_INFO *, uint32_t),
                         bool deleteCancelledNew)
{
    NTM_CURS *c = p->cursor;
    KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    // Declining comes before any change, so the cursor and the record are left as they were for
    // the caller.
    if (generic() || !info || !edit || !c) return KELDREM_EDIT_DECLINED;
    const bool isNew = p->option != 0;
    // A failed insert ends the edit: there is no record to open the dialog on.
    if (isNew && !NTM_CURS_SELECTION_INSERT(c, 1)) return done(c);
    if (!_NTM_CURS_EXISTS(c)) return KELDREM_EDIT_DONE;
    const int32_t confirmed = edit(c, info, 0);
    // The cursor is tested again because the edit handler ran in between. Components pass false
    // for deleteCancelledNew, so a new component stays after a cancelled dialog.
    if (!confirmed && isNew && deleteCancelledNew && _NTM_CURS_EXISTS(c)) NTM_CURS_SELECTION_DELETE(c, 1);
    return done(c);
}
}  // namespace

/* ---- dialogs ------------------------------------------------------------------------------- */

int32_t _KELDREM_EDIT_TUNER_CHANNEL_DLG(uint8_t *name, KELDREM_TUNER_CHANNEL *t)
{
    if (!name || !t) return 0;
    uint8_t workName[64];
    // Cut to 63 characters to fit the 64-byte buffer, the same limit that tunerStore applies to
    // the name.
    STR_COPY_MAX(workName, name, 63);
    TunerDlg d{workName, *t, nullptr};
    if (CP_DLG_DO(KELDREM_TUNER_DLOG, 0, tunerHook, &d) != 1) return 0;
    STR_COPY(name, workName);
    *t = d.t;
    return 1;
}

int32_t _KELDREM_EDIT_FORM_USE_DLG(uint32_t *flags)
{
    if (!flags) return 0;
    // The hook changes this copy, so a cancelled dialog leaves the caller's flags alone.
    uint32_t work = *flags;
    if (CP_DLG_DO(KELDREM_FORM_USE_DLOG, 0, formUseHook, &work) != 1) return 0;
    *flags = work;
    return 1;
}

/* ---- field-edit hooks --------------------------------------------------------------------- */

int32_t _KELDREM_EDIT_PROP_FORM_FLAGS_HOOK(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (!p->data) return 0;
    uint32_t flags;
    // Copied through a local because the field's data comes as plain bytes, with no promise about
    // alignment. It is written back only after OK.
    memcpy(&flags, p->data, sizeof flags);
    if (!_KELDREM_EDIT_FORM_USE_DLG(&flags)) return 0;
    memcpy(p->data, &flags, sizeof flags);
    return 1;
}

int32_t _KELD_REM_DB_HOOKS_EDIT_VISUAL_SETTINGS(NTM_HOOK_PARAM *p, uintptr_t)
{
    // The handler edits the field's data in place, and its answer is passed on.
    if (!p->data || !gKELDREM_HANDLERS.visualSettingsEdit) return 0;
    return gKELDREM_HANDLERS.visualSettingsEdit(p->data);
}

/* ---- record-edit hooks -------------------------------------------------------------------- */

int32_t _KELDREM_EDIT_DEVICE_COMPONENT_HOOK(NTM_HOOK_PARAM *p, uintptr_t)
{
    return editDeviceRecord(p, gKELDREM_HANDLERS.editDeviceComponent, false);
}

int32_t _KELDREM_EDIT_DEVICE_HOOK(NTM_HOOK_PARAM *p, uintptr_t)
{
    return editDeviceRecord(p, gKELDREM_HANDLERS.editDevice, true);
}

// Serves both destinations and sources; the table id picks the kinds and the dialog. A new record
// gets its kind before it is inserted, so cancelling the question leaves nothing to delete, and
// then the same editor opens as for an existing record.
int32_t _KELDREM_EDIT_DESTINATION_HOOK(NTM_HOOK_PARAM *p, uintptr_t)
{
    NTM_CURS *c = p->cursor;
    if (generic() || !c || !gKELDREM_HANDLERS.editDestination) return KELDREM_EDIT_DECLINED;
    if (p->option) {
        const bool source = p->tableId == CP_FOURCC("SORC");
        // The counts must match the lengths of the two arrays, since kindHook uses them as its
        // only bound.
        KindDlg d = source ? KindDlg{kSourceKinds, 5, KELDREM_STR_SOURCE_KIND_TITLE, 0}
                           : KindDlg{kDestKinds, 7, KELDREM_STR_DEST_KIND_TITLE, 0};
        std::vector<uint8_t> props(kPropsSize, 0);
        // The whole field is read first so that what it already holds survives; only its first two
        // bytes are replaced by the kind below.
        NTM_CURS_FIELD_GET(c, 1, kData, 0, props.data(), kPropsSize);
        if (CP_DLG_DO(source ? KELDREM_SOURCE_KIND_DLOG : KELDREM_DEST_KIND_DLOG, 0, kindHook, &d) != 1)
            return done(c);
        memcpy(props.data(), &d.kind, sizeof d.kind);
        // The question was modal, so the cursor may have gone meanwhile. The same test follows the
        // insert.
        if (!_NTM_CURS_EXISTS(c)) return KELDREM_EDIT_DONE;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kData, 0, props.data(), kPropsSize, 0);
        if (!NTM_CURS_SELECTION_INSERT(c, 1)) return done(c);
        if (!_NTM_CURS_EXISTS(c)) return KELDREM_EDIT_DONE;
    }
    gKELDREM_HANDLERS.editDestination(c, 0);
    return done(c);
}

// Shared by the components of destinations and sources, told apart by the table id. Unlike the
// hooks that end in done, it keeps the cursor and leaves it to the caller to act on the store or
// cancel answer.
int32_t _KELDREM_EDIT_DESTINATION_COMP_HOOK(NTM_HOOK_PARAM *p, uintptr_t)
{
    NTM_CURS *c = p->cursor;
    if (generic() || !c || !gKELDREM_HANDLERS.editMaterialSpec) return KELDREM_EDIT_DECLINED;
    KELD_MATERIAL_SPEC spec{};
    // The specification was zeroed before, so a short or missing field leaves zeros in the rest.
    NTM_CURS_FIELD_GET(c, 1, kData, 0, &spec, sizeof spec);
    const int32_t isSource = p->tableId == CP_FOURCC("SRCC");
    if (!gKELDREM_HANDLERS.editMaterialSpec(&spec, KELDCLM_GET_CURRENT_INFO(), isSource))
        return KELDREM_EDIT_CANCELLED;
    if (!_NTM_CURS_EXISTS(c)) return KELDREM_EDIT_CANCELLED;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kData, 0, &spec, sizeof spec, 0);
    return KELDREM_EDIT_STORE;
}

int32_t _KELDREM_EDIT_TUNER_CHANNEL(NTM_HOOK_PARAM *p, uintptr_t)
{
    NTM_CURS *c = p->cursor;
    if (!c) return KELDREM_EDIT_DECLINED;
    uint8_t name[64] = {};
    uint8_t bytes[KELDREM_TUNER_SIZE] = {};
    NTM_CURS_FIELD_GET(c, 1, kName, 0, name, sizeof name);
    NTM_CURS_FIELD_GET(c, 1, kData, 0, bytes, sizeof bytes);
    KELDREM_TUNER_CHANNEL t;
    KELDREM_TUNER_READ(bytes, &t);
    // The cursor is tested only after OK, since nothing is written on a cancel. Both then give the
    // same answer.
    if (!_KELDREM_EDIT_TUNER_CHANNEL_DLG(name, &t) || !_NTM_CURS_EXISTS(c)) return KELDREM_EDIT_CANCELLED;
    KELDREM_TUNER_WRITE(&t, bytes);
    // Name and data are set in the cursor only; the answer below asks the caller to store them.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, 0, name, 0, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kData, 0, bytes, sizeof bytes, 0);
    return KELDREM_EDIT_STORE;
}

void _KELDREM_EDIT_INSTALL_HOOKS(void)
{
    constexpr uint32_t kFlag = CP_FOURCC("FLAG");
    // Field hooks name a field of their table, record hooks have 0 there. Destinations and sources
    // share one hook, as do their component tables, and that hook tells them apart by the table id
    // it is called with.
    const KELDREM_HOOK_ENTRY entries[] = {
        {NTM_HOOK_FIELD_EDIT, CP_FOURCC("PRFO"), kFlag, _KELDREM_EDIT_PROP_FORM_FLAGS_HOOK},
        {NTM_HOOK_RECORD_EDIT, CP_FOURCC("DEVI"), 0, _KELDREM_EDIT_DEVICE_COMPONENT_HOOK},
        {NTM_HOOK_RECORD_EDIT, CP_FOURCC("DEVE"), 0, _KELDREM_EDIT_DEVICE_HOOK},
        {NTM_HOOK_RECORD_EDIT, CP_FOURCC("DEST"), 0, _KELDREM_EDIT_DESTINATION_HOOK},
        {NTM_HOOK_RECORD_EDIT, CP_FOURCC("SORC"), 0, _KELDREM_EDIT_DESTINATION_HOOK},
        {NTM_HOOK_RECORD_EDIT, CP_FOURCC("DSTC"), 0, _KELDREM_EDIT_DESTINATION_COMP_HOOK},
        {NTM_HOOK_RECORD_EDIT, CP_FOURCC("SRCC"), 0, _KELDREM_EDIT_DESTINATION_COMP_HOOK},
        {NTM_HOOK_RECORD_EDIT, CP_FOURCC("TUNR"), 0, _KELDREM_EDIT_TUNER_CHANNEL},
        {NTM_HOOK_FIELD_EDIT, CP_FOURCC("VISE"), kData, _KELD_REM_DB_HOOKS_EDIT_VISUAL_SETTINGS},
    };
    _KELDREM_HOOKS_REGISTER(entries, sizeof entries / sizeof entries[0]);
}
