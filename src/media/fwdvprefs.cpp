/*
 * fwdvprefs.cpp -- the FireWire DV settings record (fwdvprefs.h).
 */
#include "media/fwdvprefs.h"

#include <algorithm>
#include <cstring>

#include "core/byteorder.h"

namespace {

// Reads and writes the settings record at fixed byte offsets, turning numbers to and from
// big-endian on each call. The plain getters and setters pass numbers through unchecked, while
// separate readers bring the two buffer sizes into their usable range. The variable-length fields
// are bounded on both reading and writing. Readers of those fields return pointers into the
// record, so they depend on its lifetime and see later changes.
enum : uint32_t {
    kId = 0,
    kPlayBuffer = 8,
    kMode = 13,
    kFlags = 472,
    kCompressionLength = 476,
    kCompression = 478,
    kPort = 4478,
    kCaptureBuffer = 4480,
    kFormat = 4484,
    kMirror = 4488,
};
// The offsets are tied to the stored layout: 4488 + 64 = 4552 and 478 + 4000 = 4478. A changed
// field size stops the build before it can shift stored settings.
static_assert(kMirror + 64 == FWDV_SETUP_SIZE && kCompression + FWDV_SETUP_COMPRESSION_MAX == kPort);
static_assert(FWDV_SETUP_ADR_OFFSET + CLS_ADR_SIZE == kFlags);

}  // namespace

void FWDV_INIT_PREFS(FWDV_SETUP *setup)
{
    std::memset(setup->bytes, 0, FWDV_SETUP_SIZE);
    // The default 0x804 is FWDV_SF_PREVIEW with FWDV_SF_ANY_FILE; all other fields stay zero.
    FWDV_SETUP_SET_FLAGS(setup, FWDV_SF_DEFAULT);
}

uint64_t FWDV_SETUP_GET_ID(const FWDV_SETUP *s)
{
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return (uint64_t(CORE_GET_BE32(s->bytes + kId)) << 32) | CORE_GET_BE32(s->bytes + kId + 4);
}

void FWDV_SETUP_SET_ID(FWDV_SETUP *s, uint64_t id)
{
    CORE_PUT_BE32(s->bytes + kId, uint32_t(id >> 32));
    CORE_PUT_BE32(s->bytes + kId + 4, uint32_t(id));
}

uint32_t FWDV_SETUP_GET_PLAY_BUFFER(const FWDV_SETUP *s) { return CORE_GET_BE32(s->bytes + kPlayBuffer); }

uint32_t FWDV_SETUP_PLAY_BUFFER(const FWDV_SETUP *s)
{
    const uint32_t n = FWDV_SETUP_GET_PLAY_BUFFER(s);
    // 0 gives 25, 10 stays 10 and 600 gives 500; the stored number is left alone.
    return n ? std::min(n, FWDV_PLAY_BUFFER_MAX) : FWDV_PLAY_BUFFER_DEFAULT;
}

void FWDV_SETUP_SET_PLAY_BUFFER(FWDV_SETUP *s, uint32_t frames) { CORE_PUT_BE32(s->bytes + kPlayBuffer, frames); }

uint8_t FWDV_SETUP_GET_MODE(const FWDV_SETUP *s) { return s->bytes[kMode]; }

void FWDV_SETUP_SET_MODE(FWDV_SETUP *s, uint8_t mode) { s->bytes[kMode] = mode; }

void FWDV_SETUP_GET_ADR(const FWDV_SETUP *s, CLS_ADR *adr)
{
    CLS_ADR_FROM_STORED(s->bytes + FWDV_SETUP_ADR_OFFSET, adr);
}

void FWDV_SETUP_SET_ADR(FWDV_SETUP *s, const CLS_ADR *adr)
{
    CLS_ADR_TO_STORED(adr, s->bytes + FWDV_SETUP_ADR_OFFSET);
}

// The kind word is the last two bytes of the stored address, 470 and 471, so it can be read
// without unpacking the address.
uint16_t FWDV_SETUP_ADR_KIND(const FWDV_SETUP *s) { return CORE_GET_BE16(s->bytes + FWDV_SETUP_ADR_KIND_OFFSET); }

uint32_t FWDV_SETUP_GET_FLAGS(const FWDV_SETUP *s) { return CORE_GET_BE32(s->bytes + kFlags); }

void FWDV_SETUP_SET_FLAGS(FWDV_SETUP *s, uint32_t flags) { CORE_PUT_BE32(s->bytes + kFlags, flags); }

const uint8_t *FWDV_SETUP_COMPRESSION(const FWDV_SETUP *s, uint16_t *length)
{
    // A stored length past the field is a damaged record: nothing is read past it.
    *length = std::min<uint16_t>(CORE_GET_BE16(s->bytes + kCompressionLength), FWDV_SETUP_COMPRESSION_MAX);
    return s->bytes + kCompression;
}

int32_t FWDV_SETUP_SET_COMPRESSION(FWDV_SETUP *s, const void *data, uint32_t length)
{
    // Refused before anything is touched, so the earlier settings survive.
    if (length > FWDV_SETUP_COMPRESSION_MAX) return 0;
    // Clears the whole field, so a shorter block leaves no tail of the old one. The data must not
    // point into this record's own field, or it would be wiped before the copy.
    std::memset(s->bytes + kCompression, 0, FWDV_SETUP_COMPRESSION_MAX);
    // With length 0 the data pointer is not used and may be null.
    if (length) std::memcpy(s->bytes + kCompression, data, length);
    CORE_PUT_BE16(s->bytes + kCompressionLength, uint16_t(length));
    return 1;
}

uint16_t FWDV_SETUP_GET_PORT(const FWDV_SETUP *s) { return CORE_GET_BE16(s->bytes + kPort); }

void FWDV_SETUP_SET_PORT(FWDV_SETUP *s, uint16_t port) { CORE_PUT_BE16(s->bytes + kPort, port); }

uint32_t FWDV_SETUP_GET_CAPTURE_BUFFER(const FWDV_SETUP *s) { return CORE_GET_BE32(s->bytes + kCaptureBuffer); }

uint32_t FWDV_SETUP_CAPTURE_BUFFER(const FWDV_SETUP *s)
{
    // 0 and 50 both give 125, and 20000 gives 10000.
    return std::clamp(FWDV_SETUP_GET_CAPTURE_BUFFER(s), FWDV_CAPTURE_BUFFER_MIN, FWDV_CAPTURE_BUFFER_MAX);
}

void FWDV_SETUP_SET_CAPTURE_BUFFER(FWDV_SETUP *s, uint32_t frames)
{
    CORE_PUT_BE32(s->bytes + kCaptureBuffer, frames);
}

uint32_t FWDV_SETUP_GET_FORMAT(const FWDV_SETUP *s) { return CORE_GET_BE32(s->bytes + kFormat); }

void FWDV_SETUP_SET_FORMAT(FWDV_SETUP *s, uint32_t format) { CORE_PUT_BE32(s->bytes + kFormat, format); }

const uint8_t *FWDV_SETUP_MIRROR(const FWDV_SETUP *s)
{
    // The length byte is trusted no further than the field.
    return s->bytes[kMirror] <= FWDV_NAME_MAX ? s->bytes + kMirror : reinterpret_cast<const uint8_t *>("");
}

void FWDV_SETUP_SET_MIRROR(FWDV_SETUP *s, const uint8_t *volume)
{
    uint8_t *field = s->bytes + kMirror;
    std::memset(field, 0, 64);
    // The field is one length byte and up to 63 characters. Null or an empty name leaves it
    // zeroed, which means no mirror. The name must not lie in this field, as it has just been
    // cleared.
    const uint8_t n = std::min<uint8_t>(volume ? volume[0] : 0, FWDV_NAME_MAX);
    field[0] = n;
    if (n) std::memcpy(field + 1, volume + 1, n);
}

void FWDV_SWITCH_COMMAND(int32_t input, uint8_t out[FWDV_SWITCH_COMMAND_SIZE])
{
    // Any non-zero input counts as 1, so the data byte is 0 or 1 and the sum ends in B0 or B1.
    const uint8_t d = input ? 1 : 0;
    out[0] = 0xAA;
    out[1] = 0x05;
    out[2] = 0x01;
    out[3] = d;
    out[4] = uint8_t(out[0] + out[1] + out[2] + out[3]);
}
