// Sub-queries that read a job's argument elements without a look-up
// (25 frames per second).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "content/project_world.h"
#include "xmli/xmlicache.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

// One answer as the callback saw it. The text and data are copied here because the callback
// receives them only as pointers, and the checks run after it has returned.
struct SubAnswer {
    int32_t error;
    std::string text;
    KELD_XMLI_OBJECT_DATA data;
};
// Shared by the callback and the test, so it must be cleared before each query; otherwise the
// count and index 0 would refer to an earlier case.
std::vector<SubAnswer> sSubAnswers;

// A null text is stored as an empty string and null data as a value-initialised object, so a
// refusal without data can be recorded like any other answer.
void keepSubAnswer(uint32_t, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    sSubAnswers.push_back({error, text ? text : "", data ? *data : KELD_XMLI_OBJECT_DATA{}});
}

// Holds one parsed tree at a time. A node returned by job() belongs to that tree, so it must not
// be used after the next job() call or after TearDown.
struct XmliSubQueries : ProjectWorld {
    KELD_XMLI_OBJECT_CONTROLLER *tree = nullptr;
    KELD_XMLI_FAULT fault{};
    void TearDown() override
    {
        _KELD_XMLI_OBJECT_CONTROLLER_FREE(tree);
        _KELD_XMLI_OBJECT_CONTROLLER_KILL();
        ProjectWorld::TearDown();
    }
    // The job element of a parsed "<job>...</job>".
    XML_NODE *job(const std::string &body)
    {
        if (tree) _KELD_XMLI_OBJECT_CONTROLLER_FREE(tree);
        tree = _KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_XML, 0, nullptr, 1);
        XML_PARSER *p = _KELD_XMLI_OBJECT_CONTROLLER_GET_XML(tree);
        const std::string doc = "<job>" + body + "</job>";
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this method has to
        // return a node.
        EXPECT_EQ(XML_PARSE_DATA(p, doc.data(), uint32_t(doc.size())), 1);
        // Cleared for each new document, so a message left by an earlier refusal cannot satisfy a
        // later check. As job() is evaluated as an argument, this happens before the query under
        // test writes its own fault.
        fault = {};
        return XML_NAVIGATE_GET_ELEMENT(p, nullptr, 0, nullptr, nullptr, nullptr);
    }
};

TEST_F(XmliSubQueries, FilesStayInsideTheVolumesRoot)
{
    // Content that is present but unacceptable expects the VALUE code, while a missing element
    // expects the ELEMENT code. The last body is empty, so the message names the job, "register",
    // instead of the file element.
    const struct {
        const char *body;
        int32_t code;
        const char *text;
    } kFiles[] = {
        {"<file><name>a.mov</name><path>/Users/x/</path></file>", KELD_XMLI_E_VALUE,
         "path element content does not start with: /Volumes/"},
        {"<file><name>../etc/passwd</name><path>/Volumes/Media/</path></file>", KELD_XMLI_E_VALUE,
         "file element contains invalid name: ../etc/passwd"},
        {"<file><name>..</name><path>/Volumes/Media/</path></file>", KELD_XMLI_E_VALUE,
         "file element contains invalid name: .."},
        {"<file><name>a:b</name><path>/Volumes/Media/</path></file>", KELD_XMLI_E_VALUE,
         "file element contains invalid name: a:b"},
        {"<file><name>a</name></file>", KELD_XMLI_E_ELEMENT, "file element has no path or containerData element"},
        {"<file><path>/Volumes/M/</path></file>", KELD_XMLI_E_ELEMENT, "file element has no or empty name element"},
        {"", KELD_XMLI_E_ELEMENT, "register element has no file element"},
    };
    for (const auto &k : kFiles) {
        sSubAnswers.clear();
        // No request is passed: these bodies have to be refused from their text alone, before the
        // call returns.
        _KELD_XMLI_JOB_SUB_GET_FILE(nullptr, job(k.body), "register", keepSubAnswer, 0);
        ASSERT_EQ(sSubAnswers.size(), 1u) << "answered at once: " << k.body;
        EXPECT_EQ(sSubAnswers[0].error, k.code) << k.body;
        EXPECT_EQ(sSubAnswers[0].text, k.text);
    }
    // None of the refusals may leave a fetch counted.
    EXPECT_EQ(_KELD_XMLI_SUB_FETCH_COUNT(), 0u);
}

TEST_F(XmliSubQueries, MarkersTakeTheFirstTimeGivenAndARatingUpToFive)
{
    KELD_XMLI_SUB_MARKER m{};
    ASSERT_EQ(_KELD_XMLI_JOB_SUB_GET_MARKER(job("<markerData><frameNumber>90</frameNumber>"
                                                "<originalTimecode>10:00:00:00</originalTimecode></markerData>"),
                                            "setMarker", &m, &fault),
              1)
        << fault.text;
    // At 25 frames per second, frame 90 is 3 full seconds (75 frames) plus 15 frames. The
    // 10:00:00:00 timecode would give 0 seconds and 0 frames, so these two checks show that
    // frameNumber was taken.
    const SMPTERec t = SMPTE_FROM_WORD(m.time);
    EXPECT_EQ(t.seconds, 3);
    EXPECT_EQ(t.frames, 15);
    EXPECT_EQ(m.timeFlags, 0u);
    EXPECT_EQ(m.rating, -1);
    EXPECT_EQ(m.remark[0], 255) << "not given";

    // The timecode is valid here, so the refusal can only come from the rating, one above the
    // limit of five.
    EXPECT_EQ(_KELD_XMLI_JOB_SUB_GET_MARKER(job("<markerData><timecode>00:00:01:00</timecode><rating>6</rating>"
                                                "</markerData>"),
                                            "setMarker", &m, &fault),
              0);
    EXPECT_EQ(fault.code, KELD_XMLI_E_VALUE);
    EXPECT_STREQ(fault.text, "rating element contains invalid value: 6");

    // A remark alone does not place a new marker in time, so one of the three time elements is
    // required.
    EXPECT_EQ(_KELD_XMLI_JOB_SUB_GET_MARKER(job("<markerData><remark>r</remark></markerData>"), "setMarker", &m, &fault), 0);
    EXPECT_STREQ(fault.text, "markerData element has no timecode, frameNumber or originalTimecode element");
    ASSERT_EQ(_KELD_XMLI_JOB_SUB_GET_MARKER(job("<markerData><recordID>0000000a</recordID></markerData>"), "setMarker",
                                            &m, &fault),
              1)
        << "an existing marker keeps its time";
    // All bits set stands for no time given, which keeps it distinct from 0, a real position at
    // the start.
    EXPECT_EQ(m.time, 0xFFFFFFFFu);
}

TEST_F(XmliSubQueries, PropertiesAndObjectsNameWhatTheyMean)
{
    KELD_XMLI_SUB_PROPERTY p{};
    ASSERT_EQ(_KELD_XMLI_JOB_SUB_GET_PROPERTY(job("<propertyData><name>Rights</name><recordID>00000010</recordID>"
                                                  "<value>free</value></propertyData>"),
                                              "getProperty", &p, &fault),
              1);
    // The id text is read as hexadecimal: 00000010 gives 16, not ten. It is used although a name
    // is given as well.
    EXPECT_EQ(p.linkId, 0x10u) << "the record id comes first";
    EXPECT_EQ(p.value, "free");

    KELD_XMLI_SUB_OBJECT o{};
    ASSERT_EQ(_KELD_XMLI_JOB_SUB_GET_OBJECT(job("<object><recordID>00000601</recordID><type>Clip</type></object>"),
                                            "sendTo", &o, &fault),
              1);
    EXPECT_EQ(o.thingType, KELD_XMLI_THING_CLIP);
    // The same record id as before, now without a type: the id alone does not tell what kind of
    // object is meant, so the call returns 0.
    EXPECT_EQ(_KELD_XMLI_JOB_SUB_GET_OBJECT(job("<object><recordID>00000601</recordID></object>"), "sendTo", &o, &fault),
              0);
    EXPECT_STREQ(fault.text, "object element has no type element");
}

} // namespace
