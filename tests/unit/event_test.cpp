/*
 * Tests the wire format. A frame is an eight-byte prefix holding the total size and the header
 * size, then a MessagePack header array of uid, type, kind and index, then an optional body whose
 * layout depends on the type. Byte-exact tests pin down the encoding, and the Leniency table shows
 * how the request decoder handles odd bodies. Header cases cover the header rules, and the Frames
 * tests cover cutting frames from a libevent stream and checking datagrams.
 */
#include "lum_event.h"
#include "lum_frame.h"
#include "test_support.h"

#include <cmath>
#include <event2/buffer.h>
#include <gtest/gtest.h>
#include <ostream>

using lumtest::frame_of;
using lumtest::hex;
using lumtest::make_event;

namespace {

// A frame around raw header and body bytes.
std::vector<uint8_t> raw_frame(const std::vector<uint8_t>& header,
                               const std::vector<uint8_t>& body) {
    // Both prefix words are big-endian; total counts the header-size word plus header and body, so
    // a 5-byte header with no body gives total 9 and a 13-byte frame.
    std::vector<uint8_t> out(8);
    uint32_t total = static_cast<uint32_t>(4 + header.size() + body.size());
    uint32_t hs = static_cast<uint32_t>(header.size());
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(total >> (24 - 8 * i));
        out[4 + i] = static_cast<uint8_t>(hs >> (24 - 8 * i));
    }
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Decodes as the server does (request layouts).
std::optional<lum_event> server_decode(const std::vector<uint8_t>& frame) {
    // Uses the server's own size check and offset: the frame must be exactly total_size + 4 bytes,
    // and parsing starts after the eight-byte prefix.
    lum_package_size s = lum_package_size_from(frame.data());
    lum_event ev;
    if (s.total_size + 4u != frame.size() || lum_parse_event_bytes(frame.data() + 8, s, &ev) != 0)
        return std::nullopt;
    return ev;
}

std::optional<lum_event> decode(uint8_t type, const std::vector<uint8_t>& body) {
    // The fixed header array has uid 1, kind 1 and index 2, so only the type and the body vary.
    return server_decode(raw_frame({0x94, 0x01, type, 0x01, 0x02}, body));
}

TEST(Wire, HeartbeatReplyBytes) {
    auto f = frame_of(make_event(HEARTBEAT, 1, 5, {}, RESPONSE));
    // Total 9, header size 5, then the header array; a heartbeat writes no body.
    EXPECT_EQ(f, hex("00 00 00 09 00 00 00 05 94 01 0B 02 05"));
}

TEST(Wire, DiscoverRequestAndReplyBytes) {
    auto req =
        frame_of(make_event(DISCOVER, 0, 0, lum_discover_param{LUM_DISCOVER_MAGIC}, REQUEST));
    // The request body is the magic as a bare uint32 (0xCE), not wrapped in an array.
    EXPECT_EQ(req, hex("00 00 00 0E 00 00 00 05 94 00 07 01 00 CE 4B 42 4D 43"));
    auto reply =
        frame_of(make_event(DISCOVER, 0, 0, lum_discover_response_param{0, 45100, 0}, RESPONSE));
    // The reply body is a two-element array of the magic and port 45100 as a uint16 (0xCD); the
    // record's own magic field of 0 is not written.
    std::vector<uint8_t> body(reply.end() - 9, reply.end());
    EXPECT_EQ(body, hex("92 CE 4B 42 4D 43 CD B0 2C")); // the constant, not the record's magic
}

TEST(Wire, AuthorizeRepliesHaveSevenOrEightElements) {
    lum_authorize_response_param p{true, 1, 7, 45100, 45102, "aa:bb:cc:dd:ee:ff", 1.5f, 1};
    auto v1 = frame_of(make_event(AUTHORIZE, 7, 0, p, RESPONSE));
    // After the prefix and the five-byte header, the version-1 reply starts at offset 13 as a
    // seven-element array; its last element is 1.5 as a float32 (0xCA).
    EXPECT_EQ(v1[13], 0x97);
    EXPECT_EQ(std::vector<uint8_t>(v1.begin() + 13, v1.begin() + 23),
              hex("97 C3 01 07 CD B0 2C CD B0 2E"));
    EXPECT_EQ(std::vector<uint8_t>(v1.end() - 5, v1.end()), hex("CA 3F C0 00 00"));
    p.version = 3;
    auto v3 = frame_of(make_event(AUTHORIZE, 7, 0, p, RESPONSE));
    // Version 3 adds an eighth element at the end, the version itself.
    EXPECT_EQ(v3[13], 0x98);
    EXPECT_EQ(v3.back(), 0x03);
    p.macs.clear();
    p.authorized = false;
    auto refused = frame_of(make_event(AUTHORIZE, 0, 0, p, RESPONSE));
    // A refusal writes false (0xC2), and the cleared macs shows up as exactly one empty string
    // (0xA0).
    EXPECT_EQ(refused[14], 0xC2);
    EXPECT_EQ(std::count(refused.begin(), refused.end(), 0xA0), 1); // the empty str
}

TEST(Wire, EventsWithoutParamsHaveNoBody) {
    // CONTROL, HEARTBEAT, SESSION_OPTION, MOUSE_STOP and the unknown types 0 and 13 write no body
    // even in a response, which leaves a 13-byte frame.
    for (uint32_t t : {uint32_t{CONTROL}, uint32_t{HEARTBEAT}, uint32_t{SESSION_OPTION},
                       uint32_t{MOUSE_STOP}, 0u, 13u}) {
        auto f = frame_of(make_event(t, 1, 2, {}, RESPONSE));
        EXPECT_EQ(f.size(), 13u) << t;
    }
}

TEST(Wire, RoundTripOfRequestLayouts) {
    auto ev = *lumtest::decode_frame(
        frame_of(make_event(KEYBOARD, 3, 4, lum_keyboard_param{-5, 2, 0xFFFFFFFF})));
    auto* k = ev.param<lum_keyboard_param>();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->code, -5);
    EXPECT_EQ(k->modifiers, 0xFFFFFFFFu);
    // params_size is 12 for the keyboard record and 8 for the text record, whatever the length of
    // the text.
    EXPECT_EQ(ev.params_size, 12u);
    auto t =
        *lumtest::decode_frame(frame_of(make_event(INPUT_TEXT, 3, 5, lum_text_param{"héllo €"})));
    EXPECT_EQ(t.param<lum_text_param>()->text, "héllo €");
    EXPECT_EQ(t.params_size, 8u);
}

struct body_case {
    const char* name;
    uint8_t type;
    std::string body;
    std::vector<int64_t> expect; // the record's fields in order
    friend void PrintTo(const body_case& c, std::ostream* os) { *os << c.name; }
};

// Turns whichever record the event holds into integers, so a single table can compare all types;
// the scale is rounded to thousandths and text is reduced to its byte length.
std::vector<int64_t> fields(const lum_event& ev) {
    if (auto* p = ev.param<lum_common_param>())
        return {p->lparam, p->rparam};
    if (auto* p = ev.param<lum_keyboard_param>())
        return {p->code, p->op, p->modifiers};
    if (auto* p = ev.param<lum_discover_param>())
        return {p->magic};
    if (auto* p = ev.param<lum_authorize_param>())
        return {p->client_type, p->version};
    if (auto* p = ev.param<lum_session_option_param>())
        return {static_cast<int64_t>(std::lround(p->pointer_scale * 1000))};
    if (auto* p = ev.param<lum_text_param>())
        return {static_cast<int64_t>(p->text.size())};
    return {};
}

class Leniency : public testing::TestWithParam<body_case> {};

TEST_P(Leniency, BodyReadsAsDesigned) {
    const auto& c = GetParam();
    auto ev = decode(c.type, hex(c.body));
    ASSERT_TRUE(ev);
    EXPECT_EQ(fields(*ev), c.expect);
}

// The table shows these rules. A missing or non-integer element reads as 0, and every element
// after it is 0 too; extra elements are ignored. A value out of the field's range reads as 0, but
// an int64 of -1 fits. DISCOVER needs a bare non-negative integer, AUTHORIZE needs non-negative
// values, and the option takes an int or a float only inside an array. Text needs a str, is cut at
// an embedded NUL, and reads as empty when its length runs past the end.
INSTANTIATE_TEST_SUITE_P(
    Bodies, Leniency,
    testing::Values(
        body_case{"move_plain", MOUSE_MOVE, "92 05 D0 80", {5, -128}},
        body_case{"move_string_second", MOUSE_MOVE, "92 05 A1 78", {5, 0}},
        body_case{"move_missing_second", MOUSE_MOVE, "91 05", {5, 0}},
        body_case{"move_nil", MOUSE_MOVE, "C0", {0, 0}},
        body_case{"move_extra_elements", MOUSE_MOVE, "93 01 02 03", {1, 2}},
        body_case{"move_out_of_range_then_zero", MOUSE_MOVE, "92 CE 80 00 00 00 07", {0, 0}},
        body_case{"move_bad_first_zeroes_rest", MOUSE_MOVE, "92 CA 3F 80 00 00 07", {0, 0}},
        body_case{"move_nested_array", MOUSE_MOVE, "92 92 01 02 03", {0, 0}},
        body_case{"move_int64_in_range", MOUSE_MOVE, "92 D3 FF FF FF FF FF FF FF FF 01", {-1, 1}},
        body_case{"move_truncated", MOUSE_MOVE, "92 05 CD 01", {5, 0}},
        body_case{"keyboard_two_elements", KEYBOARD, "92 41 02", {65, 2, 0}},
        body_case{"keyboard_negative_modifier", KEYBOARD, "93 41 02 FF", {65, 2, 0}},
        body_case{
            "keyboard_uint32_modifier", KEYBOARD, "93 41 02 CE FF FF FF FF", {65, 2, 4294967295}},
        body_case{"discover_bare", DISCOVER, "CE 4B 42 4D 43", {1262636355}},
        body_case{"discover_in_array", DISCOVER, "91 CE 4B 42 4D 43", {0}},
        body_case{"discover_negative", DISCOVER, "FF", {0}},
        body_case{"authorize_plain", AUTHORIZE, "92 02 03", {2, 3}},
        body_case{"authorize_negative", AUTHORIZE, "92 FF 03", {0, 0}},
        body_case{"option_int", SESSION_OPTION, "91 01", {1000}},
        body_case{"option_f64", SESSION_OPTION, "91 CB 3F F8 00 00 00 00 00 00", {1500}},
        body_case{"option_f32", SESSION_OPTION, "91 CA 3F 00 00 00", {500}},
        body_case{"option_empty_array", SESSION_OPTION, "90", {0}},
        body_case{"option_not_array", SESSION_OPTION, "CA 3F 00 00 00", {0}},
        body_case{"text_str", INPUT_TEXT, "A3 61 62 63", {3}},
        body_case{"text_bin", INPUT_TEXT, "C4 03 61 62 63", {0}},
        body_case{"text_nil", INPUT_TEXT, "C0", {0}},
        body_case{"text_number", INPUT_GET, "05", {0}},
        body_case{"text_length_past_end", INPUT_TEXT, "DB FF FF FF FF 61 62 63 64 65", {0}},
        body_case{"text_embedded_nul", INPUT_TEXT, "A3 61 00 62", {1}},
        body_case{"text_str8", INPUT_TEXT, "D9 02 61 62", {2}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Wire, EmptyBodyGivesNoParamsForEveryType) {
    // Every type from 0 to 14, unknown ones included, decodes an empty body as an event without
    // parameters.
    for (uint8_t t = 0; t <= 14; ++t) {
        auto ev = decode(t, {});
        ASSERT_TRUE(ev) << int(t);
        EXPECT_FALSE(ev->has_params()) << int(t);
        EXPECT_EQ(ev->params_size, 0u);
    }
}

TEST(Wire, BodiesOfTypesWithoutRecordAreSkipped) {
    // For types without a parameter record the body is skipped, not refused.
    for (uint8_t t : {uint8_t{MOUSE_STOP}, uint8_t{HEARTBEAT}, uint8_t{0}, uint8_t{13}}) {
        auto ev = decode(t, hex("92 01 02"));
        ASSERT_TRUE(ev);
        EXPECT_FALSE(ev->has_params());
    }
}

struct header_case {
    const char* name;
    std::string header;
    bool ok;
    friend void PrintTo(const header_case& c, std::ostream* os) { *os << c.name; }
};

class Header : public testing::TestWithParam<header_case> {};

TEST_P(Header, Decodes) {
    lum_event ev;
    auto h = hex(GetParam().header);
    EXPECT_EQ(lum_parse_event_header_bytes(h.data(), h.size(), &ev) == 0, GetParam().ok);
}

// The header must be an array of exactly four integers. A uid needs to fit a signed 32-bit value,
// so 0xFFFFFFFF is refused while 0x7FFFFFFF and -1 pass. Bytes after the array are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, Header,
    testing::Values(header_case{"four", "94 01 0B 01 05", true},
                    header_case{"three", "93 01 0B 01", false},
                    header_case{"five", "95 01 0B 01 05 06", false},
                    header_case{"string_element", "94 01 A1 61 01 05", false},
                    header_case{"float_element", "94 01 CA 3F 80 00 00 01 05", false},
                    header_case{"uid_too_large", "94 CE FF FF FF FF 0B 01 05", false},
                    header_case{"uid_max_signed", "94 CE 7F FF FF FF 0B 01 05", true},
                    header_case{"negative_uid", "94 FF 0B 01 05", true},
                    header_case{"not_array", "C0", false},
                    header_case{"truncated", "94 01 0B", false},
                    header_case{"trailing_bytes", "94 01 0B 01 05 C1 C1", true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Wire, TypeAndKindKeepLowEightBits) {
    lum_event ev;
    // Type 267 and kind 258 arrive as uint16 values; only their low eight bits are kept, giving 11
    // and 2.
    auto h = hex("94 07 CD 01 0B CD 01 02 09");
    ASSERT_EQ(lum_parse_event_header_bytes(h.data(), h.size(), &ev), 0);
    EXPECT_EQ(ev.type, 11u); // 267
    EXPECT_EQ(ev.kind, 2u);  // 258
    EXPECT_EQ(ev.uid, 7u);
    EXPECT_EQ(ev.index, 9u);
}

TEST(Frames, StreamCutterWaitsChecksAndCaps) {
    evbuffer* in = evbuffer_new();
    auto f = frame_of(make_event(HEARTBEAT, 1, 5));
    lum_package_size s;
    // Fed one byte at a time, every prefix of the frame short of the last byte reports need_more.
    for (size_t i = 0; i + 1 < f.size(); ++i) {
        evbuffer_add(in, &f[i], 1);
        EXPECT_EQ(lum_frame_check_stream(in, &s), lum_frame_status::need_more) << i;
    }
    evbuffer_add(in, &f.back(), 1);
    EXPECT_EQ(lum_frame_check_stream(in, &s), lum_frame_status::complete);
    lum_event ev;
    // The eight-byte prefix is drained first; lum_parse_event then reads the header and body and
    // empties the buffer.
    evbuffer_drain(in, 8);
    ASSERT_EQ(lum_parse_event(in, &ev, &s), 0);
    EXPECT_EQ(ev.type, HEARTBEAT);
    EXPECT_EQ(evbuffer_get_length(in), 0u);

    // A total size of 4 leaves no room for the 5-byte header it declares, so the frame is
    // malformed; a total of 0xFFFFFFFF is reported as oversized from the prefix alone.
    auto bad = hex("00 00 00 04 00 00 00 05");
    evbuffer_add(in, bad.data(), bad.size());
    EXPECT_EQ(lum_frame_check_stream(in, &s), lum_frame_status::malformed);
    evbuffer_drain(in, evbuffer_get_length(in));
    auto huge = hex("FF FF FF FF 00 00 00 05");
    evbuffer_add(in, huge.data(), huge.size());
    EXPECT_EQ(lum_frame_check_stream(in, &s), lum_frame_status::oversized);
    evbuffer_free(in);
}

TEST(Frames, DatagramMustBeExactlyOneFrame) {
    auto f = frame_of(make_event(HEARTBEAT, 1, 5));
    lum_package_size s;
    // A datagram passes only when its length equals the declared frame: two frames, one byte
    // short, or fewer than eight bytes all fail.
    EXPECT_TRUE(lum_frame_check_datagram(f.data(), f.size(), &s));
    auto two = f;
    two.insert(two.end(), f.begin(), f.end());
    EXPECT_FALSE(lum_frame_check_datagram(two.data(), two.size(), &s));
    EXPECT_FALSE(lum_frame_check_datagram(f.data(), f.size() - 1, &s));
    EXPECT_FALSE(lum_frame_check_datagram(f.data(), 7, &s));
}

TEST(Frames, HeaderSizeBeyondFrameIsRefused) {
    // header_size 200 in a 13-byte frame: never read past the frame.
    auto f = hex("00 00 00 09 00 00 00 C8 94 01 0B 02 05");
    lum_package_size s = lum_package_size_from(f.data());
    lum_event ev;
    EXPECT_EQ(lum_parse_event_bytes(f.data() + 8, s, &ev), -1);
}

} // namespace
