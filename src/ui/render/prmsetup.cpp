/*
 * prmsetup.cpp -- the proxy format's dialog (see prmsetup.h).
 */
#include "ui/render/prmsetup.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <memory>

#include "app/acmlink.h"
#include "app/appl.h"
#include "commui/hostsel.h"
#include "controls/fieldvalue.h"
#include "controls/imgexport.h"
#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/hooks.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "media/qtconv.h"
#include "render/prmrec.h"
#include "ui/app/tabpop.h"

namespace {

// Edits one proxy format record in a modal dialog. KELDPRM_EDIT_PXY_SETUP runs the dialog on a
// copy and writes it back only on OK, and _KELDPRM_PXYT_EDIT_HOOK wraps that for a database
// record, with its byte order converted. init puts the record into the elements and accept reads
// them out on OK, while the settings buttons work on the copy at once. typeRules and namingRule
// keep the enabled elements in step with the two pop-ups.
constexpr uint32_t kDialogKind = 0x10;
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kResourceBase = T("KLDR");

// Position v of the type pop-up to the proxy type; 0 after position 0 a separator.
constexpr uint8_t kTypes[] = {0, 1, 7, 0, 2, 3, 4, 5, 6, 10, 11, 0, 8, 12, 13, 0, 9, 0, 14, 0, 15, 16, 0, 17, 18};

// Labels and units: items of the manager's text list.
enum : int16_t {
    kTitleItem = 46, kWidthItem = 47, kHeightItem = 48, kExtensionItem = 49, kSuffixItem = 50, kChunkItem = 51,
    kSecondsItem = 52, kCommandItem = 53, kDelayItem = 54, kTrackItem = 55, kWatchItem = 56, kReturnItem = 57,
    kHostItem = 58, kTranscoderItem = 59,
};

// One numeric field. The limits go to N_TN_INIT, and unit 0 means that no unit text is set.
struct Number {
    uint16_t element;
    int16_t label, unit;
    double minimum, maximum;
};
// init pairs these rows with its values array by position. The static_assert there notices a
// different count but not a different order, so change both together.
const Number kNumbers[] = {
    {KELDPRM_SE_CHUNK, kChunkItem, kSecondsItem, 10, 10000},
    {KELDPRM_SE_WIDTH, kWidthItem, 0, 0, 100000},
    {KELDPRM_SE_HEIGHT, kHeightItem, 0, 0, 100000},
    {KELDPRM_SE_DELAY, kDelayItem, kSecondsItem, 0, 100000},
};
// max counts characters without the length byte. accept repeats the same limits as plain numbers,
// so a changed limit has to be changed there too.
struct Text {
    uint16_t element;
    int16_t label;
    uint32_t max;
};
// The rows must stay in the order of the texts array in init.
const Text kTexts[] = {
    {KELDPRM_SE_EXTENSION, kExtensionItem, 7},
    {KELDPRM_SE_SUFFIX, kSuffixItem, 63},
    {KELDPRM_SE_COMMAND, kCommandItem, 255},
};
struct Check {
    uint16_t element;
    uint32_t flag;
};
// Used in both directions: init sets the boxes from the flags, and accept collects the flags from
// the boxes.
const Check kChecks[] = {
    {KELDPRM_SE_PLAYOUT, KELD_PRM_F_PLAYOUT_UPDATE}, {KELDPRM_SE_AUDIO_FROM_SOURCE, KELD_PRM_F_AUDIO_FROM_SOURCE},
    {KELDPRM_SE_REPLACE, KELD_PRM_F_REPLACE},        {KELDPRM_SE_TIMECODE, KELD_PRM_F_TIMECODE},
    {KELDPRM_SE_LIVE, KELD_PRM_F_LIVE},              {KELDPRM_SE_DELETE_WATCH, KELD_PRM_F_DELETE_WATCH_COPY},
    {30, KELD_PRM_F_PASS_THROUGH},                   {31, KELD_PRM_F_ORDINARY_MATERIAL},
    {32, KELD_PRM_F_HINTED},                         {33, KELD_PRM_F_NEW_CLIP},
    {34, KELD_PRM_F_CLIP_RANGE},                     {KELDPRM_SE_FILE_ONLY, KELD_PRM_F_FILE_ONLY},
};
// Naming pop-up items.
enum : uint16_t { kNameDefault = 1, kNameMedia = 2, kNameClip = 3, kNameMediaSource = 4 };
constexpr uint16_t kFocusOrder[] = {16, 15, 14, 35, 6, 19, 20, 13, 23, 17, 4, 21, 22, 27, 26, 29};

// Configuration by the type now chosen: movie export kind, sound, video
// (sound -1: only with element 9 on).
struct Config {
    uint32_t type;
    int32_t kind, sound, video;
};
const Config kConfigs[] = {
    {1, 1, -1, 1}, {2, 6, 1, 1}, {13, 6, 1, 1}, {3, 9, 1, 1}, {4, 7, 1, 1},  {5, 5, 1, 1},
    {6, 8, 1, 1},  {11, 11, 1, 1}, {15, 3, 1, 0}, {16, 2, 1, 0},
};
constexpr int32_t kStillWidth = 640, kStillHeight = 480, kStillFormat = 7;
constexpr int32_t kObjUrlFolder = 2;

struct Edit {
    KELD_PRM_SETUP *record;   // the copy the dialog works on
};

bool on(CPWIND *w, uint16_t e) { return CP_ELEMENT_GETVAL(w, e) != 0; }
void set(CPWIND *w, uint16_t e, bool v) { CP_ELEMENT_SETVAL(w, e, v ? 1 : 0); }
void enable(CPWIND *w, uint16_t e, bool v) { CP_ELEMENT_SETSTATE(w, e, v ? 1 : 0); }

// Gives null for a missing element as well as for one without a control, and the callers then use
// a default. The cast is unchecked, so ask only for elements that hold a pop-up.
N_PU *popup(CPWIND *w, uint16_t e)
{
    CPELEMENT *el = CP_ELEMENT_FIND_BY_INDEX(w->elements, e);
    return el ? static_cast<N_PU *>(el->control) : nullptr;
}
N_TN *field(CPWIND *w, uint16_t e) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, e)); }

uint32_t chosenType(CPWIND *w)
{
    N_PU *pu = popup(w, KELDPRM_SE_TYPE);
    // Pop-up items count from 1 and kTypes from 0: item 3 reads kTypes[2], which is type 7. A
    // value of 0 wraps to 65535, lies past the table and gives type 0.
    return pu ? KELDPRM_SETUP_TYPE_AT(uint16_t(N_PU_GETVAL(pu) - 1)) : 0;
}

bool transcoder(uint32_t t)
{
    return t == KELD_PRM_TYPE_TRANSCODER_COPY || t == KELD_PRM_TYPE_TRANSCODER_FLATTEN ||
           t == KELD_PRM_TYPE_TRANSCODER_RENDER;
}

// Takes the type as an argument because init passes the record's and a hit the chosen one. It only
// enables or disables: the values of disabled elements stay, and accept still reads them.
void typeRules(CPWIND *w, uint32_t t)
{
    for (uint16_t e : {KELDPRM_SE_AUDIO_WHOLE, KELDPRM_SE_VIDEO_WHOLE, KELDPRM_SE_WHOLE_CLIP, KELDPRM_SE_PER_TRACK,
                       KELDPRM_SE_LIVE})
        enable(w, e, t <= KELD_PRM_TYPE_CHUNKS);
    // This also depends on a check box, so the boxes must be set before typeRules runs.
    enable(w, KELDPRM_SE_AUDIO, t <= KELD_PRM_TYPE_CHUNKS && !on(w, KELDPRM_SE_AUDIO_FROM_SOURCE));
    for (uint16_t e : {KELDPRM_SE_WATCH, KELDPRM_SE_RETURN, KELDPRM_SE_COMMAND, KELDPRM_SE_DELETE_WATCH,
                       KELDPRM_SE_DELAY})
        enable(w, e, transcoder(t));
    enable(w, KELDPRM_SE_CHUNK, !transcoder(t));
}

void namingRule(CPWIND *w)
{
    N_PU *pu = popup(w, KELDPRM_SE_NAMING);
    // A missing pop-up counts as default naming, which leaves the suffix enabled.
    const uint16_t mode = pu ? N_PU_GETVAL(pu) : uint16_t(kNameDefault);
    enable(w, KELDPRM_SE_SUFFIX, mode == kNameDefault || mode == kNameClip);
}

void label(const int16_t item, uint8_t *out) { GET_IND_STRING(out, KELD_PRM_TEXT_LIST, item); }

void init(CPWIND *w, Edit *edit)
{
    const KELD_PRM_SETUP &r = *edit->record;
    uint8_t t[256];
    label(kTitleItem, t);
    CP_ELEMENT_SET_PROPERTY(w, KELDPRM_SE_TITLE, CP_ELEMENT_P_TITLE, t);
    label(kTranscoderItem, t);
    CP_ELEMENT_SET_PROPERTY(w, KELDPRM_SE_TRANSCODER, CP_ELEMENT_P_TITLE, t);
    if (N_PU *pu = N_PU_INIT(nullptr, KELDPRM_TYPE_MENU, w, KELDPRM_SE_TYPE, 0)) {
        // Position 0 stands both for type 0 and for a type not in the table, so the type itself is
        // tested too. Type 7 is at position 2 and selects item 3; an unknown type leaves the
        // pop-up as N_PU_INIT set it.
        if (const uint16_t v = KELDPRM_SETUP_POSITION_OF(r.proxyType); v || r.proxyType == 0) N_PU_SETVAL(pu, v + 1);
    }
    if (N_PU *pu = N_PU_INIT(nullptr, KELDPRM_NAMING_MENU, w, KELDPRM_SE_NAMING, 0)) {
        uint16_t mode = kNameDefault;
        // If a record carries more than one naming flag, the first match wins in the order media,
        // clip, media source. accept then stores just the chosen one.
        if (r.flags & KELD_PRM_F_NAME_MEDIA) mode = kNameMedia;
        else if (r.flags & KELD_PRM_F_NAME_CLIP) mode = kNameClip;
        else if (r.flags & KELD_PRM_F_NAME_MEDIA_SOURCE) mode = kNameMediaSource;
        N_PU_SETVAL(pu, mode);
    }
    const double values[] = {double(r.chunkSeconds), double(r.width), double(r.height), double(r.delay)};
    static_assert(std::size(values) == std::size(kNumbers));
    for (size_t i = 0; i < std::size(kNumbers); i++) {
        const Number &n = kNumbers[i];
        label(n.label, t);
        N_TN *tn = N_TN_INIT(nullptr, w, n.element, t, N_TN_K_INT, N_TN_O_SINGLE, nullptr, nullptr, 0, n.minimum,
                             n.maximum);
        if (!tn) continue;
        if (n.unit) {
            uint8_t unit[64];
            label(n.unit, unit);
            CP_ELEMENT_SET_PROPERTY(w, n.element, CP_ELEMENT_P_UNIT, unit);
        }
        N_TN_SETVAL(tn, values[i]);
    }
    uint8_t command[256];
    // The record keeps the command as a C string but the extension and suffix with a length byte,
    // so the command is converted to match them.
    STR_C2P_MAX(r.commandLine, command, 255);
    const uint8_t *texts[] = {r.extension, r.suffix, command};
    for (size_t i = 0; i < std::size(kTexts); i++) {
        label(kTexts[i].label, t);
        N_TN *tn = N_TN_INIT(nullptr, w, kTexts[i].element, t, N_TN_K_TEXT, N_TN_O_SINGLE, nullptr, nullptr, 0, 0,
                             kTexts[i].max);
        uint8_t value[256];
        // A stored length above the limit is cut. A suffix claiming 200 characters has 64 bytes
        // copied, the length byte and 63 characters, and its length is then set to 63.
        memcpy(value, texts[i], std::min<uint32_t>(texts[i][0], kTexts[i].max) + 1u);
        value[0] = uint8_t(std::min<uint32_t>(value[0], kTexts[i].max));
        if (tn) N_TN_SETTEXT(tn, value);
    }
    label(kTrackItem, t);
    N_TN_INIT(nullptr, w, KELDPRM_SE_TRACK, t, N_TN_K_TEXT, N_TN_O_SINGLE, nullptr, nullptr, 0, 0, 63);
    // The list is attached to the field made just above, and the hook detaches it on
    // CP_WM_KILLBEGIN.
    KELD_UTIL_TABTEXTPOP_ATTACH(w, KELDPRM_SE_TRACK, kResourceBase, T("TRCK"), 0,
                                KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_RESOURCE), T("NAME"), nullptr, 0);
    if (r.track) KELD_UTIL_TABTEXTPOP_SETSELECTED(w, KELDPRM_SE_TRACK, r.track);
    for (const Check &c : kChecks) set(w, c.element, r.flags & c.flag);
    set(w, KELDPRM_SE_WHOLE_CLIP, r.flags & KELD_PRM_F_WHOLE_CLIP);
    set(w, KELDPRM_SE_PER_TRACK, !(r.flags & KELD_PRM_F_WHOLE_CLIP));
    set(w, KELDPRM_SE_VIDEO_WHOLE, r.flags & KELD_PRM_F_VIDEO_WHOLE);
    set(w, KELDPRM_SE_AUDIO_WHOLE, r.flags & KELD_PRM_F_AUDIO_WHOLE);
    enable(w, KELDPRM_SE_HOST, on(w, KELDPRM_SE_PLAYOUT));
    // Both rules read elements, the boxes and the naming pop-up, so they come after those have
    // their values.
    typeRules(w, r.proxyType);
    namingRule(w);
    for (uint16_t e : kFocusOrder) CP_WIND_ADD_FOCUS(w, e);
}

double number(CPWIND *w, uint16_t e)
{
    N_TN *t = field(w, e);
    if (!t) return 0;
    // Converts the text now in the field, so that value matches what was typed last.
    _N_TN_TEXTTOVAL(t);
    return t->value;
}

void accept(CPWIND *w, KELD_PRM_SETUP &r)
{
    r.proxyType = chosenType(w);
    r.chunkSeconds = uint32_t(number(w, KELDPRM_SE_CHUNK));
    r.delay = uint32_t(number(w, KELDPRM_SE_DELAY));
    r.width = uint16_t(number(w, KELDPRM_SE_WIDTH));
    r.height = uint16_t(number(w, KELDPRM_SE_HEIGHT));
    uint8_t t[256];
    if (N_TN *tn = field(w, KELDPRM_SE_EXTENSION)) {
        N_TN_GETTEXTMAX(tn, t, 7);
        // t[0] + 1 takes the length byte along with the characters: "mov" copies 4 bytes.
        memcpy(r.extension, t, t[0] + 1u);
    }
    if (N_TN *tn = field(w, KELDPRM_SE_SUFFIX)) {
        N_TN_GETTEXTMAX(tn, t, 63);
        memcpy(r.suffix, t, t[0] + 1u);
    }
    if (N_TN *tn = field(w, KELDPRM_SE_COMMAND)) {
        N_TN_GETTEXTMAX(tn, t, 255);
        // The command goes in without its length byte. Clearing the field first removes the rest
        // of a longer old command and leaves zeros after a shorter one, which init needs to find
        // its end.
        memset(r.commandLine, 0, sizeof r.commandLine);
        memcpy(r.commandLine, t + 1, t[0]);
    }
    // The flags are built from zero, not merged into the old ones. A flag that has neither a row
    // in kChecks nor a case below is gone after OK.
    uint32_t flags = 0;
    for (const Check &c : kChecks)
        if (on(w, c.element)) flags |= c.flag;
    N_PU *pu = popup(w, KELDPRM_SE_NAMING);
    switch (pu ? N_PU_GETVAL(pu) : uint16_t(kNameDefault)) {
    case kNameClip: flags |= KELD_PRM_F_NAME_CLIP; break;
    case kNameMediaSource: flags |= KELD_PRM_F_NAME_MEDIA_SOURCE; break;
    case kNameMedia: flags |= KELD_PRM_F_NAME_MEDIA; break;
    default: break;
    }
    // A whole clip excludes the separate audio and video flags: those boxes are ignored here even
    // when they are on.
    if (on(w, KELDPRM_SE_WHOLE_CLIP)) {
        flags |= KELD_PRM_F_WHOLE_CLIP;
    } else {
        if (on(w, KELDPRM_SE_AUDIO_WHOLE)) flags |= KELD_PRM_F_AUDIO_WHOLE;
        if (on(w, KELDPRM_SE_VIDEO_WHOLE)) flags |= KELD_PRM_F_VIDEO_WHOLE;
    }
    r.flags = flags;
    const int32_t track = KELD_UTIL_TABTEXTPOP_GETSELECTED(w, KELDPRM_SE_TRACK);
    // A result of 0 or less is stored as 0, the value for which init selects no track.
    r.track = track > 0 ? uint32_t(track) : 0;
}

void configureVideo(CPWIND *w, KELD_PRM_SETUP &r)
{
    const uint32_t t = chosenType(w);
    // Settings made for one type must not be read as those of another, so a changed type starts
    // with empty ones.
    if (t != r.proxyType) r.videoSize = r.audioSize = 0;
    if (t == KELD_PRM_TYPE_PICTURE_STAMP) {
        const CP_IMAGE_SOURCE source{kStillWidth, kStillHeight, 0};
        CP_IMAGE_EXPORT_SETTINGS s{kStillWidth, kStillHeight, 0, kStillFormat, 0, nullptr};
        if (!CP_IMAGE_EXT_DLG(&source, &s)) return;
        memset(r.video, 0, KELD_PRM_STILL_SIZE);
        // The still's settings are packed by hand: four 16-bit numbers in bytes 0 to 7, then the
        // caller word from byte 8. The rest of the KELD_PRM_STILL_SIZE bytes stays zero.
        const int16_t still[] = {s.width, s.height, s.pixelFormat, s.fileFormat};
        memcpy(r.video, still, sizeof still);
        memcpy(r.video + sizeof still, &s.callerWord, sizeof s.callerWord);
        r.videoSize = KELD_PRM_STILL_SIZE;
        return;
    }
    if (t == KELD_PRM_TYPE_FLATTEN || t == KELD_PRM_TYPE_DV || t == KELD_PRM_TYPE_MXF || t == KELD_PRM_TYPE_MXF_SOURCE)
        return;
    // A type without a row in kConfigs keeps these values: export kind 1, no sound, with video.
    Config c{t, 1, 0, 1};
    for (const Config &k : kConfigs)
        if (k.type == t) c = k;
    // A negative sound means that the whole-clip box decides. For the row of type 1 that gives 1
    // with the box on and 0 with it off.
    const int32_t sound = c.sound < 0 ? (on(w, KELDPRM_SE_WHOLE_CLIP) ? 1 : 0) : c.sound;
    QT_MOVIE_CONVERT_CONFIG(c.kind, sound, c.video, r.video, &r.videoSize, KELD_PRM_SETTINGS_MAX);
}

void folder(char *url, int16_t title, uint16_t *size)
{
    char edited[OBJURL_SIZE] = {};
    // A size of 0 means nothing is stored yet, so the editor starts empty instead of showing
    // whatever bytes are there.
    if (*size) memcpy(edited, url, sizeof edited);
    edited[sizeof edited - 1] = 0;
    uint8_t t[256];
    label(title, t);
    // A cancelled editor leaves the folder as it was.
    if (!CP_STDDLG_ASK_OBJURL(edited, t, kObjUrlFolder)) return;
    memcpy(url, edited, sizeof edited);
    *size = KELD_PRM_FOLDERS_SIZE;
}

}  // namespace

uint32_t KELDPRM_SETUP_TYPE_AT(uint16_t position) { return position < std::size(kTypes) ? kTypes[position] : 0; }

// Returns the first match, so type 0 is found at position 0 and not at a separator. An unknown
// type also gives 0, and the caller has to tell the two apart.
uint16_t KELDPRM_SETUP_POSITION_OF(uint32_t type)
{
    for (uint16_t v = 0; v < std::size(kTypes); v++)
        if (kTypes[v] == type) return v;
    return 0;
}

uint32_t _KELDPRM_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *edit = static_cast<Edit *>(user);
    // The record is reached before the message is looked at, so user must point to an Edit for
    // every message.
    KELD_PRM_SETUP &r = *edit->record;
    switch (msg) {
    case CP_WM_INIT: init(w, edit); return 0;
    case CP_WM_HIT:
        switch (index) {
        case KELDPRM_SE_OK:
            // The elements are read before the dialog is told to end.
            accept(w, r);
            CP_DLG_DONE(w, 1);
            return 1;
        case KELDPRM_SE_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case KELDPRM_SE_HOST: {
            uint8_t t[256];
            label(kHostItem, t);
            CLS_SELECT_HOST(&r.playout, t);
            return 1;
        }
        case KELDPRM_SE_AUDIO:
            QT_MOVIE_CONVERT_CONFIG(1, 1, 0, r.a.audio, &r.audioSize, KELD_PRM_SETTINGS_MAX);
            return 1;
        case KELDPRM_SE_VIDEO: configureVideo(w, r); return 1;
        case KELDPRM_SE_WATCH: folder(r.a.folders.watch, kWatchItem, &r.audioSize); return 1;
        case KELDPRM_SE_RETURN: folder(r.a.folders.back, kReturnItem, &r.audioSize); return 1;
        // The two elements act as a pair: the one hit goes on and the other off. Returning 1 keeps
        // the hit from the standard handling.
        case KELDPRM_SE_WHOLE_CLIP:
        case KELDPRM_SE_PER_TRACK:
            set(w, KELDPRM_SE_WHOLE_CLIP, index == KELDPRM_SE_WHOLE_CLIP);
            set(w, KELDPRM_SE_PER_TRACK, index == KELDPRM_SE_PER_TRACK);
            return 1;
        case KELDPRM_SE_NAMING: namingRule(w); return 1;
        case KELDPRM_SE_TYPE: typeRules(w, chosenType(w)); return 1;
        case KELDPRM_SE_PLAYOUT:
        case KELDPRM_SE_AUDIO_FROM_SOURCE: {
            // The standard handling runs first because it changes the box. The two lines after it
            // then read the new state.
            const uint32_t done = CP_WIND_STD_EVENT(w, msg, a, index, e, b);
            enable(w, KELDPRM_SE_HOST, on(w, KELDPRM_SE_PLAYOUT));
            enable(w, KELDPRM_SE_AUDIO, chosenType(w) <= KELD_PRM_TYPE_CHUNKS && !on(w, KELDPRM_SE_AUDIO_FROM_SOURCE));
            return done;
        }
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    // The message still goes on to the standard handling after the list is detached.
    case CP_WM_KILLBEGIN: KELD_UTIL_TABTEXTPOP_DETTACH(w, KELDPRM_SE_TRACK); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t KELDPRM_EDIT_PXY_SETUP(KELD_PRM_SETUP *record)
{
    if (!record) return 0;
    // The settings buttons change this copy even before OK, so the caller's record is protected
    // until the dialog returns 1.
    auto work = std::make_unique<KELD_PRM_SETUP>(*record);
    Edit edit{work.get()};
    if (CP_DLG_DO(KELDPRM_SETUP_DLOG, kDialogKind, _KELDPRM_SETUP_HOOK, &edit) != 1) return 0;
    *record = *work;
    return 1;
}

int32_t _KELDPRM_PXYT_EDIT_HOOK(void *hookParam)
{
    auto *p = static_cast<NTM_HOOK_PARAM *>(hookParam);
    if (!p || !p->data) return 0;
    auto record = std::make_unique<KELD_PRM_SETUP>();
    memcpy(record.get(), p->data, sizeof *record);
    // On a little-endian machine the record is swapped for editing and swapped back before it is
    // stored; elsewhere neither call is compiled in. p->data is written only after OK, so a
    // cancelled edit leaves its bytes as they were.
    if constexpr (std::endian::native == std::endian::little) KELD_SWIXEL_PRM_SETUP(record.get());
    if (!KELDPRM_EDIT_PXY_SETUP(record.get())) return 0;
    if constexpr (std::endian::native == std::endian::little) KELD_SWIXEL_PRM_SETUP(record.get());
    memcpy(p->data, record.get(), sizeof *record);
    return 1;
}
