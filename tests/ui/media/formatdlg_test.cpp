/*
 * formatdlg_test.cpp -- the file-format choice dialog on the headless
 * screen: the rows it offers, the selection it opens with, the wrapper
 * options a selected code shows, and what confirming and cancelling give.
 */
#include <gtest/gtest.h>

#include "controls/gui_world.h"
#include "controls/rowview.h"
#include "core/types.h"
#include "gui/elemvalue.h"
#include "media/fileformat.h"
#include "ui/media/formatdlg.h"

namespace {
struct FormatChoice : GuiWorld {
    static N_RV *list(void) { return N_RV_OF(element(dialog(), DEF_FMT_E_LIST)); }
    static uint32_t selected(void)
    {
        uint32_t row = N_RV_NONE;
        return N_RV_GET_FIRST_SELECTED_X(list(), &row) ? row : N_RV_NONE;
    }
    // The options: enabled, and which button of each group is on (0 none).
    struct Options { bool enabled; uint16_t audio, media; };
    static uint16_t on(uint16_t first)
    {
        for (uint16_t i = first; i < first + 3; i++)
            if (CP_ELEMENT_GETVAL(dialog(), i)) return i;
        return 0;
    }
    static Options options(void)
    {
        bool enabled = true;
        for (uint16_t i = DEF_FMT_E_BESIDE; i <= DEF_FMT_E_NO_AUDIO; i++)
            enabled &= CP_ELEMENT_GETSTATE(dialog(), i) != 0;
        return {enabled, on(DEF_FMT_E_STEREO), on(DEF_FMT_E_BESIDE)};
    }
};
}  // namespace

// A code the dialog does not offer opens with no selection, and
// confirming without one leaves the code.
TEST_F(FormatChoice, AnUnofferedCodeStaysWhenConfirmedWithoutSelection)
{
    uint32_t rows = 0, sel = 0;
    bool enabled = true;
    play({[] {}, [&] {
              rows = list() ? list()->rowCount : 0;
              sel = selected();
              enabled = options().enabled;
              CP_WIND_HIT_ELEMENT(dialog(), DEF_FMT_E_OK);
          }});
    uint32_t code = CP_FOURCC("WAVE");
    EXPECT_EQ(DEF_FILEFORMATS_CHOOSE(&code), 1);
    EXPECT_EQ(code, CP_FOURCC("WAVE"));
    EXPECT_EQ(rows, 11u);
    EXPECT_EQ(sel, N_RV_NONE);
    EXPECT_FALSE(enabled);
}

// Each selected row shows its code's options; confirming returns the
// selected row's code, cancelling the code the dialog was given.
TEST_F(FormatChoice, SelectedRowShowsItsOptionsAndIsReturned)
{
    struct RowCase { uint32_t row; Options want; };
    const RowCase rows[] = {
        {0, {false, 0, 0}},                                                   // DV: no options
        {2, {true, DEF_FMT_E_NO_AUDIO, DEF_FMT_E_BESIDE}},                    // wrapped, no audio files
        {3, {true, DEF_FMT_E_MONO, DEF_FMT_E_BESIDE}},                        // dual mono
        {4, {true, DEF_FMT_E_STEREO, DEF_FMT_E_BESIDE}},                      // stereo pairs
        {5, {true, DEF_FMT_E_MONO, DEF_FMT_E_MEDIA_DIR}},                     // media.dir
        {10, {true, DEF_FMT_E_STEREO, DEF_FMT_E_MEDIA_FOLDER}},               // Media
        {9, {true, DEF_FMT_E_MONO, DEF_FMT_E_MEDIA_FOLDER}},
    };
    uint32_t opened = 0;
    Options openedWith{};
    std::vector<Options> seen;
    play({[] {}, [&] {
              opened = selected();
              openedWith = options();
              for (const RowCase &c : rows) {
                  N_RV_SELECT_ITEM(list(), c.row);
                  seen.push_back(options());
              }
              CP_WIND_HIT_ELEMENT(dialog(), DEF_FMT_E_OK);
          }});
    uint32_t code = CP_FOURCC("MooV");
    ASSERT_EQ(DEF_FILEFORMATS_CHOOSE(&code), 1);
    EXPECT_EQ(opened, 1u) << "the code's first row";
    EXPECT_FALSE(openedWith.enabled);
    EXPECT_EQ(code, 0xFF000042u) << "the last selected row's code";
    ASSERT_EQ(seen.size(), std::size(rows));
    for (size_t i = 0; i < seen.size(); i++) {
        SCOPED_TRACE(rows[i].row);
        EXPECT_EQ(seen[i].enabled, rows[i].want.enabled);
        if (!rows[i].want.enabled) continue;
        EXPECT_EQ(seen[i].audio, rows[i].want.audio);
        EXPECT_EQ(seen[i].media, rows[i].want.media);
    }

    // A wrapper code opens with its options shown; cancel keeps the code.
    Options wrapped{};
    play({[] {}, [&] {
              wrapped = options();
              N_RV_SELECT_ITEM(list(), 0);
              CP_WIND_HIT_ELEMENT(dialog(), DEF_FMT_E_CANCEL);
          }});
    code = 0xFF000012u;
    EXPECT_EQ(DEF_FILEFORMATS_CHOOSE(&code), 0);
    EXPECT_EQ(code, 0xFF000012u);
    EXPECT_TRUE(wrapped.enabled);
    EXPECT_EQ(wrapped.audio, DEF_FMT_E_STEREO);
}
