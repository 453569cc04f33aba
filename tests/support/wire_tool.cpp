// Encodes and decodes frames for the cross-check against another MessagePack library.
//   wire_tool encode   -> prints hex frames of a fixed set of events, one a line
//   wire_tool decode HEX -> prints the decoded event as text
#include "lum_event.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Prints each byte as two lowercase hex digits with no separator and ends with a newline, so each
// frame fills exactly one output line.
void print_hex(const std::vector<uint8_t>& v) {
    for (uint8_t b : v)
        std::printf("%02x", b);
    std::printf("\n");
}

// Fixes uid at 77 and index at 300 for every event, so frames differ only in type, kind and body;
// in MessagePack 77 fits a one-byte integer while 300 needs a wider one.
lum_event ev(uint32_t type, uint32_t kind, lum_event_params p) {
    lum_event e;
    e.type = type;
    e.kind = kind;
    e.uid = 77;
    e.index = 300;
    e.params = std::move(p);
    return e;
}

} // namespace

int main(int argc, char** argv) {
    // The encode mode prints the frames in the order of this list, one per line.
    if (argc >= 2 && std::string(argv[1]) == "encode") {
        std::vector<lum_event> events = {
            ev(MOUSE_MOVE, REQUEST, lum_common_param{-150, 32767}),
            ev(KEYBOARD, REQUEST, lum_keyboard_param{0xE304, 2, 15}),
            ev(INPUT_GET, RESPONSE, lum_text_param{"héllo € 中文 😀"}),
            ev(DISCOVER, RESPONSE, lum_discover_response_param{0, 45100, 0}),
            ev(AUTHORIZE, RESPONSE,
               lum_authorize_response_param{true, 1, 77, 45100, 45102, "aa:bb", 1.25f, 3}),
            ev(HEARTBEAT, RESPONSE, {}),
        };
        for (const auto& e : events) {
            std::vector<uint8_t> out;
            lum_serialize_event(&e, out);
            print_hex(out);
        }
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "decode") {
        std::string h = argv[2];
        std::vector<uint8_t> bytes;
        // Reads the hex two characters at a time; an odd last character is dropped, and a pair
        // that is not hex makes std::stoul throw.
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
        // total_size counts everything after the first four-byte word, so a whole frame is
        // total_size + 4 bytes; parsing starts after the eight-byte prefix.
        lum_package_size s = lum_package_size_from(bytes.data());
        lum_event e;
        if (bytes.size() != s.total_size + 4u ||
            lum_parse_event_bytes(bytes.data() + 8, s, &e) != 0) {
            std::printf("invalid\n");
            return 1;
        }
        // Prints uid, type, kind and index, then the fields of each parameter record that the
        // event holds.
        std::printf("%u %u %u %u", e.uid, e.type, e.kind, e.index);
        if (auto* p = e.param<lum_common_param>())
            std::printf(" %d %d", p->lparam, p->rparam);
        if (auto* p = e.param<lum_keyboard_param>())
            std::printf(" %d %d %u", p->code, p->op, p->modifiers);
        if (auto* p = e.param<lum_text_param>())
            std::printf(" %s", p->text.c_str());
        if (auto* p = e.param<lum_authorize_param>())
            std::printf(" %u %u", p->client_type, p->version);
        if (auto* p = e.param<lum_discover_param>())
            std::printf(" %u", p->magic);
        // The scale is widened to double and printed with three decimals.
        if (auto* p = e.param<lum_session_option_param>())
            std::printf(" %.3f", static_cast<double>(p->pointer_scale));
        std::printf("\n");
        return 0;
    }
    // Exit code 2 means a missing or unknown mode, 1 an invalid frame and 0 success.
    return 2;
}
