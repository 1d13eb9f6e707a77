// The OLE objects of a drag out of the window: the file data object (CF_HDROP and "Shell IDList Array"),
// its format enumerator and the drop source with its cursors, over a provider of the dragged files.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <cstdint>

namespace kesgui {

// The source of the dragged files. The names are fixed when the drag begins; the files exist once
// Render has succeeded.
class DragFileProvider {
 public:
  virtual ~DragFileProvider() = default;
  virtual std::uint32_t GetCount() = 0;
  // Whether the files have been written (the shell's own format may name them then).
  virtual bool IsReady() = 0;
  // Writes the files, once: later calls give the first call's result.
  virtual bool Render() = 0;
  // Full path of file i (UTF-16, shorter than MAX_PATH), null for no file.
  virtual const wchar_t* GetFileName(std::uint32_t i) = 0;
};

// Asked when the mouse button is released over a target; false cancels the drop.
class DropNotifier {
 public:
  virtual ~DropNotifier() = default;
  virtual bool NotifyDrop() = 0;
};

// The data object takes the provider (deleted with the object's last reference).
HRESULT CreateFileDataObject(DragFileProvider* provider, IDataObject** result);
// An enumerator over deep copies of `count` records.
HRESULT CreateFormatEtcEnumerator(const FORMATETC* formats, ULONG count, IEnumFORMATETC** result);
// The drop source takes the notifier. Its cursors: the one for a possible copy or move, and the one for
// no drop; without them the system's cursors show.
HRESULT CreateFileDropSource(DropNotifier* notifier, HCURSOR dropCursor, HCURSOR notAllowedCursor,
                             IDropSource** result);

// The clipboard format "Shell IDList Array".
CLIPFORMAT ShellIdListFormat();

}  // namespace kesgui
