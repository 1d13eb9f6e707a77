// The installer's gzip-packed resources: unpacking into global memory, the picture window class
// "BitmapView" and the licence text streamed into a rich-edit control.
#pragma once
#include <windows.h>

// Unpacks gzip data (or copies data that is not gzip) into a movable, zero-filled global block, locked;
// *out is NULL when nothing could be allocated. False when the member is damaged.
BOOL InflateGzipBuffer(const BYTE* data, DWORD length, BYTE** out, DWORD* out_length);
BOOL LoadGzipResource(HMODULE module, LPCSTR name, LPCSTR type, BYTE** out, DWORD* out_length);
BOOL FreeGzipBuffer(BYTE* buffer);
HBITMAP LoadGzipBitmap(HDC dc, LPCSTR name);
BOOL RegisterBitmapViewClass();
BOOL LoadRtfIntoRichEdit(HWND richedit, int resource);
