// The proxy events as a station hears them: a 3324 or 3325 built by the
// render manager reaches an open timeline object that uses the clip as its
// event 19, and no object that does not.
#include "app/imc.h"
#include "content/content_world.h"
#include "render/prmapi.h"

namespace {

constexpr uint32_t kPrmTimeline = 0x7100, kPrmVideo = 0xC001;

struct PrmTimeline : ContentWorld {
    uint32_t object = 0;
    void SetUp() override
    {
        ContentWorld::SetUp();
        addTimeline(kPrmTimeline);
        addComponent(kPrmVideo, "Video 1", 1);
        addTrack(0x7201, kPrmTimeline, kPrmVideo);
        addSource(0x7301, 0xA1);
        addContents({{0x7401, 0x7201, 0x7301, 0, 100, 0, "A"}});
        object = openLoaded(kPrmTimeline);
        ASSERT_NE(object, 0u);
    }
    static std::vector<uint32_t> clipsHeard()
    {
        std::vector<uint32_t> clips;
        for (const HeardEvent &h : sHeard)
            if (h.event == KELD_COM_TL_EV_CLIP_CHANGED) clips.push_back(h.value);
        return clips;
    }
};

}  // namespace

TEST_F(PrmTimeline, AProxyEventOfAUsedClipReachesTheTimelineObject)
{
    const struct {
        const char *what;
        uint32_t code;
        KELDPRM_PROXY_EVENT event;
        std::vector<uint32_t> heard;
    } cases[] = {
        {"proxy done", KELDACM_EVENT_PROXY_DONE, KELDPRM_PROXY_DONE_EVENT(0xA1, 7, 0x5001), {0xA1}},
        {"live proxy grew", KELDACM_EVENT_NEXT_PROXY, KELDPRM_NEXT_PROXY_EVENT(0xA1, 0x5001, 1), {0xA1}},
        {"a clip it does not use", KELDACM_EVENT_PROXY_DONE, KELDPRM_PROXY_DONE_EVENT(0xA2, 7, 0x5002), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sHeard.clear();
        KELDACM_IMC_BROADCAST_EVENT(c.code, &c.event, sizeof c.event, KELDACM_IMC_EF_LOCAL);
        EXPECT_EQ(clipsHeard(), c.heard);
    }
}
