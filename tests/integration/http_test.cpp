/*
 * Integration tests for the HTTP endpoint: method and path routing, the msgpack /status report,
 * reading and changing /config with persistence to server.conf, and refusing requests that carry
 * an Origin header, a foreign Host or an oversized body. request makes one raw HTTP/1.1 exchange
 * and splits the reply. packed_config and result_of build msgpack request bodies and flatten
 * msgpack replies into strings.
 */
#include "lum_msgpack.h"
#include "server_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <msgpack.hpp>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace lumtest;

// status stays 0 when the reply is too short to hold a status line; head is the text before the
// blank line and excludes it.
struct http_reply {
    int status = 0;
    std::string head;
    std::string body;
};

// A plain HTTP/1.1 exchange over loopback; the server closes after the reply.
http_reply request(uint16_t port, const std::string& method, const std::string& path,
                   const std::string& body = "", const std::string& extra_headers = "") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n" + extra_headers +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
        all.append(buf, static_cast<size_t>(n));
    close(fd);
    http_reply r;
    size_t split = all.find("\r\n\r\n");
    r.head = all.substr(0, split);
    r.body = split == std::string::npos ? "" : all.substr(split + 4);
    // Reading the status only when more than 12 bytes arrived keeps stoi within the status digits;
    // an empty reply leaves status at 0.
    if (all.size() > 12)
        r.status = std::stoi(all.substr(9, 3));
    return r;
}

msgpack::object_handle unpack(const std::string& body) {
    return msgpack::unpack(body.data(), body.size());
}

// Each 6-string array becomes a 3-entry map of alternating keys and values. For example,
// {"section","logger","key","level","value","DEBUG"} packs to section→logger, key→level,
// value→DEBUG.
std::string packed_config(const std::vector<std::array<std::string, 6>>& elements) {
    msgpack::sbuffer sb;
    msgpack::packer<msgpack::sbuffer> pk(sb);
    pk.pack_array(static_cast<uint32_t>(elements.size()));
    for (const auto& e : elements) {
        pk.pack_map(3);
        for (const auto& s : e)
            pk.pack(s);
    }
    return std::string(sb.data(), sb.size());
}

// Gives "result", followed by ":message" when a message is present, such as "error:Invalid request
// format: expected an array.".
std::string result_of(const http_reply& r) {
    auto oh = unpack(r.body);
    auto m = oh.get().as<std::map<std::string, std::string>>();
    return m["result"] + (m.count("message") ? ":" + m["message"] : "");
}

class Http : public testing::Test {
  protected:
    running_server server;
};

TEST_F(Http, MethodsAndPaths) {
    // Known paths with the wrong method give 405, an unsupported method gives 501 and an unknown
    // path gives 404. POST /command still reports success for a body that is not msgpack.
    EXPECT_EQ(request(server.http, "GET", "/command").status, 405);
    EXPECT_EQ(request(server.http, "POST", "/status").status, 405);
    EXPECT_EQ(request(server.http, "PUT", "/status").status, 501);
    EXPECT_EQ(request(server.http, "GET", "/other").status, 404);
    auto r = request(server.http, "POST", "/command", "not msgpack at all");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.head.find("Content-Type: application/x-msgpack"), std::string::npos);
    EXPECT_EQ(result_of(r), "success");
}

TEST_F(Http, StatusWithoutAndWithClients) {
    auto r = request(server.http, "GET", "/status");
    ASSERT_EQ(r.status, 200);
    auto oh = unpack(r.body);
    auto status = oh.get().as<std::map<std::string, msgpack::object>>();
    EXPECT_EQ(status["server_status"].as<std::string>(), "RUNNING");
    EXPECT_EQ(status["connected_clients"].via.array.size, 0u);
    EXPECT_EQ(status["log_path"].as<std::string>(), server.dir.path + "/logs/server.log");
    auto listeners = status["listeners"].as<std::map<std::string, std::string>>();
    EXPECT_EQ(listeners["session"], "127.0.0.1:" + std::to_string(server.session));

    // c and gone stay connected and authorized, while closed disconnects at the end of its block,
    // so exactly 2 clients are expected. connected_at must lie within 5 seconds of the current
    // time.
    session_client c(server.session);
    ASSERT_NE(c.authorize(), 0u);
    session_client gone(server.session);
    gone.authorize();
    { session_client closed(server.session); } // closes at once: not listed
    int64_t now = time(nullptr);
    r = request(server.http, "GET", "/status");
    oh = unpack(r.body);
    status = oh.get().as<std::map<std::string, msgpack::object>>();
    auto clients =
        status["connected_clients"].as<std::vector<std::map<std::string, msgpack::object>>>();
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0]["address"].as<std::string>(), "127.0.0.1");
    EXPECT_NEAR(static_cast<double>(clients[0]["connected_at"].as<int64_t>()),
                static_cast<double>(now), 5.0);
}

TEST_F(Http, ConfigListChangeAndSave) {
    auto r = request(server.http, "POST", "/config",
                     packed_config({{"section", "logger", "key", "level", "value", "DEBUG"}}));
    EXPECT_EQ(result_of(r), "success");
    // The change must reach server.conf on disk and also show up in the GET /config listing.
    std::string saved = read_file(server.dir.file("server.conf"));
    EXPECT_NE(saved.find("level=DEBUG"), std::string::npos);
    auto list = unpack(request(server.http, "GET", "/config").body);
    auto entries = list.get().as<std::vector<std::map<std::string, std::string>>>();
    bool found = false;
    for (auto& e : entries)
        found = found || (e["section"] == "logger" && e["key"] == "level" && e["value"] == "DEBUG");
    EXPECT_TRUE(found);
}

TEST_F(Http, ConfigErrors) {
    std::string before = read_file(server.dir.file("server.conf"));
    // An empty body, a 256-character value and a value containing a newline are each refused, and
    // the file must stay byte-for-byte unchanged after them.
    EXPECT_EQ(result_of(request(server.http, "POST", "/config")),
              "error:Invalid request format: expected an array.");
    EXPECT_EQ(result_of(request(
                  server.http, "POST", "/config",
                  packed_config({{"section", "a", "key", "k", "value", std::string(256, 'v')}}))),
              "error:Failed to parse request data.");
    EXPECT_EQ(result_of(request(server.http, "POST", "/config",
                                packed_config({{"section", "a", "key", "k", "value", "x\ny=z"}}))),
              "error:Failed to parse request data.");
    EXPECT_EQ(read_file(server.dir.file("server.conf")), before);
    // The names are not checked: a swapped order stores swapped.
    EXPECT_EQ(result_of(request(server.http, "POST", "/config",
                                packed_config({{"key", "k1", "section", "s1", "value", "v"}}))),
              "success");
    // Because the names are taken by position, "key"→"k1" becomes the section and "section"→"s1"
    // becomes the key, so the file holds [k1] with s1=v. An empty array also succeeds.
    EXPECT_NE(read_file(server.dir.file("server.conf")).find("[k1]\ns1=v"), std::string::npos);
    EXPECT_EQ(result_of(request(server.http, "POST", "/config", packed_config({}))), "success");
}

TEST_F(Http, BrowsersAndForeignHostsAreRefused) {
    EXPECT_EQ(request(server.http, "GET", "/status", "", "Origin: http://evil.example\r\n").status,
              403);
    // A raw socket is used because request always sends Host 127.0.0.1. Only the 3 status digits
    // of the first reply bytes are read.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.http);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::string req = "GET /status HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[64] = {};
    recv(fd, buf, sizeof buf - 1, 0);
    close(fd);
    EXPECT_EQ(std::string(buf).substr(9, 3), "403");
    // Passing no extra header shows that plain local requests are still answered with 200.
    EXPECT_EQ(request(server.http, "GET", "/status", "", "").status, 200);
}

TEST_F(Http, OversizedBodyIsRefused) {
    // Only "not 200" is asserted; the exact refusal status is left open.
    auto r = request(server.http, "POST", "/command", std::string(70000, 'x'));
    EXPECT_NE(r.status, 200);
}

} // namespace
