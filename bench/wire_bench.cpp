// Decoding and encoding cost per frame.
#include "lum_event.h"

#include <benchmark/benchmark.h>

namespace {

std::vector<uint8_t> frame_of(const lum_event& ev) {
    std::vector<uint8_t> out;
    lum_serialize_event(&ev, out);
    return out;
}

lum_event mouse_move() {
    lum_event ev;
    ev.type = MOUSE_MOVE;
    ev.kind = REQUEST;
    ev.uid = 17;
    ev.index = 123456;
    ev.params = lum_common_param{-1234, 5678};
    ev.params_size = LUM_COMMON_PARAM_SIZE;
    return ev;
}

lum_event authorize_reply() {
    lum_event ev;
    ev.type = AUTHORIZE;
    ev.kind = RESPONSE;
    ev.uid = 17;
    ev.params = lum_authorize_response_param{
        true, 1, 17, 45100, 45102, "aa:bb:cc:dd:ee:ff,11:22:33:44:55:66", 1.25f, 3};
    ev.params_size = LUM_AUTHORIZE_RESPONSE_PARAM_SIZE;
    return ev;
}

void BM_DecodeMouseMove(benchmark::State& state) {
    auto bytes = frame_of(mouse_move());
    lum_package_size sizes = lum_package_size_from(bytes.data());
    for (auto _ : state) {
        lum_event ev;
        benchmark::DoNotOptimize(lum_parse_event_bytes(bytes.data() + 8, sizes, &ev));
        benchmark::DoNotOptimize(ev);
    }
}
BENCHMARK(BM_DecodeMouseMove);

void BM_EncodeMouseMove(benchmark::State& state) {
    lum_event ev = mouse_move();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        lum_serialize_event(&ev, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EncodeMouseMove);

void BM_EncodeAuthorizeReply(benchmark::State& state) {
    lum_event ev = authorize_reply();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        lum_serialize_event(&ev, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EncodeAuthorizeReply);

void BM_DecodeAuthorizeReply(benchmark::State& state) {
    auto bytes = frame_of(authorize_reply());
    lum_package_size sizes = lum_package_size_from(bytes.data());
    for (auto _ : state) {
        lum_event ev;
        benchmark::DoNotOptimize(lum_parse_reply_bytes(bytes.data() + 8, sizes, &ev));
    }
}
BENCHMARK(BM_DecodeAuthorizeReply);

} // namespace

BENCHMARK_MAIN();
