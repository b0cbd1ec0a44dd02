/*
 * xmli_curl.h -- a person's tool over HTTP in the XML interface's tests:
 * curl posts a document to the workstation's HTTP transport while the
 * test's server fixture pumps the workstation.
 */
#pragma once
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/support.h"

// The reply body without its layout; `dir` names the test's own temp folder.
template <typename Fixture>
std::string XMLI_CURL_POST(Fixture &t, uint16_t port, const std::string &doc, const char *dir)
{
    const std::string folder = TEST_TEMP_DIR(dir);
    const std::string in = folder + "/request.xml", out = folder + "/reply.xml";
    std::ofstream(in) << doc;
    const int pid = TEST_SPAWN({"curl", "-s", "-o", out, "-H", "Content-Type: text/xml", "--data-binary", "@" + in,
                                "http://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_GT(pid, 0);
    int status = -1;
    EXPECT_TRUE(t.pump([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::stringstream body;
    body << std::ifstream(out).rdbuf();
    std::string reply = body.str();
    std::erase_if(reply, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
    return reply;
}
