// tl_world.h -- the timeline server in this process on its own content
// base: timeline records written directly, requests to 'mcot' through the
// bus, the base's turns run by hand, and the tracks read back as spans.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/sysmess.h"
#include "com_fixture.h"
#include "content/tlclip.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/record.h"
#include "db/swixel.h"
#include "db/trans.h"
#include "engine/comdb.h"
#include "engine/comtlsrv.h"
#include "engine/comtlundo.h"
#include "engine/comtlval.h"

namespace tlw {

constexpr uint32_t kTLTC = CP_FOURCC("TLTC"), kTLTM = CP_FOURCC("TLTM"), kTLTR = CP_FOURCC("TLTR"),
                   kCLIP = CP_FOURCC("CLIP"), kCOME = CP_FOURCC("COME"), kOffset = CP_FOURCC("OFFS"),
                   kDuration = CP_FOURCC("DURA"), kGroup = CP_FOURCC("ID  "), kRate = CP_FOURCC("RATE"),
                   kFlag = CP_FOURCC("FLAG"), kName = CP_FOURCC("NAME"), kTimeline = CP_FOURCC("TLIN"),
                   kComponent = CP_FOURCC("COMP"), kFrom = CP_FOURCC("FROM"), kSize = CP_FOURCC("SIZE");

// A content as the track shows it: start, duration, its source's offset,
// group id.
struct Span {
    uint32_t start, duration;
    float sourceOffset;
    uint32_t group = 0;
    bool operator==(const Span &o) const
    {
        return start == o.start && duration == o.duration && sourceOffset == o.sourceOffset;
    }
};
inline std::ostream &operator<<(std::ostream &os, const Span &s)
{
    return os << "[" << s.start << "+" << s.duration << " @" << s.sourceOffset << " g" << s.group << "]";
}

// One field value to write: u32, CPD frames, float or text.
struct Value {
    uint32_t field;
    enum Kind { kWord, kFrames, kReal, kText } kind;
    uint32_t word = 0;
    float real = 0;
    std::string text;
};
inline Value W(uint32_t f, uint32_t v) { return {f, Value::kWord, v, 0, {}}; }
inline Value F(uint32_t f, uint32_t frames) { return {f, Value::kFrames, frames, 0, {}}; }
inline Value R(uint32_t f, float v) { return {f, Value::kReal, 0, v, {}}; }
inline Value T(uint32_t f, const std::string &s) { return {f, Value::kText, 0, 0, s}; }

// The system messages the server sent: id and detail text.
inline std::vector<std::pair<uint32_t, std::string>> gTlMessages;
inline int32_t TL_SYSMESS_HOOK(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || size < KELDACM_SYSMESS_SIZE) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    const uint32_t id = CORE_GET_BE32(p + offsetof(KELDACM_SYS_MESS, messageId));
    const uint8_t *detail = p + offsetof(KELDACM_SYS_MESS, detail);
    if (id) gTlMessages.push_back({id, std::string(reinterpret_cast<const char *>(detail + 1), detail[0])});
    return 1;
}

// The timeline server's starting functions as a test puts them, by code
// (null: the code is not taken), heard through a timeline module in its
// place that has nothing else: the test starts and stops the server.
struct TlStarters {
    inline static KELD_COM_TL_STARTER table[KELD_COM_TL_LAST_CODE + 1];
    inline static KELDCOM_MODULE module;
    // Every code unserved, the module in its place.
    void place()
    {
        std::ranges::fill(table, nullptr);
        module = {};
        module.name = "timeline server";
        module.tlStarter = [](uint32_t code) { return code < std::size(table) ? table[code] : nullptr; };
        gKELDCOM_MODULES[KELDCOM_MOD_TL] = &module;
    }
    // The server's own undo and redo, as every registration of it has them.
    void undoAndRedo()
    {
        table[KELD_COM_TL_REQ_UNDO] = KELD_COM_TL_SRV_UNDO;
        table[KELD_COM_TL_REQ_REDO] = KELD_COM_TL_SRV_REDO;
    }
    // The server's own starting functions of the edits of moves, tracks and
    // timelines.
    void edits()
    {
        for (uint32_t code : {KELD_COM_TL_REQ_MOVE, KELD_COM_TL_REQ_CONTENT_EDIT, KELD_COM_TL_REQ_TRACK_EDIT,
                              KELD_COM_TL_REQ_MODIFY, KELD_COM_TL_REQ_TRACKS_CREATE, KELD_COM_TL_REQ_TRACKS_DELETE,
                              KELD_COM_TL_REQ_TRACK_FLAGS, KELD_COM_TL_REQ_TIMELINE_CREATE,
                              KELD_COM_TL_REQ_TIMELINE_DELETE})
            table[code] = KELD_COM_TL_SRV_STARTER(code);
    }
    void remove()
    {
        std::ranges::fill(table, nullptr);
        if (gKELDCOM_MODULES[KELDCOM_MOD_TL] == &module) gKELDCOM_MODULES[KELDCOM_MOD_TL] = nullptr;
    }
    KELD_COM_TL_STARTER &operator[](uint32_t code) { return table[code]; }
};

struct World : ComEngine {
    TlStarters starters;

    void SetUp() override
    {
        ComEngine::SetUp();
        starters.place();
    }
    void TearDown() override
    {
        KELD_COM_TL_SRV_KILL();
        starters.remove();
        ComEngine::TearDown();
        outcomes.clear();   // freed: a case loop starts again
    }
    void serve()
    {
        gTlMessages.clear();
        ASSERT_NO_FATAL_FAILURE(start());
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, TL_SYSMESS_HOOK, 0, 0, 0, 0, 0);
        KELD_COM_TL_SRV_REGISTER_MODULE();
        ASSERT_EQ(gKELD_COM_TL_SRV_IS_HERE, 1);
        starters.undoAndRedo();
    }
    // A record written now, in this process's base or through a station's
    // connection to the server's.
    static void put(uint32_t table, uint32_t id, const std::vector<Value> &values, CLS_CLIENT *client = nullptr)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, client, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        for (const Value &v : values) {
            switch (v.kind) {
            case Value::kWord: NTM_CURS_FIELD_SET_BY_VAL(c, 1, v.field, 0, v.word); break;
            case Value::kFrames: {
                CPD d{};
                CPD_MAKE_FROM_FRAMES(&d, v.word);
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, v.field, 0, &d, sizeof d, 0);
                break;
            }
            case Value::kReal: NTM_CURS_FIELD_SET_EXTENDED(c, 1, v.field, 0, &v.real, 4, 0); break;
            case Value::kText: {
                uint8_t p[256] = {uint8_t(v.text.size())};
                memcpy(p + 1, v.text.data(), v.text.size());
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, v.field, 0, p, uint32_t(v.text.size() + 1), 0);
                break;
            }
            }
        }
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << id;
        NTM_CURS_DISPOSE(&c);
    }
    // A content and its source (id + 1000) on a track.
    static void content(uint32_t id, uint32_t track, uint32_t start, uint32_t duration, float offset,
                        uint32_t group = 5, float rate = 2.0f)
    {
        put(kTLTM, id + 1000, {R(kOffset, offset), W(kCLIP, 77)});
        put(kTLTC, id, {W(kTLTR, track), W(kTLTM, id + 1000), F(kOffset, start), F(kDuration, duration),
                        W(kGroup, group), R(kRate, rate)});
    }
    // Every record of a table, whole, by id.
    static std::map<uint32_t, Bytes> records(uint32_t table)
    {
        std::map<uint32_t, Bytes> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++) {
            const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, i);
            out[NTM_GET<uint32_t>(r)] = Bytes(r, r + c->desc.d.recordSize);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    static const NTM_FIELD *field(uint32_t table, uint32_t f)
    {
        return NTM_BASE_TABLE_FIELD_GET(gKELDCOM_ENG->base, table, f);
    }
    static uint32_t word(uint32_t table, const Bytes &r, uint32_t f)
    {
        return NTM_GET<uint32_t>(r.data() + field(table, f)->offset);
    }
    static uint32_t frames(uint32_t table, const Bytes &r, uint32_t f)
    {
        CPD d;
        memcpy(&d, r.data() + field(table, f)->offset, sizeof d);
        return CPD_TO_FRAMES(&d);
    }
    static float real(uint32_t table, const Bytes &r, uint32_t f)
    {
        return NTM_GET<float>(r.data() + field(table, f)->offset);
    }
    static std::string text(uint32_t table, const Bytes &r, uint32_t f)
    {
        const uint8_t *p = r.data() + field(table, f)->offset;
        return std::string(reinterpret_cast<const char *>(p + 1), p[0]);
    }
    // The contents of a track by start, with their sources' offsets; a
    // content without its source shows offset -1.
    static std::vector<Span> spans(uint32_t track)
    {
        const auto contents = records(kTLTC), sources = records(kTLTM);
        std::vector<Span> out;
        for (const auto &[id, r] : contents) {
            if (word(kTLTC, r, kTLTR) != track) continue;
            const auto s = sources.find(word(kTLTC, r, kTLTM));
            out.push_back({frames(kTLTC, r, kOffset), frames(kTLTC, r, kDuration),
                           s == sources.end() ? -1.0f : real(kTLTM, s->second, kOffset), word(kTLTC, r, kGroup)});
        }
        std::stable_sort(out.begin(), out.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
        return out;
    }
    ComOutcome &tl(uint32_t code, const Bytes &data)
    {
        return COM_TEST_SEND(outcomes, KELD_IMC_ID_TIMELINE, code, data, 0);
    }
    void drain()
    {
        NTM_BASE *b = gKELDCOM_ENG->base;
        for (int i = 0; i < 1000 && (b->writeJobs || b->readJobs || b->transQueue || b->transRunning); i++)
            _NTM_JOB_IDLE_ALL(b);
    }
    static Bytes words(size_t n, std::initializer_list<std::pair<uint32_t, uint32_t>> at)
    {
        Bytes b(n, 0);
        for (const auto &[o, v] : at) CORE_PUT_BE32(b.data() + o, v);
        return b;
    }
    Bytes undoRequest(uint32_t uid, uint32_t object) { return words(12, {{0, uid}, {4, object}, {8, 9}}); }
};

// A CPD and a CPT of frames, big-endian, into a request.
inline void PUT_FRAMES_CPD(Bytes &b, size_t at, uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    CPD_SWIXEL(&d);
    memcpy(b.data() + at, &d, sizeof d);
}
inline CPT CPT_OF_FRAMES(uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    CPT t{};
    CPT_SET_TC(&t, CPD_TC(&d));
    t.day = d.days;
    return t;
}
inline void PUT_FRAMES_CPT(Bytes &b, size_t at, uint32_t frames)
{
    CPT t = CPT_OF_FRAMES(frames);
    CPT_SWIXEL(&t);
    memcpy(b.data() + at, &t, sizeof t);
}

// Records in a table's raw layout, built field by field.
struct Image {
    uint32_t table;
    const NTM_DESC *desc;   // the table's raw layout
    Bytes rec;
};
// desc null: the layout of this process's base.
inline Image IMAGE(uint32_t table, uint32_t id, const std::vector<Value> &values, const NTM_DESC *desc = nullptr)
{
    if (!desc) desc = &_NTM_BASE_TABLE_LOOKUP(gKELDCOM_ENG->base, table)->live;
    KELD_COM_TL_LAYOUT l;
    l.Init(desc, {});
    Image im{table, desc, Bytes(l.size, 0)};
    KELD_COM_TL_RECORD_INIT(im.rec.data(), id, 0);
    for (const Value &v : values) {
        switch (v.kind) {
        case Value::kWord: l.SetWord(im.rec.data(), v.field, v.word); break;
        case Value::kFrames: l.SetFrames(im.rec.data(), v.field, v.word); break;
        case Value::kReal: l.SetReal(im.rec.data(), v.field, v.real); break;
        case Value::kText: {
            uint8_t p[256] = {uint8_t(v.text.size())};
            memcpy(p + 1, v.text.data(), v.text.size());
            l.SetBytes(im.rec.data(), v.field, p, uint32_t(v.text.size() + 1));
            break;
        }
        }
    }
    return im;
}
// A clipboard block of the images, with a reference start when given.
inline Bytes BLOCK(const std::vector<Image> &images, int64_t referenceStart = -1)
{
    KELD_COM_TL_CLIP_HEAD head;
    head.count = uint32_t(images.size());
    if (referenceStart >= 0) {
        head.referenceStart = CPT_OF_FRAMES(uint32_t(referenceStart));
        head.hasReferenceStart = 1;
    }
    Bytes b(KELD_COM_TL_CLIP_HEADER_SIZE);
    KELD_COM_TL_CLIP_HEAD_PUT(&head, b.data());
    for (const Image &im : images) {
        Bytes e(4);
        CORE_PUT_BE32(e.data(), im.table);
        Bytes r = im.rec;
        KELD_COM_TL_CLIP_IMAGE_SWIXEL(im.desc, r.data(), NTM_SWIXEL_OUT);
        e.insert(e.end(), r.begin(), r.end());
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

// The entries of a clipboard block: (table, id, start or offset).
struct Entry {
    uint32_t table;
    Bytes image;   // native
};
inline std::vector<Entry> entriesOf(const Bytes &block)
{
    std::vector<Entry> out;
    if (!KELD_COM_TL_CLIP_CHECK(block.data(), uint32_t(block.size()))) return out;
    uint32_t at = KELD_COM_TL_CLIP_HEADER_SIZE, code = 0;
    const uint8_t *image = nullptr;
    while (KELD_COM_TL_CLIP_ENTRY_NEXT(block.data(), uint32_t(block.size()), &at, &code, &image)) {
        Entry e{code, Bytes(image, image + KELD_COM_TL_CLIP_IMAGE_SIZE(code))};
        const NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(gKELDCOM_ENG->base, code);
        KELD_COM_TL_CLIP_IMAGE_SWIXEL(&t->live, e.image.data(), NTM_SWIXEL_IN);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace tlw
