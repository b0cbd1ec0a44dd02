/*
 * comkinds.cpp -- kind texts of clips, materials and containers.
 */
#include "content/comkinds.h"

#include "core/resources.h"

namespace {
constexpr int16_t kOther = 7;

struct KindText {
    uint32_t kind;
    int16_t index;
};
constexpr KindText kClipKinds[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
constexpr KindText kMaterialKinds[] = {{1, 8}, {2, 9}, {4, 10}};
constexpr KindText kContainerKinds[] = {{1, 11}, {3, 12}, {5, 13}};

// Entry 7 stands until a row matches, so a kind without a row still gets a text. Container kind 3
// finds {3, 12} and yields entry 12, while container kind 2 has no row and yields entry 7. The
// template parameter takes the table's length, so a new row needs no other change.
template <size_t N> void kindText(const KindText (&table)[N], uint32_t kind, uint8_t *text)
{
    int16_t index = kOther;
    for (const KindText &k : table)
        if (k.kind == kind) index = k.index;
    GET_IND_STRING(text, KELDCOM_KIND_STR, index);
}
}  // namespace

void KELDCOM_CLIPKIND_TO_TEXT(uint32_t kind, uint8_t *text) { kindText(kClipKinds, kind, text); }
void KELDCOM_MATEKIND_TO_TEXT(uint32_t kind, uint8_t *text) { kindText(kMaterialKinds, kind, text); }
void KELDCOM_CONTKIND_TO_TEXT(uint32_t kind, uint8_t *text) { kindText(kContainerKinds, kind, text); }
