/*
 * tl_element_world.h -- a timeline element on a test window over the
 * content client's local world (content/content_world.h): the timeline's
 * tracks and contents are records of the local bases, the timeline module
 * is played by the test (it keeps every request and answers when told),
 * and the element's window broadcasts are heard by a window of the test's.
 *
 * Tracks: kV1 and kV2 on video components numbered 1 and 2, kA1 and kA2 on
 * audio components numbered 1001 and 1002. Times are frames from time zero (25 per second).
 */
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "content/content_world.h"
#include "content/tljobs.h"
#include "core/byteorder.h"
#include "gui/clipboard.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/timeline/tlelem.h"

using Bytes = std::vector<uint8_t>;

namespace tlew {

constexpr uint32_t kTimeline = 0x7100;
constexpr uint32_t kClient = 0x8C0FFEE1;
constexpr uint32_t kV1 = 0x7201, kV2 = 0x7202, kA1 = 0x7203, kA2 = 0x7204;
constexpr uint32_t kCompV1 = 0xC001, kCompV2 = 0xC002, kCompA1 = 0xC011, kCompA2 = 0xC012;
constexpr uint32_t kClipA = 0x5A;
// Content ids.
constexpr uint32_t c1 = 0x7401, c2 = 0x7402, c3 = 0x7403, c4 = 0x7404, c5 = 0x7405;
constexpr uint32_t kTestClass = CP_FOURCC("tlTW");

inline CPT at(uint32_t frames) { return _KELD_GUI_TIMELINE_AT_FRAMES(frames); }
inline uint32_t framesOf(const CPT &t) { return _KELD_GUI_TIMELINE_FRAMES(t); }

// A request as the module saw it; message is null once answered or let go.
struct Request {
    uint32_t code;
    Bytes data;
    KELDACM_IMC_MSG *message;
    // The fixed record read back into host order.
    template <class R> R fixed(void (*swixel)(R *)) const
    {
        R r{};
        EXPECT_GE(data.size(), sizeof r) << code;
        if (data.size() >= sizeof r) {
            std::memcpy(&r, data.data(), sizeof r);
            swixel(&r);
        }
        return r;
    }
    // The ids of the tail after the fixed record.
    std::vector<uint32_t> ids(size_t from, size_t count) const
    {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < count && from + 4 * (i + 1) <= data.size(); i++)
            out.push_back(CORE_GET_BE32(data.data() + from + 4 * i));
        return out;
    }
};

// A window broadcast heard: the message and its record.
struct Heard {
    uint32_t message;
    KELD_GUI_TIMELINE_BROADCAST data;
};

inline uint32_t standardHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// A shown document window whose plain element 1 takes the element.
inline CPWIND *TEST_TIMELINE_WINDOW(int16_t width, int16_t height)
{
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, standardHook, nullptr, 0, nullptr, 0);
    if (!w) return nullptr;
    CP_VIEW_SET_SIZE(w->view, width, height, 0);
    CP_VIEW_SET_POS_EXTENDED(w->view, 40, 60, 0);
    const CP_RECT host{10, 10, int16_t(height - 10), int16_t(width - 10)};
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &host, 0, nullptr, nullptr);
    CP_WIND_SHOW(w);
    return w;
}

struct ElementWorld : ContentWorld {
    static inline std::deque<Request> sRequests;   // kept in place while more come
    static inline std::vector<Heard> sHeard;
    static inline bool sTake;   // the module takes requests
    CPWIND *window = nullptr, *listener = nullptr;
    KELD_GUI_TIMELINE_ELEMENT *element = nullptr;

    void startCore() override { ASSERT_EQ(TEST_APP_GUI_UP(), 1); }
    void SetUp() override
    {
        ContentWorld::SetUp();
        sRequests.clear();
        sHeard.clear();
        sTake = true;
        _CP_CLIP_RESET();
        gFCL = new KELDCLM_SESSION{};
        gFCL->info.clientId = kClient;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_TIMELINE, module, 0, 0, 0, 0, 0);
        addComponent(kCompV1, "Video 1", 1, KELD_GUI_TIMELINE_VIDEO);
        addComponent(kCompV2, "Video 2", 2, KELD_GUI_TIMELINE_VIDEO);
        addComponent(kCompA1, "Audio 1", 1001, KELD_GUI_TIMELINE_AUDIO);
        addComponent(kCompA2, "Audio 2", 1002, KELD_GUI_TIMELINE_AUDIO);
        addTimeline(kTimeline);
        addTrack(kV1, kTimeline, kCompV1);
        addTrack(kV2, kTimeline, kCompV2);
        addTrack(kA1, kTimeline, kCompA1);
        addTrack(kA2, kTimeline, kCompA2);
        pump();
    }
    void TearDown() override
    {
        KELD_GUI_TIMELINE_ELEMENT_REMOVE(&element);
        if (window) CP_WIND_KILL(window);
        if (listener) CP_WIND_KILL(listener);
        ContentWorld::TearDown();
        _KELDACM_IMC_RESET();
        delete gFCL;
        gFCL = nullptr;
        _CP_CLIP_RESET();
        TEST_APP_GUI_DOWN();
    }

    // The test window with the element in its element 1, a listener window
    // for the broadcasts, the timeline shown and loaded.
    void open(uint32_t timeline = kTimeline)
    {
        window = TEST_TIMELINE_WINDOW(660, 360);
        ASSERT_NE(window, nullptr);
        listener = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, listen, nullptr, 0, nullptr, kTestClass);
        ASSERT_NE(listener, nullptr);
        element = KELD_GUI_TIMELINE_ELEMENT_ADD(window, 1, nullptr, KELD_GUI_TIMELINE_O_CONTROL);
        ASSERT_NE(element, nullptr);
        ASSERT_NE(element->control, nullptr) << "the pane made no control";
        ASSERT_EQ(KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(element, timeline, 0), 1);
        settle();
        sHeard.clear();
    }
    // The bases' work and the deferred events.
    void settle()
    {
        for (int i = 0; i < 3; i++) {
            pump();
            advance(KELD_COM_TL_TIMER_FRAMES + 1);
        }
        pump();
    }
    void contents(const std::vector<ContentRow> &rows)
    {
        addContents(rows);
        settle();
    }
    // V1: c1 [10, 20) and c2 [20, 30) back to back, c3 [50, 60) in group 7
    // with c5 on A1 [50, 60); V2: c4 [35, 40).
    void fiveContents()
    {
        contents({{c1, kV1, 0x7501, 10, 10},
                  {c2, kV1, 0x7502, 20, 10},
                  {c3, kV1, 0x7503, 50, 10, 7},
                  {c4, kV2, 0x7504, 35, 5},
                  {c5, kA1, 0x7505, 50, 10, 7}});
    }

    uint32_t object() const { return element->timelineObject; }
    CPT time(uint32_t property)
    {
        CPT t{};
        EXPECT_EQ(N_TIMELINE_GET_PROPERTY(element->control, property, &t), 1);
        return t;
    }
    void setTime(uint32_t property, uint32_t frames)
    {
        const CPT t = at(frames);
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(element->control, property, &t, 0), 1);
    }
    void selection(uint32_t from, uint32_t to)
    {
        setTime(N_TIMELINE_P_SEL_START, from);
        setTime(N_TIMELINE_P_SEL_END, to);
    }
    // Only these tracks selected.
    void selectTracks(const std::vector<uint32_t> &tracks)
    {
        for (uint16_t i = 0; i < element->control->trackCount; i++) {
            const uint32_t id = element->control->tracks[i].id;
            const uint8_t on = std::find(tracks.begin(), tracks.end(), id) != tracks.end();
            N_TIMELINE_TRACK_SET_PROPERTY(element->control, id, N_TIMELINE_TP_SELECTED, &on, 0);
        }
    }
    std::vector<uint32_t> shownOrder() const
    {
        std::vector<uint32_t> out;
        for (uint16_t i = 0; i < element->control->trackCount; i++) out.push_back(element->control->tracks[i].id);
        return out;
    }
    // Requests of a code since the last look (all of them stay kept).
    static std::vector<Request *> sent(uint32_t code)
    {
        std::vector<Request *> out;
        for (Request &r : sRequests)
            if (r.code == code) out.push_back(&r);
        return out;
    }

    // The module: keeps every request; lets go of those nobody answers.
    static int32_t module(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
    {
        if (mode != KELD_IMC_MODE_REQUEST || !sTake) return 0;
        const auto *p = static_cast<const uint8_t *>(data);
        auto *msg = static_cast<KELDACM_IMC_MSG *>(m);
        if (code == KELD_COM_TL_REQ_DISPOSE || code == KELD_COM_TL_REQ_TRACK_FLAGS) {
            KELDACM_IMC_RELEASE(msg);
            msg = nullptr;
        }
        sRequests.push_back({code, p ? Bytes(p, p + size) : Bytes(), msg});
        return 1;
    }
    // The module answers a request: done (17) or a failure code.
    static void answer(Request &r, uint32_t code)
    {
        ASSERT_NE(r.message, nullptr);
        // Job and object ids are the last two words of every edit's fixed
        // record, and the first two of undo and redo.
        size_t jobAt = 0;
        switch (r.code) {
        case KELD_COM_TL_REQ_UNDO:
        case KELD_COM_TL_REQ_REDO: jobAt = offsetof(KELD_COM_TL_UNDO_DATA, jobId); break;
        case KELD_COM_TL_REQ_CLIP_ADD: jobAt = offsetof(KELD_COM_TL_CLIP_ADD_DATA, jobId); break;
        case KELD_COM_TL_REQ_MOVE: jobAt = offsetof(KELD_COM_TL_MOVE_DATA, jobId); break;
        case KELD_COM_TL_REQ_CONTENT_EDIT: jobAt = offsetof(KELD_COM_TL_CONTENT_EDIT_DATA, jobId); break;
        case KELD_COM_TL_REQ_TRACK_EDIT: jobAt = offsetof(KELD_COM_TL_TRACK_EDIT_DATA, jobId); break;
        case KELD_COM_TL_REQ_PASTE: jobAt = offsetof(KELD_COM_TL_PASTE_DATA, jobId); break;
        default: FAIL() << "no answer for request " << r.code;
        }
        KELD_COM_TL_COMPLETION_INFO info{};
        info.jobId = CORE_GET_BE32(r.data.data() + jobAt);
        info.objectId = CORE_GET_BE32(r.data.data() + jobAt + 4);
        KELD_COM_TL_COMPLETION_INFO_SWIXEL(&info);
        KELDACM_IMC_MSG *m = r.message;
        r.message = nullptr;
        KELDACM_IMC_REPLY(m, code, &info, sizeof info, 0);
    }

    // Hears the element's broadcasts (and answers none of them).
    static uint32_t listen(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
    {
        if (msg >= int16_t(KELD_GUI_WM_TL_LOADED) && msg <= int16_t(KELD_GUI_WM_TL_OWN_CHANGE_STORED) && b) {
            sHeard.push_back({uint32_t(msg), *reinterpret_cast<const KELD_GUI_TIMELINE_BROADCAST *>(b)});
            return 0;
        }
        return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    }
    static std::vector<uint32_t> heardMessages()
    {
        std::vector<uint32_t> out;
        for (const Heard &h : sHeard) out.push_back(h.message);
        return out;
    }
};

}  // namespace tlew
