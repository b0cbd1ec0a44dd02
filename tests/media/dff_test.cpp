/*
 * dff_test.cpp -- media file access on real files: the client events of
 * opening, describing, writing and closing; write positions and the
 * deletion of files that got no data; the AIFF header as written (read
 * back by ffprobe and sox) and rewritten on an injected clock; the AIFF
 * chunk walk and its rate and duration rules; formats not built yet.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/byteorder.h"
#include "core/engine_world.h"
#include "core/smpte.h"
#include "core/types.h"
#include "media/dff.h"
#include "media/dffaiff.h"
#include "media/media_tools.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {
constexpr uint32_t kAiff = CP_FOURCC("AIFF"), kData = CP_FOURCC("DATA");

// What the hook keeps of one event: its code, the byte count joined from two arguments, and the
// error.
struct Event {
    uint32_t event;
    uint64_t bytes;
    int32_t error;
};

// The file layer reaches this object through the refcon given at opening. It has to outlive the
// closed event, which can arrive after DFF_CLOSE has returned.
struct Recorder {
    std::vector<Event> events;
    std::vector<uint8_t> lastRead;
    std::vector<uint32_t> codes() const
    {
        std::vector<uint32_t> c;
        for (const Event &e : events) c.push_back(e.event);
        return c;
    }
    size_t count(uint32_t event) const
    {
        size_t n = 0;
        for (const Event &e : events) n += e.event == event;
        return n;
    }
    bool has(uint32_t event) const { return count(event) > 0; }
};

// The hook handed to DFF_NEW and DFF_OPEN. It finds its Recorder by casting refcon back, so the
// refcon must be the address of a live Recorder.
int32_t record(DFF_FILE *, uint32_t event, uintptr_t a, uint32_t b, uint32_t c, uintptr_t, int32_t e, uintptr_t,
               uintptr_t refcon)
{
    auto *r = reinterpret_cast<Recorder *>(refcon);
    // The count comes as two 32-bit halves, high half first: b = 0 and c = 200 give 200, while b =
    // 1 and c = 0 give 4294967296. Without the cast the shift by 32 would be undefined.
    const uint64_t bytes = (uint64_t(b) << 32) | c;
    r->events.push_back({event, bytes, e});
    if (event == DFF_EV_READ && a) {
        const auto *p = reinterpret_cast<const uint8_t *>(a);
        r->lastRead.assign(p, p + bytes);
    }
    return 1;
}

// The most significant byte comes first, as AIFF stores its numbers: 0x12345678 becomes 12 34 56
// 78.
std::vector<uint8_t> be32(uint32_t v)
{
    std::vector<uint8_t> b(4);
    CORE_PUT_BE32(b.data(), v);
    return b;
}

// An AIFF file's bytes: a FORM of the given chunks.
struct AiffBuilder {
    std::vector<uint8_t> body;
    uint32_t formType = kAiff;
    // A negative sizeField writes the payload's true size; another value is written as given, so a
    // test can make a chunk lie about its length. An odd payload gets a pad byte that the size
    // leaves out: "hello" has size 5 but takes 6 bytes.
    AiffBuilder &chunk(const char *tag, std::vector<uint8_t> payload, int64_t sizeField = -1)
    {
        for (int i = 0; i < 4; i++) body.push_back(uint8_t(tag[i]));
        const auto size = be32(sizeField < 0 ? uint32_t(payload.size()) : uint32_t(sizeField));
        body.insert(body.end(), size.begin(), size.end());
        body.insert(body.end(), payload.begin(), payload.end());
        if (payload.size() & 1) body.push_back(0);
        return *this;
    }
    // COMM of an AIFF form: channels, frames, bits, the rate as an 80-bit number.
    AiffBuilder &comm(uint16_t channels, uint32_t frames, uint16_t bits, const uint8_t rate[10])
    {
        // The 18 bytes are 2 for channels, 4 for frames, 2 for bits and 10 for the rate, hence the
        // offsets 0, 2, 6 and 8.
        std::vector<uint8_t> p(18);
        CORE_PUT_BE16(p.data(), channels);
        CORE_PUT_BE32(p.data() + 2, frames);
        CORE_PUT_BE16(p.data() + 6, bits);
        memcpy(p.data() + 8, rate, 10);
        return chunk("COMM", p);
    }
    // The FORM size counts the form type and the chunks but not its own 8 bytes. A COMM of 26
    // bytes and an SSND of 24 make a body of 50, a size of 54 and a file of 62 bytes.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out = {'F', 'O', 'R', 'M'};
        const auto size = be32(uint32_t(body.size() + 4));
        out.insert(out.end(), size.begin(), size.end());
        const auto type = be32(formType);
        out.insert(out.end(), type.begin(), type.end());
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

std::vector<uint8_t> ex80(double hertz)
{
    // Exact for the rates used here: (integer << 16) | fraction as 16.16.
    std::vector<uint8_t> e(10);
    // 8000 Hz becomes 0x1F400000 and 22050.5 Hz becomes 0x56228000. The rate has to stay below
    // 65536, or the 32-bit value loses its top bits.
    _DFF_AIFF_FIXED_TO_EX80(uint32_t(std::llround(hertz * 65536.0)), e.data());
    return e;
}
// For 96000, frexp gives 0.732421875 * 2^17, so the stored exponent is 16383 + 16 = 16399.
std::vector<uint8_t> ex80Big(double hertz)
{
    // Rates that do not fit 16.16: exponent and mantissa by hand.
    std::vector<uint8_t> e(10, 0);
    int exp2 = 0;
    const double m = std::frexp(hertz, &exp2);   // hertz = m * 2^exp2, 0.5 <= m < 1
    // The format scales its mantissa to between 1 and 2, while frexp gives 0.5 to 1; the exponent
    // is therefore one lower.
    CORE_PUT_BE16(e.data(), uint16_t(16383 + exp2 - 1));
    // With m from 0.5 to below 1 the product lies from 2^63 to below 2^64. It fits 64 bits and has
    // its top bit set, as the format's explicit integer bit requires.
    const uint64_t mant = uint64_t(std::ldexp(m, 64));
    for (int i = 0; i < 8; i++) e[2 + i] = uint8_t(mant >> (56 - 8 * i));
    return e;
}

// Fixture for the file tests: each file lives in one temporary directory, and the helpers turn a
// bare name into a file spec, drive the engine until an event arrives, and open or close a record.
struct Dff : EngineWorld {
    std::string dir;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();   // deferred callbacks: the program starts this layer at start-up
        dir = TEST_TEMP_DIR("dff");
    }
    // Lets go of the clock that the update interval test fixes, so that it does not stay frozen
    // for the tests that follow.
    void TearDownAbove() override { PLAT_TICKS_FIX(0, 0); }

    // The file itself need not exist: the tests of missing files and of files about to be created
    // get their specs here too.
    CP_FSSPEC spec(const std::string &name)
    {
        CP_FSSPEC s{};
        EXPECT_TRUE(TEST_PATH_SPEC(dir + "/" + name, &s)) << name;
        return s;
    }
    CP_FSSPEC make(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        TEST_WRITE_FILE(dir + "/" + name, bytes);
        return spec(name);
    }
    bool exists(const std::string &name) const
    {
        struct stat st;
        return stat((dir + "/" + name).c_str(), &st) == 0;
    }
    std::vector<uint8_t> bytes(const std::string &name) const { return TEST_READ_FILE(dir + "/" + name); }
    // Every poll first runs the engine and then asks done, because deferred callbacks and
    // completions arrive while it runs. The result is false if the wait gives up, so callers check
    // it.
    static bool pump(const std::function<bool()> &done)
    {
        return TEST_WAIT_UNTIL(
            [&] {
                run(1);
                return done();
            },
            20);
    }
    // A writing record whose stream is open (event 1 seen).
    DFF_FILE *create(const std::string &name, uint32_t format, Recorder &r, uint32_t flags = 0)
    {
        CP_FSSPEC s = spec(name);
        DFF_FILE *f = DFF_NEW(&s, format, flags, record, reinterpret_cast<uintptr_t>(&r));
        // A fatal ASSERT cannot be used in a function that returns a value, so a null record is
        // only noted here and the callers assert on the result themselves.
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(pump([&] { return r.has(DFF_EV_OPEN); }));
        return f;
    }
    // Closes and waits for event 5.
    static void close(DFF_FILE *&f, Recorder &r, uint32_t flags = 0)
    {
        // DFF_CLOSE nulls the caller's pointer at once, but the closed event may come later;
        // waiting for it keeps the Recorder from going out of scope too early.
        EXPECT_EQ(DFF_CLOSE(&f, flags), 1);
        EXPECT_EQ(f, nullptr);
        EXPECT_TRUE(pump([&] { return r.has(DFF_EV_CLOSED); }));
    }
    static DATA_DESCRIPTION sound(uint32_t compression, uint16_t channels, uint16_t bits, uint32_t hertz)
    {
        DATA_DESCRIPTION d{};
        d.size = DD_SIZE;
        d.soundCompression = compression;
        d.channels = channels;
        d.sampleBits = bits;
        // The rate is 16.16 fixed point: 48000 becomes 0xBB800000. Rates of 65536 and above do not
        // fit.
        d.sampleRate = hertz << 16;
        return d;
    }
};

/* ---- client events ---------------------------------------------------------------- */

TEST_F(Dff, OpenEventsFollowTheFormatAndTheStream)
{
    // The four mono 16-bit frames take 8 bytes. The other 8 bytes of the SSND payload are the
    // offset and block size fields that stand before the sound.
    const std::vector<uint8_t> aiff =
        AiffBuilder().comm(1, 4, 16, ex80(8000).data()).chunk("SSND", std::vector<uint8_t>(16, 0)).bytes();
    // The opens field tells whether DFF_OPEN gives a record, not whether the stream opens: a
    // missing file still yields a record, which reports event 2 and has to be closed.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;   // empty: the file is not made
        bool opens;
        std::vector<uint32_t> events;   // after the close, when it opens
    } cases[] = {
        {"a.aif", aiff, true, {10, 10, 1, 5}},
        {"song.mp3", {0xFF, 0xFB, 0x90, 0}, false, {10}},   // not a format this layer reads
        {"missing.aif", {}, true, {10, 10, 2, 5}},          // the stream fails to open
        {"clip.avi", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, true, {10, 10, 2, 5}},   // no DV frame
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        CP_FSSPEC s = c.bytes.empty() ? spec(c.name) : make(c.name, c.bytes);
        Recorder r;
        DFF_FILE *f = DFF_OPEN(&s, 0, record, reinterpret_cast<uintptr_t>(&r));
        ASSERT_EQ(f != nullptr, c.opens);
        if (f) {
            // Either outcome ends the wait, since a record whose stream failed is closed in the
            // same way and also sends event 5.
            ASSERT_TRUE(pump([&] { return r.has(DFF_EV_OPEN) || r.has(DFF_EV_FAILED); }));
            close(f, r);
        }
        EXPECT_EQ(r.codes(), c.events);
    }
}

TEST_F(Dff, DescribeGivesTheFormatsDescription)
{
    // A bare RIFF header without a chunk, its size of 4 covering just the word WAVE. The type is
    // known from it, while channels and rate stay 0.
    CP_FSSPEC wave = make("a.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    DATA_DESCRIPTION d{};
    ASSERT_EQ(DFF_DESCRIBE(&wave, 0, &d), 1);
    EXPECT_EQ(d.dataType, CP_FOURCC("WAVE"));
    EXPECT_EQ(d.sampleCount, 1u);
    EXPECT_EQ(d.channels, 0);
    EXPECT_EQ(d.sampleRate, 0u);

    // A file that cannot be opened leaves the output untouched; the extended
    // form clears its outputs first.
    CP_FSSPEC missing = spec("gone.aif");
    // The marker shows that the plain call did not write; the extended call below must turn the
    // same field into 0.
    d.dataType = 0x1234;
    EXPECT_EQ(DFF_DESCRIBE(&missing, 0, &d), 0);
    EXPECT_EQ(d.dataType, 0x1234u);
    uint8_t ext[DFF_EXT_INFO_SIZE];
    // Filled with nonzero bytes, so that a 0 afterwards can come only from the call's own
    // clearing.
    memset(ext, 0xAB, sizeof ext);
    EXPECT_EQ(DFF_DESCRIBE_EXTENDED(&missing, 0, &d, ext), 0);
    EXPECT_EQ(d.dataType, 0u);
    EXPECT_EQ(ext[0], 0);
    run(10);   // the closes of the described files
}

/* ---- writing ------------------------------------------------------------------------ */

TEST_F(Dff, RawWritesMoveThePositionAndControlsJumpToTheEnds)
{
    Recorder r;
    DFF_FILE *f = create("raw.dat", kData, r);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> data(350);
    // Bytes step by 7 and wrap at 256, so a piece of the file that landed at the wrong offset
    // would differ from the expected data.
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7);
    ASSERT_EQ(DFF_WRITE_TC_SAMPLES(f, data.data(), 100, 0, nullptr, 0, nullptr), 1);
    // A data object is written without a copy; the caller may let go at once.
    MEM_OBJ *obj = MEM_OBJ_NEW(nullptr, 200, 0);
    ASSERT_NE(obj, nullptr);
    MEM_OBJ_SET_DATA(obj, data.data() + 100, 200, 0);
    ASSERT_EQ(DFF_WRITE_TC_SAMPLES(f, nullptr, 200, 0, obj, 0, nullptr), 1);
    // The test's reference goes while the write may still be waiting. The bytes themselves belong
    // to data, which has to stay alive until the close below has finished.
    MEM_OBJ_REFCOUNT_DEC(&obj);
    ASSERT_EQ(DFF_WRITE_AUDIO_SAMPLES(f, data.data() + 300, 50, 0, nullptr, 0, nullptr), 1);
    // Channel bits outside the mask: nothing written, success.
    const uint32_t mask = 8;
    // Mask 8 and channel bits 4 share no bit (8 & 4 = 0), so the write after this reports success
    // without moving the position or sending a completion.
    ASSERT_EQ(DFF_SET_PROPERTY(f, DFF_P_AUDIO_MASK, &mask), 1);
    ASSERT_EQ(DFF_WRITE_AUDIO_SAMPLES(f, data.data(), 50, 0, nullptr, 4, nullptr), 1);
    // 100 + 200 + 50 = 350; the masked write would have made it 400. Nothing has been pumped since
    // the writes, so the position counts accepted bytes, not completed ones.
    EXPECT_EQ(f->writePos, 350u);
    EXPECT_EQ(DFF_CONTROL(f, DFF_CTL_TO_DATA_START), 1);
    // Raw data has no header, so its data starts at offset 0.
    EXPECT_EQ(f->writePos, 0u);
    EXPECT_EQ(DFF_CONTROL(f, DFF_CTL_TO_DATA_END), 1);
    EXPECT_EQ(f->writePos, 350u);
    // Three completions for four calls, as the masked write gives none.
    ASSERT_TRUE(pump([&] { return r.count(DFF_EV_WRITTEN) == 3; }));
    close(f, r);
    EXPECT_EQ(bytes("raw.dat"), data);
    EXPECT_EQ(r.count(DFF_EV_BYTES), 3u);
    EXPECT_EQ(r.count(DFF_EV_STARTED), 1u);
    EXPECT_EQ(r.count(DFF_EV_HEADER), 2u);   // due at the first completion and at the close
}

TEST_F(Dff, AFileThatGotNoDataIsDeletedOnlyWhenThisOpenMadeIt)
{
    // existed means the file is made with five bytes before the open; kept and size describe it
    // after the close. Without the append flag an existing file is cut to 0 bytes, yet it stays,
    // because this open did not make it.
    struct Case {
        const char *name;
        bool existed;
        uint32_t flags;
        bool kept;
        size_t size;
    } cases[] = {
        {"new.dat", false, 0, false, 0},
        {"kept.dat", true, DFF_OPEN_F_APPEND, true, 5},
        {"truncated.dat", true, 0, true, 0},
        {"sync.dat", false, DFF_OPEN_F_SYNC, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existed) make(c.name, {1, 2, 3, 4, 5});
        Recorder r;
        DFF_FILE *f = create(c.name, kData, r, c.flags);
        ASSERT_NE(f, nullptr);
        close(f, r, DFF_CLOSE_F_SYNC);
        EXPECT_EQ(exists(c.name), c.kept);
        if (c.kept) {
            EXPECT_EQ(bytes(c.name).size(), c.size);
        }
    }
}

TEST_F(Dff, AppendOpensContinueAtTheEnd)
{
    make("more.dat", {1, 2, 3});
    Recorder r;
    DFF_FILE *f = create("more.dat", kData, r, DFF_OPEN_F_APPEND);
    ASSERT_NE(f, nullptr);
    // The open places the position after the three bytes already there, so the next write lands at
    // offset 3 and leaves them whole.
    EXPECT_EQ(f->writePos, 3u);
    const uint8_t more[2] = {4, 5};
    ASSERT_EQ(DFF_WRITE_TC_SAMPLES(f, more, 2, 0, nullptr, 0, nullptr), 1);
    close(f, r);
    EXPECT_EQ(bytes("more.dat"), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// Closes the file from inside its own hook at the given event.
struct CloseInHook {
    // The events go into an ordinary Recorder, so the tests can use its codes and counts; at names
    // the event that triggers the close.
    Recorder events;
    uint32_t at;
    bool closed = false;
};
int32_t closeInHook(DFF_FILE *file, uint32_t event, uintptr_t a, uint32_t b, uint32_t c, uintptr_t d, int32_t e,
                    uintptr_t f, uintptr_t refcon)
{
    auto *x = reinterpret_cast<CloseInHook *>(refcon);
    // Passes the event on with the inner Recorder as refcon. It is recorded before the close, so
    // the triggering event stands ahead of event 5 in the list.
    record(file, event, a, b, c, d, e, f, reinterpret_cast<uintptr_t>(&x->events));
    if (event == x->at && !x->closed) {
        // Set before the call, so that an event sent from inside DFF_CLOSE cannot start a second
        // close.
        x->closed = true;
        // DFF_CLOSE nulls the pointer it is given the address of, so it works on a local variable
        // here.
        DFF_FILE *variable = file;
        EXPECT_EQ(DFF_CLOSE(&variable, DFF_CLOSE_F_SYNC), 1);
        EXPECT_EQ(variable, nullptr);
    }
    return 1;
}

TEST_F(Dff, AClientMayCloseFromItsOwnHook)
{
    // A written file closed at its write's completion keeps its data; a
    // read whose stream failed is closed at event 2. Either record lives
    // until its hook returns and sends event 5 later.
    CloseInHook writer{{}, DFF_EV_WRITTEN};
    CP_FSSPEC out = spec("closed.dat");
    DFF_FILE *f = DFF_NEW(&out, kData, DFF_OPEN_F_SYNC, closeInHook, reinterpret_cast<uintptr_t>(&writer));
    ASSERT_NE(f, nullptr);
    const uint8_t data[3] = {7, 8, 9};
    // The hook may close the record at this write's completion, so f must not be used after this
    // call.
    ASSERT_EQ(DFF_WRITE_TC_SAMPLES(f, data, 3, 0, nullptr, 0, nullptr), 1);
    ASSERT_TRUE(pump([&] { return writer.events.has(DFF_EV_CLOSED); }));
    // The closed event has to be the last one: nothing may reach the hook after it.
    EXPECT_EQ(writer.events.codes().back(), DFF_EV_CLOSED);
    EXPECT_EQ(bytes("closed.dat"), std::vector<uint8_t>(data, data + 3));

    CloseInHook reader{{}, DFF_EV_FAILED};
    CP_FSSPEC missing = spec("nothing.aif");
    // The returned pointer is only compared with null and not kept, since the hook does the
    // closing. The reader object must live until the closed event below.
    ASSERT_NE(DFF_OPEN(&missing, 0, closeInHook, reinterpret_cast<uintptr_t>(&reader)), nullptr);
    ASSERT_TRUE(pump([&] { return reader.events.has(DFF_EV_CLOSED); }));
    EXPECT_EQ(reader.events.codes(), (std::vector<uint32_t>{10, 10, 2, 5}));
}

/* ---- AIFF writing ------------------------------------------------------------------------ */

struct ProbeCase {
    const char *name;
    uint32_t compression;
    uint16_t channels, bits;
    uint32_t hertz;
    uint32_t bytes;   // sound bytes written, in two writes
};

TEST_F(Dff, AiffHeadersHoldWhatWasWrittenAndReadBackInOtherTools)
{
    // The checks on the raw bytes run with or without the tools; only the reading back by ffprobe
    // and sox depends on them.
    const bool tools = MEDIA_TOOL_PRESENT("ffprobe", "-version") && MEDIA_TOOL_PRESENT("sox", "--version");
    const ProbeCase cases[] = {
        {"twos.aif", CP_FOURCC("twos"), 2, 16, 48000, 19200},
        {"sowt.aif", CP_FOURCC("sowt"), 2, 16, 48000, 19200},
        {"odd.aif", CP_FOURCC("twos"), 1, 8, 8000, 4801},   // odd: the pad byte follows the data
    };
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        DFF_FILE *f = create(c.name, kAiff, r);
        ASSERT_NE(f, nullptr);
        const DATA_DESCRIPTION d = sound(c.compression, c.channels, c.bits, c.hertz);
        // The description fixes the header's size, so dataStart and writePos are read only after
        // it is set.
        ASSERT_EQ(DFF_SET_PROPERTY(f, DFF_P_DESC, &d), 1);
        const bool aifc = c.compression == CP_FOURCC("sowt");
        const uint32_t header = f->dataStart;
        // The AIFC header adds 12 bytes for the FVER chunk and 18 for the compression: a 4-byte
        // code, a length byte and the 13 letters of "little-endian". That makes 84.
        EXPECT_EQ(header, aifc ? 54u + 12 + 18 : DFF_AIFF_HEADER_SIZE);   // "little-endian": n = 13
        EXPECT_EQ(f->writePos, header);
        // Two channels of 16 bits take 4 bytes a frame, so 19200 bytes are 4800 frames.
        const uint32_t frameBytes = c.channels * c.bits / 8;
        std::vector<uint8_t> data(c.bytes);
        // The term i >> 8 shifts the pattern from one 256-byte block to the next, so swapped or
        // repeated blocks would be noticed.
        for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 31 + (i >> 8));
        const uint32_t half = c.bytes / 2;
        // The frame argument is the running total after the write, not the length of the block:
        // 19200 bytes in two halves pass 2400 and then 4800.
        ASSERT_EQ(DFF_WRITE_AUDIO_SAMPLES(f, data.data(), half, half / frameBytes, nullptr, 0, nullptr), 1);
        ASSERT_EQ(DFF_WRITE_AUDIO_SAMPLES(f, data.data() + half, c.bytes - half, c.bytes / frameBytes, nullptr, 0,
                                          nullptr),
                  1);
        ASSERT_TRUE(pump([&] { return r.count(DFF_EV_WRITTEN) == 2 && r.has(DFF_EV_STARTED); }));
        close(f, r);
        // Data completions only: the header's writes give no events 4 or 7.
        EXPECT_EQ(r.count(DFF_EV_WRITTEN), 2u);
        EXPECT_EQ(r.count(DFF_EV_BYTES), 2u);
        EXPECT_EQ(r.count(DFF_EV_STARTED), 1u);
        EXPECT_GE(r.count(DFF_EV_HEADER), 3u);   // at 'DESC', the first completion, the close

        const std::vector<uint8_t> b = bytes(c.name);
        // An odd count of sound bytes gets one pad byte. With 4801 bytes the file has 54 + 4801 +
        // 1 = 4856 bytes and its FORM size is 4848, which is 4801 + 1 + 46.
        const uint32_t pad = c.bytes & 1;
        ASSERT_EQ(b.size(), header + c.bytes + pad);
        EXPECT_EQ(CORE_GET_BE32(b.data() + 4), uint32_t(b.size() - 8));   // = n + 46 (+ E) (+ pad)
        EXPECT_EQ(CORE_GET_BE32(b.data() + 8), aifc ? CP_FOURCC("AIFC") : kAiff);
        if (aifc) {
            EXPECT_EQ(CORE_GET_BE32(b.data() + 12), CP_FOURCC("FVER"));
            EXPECT_EQ(CORE_GET_BE32(b.data() + 20), DFF_AIFF_FVER_STAMP);
            // Byte 54 holds the length of the compression name and its text begins at 55.
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 55), b[54]), "little-endian");
        } else {
            EXPECT_EQ(CORE_GET_BE32(b.data() + 4), c.bytes + pad + 46);
        }
        // COMM follows the 12-byte FORM header directly, or after the 12-byte FVER chunk in AIFC.
        // The frame count stands 10 bytes in, past the tag, the size and the channel count.
        const size_t comm = aifc ? 24 : 12;
        EXPECT_EQ(CORE_GET_BE32(b.data() + comm + 10), c.bytes / frameBytes);
        // The 16 bytes before the sound are the SSND tag, size, offset and block size, so the size
        // is at header - 12. It counts the last two fields (8 bytes) but not the pad byte.
        EXPECT_EQ(CORE_GET_BE32(b.data() + header - 12), c.bytes + 8);   // SSND size
        EXPECT_TRUE(std::equal(data.begin(), data.end(), b.begin() + header));
        if (!tools) continue;
        const std::string path = dir + "/" + c.name;
        const MEDIA_TOOL_RUN probe = MEDIA_TOOL({"ffprobe", "-v", "error", "-show_entries",
                                                 "stream=sample_rate,channels,duration_ts", "-of",
                                                 "default=nw=1", path});
        ASSERT_EQ(probe.status, 0);
        EXPECT_EQ(probe.out, "sample_rate=" + std::to_string(c.hertz) + "\nchannels=" + std::to_string(c.channels) +
                                 "\nduration_ts=" + std::to_string(c.bytes / frameBytes));
        const MEDIA_TOOL_RUN sox = MEDIA_TOOL({"sox", "--i", "-r", path});
        const MEDIA_TOOL_RUN soxc = MEDIA_TOOL({"sox", "--i", "-c", path});
        const MEDIA_TOOL_RUN soxs = MEDIA_TOOL({"sox", "--i", "-s", path});
        EXPECT_EQ(sox.out, std::to_string(c.hertz));
        EXPECT_EQ(soxc.out, std::to_string(c.channels));
        EXPECT_EQ(soxs.out, std::to_string(c.bytes / frameBytes));
    }
    // Skipping comes last, so the byte checks have already run; the result then shows that the
    // tools did not confirm the files.
    if (!tools) GTEST_SKIP() << "ffprobe or sox missing: the files were not read by them";
}

TEST_F(Dff, AiffHeaderIsRewrittenAtTheUpdateInterval)
{
    uint32_t now = 100000;
    // The clock is fixed before the file is created, so that the record's own times and the steps
    // below share one starting point.
    PLAT_TICKS_FIX(1, now);
    Recorder r;
    DFF_FILE *f = create("grow.aif", kAiff, r);
    ASSERT_NE(f, nullptr);
    const uint16_t secs = 10;
    ASSERT_EQ(DFF_SET_PROPERTY(f, DFF_P_UPDATE_SECS, &secs), 1);
    const DATA_DESCRIPTION d = sound(CP_FOURCC("twos"), 2, 16, 48000);
    ASSERT_EQ(DFF_SET_PROPERTY(f, DFF_P_DESC, &d), 1);
    CP_FS_FILE_FINISH_IO(f->stream);   // the first header's event 8 comes before the steps
    const uint8_t block[4000] = {};
    // (seconds after the start report, header writes that this write's completion adds)
    const struct {
        // With an interval of 10 seconds the header is due at 0, 10, 20 and 30; the steps at 9 and
        // 29 lie one second short and must add none.
        uint32_t at;
        size_t headers;
    } steps[] = {{0, 1}, {5, 0}, {9, 0}, {10, 1}, {15, 0}, {20, 1}, {29, 0}, {30, 1}};
    uint32_t frames = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.at);
        // The clock counts 60 ticks to the second: step 10 sets it to 100000 + 600.
        PLAT_TICKS_FIX(1, now + s.at * 60);
        // Counts taken before the write, so that each step is judged by what it adds and not by
        // the totals so far.
        const size_t before = r.count(DFF_EV_HEADER), written = r.count(DFF_EV_WRITTEN);
        frames += 1000;
        // 4000 bytes at 4 bytes a frame are 1000 frames, and the call gets the total so far.
        ASSERT_EQ(DFF_WRITE_AUDIO_SAMPLES(f, block, sizeof block, frames, nullptr, 0, nullptr), 1);
        ASSERT_TRUE(pump([&] { return r.count(DFF_EV_WRITTEN) == written + 1; }));
        // A data completion may start a header write, so that write has to finish and its event be
        // delivered before the counts are compared.
        CP_FS_FILE_FINISH_IO(f->stream);
        run(2);
        EXPECT_EQ(r.count(DFF_EV_HEADER) - before, s.headers);
        // A reader of the growing file sees the frames of the last rewrite.
        if (s.headers) {
            // The frame count of a plain AIFF is at 12 + 10 = 22. At step 10, the fourth write, it
            // reads 4000.
            EXPECT_EQ(CORE_GET_BE32(bytes("grow.aif").data() + 22), frames);
        }
    }
    EXPECT_EQ(r.count(DFF_EV_STARTED), 1u);
    close(f, r);
}

TEST_F(Dff, AiffWritePastThe32BitSizesIsRefused)
{
    Recorder r;
    DFF_FILE *f = create("big.aif", kAiff, r);
    ASSERT_NE(f, nullptr);
    const DATA_DESCRIPTION d = sound(CP_FOURCC("twos"), 2, 16, 48000);
    ASSERT_EQ(DFF_SET_PROPERTY(f, DFF_P_DESC, &d), 1);
    const uint8_t block[100] = {};
    // A 32-bit FORM size must hold the sound bytes, the pad and 46. After this write it is
    // 0xFFFFFFFE. One more byte would bring a pad byte with it and reach 0x100000000, which does
    // not fit. Moving the position avoids writing 4 GB.
    f->writePos = f->dataStart + 0xFFFFFFFEull - 46 - 100;   // the last 100 bytes that fit (pad included)
    EXPECT_EQ(DFF_WRITE_AUDIO_SAMPLES(f, block, 100, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(f->writeError, 0);
    // The refusal both returns 0 and sets writeError on the record, and it files a message for the
    // user.
    EXPECT_EQ(DFF_WRITE_AUDIO_SAMPLES(f, block, 1, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(f->writeError, 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("File Write Error"), std::string::npos);
    close(f, r, DFF_CLOSE_F_ABANDON);
}

/* ---- AIFF reading ---------------------------------------------------------------------------- */

TEST_F(Dff, AiffChunkWalkAndItsRateAndDurationRules)
{
    // The durations in the table are counted at 25 frames a second, so the format is set before a
    // file is described.
    SMPTE_SET_FORMAT(SMPTE_F_25);
    // 24 bytes in all, the first 8 being the offset and block size fields; the dataSize expected
    // below is the whole 24.
    const std::vector<uint8_t> ssnd(16 + 8, 0);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t described;
        // 0xAC440000 is 44100 in 16.16. The file whose rate is zero is expected to read as this
        // value too.
        uint32_t rate;          // 16.16
        // 441000 samples at 44100 Hz last 10 seconds, 250 frames. For 25 samples at 10 Hz, 2
        // seconds give 50 frames and the other 5 samples 5 * 25 / 10 = 12.5, cut to 12, so 62. A
        // 100-sample file at 8000 Hz is shorter than one frame and gives 0.
        uint32_t frames;        // duration in frames of 25 fps
        // The runaway file expects 0 because its SSND stands behind the bad chunk and is not
        // reached. That chunk's size, 0xFFFFFFF8, plus its 8-byte header is exactly 2^32, which
        // 32-bit arithmetic would wrap to 0.
        uint64_t dataSize;
        // 96000 Hz is beyond the 65535 that 16.16 can hold, so that file is refused with a message
        // instead of being given a wrong rate.
        const char *message;    // expected in the filed messages, or null
    } cases[] = {
        {"ten.aif", AiffBuilder().comm(2, 441000, 16, ex80(44100).data()).chunk("SSND", ssnd).bytes(), 1,
         0xAC440000u, 250, 24, nullptr},
        {"anno.aif",
         AiffBuilder().comm(1, 100, 16, ex80(8000).data()).chunk("ANNO", {'h', 'e', 'l', 'l', 'o'}).chunk("SSND", ssnd).bytes(),
         1, 8000u << 16, 0, 24, nullptr},
        {"fraction.aif", AiffBuilder().comm(1, 0, 16, ex80(22050.5).data()).chunk("SSND", ssnd).bytes(), 1,
         (22050u << 16) | 0x8000, 0, 24, nullptr},
        {"zero.aif", AiffBuilder().comm(1, 0, 16, std::vector<uint8_t>(10, 0).data()).chunk("SSND", ssnd).bytes(),
         1, 0xAC440000u, 0, 24, nullptr},
        // A rate below the frame rate: 2 whole seconds (50 frames) and 5 of 10 samples of a second.
        {"slow.aif", AiffBuilder().comm(1, 25, 16, ex80(10).data()).chunk("SSND", ssnd).bytes(), 1, 10u << 16, 62,
         24, nullptr},
        // A size that points past the end ends the walk; COMM was read before it.
        {"runaway.aif",
         AiffBuilder().comm(1, 8, 16, ex80(8000).data()).chunk("JUNK", {}, 0xFFFFFFF8).chunk("SSND", ssnd).bytes(), 1,
         8000u << 16, 0, 0, nullptr},
        {"hires.aif", AiffBuilder().comm(2, 96000, 24, ex80Big(96000).data()).chunk("SSND", ssnd).bytes(), 0, 0, 0,
         0, "does not fit"},
        {"notaiff.aif", [] { AiffBuilder b; b.formType = CP_FOURCC("XYZW"); return b.comm(1, 1, 8, ex80(8000).data()).bytes(); }(),
         0, 0, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CP_FSSPEC s = make(c.name, c.bytes);
        // Starts zeroed, since the refused files expect a rate and data size of 0.
        DATA_DESCRIPTION d{};
        EXPECT_EQ(DFF_DESCRIBE(&s, 0, &d), c.described);
        EXPECT_EQ(d.sampleRate, c.rate);
        EXPECT_EQ(d.dataSize, c.dataSize);
        if (c.described) {
            EXPECT_EQ(d.dataType, CP_FOURCC("radi"));
            EXPECT_EQ(d.baseKind, CP_FOURCC("ears"));
            EXPECT_EQ(d.subType, kAiff);
            EXPECT_EQ(CPD_TO_FRAMES(&d.duration), c.frames);
        }
        const std::string filed = TEST_FILED_MESSAGES();
        if (c.message) {
            EXPECT_NE(filed.find(c.message), std::string::npos) << filed;
        }
        run(5);
    }
}

TEST_F(Dff, RatesSurviveTheExtendedFormBothWays)
{
    // These are 44100, 48000, 22050.5, 8000 and 1 Hz, and the largest 16.16 value, just under
    // 65536.
    for (uint32_t rate : {0xAC440000u, 0xBB800000u, 0x56228000u, 0x1F400000u, 0x00010000u, 0xFFFFFFFFu}) {
        uint8_t e[10];
        _DFF_AIFF_FIXED_TO_EX80(rate, e);
        EXPECT_EQ(_DFF_AIFF_HEADER_TO_PROPS_EX80TOFixed(e), rate) << std::hex << rate;
        // Dividing by 65536 only changes a double's exponent, so the expected number is exact.
        EXPECT_DOUBLE_EQ(_DFF_AIFF_EX80_TO_DOUBLE(e), rate / 65536.0);
    }
    // Infinity, NaN and negative numbers read as the default rate.
    const uint8_t inf[10] = {0x7F, 0xFF, 0x80};
    const uint8_t negative[10] = {0xC0, 0x0E, 0xAC, 0x44};
    EXPECT_EQ(_DFF_AIFF_HEADER_TO_PROPS_EX80TOFixed(inf), 0xAC440000u);
    EXPECT_EQ(_DFF_AIFF_HEADER_TO_PROPS_EX80TOFixed(negative), 0xAC440000u);
    // Finite, but past a double's range (found by the fuzz target).
    const uint8_t huge[10] = {0x7F, 0xFE, 0xFF, 0xFF, 0x67, 0x58, 0xFE, 0x7F, 0, 0};
    EXPECT_TRUE(std::isinf(_DFF_AIFF_EX80_TO_DOUBLE(huge)));
    EXPECT_EQ(_DFF_AIFF_HEADER_TO_PROPS_EX80TOFixed(huge), 0xAC440000u);
}

/* ---- properties, deferred callbacks, formats not built ----------------------------------------- */

TEST_F(Dff, PropertiesAndDeferredEventsFindTheRecordByItsCookie)
{
    CP_FSSPEC s = spec("none");
    Recorder r;
    DFF_FILE *f = DFF_NEW(&s, 0, 0, record, reinterpret_cast<uintptr_t>(&r));   // format 0 opens nothing
    ASSERT_NE(f, nullptr);
    const uint16_t mode = 5;
    EXPECT_EQ(DFF_SET_PROPERTY(f, DFF_P_TIME_MODE, &mode), 0);   // stored all the same
    EXPECT_EQ(f->timeMode, 5u);
    // The property is read as two 32-bit words, the high one first: {1, 2} becomes 0x100000002.
    const uint32_t maxd[2] = {1, 2};
    EXPECT_EQ(DFF_SET_PROPERTY(f, DFF_P_MAX_DURATION, maxd), 0);
    EXPECT_EQ(f->maxDuration, 0x100000002ull);
    CPT tc{};
    tc.frames = 7;
    EXPECT_EQ(DFF_SET_PROPERTY(f, DFF_P_START_TC, &tc), 1);
    CPT back{};
    EXPECT_EQ(DFF_GET_PROPERTY(f, DFF_P_START_TC, &back), 1);
    EXPECT_EQ(back.frames, 7);
    EXPECT_EQ(DFF_GET_PROPERTY(f, DFF_P_PREROLL, &back), 0);

    // Copied while the record is alive. Deferred callbacks carry this number instead of the
    // pointer, so one that runs after the record is gone finds nothing rather than freed memory; f
    // is not used again once the close has run.
    const uintptr_t cookie = f->cookie;
    ASSERT_EQ(CP_ASYNC_NEW_DEFERRED_CALLBACK(0, cookie, 0, 0, 0, _DFF_NEW_DEFERRED_OPEN), 1);
    EXPECT_EQ(r.codes(), std::vector<uint32_t>{DFF_EV_MADE});   // never inside the call that asks for it
    ASSERT_TRUE(pump([&] { return r.has(DFF_EV_OPEN); }));
    ASSERT_EQ(CP_ASYNC_NEW_DEFERRED_CALLBACK(0, cookie, 0, 0, 0, _DFF_CLOSE_DEFERRED_CLOSE), 1);
    // Asked for before the engine runs again, so it is already waiting when the close releases the
    // record.
    ASSERT_EQ(CP_ASYNC_NEW_DEFERRED_CALLBACK(0, cookie, 0, 0, 0, _DFF_NEW_DEFERRED_OPEN), 1);
    run(10);
    // The second finds no record: released with its cookie by the first.
    EXPECT_EQ(r.codes(), (std::vector<uint32_t>{DFF_EV_MADE, DFF_EV_OPEN, DFF_EV_CLOSED}));
}

TEST_F(Dff, WritersNotBuiltRefuseWithAMessage)
{
    // AVI files are read only.
    Recorder avi;
    DFF_FILE *f = create("v.avi", CP_FOURCC("mavi"), avi);
    ASSERT_NE(f, nullptr);
    const uint8_t frame[16] = {};
    // Opening an AVI for writing succeeds and creates the stream; only the write is refused, with
    // 0 and a message that names the file.
    EXPECT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, 0, 1, frame, sizeof frame, nullptr, nullptr), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("AVI files are not written [-1] - v.avi"), std::string::npos);
    close(f, avi);
    // As no data was written, the close deletes the file this open had made.
    EXPECT_FALSE(exists("v.avi"));
}
}   // namespace
