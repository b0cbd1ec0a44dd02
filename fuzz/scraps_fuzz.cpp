// libFuzzer target: style scraps from the clipboard, a drop or a resource.
// The input is a scrap, then a zero byte and the text it styles. A scrap
// is applied or ignored whole and never crashes; whatever is applied keeps
// sizes within the largest a scrap can set, and the scrap made from the
// result applies to the same styles again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "draw/gdi.h"
#include "draw/pixels.h"
#include "gui/textengine.h"
#include "support/headless_start.h"

namespace {

CPGDI sGdi;
CPGDISAVE sSave;

bool start(void)
{
    if (!HEADLESS_GUI_START(KELD_SOURCE_DIR "/resources")) return false;
    if (GDI_NEW(&sGdi, 200, 100, 7, 0) != 1) return false;
    GDI_ENTER(&sGdi, &sSave);
    return true;
}

bool sameStyles(const TE_REC *a, const TE_REC *b)
{
    if (TE_LENGTH(a) != TE_LENGTH(b)) return false;
    for (int32_t i = 0; i < TE_LENGTH(a); i++) {
        const TE_STYLE x = TE_GET_STYLE(a, i, nullptr, nullptr), y = TE_GET_STYLE(b, i, nullptr, nullptr);
        if (x.font != y.font || x.face != y.face || x.size != y.size || x.color.red != y.color.red) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = start();
    if (!started) abort();
    if (size > 8192) return 0;
    const auto *zero = static_cast<const uint8_t *>(memchr(data, 0, size));
    const size_t scrapSize = zero ? size_t(zero - data) : size;
    const uint8_t *text = zero ? zero + 1 : data + size;
    const auto textSize = int32_t(data + size - text);
    // An exact-size block, so that ASan sees any read past it.
    std::vector<uint8_t> scrap(data, data + scrapSize);

    const CP_RECT r{0, 0, 100, 200};
    TE_REC *te = TE_STYLE_NEW(&r, &r, &sGdi, nullptr);
    TE_REC *again = TE_STYLE_NEW(&r, &r, &sGdi, nullptr);
    if (!te || !again) abort();
    TE_STYLE_INSERT(te, text, textSize, scrap.data(), uint32_t(scrap.size()));
    for (int32_t i = 0; i < TE_LENGTH(te); i++)
        if (TE_GET_STYLE(te, i, nullptr, nullptr).size > TE_MAX_SIZE) abort();
    const std::vector<uint8_t> made = TE_GET_STYLE_SCRAP(te, 0, TE_LENGTH(te));
    TE_STYLE_INSERT(again, reinterpret_cast<const uint8_t *>(te->text.data()), TE_LENGTH(te), made.data(),
                    uint32_t(made.size()));
    if (!sameStyles(te, again)) abort();
    TE_DISPOSE(&te);
    TE_DISPOSE(&again);
    return 0;
}
