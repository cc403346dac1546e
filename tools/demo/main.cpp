// kcpp_demo: a CKCGGraph with a scrolling sine (as a line and as dots) and a few shapes
// turning in a frame tree, drawn by the surface's draw thread at 15 frames per second.
//
//   kcpp_demo              in a window (close it to quit)
//   kcpp_demo --console    in the terminal (Ctrl+C to quit)
//   --seconds N            quits by itself after N seconds
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "k2dobject.h"
#include "kcggraph.h"
#include "klog.h"
#include "kwinapi.h"
#include "win32/windows.h"

namespace {

const int kClientWidth = 640;
const int kClientHeight = 400;
const int kSamples = 161;
const float kXMax = 10.0f;

// Everything the frame callback touches. It lives on the main thread's stack and is used
// only by the draw thread while that runs.
struct Demo {
  explicit Demo(CKCGGraph* surface)
      : graph(surface),
        hub(nullptr, surface->width - 120.0f, 92.0f),
        square(surface, &hub, 0.0f, 0.0f,
               {C2DPos(-22, -22), C2DPos(22, -22), C2DPos(22, 22), C2DPos(-22, 22)}),
        arm(&hub, 62.0f, 0.0f),
        moon(surface, &arm, 0.0f, 0.0f, 18.0f, 18.0f),
        arm2(&arm, 24.0f, 0.0f),
        spark(surface, &arm2, 0.0f, 0.0f,
              {C2DPos(0, -8), C2DPos(7, 5), C2DPos(-7, 5), C2DPos(0, -8)}) {
    square.SetPenColor(RGB(255, 220, 120));
    square.SetPenWidth(2);
    square.SetBrushColor(RGB(150, 60, 20));
    moon.SetPenColor(RGB(200, 230, 255));
    moon.SetBrushColor(RGB(40, 90, 170));
    spark.SetPenColor(RGB(255, 255, 255));
    spark.SetPenWidth(2);
  }

  CKCGGraph* graph;
  int shapeLayer = 0;
  float phase = 0.0f;
  CKTable<C2DPos> wave;
  CKTable<C2DPos> dots;
  C2DObject hub;
  CKCGPolygon square;
  C2DObject arm;
  CKCGCircle moon;
  C2DObject arm2;
  CKCGPolyline spark;
};

int Frame(CKCG* pcg, int elapsedMs) {
  Demo* demo = static_cast<Demo*>(pcg->_get_user_data());
  float seconds = static_cast<float>(elapsedMs) / 1000.0f;
  demo->phase += 2.4f * seconds;

  demo->wave.Clear();
  demo->dots.Clear();
  for (int i = 0; i < kSamples; ++i) {
    float x = kXMax * static_cast<float>(i) / (kSamples - 1);
    C2DPos p(x, 0.9f * std::sin(1.3f * x - demo->phase));
    demo->wave.Add(p);
    if (i % 8 == 4) demo->dots.Add(p);
  }

  demo->hub.SetRotation(demo->hub.GetRotation() + 0.9f * seconds);
  demo->arm.SetRotation(demo->arm.GetRotation() - 3.0f * seconds);
  demo->arm2.SetRotation(demo->arm2.GetRotation() + 5.0f * seconds);
  pcg->_select_layer(demo->shapeLayer);
  pcg->_clear();
  DrawTree(&demo->hub);
  return 1;
}

LRESULT CALLBACK DemoProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

HWND MakeWindow() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DemoProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "KCPP_DEMO";
  if (RegisterClassExA(&wc) == 0) return nullptr;
  HWND hWnd = CreateWindowExA(0, "KCPP_DEMO", "kcpplib demo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr, nullptr,
                              wc.hInstance, nullptr);
  if (hWnd == nullptr) return nullptr;
  SetClientSize(hWnd, kClientWidth, kClientHeight);
  ShowWindow(hWnd, SW_SHOW);
  UpdateWindow(hWnd);
  return hWnd;
}

// Runs the UI thread's messages until the window closes or the deadline (0: none) passes.
void RunMessages(bool console, DWORD deadline) {
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (deadline != 0 && static_cast<int>(GetTickCount() - deadline) >= 0) return;
    Sleep(console ? 50 : 10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool console = false;
  DWORD seconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--console") == 0) {
      console = true;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: kcpp_demo [--console] [--seconds N]\n");
      return 2;
    }
  }

  HWND hWnd = nullptr;
  if (!console) {
    hWnd = MakeWindow();
    if (hWnd == nullptr) {
      std::fprintf(stderr, "kcpp_demo: no window could be made (is there a display?)\n");
      return 1;
    }
  }

  CKCGGraph* graph = nullptr;
  try {
    graph = new CKCGGraph(hWnd);
  } catch (char* text) {
    std::fprintf(stderr, "kcpp_demo: %s\n", text);
    if (hWnd != nullptr) DestroyWindow(hWnd);
    return 1;
  }

  // Labels in one-bit glyphs: grey edges would mix with the key colour and show as fringes.
  HFONT font = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                           NONANTIALIASED_QUALITY, 0, "");
  if (font != nullptr && !graph->_select_object(font)) DeleteObject(font);

  RECT frame = {56, 16, graph->width - 28, graph->height - 36};
  graph->SetFrame(frame);
  graph->SetDataWindow(0.0f, 1.2f, kXMax, -1.2f);
  graph->SetXAxis(0.0f, kXMax, -1.2f, 2.0f, 0.5f);
  graph->SetYAxis(-1.2f, 1.2f, 0.0f, 0.4f, 0.1f);
  graph->SetColors(RGB(16, 20, 34), RGB(52, 64, 92));

  {
    Demo demo(graph);
    graph->AddSeries(&demo.wave, CKCGGraph::PLOT_LINE);
    graph->AddSeries(&demo.dots, CKCGGraph::PLOT_DOT);
    CKCGLayer shapes{};
    shapes.mode = LAYER_KEYED;
    shapes.clrKey = graph->_get_bk_color();
    demo.shapeLayer = graph->_create_layer(shapes);

    graph->_set_no_wait(false);
    DWORD error = graph->_start_thread(15.0f, &demo, Frame);
    if (error != 0) {
      std::fprintf(stderr, "kcpp_demo: the draw thread did not start (%u)\n", error);
    } else {
      RunMessages(console, seconds != 0 ? GetTickCount() + seconds * 1000 : 0);
    }
    // The draw thread uses the demo's objects: stop it before they go.
    graph->_stop_thread();
  }
  delete graph;
  if (hWnd != nullptr && IsWindow(hWnd)) DestroyWindow(hWnd);
  return 0;
}
