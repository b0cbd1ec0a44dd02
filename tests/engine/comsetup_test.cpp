// "COM Setup": its defaults and its bytes as a python struct reading of the
// record's table sees them, a short file read over the defaults, and the
// getters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "com_fixture.h"
#include "comm/address.h"
#include "keld_paths.h"

namespace comsetup_test {

// The record's fields as comsetup_check.py decodes them from a file.
std::string decoded(const std::string &file)
{
    // The script's stderr is folded into its output, so a Python traceback turns up in the failed
    // comparison. The path stands in single quotes for the shell and must not contain one itself.
    const std::string cmd = "python3 '" KELD_SOURCE_DIR "/tests/engine/comsetup_check.py' '" + file + "' 2>&1";
    FILE *f = popen(cmd.c_str(), "r");
    // A null from popen becomes a text that matches no expected listing, so the caller's
    // comparison fails with a readable reason.
    if (!f) return "no python";
    std::string out;
    char line[512];
    while (fgets(line, sizeof line, f)) out += line;
    pclose(f);
    return out;
}

// Compared as one string, so the order of the lines counts as much as their values. An entry such
// as "0:" is a number and a name, here 0 with an empty name.
const char kDefaults[] = "option0=1\n"
                         "option1=1\n"
                         "graphics_adr=kind 4 port 0 host \n"
                         "graphics_container=0\n"
                         "preview=\n"
                         "container=0\n"
                         "material_wait=0\n"
                         "track_materials=0\n"
                         "component_matching=1\n"
                         "full_description=1\n"
                         "auto_garbage=0\n"
                         "xml_first_scan=0\n"
                         "mirror=60\n"
                         "maintenance=3600\n"
                         "delete_unreferenced=0\n"
                         "marker_creator=0\n"
                         "default_container=0\n"
                         "archive_adr=zero\n"
                         "archive_bin=0:\n"
                         "reject_script=0:\n"
                         "retrieve_script=0:\n"
                         "archive_project=0\n"
                         "archive_props=0:,0:,0:,0:\n"
                         "destination=0\n"
                         "trim_option=1\n"
                         "clip_creator=0\n"
                         "small_parts=0\n"
                         "finder=0,0,0\n"
                         "language=0\n"
                         "gaps=zero\n";

TEST_F(ComEngine, WithoutAFileTheDefaultsAreServedAndWritten)
{
    EXPECT_EQ(KELD_COM_SETUP_GET_DEFAULT_NFT_CONTAINER(), 0u);
    start();
    EXPECT_EQ(KELD_COM_SETUP_XML_IMPORT_FIRST_SCAN(), KELDCOM_SETUP_XML_FIRST_SCAN_DEFAULT) << "0 stands for 30 s";
    const Bytes served = send(KELDCOM_IMC_GET_SETUP, {}).data;
    // The stop has to come before the file is read, since it is the stop that writes it.
    KELDCOM_KILL();
    const Bytes file = TEST_READ_FILE(path("COM Setup"));
    EXPECT_EQ(file, served) << "the stop writes what was served";
    EXPECT_EQ(decoded(path("COM Setup")), kDefaults);
}

TEST_F(ComEngine, AShortFileIsReadOverTheDefaultsAndEveryFieldLiesWhereTheTableSays)
{
    // 1000 bytes: everything up to the archive bin's name; options that
    // the start sets anyway are written 0.
    Bytes file(1000, 0);
    // Both options default to 1, so 0 and 2 can only have come from the file.
    file[0] = 0;
    file[1] = 2;
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    adr.port = -2;   // top bit set: a half swap shows
    memcpy(adr.host, "\x05gfx-1", 6);
    CLS_ADR_TO_STORED(&adr, file.data() + 4);
    // The top bit is set and the four bytes differ, so a signed or turned reading would show: the
    // listing below wants 2164392708.
    CORE_PUT_BE32(file.data() + 460, 0x81020304);
    memcpy(file.data() + 464, "\x04Prev", 5);
    // Several numbers here hold their own offset (528, 532, 540, 588, later 1536), so a field read
    // from the wrong place names the place it was read from.
    CORE_PUT_BE32(file.data() + 528, 528);
    CORE_PUT_BE32(file.data() + 532, 532);
    file[536] = 1;
    // These two are the options the start sets anyway: written 0 here, they are listed as
    // component_matching=1 and full_description=1 at the end.
    file[537] = file[538] = 0;
    file[539] = 1;
    CORE_PUT_BE32(file.data() + 540, 540);
    // The default is 60, so this 0 shows that a zero in the file counts as a value and is not
    // replaced by the default.
    CORE_PUT_BE32(file.data() + 584, 0);
    CORE_PUT_BE32(file.data() + 588, 588);
    file[592] = 1;
    file[593] = 1;
    CORE_PUT_BE32(file.data() + 596, 0xFEDCBA98);
    ASSERT_EQ(mkdir((dir + "/COM").c_str(), 0755), 0);
    TEST_WRITE_FILE(path("COM Setup"), file);

    // The file must be in place by now, because the start is what reads it over the defaults.
    start();
    EXPECT_EQ(KELD_COM_SETUP_AUTO_SET_MARKER_CREATOR(), 1);
    EXPECT_EQ(KELD_COM_SETUP_GET_DEFAULT_NFT_CONTAINER(), 0xFEDCBA98u);
    EXPECT_EQ(KELD_COM_SETUP_AUTO_SET_CLIP_CREATOR(), 0);
    // A stored value other than 0 is served as it is, unlike the 0 in the test above.
    EXPECT_EQ(KELD_COM_SETUP_XML_IMPORT_FIRST_SCAN(), 540u);
    // The rest of the record, beyond the file, through a 59 of its own.
    Bytes setup = send(KELDCOM_IMC_GET_SETUP, {}).data;
    // A fatal check, since the writes below go up to byte 1551 and would run past a shorter
    // answer. It also shows that a 1000 byte file still yields a whole record.
    ASSERT_EQ(setup.size(), KELDCOM_SETUP_SIZE);
    CORE_PUT_BE32(setup.data() + 1056, 7);
    // The literal is split because B is a hex digit and would otherwise be taken into the \x03
    // escape. The four bytes are the length and the three letters.
    memcpy(setup.data() + 1060, "\x03" "Bin", 4);
    CORE_PUT_BE32(setup.data() + 1124, 8);
    CORE_PUT_BE32(setup.data() + 1192, 9);
    CORE_PUT_BE32(setup.data() + 1260, 10);
    // A number and its name take 68 bytes, so the four entries start at 1264, 1332, 1400 and 1468
    // and end at 1536, where the destination begins.
    for (uint32_t i = 0; i < 4; i++) CORE_PUT_BE32(setup.data() + 1264 + 68 * i, 11 + i);
    CORE_PUT_BE32(setup.data() + 1536, 1536);
    setup[1541] = 1;
    setup[1542] = 1;
    // The byte between these two stays 0, so the finder is listed as 3,0,5 and a shift by one byte
    // would show.
    setup[1543] = 3;
    setup[1545] = 5;
    CORE_PUT_BE32(setup.data() + 1548, 1);
    ASSERT_EQ(send(KELDCOM_IMC_SET_SETUP, setup).taken, 1);
    // It was 0 before the request, so the getters follow a new setup without a restart.
    EXPECT_EQ(KELD_COM_SETUP_AUTO_SET_CLIP_CREATOR(), 1);
    EXPECT_EQ(KELD_COM_SETUP_QUERIES_SMALL_PART_START(), 1);
    KELDCOM_KILL();
    // The getter falls back to 0 although the file just written holds marker_creator=1, as the
    // listing below shows.
    EXPECT_EQ(KELD_COM_SETUP_AUTO_SET_MARKER_CREATOR(), 0) << "0 once the engine stopped";
    EXPECT_EQ(decoded(path("COM Setup")), "option0=0\n"
                                          "option1=2\n"
                                          "graphics_adr=kind 2 port -2 host gfx-1\n"
                                          "graphics_container=2164392708\n"
                                          "preview=Prev\n"
                                          "container=528\n"
                                          "material_wait=532\n"
                                          "track_materials=1\n"
                                          "component_matching=1\n"
                                          "full_description=1\n"
                                          "auto_garbage=1\n"
                                          "xml_first_scan=540\n"
                                          "mirror=0\n"
                                          "maintenance=588\n"
                                          "delete_unreferenced=1\n"
                                          "marker_creator=1\n"
                                          "default_container=4275878552\n"
                                          "archive_adr=zero\n"
                                          "archive_bin=7:Bin\n"
                                          "reject_script=8:\n"
                                          "retrieve_script=9:\n"
                                          "archive_project=10\n"
                                          "archive_props=11:,12:,13:,14:\n"
                                          "destination=1536\n"
                                          "trim_option=1\n"
                                          "clip_creator=1\n"
                                          "small_parts=1\n"
                                          "finder=3,0,5\n"
                                          "language=1\n"
                                          "gaps=zero\n");
}

}  // namespace comsetup_test
