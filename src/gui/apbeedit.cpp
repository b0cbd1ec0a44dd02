/*
 * apbeedit.cpp -- the appearance and behaviour editor's panes: what each
 * shows of the edited copies and stores back, the Defaults and preset
 * rules, and the two sliders' values and captions.
 */
#include "gui/apbeedit.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "core/memory.h"
#include "core/numbers.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/fonts.h"
#include "gui/ctxmenu.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"

namespace {

// A check box bound to one bit of a flags word; `inverted` shows the bit
// cleared as checked; `restart` marks a change as taking effect later.
struct FlagItem {
    int16_t item;
    // A mask rather than a bit number, so it can be tested against the flags word as it stands.
    uint32_t bit;
    uint8_t inverted;
    uint8_t restart;
};

// The application pane: file flags, then log flags.
constexpr FlagItem kAppFile[] = {{1, 1u << 0, 0, 0}, {2, 1u << 1, 0, 0}};
// Box numbers do not follow bit order here: item 5 is bit 1 and item 4 is bit 2.
constexpr FlagItem kAppLog[] = {
    {3, 1u << 0, 0, 1}, {5, 1u << 1, 0, 0}, {4, 1u << 2, 0, 0},
    {11, 1u << 3, 0, 0}, {12, 1u << 4, 0, 0}, {13, 1u << 5, 0, 0},
};
// The behaviour pane; each word is rebuilt from its boxes.
constexpr FlagItem kBeWindow[] = {
    {7, 1u << 0, 0, 0}, {1, 1u << 1, 0, 0}, {2, 1u << 2, 0, 0}, {3, 1u << 3, 0, 0}, {4, 1u << 4, 0, 1},
    {5, 1u << 5, 0, 0}, {6, 1u << 6, 0, 0}, {17, 1u << 7, 0, 0}, {18, 1u << 8, 1, 0},
};
// The behaviour words are stored with `rebuild`, so a bit without a row in one of these tables is
// dropped the next time the pane is stored. A new flag needs its row first.
constexpr FlagItem kBeGeneral[] = {{9, 1u << 0, 0, 0}};
constexpr FlagItem kBeKey[] = {{10, 1u << 0, 0, 0}, {11, 1u << 1, 0, 0}, {12, 1u << 2, 0, 0}};
constexpr FlagItem kBeScroll[] = {{13, 1u << 0, 0, 0}, {14, 1u << 1, 0, 0}};
// The colours pane's appearance flags.
constexpr FlagItem kCoFlags[] = {
    {30, 1u << 0, 0, 1}, {32, 1u << 1, 0, 1}, {34, 1u << 2, 0, 0},
    {33, 1u << 3, 0, 1}, {31, 1u << 4, 0, 0}, {36, 1u << 5, 0, 0},
};

// Colour pickers of the colours pane by swatch item.
struct ColourItem {
    int16_t item;
    // A member pointer lets loading and storing walk the same table, so a picker cannot be read
    // from one field and written to another.
    CP_RGB CP_APBE_APPE::*field;
};
constexpr ColourItem kColours[] = {
    {35, &CP_APBE_APPE::face},      {5, &CP_APBE_APPE::text},   {9, &CP_APBE_APPE::dimmedText},
    {13, &CP_APBE_APPE::highlight}, {17, &CP_APBE_APPE::field}, {21, &CP_APBE_APPE::tooltip},
    {26, &CP_APBE_APPE::altFace},
};

// Font size fields (items 1..5) and their ranges.
constexpr int32_t kSizeMin = 7;
// Indexed by item less one: item 1 stops at 12, item 5 at 48.
constexpr int32_t kSizeMax[5] = {12, 20, 36, 36, 48};

// Enables every box of the table as well as setting it, so a caller that wants one greyed must do
// that after this call.
template <size_t N> void loadFlags(const FlagItem (&t)[N], uint32_t word, CP_APBE_EDIT_ITEMS *items)
{
    for (const FlagItem &f : t) {
        const bool set = (word & f.bit) != 0;
        // For an inverted row a clear bit gives 1: item 18 is checked while bit 8 of the window
        // flags is 0.
        items->value[f.item] = set != bool(f.inverted) ? 1 : 0;
        items->enabled[f.item] = 1;
    }
}

// The bound bits of word from the boxes; other bits stay unless `rebuild`
// clears them. A changed restart bit marks restart-needed.
template <size_t N>
void storeFlags(const FlagItem (&t)[N], uint32_t *word, const CP_APBE_EDIT_ITEMS *items, bool rebuild,
                CP_APBE_EDIT_STATE *s)
{
    // Kept because w may start from 0; the restart test has to compare with what was stored, not
    // with the cleared word.
    const uint32_t before = *word;
    uint32_t w = rebuild ? 0 : before;
    for (const FlagItem &f : t) {
        // The same exclusive-or as in loadFlags, so it undoes it: an inverted box that is checked
        // gives false and clears its bit.
        const bool set = (items->value[f.item] != 0) != bool(f.inverted);
        w = set ? (w | f.bit) : (w & ~f.bit);
        // Only a bit that really differs counts; storing an unchanged pane leaves restartNeeded
        // alone. The mark is only ever set here, never taken back.
        if (f.restart && ((w ^ before) & f.bit)) s->restartNeeded = 1;
    }
    *word = w;
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

/* ---- the application pane ------------------------------------------------ */

void _CP_APBE_EDIT_APP_LOAD(const CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items) return;
    const CP_APBE_BEHA &b = s->behaviour;
    loadFlags(kAppFile, b.fileFlags, items);
    loadFlags(kAppLog, b.logFlags, items);
    // Has to follow the log flags' loadFlags, which has just enabled item 3 along with the rest.
    items->enabled[3] = (ap.flags & 2) ? 1 : 0;
    // The control counts its choices from 1 and the field from 0; storing takes the 1 off again.
    items->value[7] = b.smpteFormat + 1;
    items->value[8] = _CP_APBE_EDIT_IDLE_SLIDER(&b);
    // The slider runs at twice the stored number: 20 shows as 40, and 40 is stored as 20. Bit 15
    // of the field is left out of what is shown.
    items->value[9] = (b.extraYields & 0x7FFF) * 2;
    items->real[14] = double(b.tcBreakThreshold);
    for (int i : {6, 7, 8, 9, 14}) items->enabled[i] = 1;
}

void _CP_APBE_EDIT_APP_STORE(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items) return;
    CP_APBE_BEHA &b = s->behaviour;
    // Not rebuilt: bits of the file and log words that have no box in this pane keep their values.
    storeFlags(kAppFile, &b.fileFlags, items, false, s);
    storeFlags(kAppLog, &b.logFlags, items, false, s);
    const int16_t smpte = int16_t(items->value[7] - 1);
    // Compared before the assignment below, which would make the two equal.
    if (smpte != b.smpteFormat) s->restartNeeded = 1;
    b.smpteFormat = smpte;
    _CP_APBE_EDIT_IDLE_SLIDER_STORE(&b, clampInt(items->value[8], 0, 200));
    b.extraYields = uint16_t(clampInt(items->value[9], 0, 200) / 2);
    // The field takes 1 to 2000; an untouched field leaves the stored value
    // (0 by default, which its reader takes as 1).
    double t = items->real[14];
    // An exact comparison works because the value only travels as a 32-bit float on its way to the
    // control and back, so an untouched field returns the same number. A stored 0 therefore
    // survives, while 0 typed over 25 becomes 1 and 5000 becomes 2000.
    if (t != double(b.tcBreakThreshold)) {
        // Written as a negated test because every comparison with NaN is false; `t < 1.0` would
        // let it through to the record.
        if (!(t >= 1.0)) t = 1.0;   // NaN too
        if (t > 2000.0) t = 2000.0;
        b.tcBreakThreshold = float(t);
    }
}

// Folds two fields into one position from 0 to 200 around a middle of 100: idleSpeed pulls it
// down, nullCountdown pushes it up. idleSpeed 30 with nullCountdown 0 gives 70; 0 with 100 gives
// 200.
int32_t _CP_APBE_EDIT_IDLE_SLIDER(const CP_APBE_BEHA *b)
{
    if (!b) return 0;
    return clampInt(int32_t(b->nullCountdown) - int32_t(b->idleSpeed) + 100, 0, 200);
}

// Splits the slider position over the two fields, and always writes both so that no old value of
// the other half remains. Position 70 gives idleSpeed 30 and nullCountdown 0.
void _CP_APBE_EDIT_IDLE_SLIDER_STORE(CP_APBE_BEHA *b, int32_t v)
{
    if (!b) return;
    if (v >= 200) {
        b->idleSpeed = 0;
        b->nullCountdown = 100;
    } else if (v < 100) {
        // A position below 0 counts as 0 and gives the largest idleSpeed, 100.
        b->idleSpeed = uint16_t(100 - (v < 0 ? 0 : v));
        b->nullCountdown = 0;
    } else {
        b->idleSpeed = 1;
        b->nullCountdown = uint32_t(v - 100);
    }
}

// Builds label, then either a word or a number with its unit, from string list 2004. A `word` of 0
// selects the number. Strings are length-prefixed, and out must have room for the whole caption.
static void caption(uint8_t *out, int16_t label, int16_t word, int32_t number, const char *unit)
{
    GET_IND_STRING(out, 2004, label);
    if (word) {
        uint8_t w[256];
        GET_IND_STRING(w, 2004, word);
        STR_ADD(out, w);
        return;
    }
    STR_ADD_NUM(out, number);
    // A one-character string made by hand: length byte 1, then the character. Only the first
    // character of `unit` is used.
    const uint8_t u[2] = {1, uint8_t(*unit)};
    STR_ADD(out, u);
}

void _CP_APBE_EDIT_IDLE_CAPTION(int32_t v, uint8_t *out)
{
    if (!out) return;
    // The two ends show a word instead of a number; between them the position is halved, so 70
    // reads 35%.
    caption(out, 39, v == 200 ? 40 : v == 0 ? 41 : 0, v / 2, "%");
}

void _CP_APBE_EDIT_YIELD_CAPTION(int32_t v, uint8_t *out)
{
    if (!out) return;
    // Halves rounding up, so position 1 already reads 1x and not 0x. The cap at 199 keeps the last
    // position at 100x: (199 + 1) / 2.
    caption(out, 42, v == 0 ? 43 : 0, ((v < 199 ? v : 199) + 1) / 2, "x");
}

/* ---- the behaviour pane --------------------------------------------------- */

void _CP_APBE_EDIT_BE_LOAD(const CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items) return;
    const CP_APBE_BEHA &b = s->behaviour;
    loadFlags(kBeWindow, b.windowFlags, items);
    loadFlags(kBeGeneral, b.generalFlags, items);
    loadFlags(kBeKey, b.keyFlags, items);
    loadFlags(kBeScroll, b.scrollFlags, items);
    items->value[8] = b.windowArrange;
    items->value[15] = b.fileQuietSecs;
    items->value[16] = b.fileBlockKB;
    // Shown from 1, stored from 0, as with the application pane's item 7.
    items->value[19] = int32_t(b.beamSync) + 1;
    for (int i : {8, 15, 16, 19}) items->enabled[i] = 1;
}

void _CP_APBE_EDIT_BE_STORE(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items) return;
    CP_APBE_BEHA &b = s->behaviour;
    // These four words are made anew from their boxes, so stored bits that no box shows are
    // cleared.
    storeFlags(kBeWindow, &b.windowFlags, items, true, s);
    storeFlags(kBeGeneral, &b.generalFlags, items, true, s);
    storeFlags(kBeKey, &b.keyFlags, items, true, s);
    storeFlags(kBeScroll, &b.scrollFlags, items, true, s);
    b.windowArrange = uint16_t(items->value[8]);
    // Both fields are 16 bits wide; without the clamp a typed 65536 would be stored as 0.
    b.fileQuietSecs = uint16_t(clampInt(items->value[15], 0, 65535));
    b.fileBlockKB = uint16_t(clampInt(items->value[16], 0, 65535));
    // A control value of 0 or less is taken as the first choice, since subtracting 1 from it would
    // wrap to a huge unsigned number.
    const uint32_t beam = uint32_t(items->value[19] > 0 ? items->value[19] - 1 : 0);
    if (beam != b.beamSync) s->restartNeeded = 1;
    b.beamSync = beam;
}

/* ---- the fonts pane ----------------------------------------------------------- */

void _CP_APBE_EDIT_FO_LOAD(const CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items) return;
    for (int i = 0; i < 5; i++) {
        items->value[1 + i] = s->appearance.fontSize[i];
        // At most 63 characters plus the length byte, which fits the 64-byte names used when
        // storing. Item 6 + i is the name belonging to size item 1 + i.
        STR_COPY_MAX(items->text[6 + i], s->appearance.fontName[i], 63);
        items->enabled[1 + i] = items->enabled[6 + i] = 1;
    }
}

void _CP_APBE_EDIT_FO_STORE(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items) return;
    CP_APBE_APPE &a = s->appearance;
    for (int i = 0; i < 5; i++) {
        // A size outside its range is moved to the nearest end: 60 in item 5 becomes 48, and 0 in
        // any size item becomes 7. Size changes do not ask for a restart.
        a.fontSize[i] = uint16_t(clampInt(items->value[1 + i], kSizeMin, kSizeMax[i]));
        const uint8_t *name = items->text[6 + i];
        if (name[0] == 0) continue;   // a name has at least one character
        uint8_t n[64] = {};
        STR_COPY_MAX(n, name, 63);
        // Compares the length byte and the characters in use only; what lies behind them in either
        // buffer does not count as a change.
        if (memcmp(n, a.fontName[i], size_t(n[0]) + 1) != 0) s->restartNeeded = 1;
        // Copies all 64 bytes, and n was zeroed, so no tail of a longer earlier name stays in the
        // record.
        memcpy(a.fontName[i], n, sizeof n);
    }
}

// Item 6 to 10 only. The picked name goes into items, not into the edited copy; that receives it
// when the pane is stored. Returns 1 only if a font was picked, and otherwise leaves items as they
// were.
int32_t _CP_APBE_EDIT_FO_PICK(CP_APBE_EDIT_STATE *s, int32_t item, CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items || item < 6 || item > 10) return 0;
    const CPFONT *f = CP_FONTS_SELECT(items->text[item]);
    if (!f) return 0;
    STR_COPY_MAX(items->text[item], f->name, 63);
    s->restartNeeded = 1;
    return 1;
}

/* ---- the colours pane ----------------------------------------------------------- */

void _CP_APBE_EDIT_CO_ENABLE(CP_APBE_EDIT_ITEMS *items)
{
    if (!items) return;
    // Reads the controls' values and not the edited copy, so it can follow choices that have not
    // been stored yet.
    const int32_t look = items->value[25];
    // Enables everything first; the lines below then take away what the look and the highlight box
    // rule out.
    for (const ColourItem &c : kColours) items->enabled[c.item] = 1;
    // Face and altFace exclude each other: look 2 uses item 26, every other look item 35.
    items->enabled[35] = look != 2;
    items->enabled[26] = look == 2;
    items->enabled[13] = items->value[30] == 0;
    items->enabled[32] = items->enabled[33] = 0;   // shown, never changed here
}

void _CP_APBE_EDIT_CO_LOAD(const CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items) return;
    const CP_APBE_APPE &a = s->appearance;
    // The look and the flags must be in items before the enable call at the end, which reads items
    // 25 and 30. That call also has to come after loadFlags, which enables 32 and 33.
    items->value[25] = a.look;
    items->enabled[25] = 1;
    for (const ColourItem &c : kColours) items->rgb[c.item] = a.*c.field;
    loadFlags(kCoFlags, a.flags, items);
    _CP_APBE_EDIT_CO_ENABLE(items);
}

void _CP_APBE_EDIT_CO_STORE(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items) return;
    CP_APBE_APPE &a = s->appearance;
    // Any other value keeps the stored look.
    if (items->value[25] >= 1 && items->value[25] <= 6) a.look = uint16_t(items->value[25]);
    // Greyed pickers are stored too; they still hold the colour they were loaded with.
    for (const ColourItem &c : kColours) a.*c.field = items->rgb[c.item];
    storeFlags(kCoFlags, &a.flags, items, false, s);
}

/* ---- Defaults and presets ---------------------------------------------------------- */

void _CP_APBE_EDIT_DEFAULTS(CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_LOAD_PROC load, CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !load || !items) return;
    // The load procedures read only from the state, so the defaults are placed there for the
    // length of one call. Afterwards the copies are as before and only items hold the defaults,
    // which reach the copies when the pane is stored.
    const CP_APBE_APPE savedA = s->appearance;
    const CP_APBE_BEHA savedB = s->behaviour;
    CP_APBE_APPE_DEFAULT(&s->appearance);
    CP_APBE_BEHA_DEFAULT(&s->behaviour);
    load(s, items);
    s->appearance = savedA;
    s->behaviour = savedB;
}

// Loads the colours pane's controls from another record through the copy,
// which is put back afterwards.
static void loadColoursFrom(CP_APBE_EDIT_STATE *s, const CP_APBE_APPE &from, CP_APBE_EDIT_ITEMS *items)
{
    const CP_APBE_APPE saved = s->appearance;
    s->appearance = from;
    _CP_APBE_EDIT_CO_LOAD(s, items);
    s->appearance = saved;
}

void _CP_APBE_EDIT_PRESET(CP_APBE_EDIT_STATE *s, int32_t preset, CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items) return;
    // Starts from the edited copy, so any field the preset does not set is shown with the copy's
    // value.
    CP_APBE_APPE scratch = s->appearance;
    CP_APBE_PRESET(&scratch, preset);
    loadColoursFrom(s, scratch, items);
}

/* ---- dragging and dropping the whole record --------------------------------------- */

int32_t _CP_APBE_EDIT_CO_DRAG(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items, CPWIND *pane, uint32_t index)
{
    // 0 means no drag began, and the caller may treat the press as something else.
    if (!s || !items || !pane || !CP_DRAG_TEST_DRAG_START(pane, index)) return 0;
    // Storing into the copy is the way to turn the controls into a record. Both the copy and the
    // restart mark, which storing can set, are put back, so dragging changes nothing in the
    // editor.
    const CP_APBE_APPE saved = s->appearance;
    const uint8_t restart = s->restartNeeded;
    _CP_APBE_EDIT_CO_STORE(s, items);
    CP_APBE_APPE wire = s->appearance;
    s->appearance = saved;
    s->restartNeeded = restart;
    // Swaps the local record only, after the copy has been restored; the drop applies the same
    // swap to get native order back.
    CP_APBE_APPE_SWAP(&wire);
    CPDD_FLAVOR entry{};
    entry.flavor = CP_APBE_FLAVOR;
    // The drag gets its own allocated block instead of the address of this local, and is told
    // below that it owns the pointer.
    entry.data = reinterpret_cast<uintptr_t>(MEM_COPY_MEM(&wire, sizeof wire, MEM_F_ALLOC));
    if (!entry.data) return 1;   // the drag started; there is nothing to carry
    entry.size = sizeof wire;
    entry.ownership = CPDD_OWN_PTR;
    CP_DRAG(pane, index, &entry, 1, nullptr, nullptr, 0);
    return 1;
}

int32_t _CP_APBE_EDIT_CO_DROP(CP_APBE_EDIT_STATE *s, CPDD_FLAVOR *entries, int32_t count, CP_APBE_EDIT_ITEMS *items)
{
    if (!s || !items) return 0;
    const CPDD_FLAVOR *f = CP_DRAG_FIND_FLAVOR(entries, count, CP_APBE_FLAVOR);
    // The size must match exactly, because the whole record is copied out next.
    if (!f || !f->data || f->size != sizeof(CP_APBE_APPE)) return 0;
    CP_APBE_APPE dropped;
    // Swapped in a local copy, so the drag's own data stay in the order they were sent in.
    memcpy(&dropped, reinterpret_cast<const void *>(f->data), sizeof dropped);
    CP_APBE_APPE_SWAP(&dropped);
    // Only the controls change; the edited copy takes the dropped colours when the pane is stored.
    loadColoursFrom(s, dropped, items);
    return 1;
}

/* ---- the panes' windows ------------------------------------------------------------ */

CP_APBE_EDIT_HANDLERS gCP_APBE_EDIT_HANDLERS;

namespace {

// How a pane's item exchanges its value with its element.
enum SlotKind : uint8_t { PLAIN, INTEGER, REAL, NAME, COLOUR };
// Ties a control to the member of the items that carries it: PLAIN and INTEGER use value, REAL
// real, NAME text, COLOUR rgb.
struct Slot {
    int16_t item;
    SlotKind kind;
};
// All that sets one pane apart from the others; the window code below works from this alone.
struct PaneDesc {
    uint32_t paneID;
    CP_APBE_EDIT_LOAD_PROC load;
    CP_APBE_EDIT_STORE_PROC store;
    const Slot *slots;
    size_t count;
};

// An item that the load and store functions handle also needs a slot here. Without one its control
// is neither filled nor read, and storing writes back the loaded value.
constexpr Slot kAppSlots[] = {
    {1, PLAIN}, {2, PLAIN}, {3, PLAIN}, {4, PLAIN}, {5, PLAIN}, {7, PLAIN}, {8, PLAIN},
    {9, PLAIN}, {11, PLAIN}, {12, PLAIN}, {13, PLAIN}, {14, REAL},
};
constexpr Slot kBeSlots[] = {
    {1, PLAIN},  {2, PLAIN},  {3, PLAIN},  {4, PLAIN},    {5, PLAIN},    {6, PLAIN},  {7, PLAIN},
    {8, PLAIN},  {9, PLAIN},  {10, PLAIN}, {11, PLAIN},   {12, PLAIN},   {13, PLAIN}, {14, PLAIN},
    {15, INTEGER}, {16, INTEGER}, {17, PLAIN}, {18, PLAIN}, {19, PLAIN},
};
constexpr Slot kFoSlots[] = {
    {1, INTEGER}, {2, INTEGER}, {3, INTEGER}, {4, INTEGER}, {5, INTEGER},
    {6, NAME},    {7, NAME},    {8, NAME},    {9, NAME},    {10, NAME},
};
constexpr Slot kCoSlots[] = {
    {25, PLAIN}, {35, COLOUR}, {5, COLOUR},  {9, COLOUR},  {13, COLOUR}, {17, COLOUR}, {21, COLOUR},
    {26, COLOUR}, {30, PLAIN}, {31, PLAIN}, {32, PLAIN}, {33, PLAIN}, {34, PLAIN}, {36, PLAIN},
};

constexpr PaneDesc kApp = {CP_APBE_PANE_APPLICATION, _CP_APBE_EDIT_APP_LOAD, _CP_APBE_EDIT_APP_STORE,
                          kAppSlots, std::size(kAppSlots)};
constexpr PaneDesc kBe = {CP_APBE_PANE_BEHAVIOUR, _CP_APBE_EDIT_BE_LOAD, _CP_APBE_EDIT_BE_STORE,
                          kBeSlots, std::size(kBeSlots)};
constexpr PaneDesc kFo = {CP_APBE_PANE_FONTS, _CP_APBE_EDIT_FO_LOAD, _CP_APBE_EDIT_FO_STORE,
                          kFoSlots, std::size(kFoSlots)};
constexpr PaneDesc kCo = {CP_APBE_PANE_COLOURS, _CP_APBE_EDIT_CO_LOAD, _CP_APBE_EDIT_CO_STORE,
                          kCoSlots, std::size(kCoSlots)};

// Copies items to the window, value first and then the enabled state. Items without an element are
// skipped, so a window may leave controls out.
void putItems(CPWIND *w, const PaneDesc &d, CP_APBE_EDIT_ITEMS *items)
{
    for (size_t i = 0; i < d.count; i++) {
        const int16_t n = d.slots[i].item;
        if (!_CP_ELEMENT_GET(w, uint32_t(n))) continue;
        switch (d.slots[i].kind) {
        case PLAIN: CP_ELEMENT_SETVAL(w, uint32_t(n), items->value[n]); break;
        case INTEGER: CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(n), CP_VT_S32, &items->value[n]); break;
        case REAL: {   // value type 7 is a 32-bit float
            float f = float(items->real[n]);
            CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(n), CP_VT_DOUBLE, &f);
            break;
        }
        case NAME: CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(n), CP_VT_PSTR, items->text[n]); break;
        case COLOUR: CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(n), CP_VT_COLOUR, &items->rgb[n]); break;
        }
        CP_ELEMENT_SETSTATE(w, uint32_t(n), items->enabled[n] ? 1 : 0);
    }
}

// Reads every control the window has; a slot without an element keeps
// what loading put there, so its field is stored unchanged.
void getItems(CPWIND *w, const PaneDesc &d, CP_APBE_EDIT_ITEMS *items)
{
    for (size_t i = 0; i < d.count; i++) {
        const int16_t n = d.slots[i].item;
        if (!_CP_ELEMENT_GET(w, uint32_t(n))) continue;
        switch (d.slots[i].kind) {
        case PLAIN: items->value[n] = CP_ELEMENT_GETVAL(w, uint32_t(n)); break;
        case INTEGER: CP_ELEMENT_GETVAL_BY_TYPE(w, uint32_t(n), CP_VT_S32, &items->value[n]); break;
        case REAL: {
            // Goes through float in both directions, which is what makes the exact comparison in
            // _CP_APBE_EDIT_APP_STORE hold for an untouched field.
            float f = float(items->real[n]);
            CP_ELEMENT_GETVAL_BY_TYPE(w, uint32_t(n), CP_VT_DOUBLE, &f);
            items->real[n] = f;
            break;
        }
        case NAME: {
            // Has room for the longest length-prefixed string, 255 characters; the cut to 63
            // happens in the copy to items.
            uint8_t t[256] = {};
            CP_ELEMENT_GETVAL_BY_TYPE(w, uint32_t(n), CP_VT_PSTR, t);
            STR_COPY_MAX(items->text[n], t, 63);
            break;
        }
        case COLOUR: CP_ELEMENT_GETVAL_BY_TYPE(w, uint32_t(n), CP_VT_COLOUR, &items->rgb[n]); break;
        }
    }
}

void loadPane(CPWIND *w, const PaneDesc &d, CP_APBE_EDIT_STATE *s)
{
    CP_APBE_EDIT_ITEMS items{};
    d.load(s, &items);
    putItems(w, d, &items);
}

void storePane(CPWIND *w, const PaneDesc &d, CP_APBE_EDIT_STATE *s)
{
    CP_APBE_EDIT_ITEMS items{};
    // With zeroed items instead, a window lacking item 16, for example, would store a fileBlockKB
    // of 0.
    d.load(s, &items);   // slots without a control keep the copy's values
    getItems(w, d, &items);
    d.store(s, &items);
}

// The messages every pane answers alike; 1 when handled.
bool commonPane(CPWIND *w, const PaneDesc &d, int16_t msg, CP_APBE_EDIT_STATE *s)
{
    switch (msg) {
    case CP_WM_INIT:
        s->currentPane = w;
        loadPane(w, d, s);
        return false;   // the standard handling runs too
    case CP_WM_KILLED:
        // Cleared only if it still names this window; if another pane was set up before this one
        // went, that pane stays current.
        if (s->currentPane == w) s->currentPane = nullptr;
        return false;
    case CP_APBE_PM_STORE: storePane(w, d, s); return true;
    case CP_APBE_PM_LOAD: loadPane(w, d, s); return true;
    default: return false;
    }
}

// Offers a message first to the installed handler, then to the common pane messages, then to the
// standard handling. Without a state only the last one runs.
uint32_t paneHook(const PaneDesc &d, CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                  void *user)
{
    auto *s = static_cast<CP_APBE_EDIT_STATE *>(user);
    // The handler comes before commonPane even for CP_WM_INIT: if it answers that with nonzero,
    // the pane is neither made current nor loaded.
    if (s && gCP_APBE_EDIT_HANDLERS.paneMessage && gCP_APBE_EDIT_HANDLERS.paneMessage(w, d.paneID, msg, index, s))
        return 1;
    if (s && commonPane(w, d, msg, s)) return 1;
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

}  // namespace

uint32_t _CP_APBE_EDIT_APP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user)
{
    return paneHook(kApp, w, msg, a, index, e, b, user);
}

uint32_t _CP_APBE_EDIT_BE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user)
{
    return paneHook(kBe, w, msg, a, index, e, b, user);
}

uint32_t _CP_APBE_EDIT_FO_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user)
{
    auto *s = static_cast<CP_APBE_EDIT_STATE *>(user);
    if (s && msg == CP_WM_HIT && index >= 6 && index <= 10) {
        CP_APBE_EDIT_ITEMS items{};
        // Load, then read the window, so the picker starts from the name now in the field even if
        // it has not been stored.
        kFo.load(s, &items);
        getItems(w, kFo, &items);
        if (_CP_APBE_EDIT_FO_PICK(s, index, &items))
            CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(index), CP_VT_PSTR, items.text[index]);
        // Taken even when no font was chosen, so a hit on items 6 to 10 never reaches paneHook or
        // its handler.
        return 1;
    }
    return paneHook(kFo, w, msg, a, index, e, b, user);
}

uint32_t _CP_APBE_EDIT_CO_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user)
{
    auto *s = static_cast<CP_APBE_EDIT_STATE *>(user);
    // The cases below pass s on or load from it, so without a state they are all bypassed.
    if (!s) return paneHook(kCo, w, msg, a, index, e, b, user);
    CP_APBE_EDIT_ITEMS items{};
    switch (msg) {
    case CP_WM_INIT:
        // Item 1 serves as menu, drag source and drop target. What is registered here is withdrawn
        // at CP_WM_KILLED. The break, not a return, lets paneHook go on to load the pane.
        CP_CTXM_REGISTER_BY_WIND(w, 1, 2011);
        CP_DRAG_ADD_ELEMENT_FLAVOR(w, 1, CP_APBE_FLAVOR);
        break;
    case CP_WM_KILLED:
        CP_CTXM_UNREGISTER_BY_WIND(w, 1);
        CP_DRAG_REMOVE_ELEMENT_FLAVOR(w, 1, CP_APBE_FLAVOR);
        break;
    case CP_WM_HIT:
        if (index == 30 || index == 25) {   // the pickers follow the look and the highlight box
            // The enabling rules must see what the window shows now, since a new look or box
            // setting is not in the copy yet.
            kCo.load(s, &items);
            getItems(w, kCo, &items);
            _CP_APBE_EDIT_CO_ENABLE(&items);
            // Only these three depend on items 25 and 30; the other states stay as loading left
            // them.
            for (int16_t n : {35, 26, 13}) CP_ELEMENT_SETSTATE(w, uint32_t(n), items.enabled[n]);
        }
        break;
    case CP_WM_PREHIT:
        if (index == 1) {   // a drag of the whole record, else the preset menu
            kCo.load(s, &items);
            getItems(w, kCo, &items);
            // The drag test goes first and the menu opens only if it says no, so one press never
            // does both.
            if (!_CP_APBE_EDIT_CO_DRAG(s, &items, w, 1)) CP_CTXM_DO(w, 1);
            return 1;
        }
        break;
    case CP_WM_CTXCHOSEN:
        if (index == 1) {
            // Here `a` is the chosen preset. The empty items are filled by the preset's load
            // before they are put in the window.
            _CP_APBE_EDIT_PRESET(s, a, &items);
            putItems(w, kCo, &items);
            return 1;
        }
        break;
    case CP_WM_DROP:
        // For a drop `a` is the number of entries and `b` their address. The message counts as
        // handled even if no entry fits.
        if (index == 1 && a > 0) {
            if (_CP_APBE_EDIT_CO_DROP(s, reinterpret_cast<CPDD_FLAVOR *>(b), a, &items)) putItems(w, kCo, &items);
            return 1;
        }
        break;
    default:
        break;
    }
    return paneHook(kCo, w, msg, a, index, e, b, user);
}
