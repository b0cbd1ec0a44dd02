/*
 * tlclip.cpp -- the timeline clipboard block (tlclip.h).
 */
#include "content/tlclip.h"

#include <cstring>

#include "core/byteorder.h"
#include "db/swixel.h"

// Writes, reads and walks the bytes of a clipboard block without allocating or keeping any state.
// KELD_COM_TL_CLIP_CHECK reads the header and then steps through the entries with
// KELD_COM_TL_CLIP_ENTRY_NEXT, the call a reader uses too, so both agree on where an entry ends.
// The image size of a table code drives that walk: a code without a size stops it.
uint32_t KELD_COM_TL_CLIP_IMAGE_SIZE(uint32_t tableCode)
{
    switch (tableCode) {
    case KELD_COM_TL_CLIP_TLTM:
        return KELD_COM_TL_CLIP_TLTM_SIZE;
    case KELD_COM_TL_CLIP_TLTC:
        return KELD_COM_TL_CLIP_TLTC_SIZE;
    default:
        return 0;
    }
}

void KELD_COM_TL_CLIP_HEAD_PUT(const KELD_COM_TL_CLIP_HEAD *head, uint8_t *out)
{
    memset(out, 0, KELD_COM_TL_CLIP_HEADER_SIZE);
    CORE_PUT_BE32(out + KELD_COM_TL_CLIP_COUNT_AT, head->count);
    if (head->hasReferenceStart) {
        // Swapped in a copy, so the caller's head stays native.
        CPT t = head->referenceStart;
        CPT_SWIXEL(&t);
        memcpy(out + KELD_COM_TL_CLIP_START_AT, &t, sizeof t);
        out[KELD_COM_TL_CLIP_HAS_START_AT] = 1;
    }
    if (head->hasRangeDuration) {
        CPD d = head->rangeDuration;
        CPD_SWIXEL(&d);
        memcpy(out + KELD_COM_TL_CLIP_DURATION_AT, &d, sizeof d);
        out[KELD_COM_TL_CLIP_HAS_DURATION_AT] = 1;
    }
}

int32_t KELD_COM_TL_CLIP_HEAD_GET(const uint8_t *block, uint32_t size, KELD_COM_TL_CLIP_HEAD *head)
{
    *head = {};
    if (!block || size < KELD_COM_TL_CLIP_HEADER_SIZE) return 0;
    head->count = CORE_GET_BE32(block + KELD_COM_TL_CLIP_COUNT_AT);
    head->hasReferenceStart = block[KELD_COM_TL_CLIP_HAS_START_AT] != 0;
    head->hasRangeDuration = block[KELD_COM_TL_CLIP_HAS_DURATION_AT] != 0;
    if (head->hasReferenceStart) {
        memcpy(&head->referenceStart, block + KELD_COM_TL_CLIP_START_AT, sizeof(CPT));
        CPT_SWIXEL(&head->referenceStart);
    }
    if (head->hasRangeDuration) {
        memcpy(&head->rangeDuration, block + KELD_COM_TL_CLIP_DURATION_AT, sizeof(CPD));
        CPD_SWIXEL(&head->rangeDuration);
    }
    return 1;
}

int32_t KELD_COM_TL_CLIP_ENTRY_NEXT(const uint8_t *block, uint32_t size, uint32_t *offset, uint32_t *tableCode,
                                    const uint8_t **image)
{
    const uint32_t at = *offset;
    // The offset is compared with size before the subtraction, which would otherwise wrap to a
    // huge remainder.
    if (!block || at < KELD_COM_TL_CLIP_HEADER_SIZE || at > size || size - at < KELD_COM_TL_CLIP_CODE_SIZE) return 0;
    const uint32_t code = CORE_GET_BE32(block + at);
    const uint32_t n = KELD_COM_TL_CLIP_IMAGE_SIZE(code);
    // The outputs and *offset change only after this test, so a failed call leaves them as they
    // were.
    if (!n || size - at - KELD_COM_TL_CLIP_CODE_SIZE < n) return 0;
    *tableCode = code;
    *image = block + at + KELD_COM_TL_CLIP_CODE_SIZE;
    *offset = at + KELD_COM_TL_CLIP_CODE_SIZE + n;
    return 1;
}

int32_t KELD_COM_TL_CLIP_CHECK(const uint8_t *block, uint32_t size)
{
    KELD_COM_TL_CLIP_HEAD head;
    if (!KELD_COM_TL_CLIP_HEAD_GET(block, size, &head)) return 0;
    uint32_t at = KELD_COM_TL_CLIP_HEADER_SIZE, code = 0;
    const uint8_t *image = nullptr;
    for (uint32_t i = 0; i < head.count; i++)
        if (!KELD_COM_TL_CLIP_ENTRY_NEXT(block, size, &at, &code, &image)) return 0;
    // Left-over bytes fail the block just as missing ones do. One TLTM entry needs 36 + 4 + 83 =
    // 123 bytes, so a block of 124 with a count of 1 is refused; a count of 0 needs exactly 36.
    return at == size;
}

void KELD_COM_TL_CLIP_IMAGE_SWIXEL(const NTM_DESC *desc, uint8_t *image, int32_t direction)
{
    _NTM_SWIXEL_RECORDS(desc, image, 1, direction);
}
