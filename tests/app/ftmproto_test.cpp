// The file transfer manager's messages against python3's struct codec
// written from their layouts (tests/app/ftm_codec.py): both byte orders,
// byte for byte; and messages a peer can get wrong, refused.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "app/ftmproto.h"
#include "support/support.h"

namespace {

// Holds one message as a code and its bytes in both byte orders, as unhex and codecSamples build
// it from the output of a python script. The first test converts each sample from one order to the
// other and back, and the second reads accepted big-endian samples through the message records.
// The last test needs no samples: it starts from FTM_MSG_INIT, breaks one rule at a time and
// expects FTM_MSG_ACCEPT to refuse the message.
struct Sample {
    uint32_t code;
    std::vector<uint8_t> le, be;
};

// Takes two hex digits per byte, so "0aff" gives {10, 255}. A leftover odd digit is dropped by the
// division, and std::stoi throws where a pair does not start with a hex digit.
std::vector<uint8_t> unhex(const std::string &h)
{
    std::vector<uint8_t> out(h.size() / 2);
    for (size_t i = 0; i < out.size(); i++) out[i] = uint8_t(std::stoi(h.substr(2 * i, 2), nullptr, 16));
    return out;
}

// Reads the script's whole output before parsing, because a read may end in the middle of a line.
// Each line is one JSON object with code, le and be. Only text that ends in a newline is parsed,
// and the list is empty when popen fails.
std::vector<Sample> codecSamples()
{
    std::vector<Sample> out;
    FILE *f = popen("python3 '" TEST_DATA_DIR "/../app/ftm_codec.py'", "r");
    if (!f) return out;
    std::string text;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    pclose(f);
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        const auto j = nlohmann::json::parse(text.substr(at, nl - at));
        out.push_back({j["code"].get<uint32_t>(), unhex(j["le"]), unhex(j["be"])});
    }
    return out;
}

// Gives npos for equal vectors. When one is the start of the other, the result is the shorter
// length: {1, 2} against {1, 2, 3} gives 2.
size_t firstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? std::string::npos : n;
}

}   // namespace

TEST(FtmProto, BothByteOrdersMatchTheStructCodec)
{
    static_assert(std::endian::native == std::endian::little, "the samples' native order is little-endian");
    const std::vector<Sample> samples = codecSamples();
    // The count also catches a script that printed nothing, since the loop below would pass over
    // an empty list without a check.
    ASSERT_EQ(samples.size(), 18u) << "every message with data";
    for (const Sample &s : samples) {
        const FTM_MSG_LAYOUT *l = FTM_MSG_LAYOUT_OF(s.code);
        ASSERT_NE(l, nullptr) << std::hex << s.code;
        SCOPED_TRACE(l->name);
        ASSERT_EQ(s.le.size(), l->size);
        // A big-endian sender's bytes are ours converted ...
        std::vector<uint8_t> m = s.le;
        // The conversion happens in place, so it works on the copy m and leaves the sample as the
        // expected value.
        FTM_MSG_SWIXEL(s.code, m.data(), uint32_t(m.size()));
        EXPECT_EQ(firstDifference(m, s.be), std::string::npos) << "sending, first difference at byte";
        // ... and received (marker read as 256) they become ours again.
        m = s.be;
        // A 16-bit marker of 1 sent big-endian is the bytes 0, 1, which read here as 256.
        // Accepting also converts in place, which is why m can be compared with s.le afterwards.
        ASSERT_EQ(FTM_MSG_ACCEPT(s.code, m.data(), uint32_t(m.size())), 1) << TEST_FILED_MESSAGES();
        EXPECT_EQ(firstDifference(m, s.le), std::string::npos) << "receiving, first difference at byte";
        // In our own order (marker 1) nothing changes.
        m = s.le;
        ASSERT_EQ(FTM_MSG_ACCEPT(s.code, m.data(), uint32_t(m.size())), 1);
        EXPECT_EQ(m, s.le);
    }
}

TEST(FtmProto, FieldsReadWhereTheLayoutPutsThem)
{
    // A few values of the samples seen through the records, after the
    // big-endian bytes were accepted.
    for (const Sample &s : codecSamples()) {
        std::vector<uint8_t> m = s.be;
        ASSERT_EQ(FTM_MSG_ACCEPT(s.code, m.data(), uint32_t(m.size())), 1);
        if (s.code == FTM_REQUEST_TRANSFER) {
            FTM_MSG_REQUEST_TRANSFER r;
            memcpy(&r, m.data(), sizeof r);
            // Packed fields may lie at unaligned places and EXPECT_EQ takes its arguments by
            // reference, so the values go through locals.
            const uint32_t priority = r.priority, flags = r.flags;
            EXPECT_EQ(priority, 10000u);
            EXPECT_EQ(flags, FTM_FLAG_DELETE | FTM_FLAG_NO_SUB_TRANSFER);
            EXPECT_STREQ(r.dest, "[v=Media][f=b.mov]");
            CLS_ADR a;
            memcpy(&a, r.destAgent.adr, sizeof a);
            EXPECT_EQ(a.port, 3900);
            EXPECT_EQ(a.kind, CLS_ADR_KIND_TCPIP);
            // The highest and lowest bits are both set, so a value left unconverted would read
            // 0x01000080 and fail.
            EXPECT_EQ(a.ip[1], 0x80000001u);
        } else if (s.code == FTM_REQUEST_FILE_BLOCK) {
            FTM_MSG_FILE_BLOCK b;
            memcpy(&b, m.data(), sizeof b);
            const uint64_t offset = b.offset;
            const uint32_t length = b.length, state = b.state;
            // The offset is above 4 GiB, so a conversion that swapped the two 32-bit halves
            // separately, without exchanging them, would give 0x000F000000000001.
            EXPECT_EQ(offset, 0x00000001000F0000u);
            EXPECT_EQ(length, FTM_BLOCK_DATA_MAX);
            EXPECT_EQ(state, uint32_t(FTM_BLOCK_READ)) << "never converted";
            EXPECT_EQ(b.data[1], 10) << "file data never converted";
        } else if (s.code == FTM_REQUEST_OPEN_FILE) {
            FTM_MSG_REQUEST_OPEN_FILE o;
            memcpy(&o, m.data(), sizeof o);
            const uint64_t size = o.size;
            const uint32_t ip = o.ip;
            EXPECT_EQ(size, 0x0000000180000002u);
            EXPECT_EQ(ip, 0xC0A80102u);
        }
    }
}

TEST(FtmProto, HostileMessagesAreRefused)
{
    // The size is what FTM_MSG_ACCEPT is told, which may differ from the message's real size;
    // spoil then changes a freshly initialized message.
    struct Case {
        const char *what;
        uint32_t code;
        uint32_t size;
        std::function<void(uint8_t *)> spoil;
    };
    // Most limits are missed by one. The refusal text's length byte is at 13, so 67 characters
    // would end at 14 + 67 = 81 in an 80-byte message. The marker bytes 2, 2 read as 514 in either
    // order.
    const Case cases[] = {
        {"unknown code", FTM_CODE(0x86), 4, [](uint8_t *) {}},
        {"one byte short", FTM_REQUEST_AGENT_INFO, 71, [](uint8_t *) {}},
        {"one byte long", FTM_REPLY_OBJECT_PATH, 25, [](uint8_t *) {}},
        {"order marker neither 1 nor 256", FTM_REPLY_OBJECT_PATH, 24, [](uint8_t *p) { p[0] = 2; p[1] = 2; }},
        {"name's length past its slot", FTM_REQUEST_AGENT_INFO, 72, [](uint8_t *p) { p[4] = 64; }},
        {"URL without its end", FTM_REQUEST_OBJECT_PATH, 1012, [](uint8_t *p) { memset(p + 512, 'a', 500); }},
        {"agent's host name past its slot", FTM_REQUEST_TRANSFER, 1548, [](uint8_t *p) { p[1028 + 64 + 108] = 200; }},
        {"refusal text past its slot", FTM_REPLY_TRANSFER, 80, [](uint8_t *p) { p[13] = 67; }},
        {"block data length one over", FTM_REQUEST_FILE_BLOCK, FTM_BLOCK_SIZE,
         [](uint8_t *p) { uint32_t n = FTM_BLOCK_DATA_MAX + 1; memcpy(p + 32, &n, 4); }},
        {"swapped block data length over", FTM_REQUEST_FILE_BLOCK_LOCAL, FTM_BLOCK_SIZE,
         [](uint8_t *p) { p[8] = 0; p[9] = 1; p[32] = 0xFF; p[33] = 0xFF; p[34] = 0xFF; p[35] = 0xFF; }},
        {"tail longer than 1024", FTM_REPLY_OPEN_FILE, 1104, [](uint8_t *p) {
             // A file size of 5000 leaves the 1024 limit as the only one that a tail of 1025
             // breaks.
             uint64_t e = 5000; uint16_t t = 1025; memcpy(p + 68, &e, 8); memcpy(p + 76, &t, 2); }},
        {"tail longer than the file", FTM_REPLY_OPEN_FILE, 1104, [](uint8_t *p) {
             // Here 11 is far below 1024 and only exceeds the file's own 10 bytes.
             uint64_t e = 10; uint16_t t = 11; memcpy(p + 68, &e, 8); memcpy(p + 76, &t, 2); }},
        {"file done with data", FTM_FILE_DONE, 4, [](uint8_t *) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The spare bytes leave room to initialize a whole message where a case claims less, such
        // as 71 bytes of a 72-byte one.
        std::vector<uint8_t> m(c.size + 16);
        FTM_MSG_INIT(c.code, m.data());
        c.spoil(m.data());
        EXPECT_EQ(FTM_MSG_ACCEPT(c.code, m.data(), c.size), 0);
        EXPECT_NE(TEST_FILED_MESSAGES().find("[FTM] Message refused"), std::string::npos);
    }
    // At the limits they pass.
    std::vector<uint8_t> m(FTM_BLOCK_SIZE);
    FTM_MSG_INIT(FTM_REQUEST_FILE_BLOCK, m.data());
    // Same field at offset 32 as in the refused case, now with exactly the largest length.
    const uint32_t n = FTM_BLOCK_DATA_MAX;
    memcpy(m.data() + 32, &n, 4);
    EXPECT_EQ(FTM_MSG_ACCEPT(FTM_REQUEST_FILE_BLOCK, m.data(), FTM_BLOCK_SIZE), 1);
    // This message has no data, so null with size 0 is its valid form, while 4 bytes were refused
    // above.
    EXPECT_EQ(FTM_MSG_ACCEPT(FTM_FILE_DONE, nullptr, 0), 1);
    FTM_MSG_INIT(FTM_REQUEST_AGENT_INFO, m.data());
    // One less than the refused 64, so this is the longest name the slot takes.
    m[4] = 63;
    EXPECT_EQ(FTM_MSG_ACCEPT(FTM_REQUEST_AGENT_INFO, m.data(), 72), 1);
    TEST_FILED_MESSAGES();
}
