// bench/devices_prompt_bench.cpp: a 1 MB script laid out by a prompter
// (the built-in type, headless, idled until the script is done) against
// FreeType measuring the same words of the same face and breaking the
// lines at the same width, in the same run.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "core/core.h"
#include "devices/prompt.h"
#include "draw/fonts.h"
#include "ratio.h"

namespace {

// Lays out one generated script in two ways and notes the line count of each, so the two results
// can be compared beside their times. The prompter side loads the script, idles until a callback
// raises a shared flag, and reads the line count before unloading. The FreeType side looks up the
// face through fontconfig, measures each character once per pass and breaks lines greedily.
constexpr size_t kScriptBytes = 1u << 20;
// 720 less a margin of 40 on both sides leaves 640 pixels for text.
constexpr int kWidth = 720 - 2 * 40, kSize = 80;

std::string script()
{
    static const char *const kWords[] = {"the", "presenter", "reads", "a", "script", "as", "it", "scrolls", "up"};
    std::string s;
    // Every 13th word ends a paragraph. As 9 and 13 share no factor, the pattern repeats only
    // after 117 words. The size is tested before a word is added, so the script may run a few
    // bytes over.
    for (size_t i = 0; s.size() < kScriptBytes; i++) s += std::string(kWords[i % 9]) + (i % 13 == 12 ? "\r" : " ");
    return s;
}

bool gDone;
void laidOut(PROMPT *, int32_t, uint32_t, uintptr_t) { gDone = true; }

void BM_PrompterLayout(benchmark::State &st)
{
    _CP_CORE_CREATE();
    const std::string s = script();
    PROMPT_PREFS prefs;
    PROMPT_INIT_PREF(&prefs);
    PROMPT *p = PROMPT_NEW(nullptr, &prefs, laidOut, 0);
    int32_t lines = 0;
    for (auto _ : st) {
        // Cleared before the load, so that neither the last pass's end nor a callback made during
        // the load is mistaken or lost.
        gDone = false;
        PROMPT_FILE_LOAD_FROM_BUF(p, 1, s.data(), uint32_t(s.size()));
        while (!gDone) PROMPT_IDLE(p);
        lines = PROMPT_QZT_GET_LINE(p, 1, 0, nullptr);
        PROMPT_FILE_UNLOAD(p, 1);
    }
    keld_bench::note("script: " + std::to_string(s.size()) + " bytes, prompter lines: " + std::to_string(lines));
    PROMPT_KILL(&p);
}

// The face the prompter's "Arial" draws with, from fontconfig.
std::string faceFile()
{
    // The literal is split because "\x05A" would be read as one hex escape, swallowing the A.
    const CPFONT *f = CP_FONTS_FIND_BY_NAME(reinterpret_cast<const uint8_t *>("\x05" "Arial"));
    uint16_t style = 0;
    const char *family = f ? CP_FONTS_FAMILY(f->number, &style) : "DejaVu Sans";
    FcPattern *pat = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult r;
    std::string out;
    if (FcPattern *m = FcFontMatch(nullptr, pat, &r)) {
        FcChar8 *file = nullptr;
        // The string belongs to the pattern m, so it is copied before m is destroyed.
        if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) out = reinterpret_cast<char *>(file);
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    return out;
}

void BM_FreeTypeBreaking(benchmark::State &st)
{
    const std::string s = script();
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, faceFile().c_str(), 0, &face)) {
        st.SkipWithError("no face");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, kSize);
    size_t lines = 0;
    for (auto _ : st) {
        // Each character's advance measured once, as any text engine keeps them.
        long advance[256] = {};
        // Advances come in 64ths of a pixel: 1472 >> 6 is 23. A character that fails to load keeps
        // 0.
        for (int c = 32; c < 256; c++)
            if (!FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT)) advance[c] = face->glyph->advance.x >> 6;
        lines = 0;
        long line = 0, word = 0;
        for (unsigned char c : s) {
            if (c == '\r' || c == ' ') {
                // A word is placed only once its end is seen. With line at 600 and word at 50, 650
                // exceeds 640, so the word opens a new line at 50.
                if (line + word > kWidth) line = word, lines++;
                else line += word;
                word = 0;
                if (c == '\r') lines++, line = 0;
                else line += advance[c];
                continue;
            }
            word += advance[c];
        }
        benchmark::DoNotOptimize(lines);
    }
    keld_bench::note("FreeType lines: " + std::to_string(lines));
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

}  // namespace

BENCHMARK(BM_PrompterLayout)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FreeTypeBreaking)->Unit(benchmark::kMillisecond)->Iterations(3);
KELD_BENCH_RATIO("BM_PrompterLayout/iterations:3", "BM_FreeTypeBreaking/iterations:3",
                 "a 1 MB script laid out by the prompter / FreeType measuring and breaking the same words");
KELD_BENCH_MAIN();
