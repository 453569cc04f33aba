// Frames and events: the record model, frame prefix, decoding and encoding of every body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct evbuffer;

enum lum_event_type : uint32_t {
    MOUSE_MOVE = 1,
    MOUSE_CLICK = 2,
    MOUSE_SCROLL = 3,
    KEYBOARD = 4,
    INPUT_TEXT = 5,
    INPUT_GET = 6,
    DISCOVER = 7,
    MOUSE_STOP = 8,
    CONTROL = 9,
    AUTHORIZE = 10,
    HEARTBEAT = 11,
    SESSION_OPTION = 12,
};

enum lum_event_kind : uint32_t { REQUEST = 1, RESPONSE = 2 };

// Probe identifier of DISCOVER bodies.
constexpr uint32_t LUM_DISCOVER_MAGIC = 0x4B424D43;

struct lum_common_param {
    int32_t lparam = 0;
    int32_t rparam = 0;
};
struct lum_keyboard_param {
    int32_t code = 0;
    int32_t op = 0;
    uint32_t modifiers = 0;
};
struct lum_text_param {
    std::string text; // NUL-free: an embedded NUL ends the text when decoded
};
struct lum_discover_param {
    uint32_t magic = 0;
};
struct lum_discover_response_param {
    uint32_t magic = 0;
    uint16_t port = 0;
    uint16_t reserved = 0;
};
struct lum_authorize_param {
    uint32_t client_type = 0;
    uint32_t version = 0;
};
struct lum_authorize_response_param {
    bool authorized = false;
    uint32_t reserved = 0;
    uint32_t uid = 0;
    uint16_t session_port = 0;
    uint16_t command_port = 0;
    std::string macs;
    float display_scale = 0.0f;
    uint32_t version = 0;
};
struct lum_session_option_param {
    float pointer_scale = 0.0f;
};

// The byte sizes of the records as the protocol's handlers know them.
constexpr size_t LUM_COMMON_PARAM_SIZE = 8;
constexpr size_t LUM_KEYBOARD_PARAM_SIZE = 12;
constexpr size_t LUM_TEXT_PARAM_SIZE = 8;
constexpr size_t LUM_DISCOVER_PARAM_SIZE = 4;
constexpr size_t LUM_DISCOVER_RESPONSE_PARAM_SIZE = 8;
constexpr size_t LUM_AUTHORIZE_PARAM_SIZE = 8;
constexpr size_t LUM_AUTHORIZE_RESPONSE_PARAM_SIZE = 32;
constexpr size_t LUM_SESSION_OPTION_PARAM_SIZE = 4;

// The event owns its record by value: no allocation besides a text.
using lum_event_params =
    std::variant<std::monostate, lum_common_param, lum_keyboard_param, lum_text_param,
                 lum_discover_param, lum_discover_response_param, lum_authorize_param,
                 lum_authorize_response_param, lum_session_option_param>;

struct lum_event {
    uint32_t type = 0;
    uint32_t kind = 0;
    uint32_t index = 0;
    uint32_t uid = 0;
    lum_event_params params;
    size_t params_size = 0;

    bool has_params() const { return !std::holds_alternative<std::monostate>(params); }
    template <typename T>
    T* param() {
        return std::get_if<T>(&params);
    }
    template <typename T>
    const T* param() const {
        return std::get_if<T>(&params);
    }
};

using lum_event_ptr = std::unique_ptr<lum_event>;

struct lum_package_size {
    uint32_t total_size = 0;
    uint32_t header_size = 0;
    int32_t body_size = 0;
};

// The protocol size of the record a variant holds (0 for none).
size_t lum_params_size_of(const lum_event_params& params);

// Fills sizes from the first eight bytes of buf (which must be there); nothing consumed.
int lum_get_package_size(evbuffer* buf, lum_package_size* sizes);
// The same over bytes.
lum_package_size lum_package_size_from(const uint8_t* prefix);

// Decodes [uid, type, kind, index] from the front of buf; -1 when it is not such an array.
int lum_parse_event_header(evbuffer* buf, lum_event* header, uint32_t header_size);
int lum_parse_event_header_bytes(const uint8_t* data, size_t size, lum_event* header);

// Decodes header and body after the prefix has been removed; on success both are drained.
int lum_parse_event(evbuffer* buf, lum_event* out, const lum_package_size* sizes);
// Decodes a frame given as contiguous header and body bytes (prefix excluded).
int lum_parse_event_bytes(const uint8_t* data, const lum_package_size& sizes, lum_event* out);

// The phone's side: decodes a server's reply, whose AUTHORIZE and DISCOVER bodies have the
// reply layouts (the server itself always reads the request layouts).
int lum_parse_reply_bytes(const uint8_t* data, const lum_package_size& sizes, lum_event* out);

// Encodes a whole frame into out; its length, or -1 (out is then left empty).
int lum_serialize_event(const lum_event* ev, std::vector<uint8_t>& out);

void lum_free_event_param(lum_event* ev);
void lum_free_event(lum_event_ptr& ev);

// Per-type body decoders: 0, or -1 when memory runs out.
int parse_common_request(const uint8_t* body, size_t size, lum_event* out);
int parse_keyboard_request(const uint8_t* body, size_t size, lum_event* out);
int parse_text_input_request(const uint8_t* body, size_t size, lum_event* out);
int parse_text_get_response(const uint8_t* body, size_t size, lum_event* out);
int parse_discover_request(const uint8_t* body, size_t size, lum_event* out);
int parse_authorize_request(const uint8_t* body, size_t size, lum_event* out);
int parse_session_option_request(const uint8_t* body, size_t size, lum_event* out);
