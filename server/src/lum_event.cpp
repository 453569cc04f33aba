// Event decoding and encoding, byte for byte as phones speak it.
#include "lum_event.h"

#include "lum_msgpack.h"

#include <arpa/inet.h>
#include <cstring>
#include <iterator>
#include <event2/buffer.h>
#include <msgpack.hpp>

namespace {

// Appends packed bytes straight into the frame being built.
struct vec_stream {
    // Must outlive the packer; lum_serialize_event points it at its output vector.
    std::vector<uint8_t>* out;
    void write(const char* p, size_t n) { out->insert(out->end(), p, p + n); }
};
using packer_t = msgpack::packer<vec_stream>;

// Network byte order through htonl, with memcpy coping with unaligned positions: 16 becomes the
// bytes 00 00 00 10.
void put_be32(uint8_t* p, uint32_t v) {
    uint32_t be = htonl(v);
    std::memcpy(p, &be, 4);
}

void pack_text(packer_t& pk, const std::string& text) {
    // The length is that of the NUL-terminated text.
    size_t n = std::strlen(text.c_str());
    // For example, the text "ab\0cd" packs as the 2-byte str "ab".
    pk.pack_str(static_cast<uint32_t>(n));
    pk.pack_str_body(text.data(), static_cast<uint32_t>(n));
}

void pack_authorize_response(packer_t& pk, const lum_authorize_response_param& p) {
    // The eighth element, the server's version, is sent only to peers that declared version 2 or
    // more. parse_authorize_reply reads it only when the array has 8 elements and takes 0
    // otherwise.
    bool with_version = p.version >= 2;
    pk.pack_array(with_version ? 8 : 7);
    if (p.authorized)
        pk.pack_true();
    else
        pk.pack_false();
    pk.pack_uint32(p.reserved);
    pk.pack_uint32(p.uid);
    pk.pack_uint32(p.session_port);
    pk.pack_uint32(p.command_port);
    pack_text(pk, p.macs);
    pk.pack_float(p.display_scale);
    if (with_version)
        pk.pack_uint32(3); // the server's protocol version
}

// Writes the body of one event; -1 when the record does not belong to the type.
int pack_body(packer_t& pk, const lum_event& ev) {
    const auto& v = ev.params;
    // The type selects the layout, and the variant must hold the matching alternative. AUTHORIZE
    // and DISCOVER accept either the server's reply or the phone's request.
    switch (ev.type) {
    case MOUSE_MOVE:
    case MOUSE_CLICK:
    case MOUSE_SCROLL:
    case CONTROL:
        if (auto* p = std::get_if<lum_common_param>(&v)) {
            pk.pack_array(2);
            pk.pack_int32(p->lparam);
            pk.pack_int32(p->rparam);
            return 0;
        }
        return -1;
    case KEYBOARD:
        if (auto* p = std::get_if<lum_keyboard_param>(&v)) {
            pk.pack_array(3);
            pk.pack_int32(p->code);
            pk.pack_int32(p->op);
            pk.pack_uint32(p->modifiers);
            return 0;
        }
        return -1;
    case INPUT_TEXT:
    case INPUT_GET:
        if (auto* p = std::get_if<lum_text_param>(&v)) {
            pack_text(pk, p->text);
            return 0;
        }
        return -1;
    case DISCOVER:
        if (auto* p = std::get_if<lum_discover_response_param>(&v)) {
            pk.pack_array(2);
            // The constant is written rather than a stored magic, so every reply carries it.
            pk.pack_uint32(LUM_DISCOVER_MAGIC);
            pk.pack_uint32(p->port);
            return 0;
        }
        if (auto* p = std::get_if<lum_discover_param>(&v)) { // a phone's probe: bare integer
            pk.pack_uint32(p->magic);
            return 0;
        }
        return -1;
    case AUTHORIZE:
        if (auto* p = std::get_if<lum_authorize_response_param>(&v)) {
            pack_authorize_response(pk, *p);
            return 0;
        }
        if (auto* p = std::get_if<lum_authorize_param>(&v)) { // a phone's request
            pk.pack_array(2);
            pk.pack_uint32(p->client_type);
            pk.pack_uint32(p->version);
            return 0;
        }
        return -1;
    case SESSION_OPTION:
        // The server never sends this one; phones (and our tools) send [pointer_scale].
        if (auto* p = std::get_if<lum_session_option_param>(&v)) {
            pk.pack_array(1);
            pk.pack_float(p->pointer_scale);
        }
        return 0;
    default:
        return 0;
    }
}

} // namespace

size_t lum_params_size_of(const lum_event_params& params) {
    // Indexed by the variant's index, so the order must follow the alternatives of
    // lum_event_params. The static_assert catches a changed count but not a changed order. Index 0
    // has size 0.
    static constexpr size_t sizes[] = {0,
                                       LUM_COMMON_PARAM_SIZE,
                                       LUM_KEYBOARD_PARAM_SIZE,
                                       LUM_TEXT_PARAM_SIZE,
                                       LUM_DISCOVER_PARAM_SIZE,
                                       LUM_DISCOVER_RESPONSE_PARAM_SIZE,
                                       LUM_AUTHORIZE_PARAM_SIZE,
                                       LUM_AUTHORIZE_RESPONSE_PARAM_SIZE,
                                       LUM_SESSION_OPTION_PARAM_SIZE};
    static_assert(std::size(sizes) == std::variant_size_v<lum_event_params>);
    return sizes[params.index()];
}

lum_package_size lum_package_size_from(const uint8_t* prefix) {
    uint32_t a = 0;
    uint32_t b = 0;
    std::memcpy(&a, prefix, 4);
    std::memcpy(&b, prefix + 4, 4);
    lum_package_size s;
    s.total_size = ntohl(a);
    s.header_size = ntohl(b);
    // The total counts the header-size field, the header and the body, but not itself: total 20
    // with header 6 gives body 10. A total below 4 + header wraps; total 8 with header 10 gives
    // -6, which lum_parse_event_bytes rejects.
    s.body_size = static_cast<int32_t>(s.total_size - 4u - s.header_size);
    return s;
}

int lum_get_package_size(evbuffer* buf, lum_package_size* sizes) {
    uint8_t prefix[8];
    // Copies without draining and assumes at least 8 bytes are buffered; the return is always 0.
    evbuffer_copyout(buf, prefix, sizeof prefix);
    *sizes = lum_package_size_from(prefix);
    return 0;
}

int lum_parse_event_header_bytes(const uint8_t* data, size_t size, lum_event* header) {
    if (data == nullptr || size == 0 || header == nullptr)
        return -1;
    lum_mp_cursor c(data, size);
    if (!c.enter_array() || c.array_count() != 4)
        return -1;
    auto uid = static_cast<uint32_t>(c.read_i32());
    // Type and kind keep only their low 8 bits, so a type of 0x105 reads as 5.
    auto type = static_cast<uint32_t>(c.read_i32()) & 0xFFu;
    auto kind = static_cast<uint32_t>(c.read_i32()) & 0xFFu;
    auto index = static_cast<uint32_t>(c.read_i32());
    // The header is written only when the cursor reports that every read succeeded, and its params
    // are left as they were.
    if (!c.ok())
        return -1;
    header->uid = uid;
    header->type = type;
    header->kind = kind;
    header->index = index;
    return 0;
}

int lum_parse_event_header(evbuffer* buf, lum_event* header, uint32_t header_size) {
    if (header_size == 0 || evbuffer_get_length(buf) < header_size)
        return -1;
    // Makes the header contiguous without draining it.
    const uint8_t* data = evbuffer_pullup(buf, header_size);
    return lum_parse_event_header_bytes(data, header_size, header);
}

int parse_common_request(const uint8_t* body, size_t size, lum_event* out) {
    lum_mp_cursor c(body, size);
    lum_common_param p;
    // The return is 0 whatever the cursor reads.
    c.enter_array();
    p.lparam = c.read_i32();
    p.rparam = c.read_i32();
    out->params = p;
    out->params_size = LUM_COMMON_PARAM_SIZE;
    return 0;
}

int parse_keyboard_request(const uint8_t* body, size_t size, lum_event* out) {
    lum_mp_cursor c(body, size);
    lum_keyboard_param p;
    c.enter_array();
    // The body order is [code, op, modifiers].
    p.code = c.read_i32();
    p.op = c.read_i32();
    p.modifiers = c.read_u32();
    out->params = p;
    out->params_size = LUM_KEYBOARD_PARAM_SIZE;
    return 0;
}

// Text bodies: a str, else the empty text; an embedded NUL ends the text.
static int parse_text(const uint8_t* body, size_t size, lum_event* out) {
    lum_mp_cursor c(body, size);
    std::string_view s;
    lum_text_param p;
    // strnlen is bounded by the str's size, since a packed str body carries no terminator.
    if (c.top_str(s))
        p.text.assign(s.data(), ::strnlen(s.data(), s.size()));
    out->params = std::move(p);
    out->params_size = LUM_TEXT_PARAM_SIZE;
    return 0;
}

int parse_text_input_request(const uint8_t* body, size_t size, lum_event* out) {
    return parse_text(body, size, out);
}

// INPUT_GET bodies share the text layout with INPUT_TEXT.
int parse_text_get_response(const uint8_t* body, size_t size, lum_event* out) {
    return parse_text(body, size, out);
}

int parse_discover_request(const uint8_t* body, size_t size, lum_event* out) {
    lum_mp_cursor c(body, size);
    lum_discover_param p;
    // A body that is not a bare unsigned integer gives magic 0. lum_parse_reply_bytes takes that 0
    // as the cue to read the body again as a [magic, port] reply.
    if (!c.top_u32(p.magic))
        p.magic = 0;
    out->params = p;
    out->params_size = LUM_DISCOVER_PARAM_SIZE;
    return 0;
}

int parse_authorize_request(const uint8_t* body, size_t size, lum_event* out) {
    lum_mp_cursor c(body, size);
    lum_authorize_param p;
    c.enter_array();
    // The body order is [client_type, version]; authorize() then checks both.
    p.client_type = c.read_u32();
    p.version = c.read_u32();
    out->params = p;
    out->params_size = LUM_AUTHORIZE_PARAM_SIZE;
    return 0;
}

int parse_session_option_request(const uint8_t* body, size_t size, lum_event* out) {
    lum_mp_cursor c(body, size);
    lum_session_option_param p;
    // pointer_scale keeps its default when the body is not an array.
    if (c.enter_array())
        p.pointer_scale = c.read_float();
    out->params = p;
    out->params_size = LUM_SESSION_OPTION_PARAM_SIZE;
    return 0;
}

namespace {

void parse_authorize_reply(const uint8_t* body, size_t size, lum_event* out) {
    lum_mp_cursor c(body, size);
    lum_authorize_response_param p;
    c.enter_array();
    // The count is taken before the elements are read, so the optional version can be decided.
    uint32_t count = c.array_count();
    p.authorized = c.read_bool();
    p.reserved = c.read_u32();
    p.uid = c.read_u32();
    p.session_port = static_cast<uint16_t>(c.read_u32());
    p.command_port = static_cast<uint16_t>(c.read_u32());
    p.macs = std::string(c.read_str());
    p.display_scale = c.read_float();
    p.version = count >= 8 ? c.read_u32() : 0;
    out->params = std::move(p);
    out->params_size = LUM_AUTHORIZE_RESPONSE_PARAM_SIZE;
}

void parse_discover_reply(const uint8_t* body, size_t size, lum_event* out) {
    lum_mp_cursor c(body, size);
    lum_discover_response_param p;
    c.enter_array();
    p.magic = c.read_u32();
    // The port keeps only its low 16 bits.
    p.port = static_cast<uint16_t>(c.read_u32());
    out->params = p;
    out->params_size = LUM_DISCOVER_RESPONSE_PARAM_SIZE;
}

} // namespace

int lum_parse_reply_bytes(const uint8_t* data, const lum_package_size& sizes, lum_event* out) {
    // The request decode runs first and checks the header and sizes. Only then are AUTHORIZE
    // bodies, and DISCOVER bodies that did not decode as a bare magic, read again as server
    // replies, replacing the params.
    if (lum_parse_event_bytes(data, sizes, out) != 0)
        return -1;
    const uint8_t* body = data + sizes.header_size;
    auto size = static_cast<size_t>(sizes.body_size);
    if (size == 0)
        return 0;
    if (out->type == AUTHORIZE)
        parse_authorize_reply(body, size, out);
    else if (out->type == DISCOVER && out->param<lum_discover_param>() != nullptr &&
             out->param<lum_discover_param>()->magic == 0)
        parse_discover_reply(body, size, out);
    return 0;
}

int lum_parse_event_bytes(const uint8_t* data, const lum_package_size& sizes, lum_event* out) {
    // data starts at the header, just past the 8-byte prefix, and must hold header_size +
    // body_size bytes.
    if (data == nullptr || out == nullptr || sizes.body_size < 0 ||
        sizes.total_size < 4u + sizes.header_size)
        return -1;
    // Decoded into a local event and moved out only on success, so *out is untouched on failure.
    lum_event ev;
    if (lum_parse_event_header_bytes(data, sizes.header_size, &ev) != 0)
        return -1;
    const uint8_t* body = data + sizes.header_size;
    auto size = static_cast<size_t>(sizes.body_size);
    int rc = 0;
    // An empty body leaves params as a default-constructed event has them.
    if (size > 0) {
        switch (ev.type) {
        case MOUSE_MOVE:
        case MOUSE_CLICK:
        case MOUSE_SCROLL:
        case CONTROL:
            rc = parse_common_request(body, size, &ev);
            break;
        case KEYBOARD:
            rc = parse_keyboard_request(body, size, &ev);
            break;
        case INPUT_TEXT:
            rc = parse_text_input_request(body, size, &ev);
            break;
        case INPUT_GET:
            rc = parse_text_get_response(body, size, &ev);
            break;
        case DISCOVER:
            rc = parse_discover_request(body, size, &ev);
            break;
        case AUTHORIZE:
            rc = parse_authorize_request(body, size, &ev);
            break;
        case SESSION_OPTION:
            rc = parse_session_option_request(body, size, &ev);
            break;
        default: // no body of its own: skipped
            break;
        }
    }
    if (rc != 0)
        return -1;
    *out = std::move(ev);
    return 0;
}

int lum_parse_event(evbuffer* buf, lum_event* out, const lum_package_size* sizes) {
    if (buf == nullptr || out == nullptr || sizes == nullptr || sizes->body_size < 0)
        return -1;
    // Computed in size_t so the sum cannot wrap in 32 bits.
    size_t frame = static_cast<size_t>(sizes->header_size) + static_cast<size_t>(sizes->body_size);
    // The buffer must start at the header, so the caller has already drained the 8-byte prefix.
    if (sizes->header_size == 0 || evbuffer_get_length(buf) < sizes->header_size)
        return -1;
    lum_event header;
    if (lum_parse_event_header(buf, &header, sizes->header_size) != 0)
        return -1;
    if (evbuffer_get_length(buf) < frame) {
        // The header is removed; the body stays buffered.
        evbuffer_drain(buf, sizes->header_size);
        return -1;
    }
    const uint8_t* data = evbuffer_pullup(buf, static_cast<ev_ssize_t>(frame));
    int rc = lum_parse_event_bytes(data, *sizes, out);
    // On a parse failure the whole frame stays buffered.
    if (rc == 0)
        evbuffer_drain(buf, frame);
    return rc;
}

int lum_serialize_event(const lum_event* ev, std::vector<uint8_t>& out) {
    out.clear();
    if (ev == nullptr)
        return -1;
    out.reserve(64);
    // Eight placeholder bytes for the prefix, filled in after packing once both sizes are known.
    out.resize(8);
    vec_stream stream{&out};
    packer_t pk(stream);
    pk.pack_array(4);
    pk.pack_uint32(ev->uid);
    pk.pack_uint32(ev->type);
    pk.pack_uint32(ev->kind);
    pk.pack_uint32(ev->index);
    size_t header_size = out.size() - 8;
    // An event without params gets a header-only frame. A body that does not match its type clears
    // the output.
    if (ev->has_params() && pack_body(pk, *ev) != 0) {
        out.clear();
        return -1;
    }
    size_t body_size = out.size() - 8 - header_size;
    // For example, a 5-byte header and a 3-byte body give total 12, header 5 and a 16-byte frame,
    // whose length is returned.
    put_be32(out.data(), static_cast<uint32_t>(header_size + body_size + 4));
    put_be32(out.data() + 4, static_cast<uint32_t>(header_size));
    return static_cast<int>(out.size());
}

void lum_free_event_param(lum_event* ev) {
    if (ev == nullptr)
        return;
    // Resetting to std::monostate destroys the held alternative, releasing any text it owned.
    ev->params = std::monostate{};
    ev->params_size = 0;
}

void lum_free_event(lum_event_ptr& ev) {
    // Destroys the event and leaves ev null.
    ev.reset();
}
