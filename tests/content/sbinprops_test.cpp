// The shared property lists of the filter editor on a resource base in
// this process: listed definitions give their value types, names and
// classes; unlisted ones read as texts; the lists are one cursor per table
// in the pickers' cache, and a second opening tells its caller at once.
#include <gtest/gtest.h>

#include <string>

#include "app/rembase.h"
#include "app/tabpop.h"
#include "content/sbinedit.h"
#include "content/sbinnames.h"
#include "content/sbinprops.h"
#include "core/async.h"

namespace {

void SBINPROPS_TOLD(uintptr_t refcon) { ++*reinterpret_cast<int *>(refcon); }

struct SbinProps : RemBase {
    void TearDown() override
    {
        _KELDCOM_SBIN_GUI_PROPS_RESET();
        gCURS_CACHE.clear();
        RemBase::TearDown();
    }
    static void settle()
    {
        for (int i = 0; i < 200; i++) {
            drain();
            _CP_ASYNC_TASKS();
        }
    }
    static size_t cached(uint32_t table)
    {
        size_t n = 0;
        for (const KELD_UTIL_CURS_CACHE_ENTRY &e : gCURS_CACHE) n += e.baseId == KELDREM_BASE_ID && e.tableId == table;
        return n;
    }
};

}  // namespace

TEST_F(SbinProps, ListedDefinitionsGiveTypesNamesAndClasses)
{
    start();
    int told = 0;
    ASSERT_EQ(KELDCOM_SBIN_GUI_PROPS_INIT(SBINPROPS_TOLD, reinterpret_cast<uintptr_t>(&told)), 1);
    EXPECT_FALSE(KELDCOM_SBIN_GUI_PROPS_LOADED());
    settle();
    ASSERT_TRUE(KELDCOM_SBIN_GUI_PROPS_LOADED());
    EXPECT_EQ(told, 1);

    uint8_t unlisted[256];
    GET_IND_STRING(unlisted, KELDCOM_SBIN_STR, 22);
    const struct {
        const char *property;
        uint32_t flavour;   // 0: not listed
        uint32_t type, propertyClass;
        std::string name;
    } cases[] = {
        {"DURA", CP_FOURCC("DURA"), CP_FOURCC("DURA"), KELDCOM_SBIN_CLASS_DATE, "Duration"},
        {"DESC", CP_FOURCC("TEXT"), CP_FOURCC("TEXT"), KELDCOM_SBIN_CLASS_TEXT, "Description"},
        {"KIND", CP_FOURCC("UL  "), CP_FOURCC("UL  "), KELDCOM_SBIN_CLASS_KIND, "Kind"},
        {"POST", 0, CP_FOURCC("TEXT"), KELDCOM_SBIN_CLASS_TEXT, text(unlisted)},   // defined, not offered
        {"ZZZZ", 0, CP_FOURCC("TEXT"), KELDCOM_SBIN_CLASS_TEXT, text(unlisted)},
    };
    for (const auto &c : cases) {
        const uint32_t id = fourcc(c.property);
        EXPECT_EQ(KELDCOM_SBIN_GUI_PROP_FLAVOR(id), c.flavour) << c.property;
        uint32_t type = 0, cls = 99;
        uint8_t name[256];
        _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(id, &type, &cls, name);
        EXPECT_EQ(type, c.type) << c.property;
        EXPECT_EQ(cls, c.propertyClass) << c.property;
        EXPECT_EQ(text(name), c.name) << c.property;
    }

    // Opened again: the same cursors, read again, the caller told at once.
    NTM_CURS *definitions = KELDCOM_SBIN_GUI_PROPS_CURSOR();
    ASSERT_EQ(KELDCOM_SBIN_GUI_PROPS_INIT(SBINPROPS_TOLD, reinterpret_cast<uintptr_t>(&told)), 1);
    EXPECT_EQ(told, 2);
    settle();
    EXPECT_EQ(told, 2) << "told once per opening";
    EXPECT_EQ(KELDCOM_SBIN_GUI_PROPS_CURSOR(), definitions);
    EXPECT_EQ(cached(CP_FOURCC("PROP")), 1u);
    EXPECT_EQ(cached(CP_FOURCC("FLAV")), 1u);
}
