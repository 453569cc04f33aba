// HTTP control interface on libevent's HTTP server, MessagePack bodies.
#include "lum_server_http.h"

#include "lum_client_manager.h"
#include "lum_config.h"
#include "lum_logger.h"
#include "lum_msgpack.h"
#include "lum_server.h"
#include "lum_utils.h"

#include <arpa/inet.h>
#include <cstring>
#include <event2/keyvalq_struct.h>
#include <msgpack.hpp>
#include <string>
#include <utf8.h>
#include <vector>

// Owns the HTTP server; resetting it in stop_http_server frees it and stops its listening.
lum_evhttp_ptr g_http_server;

namespace {

// A configuration is a few kilobytes; anything near this is not one.
constexpr ev_ssize_t max_request_bytes = 65536;

// The minimal stream msgpack's packer writes to: each write appends the bytes to the vector it
// points at.
struct vec_stream {
    std::vector<uint8_t>* out;
    void write(const char* p, size_t n) { out->insert(out->end(), p, p + n); }
};
using packer_t = msgpack::packer<vec_stream>;

// Packs the string header with its byte length and then the bytes, so a string_view needs no
// terminating zero.
void pack_cstr(packer_t& pk, std::string_view s) {
    pk.pack_str(static_cast<uint32_t>(s.size()));
    pk.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
}

// Always answers 200 with a MessagePack body; only a failure to allocate the buffer turns into a
// 500.
void send_body(evhttp_request* req, const std::vector<uint8_t>& body) {
    lum_evbuffer_ptr out(evbuffer_new());
    if (!out) {
        evhttp_send_error(req, 500, "Failed to create response buffer");
        return;
    }
    evbuffer_add(out.get(), body.data(), body.size());
    evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type",
                      "application/x-msgpack");
    evhttp_send_reply(req, 200, "OK", out.get());
}

// A null message gives the one-entry map {result: success}; any other message gives {result:
// error, message: ...}.
void send_result(evhttp_request* req, const char* message) {
    std::vector<uint8_t> body;
    vec_stream s{&body};
    packer_t pk(s);
    pk.pack_map(message == nullptr ? 1 : 2);
    pack_cstr(pk, "result");
    pack_cstr(pk, message == nullptr ? "success" : "error");
    if (message != nullptr) {
        pack_cstr(pk, "message");
        pack_cstr(pk, message);
    }
    send_body(req, body);
}

// "localhost" or an IP literal, with an optional port.
bool host_allowed(const char* host) {
    if (host == nullptr)
        return true; // HTTP/1.0 tools send none; browsers always do
    std::string h(host);
    // A bracketed IPv6 host such as "[::1]:8080" gives close 4 and rest ":8080"; rest must be
    // empty or a colon plus digits, and "::1" must parse as IPv6.
    if (!h.empty() && h.front() == '[') {
        size_t close = h.find(']');
        if (close == std::string::npos)
            return false;
        std::string rest = h.substr(close + 1);
        if (!rest.empty() &&
            (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos))
            return false;
        in6_addr a6{};
        return inet_pton(AF_INET6, h.substr(1, close - 1).c_str(), &a6) == 1;
    }
    size_t colon = h.find(':');
    if (colon != std::string::npos) {
        if (h.find_first_not_of("0123456789", colon + 1) != std::string::npos)
            return false;
        h.resize(colon);
    }
    in_addr a4{};
    return h == "localhost" || inet_pton(AF_INET, h.c_str(), &a4) == 1;
}

// Browsers send Origin and may be steered here by a page or a rebound name; refuse both.
bool refused(evhttp_request* req) {
    evkeyvalq* in = evhttp_request_get_input_headers(req);
    // Any Origin header refuses the request, whatever the Host says.
    if (evhttp_find_header(in, "Origin") == nullptr && host_allowed(evhttp_find_header(in, "Host")))
        return false;
    evhttp_send_error(req, 403, "Forbidden");
    return true;
}

// Copies the body out, leaving the request's input buffer unchanged.
std::vector<uint8_t> read_body(evhttp_request* req) {
    evbuffer* in = evhttp_request_get_input_buffer(req);
    std::vector<uint8_t> body(evbuffer_get_length(in));
    if (!body.empty())
        evbuffer_copyout(in, body.data(), body.size());
    return body;
}

bool has_control_char(std::string_view s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// One string of a config element: valid UTF-8, no zero byte, no control character.
bool read_string(lum_mp_sequence& seq, size_t max_len, std::string& out) {
    const lum_mp_token* t = seq.next();
    // The limit counts bytes, not characters: 63 for a section, 255 for the rest.
    if (t == nullptr || t->kind != lum_mp_kind::str || t->count > max_len)
        return false;
    std::string_view s(t->data, t->count);
    if (!utf8::is_valid(s.begin(), s.end()) || has_control_char(s))
        return false;
    out.assign(s);
    return true;
}

// A line break in any text would be saved as further lines that read back differently.
bool body_has_control_chars(const uint8_t* body, size_t size) {
    // This scans the whole body before apply_elements runs, so a control character in any string
    // rejects the request before any entry is set.
    lum_mp_sequence seq(body, size, size + 1);
    while (const lum_mp_token* t = seq.next()) {
        if (t->kind == lum_mp_kind::str && has_control_char(std::string_view(t->data, t->count)))
            return true;
    }
    return false;
}

// Reads and applies the elements; false when the body is malformed further in.
bool apply_elements(lum_mp_sequence& seq, uint32_t count) {
    // Each element is read by position as three key and value string pairs, section, key, value;
    // the map keys go into name and are not compared with anything.
    for (uint32_t i = 0; i < count; ++i) {
        const lum_mp_token* m = seq.next();
        if (m == nullptr || m->kind != lum_mp_kind::map)
            return false;
        std::string name;
        std::string section;
        std::string key;
        std::string value;
        if (!read_string(seq, 255, name) || !read_string(seq, 63, section) ||
            !read_string(seq, 255, name) || !read_string(seq, 63, key) ||
            !read_string(seq, 255, name) || !read_string(seq, 255, value))
            return false;
        // A store that refuses one entry is only logged; the remaining elements are still applied.
        if (lum_config_set(config, section.c_str(), key.c_str(), value.c_str()) != 0)
            LUM_WARN("Failed to set config: %s.%s = %s", section.c_str(), key.c_str(),
                     value.c_str());
    }
    return true;
}

void pack_clients(packer_t& pk) {
    pk.pack_array(static_cast<uint32_t>(lum_client_get_count(&svr_context.clients)));
    lum_client_for_each_active(&svr_context.clients, [&pk](const lum_client& c) {
        char addr[22];
        lum_get_peer_addr(static_cast<intptr_t>(c.fd), addr, sizeof addr);
        pk.pack_map(3);
        pack_cstr(pk, "uid");
        pk.pack_uint32(c.uid);
        pack_cstr(pk, "address");
        pack_cstr(pk, addr);
        pack_cstr(pk, "connected_at");
        pk.pack_uint64(static_cast<uint64_t>(c.connected_at));
    });
}

} // namespace

int run_http_server() {
    g_http_server.reset(evhttp_new(svr_context.base.get()));
    if (!g_http_server) {
        LUM_ERROR("Failed to create HTTP server");
        return -1;
    }
    std::string host = svr_context.http_text != nullptr ? svr_context.http_text : "";
    // The port after the last colon is dropped, so "[::1]:8080" gives "[::1]" here and "::1" after
    // the brackets are stripped.
    if (size_t colon = host.rfind(':'); colon != std::string::npos)
        host.resize(colon);
    // getaddrinfo wants an IPv6 literal without its brackets.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // The port comes from the parsed address, not from the text; any family other than IPv4 or
    // IPv6 leaves it at 0.
    uint16_t port = 0;
    if (svr_context.http_addr.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&svr_context.http_addr)->sin_port);
    else if (svr_context.http_addr.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&svr_context.http_addr)->sin6_port);
    if (evhttp_bind_socket(g_http_server.get(), host.c_str(), port) != 0) {
        LUM_ERROR("Failed to bind HTTP server to %s", svr_context.http_text);
        g_http_server.reset();
        return -1;
    }
    evhttp* http = g_http_server.get();
    // Any other method is refused by libevent itself, so the handlers only need to tell GET from
    // POST.
    evhttp_set_allowed_methods(http, EVHTTP_REQ_GET | EVHTTP_REQ_POST);
    evhttp_set_max_body_size(http, max_request_bytes);
    evhttp_set_max_headers_size(http, max_request_bytes);
    evhttp_set_cb(http, "/command", handle_command_request, nullptr);
    evhttp_set_cb(http, "/status", handle_status_request, nullptr);
    evhttp_set_cb(http, "/config", handle_config_request, nullptr);
    LUM_INFO("HTTP server listening on %s", svr_context.http_text);
    return 0;
}

void stop_http_server() {
    if (!g_http_server)
        return;
    g_http_server.reset();
    LUM_INFO("HTTP server stopped.");
}

void handle_command_request(evhttp_request* req, void* /*arg*/) {
    if (refused(req))
        return;
    // The path check runs before the method check, so a refused request gets 403 even when its
    // method is wrong.
    if (evhttp_request_get_command(req) != EVHTTP_REQ_POST) {
        evhttp_send_error(req, 405, "Only POST method is allowed");
        return;
    }
    (void)read_body(req); // acknowledged, not acted on
    send_result(req, nullptr);
}

void handle_status_request(evhttp_request* req, void* /*arg*/) {
    if (refused(req))
        return;
    if (evhttp_request_get_command(req) != EVHTTP_REQ_GET) {
        evhttp_send_error(req, 405, "Only GET method is allowed");
        return;
    }
    std::vector<uint8_t> body;
    vec_stream s{&body};
    packer_t pk(s);
    // Four entries follow: server_status, listeners, connected_clients and log_path, the listeners
    // being a map of the three endpoint texts.
    pk.pack_map(4);
    pack_cstr(pk, "server_status");
    pack_cstr(pk, lum_server_state_to_string(lum_server_get_state()));
    pack_cstr(pk, "listeners");
    pk.pack_map(3);
    pack_cstr(pk, "session");
    pack_cstr(pk, svr_context.session_text != nullptr ? svr_context.session_text : "");
    pack_cstr(pk, "command");
    pack_cstr(pk, svr_context.command_text != nullptr ? svr_context.command_text : "");
    pack_cstr(pk, "http");
    pack_cstr(pk, svr_context.http_text != nullptr ? svr_context.http_text : "");
    pack_cstr(pk, "connected_clients");
    pack_clients(pk);
    pack_cstr(pk, "log_path");
    const char* log = lum_config_get(config, "logger", "file");
    pack_cstr(pk, log != nullptr ? log : "");
    send_body(req, body);
}

void handle_config_request(evhttp_request* req, void* /*arg*/) {
    if (refused(req))
        return;
    // Because only GET and POST are allowed, every other request here is a GET and gets the full
    // listing.
    if (evhttp_request_get_command(req) == EVHTTP_REQ_POST) {
        handle_post_config(req);
        return;
    }
    std::vector<uint8_t> body;
    vec_stream s{&body};
    packer_t pk(s);
    // Each configuration entry becomes a map of section, key and value, in the store's own order.
    pk.pack_array(static_cast<uint32_t>(config.count()));
    for (const auto& e : config.items) {
        pk.pack_map(3);
        pack_cstr(pk, "section");
        pack_cstr(pk, e.section);
        pack_cstr(pk, "key");
        pack_cstr(pk, e.key);
        pack_cstr(pk, "value");
        pack_cstr(pk, e.value);
    }
    send_body(req, body);
}

lum_config_post lum_http_apply_config(const uint8_t* body, size_t size) {
    // The first token must be an array header whose count gives how many elements apply_elements
    // then reads.
    lum_mp_sequence seq(body, size, size + 1);
    const lum_mp_token* top = seq.next();
    if (top == nullptr || top->kind != lum_mp_kind::array)
        return lum_config_post::not_array;
    // On malformed, entries applied before the fault stay in the store, but handle_post_config
    // does not save them.
    if (body_has_control_chars(body, size) || !apply_elements(seq, top->count))
        return lum_config_post::malformed;
    return lum_config_post::ok;
}

void handle_post_config(evhttp_request* req) {
    std::vector<uint8_t> body = read_body(req);
    // Each outcome is reported inside a 200 response through send_result, not as an HTTP error
    // status.
    switch (lum_http_apply_config(body.data(), body.size())) {
    case lum_config_post::not_array:
        send_result(req, "Invalid request format: expected an array.");
        return;
    case lum_config_post::malformed:
        send_result(req, "Failed to parse request data.");
        return;
    case lum_config_post::ok:
        break;
    }
    // The file is written only after the whole body applied cleanly; a failed save still leaves
    // the new values in the store.
    if (lum_config_save(config, svr_context.config_path.c_str()) != 0) {
        send_result(req, "Failed to save configuration file.");
        return;
    }
    send_result(req, nullptr);
}
