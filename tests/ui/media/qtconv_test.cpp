/*
 * qtconv_test.cpp -- export settings: the exporter's dialog over a scratch
 * movie on the headless screen, the settings block it gives back (read as
 * a stream description would read it), the shortcut switch, and the
 * FireWire DV dialog's compression button.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "controls/fieldvalue.h"
#include "controls/gui_world.h"
#include "controls/textfield.h"
#include "core/msgqueue.h"
#include "gui/elemvalue.h"
#include "media/datadesc.h"
#include "media/qt_world.h"
#include "media/qtconv.h"
#include "support/support.h"
#include "ui/media/fwdvdlg.h"
#include "ui/media/mvexpdlg.h"

namespace {
struct ExportConfig : OnScreen<QtWorld> {
    QT_CONVERT_HANDLERS dialogBefore{};
    void SetUpAbove() override
    {
        QtWorld::SetUpAbove();
        dialogBefore = gQT_CONVERT_HANDLERS;
        gQT_CONVERT_HANDLERS.exportDialog = MV_MOVIE_EXPORT_DO_USER_DIALOG;   // as KELD_UI_MEDIA_REGISTER does
    }
    void TearDownAbove() override
    {
        gQT_CONVERT_HANDLERS = dialogBefore;
        QtWorld::TearDownAbove();
    }
    static void type(uint16_t index, double v) { N_TN_SETVAL(N_TN_OF(element(dialog(), index)), v); }
    static bool enabled(uint16_t index) { return CP_ELEMENT_GETSTATE(dialog(), index) != 0; }
    static bool on(uint16_t index) { return CP_ELEMENT_GETVAL(dialog(), index) != 0; }
    static DATA_DESCRIPTION read(const uint8_t *block, uint16_t length)
    {
        DATA_DESCRIPTION d{};
        EXPECT_EQ(_DFF_OPAQQTSETTINGS2DESC(&d, block, length), 1);
        return d;
    }
    static uint32_t shortcutsOff(void) { return CP_CORE_GET_BEHAVIOR()->keyFlags & QT_CONVERT_SHORTCUTS_OFF; }
};

// A confirmed dialog hands back a block holding what was chosen for the
// kinds asked for; that block opens the next dialog, and Cancel keeps it.
TEST_F(ExportConfig, ChosenSettingsComeBackAndOpenTheNextDialog)
{
    uint8_t block[2000];
    uint16_t length = 0;
    bool videoShown = true, soundShown = false;
    uint32_t offMeanwhile = 0;
    play({[] {}, [&] {
              videoShown = enabled(MV_EXPDLG_E_JPEG) || enabled(MV_EXPDLG_E_WIDTH);
              soundShown = enabled(MV_EXPDLG_E_MONO) && enabled(MV_EXPDLG_E_RATE);
              offMeanwhile = shortcutsOff();
              CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_MONO);
              type(MV_EXPDLG_E_RATE, 22050);
              CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_OK);
          }});
    ASSERT_EQ(QT_MOVIE_CONVERT_CONFIG(3, 1, 0, block, &length, sizeof block), 1);
    EXPECT_FALSE(videoShown);
    EXPECT_TRUE(soundShown);
    EXPECT_EQ(offMeanwhile, QT_CONVERT_SHORTCUTS_OFF);
    EXPECT_EQ(shortcutsOff(), 0u);
    ASSERT_GT(length, 0);
    DATA_DESCRIPTION d = read(block, length);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.sampleRate, 22050u << 16);
    EXPECT_EQ(d.sampleBits, 16);
    EXPECT_EQ(d.videoCodec, 0u);

    // The block opens the next dialog; Cancel leaves it as it was.
    const std::vector<uint8_t> kept(block, block + length);
    bool mono = false;
    double rate = 0;
    play({[] {}, [&] {
              mono = on(MV_EXPDLG_E_MONO) && !on(MV_EXPDLG_E_STEREO);
              N_TN *t = N_TN_OF(element(dialog(), MV_EXPDLG_E_RATE));
              _N_TN_TEXTTOVAL(t);
              rate = t->value;
              CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_STEREO);
              CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_CANCEL);
          }});
    EXPECT_EQ(QT_MOVIE_CONVERT_CONFIG(3, 1, 0, block, &length, sizeof block), 0);
    EXPECT_TRUE(mono);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(std::vector<uint8_t>(block, block + length), kept);

    // Video: the codec, size and quality chosen; the sound atoms kept.
    play({[] {}, [&] {
              CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_JPEG);
              type(MV_EXPDLG_E_WIDTH, 360);
              type(MV_EXPDLG_E_QUALITY, 100);
              CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_OK);
          }});
    ASSERT_EQ(QT_MOVIE_CONVERT_CONFIG(4, 0, 1, block, &length, sizeof block), 1);
    d = read(block, length);
    EXPECT_EQ(d.videoCodec, CP_FOURCC("jpeg"));
    EXPECT_EQ(d.width, 360);
    EXPECT_EQ(d.height, 576);
    EXPECT_EQ(d.channels, 1) << "the sound group came in and was not shown";
    EXPECT_EQ(d.sampleRate, 22050u << 16);
}

// What does not reach the dialog, and what a confirmed dialog leaves.
TEST_F(ExportConfig, NoExporterNoBufferAndTooSmallABuffer)
{
    uint8_t block[64];
    memset(block, 0xAB, sizeof block);
    uint16_t length = 7;
    int dialogs = 0;
    TEST_FILED_MESSAGES();
    // No exporter for that manufacturer in this build: 0 before any dialog.
    play({[&] { dialogs++; }, [] { CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_OK); }});
    EXPECT_EQ(QT_MOVIE_CONVERT_CONFIG(7, 1, 1, block, &length, sizeof block), 0);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(length, 7);
    EXPECT_NE(TEST_FILED_MESSAGES().find("no exporter"), std::string::npos);

    // Confirmed without a buffer; neither kind asked for shows nothing enabled.
    bool anyEnabled = true;
    play({[] {}, [&] {
              anyEnabled = false;
              for (uint16_t i = MV_EXPDLG_E_DV; i <= MV_EXPDLG_E_RATE; i++)
                  if (i != MV_EXPDLG_E_VIDEO && i != MV_EXPDLG_E_SOUND) anyEnabled |= enabled(i);
              CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_OK);
          }});
    EXPECT_EQ(QT_MOVIE_CONVERT_CONFIG(2, 0, 0, nullptr, nullptr, 0), 1);
    EXPECT_FALSE(anyEnabled);

    // Settings larger than the capacity: confirmed, nothing kept.
    length = 0;
    play({[] {}, [] { CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_OK); }});
    EXPECT_EQ(QT_MOVIE_CONVERT_CONFIG(4, 1, 1, block, &length, 10), 1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(block[0], 0xAB);

    // Shortcuts already off stay off.
    CP_CORE_GET_BEHAVIOR()->keyFlags |= QT_CONVERT_SHORTCUTS_OFF;
    play({[] {}, [] { CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_CANCEL); }});
    EXPECT_EQ(QT_MOVIE_CONVERT_CONFIG(3, 1, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(shortcutsOff(), QT_CONVERT_SHORTCUTS_OFF);
    CP_CORE_GET_BEHAVIOR()->keyFlags &= ~QT_CONVERT_SHORTCUTS_OFF;
}

// The DV device dialog's compression button edits the streaming settings,
// which the device's settings keep only when the dialog is confirmed.
TEST_F(ExportConfig, TheDvDialogsCompressionButtonSetsTheStreamingSettings)
{
    for (uint16_t last : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(last == 1 ? "OK" : "Cancel");
        FWDV_SETUP s{};
        FWDV_SETUP_SET_FLAGS(&s, FWDV_SF_PREVIEW | FWDV_SF_STREAMING);
        bool buttonOn = false;
        play({[] {}, [&] {
                  buttonOn = enabled(13);
                  CP_WIND_HIT_ELEMENT(dialog(), 13);
              },
              [] {
                  CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_ANIMATION);
                  CP_WIND_HIT_ELEMENT(dialog(), MV_EXPDLG_E_OK);
              },
              [last] { CP_WIND_HIT_ELEMENT(dialog(), last); }});
        FWDV_EDIT_PREFS(&s, 0);
        EXPECT_TRUE(buttonOn);
        uint16_t length = 0;
        const uint8_t *block = FWDV_SETUP_COMPRESSION(&s, &length);
        if (last == 2) {
            EXPECT_EQ(length, 0);
            continue;
        }
        ASSERT_GT(length, 0);
        EXPECT_EQ(read(block, length).videoCodec, CP_FOURCC("rle "));
    }
}
}  // namespace
