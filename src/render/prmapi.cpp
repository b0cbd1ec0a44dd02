/*
 * prmapi.cpp -- the proxy and render manager's calls on the message bus,
 * its events' payloads and the readers of its replies.
 *
 * Records are built native, converted to their wire order (big-endian) on
 * a copy, and sent; the caller's records are never converted in place.
 */
#include "render/prmapi.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/appl.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"

namespace {

// The 0 returned stands for "not sent", so a caller can report and leave in one statement. The
// value is whichever number explains the case: the id count, the block size or the job type.
int32_t failed(const char *what, uint32_t code, uint32_t value)
{
    char info[64];
    snprintf(info, sizeof info, "'mprm' code %u, %u", code, value);
    CP_CORE_ERRORC(what, -1, info);
    return 0;
}

// A creation request of count ids, built and sent; the send result.
int32_t sendCreate(uint32_t code, const KELDPRM_CREATE_REQUEST &head, const uint32_t *ids, uint32_t count,
                   KELDACM_IMC_REPLY_HOOK reply, uintptr_t reference)
{
    // A count of 0 passes even with null ids; the request is then the 60-byte header alone.
    if (count && !ids) return failed("[PROX] A proxy request counts ids it was not given", code, count);
    const uint32_t size = KELDPRM_CREATE_SIZE(count);
    // KELDPRM_CREATE_SIZE gives 0 when 60 + 4 * count would wrap. Three ids give 72 bytes, and the
    // largest count accepted is 1073741808.
    if (!size) return failed("[PROX] A proxy request with too many ids", code, count);
    auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!block) return failed("[PROX] No memory for a proxy request", code, size);
    // The header is nothing but 32-bit words, so one loop converts it, reserved words included. A
    // field of another width in KELDPRM_CREATE_REQUEST would come out scrambled here.
    for (uint32_t i = 0; i < sizeof head / 4; i++) {
        uint32_t w;
        memcpy(&w, reinterpret_cast<const uint8_t *>(&head) + 4 * i, 4);
        CORE_PUT_BE32(block + 4 * i, w);
    }
    for (uint32_t i = 0; i < count; i++) CORE_PUT_BE32(block + KELDPRM_CREATE_HEADER + 4 * i, ids[i]);
    const int32_t sent = KELDACM_IMC_SEND(KELD_IMC_ID_PROXY, code, block, size, reply, reference, 0);
    // Released before the send result is looked at, so the failure path frees the block too.
    MEM_DISPOSE_PTR(&block);
    if (!sent) return failed("[PROX] The request to the proxy manager was not delivered", code, count);
    return sent;
}

KELDPRM_PROXY_EVENT event(uint32_t a, uint32_t b, uint32_t c)
{
    // The braces zero the bytes behind the three words, which are part of the 324-byte payload.
    // The words are stored in wire order, so the returned event is for sending and not for reading
    // on a little-endian host.
    KELDPRM_PROXY_EVENT e{};
    e.clipId = CORE_BE(a);
    e.second = CORE_BE(b);
    e.third = CORE_BE(c);
    return e;
}

// A 32-bit word of a reply: big-endian, unless the writer left it in its own order.
uint32_t replyWord(const uint8_t *p, int32_t foreignOrder)
{
    // The bytes 00 00 00 0C read as 12. From a writer that left 0C 00 00 00, the first read gives
    // 0x0C000000 and the swap restores 12.
    const uint32_t wire = CORE_GET_BE32(p);
    return foreignOrder ? __builtin_bswap32(wire) : wire;
}

}  // namespace

KELDPRM_PROXY_EVENT KELDPRM_PROXY_DONE_EVENT(uint32_t clipId, uint32_t formatId, uint32_t materialId)
{
    return event(clipId, formatId, materialId);
}

KELDPRM_PROXY_EVENT KELDPRM_NEXT_PROXY_EVENT(uint32_t clipId, uint32_t materialId, int32_t later)
{
    // Any non-zero later goes out as exactly 1.
    return event(clipId, materialId, later ? 1 : 0);
}

void KELDPRM_CREATE_PROXIES(const uint32_t *ids, uint32_t count, uint32_t container, uint32_t flags, uint32_t delay,
                            uint32_t format)
{
    KELDPRM_CREATE_REQUEST head{};
    head.count = count;
    head.container = container;
    head.flags = flags;
    head.delay = delay;
    head.format = format;
    // The send result is dropped because this call returns nothing; sendCreate has already
    // reported a failure.
    sendCreate(KELDPRM_MSG_CREATE_PROXIES, head, ids, count, nullptr, 0);
}

int32_t KELDPRM_CREATE_CLIP_PROXY_ASYNC(uint32_t clipId, uint32_t container, uint32_t format,
                                        KELDACM_IMC_REPLY_HOOK reply, uintptr_t reference, uint32_t priority)
{
    KELDPRM_CREATE_REQUEST head{};
    head.count = 1;
    head.container = container;
    head.format = format;
    head.priority = priority;
    // The address of the parameter serves as a list of one id; sendCreate copies it into its block
    // before sending.
    return sendCreate(KELDPRM_MSG_PROXY_NOW, head, &clipId, 1, reply, reference);
}

int32_t KELDPRM_EXECUTE_RFU_JOB(const KELD_RFU_JOB *job, KELDACM_IMC_REPLY_HOOK reply, uintptr_t reference)
{
    if (!job) return failed("[PROX] A render job without its record", KELDPRM_MSG_RENDER_JOB, 0);
    // 10 KB: off the stack.
    auto wire = std::make_unique<KELD_RFU_JOB>(*job);
    // Must run before the send and on the copy. A big-endian host's record already has the wire
    // order.
    if constexpr (std::endian::native == std::endian::little) KELD_RFU_SWIXEL(wire.get());
    const int32_t sent =
        KELDACM_IMC_SEND(KELD_IMC_ID_PROXY, KELDPRM_MSG_RENDER_JOB, wire.get(), sizeof *wire, reply, reference, 0);
    // The type for the report is read from the caller's record, since the copy may be byte-swapped
    // by now.
    if (!sent)
        return failed("[PROX] The render job was not delivered", KELDPRM_MSG_RENDER_JOB, uint32_t(job->type));
    return sent;
}

int32_t KELDPRM_PROGRESS_READ(uint32_t code, const void *data, uint32_t size, int32_t foreignOrder,
                              KELD_PRM_PROGRESS *progress)
{
    // The size must match exactly. A caller may pass a null progress just to learn whether the
    // reply is one.
    if (code != KELDPRM_MSG_PROGRESS || !data || size != KELD_PRM_PROGRESS_SIZE) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    if (progress) {
        // The whole record is copied first to bring the text along; then both counts are replaced,
        // read again from the reply and not from the copy.
        memcpy(progress, p, sizeof *progress);
        progress->done = replyWord(p + offsetof(KELD_PRM_PROGRESS, done), foreignOrder);
        progress->total = replyWord(p + offsetof(KELD_PRM_PROGRESS, total), foreignOrder);
    }
    return 1;
}

int32_t KELDPRM_RENDER_RESULT(uint32_t code, const void *data, uint32_t size, int32_t foreignOrder)
{
    if (code == uint32_t(KELDACM_IMC_LOST)) return KELDACM_IMC_LOST;
    if (code == KELDPRM_MSG_RENDER_JOB) {
        // With four bytes the word is the result, so a 15 comes back as KELDPRM_RESULT_TIMEOUT.
        // Any other size is mapped to 0 and so takes the same path as an explicit 0, down to the
        // report.
        if (!data || !size) return KELDPRM_RESULT_DONE;
        // A payload is a failure: one that says 0 is reported below.
        const int32_t result = size == KELDPRM_RESULT_SIZE
                                   ? int32_t(replyWord(static_cast<const uint8_t *>(data), foreignOrder))
                                   : KELDPRM_RESULT_DONE;
        if (result != KELDPRM_RESULT_DONE) return result;
    }
    failed("[PROX] A render job's answer is not one the manager gives", code, data ? size : 0);
    return KELDPRM_RESULT_MALFORMED;
}
