// The backend's cost on a real X server against bare XTest calls.
#include "rs.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>

namespace {

void BM_BareXTestRelativeMove(benchmark::State& state) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    int sign = 1;
    for (auto _ : state) {
        XTestFakeRelativeMotionEvent(d, sign, 0, CurrentTime);
        XFlush(d);
        sign = -sign;
    }
    XSync(d, False);
    XCloseDisplay(d);
}
BENCHMARK(BM_BareXTestRelativeMove);

void BM_RsRelativeMove(benchmark::State& state) {
    int sign = 1;
    if (move_mouse(0, 0, RS_REL) != 0) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        move_mouse(sign, 0, RS_REL);
        sign = -sign;
    }
}
BENCHMARK(BM_RsRelativeMove);

void enter(benchmark::State& state, const char* text, size_t chars) {
    for (auto _ : state)
        enter_text(text);
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(chars * state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_EnterTextAscii(benchmark::State& state) {
    enter(state, "the quick brown fox jumps over the lazy dog", 43);
}
BENCHMARK(BM_EnterTextAscii);

void BM_EnterTextMixed(benchmark::State& state) {
    enter(state, "Grüße aus Köln, 5€ für 中文 und 😀!", 33);
}
BENCHMARK(BM_EnterTextMixed);

} // namespace

BENCHMARK_MAIN();
