/*
 * Unpacks gzip-packed resources of the running module into locked global blocks, then turns them
 * into a device bitmap, a picture window or rich-edit text. InflateGzipBuffer is the one place
 * that allocates memory, and LoadGzipResource feeds it resource bytes. Every buffer handed out,
 * even after a failed inflation, must go back through FreeGzipBuffer. The BitmapView class keeps
 * its bitmap and its static child in window extra bytes 0 and 8.
 */
#include "gzip_resources.h"

#include <richedit.h>

#include "../core/gzip_member.h"
#include "../core/rtf_stream.h"

using packlaunch::BmpLayout;
using packlaunch::GzipLayout;

BOOL InflateGzipBuffer(const BYTE* data, DWORD length, BYTE** out, DWORD* out_length) {
  *out = nullptr;
  *out_length = 0;
  GzipLayout layout;
  if (!packlaunch::ParseGzipMember(data, length, &layout)) return FALSE;
  // The block is zero-filled and 32 bytes longer than the unpacked size, so the unpacked data is
  // always followed by at least 32 zero bytes.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(layout.size) + 32);
  BYTE* buffer = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
  if (!buffer) {
    if (block) GlobalFree(block);
    return FALSE;
  }
  *out = buffer;
  *out_length = layout.size;
  // *out was set before inflating, so a damaged member still hands the block to the caller, who
  // must pass it to FreeGzipBuffer.
  return packlaunch::InflateGzipMember(data, layout, buffer) ? TRUE : FALSE;
}

BOOL LoadGzipResource(HMODULE module, LPCSTR name, LPCSTR type, BYTE** out, DWORD* out_length) {
  *out = nullptr;
  *out_length = 0;
  HRSRC res = FindResourceA(module, name, type);
  HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
  const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  if (!data) return FALSE;
  return InflateGzipBuffer(data, SizeofResource(module, res), out, out_length);
}

BOOL FreeGzipBuffer(BYTE* buffer) {
  if (!buffer) return TRUE;
  // GlobalHandle maps the locked pointer back to its movable block, which is unlocked before it is
  // freed.
  HGLOBAL block = GlobalHandle(buffer);
  if (block) {
    GlobalUnlock(block);
    GlobalFree(block);
  }
  return TRUE;
}

HBITMAP LoadGzipBitmap(HDC dc, LPCSTR name) {
  BYTE* bmp = nullptr;
  DWORD length = 0;
  HBITMAP bitmap = nullptr;
  BmpLayout layout;
  if (LoadGzipResource(GetModuleHandleA(nullptr), name, "GZBITMAP", &bmp, &length) &&
      packlaunch::CheckBmpLayout(bmp, length, &layout)) {
    // The copy holds the header and colour table that lie between the file header and the pixels;
    // with GMEM_FIXED the handle itself is the pointer used below.
    HGLOBAL info_block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, layout.pixel_offset + 8);
    if (info_block) {
      auto* info = static_cast<BITMAPINFO*>(info_block);
      // Offset 14 skips the BITMAPFILEHEADER, so the copy starts at the BITMAPINFOHEADER.
      CopyMemory(info, bmp + 14, layout.info_size);
      bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bmp + layout.pixel_offset, info, DIB_RGB_COLORS);
      GlobalFree(info_block);
    }
  }
  // Runs on every path, also when a buffer was produced but failed the layout check; a null buffer
  // does nothing.
  FreeGzipBuffer(bmp);
  return bitmap;
}

namespace {

LRESULT CALLBACK BitmapViewWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
      HDC dc = GetDC(window);
      // The window's title names the GZBITMAP resource to show; without a title, or when loading
      // fails, the window stays empty at its created size.
      HBITMAP bitmap = create->lpszName ? LoadGzipBitmap(dc, create->lpszName) : nullptr;
      ReleaseDC(window, dc);
      SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(bitmap));
      if (!bitmap) return 0;
      BITMAP info;
      GetObjectA(bitmap, sizeof info, &info);
      // The frame is sized to the bitmap, and the static child covers it exactly.
      SetWindowPos(window, nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      HWND child = CreateWindowA("STATIC", "", WS_CHILD | SS_BITMAP | SS_CENTERIMAGE | SS_SUNKEN, 0, 0, info.bmWidth,
                                 info.bmHeight, window, nullptr, create->hInstance, nullptr);
      if (child) {
        SendMessageA(child, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        ShowWindow(child, SW_SHOW);
      }
      SetWindowLongPtrA(window, 8, reinterpret_cast<LONG_PTR>(child));
      return 0;
    }
    case WM_DESTROY: {
      HWND child = reinterpret_cast<HWND>(GetWindowLongPtrA(window, 8));
      // The child is destroyed before the bitmap it displays is deleted.
      if (child) DestroyWindow(child);
      HBITMAP bitmap = reinterpret_cast<HBITMAP>(GetWindowLongPtrA(window, 0));
      if (bitmap) DeleteObject(bitmap);
      return 0;
    }
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

struct RtfCookie {
  packlaunch::StreamCursor cursor;
};

DWORD CALLBACK RtfStreamCallback(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* count) {
  // EM_STREAMIN calls this until it reports 0 bytes; each call takes the next part of the buffer
  // through the cursor, and a non-positive size takes nothing.
  auto* c = reinterpret_cast<RtfCookie*>(cookie);
  *count = LONG(packlaunch::TakeFromCursor(&c->cursor, buffer, size > 0 ? size_t(size) : 0));
  return 0;
}

}  // namespace

BOOL RegisterBitmapViewClass() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = BitmapViewWndProc;
  // The extra bytes hold the bitmap at offset 0 and the child window at offset 8.
  wc.cbWndExtra = 24;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  wc.lpszClassName = "BitmapView";
  return RegisterClassA(&wc) != 0;
}

BOOL LoadRtfIntoRichEdit(HWND richedit, int resource) {
  BYTE* rtf = nullptr;
  DWORD length = 0;
  if (!LoadGzipResource(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource), "RTF", &rtf, &length)) {
    FreeGzipBuffer(rtf);
    return FALSE;
  }
  RtfCookie cookie{{rtf, length}};
  EDITSTREAM stream = {};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&cookie);
  stream.pfnCallback = RtfStreamCallback;
  // Redraw is off while streaming, so the control paints once, after InvalidateRect.
  SendMessageA(richedit, WM_SETREDRAW, FALSE, 0);
  SendMessageA(richedit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  SendMessageA(richedit, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(richedit, nullptr, TRUE);
  // EM_STREAMIN has read the whole stream by the time SendMessageA returns, so the buffer can be
  // freed here.
  FreeGzipBuffer(rtf);
  return TRUE;
}
