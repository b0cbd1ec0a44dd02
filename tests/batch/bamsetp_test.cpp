// The 'SET Properties' command on a property form of a resource base of
// its own: the form's values come from a double of the content manager's
// reads, the command's reads and writes go to a scripted content module on
// the bus, which answers them; what it was asked to write, and how the
// command ended.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/imc.h"
#include "app/propform.h"
#include "app/rembase.h"
#include "app/sysmess.h"
#include "batch/bamexec.h"
#include "batch/bamsetp.h"
#include "batch/bamstr.h"
#include "content/propdata.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/byteorder.h"

namespace bamsetp_test {

constexpr uint32_t kStep = 77, kClipKind = CP_FOURCC("clip");
constexpr uint32_t kText = CP_FOURCC("TEXT"), kBool = CP_FOURCC("BOOL"), kStamp = CP_FOURCC("CPTT");

// One write request as the scripted module received it: size is what the request's header claims,
// value the bytes that followed the header. A size of 0 stands for a removal.
struct Write {
    uint32_t thing, property, size;
    std::vector<uint8_t> value;
};
// All state the callbacks share, reached through gWorld. Tests assign world = {} to start a second
// run, which also drops formValues, so that assignment has to come before form() and before refuse
// or objectsWithValue are set.
struct World {
    // The form's values (by property) for the STEP row.
    std::map<uint32_t, std::pair<uint32_t, std::vector<uint8_t>>> formValues;
    std::vector<std::pair<uint32_t, uint32_t>> objectsWithValue;   // (thing, property)
    std::vector<Write> writes;
    uint32_t reads = 0;
    uint32_t refuse = 0;   // answer writes with 70
    // open, openBytes and openCodes are parallel queues: index i of each belongs to the same
    // request, so they are pushed and erased together.
    std::vector<KELDACM_IMC_MSG *> open;
    std::vector<std::vector<uint8_t>> openBytes;
    std::vector<uint32_t> openCodes;
    // Starts at 1, a value that neither the success (0) nor the failure (-1) checked below could
    // be mistaken for.
    int32_t result = 1;
    uint32_t results = 0;
    std::vector<std::string> lines;
    struct FormRead {
        uint32_t job, thing, property;
        KELD_COM_PROP_COMPLETION done;
        uint32_t refcon;
    };
    std::vector<FormRead> formReads;
    uint32_t formJobs = 0;
};
// The callbacks are plain functions and a lambda without captures, so they find the running test's
// World here; it is null between tests.
World *gWorld;

// Only queues the request and returns 1; the reply is sent later from answerAll(), so the command
// really has to wait for it. The bytes are copied so that the later answer does not depend on data
// after this call returns.
int32_t contentModule(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || !gWorld) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    gWorld->open.push_back(static_cast<KELDACM_IMC_MSG *>(message));
    gWorld->openBytes.emplace_back(p, p + size);
    gWorld->openCodes.push_back(code);
    return 1;
}

int32_t lines(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size != sizeof(KELDACM_SYS_MESS)) return 0;
    KELDACM_SYS_MESS m;
    memcpy(&m, data, sizeof m);
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    // The code is printed as signed, so an unsigned 4294967290 becomes "-6", the form the tests
    // compare with.
    gWorld->lines.push_back(text(m.text) + "|" + text(m.detail) + "|" + std::to_string(int32_t(m.code)));
    return 1;
}

// The form's reads of its values for the STEP row, and the scripted
// module's answers to what it was asked.
void answerAll()
{
    while (!gWorld->formReads.empty()) {
        // The entry is copied and erased before done is called, because done may cause another
        // form read, which would grow this vector; the loop then picks up the new entry as well.
        const World::FormRead r = gWorld->formReads.front();
        gWorld->formReads.erase(gWorld->formReads.begin());
        const auto it = gWorld->formValues.find(r.property);
        KELD_PROP_DATA *d = nullptr;
        // A thing other than the STEP row, or a property form() did not list, leaves d null and is
        // reported as empty.
        if (r.thing == kStep && it != gWorld->formValues.end())
            d = KELD_PROP_DATA_NEW(it->second.first, TEST_PSTR("Item"), it->second.second.data(),
                                   uint32_t(it->second.second.size()));
        r.done(d ? KELD_COM_PROP_VALUE : KELD_COM_PROP_EMPTY, r.job, d, r.refcon);
    }
    while (!gWorld->open.empty()) {
        KELDACM_IMC_MSG *m = gWorld->open.front();
        const std::vector<uint8_t> b = gWorld->openBytes.front();
        const uint32_t code = gWorld->openCodes.front();
        // Taken off all three queues before anything else, so a request too short for its header,
        // skipped below, cannot keep the loop going.
        gWorld->open.erase(gWorld->open.begin());
        gWorld->openBytes.erase(gWorld->openBytes.begin());
        gWorld->openCodes.erase(gWorld->openCodes.begin());
        KELD_COM_PROP_REQUEST req;
        if (b.size() < sizeof req) continue;
        memcpy(&req, b.data(), sizeof req);
        KELD_COM_PROP_INFO info = req.info;
        if (code == KELD_COM_PROP_GET_REQ) {
            gWorld->reads++;
            const bool has = std::find(gWorld->objectsWithValue.begin(), gWorld->objectsWithValue.end(),
                                       std::make_pair(info.thing, info.property)) != gWorld->objectsWithValue.end();
            // A present value is one byte of 1 after the info, with size 1; an absent one is the
            // info alone with size 0.
            info.size = has ? 1 : 0;
            std::vector<uint8_t> out(sizeof info);
            memcpy(out.data(), &info, sizeof info);
            if (has) out.push_back(1);
            KELDACM_IMC_REPLY_EXT(m, has ? KELD_COM_PROP_ANS_VALUE : KELD_COM_PROP_ANS_NO_VALUE, out.data(),
                                  uint32_t(out.size()), 0, 1);
        } else if (code == KELD_COM_PROP_SET_REQ) {
            // Recorded before the answer is chosen, so a refused write is listed in writes too.
            gWorld->writes.push_back({info.thing, info.property, info.size,
                                      std::vector<uint8_t>(b.begin() + sizeof req, b.end())});
            std::vector<uint8_t> out(sizeof info);
            memcpy(out.data(), &info, sizeof info);
            // Refusal comes first; otherwise the size decides: 0 is answered as removed, anything
            // else as set. A refusal carries no info back.
            const uint32_t answer = gWorld->refuse ? KELD_COM_PROP_ANS_SET_FAILED
                                    : info.size ? KELD_COM_PROP_ANS_SET : KELD_COM_PROP_ANS_REMOVED;
            KELDACM_IMC_REPLY_EXT(m, answer, answer == KELD_COM_PROP_ANS_SET_FAILED ? nullptr : out.data(),
                                  answer == KELD_COM_PROP_ANS_SET_FAILED ? 0 : uint32_t(out.size()), 0, 1);
        }
    }
}

struct SetProps : RemBase {
    World world;
    KELDBAM_SCRIPT_RUNTIME run{};
    void SetUp() override
    {
        RemBase::SetUp();
        start();
        gWorld = &world;
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, contentModule, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, lines, 0, 0, 0, 0, 0);
        gKELD_APPL_CONTENT.comPropGet = [](uint32_t thing, uint32_t, uint32_t property, uint32_t, uint32_t,
                                            KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t) {
            // The job number is incremented before use, so the first is 1, and the same number is
            // returned here and later handed to done.
            gWorld->formReads.push_back({++gWorld->formJobs, thing, property, done, refcon});
            return gWorld->formJobs;
        };
        run.runtimeId = 1;
        run.objectKind = kClipKind;
        // form() writes into this buffer by offset, so it must have its full size first. Zeros
        // also mean that no STEP row is named until form() runs.
        run.setup.assign(KELDBAM_COMMAND_SETUP_SIZE, 0);
    }
    void TearDown() override
    {
        _KELD_BAM_SET_PROP_RESET();
        _KELD_BAM_STR_RESET();
        _KELD_REM_PROP_FORM_RESET();
        _KELD_COM_PROP_RESET();
        _KELDACM_IMC_RESET();
        gKELD_APPL_FLAGS = 0;
        // Cleared after the resets above, so a callback running during one of them would still
        // find its World.
        gWorld = nullptr;
        RemBase::TearDown();
    }
    // A form of items (property, flags) and its values for the STEP row.
    uint32_t form(const std::vector<std::tuple<const char *, uint32_t, uint32_t, std::vector<uint8_t>>> &items)
    {
        const uint32_t f = insert("PRFO", {{"FLAG", 0}}, "Settings");
        uint32_t index = 1;
        for (const auto &[property, flags, type, value] : items) {
            insert("PRFI", {{"PRFO", f}, {"PROP", fourcc(property)}, {"IDXx", index++}, {"BOOL", 0}, {"FLAG", flags}});
            // The value goes to the double and not into the PRFI row. The map is keyed by
            // property, so listing a property twice would keep the last value.
            world.formValues[fourcc(property)] = {type, value};
        }
        // The setup holds its ids big-endian, whatever the host's order.
        CORE_PUT_BE32(&run.setup[KELD_BAM_SET_PROP_FORM], f);
        CORE_PUT_BE32(&run.setup[KELD_BAM_SET_PROP_STEP], kStep);
        return f;
    }
    static void finished(int32_t result, uintptr_t)
    {
        gWorld->result = result;
        gWorld->results++;
    }
    // The command on the clips, run to its end.
    int32_t execute(std::vector<uint32_t> clips)
    {
        // Returns 0 when the command refuses to start, and otherwise runs it to its end. It does
        // not clear results: with an earlier run's 1 still there the loop would not turn at all,
        // hence world = {} between runs.
        std::vector<KELD_BAM_SET_PROP_OBJECT> objects;
        for (uint32_t id : clips) objects.push_back({kClipKind, id});
        if (!KELD_BAM_SET_PROP_EXECUTE(&run, objects.data(), uint32_t(objects.size()), finished, 0)) return 0;
        // Each turn delivers what is on the bus, runs pending tasks, then answers what has been
        // queued; the replies are taken up in the next turn. The limit of 50 makes a command that
        // never ends fail at the check below instead of hanging.
        for (int i = 0; i < 50 && !world.results; i++) {
            drain();
            _CP_ASYNC_TASKS();
            answerAll();
        }
        EXPECT_EQ(world.results, 1u);
        return 1;
    }
    bool logged(const std::string &line) const
    {
        return std::find(world.lines.begin(), world.lines.end(), line) != world.lines.end();
    }
};

// The length includes the closing zero: "v" gives 2 bytes.
std::vector<uint8_t> textValue(const char *s) { return std::vector<uint8_t>(s, s + strlen(s) + 1); }

TEST_F(SetProps, EveryItemOnEveryObject)
{
    form({{"KIND", 0, kBool, {1}}, {"TAGS", 0, kBool, {0}}});
    ASSERT_EQ(execute({11, 12, 13}), 1);
    EXPECT_EQ(world.result, 0);
    // Two items on three objects: 2 x 3 = 6.
    EXPECT_EQ(world.writes.size(), 6u);
    EXPECT_TRUE(logged("SET Properties: Done||0"));
    // The executor's command 20 starts it on the run's objects and waits.
    world.writes.clear();
    run.objects = {21, 22};
    std::string failure;
    ASSERT_EQ(KELDBAM_COMMAND_DESC_OF(20)->start(&run, nullptr, &failure), KELDBAM_CMD_PENDING);
    // Started this way the command does not report to finished(), so the loop waits for the writes
    // themselves: two items on two objects, 4.
    for (int i = 0; i < 50 && world.writes.size() < 4; i++) {
        drain();
        _CP_ASYNC_TASKS();
        answerAll();
    }
    EXPECT_EQ(world.writes.size(), 4u);
}

TEST_F(SetProps, ATextThatResolvesToNothingRemovesOrKeeps)
{
    // No variable 'none' is set, so the text resolves to nothing. Without a flag that is written
    // as size 0; with KELD_BAM_SET_PROP_F_IF_EMPTY, below, nothing is written and the run still
    // ends with 0.
    form({{"TITL", 0, kText, textValue("%scriptVar 'none'%")}});
    ASSERT_EQ(execute({11}), 1);
    ASSERT_EQ(world.writes.size(), 1u);
    EXPECT_EQ(world.writes[0].size, 0u);   // a removal
    _KELD_REM_PROP_FORM_RESET();
    world = {};
    form({{"TITL", KELD_BAM_SET_PROP_F_IF_EMPTY, kText, textValue("%scriptVar 'none'%")}});
    ASSERT_EQ(execute({11}), 1);
    EXPECT_TRUE(world.writes.empty());
    EXPECT_EQ(world.result, 0);
    // A value is written as its text with the zero.
    world = {};
    _KELD_BAM_SCRIPT_SET_VAR(&run, 1, 0, TEST_PSTR("v"), "Late");
    form({{"TITL", 0, kText, textValue("%scriptVar 'v'% news")}});
    ASSERT_EQ(execute({11}), 1);
    ASSERT_EQ(world.writes.size(), 1u);
    // "Late" replaces the %...% part and " news" stays: nine characters and the zero, 10 bytes.
    EXPECT_EQ(world.writes[0].value, textValue("Late news"));
}

TEST_F(SetProps, DatesFromNowAndValuesThatAreThere)
{
    // Here the stamp is a distance, not a date: seven days, which the BEFORE flag takes off the
    // current time. A current day of 20000 would be written as 19993.
    CPT week{};
    week.day = 7;
    std::vector<uint8_t> v(sizeof week);
    memcpy(v.data(), &week, sizeof week);
    form({{"LAST", KELD_BAM_SET_PROP_F_BEFORE, kStamp, v}, {"KIND", KELD_BAM_SET_PROP_F_IF_EMPTY, kBool, {1}}});
    world.objectsWithValue = {{11, fourcc("KIND")}};
    CPT before;
    // Taken before the run as the reference; just day and hours are compared, as finer parts may
    // move on meanwhile.
    CPT_GET(&before);
    ASSERT_EQ(execute({11, 12}), 1);
    EXPECT_EQ(world.result, 0);
    uint32_t stamps = 0, flags = 0;
    for (const Write &w : world.writes) {
        if (w.property == fourcc("LAST") && w.value.size() == sizeof(CPT)) {
            CPT t;
            memcpy(&t, w.value.data(), sizeof t);
            EXPECT_EQ(t.day, before.day - 7);
            EXPECT_EQ(t.hours, before.hours);
            stamps++;
        }
        if (w.property == fourcc("KIND")) {
            EXPECT_EQ(w.thing, 12u);   // 11 has a value: nothing written there
            flags++;
        }
    }
    EXPECT_EQ(stamps, 2u);
    EXPECT_EQ(flags, 1u);
    // One look at KIND for each of the two objects. LAST lacks the IF_EMPTY flag and is written
    // without asking; were it read too, this would be 4.
    EXPECT_EQ(world.reads, 2u);
}

TEST_F(SetProps, AnEmptyFormIsDoneAndARefusedWriteIsAnError)
{
    // With no items there is nothing to write, yet the command still completes, with result 0 and
    // its Done line.
    form({});
    ASSERT_EQ(execute({11}), 1);
    EXPECT_EQ(world.result, 0);
    EXPECT_TRUE(logged("SET Properties: Done||0"));
    world = {};
    form({{"KIND", 0, kBool, {1}}});
    world.refuse = 1;
    ASSERT_EQ(execute({11, 12}), 1);
    // Both objects' writes would be refused, but the command ends once, with a single -1;
    // execute() checks that count.
    EXPECT_EQ(world.result, -1);
    EXPECT_TRUE(logged("SET Properties: Error|Failed to set/delete property|-6"));
    // No STEP row in the settings: not started.
    CORE_PUT_BE32(&run.setup[KELD_BAM_SET_PROP_STEP], 0);
    const KELD_BAM_SET_PROP_OBJECT one{kClipKind, 11};
    EXPECT_EQ(KELD_BAM_SET_PROP_EXECUTE(&run, &one, 1, finished, 0), 0);
}

}  // namespace bamsetp_test
