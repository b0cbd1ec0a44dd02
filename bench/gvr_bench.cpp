// bench/gvr_bench.cpp: fanning a block out by reference, the media data
// router against libavutil's reference-counted buffers.
//
// Both do, per iteration: take a 4 KB block from a pool, write its first
// word, hand it to 8 receivers that each take a reference, read the word
// and drop the reference, and release the block. Ours pushes the pooled
// object on a source connected to 8 destinations and runs one delivery
// (the queue's idle); the peer takes an AVBuffer from an AVBufferPool and
// calls av_buffer_ref / av_buffer_unref for each receiver. Items are
// deliveries (8 per iteration).
#include <cstring>

#include "ratio.h"
#include "core/strings.h"
#include "media/gvr.h"

extern "C" {
#include <libavutil/buffer.h>
}

namespace {
constexpr uint32_t kBlock = 4096, kFanOut = 8;
uint64_t sGvrBenchSum;

uint32_t gvrBenchHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *, MEM_OBJ *obj,
                      uintptr_t, uint8_t *, uint32_t)
{
    if (selector != GVR_SEL_DATA) return 1;
    MEM_OBJ_REFCOUNT_INC(obj);
    uint32_t v;
    std::memcpy(&v, data, 4);
    sGvrBenchSum += v;
    MEM_OBJ_REFCOUNT_DEC(&obj);
    return 1;
}

GVR_SOCKET_SETUP gvrBenchSetup(const char *name)
{
    GVR_SOCKET_SETUP s{};
    STR_C2P(name, s.name);
    s.dataKind = CP_FOURCC("radi");
    return s;
}

void BM_GvrFanOut(benchmark::State &st)
{
    const GVR_SOCKET_SETUP so = gvrBenchSetup("Bench Out"), si = gvrBenchSetup("Bench In");
    GVR_SOCKET *out = GVR_SOCKET_REGISTER(0, GVR_DIR_OUTPUT, 2, &so, 0, gvrBenchHook, 0);
    GVR_SOCKET *in[kFanOut];
    for (GVR_SOCKET *&s : in) {
        s = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &si, 0, gvrBenchHook, 0);
        GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, out, s);
    }
    MEM_OBJ_POOL *pool = GVR_SOCKET_GET_POOL();
    uint32_t n = 0;
    for (auto _ : st) {
        MEM_OBJ *obj = MEM_OBJ_NEW(pool, kBlock, 0);
        std::memcpy(MEM_OBJ_GET_BASE(obj), &++n, 4);
        GVR_SOCKET_PUSH_DATA(out, nullptr, kBlock, 6, obj);
        MEM_OBJ_REFCOUNT_DEC(&obj);
        _GVR_IDLE(0);
    }
    benchmark::DoNotOptimize(sGvrBenchSum);
    st.SetItemsProcessed(int64_t(st.iterations()) * kFanOut);
    for (GVR_SOCKET *&s : in) GVR_SOCKET_UNREGISTER(&s);
    GVR_SOCKET_UNREGISTER(&out);
}

void BM_AvBufferFanOut(benchmark::State &st)
{
    AVBufferPool *pool = av_buffer_pool_init(kBlock, nullptr);
    uint32_t n = 0;
    uint64_t sum = 0;
    for (auto _ : st) {
        AVBufferRef *buf = av_buffer_pool_get(pool);
        std::memcpy(buf->data, &++n, 4);
        for (uint32_t i = 0; i < kFanOut; i++) {
            AVBufferRef *r = av_buffer_ref(buf);
            uint32_t v;
            std::memcpy(&v, r->data, 4);
            sum += v;
            av_buffer_unref(&r);
        }
        av_buffer_unref(&buf);
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(int64_t(st.iterations()) * kFanOut);
    av_buffer_pool_uninit(&pool);
}
}   // namespace

BENCHMARK(BM_GvrFanOut);
BENCHMARK(BM_AvBufferFanOut);
KELD_BENCH_RATIO("BM_GvrFanOut", "BM_AvBufferFanOut", "4 KB blocks to 8 destinations by reference / av_buffer_ref");
KELD_BENCH_MAIN();
