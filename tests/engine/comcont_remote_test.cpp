// Announced container files reach a real server's content engine through
// its access-manager server, only from users who may create materials.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "comm/client.h"
#include "content/content_server.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "engine/comcont.h"

namespace comcont_remote_test {

struct ContainerFiles : ContentServer {
    // Message 104 on the workstation's connection: the answer's word, or
    // -1 without one.
    static int64_t announce(const std::string &container, const std::string &file)
    {
        std::vector<uint8_t> m(KELDACM_CONT_FILE_EXT_SIZE, 0);
        m[KELDCOM_CLIPDESC_VOLUME] = uint8_t(container.size());
        memcpy(&m[KELDCOM_CLIPDESC_VOLUME + 1], container.data(), container.size());
        m[KELDCOM_CLIPDESC_FILE] = uint8_t(file.size());
        memcpy(&m[KELDCOM_CLIPDESC_FILE + 1], file.data(), file.size());
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *reply = CLS_CLIENT_SYNC_RETRIEVE(gKELDACM_CLIENT, KELDACM_MSG_CONT_FILE_EXT, m.data(),
                                               uint32_t(m.size()), KELDACM_MSG_CONT_FILE_ANSWER,
                                               KELDACM_MSG_CONT_FILE_ANSWER, &timedOut, &type);
        if (!reply) return -1;
        const int64_t word = CORE_GET_BE32(static_cast<uint8_t *>(reply));
        MEM_DISPOSE_PTR(&reply);
        return word;
    }
};

// The guest is refused before the engine hears of it; the Administrator's
// announcement reaches the engine, which knows no such container. Both are
// answered 0.
TEST_F(ContainerFiles, GuestIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("", ""));
    EXPECT_EQ(announce("Nowhere", "clip.wav"), 0);
    EXPECT_TRUE(TEST_WAIT_UNTIL(
        [&] { return serverLog().find("Container file refused: no right to create materials") != std::string::npos; },
        10));
    EXPECT_EQ(serverLog().find("E2P Container not found"), std::string::npos);
}

TEST_F(ContainerFiles, AdministratorReachesTheEngine)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword()));
    EXPECT_EQ(announce("Nowhere", "clip.wav"), 0);
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return serverLog().find("E2P Container not found") != std::string::npos; }, 10));
    EXPECT_EQ(serverLog().find("Container file refused"), std::string::npos);
}

}  // namespace comcont_remote_test
