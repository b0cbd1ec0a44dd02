// objrec_test.cpp -- the object service's records on the wire, checked by
// an independent decoder (prem_records.py, python3 struct) and read back.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "core/strings.h"
#include "support/support.h"
#include "xmli/objrec.h"

namespace {

// Turns a host-order record into wire bytes at the end of the buffer. R is deduced from both the
// record and its converter, so pairing a record with another type's converter does not compile.
template <class R> void append(std::vector<uint8_t> &out, R r, void (*swixel)(R *))
{
    // r is a copy, so the swap leaves the caller's record in host order; the read-back at the end
    // of the test compares against that untouched original.
    swixel(&r);
    const auto *p = reinterpret_cast<const uint8_t *>(&r);
    // The whole struct goes out, padding included, so records follow each other at exact sizeof
    // steps.
    out.insert(out.end(), p, p + sizeof r);
}

// Runs the python decoder on the file and returns what it printed, one name=value per line.
// Standard output is sent to a file instead of a pipe, so the child cannot block on a full pipe
// while the parent waits for it.
std::string runDecoder(const std::string &file)
{
    const std::string dir = TEST_TEMP_DIR("premrec");
    const std::string outPath = dir + "/out.txt";
    // Truncating matters if the file already exists: the tail of a longer earlier output would
    // otherwise be read as part of this one.
    const int fd = open(outPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    TEST_SPAWN_IO io;
    io.out = fd;
    const int pid = TEST_SPAWN({"python3", KELD_SOURCE_DIR "/tests/xmli/prem_records.py", file}, io);
    // The parent's copy of the descriptor is no longer needed once the child has been started.
    close(fd);
    // Starting from -1 makes a failed spawn fail the check below too, since waitpid is then
    // skipped and status is never written.
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0) << "the decoder failed";
    // Read only after waitpid, when the child has ended and its output is complete.
    const std::vector<uint8_t> b = TEST_READ_FILE(outPath);
    return std::string(b.begin(), b.end());
}

}  // namespace

// Values with top bits set and distinct bytes catch half-swapped and
// misplaced fields; the decoder also insists every gap is zero.
TEST(PremRecords, WireBytesMatchAnIndependentDecoderAndReadBack)
{
    // The empty braces zero every field that is not assigned below; without them leftover stack
    // bytes would reach the wire.
    KELD_PREM_HEADER h{};
    h.commandRef = 0x80010203u;
    h.event = 1;

    KELD_PREM_OBJECT o{};
    o.type = KELD_PREM_T_CLIP;
    o.parentType = KELD_PREM_T_RUNDOWN;
    o.id = 0x90A0B0C0u;
    STR_C2P("EXT-1", o.key);
    o.keyedOnly = 1;
    STR_C2P("Clip A", o.name);
    STR_C2P("N42", o.clipNumber);
    // Expected back as tc=01020304, days=32773 (0x8005) and count=2164392708 (0x81020304), so each
    // part of the duration is checked separately.
    o.duration = CPD{1, 2, 3, 4, 0x8005, {}, 0x81020304u};
    o.maxDuration = CPD{5, 6, 7, 8, 9, {}, 0x7F000001u};
    o.flags = 0x80000004u;
    o.flagMask = 4;
    o.trimIn = 0xA1000010u;
    o.trimOut = 0xA2000020u;
    o.date = CPT{10, 11, 12, 13, 0x01020304};
    o.kind = 0x8102;
    o.binType = CP_FOURCC("bin1");
    o.parentBin = 0xB0000001u;
    o.project = 0xB0000002u;
    o.binValue = 0xB0000003u;

    KELD_PREM_PROPERTY p{};
    p.id = 0xC0000001u;
    p.type = KELD_PREM_T_PROJECT;
    p.propId = KELD_PREM_PROP_MEDIA;
    STR_C2P("Media Type", p.name);
    p.flavor = KELD_PREM_FLAV_NUMBER;
    p.size = 0x80000004u;

    KELD_PREM_LINK l{};
    l.itemType = KELD_PREM_T_CLIP;
    l.containerType = KELD_PREM_T_BIN;
    l.itemId = 0xD0000001u;
    l.containerId = 0xD0000002u;
    l.position = 0x80000003u;
    l.itemRef = 0xD0000004u;
    l.binFlag = 0xFE;
    STR_C2P("slug", l.slug);
    l.channel = 'B';

    KELD_PREM_EVENT_STATUS e{};
    STR_C2P("RD", e.rundownKey);
    STR_C2P("ST", e.storyKey);
    STR_C2P("IT", e.itemKey);
    e.item = 0x80000007u;
    e.status = 0x8003;
    e.channel = 'A';

    KELD_PREM_OPEN_REC op{};
    op.status = 0x8005;
    STR_C2P("Playout", op.name);

    KELD_PREM_SERVER s{};
    STR_C2P("Server", s.name);
    s.remote = 1;
    // The initialiser runs before the address fields are set, so it cannot overwrite them.
    CLS_ADR_INIT(&s.address);
    s.address.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", s.address.host);
    s.address.port = -2;

    // The order of these appends is the file's layout, and the readBack calls below must follow
    // it.
    std::vector<uint8_t> wire;
    append(wire, h, KELD_PREM_HEADER_SWIXEL);
    append(wire, o, KELD_PREM_OBJECT_SWIXEL);
    append(wire, p, KELD_PREM_PROPERTY_SWIXEL);
    append(wire, l, KELD_PREM_LINK_SWIXEL);
    append(wire, e, KELD_PREM_EVENT_STATUS_SWIXEL);
    append(wire, op, KELD_PREM_OPEN_SWIXEL);
    append(wire, s, KELD_PREM_SERVER_SWIXEL);
    const std::string file = TEST_TEMP_DIR("premwire") + "/records.bin";
    TEST_WRITE_FILE(file, wire);

    const std::string got = runDecoder(file);
    const char *want[] = {
        "header.ref=2147549699", "header.event=1",
        "object.type=clip", "object.parent=plst", "object.id=2426450112", "object.key=EXT-1", "object.keyed=1",
        "object.name=Clip A", "object.number=N42", "object.dur.tc=01020304", "object.dur.days=32773",
        "object.dur.count=2164392708", "object.max.tc=05060708", "object.max.days=9",
        "object.max.count=2130706433", "object.flags=2147483652", "object.mask=4", "object.in=2701131792",
        "object.out=2717909024", "object.date.tc=0a0b0c0d", "object.date.day=16909060", "object.kind=33026",
        "object.bintype=bin1", "object.parentbin=2952790017", "object.project=2952790018",
        "object.value=2952790019",
        "property.id=3221225473", "property.type=proj", "property.prop=MATE", "property.name=Media Type",
        "property.flavor=UL  ", "property.size=2147483652",
        "link.item=clip", "link.container=pbin", "link.itemid=3489660929", "link.containerid=3489660930",
        "link.position=2147483651", "link.ref=3489660932", "link.flag=254", "link.slug=slug", "link.channel=66",
        "status.rundown=RD", "status.story=ST", "status.itemkey=IT", "status.item=2147483655",
        "status.status=32771", "status.channel=65",
        "open.status=32773", "open.name=Playout",
        "server.name=Server", "server.remote=1", "server.address=127.0.0.1:-2",
        "size=2016",
    };
    // The added newline makes each value match to its end: object.mask=4 is not satisfied by a
    // line reading object.mask=42. The order of the lines is not checked.
    for (const char *w : want) EXPECT_NE(got.find(std::string(w) + "\n"), std::string::npos) << w << "\n" << got;

    // Read back: each converter is its own inverse on the same bytes.
    size_t at = 0;
    // Copies the next record out of the wire bytes, converts it to host order and compares it
    // bytewise with the original, padding included.
    auto readBack = [&](auto rec, auto swixel) {
        decltype(rec) back;
        std::memcpy(&back, wire.data() + at, sizeof back);
        swixel(&back);
        // Advances even when the comparison fails, so later records are still read from their own
        // offsets; the message subtracts the size again to name where this record began.
        at += sizeof back;
        EXPECT_EQ(std::memcmp(&back, &rec, sizeof back), 0) << "record at " << at - sizeof back;
    };
    readBack(h, KELD_PREM_HEADER_SWIXEL);
    readBack(o, KELD_PREM_OBJECT_SWIXEL);
    readBack(p, KELD_PREM_PROPERTY_SWIXEL);
    readBack(l, KELD_PREM_LINK_SWIXEL);
    readBack(e, KELD_PREM_EVENT_STATUS_SWIXEL);
    readBack(op, KELD_PREM_OPEN_SWIXEL);
    readBack(s, KELD_PREM_SERVER_SWIXEL);
}
