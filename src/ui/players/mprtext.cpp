/*
 * mprtext.cpp -- the text viewer kind (see mprtext.h).
 */
#include "ui/players/mprtext.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "controls/textfield.h"
#include "core/async.h"
#include "core/codes.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/msgqueue.h"
#include "core/pools.h"
#include "core/strings.h"
#include "core/types.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/texted.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "players/mprclip.h"

namespace {

constexpr uint32_t kFeatures = 0x80;
constexpr uint32_t kCapabilities = MPR_CAP_PLAY | MPR_CAP_OPEN_CLIPS | MPR_CAP_FILES;   // 0x221
constexpr uint16_t kFieldOptions = N_TN_O_LABELTOP | N_TN_O_SCROLLBAR;          // 66
constexpr uint32_t kHiddenWindow = 0x100;

struct Text {
    uint32_t ref;
    MEM_BUF *buf;
};

struct Priv {
    MPR_DEVICE *device;
    std::vector<Text> texts;
    uint32_t shown;            // clip reference, 0 none
    CPWIND *window;
    uint32_t windowSerial;
    CPELEMENT *element;        // the text field made in the window, or none
    uint16_t elementIndex;     // its index
    int16_t outputIndex;       // the element it lies over (0 the content)
};

Priv *priv(MPR_DEVICE *d) { return static_cast<Priv *>(d->kindPtr[0]); }

bool windowAlive(const Priv *p)
{
    return p->window && CP_WIND_EXISTS(p->window) && p->window->serial == p->windowSerial;
}

N_TN *field(const Priv *p) { return p->element && windowAlive(p) ? N_TN_OF(p->element) : nullptr; }

Text *find(Priv *p, uint32_t ref)
{
    for (Text &t : p->texts)
        if (t.ref == ref) return &t;
    return nullptr;
}

void killElement(Priv *p)
{
    if (p->element && windowAlive(p)) {
        CP_WIND_REMOVE_FOCUS(p->window, p->elementIndex);
        CP_ELEMENT_KILL(p->window, p->element);
    }
    p->element = nullptr;
    p->elementIndex = 0;
}

void makeElement(Priv *p)
{
    CPWIND *w = p->window;
    CP_RECT r = CP_WIND_GET_GDI_RECT(w);
    if (p->outputIndex)
        if (CPELEMENT *e = _CP_ELEMENT_GET(w, uint32_t(p->outputIndex))) r = e->rect;
    const uint16_t index = _CP_ELEMENT_FIND_FREE(w);
    if (!index || !CP_ELEMENT_ADD(w, CP_ELEMENT_T_TEXT, index, &r, 0, nullptr, nullptr)) return;
    uint8_t font[64];
    STR_C2P(MPR_TEXT_FONT, font);
    const uint16_t size = r.right - r.left < MPR_TEXT_NARROW ? MPR_TEXT_SIZE_NARROW : MPR_TEXT_SIZE;
    N_TN *tn = N_TN_INIT_EXTENDED(nullptr, w, index, nullptr, N_TN_K_TEXT, kFieldOptions, size, font, 0, 0,
                                  double(MPR_TEXT_MAX));
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, index);
    if (!tn || !e) {
        if (e) CP_ELEMENT_KILL(w, e);
        return;
    }
    tn->state |= N_TN_S_KEEPSEL;
    CP_ELEMENT_SETVIS(w, index, 0);
    CP_WIND_ADD_FOCUS(w, index);
    CP_ELEMENT_SET_PROPERTY_BY_VAL(w, index, CP_ELEMENT_P_READONLY, 1);
    p->element = e;
    p->elementIndex = index;
}

int32_t show(Priv *p, uint32_t ref)
{
    Text *t = find(p, ref);
    if (!t) return MPR_ERR_SOUND;
    p->shown = ref;
    if (N_TN *tn = field(p)) {
        CP_TEXTED_SET_TEXT(tn->editor, static_cast<const uint8_t *>(MEM_BUF_GET_DATA(t->buf)),
                           MEM_BUF_GET_DATASIZE(t->buf));
        if (p->window->view && CP_VIEW_IS_VISIBLE(p->window->view) && !(p->window->flags & kHiddenWindow))
            CP_ELEMENT_SETVIS(p->window, p->elementIndex, 1);
    }
    return MPR_OK;
}

int32_t unload(Priv *p, uint32_t ref)
{
    auto it = std::find_if(p->texts.begin(), p->texts.end(), [ref](const Text &t) { return t.ref == ref; });
    if (it == p->texts.end()) return MPR_ERR_SOUND;
    if (p->shown == ref) {
        if (N_TN *tn = field(p)) {
            CP_TEXTED_SET_TEXT(tn->editor, nullptr, 0);
            CP_ELEMENT_SETVIS(p->window, p->elementIndex, 0);
            if (CPGDI *gdi = CP_WIND_GET_GDI(p->window)) {
                CPGDISAVE save;
                GDI_ENTER(gdi, &save);
                p->window->hook(p->window, CP_WM_UPDATE, 0, 0, nullptr, 0, p->window->userData);
                GDI_LEAVE(gdi, &save);
            }
        }
        p->shown = 0;
    }
    MEM_BUF_DISPOSE(&it->buf);
    p->texts.erase(it);
    return MPR_OK;
}

// The clip's bytes into a new buffer: null (said) when they cannot be had.
MEM_BUF *readText(const MPR_CLIPSPEC &spec)
{
    auto fail = [](const char *why, const char *info) -> MEM_BUF * {
        CP_CORE_ERRORC(why, MPR_ERR_SOUND, info);
        return nullptr;
    };
    if (spec.flags & MPR_CLIP_F_DATA) {
        uint32_t size = 0;
        const void *data = KELD_MATERIAL_DATA_GET(spec.material[1], &size);
        if (!data) return fail("[MPR] Text Viewer: no text in memory", nullptr);
        if (size > MPR_TEXT_MAX) return fail("[MPR] Text Viewer: the text is too long", nullptr);
        MEM_BUF *b = MEM_BUF_NEW(size, 1);
        if (!b || !MEM_BUF_SET_DATASIZE(b, size)) return MEM_BUF_DISPOSE(&b), fail("[MPR] Text Viewer", "no memory");
        if (size) memcpy(MEM_BUF_GET_DATA(b), data, size);
        return b;
    }
    CP_FSSPEC file{};
    if (!spec.path[0] || !FT_PATHNAME2FSSpec(spec.path, &file, 0)) return fail("[MPR] Text Viewer: no file", nullptr);
    if (spec.name[0]) {
        STR_COPY_MAX(file.name, spec.name, 255);
        FT_FIX_FILENAME(file.name);
    }
    char info[256];
    STR_P2C(file.name, info);
    const uint32_t offset = spec.inPoint, count = spec.outPoint;
    if (count > MPR_TEXT_MAX) return fail("[MPR] Text Viewer: the text is too long", info);
    FT_FILEREF *f = nullptr;
    if (!FT_R_OPEN_EXTENDED(&file, &f, 0) || !f) return fail("[MPR] Text Viewer: the file does not open", info);
    const uint64_t eof = FT_GET_EOF(f);
    MEM_BUF *b = nullptr;
    if (offset <= eof && count <= eof - offset && (b = MEM_BUF_NEW(count, 1)) && MEM_BUF_SET_DATASIZE(b, count) &&
        FT_SET_FPOS(f, offset) && FT_R_READOBJ(f, count, MEM_BUF_GET_DATA(b))) {
        FT_R_CLOSE(&f);
        return b;
    }
    FT_R_CLOSE(&f);
    MEM_BUF_DISPOSE(&b);
    return fail("[MPR] Text Viewer: the file is shorter than the text", info);
}

int32_t load(Priv *p, const MPR_OPEN_CLIP *c)
{
    MEM_BUF *b = readText(c->spec);
    if (!b) return MPR_ERR_SOUND;
    unload(p, c->ref);
    p->texts.push_back(Text{c->ref, b});
    if (!p->shown) show(p, c->ref);
    return MPR_OK;
}

void setWindow(Priv *p, const MPR_PROPERTY &prop)
{
    killElement(p);
    auto *w = static_cast<CPWIND *>(CP_ASYNC_FIND_COOKIE(prop.data));
    p->window = w && CP_WIND_EXISTS(w) ? w : nullptr;
    p->windowSerial = p->window ? p->window->serial : 0;
    p->outputIndex = int16_t(prop.value);
    if (p->window) makeElement(p);
}

void closeAll(MPR_DEVICE *d)
{
    Priv *p = priv(d);
    if (!p) return;
    killElement(p);
    for (Text &t : p->texts) MEM_BUF_DISPOSE(&t.buf);
    delete p;
    d->kindPtr[0] = nullptr;
}

uint32_t textMain(MPR_DEVICE *d, int32_t selector, void *argument)
{
    switch (selector) {
    case MPR_SEL_RESET:
        closeAll(d);
        [[fallthrough]];
    case MPR_SEL_OPEN:
        if (!d->kindPtr[0]) d->kindPtr[0] = new (std::nothrow) Priv{d, {}, 0, nullptr, 0, nullptr, 0, 0};
        return d->kindPtr[0] ? 1 : 0;
    case MPR_SEL_CLOSE:
        closeAll(d);
        return 1;
    case MPR_SEL_DEFAULT_SETUP:
        return 1;
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(argument);
        desc->features = kFeatures;
        desc->capabilities = kCapabilities;
        desc->recordBits = 0;
        desc->maxPlayClips = MPR_TEXT_CLIPS_MAX;
        desc->maxRecordClips = 0;
        memset(desc->formats, 0, sizeof desc->formats);
        desc->formats[0] = CP_FOURCC("????");
        desc->formats[1] = CP_FOURCC("PTXT");
        desc->formats[2] = CP_FOURCC("WIRE");
        desc->formats[3] = CP_FOURCC("TEXT");
        STR_C2P("Text Viewer", desc->kindText);
        return 1;
    }
    default:
        return 0;
    }
}

uint32_t textControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    Priv *p = priv(d);
    if (!p) return 0;
    int32_t result = MPR_OK;
    uint32_t ref = a->clipRef;
    if (a->command == MPR_CMD_SET_PROPERTY) {
        const auto *prop = static_cast<const MPR_PROPERTY *>(a->property);
        if (prop && prop->code == MPR_PROP_WIND) setWindow(p, *prop);
        ref = 0;
    } else if (a->command != MPR_CMD_LIST_CLIPS && !a->clip) {
        result = MPR_ERR_CLIP_NOT_OPEN;
    } else {
        switch (a->command) {
        case MPR_CMD_OPEN_PLAY: result = load(p, a->clip); break;
        case MPR_CMD_CLOSE_PLAY: result = unload(p, a->clip->ref); break;
        case MPR_CMD_PLAY:
        case MPR_CMD_STILL:
        case MPR_CMD_SELECT: result = show(p, a->clip->ref); break;
        default: break;
        }
    }
    _MPR_DEV_CONTROL_END(d, result, ref, nullptr, 0);
    return 1;
}

}  // namespace

extern const MPR_KIND_DESC gcMPR_KIND_TEXT = {
    .kind = MPR_KIND_TEXT_VIEWER,
    .name = "text",
    .driver = {textMain, textControl},
    .emulatorMain = nullptr,
};
