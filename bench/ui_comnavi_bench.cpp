// The content navigator's clip pane finding the clips without material
// among 10,000 clips on a real server over loopback (keld with the content
// engine, started here): the pane's own button, which asks the server about
// each listed clip in turn. Against one scan of the server's clip-material
// links ('COME') through the same remote cursor layer, in the same run. Half
// of the clips have a material; both end with the same other half.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "core/async.h"
#include "core/smpte.h"
#include "db/clsclient.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/element.h"
#include "gui/wind.h"
#include "gui_start.h"
#include "keld_server.h"
#include "ratio.h"
#include "ui/content/comnavi.h"
#include "ui/content/uicontent.h"

namespace {

constexpr uint32_t kClips = 10000;
// Clip and link ids start 0x100000 apart, far more than the 10,000 records of a table, so the
// ranges cannot meet. Every link names the one material id.
constexpr uint32_t kFirstClip = 0x100000, kFirstLink = 0x200000, kMaterial = 0x300000;
constexpr uint32_t tClip = CP_FOURCC("CLIP"), tLinks = CP_FOURCC("COME");
constexpr uint32_t fName = CP_FOURCC("NAME"), fClip = CP_FOURCC("CLIP"), fMaterial = CP_FOURCC("MEDI");

// Every other clip has a material.
bool hasMaterial(uint32_t k) { return k % 2 == 0; }

// The server, its client connection and the navigator on it. failure is cleared only at the end of
// the constructor, so a benchmark that finds it empty knows the pane has listed all the clips.
struct World : keld_bench::KeldServer {
    KELDACM_CLIENT_INFO info{};
    KELDGUI_NAVI *navi = nullptr;
    // The expected answer, worked out from hasMaterial alone, which both benchmarks are checked
    // against.
    std::set<uint32_t> bare;   // the clips without material

    World()
    {
        if (!BENCH_GUI_START()) {
            failure = "no resources";
            return;
        }
        SMPTE_SET_FORMAT(SMPTE_F_25);
        KELD_UI_CONTENT_REGISTER();
        if (!start("comnavi-bench") || !fill()) return;
        info.userId = KELDACM_USER_ADMIN;
        for (uint32_t &word : info.rights) word = ~0u;
        // The navigator uses the handle of the same client that pump() idles, so its replies
        // arrive while pump() runs.
        info.conn[KELDACM_CONN_CONTENT] = client->handle;
        failure = "the navigator was not made";
        if (!KELDGUI_COM_NAVI_NEW(&info)) return;
        // KELDGUI_COM_NAVI_NEW is only tested for success here, so the navigator is found by
        // walking the window list for its class.
        for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next)
            if (w->classID == KELDGUI_NAVI_CLASS) navi = KELDGUI_COM_NAVI_GET(w);
        if (!navi) return;
        pump([this] { return navi->clips.bound && navi->clips.window; }, 60);
        // The pane's own search on opening runs to its end first: a second
        // query sent while its records still arrive would be added to them.
        pump([this] { return navi->clips.cursor && NTM_CURS_RECORD_COUNT(navi->clips.cursor, 0) == kClips; }, 30);
        failure = "the clip pane was not listed";
        // The opening search may have ended with another count or run out of time, so the button
        // for all clips gets one try before the set-up fails with the pane's state in the message.
        if (NTM_CURS_RECORD_COUNT(navi->clips.cursor, 0) != kClips && !listAll()) {
            const NTM_CURS *c = navi->clips.cursor;
            failure += ": bound " + std::to_string(navi->clips.bound) + ", window " +
                       std::to_string(navi->clips.window != nullptr) + ", cursor " + std::to_string(c != nullptr) +
                       ", records " + std::to_string(c ? NTM_CURS_RECORD_COUNT(c, 0) : 0) + ", pending " +
                       std::to_string(c ? c->pendingCount : 0);
            return;
        }
        failure.clear();
    }

    bool fill()
    {
        // Odd numbers have no material, so bare holds 0x100001, 0x100003 and so on, 5,000 ids.
        for (uint32_t k = 0; k < kClips; k++)
            if (!hasMaterial(k)) bare.insert(kFirstClip + k);
        return insert(tClip, kClips,
                      [](NTM_CURS *c, uint32_t i, uint32_t k) {
                          // k makes the id and the name, while i only says which record of the
                          // cursor is written.
                          const uint32_t id = kFirstClip + k;
                          set(c, i, NTM_HEADER_ID, &id, 4);
                          uint8_t name[64];
                          STR_C2P(("clip " + std::to_string(k)).c_str(), name);
                          set(c, i, fName, name);
                      }) &&
               insert(tLinks, kClips / 2, [](NTM_CURS *c, uint32_t i, uint32_t k) {
                   // Link k points at clip 2 * k: link 0 at clip 0, link 4,999 at clip 9,998. This
                   // has to agree with hasMaterial, or bare no longer matches the records on the
                   // server.
                   const uint32_t id = kFirstLink + k, clip = kFirstClip + 2 * k;
                   set(c, i, NTM_HEADER_ID, &id, 4);
                   set(c, i, fClip, &clip, 4);
                   set(c, i, fMaterial, &kMaterial, 4);
               });
    }

    // Runs the client, the async tasks and the windows by hand until done() holds or the time is
    // up. A timeout is not reported, so callers test the condition again afterwards. done() is
    // asked first, so a condition that already holds costs no wait.
    void pump(const std::function<bool()> &done, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            CLS_CLIENT_IDLE(client);
            _CP_ASYNC_TASKS();
            _CP_WIND_IDLE_ALL();
            _CLS_WAIT(1);
        }
    }

    // The clip pane showing every clip.
    bool listAll()
    {
        KELDGUI_NAVI_LIST &l = navi->clips;
        CP_WIND_HIT_ELEMENT(l.window, KELDGUI_NAVI_E_CLIP_ALL);
        // The count alone is not enough: a pane that listed every clip before the click could
        // still show 10,000 records while the new query is pending, hence the test of
        // pendingCount.
        pump([&] { return l.cursor && !l.cursor->pendingCount && NTM_CURS_RECORD_COUNT(l.cursor, 0) == kClips; },
             120);
        return l.cursor && NTM_CURS_RECORD_COUNT(l.cursor, 0) == kClips;
    }

    // A set, so the order of the rows does not matter when it is compared with bare. With no
    // cursor the result is empty.
    std::set<uint32_t> listed() const
    {
        std::set<uint32_t> out;
        const NTM_CURS *c = navi->clips.cursor;
        for (uint32_t r = 0; c && r < NTM_CURS_RECORD_COUNT(c, 0); r++) out.insert(NTM_CURS_RECORD_GET_ID(c, 0, r));
        return out;
    }
};

World &world()
{
    static World w;
    return w;
}

void BM_NavigatorFindsClipsWithoutMaterial(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    for (auto _ : st) {
        st.PauseTiming();
        // The click below leaves only part of the clips listed, so the full list is brought back
        // before each pass, off the clock.
        const bool all = w.listAll();
        st.ResumeTiming();
        if (!all) {
            st.SkipWithError("the clip pane was not listed");
            return;
        }
        // No pump follows, so the time is that of this call alone and listed() below reads what it
        // left in the cursor.
        CP_WIND_HIT_ELEMENT(w.navi->clips.window, KELDGUI_NAVI_E_CLIP_NO_MATERIAL);
    }
    if (w.listed() != w.bare) st.SkipWithError("another set of clips");
}

void BM_OneScanOfTheLinks(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    std::set<uint32_t> bare;
    for (auto _ : st) {
        // Reading the ids out of the pane is part of the timed work here, as are the scan and the
        // set difference.
        const std::set<uint32_t> clips = w.listed();   // the same listed clips, read from the pane's cursor
        NTM_CURS *links = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, tLinks, w.client, NTM_CURS_F_RAW);
        std::set<uint32_t> linked;
        for (uint32_t i = 0; links && i < NTM_CURS_RECORD_COUNT(links, 0); i++) {
            uint32_t clip = 0;
            NTM_CURS_FIELD_GET(links, 0, fClip, i, &clip, 4);
            linked.insert(clip);
        }
        if (links) NTM_CURS_DISPOSE(&links);
        bare.clear();
        // std::set_difference needs both ranges sorted, which std::set gives. Clips {0x100000,
        // 0x100001} less linked {0x100000} leave {0x100001}. bare is emptied first, so it holds
        // the last pass only.
        std::set_difference(clips.begin(), clips.end(), linked.begin(), linked.end(), std::inserter(bare, bare.end()));
    }
    if (bare != w.bare) st.SkipWithError("another set of clips");
}

}  // namespace

// A fixed count adds "/iterations:3" to the benchmark's reported name, and the ratio below has to
// spell it that way. Changing the count means changing both.
BENCHMARK(BM_NavigatorFindsClipsWithoutMaterial)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OneScanOfTheLinks)->Unit(benchmark::kMillisecond);
KELD_BENCH_RATIO("BM_NavigatorFindsClipsWithoutMaterial/iterations:3", "BM_OneScanOfTheLinks",
                 "the navigator finding clips without material / one scan of the links, 10,000 clips");

int main(int argc, char **argv)
{
    keld_bench::note("keld --mask 0x31 over loopback; 10,000 clips, every other one with a material link");
    return keld_bench::run(argc, argv);
}
