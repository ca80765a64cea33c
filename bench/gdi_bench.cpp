// Speed of the drawing stand-in on a full screen: a fill, a blit of a whole 1024 x 768 surface,
// and button captions (one centred DrawText of the test font, as an owner-drawn control draws it).
#include <benchmark/benchmark.h>

#include "platform/gdi/gdi.h"

namespace {

using namespace win;

struct Screen {
    HDC a = 0, b = 0;
    HBITMAP ba = 0, bb = 0;
    HGDIOBJ oldA = 0, oldB = 0;
    Screen() {
        HDC screen = GetDC(0);
        a = CreateCompatibleDC(screen);
        b = CreateCompatibleDC(screen);
        ba = CreateCompatibleBitmap(screen, 1024, 768);
        bb = CreateCompatibleBitmap(screen, 1024, 768);
        ReleaseDC(0, screen);
        oldA = SelectObject(a, ba);
        oldB = SelectObject(b, bb);
    }
    ~Screen() {
        SelectObject(a, oldA);
        SelectObject(b, oldB);
        DeleteDC(a);
        DeleteDC(b);
        DeleteObject(ba);
        DeleteObject(bb);
    }
};

void BM_FillScreen(benchmark::State& state) {
    Screen s;
    HBRUSH brush = CreateSolidBrush(RGB(212, 208, 200));
    RECT r{0, 0, 1024, 768};
    for (auto _ : state) FillRect(s.a, &r, brush);
    DeleteObject(brush);
}
BENCHMARK(BM_FillScreen)->Unit(benchmark::kMicrosecond);

void BM_BlitScreen(benchmark::State& state) {
    Screen s;
    for (auto _ : state) BitBlt(s.b, 0, 0, 1024, 768, s.a, 0, 0, SRCCOPY);
}
BENCHMARK(BM_BlitScreen)->Unit(benchmark::kMicrosecond);

void BM_TransparentBlitScreen(benchmark::State& state) {
    Screen s;
    for (auto _ : state)
        TransparentBlt(s.b, 0, 0, 1024, 768, s.a, 0, 0, 1024, 768, RGB(255, 0, 255));
}
BENCHMARK(BM_TransparentBlitScreen)->Unit(benchmark::kMicrosecond);

// 1,000 captions per iteration, each centred in an 89 x 27 button face.
void BM_Captions(benchmark::State& state) {
    Screen s;
    LOGFONT lf;
    lf.lfHeight = -11;
    SetFaceName(&lf, state.range(0) ? "DejaVu Sans" : "MS Sans Serif");
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(s.a, font);
    SetBkMode(s.a, TRANSPARENT);
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) {
            RECT r{(i % 11) * 90, (i / 11 % 28) * 27, (i % 11) * 90 + 89, (i / 11 % 28) * 27 + 27};
            DrawText(s.a, "&Get Data", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    state.SetItemsProcessed(state.iterations() * 1000);
    SelectObject(s.a, old);
    DeleteObject(font);
}
BENCHMARK(BM_Captions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
