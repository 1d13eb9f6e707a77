// The hyperlink control, window class "kHyperlink": a caption drawn like a web link that opens its address
// (http:, https: or mailto: only) with the shell when clicked.
#pragma once
#include <windows.h>

#include <string>

namespace kesgui {

inline constexpr const char* kHyperlinkClass = "kHyperlink";
// Messages of the control: colours in wParam, texts in lParam.
enum : UINT {
  kHyperlinkSetNormalColour = WM_USER + 1,
  kHyperlinkSetHoverColour = WM_USER + 2,
  kHyperlinkSetVisitedColour = WM_USER + 3,
  kHyperlinkSetCaption = WM_USER + 4,
  kHyperlinkSetUrl = WM_USER + 5,
};

class HyperlinkControl {
 public:
  explicit HyperlinkControl(HWND window);
  virtual ~HyperlinkControl();
  HyperlinkControl(const HyperlinkControl&) = delete;
  HyperlinkControl& operator=(const HyperlinkControl&) = delete;

  void SetText(const char* text);
  void SetCaption(const char* text) { caption_ = text ? text : ""; }
  void SetUrl(const char* text) { url_ = text ? text : ""; }
  void Paint(HWND window);
  void BeginHover(HWND window);
  void EndHover(HWND window);
  void Open(HWND window);

  std::string caption_;
  std::string url_;
  COLORREF normal_ = RGB(0, 0, 255);
  COLORREF hover_ = RGB(0, 0, 255);
  COLORREF visited_ = RGB(128, 0, 128);
  HFONT normalFont_ = nullptr;
  HFONT hoverFont_ = nullptr;
  bool hovering_ = false;
  bool visitedFlag_ = false;
};

ATOM RegisterHyperlinkClass();
LRESULT CALLBACK HyperlinkWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kesgui
