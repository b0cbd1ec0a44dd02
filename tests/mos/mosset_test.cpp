// The newsroom driver's settings and NCS list: defaults without files, the
// stored bytes read by python's struct module, a list file of the wrong
// size, and the list's add and remove.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/prefs.h"
#include "mos/mos_driver.h"

namespace {

struct MosSettingsFiles : ::testing::Test {
    MosDriverWorld world;
    void SetUp() override
    {
        world.enter();
        ASSERT_TRUE(world.start());
    }
    void TearDown() override { world.leave(); }

    void restart()
    {
        MOS_KILL();
        ASSERT_TRUE(world.start());
    }
};

TEST_F(MosSettingsFiles, DefaultsWithoutFiles)
{
    const MOS_SETTINGS &s = gMOS->settings;
    EXPECT_EQ(s.lower.tcpPort, 10540);
    EXPECT_EQ(s.upper.tcpPort, 10541);
    EXPECT_EQ(s.lower.tcpPipes, 10);
    EXPECT_EQ(s.upper.tcpPipes, 10);
    EXPECT_EQ(s.lower.transports, MOS_TRANSPORT_TCP);
    EXPECT_EQ(s.ncsCount, 0);
    EXPECT_EQ(gMOS->ncs, nullptr);
    EXPECT_EQ(STR_TEXT(s.logFile.name), "MOS log file.txt");
    EXPECT_EQ(s.heartbeatInterval, 15u);
    EXPECT_EQ(s.replyTimeout, 30u);
    EXPECT_EQ(s.heartbeatsOn, 1);
    EXPECT_EQ(s.newLogPeriod, 1);
    EXPECT_EQ(STR_TEXT(s.replacement), "-");
    EXPECT_EQ(STR_TEXT(_MOS_PREFS_GET_FIRST_NCS_ID()), "");
}

// Saved, the record reads back in another reader exactly at its offsets,
// big-endian, and the list pointer's slot is 0.
TEST_F(MosSettingsFiles, StoredBytesAndListRoundTrip)
{
    MOS_SETTINGS &s = gMOS->settings;
    snprintf(s.mosID, sizeof s.mosID, "keld.mos");
    s.replyTimeout = 0x01020304;
    s.upper.tcpPort = 12001;
    s.newLogPeriod = 6;
    s.utc = 1;
    s.replacement[0] = 0;   // emptied in the panel: saved as "-"
    ASSERT_EQ(_MOS_PREFS_NCS_LIST_ITEM_ADD(gMOS, mosText("NCS-A").data()), 1);
    ASSERT_EQ(_MOS_PREFS_NCS_LIST_ITEM_ADD(gMOS, mosText("NCS-B").data()), 1);
    gMOS->ncs[1].upper.port = 12345;
    ASSERT_EQ(MOS_PREFS_SAVE(), 1);

    const std::string script =
        "import os,struct,sys\n"
        "p=[os.path.join(r,'MOS Settings') for r,d,f in os.walk(sys.argv[1]) if 'MOS Settings' in f][0]\n"
        "b=open(p,'rb').read()\n"
        "l=open(os.path.join(os.path.dirname(p),'MOS NCS List'),'rb').read()\n"
        "mid=b[0:132].split(b'\\0')[0].decode()\n"
        "v=[len(b),mid,struct.unpack_from('>I',b,132)[0],struct.unpack_from('>H',b,132+106)[0],\n"
        "   struct.unpack_from('>H',b,132+108)[0],struct.unpack_from('>H',b,444+108)[0],\n"
        "   struct.unpack_from('>H',b,758)[0],struct.unpack_from('>I',b,760)[0],struct.unpack_from('>I',b,764)[0],\n"
        "   b[768],b[769],b[771],b[772+6:772+6+b[772+6]+1][1:].decode(),struct.unpack_from('>H',b,1300)[0],\n"
        "   b[1304],chr(b[1305]),b[1308],struct.unpack_from('>I',b,1312)[0],len(l),\n"
        "   l[1:1+l[0]].decode(),struct.unpack_from('>H',l,1044+588+172)[0],struct.unpack_from('>H',l,132+454)[0]]\n"
        "print(' '.join(str(x) for x in v))\n";
    EXPECT_EQ(mosRunPython(script, world.home),
              "1316 keld.mos 2 10 10540 12001 2 16909060 15 1 1 1 MOS log file.txt 6 1 - 1 0 2088 NCS-A 12345 2\n");

    // Read back into a fresh driver, both records turned to host order.
    restart();
    EXPECT_STREQ(gMOS->settings.mosID, "keld.mos");
    EXPECT_EQ(gMOS->settings.replyTimeout, 0x01020304u);
    EXPECT_EQ(gMOS->settings.upper.tcpPort, 12001);
    ASSERT_EQ(gMOS->settings.ncsCount, 2);
    EXPECT_EQ(STR_TEXT(_MOS_PREFS_GET_FIRST_NCS_ID()), "NCS-A");
    EXPECT_EQ(gMOS->ncs[1].upper.port, 12345);
    EXPECT_EQ(gMOS->ncs[1].lower.port, 10540);
    EXPECT_EQ(gMOS->ncs[1].upper.kind, MOS_TRANSPORT_TCP);

    _MOS_PREFS_NCS_LIST_ITEM_REMOVE(gMOS, 5);   // past the end: ignored
    _MOS_PREFS_NCS_LIST_ITEM_REMOVE(gMOS, 0);
    ASSERT_EQ(gMOS->settings.ncsCount, 1);
    EXPECT_EQ(STR_TEXT(_MOS_PREFS_GET_FIRST_NCS_ID()), "NCS-B");
}

TEST_F(MosSettingsFiles, ListOfTheWrongSizeIsDropped)
{
    ASSERT_EQ(_MOS_PREFS_NCS_LIST_ITEM_ADD(gMOS, mosText("NCS-A").data()), 1);
    ASSERT_EQ(MOS_PREFS_SAVE(), 1);
    // The settings now count two entries, the list file holds one.
    gMOS->settings.ncsCount = 2;
    MOS_SETTINGS stored = gMOS->settings;
    _MOS_PREFS_SWIXEL(&stored);
    ASSERT_EQ(FT_PREFS_WRITE(&stored, sizeof stored, reinterpret_cast<const uint8_t *>("\x0cMOS Settings"), nullptr,
                             0, nullptr),
              1);
    gMOS->settings.ncsCount = 1;
    restart();
    EXPECT_EQ(gMOS->settings.ncsCount, 0);
    EXPECT_EQ(gMOS->ncs, nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("NCS list does not match"), std::string::npos);
}

}   // namespace
