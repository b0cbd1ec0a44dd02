// New projects from templates (88) and smart bins from query forms (100)
// through the project server in this process: the copies, their filters,
// filing, the answers and the failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "word_world.h"
#include "feed_world.h"
#include "content/projreq.h"
#include "core/byteorder.h"
#include "core/fsfile.h"
#include "engine/comnwft.h"

namespace comnwft_test {

// These are the TYPE values template_ writes into an NWFT row, and they pick the copy made: a
// whole project or one material with its file. The failure test passes another code, "timl", to be
// refused.
constexpr uint32_t kProjThing = CP_FOURCC("proj"), kMateThing = CP_FOURCC("mate");

// Holds what came back for the latest request. The count tells a missing answer from a single one
// and from a repeated one; code and data mean something only once answers is above 0.
struct NwftReply {
    int answers = 0;
    uint32_t code = 0;
    std::vector<uint8_t> data;
};
// The refcon carries the address of the fixture's reply, so the answer lands there without a
// global. The bytes are copied because the tests read them after send has returned.
void NWFT_HEARD(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t)
{
    auto *r = reinterpret_cast<NwftReply *>(refcon);
    r->answers++;
    r->code = code;
    const auto *p = static_cast<const uint8_t *>(data);
    // A null data pointer gives an empty vector whatever the size says.
    r->data.assign(p, p + (data ? size : 0));
}

struct NewFromTemplate : WordWorld {
    NwftReply reply;

    // Sends one request and returns once it is answered. The block has a fixed size with
    // big-endian numbers and a Pascal-string name, and fields left at 0 mean "not given". A fatal
    // assertion in here leaves only this method, so the test body goes on; where no answer came,
    // status() then gives 99.
    void send(uint32_t code, uint32_t project, uint32_t bin, uint32_t thing, const char *name, uint32_t user = 0,
              uint32_t container = 0)
    {
        std::vector<uint8_t> b(KELD_COM_PROJECT_REQUEST_SIZE, 0);
        CORE_PUT_BE32(b.data() + KELD_COM_PROJECT_REQ_PROJECT, project);
        CORE_PUT_BE32(b.data() + KELD_COM_PROJECT_REQ_BIN, bin);
        CORE_PUT_BE32(b.data() + KELD_COM_PROJECT_REQ_THING, thing);
        CORE_PUT_BE32(b.data() + KELD_COM_PROJECT_REQ_DISPLAY, user);
        CORE_PUT_BE32(b.data() + KELD_COM_PROJECT_REQ_TYPE, container);
        STR_C2P(name, b.data() + KELD_COM_PROJECT_REQ_NAME);
        // Cleared before the send, not after it, so that an answer delivered during the call is
        // not wiped.
        reply = {};
        ASSERT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_PROJECT, code, b.data(), uint32_t(b.size()), NWFT_HEARD,
                                   reinterpret_cast<uintptr_t>(&reply), 0),
                  1);
        // A material's copy runs on a worker thread: its end is waited for.
        TEST_WAIT_UNTIL(
            [&] {
                // Both must run on every turn: the pump moves the messages and the file idle call
                // serves the file work, while this thread does nothing else but wait.
                pump();
                _CP_FS_FILE_IDLE(0);
                return reply.answers > 0;
            },
            30);
        // One more pump after the first answer gives a second one the chance to arrive, which the
        // count of exactly 1 would then catch.
        pump();
        ASSERT_EQ(reply.answers, 1);
    }
    // Reads the four-byte big-endian status. An answer of another size, or none, gives 99 and so
    // cannot pass for success, which is 0.
    int32_t status() const { return reply.data.size() == 4 ? int32_t(CORE_GET_BE32(reply.data.data())) : 99; }

    // A bin whose settings begin with its type (or another code).
    static uint32_t bin(uint32_t project, uint32_t parent, uint32_t type, const char *name, uint32_t settings = 0)
    {
        // The row is put with its plain fields first; its settings block needs a second step,
        // through a cursor opened on the new id.
        const uint32_t id = put("PBIN", 0, {{"PROJ", project}, {"PBIN", parent}, {"TYPE", type}}, {{"NAME", name}});
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("PBIN"), nullptr, id, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
        EXPECT_NE(c, nullptr);
        // This method returns a value, so it cannot use a fatal assertion: a missing cursor is
        // reported above and the id is still returned.
        if (!c) return id;
        // The field set and the modify below work on the selection, so the record has to be
        // brought into it first.
        NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
        uint8_t data[512] = {};
        // With settings 0 the block begins with the bin's own type. "Odd" below passes
        // KELD_BIN_STANDARD for a KELD_BIN_SMART bin, so its TYPE field and its settings disagree.
        CORE_PUT_BE32(data, settings ? settings : type);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), 0, data, sizeof data, NTM_CURS_SET_QUIET);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    static uint32_t filterRow(uint32_t bin, uint16_t mode)
    {
        // The rows of one bin differ only in MODE; the property and the text compared are the same
        // throughout.
        return put("FLTR", 0, {{"PBIN", bin}, {"PROP", CP_FOURCC("NAME")}, {"MODE", mode}}, {{"FROM", "x"}});
    }
    // Rows of a table whose field holds the value: their ids.
    static std::vector<uint32_t> where(const char *table, const char *field, uint32_t value)
    {
        // Reads the whole table and compares row by row, so the ids come in the cursor's order. No
        // match gives an empty list, as does a cursor that could not be made.
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, WORD_FOURCC(table), nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++)
            if (_KELD_COM_PROJECT_WORD(c, 0, WORD_FOURCC(field), i) == value) out.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    static uint32_t field(const char *table, uint32_t id, const char *f)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, WORD_FOURCC(table), nullptr, id, NTM_CURS_F_RAW);
        // 0xDEAD stands for a missing row, so that it is not mistaken for a field that holds 0.
        const uint32_t v = c && c->recordCount ? _KELD_COM_PROJECT_WORD(c, 0, WORD_FOURCC(f), 0) : 0xDEADu;
        if (c) NTM_CURS_DISPOSE(&c);
        return v;
    }
    static std::string name(const char *table, uint32_t id, const char *f = "NAME")
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, WORD_FOURCC(table), nullptr, id, NTM_CURS_F_RAW);
        // A missing row gives an empty text. The last parameter picks another text field, such as
        // FNAM for a material's file name.
        const std::string v = c && c->recordCount ? STR_TEXT(NTM_CURS_FIELD_GET_PTR(c, 0, WORD_FOURCC(f), 0)) : "";
        if (c) NTM_CURS_DISPOSE(&c);
        return v;
    }
    static uint32_t template_(uint32_t thing, uint32_t type)
    {
        // The thing's id is stored unchecked, which lets the failure tests name projects and
        // materials that do not exist.
        return put("NWFT", 0, {{"ID  ", thing}, {"TYPE", type}}, {{"NAME", "T"}});
    }
};

// A project template: the project and its bins copied with new ids and
// remapped parents, a smart bin's three filters copied onto the new smart
// bin, an ordinary bin none; memberships stay behind; the copy is filed.
TEST_F(NewFromTemplate, AProjectTemplateIsCopiedAndFiled)
{
    begin();
    // User 7 marks the template. A request with a user of its own replaces it in the copy, and a
    // request with user 0 keeps it.
    const uint32_t tp = put("PROJ", 0, {{"USER", 7}}, {{"NAME", "Template"}});
    const uint32_t root = bin(tp, 0, KELD_BIN_ROOT, "Template");
    const uint32_t plain = bin(tp, root, KELD_BIN_STANDARD, "Plain");
    const uint32_t smart = bin(tp, root, KELD_BIN_SMART, "Smart");
    // Lies under "Plain" rather than the root, so that parents are checked two levels down. Its
    // mismatched settings bring the one warning expected below and leave its copy without filters.
    const uint32_t odd = bin(tp, plain, KELD_BIN_SMART, "Odd", KELD_BIN_STANDARD);
    // Set afterwards because each needs the other's id: the bin names its project and the project
    // names its root bin.
    change("PROJ", tp, {{"PBIN", root}});
    for (uint16_t m = 1; m <= 3; m++) filterRow(smart, m);
    filterRow(odd, 1);
    // An ordinary bin gets a row too; without it the check that none is copied for such a bin
    // would prove nothing.
    filterRow(plain, 1);
    put("INBI", 0, {{"PBIN", plain}, {"ID  ", 42}, {"TYPE", CP_FOURCC("clip")}});
    const uint32_t entry = template_(tp, kProjThing);
    pump();

    send(KELD_COM_PROJECT_FROM_TEMPLATE, 1, 2, entry, "Evening show", 9);
    EXPECT_EQ(reply.code, uint32_t(KELD_COM_PROJECT_FROM_TEMPLATE)) << "answered with 0: the bus gives the request's code";
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(logged("[NFT] New from template done").size(), 1u);
    EXPECT_EQ(logged("WARNING: Bin settings do not match with bin type").size(), 1u);
    // No project had user 9 before the request, so this finds the copy alone.
    const auto projects = where("PROJ", "USER", 9);
    ASSERT_EQ(projects.size(), 1u);
    const uint32_t np = projects[0];
    EXPECT_EQ(name("PROJ", np), "Evening show");
    const auto bins = where("PBIN", "PROJ", np);
    ASSERT_EQ(bins.size(), 4u);
    // The new ids are not known beforehand, so the copies are found by name. The root bin's copy
    // bears the requested name, "Evening show", and the other three keep theirs.
    std::map<std::string, uint32_t> byName;
    for (uint32_t b : bins) byName[name("PBIN", b)] = b;
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(field("PROJ", np, "PBIN"), byName["Evening show"]);
    EXPECT_EQ(field("PBIN", byName["Plain"], "PBIN"), byName["Evening show"]);
    EXPECT_EQ(field("PBIN", byName["Odd"], "PBIN"), byName["Plain"]);
    EXPECT_EQ(where("FLTR", "PBIN", byName["Smart"]).size(), 3u);
    EXPECT_TRUE(where("FLTR", "PBIN", byName["Plain"]).empty());
    EXPECT_TRUE(where("FLTR", "PBIN", byName["Odd"]).empty());
    EXPECT_EQ(where("FLTR", "PBIN", smart).size(), 3u) << "the template keeps its rows";
    EXPECT_TRUE(where("INBI", "PBIN", byName["Plain"]).empty());
    EXPECT_EQ(where("INBI", "ID  ", np).size(), 1u) << "filed into bin 2 of the root project";
    EXPECT_EQ(field("INBI", where("INBI", "ID  ", np)[0], "PBIN"), 2u);

    // Project 0: made, filed nowhere; the template's user kept.
    send(KELD_COM_PROJECT_FROM_TEMPLATE, 0, 2, entry, "Unfiled");
    EXPECT_EQ(status(), 0);
    const auto kept = where("PROJ", "USER", 7);
    // The template and the unfiled copy both have user 7. The template was made first, so the
    // second id is taken for the copy.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(where("INBI", "ID  ", kept[1]).empty());
}

// Failures answer 0 with the failing step's code as status.
TEST_F(NewFromTemplate, FailuresAnswerZeroWithTheirStatus)
{
    begin();
    const uint32_t bare = put("PROJ", 0, {}, {{"NAME", "Bare"}});
    // Names a root bin, 999, that does not exist but owns another bin, so the request gets past
    // the check for bins and stops at the root bin.
    const uint32_t rootless = put("PROJ", 0, {{"PBIN", 999}}, {{"NAME", "Rootless"}});
    bin(rootless, 0, KELD_BIN_ROOT, "R");
    // Each row is stopped by a different step. The second and third both name project 1, so only
    // the type decides between "root project" and "not supported".
    const struct {
        uint32_t entry;
        int32_t status;
        const char *line;
    } cases[] = {
        {12345, KELDCOM_NWFT_NO_TEMPLATE, "[NFT] Template not found"},
        {template_(1, kProjThing), KELDCOM_NWFT_ROOT_PROJECT, "[NFT] Root project not allowed as template"},
        {template_(1, CP_FOURCC("timl")), KELDCOM_NWFT_NOT_SUPPORTED, "[NFT] Template type not supported"},
        {template_(777777, kProjThing), KELDCOM_NWFT_NO_PROJECT, "[NFT] Template project not found"},
        {template_(bare, kProjThing), KELDCOM_NWFT_NO_BINS, "[NFT] No bins found for template project"},
        {template_(rootless, kProjThing), KELDCOM_NWFT_NO_ROOT_BIN, "[NFT] Root bin not found for template project"},
    };
    const size_t projects = where("PROJ", "TLIN", 0).size();
    for (const auto &c : cases) {
        gWordSent.clear();
        send(KELD_COM_PROJECT_FROM_TEMPLATE, 1, 2, c.entry, "X");
        // Failure and success come back under the same code; only the status tells them apart.
        EXPECT_EQ(reply.code, uint32_t(KELD_COM_PROJECT_FROM_TEMPLATE)) << c.line;
        EXPECT_EQ(status(), c.status) << c.line;
        ASSERT_EQ(logged(c.line).size(), 1u) << c.line;
        EXPECT_EQ(logged(c.line)[0].code, c.status);
    }
    EXPECT_EQ(where("PROJ", "TLIN", 0).size(), projects) << "no project made";
}

// A query form becomes a smart bin under bin 5 of the root project with
// copies of its rows (FLTR naming the form's row); without rows an empty
// smart bin; a missing form answers 102.
TEST_F(NewFromTemplate, QueryFormsBecomeSmartBins)
{
    begin();
    // The form lies under bin 4, so a result found under bin 5 cannot be the form's own parent
    // carried over.
    const uint32_t form = bin(1, 4, KELD_BIN_QUERY_FORM, "Form");
    const uint32_t a = filterRow(form, 1), b = filterRow(form, 2);
    const uint32_t emptyForm = bin(1, 4, KELD_BIN_QUERY_FORM, "Empty form");
    pump();

    // Here the bin field carries the form, not a destination. The answer returns the whole request
    // block with that field now holding the new bin's id.
    send(KELD_COM_PROJECT_SMART_BIN, 0, form, 0, "My query");
    ASSERT_EQ(reply.code, uint32_t(KELD_COM_PROJECT_SMART_BIN_DONE));
    ASSERT_EQ(reply.data.size(), size_t(KELD_COM_PROJECT_REQUEST_SIZE));
    const uint32_t nb = CORE_GET_BE32(reply.data.data() + KELD_COM_PROJECT_REQ_BIN);
    EXPECT_EQ(name("PBIN", nb), "My query");
    EXPECT_EQ(field("PBIN", nb, "TYPE"), KELD_BIN_SMART);
    // The settings are stored big-endian but read back as a plain word, so the expected value is
    // swapped to match.
    EXPECT_EQ(field("PBIN", nb, "DATA"), CORE_BE(KELD_BIN_SMART)) << "settings begin with the type";
    EXPECT_EQ(field("PBIN", nb, "PBIN"), 5u);
    EXPECT_EQ(field("PBIN", nb, "PROJ"), 1u);
    const auto rows = where("FLTR", "PBIN", nb);
    ASSERT_EQ(rows.size(), 2u);
    std::vector<uint32_t> forms{field("FLTR", rows[0], "FLTR"), field("FLTR", rows[1], "FLTR")};
    // The order of the copies is not part of the check. The sorted list is compared with {a, b},
    // which relies on the first row having got the lower id.
    std::sort(forms.begin(), forms.end());
    EXPECT_EQ(forms, (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(logged("[QUERY FORM] New smart bin created").size(), 1u);

    send(KELD_COM_PROJECT_SMART_BIN, 0, emptyForm, 0, "Nothing");
    ASSERT_EQ(reply.code, uint32_t(KELD_COM_PROJECT_SMART_BIN_DONE));
    const uint32_t empty = CORE_GET_BE32(reply.data.data() + KELD_COM_PROJECT_REQ_BIN);
    EXPECT_EQ(field("PBIN", empty, "PBIN"), 5u);
    EXPECT_TRUE(where("FLTR", "PBIN", empty).empty());

    send(KELD_COM_PROJECT_SMART_BIN, 0, 888888, 0, "Gone");
    EXPECT_EQ(reply.code, uint32_t(KELD_COM_PROJECT_SMART_BIN_FAILED));
    EXPECT_TRUE(reply.data.empty());
    // The latest message is taken, and its code carries the reason, because this failure's answer
    // has no data.
    EXPECT_EQ(logged("[QUERY FORM] Query Form bin not found").back().code, KELDCOM_QFORM_NO_FORM);
}

// A material template: its file copied into the destination container (the
// set-up's default when the request names none) under the request's name
// made one file-name component, with the first free " [n]" and within 63
// characters; the copy added as a material (a movie with a new clip) and
// filed. The failing steps answer 0 with their status.
TEST_F(NewFromTemplate, AMaterialTemplateIsCopiedAddedAndFiled)
{
    begin();
    const std::string from = TEST_TEMP_DIR("nwftfrom"), to = TEST_TEMP_DIR("nwftto");
    constexpr uint32_t kFrom = 501, kTo = 502;
    ASSERT_NO_FATAL_FAILURE(FEED_FOLDER_CONTAINER(kFrom, from));
    ASSERT_NO_FATAL_FAILURE(FEED_FOLDER_CONTAINER(kTo, to));
    // The two files hold different words without a line end, so one getline reads a whole copy and
    // shows which source it came from.
    std::ofstream(from + "/take.wav", std::ios::binary) << "sound";
    std::ofstream(from + "/take.mov", std::ios::binary) << "movie";
    const uint32_t sound = template_(put("MEDI", 0, {{"MCON", kFrom}}, {{"FNAM", "take.wav"}}), kMateThing);
    const uint32_t movie = template_(put("MEDI", 0, {{"MCON", kFrom}}, {{"FNAM", "take.mov"}}), kMateThing);
    // The set-up holds the container id big-endian, hence the swap.
    gKELDCOM_ENG->setup.defaultContainer = CORE_BE(kTo);
    pump();

    // Longer than the limit of 63, so the stem is cut and the ending kept: 59 + 4 for ".wav" is
    // 63, and with " [1]" it is 55 + 4 + 4.
    const std::string longName(70, 'a');
    // The order matters, since each row finds the files left by those before it. "News.wav" is
    // taken by the second row, which gets " [1]", and the third gets " [2]"; the movie needs no
    // number because "News.mov" is still free. In the last row the slash becomes an underscore.
    const struct {
        uint32_t entry, container;
        std::string name, file;
    } made[] = {
        {sound, 0, "News", "News.wav"},
        {sound, kTo, "News", "News [1].wav"},
        {sound, 0, "News", "News [2].wav"},
        {movie, 0, "News", "News.mov"},
        {sound, 0, longName, std::string(59, 'a') + ".wav"},
        {sound, 0, longName, std::string(55, 'a') + " [1].wav"},
        {sound, 0, "../up", ".._up.wav"},
    };
    for (const auto &m : made) {
        // Counted anew for each request, so that the check below sees only this request's clip:
        // one more for a movie, none for a sound.
        const size_t clips = where("CLIP", "TLIN", 0).size();
        send(KELD_COM_PROJECT_FROM_TEMPLATE, 1, 2, m.entry, m.name.c_str(), 0, m.container);
        EXPECT_EQ(status(), 0) << m.file;
        std::ifstream copy(to + "/" + m.file, std::ios::binary);
        std::string bytes;
        std::getline(copy, bytes);
        EXPECT_EQ(bytes, m.entry == movie ? "movie" : "sound") << m.file;
        uint32_t material = 0;
        for (uint32_t id : where("MEDI", "MCON", kTo))
            if (name("MEDI", id, "FNAM") == m.file) material = id;
        ASSERT_NE(material, 0u) << m.file;
        // The material is named after the file as made, with number and ending, not after the name
        // in the request.
        EXPECT_EQ(name("MEDI", material), m.file);
        const auto filed = where("INBI", "ID  ", material);
        ASSERT_EQ(filed.size(), 1u) << m.file;
        EXPECT_EQ(field("INBI", filed[0], "PBIN"), 2u);
        EXPECT_EQ(where("CLIP", "TLIN", 0).size(), clips + (m.entry == movie ? 1 : 0)) << "a movie gets a clip";
    }
    struct stat st{};
    EXPECT_NE(stat((to + "/../up.wav").c_str(), &st), 0) << "nothing lands beside the folder";

    // Project 0: added, filed nowhere.
    send(KELD_COM_PROJECT_FROM_TEMPLATE, 0, 2, sound, "Loose");
    EXPECT_EQ(status(), 0);
    for (uint32_t id : where("MEDI", "MCON", kTo)) {
        if (name("MEDI", id, "FNAM") == "Loose.wav") {
            EXPECT_TRUE(where("INBI", "ID  ", id).empty());
        }
    }

    // The material and its container exist and only the file is missing, whereas the next one
    // names a container, 777, that does not exist.
    const uint32_t gone = template_(put("MEDI", 0, {{"MCON", kFrom}}, {{"FNAM", "gone.wav"}}), kMateThing);
    const uint32_t nowhere = template_(put("MEDI", 0, {{"MCON", 777}}, {{"FNAM", "take.wav"}}), kMateThing);
    pump();
    // Each row breaks one step and leaves those before it in order. In the last, container 778
    // from the request is used although the default is set, so the default does not step in for a
    // bad choice.
    const struct {
        uint32_t entry, container, defaultContainer;
        int32_t status;
        const char *line;
    } failures[] = {
        {template_(999999, kMateThing), 0, kTo, KELDCOM_NWFT_NO_MATERIAL, "[NFT] Template material not found"},
        {nowhere, 0, kTo, KELDCOM_NWFT_NO_SOURCE_CONTAINER, "[NFT] Could not resolve template material source container"},
        {gone, 0, kTo, KELDCOM_NWFT_NO_SOURCE_FILE, "[NFT] Could not resolve template material source file"},
        {sound, 0, 0, KELDCOM_NWFT_NO_DEFAULT_CONTAINER, "[NFT] Default template container not set!"},
        {sound, 778, kTo, KELDCOM_NWFT_NO_DEST_CONTAINER, "[NFT] Could not resolve material destination container"},
    };
    for (const auto &f : failures) {
        // Set for each row because one of them needs it at 0, and the next needs it back.
        gKELDCOM_ENG->setup.defaultContainer = CORE_BE(f.defaultContainer);
        gWordSent.clear();
        send(KELD_COM_PROJECT_FROM_TEMPLATE, 1, 2, f.entry, "Failed", 0, f.container);
        EXPECT_EQ(status(), f.status) << f.line;
        ASSERT_EQ(logged(f.line).size(), 1u) << f.line;
        EXPECT_EQ(logged(f.line)[0].code, f.status);
    }
    // All the failing requests used this name, so one look shows that none of them left a file
    // under it.
    EXPECT_NE(stat((to + "/Failed.wav").c_str(), &st), 0);
}

}  // namespace comnwft_test
