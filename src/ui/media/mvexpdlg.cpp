/*
 * mvexpdlg.cpp -- the options dialog of a movie exporter (mvexpdlg.h).
 */
#include "ui/media/mvexpdlg.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "media/mvcomp.h"
#include "media/mverr.h"
#include "media/qtatom.h"

namespace {
// Edits a movie exporter's settings in a modal dialog. The flat settings become an atom container,
// its values are read over the defaults into an Edit on the stack, and the dialog hook fills the
// controls from that Edit and reads them back on OK. Only then are the values written into the
// container and flattened into the caller's vector. The Edit is the hook's user data, so it has to
// live as long as CP_DLG_DO runs.
constexpr uint32_t kDialogKind = 0x10;
enum : int32_t { kGroupCodec = 1, kGroupChannels = 2 };
constexpr uint32_t kVide = MV_FOUR("vide"), kSoun = MV_FOUR("soun");
constexpr uint32_t kSptl = MV_FOUR("sptl"), kWdth = MV_FOUR("wdth"), kHegt = MV_FOUR("hegt");
constexpr uint32_t kSsct = MV_FOUR("ssct"), kSsss = MV_FOUR("ssss"), kSscc = MV_FOUR("sscc"), kSsrt = MV_FOUR("ssrt");
// Codec 4 bytes, component 4, depth 2 and quality 4, which puts the quality at offset 10.
constexpr uint32_t kSptlSize = 14;
constexpr int16_t kDepth = 24;
constexpr uint32_t kNormalQuality = 0x200;
constexpr uint16_t kSampleBits = 16;
constexpr int32_t kDefaultRate = 48000;
constexpr int32_t kSizeMax = 4096;

// The codecs offered, by their radio button.
const struct {
    uint16_t element;
    uint32_t codec;
} kCodecs[] = {{MV_EXPDLG_E_DV, MV_FOUR("dvc ")},
               {MV_EXPDLG_E_JPEG, MV_FOUR("jpeg")},
               {MV_EXPDLG_E_ANIMATION, MV_FOUR("rle ")},
               {MV_EXPDLG_E_RPZA, MV_FOUR("rpza")}};

// What the dialog edits, read from and written back into the settings.
struct Values {
    uint32_t codec = MV_FOUR("dvc ");
    int32_t width = 0, height = 0;
    uint32_t quality = kNormalQuality;
    uint16_t channels = 2;
    int32_t rate = kDefaultRate;
};

// The state shared by the entry function and the hook. video and sound say which kinds of track
// the movie has; they enable the controls and decide which groups are written back.
struct Edit {
    const MV_COMPONENT *component;
    bool video, sound;
    Values v;
    // Set by the hook's init message. It tells a dialog that never came up from one that was
    // cancelled, since neither gives the result 1.
    bool opened;
};

// Overwrites only what the container holds in sufficient size, so the caller puts its defaults
// into *v first.
void readValues(MV_ATOM_CONTAINER c, Values *v)
{
    // A group missing reads nothing (the root is atom 0).
    const auto leaf = [c](MV_ATOM parent, uint32_t type, uint32_t need) {
        return parent ? MV_ATOM_LEAF_DATA(c, parent, type, need) : nullptr;
    };
    const MV_ATOM vide = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, kVide, 1, nullptr);
    if (const uint8_t *p = leaf(vide, kSptl, kSptlSize)) {
        v->codec = CORE_GET_BE32(p);
        // A stored quality above 1023 is cut to 1023, which keeps the percentage shown within 100.
        v->quality = std::min(CORE_GET_BE32(p + 10), MV_EXPORT_QUALITY_MAX);
    }
    // The size is 16.16 fixed point and the shift drops the fraction: 0x02800000 gives 640.
    if (const uint8_t *p = leaf(vide, kWdth, 4)) v->width = int32_t(CORE_GET_BE32(p)) >> 16;
    if (const uint8_t *p = leaf(vide, kHegt, 4)) v->height = int32_t(CORE_GET_BE32(p)) >> 16;
    const MV_ATOM soun = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, kSoun, 1, nullptr);
    // Only 1 means mono; other counts, 0 and 6 among them, open as stereo.
    if (const uint8_t *p = leaf(soun, kSscc, 2)) v->channels = CORE_GET_BE16(p) == 1 ? 1 : 2;
    // The shift is done unsigned because common rates set the top bit: 48000 is stored as
    // 0xBB800000, which a signed shift would turn into a negative number. The clamp then lifts a
    // stored 0 to the minimum rate.
    if (const uint8_t *p = leaf(soun, kSsrt, 4))
        v->rate = std::clamp(int32_t(CORE_GET_BE32(p) >> 16), MV_EXPORT_RATE_MIN, MV_EXPORT_RATE_MAX);
}

// The child of that type under parent (made when missing) set to data.
int32_t put(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type, const uint8_t *data, uint32_t size)
{
    // Updating the first atom of the type in place avoids a second one, which readValues would
    // never see as it reads index 1.
    if (const MV_ATOM a = MV_ATOM_FIND_CHILD_BY_INDEX(c, parent, type, 1, nullptr))
        return MV_ATOM_SET_DATA(c, a, data, size);
    return MV_ATOM_INSERT_CHILD(c, parent, type, 1, 0, data, size, nullptr);
}

// Finds the first group of that type under the root or adds an empty one. *out is to be used only
// when 0 is returned.
int32_t group(MV_ATOM_CONTAINER c, uint32_t type, MV_ATOM *out)
{
    *out = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, type, 1, nullptr);
    return *out ? 0 : MV_ATOM_INSERT_CHILD(c, MV_ATOM_CONTAINER_ROOT, type, 1, 0, nullptr, 0, out);
}

// Writes the groups of the kinds the movie has and returns the first error. Once rc is set the
// remaining puts are skipped, though earlier ones have already changed the container; the caller
// then discards it.
int32_t writeValues(MV_ATOM_CONTAINER c, const Edit &e)
{
    int32_t rc = 0;
    // One buffer serves all atoms in turn, so each value must be put before the next one
    // overwrites its bytes.
    uint8_t b[kSptlSize] = {};
    if (e.video) {
        MV_ATOM vide = 0;
        rc = group(c, kVide, &vide);
        CORE_PUT_BE32(b, e.v.codec);
        CORE_PUT_BE32(b + 4, 0);
        CORE_PUT_BE16(b + 8, uint16_t(kDepth));
        CORE_PUT_BE32(b + 10, e.v.quality);
        if (!rc) rc = put(c, vide, kSptl, b, kSptlSize);
        // Back to 16.16: 640 becomes 0x02800000.
        CORE_PUT_BE32(b, uint32_t(e.v.width) << 16);
        if (!rc) rc = put(c, vide, kWdth, b, 4);
        CORE_PUT_BE32(b, uint32_t(e.v.height) << 16);
        if (!rc) rc = put(c, vide, kHegt, b, 4);
    }
    if (e.sound && !rc) {
        MV_ATOM soun = 0;
        rc = group(c, kSoun, &soun);
        CORE_PUT_BE32(b, MV_FOUR("twos"));
        if (!rc) rc = put(c, soun, kSsct, b, 4);
        CORE_PUT_BE16(b, kSampleBits);
        if (!rc) rc = put(c, soun, kSsss, b, 2);
        CORE_PUT_BE16(b, e.v.channels);
        if (!rc) rc = put(c, soun, kSscc, b, 2);
        // MV_EXPORT_RATE_MAX is 65535, so the shifted rate still fits 32 bits.
        CORE_PUT_BE32(b, uint32_t(e.v.rate) << 16);
        if (!rc) rc = put(c, soun, kSsrt, b, 4);
    }
    return rc;
}

bool on(CPWIND *w, uint16_t e) { return CP_ELEMENT_GETVAL(w, e) != 0; }

void numberField(CPWIND *w, uint16_t element, const char *label, double minimum, double maximum, double value,
                 bool enabled)
{
    uint8_t p[64];
    STR_C2P(label, p);
    if (N_TN *t = N_TN_INIT(nullptr, w, element, p, N_TN_K_INT, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr,
                            0, minimum, maximum))
        N_TN_SETVAL(t, value);
    // Applied even when no number field could be made, so the element's state follows the track
    // kinds either way.
    CP_ELEMENT_SETSTATE(w, element, enabled ? 1 : 0);
}

// The field's number, held to the range: with 16 to 4096, an entry of 5000 gives 4096. An element
// without a number field gives `otherwise`, unclamped.
double number(CPWIND *w, uint16_t element, double minimum, double maximum, double otherwise)
{
    N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, element));
    if (!t) return otherwise;
    // Brings t->value up to date with the text in the field, so it has to come before the value is
    // read.
    _N_TN_TEXTTOVAL(t);
    return std::clamp(t->value, minimum, maximum);
}

void title(CPWIND *w, uint16_t element, int32_t type, const char *text)
{
    uint8_t p[128];
    STR_C2P(text, p);
    CP_ELEMENT_ADD(w, type, element, nullptr, 0, p, nullptr);
}

void opening(CPWIND *w, Edit *e)
{
    e->opened = true;
    title(w, MV_EXPDLG_E_TITLE, CP_ELEMENT_T_LABEL,
          (std::string("Settings for ") + (e->component && e->component->name ? e->component->name : "Movie")).c_str());
    title(w, MV_EXPDLG_E_VIDEO, CP_ELEMENT_T_GROUP, "Video");
    title(w, MV_EXPDLG_E_SOUND, CP_ELEMENT_T_GROUP, "Sound");
    const Values &v = e->v;
    for (const auto &k : kCodecs) {
        CP_ELEMENT_SETGROUP(w, k.element, kGroupCodec);
        // A codec that is not in kCodecs leaves all four buttons off.
        CP_ELEMENT_SETVAL(w, k.element, k.codec == v.codec ? 1 : 0);
        CP_ELEMENT_SETSTATE(w, k.element, e->video ? 1 : 0);
    }
    numberField(w, MV_EXPDLG_E_WIDTH, "Width", 16, kSizeMax, v.width, e->video);
    numberField(w, MV_EXPDLG_E_HEIGHT, "Height", 16, kSizeMax, v.height, e->video);
    // Shown as a whole percentage: the default 512 is 50.05 percent of 1023 and appears as 50.
    numberField(w, MV_EXPDLG_E_QUALITY, "Quality (%)", 0, 100, std::round(v.quality * 100.0 / MV_EXPORT_QUALITY_MAX),
                e->video);
    for (uint16_t i : {MV_EXPDLG_E_MONO, MV_EXPDLG_E_STEREO}) {
        CP_ELEMENT_SETGROUP(w, i, kGroupChannels);
        CP_ELEMENT_SETSTATE(w, i, e->sound ? 1 : 0);
    }
    CP_ELEMENT_SETVAL(w, MV_EXPDLG_E_MONO, v.channels == 1 ? 1 : 0);
    CP_ELEMENT_SETVAL(w, MV_EXPDLG_E_STEREO, v.channels == 1 ? 0 : 1);
    numberField(w, MV_EXPDLG_E_RATE, "Sample Rate (Hz)", MV_EXPORT_RATE_MIN, MV_EXPORT_RATE_MAX, v.rate, e->sound);
}

// Reads the controls of both groups, disabled ones too; writeValues later leaves out the group the
// movie has no track for.
void accept(CPWIND *w, Edit *e)
{
    Values &v = e->v;
    // With no button on, v.codec keeps what was read, so a codec the dialog does not offer
    // survives an OK.
    for (const auto &k : kCodecs)
        if (on(w, k.element)) v.codec = k.codec;
    v.width = int32_t(number(w, MV_EXPDLG_E_WIDTH, 16, kSizeMax, v.width));
    v.height = int32_t(number(w, MV_EXPDLG_E_HEIGHT, 16, kSizeMax, v.height));
    const double percent = number(w, MV_EXPDLG_E_QUALITY, 0, 100, v.quality * 100.0 / MV_EXPORT_QUALITY_MAX);
    // Rounding to nearest brings the default back unchanged: 50 percent is 511.5, which becomes
    // 512. Other values may move to the nearest whole percent, as 500 is shown as 49 and returns
    // as 501.
    v.quality = uint32_t(std::lround(percent * MV_EXPORT_QUALITY_MAX / 100.0));
    v.channels = on(w, MV_EXPDLG_E_MONO) ? 1 : 2;
    v.rate = int32_t(number(w, MV_EXPDLG_E_RATE, MV_EXPORT_RATE_MIN, MV_EXPORT_RATE_MAX, v.rate));
}

// Queues the message and hands the code back, so a caller can report and return in one statement.
int32_t fail(const char *text, int32_t code)
{
    CP_CORE_ERRORC(text, code, "Export Settings");
    return code;
}
}  // namespace

uint32_t _MV_MOVIE_EXPORT_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b,
                                      void *user)
{
    auto *e = static_cast<Edit *>(user);
    switch (msg) {
    case CP_WM_INIT: opening(w, e); return 0;
    case CP_WM_HIT:
        if (index == MV_EXPDLG_E_OK || index == MV_EXPDLG_E_CANCEL) {
            // The controls are read before CP_DLG_DONE ends the dialog; Cancel leaves the Edit as
            // it was opened.
            if (index == MV_EXPDLG_E_OK) accept(w, e);
            CP_DLG_DONE(w, index == MV_EXPDLG_E_OK ? 1 : 0);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), el, reinterpret_cast<void *>(b));
}

int32_t MV_MOVIE_EXPORT_DO_USER_DIALOG(const MV_COMPONENT *c, MV_MOVIE m, std::vector<uint8_t> *settings)
{
    if (!c || !m || !settings) return fail("[QT] export dialog without exporter or movie", MV_ERR_PARAM);
    MV_ATOM_CONTAINER box = nullptr;
    int32_t rc = settings->empty() ? MV_ATOM_CONTAINER_NEW(&box)
                                   : MV_ATOM_CONTAINER_FROM_BYTES(settings->data(), settings->size(), &box);
    if (rc) return fail("[QT] export settings are not an atom container", rc);
    Edit e{c, MV_GET_MOVIE_INDTRACK_TYPE(m, 1, MV_VIDEO_TYPE) != nullptr,
           MV_GET_MOVIE_INDTRACK_TYPE(m, 1, MV_SOUND_TYPE) != nullptr, {}, false};
    // The order sets the precedence: built-in defaults, then the first video track's size, then
    // whatever the stored settings say.
    if (const MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(m, 1, MV_VIDEO_TYPE)) {
        e.v.width = t->width >> 16;
        e.v.height = t->height >> 16;
    }
    if (c->desc.subtype == MV_FOUR("dvc!")) e.v.codec = MV_FOUR("dvc ");
    readValues(box, &e.v);
    const uint32_t r = CP_DLG_DO(MV_EXPORT_DLOG, kDialogKind, _MV_MOVIE_EXPORT_DIALOG_HOOK, &e);
    // Tested before the result, because a dialog that never opened would otherwise pass for a
    // cancel.
    if (!e.opened) rc = fail("[QT] export dialog could not be shown", MV_ERR_PARAM);
    else if (r == 1) {
        // Flattened into a separate vector and swapped in only on success, so a failure leaves
        // *settings as it came.
        std::vector<uint8_t> out;
        rc = writeValues(box, e);
        if (!rc) rc = MV_ATOM_CONTAINER_FLATTEN(box, &out);
        if (rc) fail("[QT] export settings could not be written", rc);
        else settings->swap(out);
    }
    // Reached by cancel, success and failure alike once the container exists; the returns above
    // come before that.
    MV_ATOM_CONTAINER_DISPOSE(box);
    return rc ? rc : r == 1 ? 1 : 0;
}
