/*
 * Builds the COM objects of a drag that carries files out of the window: a data object serving
 * CF_HDROP and "Shell IDList Array" from a DragFileProvider, an IEnumFORMATETC over deep-copied
 * format records, and a drop source that asks a DropNotifier whether to drop. One template
 * implements IUnknown for all three with an interlocked count that starts at 1, so each creator
 * hands back an object already holding the caller's reference. The drop source calls the notifier
 * when the button is released, before the drop is answered, so the files can exist before the
 * target calls GetData. The shell's format is served only once the provider reports the files
 * ready.
 */
#include "drag_data_object.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "dialog_objects.h"

namespace kesgui {

// RegisterClipboardFormatA gives the same number for the same name on each call and 0 when
// registration fails, which the data object checks before matching.
CLIPFORMAT ShellIdListFormat() { return CLIPFORMAT(RegisterClipboardFormatA("Shell IDList Array")); }

namespace {

// A deep copy of a record: its target device, when it has one, in memory of the task allocator.
bool CopyFormatEtc(FORMATETC& to, const FORMATETC& from) {
  to = from;
  if (!from.ptd) return true;
  const DWORD size = from.ptd->tdSize;
  // The allocation is at least a whole DVTARGETDEVICE, and its header is zeroed before tdSize
  // bytes are copied. For example, with a tdSize of 8 a full structure is allocated and only 8
  // bytes are copied over the zeros. On failure false is returned, ptd is null and the other
  // fields are already copied.
  to.ptd = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(size > sizeof(DVTARGETDEVICE) ? size : sizeof(DVTARGETDEVICE)));
  if (!to.ptd) return false;
  std::memset(to.ptd, 0, sizeof(DVTARGETDEVICE));
  std::memcpy(to.ptd, from.ptd, size);
  return true;
}

// IUnknown of the objects below, each of which offers IUnknown and one interface: a reference count from 1;
// the last Release hands the object to its Free.
template <class Derived, class Interface, const IID& offered>
class OneInterface : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    // IUnknown and the offered interface are both answered with the same pointer.
    if (!EqualInterfaceIds(asked, IID_IUnknown) && !EqualInterfaceIds(asked, offered)) return E_NOINTERFACE;
    *result = static_cast<Interface*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    // Each derived class's Free matches how it was allocated: task-allocator memory for the
    // enumerator, new for the others.
    if (left == 0) static_cast<Derived*>(this)->Free();
    return ULONG(left);
  }

 private:
  LONG references_ = 1;
};

// Lives in memory of the task allocator, as do its records.
class FormatEtcEnumerator final
    : public OneInterface<FormatEtcEnumerator, IEnumFORMATETC, IID_IEnumFORMATETC> {
 public:
  // The object sits in CoTaskMemAlloc memory built by placement new. count_ grows only as records
  // are copied, so a Free after a failed copy releases only the target devices that were actually
  // copied.
  static FormatEtcEnumerator* Make(const FORMATETC* formats, ULONG count, ULONG position) {
    void* memory = CoTaskMemAlloc(sizeof(FormatEtcEnumerator));
    if (!memory) return nullptr;
    auto* made = new (memory) FormatEtcEnumerator;
    made->position_ = position;
    // With a count of 0, formats_ stays null and the enumerator is empty.
    if (count) {
      made->formats_ = static_cast<FORMATETC*>(CoTaskMemAlloc(sizeof(FORMATETC) * count));
      if (!made->formats_) {
        made->Free();
        return nullptr;
      }
    }
    for (; made->count_ < count; ++made->count_) {
      if (!CopyFormatEtc(made->formats_[made->count_], formats[made->count_])) {
        made->Free();
        return nullptr;
      }
    }
    return made;
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, FORMATETC* records, ULONG* fetched) override {
    if (!records) return E_INVALIDARG;
    ULONG copied = 0;
    // Copying stops at the wanted count, at the end, or at a failed deep copy. For example, with 2
    // records at position 1 and 3 wanted, 1 is copied and S_FALSE returned.
    while (copied < wanted && position_ < count_ && CopyFormatEtc(records[copied], formats_[position_])) {
      ++copied;
      ++position_;
    }
    if (fetched) *fetched = copied;
    return copied == wanted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG wanted) override {
    // Skipping past the end leaves the position at count_: with 2 records at position 0, Skip(5)
    // sets position 2 and gives S_FALSE.
    const ULONG left = count_ - position_;
    if (wanted > left) {
      position_ = count_;
      return S_FALSE;
    }
    position_ += wanted;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** result) override {
    if (!result) return E_INVALIDARG;
    *result = Make(formats_, count_, position_);
    return *result ? S_OK : E_OUTOFMEMORY;
  }

 private:
  FormatEtcEnumerator() = default;
  ~FormatEtcEnumerator() = default;
  friend OneInterface;
  // The explicit destructor call and CoTaskMemFree undo Make's placement new; delete would not
  // match the allocation.
  void Free() {
    for (ULONG i = 0; i < count_; ++i) CoTaskMemFree(formats_[i].ptd);
    CoTaskMemFree(formats_);
    this->~FormatEtcEnumerator();
    CoTaskMemFree(this);
  }
  ULONG position_ = 0;
  ULONG count_ = 0;  // records copied
  FORMATETC* formats_ = nullptr;
};

class FileDataObject final : public OneInterface<FileDataObject, IDataObject, IID_IDataObject> {
 public:
  // idListFormat_ is 0 when registration failed; then only CF_HDROP is served.
  explicit FileDataObject(DragFileProvider* provider) : idListFormat_(ShellIdListFormat()), provider_(provider) {}


  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    if (!(format->tymed & TYMED_HGLOBAL)) return E_INVALIDARG;
    if (format->cfFormat == CF_HDROP) {
      // The file list is built on the first request and cached; each request gets its own copy,
      // owned by the receiver because pUnkForRelease is null.
      if (!dropFiles_) {
        const HRESULT built = BuildDropFiles();
        if (FAILED(built)) return built;
      }
      HGLOBAL copy = CopyGlobalBlock(dropFiles_);
      if (!copy) return E_OUTOFMEMORY;
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = copy;
      medium->pUnkForRelease = nullptr;
      return S_OK;
    }
    // The nonzero test keeps a request for format 0 from matching a failed registration.
    if (format->cfFormat == idListFormat_ && idListFormat_ != 0) {
      // Handed out once, and only of written files.
      if (idListGiven_ || !provider_->IsReady()) return E_FAIL;
      const HRESULT built = BuildShellIdListData(format, medium);
      // The flag is set only on success, so a failed request can be repeated.
      if (SUCCEEDED(built)) idListGiven_ = true;
      return built;
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    const bool known = format->cfFormat == CF_HDROP || (format->cfFormat == idListFormat_ && idListFormat_ != 0);
    return known && (format->tymed & TYMED_HGLOBAL) ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    if (in && out) {
      *out = *in;
      out->ptd = nullptr;
    }
    // The canonical form is the same record without a target device.
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** result) override {
    if (!result) return E_INVALIDARG;
    const FORMATETC formats[2] = {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                                  {idListFormat_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
    return CreateFormatEtcEnumerator(formats, 2, result);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  friend OneInterface;
  void Free() { delete this; }
  // The destructor is private, so the object ends only through Release and Free; it owns the
  // provider and the cached block.
  ~FileDataObject() {
    delete provider_;
    if (dropFiles_) GlobalFree(dropFiles_);
  }

  // The file-list block: the header, then each name in UTF-16 with its terminator, then one more zero.
  HRESULT BuildDropFiles() {
    const std::uint32_t count = provider_->GetCount();
    // Starting at 1 counts the final extra zero. For example, names of 10 and 5 characters give 1
    // + 11 + 6 = 18 characters after the header. An empty name or one of MAX_PATH or more
    // characters fails before anything is allocated.
    SIZE_T characters = 1;
    for (std::uint32_t i = 0; i < count; ++i) {
      const wchar_t* name = provider_->GetFileName(i);
      if (!name) return E_FAIL;
      const SIZE_T length = wcsnlen(name, MAX_PATH);
      if (length == 0 || length >= MAX_PATH) return E_FAIL;
      characters += length + 1;
    }
    // GHND gives moveable, zero-filled memory.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
    if (!block) return E_OUTOFMEMORY;
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    if (!header) {
      GlobalFree(block);
      return E_OUTOFMEMORY;
    }
    // The names start right after the header and are marked as UTF-16; the drop point and its flag
    // stay zero.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* names = reinterpret_cast<wchar_t*>(header + 1);
    for (std::uint32_t i = 0; i < count; ++i) {
      const wchar_t* name = provider_->GetFileName(i);
      // The second pass reads the names again and relies on the provider giving the same names as
      // in the first pass.
      const SIZE_T length = wcsnlen(name, MAX_PATH);
      std::memcpy(names, name, length * sizeof(wchar_t));
      names += length + 1;  // the block is zero-filled: the terminators are there
    }
    GlobalUnlock(block);
    dropFiles_ = block;
    return S_OK;
  }

  // The shell's own data for the files: their item identifier lists under the desktop.
  HRESULT BuildShellIdListData(FORMATETC* format, STGMEDIUM* medium) {
    IShellFolder* desktop = nullptr;
    // Each full path is parsed from the desktop folder into an absolute item identifier list.
    // GetUIObjectOf over all of them gives the shell's data object, whose GetData fills the medium
    // for the requested format.
    if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return E_FAIL;
    std::vector<LPITEMIDLIST> items;
    HRESULT result = S_OK;
    const std::uint32_t count = provider_->GetCount();
    for (std::uint32_t i = 0; i < count && SUCCEEDED(result); ++i) {
      const wchar_t* name = provider_->GetFileName(i);
      if (!name) {
        result = E_FAIL;
        break;
      }
      // The name is copied because ParseDisplayName takes a writable string.
      std::wstring copy(name, wcsnlen(name, MAX_PATH));
      LPITEMIDLIST item = nullptr;
      ULONG eaten = 0;
      result = desktop->ParseDisplayName(nullptr, nullptr, copy.data(), &eaten, &item, nullptr);
      if (SUCCEEDED(result) && !item) result = E_FAIL;
      if (SUCCEEDED(result)) items.push_back(item);
    }
    IDataObject* shellData = nullptr;
    // With no files, the result is E_FAIL.
    if (SUCCEEDED(result) && !items.empty()) {
      result = desktop->GetUIObjectOf(nullptr, UINT(items.size()), const_cast<LPCITEMIDLIST*>(items.data()),
                                      IID_IDataObject, nullptr, reinterpret_cast<void**>(&shellData));
      if (SUCCEEDED(result) && shellData) result = shellData->GetData(format, medium);
      else result = E_FAIL;
    } else {
      result = E_FAIL;
    }
    if (shellData) shellData->Release();
    // The identifier lists are freed on every path, success or failure.
    for (LPITEMIDLIST item : items) CoTaskMemFree(item);
    desktop->Release();
    // Every failure is reported as E_FAIL.
    return SUCCEEDED(result) ? S_OK : E_FAIL;
  }

  CLIPFORMAT idListFormat_;
  DragFileProvider* provider_;
  HGLOBAL dropFiles_ = nullptr;
  bool idListGiven_ = false;
};

class FileDropSource final : public OneInterface<FileDropSource, IDropSource, IID_IDropSource> {
 public:
  FileDropSource(DropNotifier* notifier, HCURSOR drop, HCURSOR notAllowed)
      : notifier_(notifier), dropCursor_(drop), notAllowedCursor_(notAllowed) {}

  // The files are written when the button is released over a target that takes them, before the drop
  // is answered: whatever format the target then asks for names written files. A failure cancels.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    if (keys & MK_LBUTTON) return S_OK;
    // Once the button is up, the drop happens only if the last feedback allowed copy or move and
    // the notifier succeeds; otherwise it is cancelled.
    if (!(lastEffect_ & (DROPEFFECT_COPY | DROPEFFECT_MOVE))) return DRAGDROP_S_CANCEL;
    if (!notifier_ || !notifier_->NotifyDrop()) return DRAGDROP_S_CANCEL;
    return DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
    // The effect is kept for QueryContinueDrag's decision at release.
    lastEffect_ = effect;
    HCURSOR cursor = (effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE)) ? dropCursor_ : notAllowedCursor_;
    // A null cursor lets the system's default cursors show.
    if (!cursor) return DRAGDROP_S_USEDEFAULTCURSORS;
    SetCursor(cursor);
    return S_OK;
  }

 private:
  friend OneInterface;
  void Free() { delete this; }
  // The drop source owns the notifier.
  ~FileDropSource() { delete notifier_; }
  DropNotifier* notifier_;
  HCURSOR dropCursor_;
  HCURSOR notAllowedCursor_;
  DWORD lastEffect_ = DROPEFFECT_NONE;
};

}  // namespace

HRESULT CreateFileDataObject(DragFileProvider* provider, IDataObject** result) {
  // The provider is deleted on every failure, so the caller never deletes it after this call.
  if (!result) {
    delete provider;
    return E_INVALIDARG;
  }
  *result = new (std::nothrow) FileDataObject(provider);
  if (*result) return S_OK;
  delete provider;
  return E_OUTOFMEMORY;
}

HRESULT CreateFormatEtcEnumerator(const FORMATETC* formats, ULONG count, IEnumFORMATETC** result) {
  // Null formats are accepted only with a count of 0.
  if (!result || (!formats && count)) return E_INVALIDARG;
  *result = FormatEtcEnumerator::Make(formats, count, 0);
  return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateFileDropSource(DropNotifier* notifier, HCURSOR dropCursor, HCURSOR notAllowedCursor,
                             IDropSource** result) {
  // As with the data object, the notifier is deleted on every failure.
  if (!result) {
    delete notifier;
    return E_INVALIDARG;
  }
  *result = new (std::nothrow) FileDropSource(notifier, dropCursor, notAllowedCursor);
  if (*result) return S_OK;
  delete notifier;
  return E_OUTOFMEMORY;
}

}  // namespace kesgui
