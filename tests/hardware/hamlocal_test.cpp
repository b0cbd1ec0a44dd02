// This computer's registration on a local resource base: a new computer's
// device, connector and wire; a second registration that refreshes the
// name and address only; the synchronous find.
#include <cstring>

#include "app/acmrec.h"
#include "app/rembase.h"
#include "comm/address.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "hardware/hameng.h"
#include "hardware/hamlocal.h"
#include "hardware/hardware.h"

namespace ham_local_test {

constexpr uint32_t kHardware = 0x00AB12CD;

struct HamLocal : RemBase {
    void SetUp() override
    {
        RemBase::SetUp();
        start();
    }
    // The DEVE rows with this computer's key.
    static std::vector<uint32_t> devices(uint32_t hardware)
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(kBase, CP_FOURCC("DEVE"), nullptr, CP_FOURCC("DATE"), &hardware, 3);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) out.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    static std::vector<uint8_t> setupOf(uint32_t device)
    {
        std::vector<uint8_t> s(2000);
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC("DEVE"), nullptr, device, 3);
        if (!c) return {};
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DATA"), 0, s.data(), uint32_t(s.size()));
        NTM_CURS_DISPOSE(&c);
        return s;
    }
    static uint32_t word(const char (&table)[5], uint32_t id, const char (&field)[5])
    {
        uint32_t v = 0;
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC(table), nullptr, id, 3);
        if (!c) return 0;
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC(field), 0, &v, sizeof v);
        NTM_CURS_DISPOSE(&c);
        return v;
    }
};

// A new computer: one device, one network connector, one wire to the
// network. A second registration changes its name and address, keeps the
// setup's other bytes and adds nothing.
TEST_F(HamLocal, RegistrationMakesThenRefreshes)
{
    const size_t connectors = count("DEVP"), wires = count("WIRE");
    KELDHAM_REGISTER_COMPUTER(nullptr, TEST_PSTR("Edit 3"), kHardware, 0xC0000201, 0);
    drain();
    const std::vector<uint32_t> made = devices(kHardware);
    ASSERT_EQ(made.size(), 1u);
    const uint32_t device = made[0];
    EXPECT_EQ(textOf("DEVE", device, "NAME"), "Edit 3");
    EXPECT_EQ(textOf("DEVE", device, "KIND"), "Computer");
    std::vector<uint8_t> setup = setupOf(device);
    ASSERT_EQ(setup.size(), 2000u);
    EXPECT_EQ(CORE_GET_BE32(setup.data() + KELDHAM_COMPUTER_IP), 0xC0000201u);
    ASSERT_EQ(count("DEVP"), connectors + 1);
    ASSERT_EQ(count("WIRE"), wires + 1);
    const uint32_t connector = ids(CP_FOURCC("DEVP")).back();
    EXPECT_EQ(word("DEVP", connector, "DEVE"), device);
    EXPECT_EQ(textOf("DEVP", connector, "NAME"), "Network");
    const uint32_t wire = ids(CP_FOURCC("WIRE")).back();
    EXPECT_EQ(word("WIRE", wire, "FROM"), connector);
    EXPECT_EQ(word("WIRE", wire, "TO  "), KELDHAM_NETWORK_CONNECTOR);

    // The administrator's settings in the setup survive the next logon.
    setup[10] = 0x5A;
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC("DEVE"), nullptr, device, 3);
    ASSERT_NE(c, nullptr);
    NTM_CURS_DATA_DISPOSE(c, 1);
    ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), 0, setup.data(), 2000, 0);
    ASSERT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    KELDHAM_REGISTER_COMPUTER(nullptr, TEST_PSTR("Edit 4"), kHardware, 0xC0000202, 0);
    drain();
    EXPECT_EQ(devices(kHardware), made);
    EXPECT_EQ(textOf("DEVE", device, "NAME"), "Edit 4");
    setup = setupOf(device);
    EXPECT_EQ(CORE_GET_BE32(setup.data() + KELDHAM_COMPUTER_IP), 0xC0000202u);
    EXPECT_EQ(setup[10], 0x5A);
    EXPECT_EQ(count("DEVP"), connectors + 1);
    EXPECT_EQ(count("WIRE"), wires + 1);
}

std::vector<uint32_t> gFound;
void onFound(uint32_t id, uintptr_t refcon) { gFound.push_back(id + uint32_t(refcon)); }

// The find answers this machine's row, 0 when absent; the asynchronous one
// calls back once, after the query ran.
TEST_F(HamLocal, FindAnswersThisMachinesRow)
{
    gFound.clear();
    ASSERT_EQ(KELDHAM_FIND_THIS_COMPUTER(nullptr, nullptr, nullptr, onFound, 0), 1u);
    drain();
    EXPECT_EQ(gFound, (std::vector<uint32_t>{0}));
    gFound.clear();
    const uint32_t hardware = CLS_GET_HARDWARE_ADR(nullptr);
    uint32_t location = 7;
    EXPECT_EQ(KELDHAM_FIND_THIS_COMPUTER(nullptr, &location, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(location, 7u) << "untouched";
    _KELDHAM_REGISTER_THIS_COMPUTER();
    drain();
    const std::vector<uint32_t> made = devices(hardware);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(KELDHAM_FIND_THIS_COMPUTER(nullptr, nullptr, nullptr, nullptr, 0), made[0]);
    uint8_t locationName[64] = {};
    ASSERT_EQ(KELDHAM_FIND_THIS_COMPUTER(nullptr, nullptr, locationName, onFound, 1000), 1u);
    EXPECT_TRUE(gFound.empty()) << "not before the query ran";
    drain();
    EXPECT_EQ(gFound, (std::vector<uint32_t>{made[0] + 1000}));
}
// At logon: only a station with a hardware manager to talk to registers.
TEST_F(HamLocal, LogonRegistersWhereAHardwareManagerIs)
{
    const uint32_t hardware = CLS_GET_HARDWARE_ADR(nullptr);
    KELDACM_CLIENT_INFO info{};
    KELDHAM_LOCAL_INIT(&info);
    KELDHAM_LOCAL_INIT(nullptr);
    drain();
    EXPECT_TRUE(devices(hardware).empty());
    info.conn[KELDACM_CONN_HARDWARE] = 1;
    KELDHAM_LOCAL_INIT(&info);
    drain();
    EXPECT_EQ(devices(hardware).size(), 1u);
}
// The engine's start registers the computer it runs on, once however
// often it starts.
TEST_F(HamLocal, TheEngineRegistersItsComputerAsItStarts)
{
    const uint32_t hardware = CLS_GET_HARDWARE_ADR(nullptr);
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(TEST_TEMP_DIR("hamlocal").c_str(), &folder, 1), 0);
    KELDHAM_REGISTER();
    ASSERT_NE(gKELDHAM_PARTS.registerComputer, nullptr);
    for (int start = 0; start < 2; start++) {
        KELDHAM_INIT(&folder);
        ASSERT_NE(gKELDHAM_ENG, nullptr);
        drain();
        EXPECT_EQ(devices(hardware).size(), 1u) << "start " << start;
        KELDHAM_KILL();
    }
    gKELDHAM_PARTS = {};
    gKELD_APPL_HARDWARE = {};
}
}  // namespace ham_local_test
