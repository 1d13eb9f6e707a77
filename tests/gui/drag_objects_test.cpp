// The OLE objects of a drag out of kesgui's window, on their own (Windows build, run under Wine): the
// formats offered, the answers to wrong requests, reference counts, the enumerator's walk, the drop
// source's decisions, and the file list handed to a target.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drag_data_object.h"

namespace kesgui {
// The dialog helpers that the objects share with the dialogs want a language module; none here.
HINSTANCE GetCurrentStringModule() { return GetModuleHandleW(nullptr); }
// Like the string module above, the program instance is the test executable's own module, so
// whatever the shared dialog helpers load from it is looked up in the test binary.
HINSTANCE GetProgramInstance() { return GetModuleHandleW(nullptr); }

namespace {

// Initializes OLE once for the whole test program, before the first test, and uninitializes it
// after the last. If OleInitialize answers anything but S_OK (S_FALSE when this thread already had
// it), SetUp fails and so does every test.
class OleScope : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(OleInitialize(nullptr), S_OK); }
  void TearDown() override { OleUninitialize(); }
};
// The initializer of this namespace-scope constant registers the environment before the test
// runner starts; gtest takes ownership of the object and deletes it.
const auto* const g_ole = ::testing::AddGlobalTestEnvironment(new OleScope);

// Lives on each test's stack and outlives the provider, so a test can still read, after the data
// object has let go of the provider, how many renders were asked for and whether the provider was
// deleted.
struct ProviderLog {
  int renders = 0;
  bool destroyed = false;
};

// A provider whose files are the given names. It is ready only after a Render that succeeds, and
// renderSucceeds decides whether Render succeeds.
class FakeProvider final : public DragFileProvider {
 public:
  FakeProvider(std::vector<std::wstring> names, ProviderLog* log, bool renderSucceeds = true)
      : names_(std::move(names)), log_(log), renderSucceeds_(renderSucceeds) {}
  // Marks the shared log, so `log` must still exist whenever the provider is deleted.
  ~FakeProvider() override { log_->destroyed = true; }
  std::uint32_t GetCount() override { return std::uint32_t(names_.size()); }
  bool IsReady() override { return ready_; }
  // Each call is counted even when it fails; a failing render sets the provider back to not ready.
  bool Render() override {
    ++log_->renders;
    ready_ = renderSucceeds_;
    return ready_;
  }
  // An index past the list gives nullptr, and an empty name gives an empty string. The data object
  // is expected to refuse both.
  const wchar_t* GetFileName(std::uint32_t i) override { return i < names_.size() ? names_[i].c_str() : nullptr; }

 private:
  std::vector<std::wstring> names_;
  ProviderLog* log_;
  bool renderSucceeds_;
  bool ready_ = false;
};

// Answers every NotifyDrop with the same fixed value and counts the calls in the caller's integer,
// so a test can see whether the drop source asked at all.
class FakeNotifier final : public DropNotifier {
 public:
  FakeNotifier(bool answer, int* asked) : answer_(answer), asked_(asked) {}
  bool NotifyDrop() override {
    ++*asked_;
    return answer_;
  }

 private:
  bool answer_;
  int* asked_;
};

// A request for the content aspect of all pages (lindex -1) with no target device. The medium
// defaults to an HGLOBAL block.
FORMATETC Format(CLIPFORMAT format, DWORD tymed = TYMED_HGLOBAL) {
  return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, tymed};
}

// Index 0xFFFFFFFF makes DragQueryFileW return the number of files instead of a name. Each name is
// then read into a MAX_PATH buffer, which holds the 259-character name of FileListInUtf16 together
// with its terminator.
std::vector<std::wstring> DroppedNames(HGLOBAL block) {
  std::vector<std::wstring> names;
  auto* drop = static_cast<HDROP>(block);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    wchar_t name[MAX_PATH];
    DragQueryFileW(drop, i, name, MAX_PATH);
    names.push_back(name);
  }
  return names;
}

// GetTempPathW ends the path with a backslash, so the name can be appended directly. The process
// id keeps parallel runs apart, and a folder that already exists is simply used again.
std::wstring TempFolder() {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  std::wstring folder = std::wstring(temp) + L"kesgui-drag-test-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// Only CF_HDROP and the shell's id-list format are accepted, and only when the requested media
// include TYMED_HGLOBAL. A combined mask such as HGLOBAL|ISTREAM still passes, while a mask
// without the HGLOBAL bit gets S_FALSE.
TEST(DragDataObject, OffersTwoFormatsAndRefusesTheRest) {
  ProviderLog log;
  IDataObject* data = nullptr;
  ASSERT_EQ(CreateFileDataObject(new FakeProvider({L"C:\\t\\a.txt"}, &log), &data), S_OK);
  const CLIPFORMAT idList = ShellIdListFormat();
  ASSERT_NE(idList, 0);
  struct Case {
    FORMATETC format;
    HRESULT query;
  } cases[] = {
      {Format(CF_HDROP), S_OK},          {Format(idList), S_OK},
      {Format(CF_HDROP, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
      {Format(CF_TEXT), S_FALSE},        {Format(CF_HDROP, TYMED_ISTREAM), S_FALSE},
      {Format(idList, TYMED_FILE), S_FALSE},
  };
  for (Case& c : cases) EXPECT_EQ(data->QueryGetData(&c.format), c.query) << c.format.cfFormat << " " << c.format.tymed;
  STGMEDIUM medium{};
  FORMATETC text = Format(CF_TEXT), hdropStream = Format(CF_HDROP, TYMED_ISTREAM), hdrop = Format(CF_HDROP);
  // GetData refuses an unsupported format, an unsupported medium and either null argument with
  // E_INVALIDARG, while QueryGetData refuses only a null request that way.
  EXPECT_EQ(data->GetData(&text, &medium), E_INVALIDARG);
  EXPECT_EQ(data->GetData(&hdropStream, &medium), E_INVALIDARG);
  EXPECT_EQ(data->GetData(nullptr, &medium), E_INVALIDARG);
  EXPECT_EQ(data->GetData(&hdrop, nullptr), E_INVALIDARG);
  EXPECT_EQ(data->QueryGetData(nullptr), E_INVALIDARG);
  EXPECT_EQ(data->GetDataHere(&hdrop, &medium), E_NOTIMPL);
  EXPECT_EQ(data->SetData(&hdrop, &medium, FALSE), E_NOTIMPL);
  FORMATETC canonical{};
  EXPECT_EQ(data->GetCanonicalFormatEtc(&hdrop, &canonical), DATA_S_SAMEFORMATETC);
  DWORD connection = 0;
  IEnumSTATDATA* advises = nullptr;
  EXPECT_EQ(data->DAdvise(&hdrop, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(data->DUnadvise(0), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(data->EnumDAdvise(&advises), OLE_E_ADVISENOTSUPPORTED);

  IEnumFORMATETC* formats = nullptr;
  // Asking for DATADIR_SET still enumerates the two readable formats.
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_SET, &formats), S_OK);  // the direction is not looked at
  FORMATETC got[3] = {};
  // fetched starts at 99 so the test can see that Next overwrites it. Asking for three records
  // yields two and answers S_FALSE.
  ULONG fetched = 99;
  EXPECT_EQ(formats->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(got[i].cfFormat, i == 0 ? CF_HDROP : idList);
    EXPECT_EQ(got[i].ptd, nullptr);
    EXPECT_EQ(got[i].dwAspect, DWORD(DVASPECT_CONTENT));
    EXPECT_EQ(got[i].lindex, -1);
    EXPECT_EQ(got[i].tymed, DWORD(TYMED_HGLOBAL));
  }
  formats->Release();
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, nullptr), E_INVALIDARG);
  // A count of 0 here shows that creation handed out exactly one reference and that the last
  // Release deletes the provider.
  EXPECT_EQ(data->Release(), 0u);
  EXPECT_TRUE(log.destroyed);
}

TEST(DragDataObject, ReferenceCountsAndInterfaces) {
  ProviderLog log;
  IDataObject* data = nullptr;
  ASSERT_EQ(CreateFileDataObject(new FakeProvider({L"C:\\t\\a.txt"}, &log), &data), S_OK);
  // Counts traced: creation 1, AddRef 2, then each successful QueryInterface adds one (3, then 4),
  // and the four releases below step back to 0.
  EXPECT_EQ(data->AddRef(), 2u);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(data));
  IDataObject* again = nullptr;
  ASSERT_EQ(data->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&again)), S_OK);
  // Preset to a non-null value so the test proves that a refused interface clears the out pointer.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(data->QueryInterface(IID_IDropSource, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(data->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(unknown->Release(), 3u);
  EXPECT_EQ(again->Release(), 2u);
  EXPECT_EQ(data->Release(), 1u);
  EXPECT_FALSE(log.destroyed);
  EXPECT_EQ(data->Release(), 0u);  // the last reference takes the provider along
  EXPECT_TRUE(log.destroyed);

  int asked = 0;
  IDropSource* source = nullptr;
  // A drop source accepts null cursors. It starts with one reference, so after one QueryInterface
  // and two releases it is gone.
  ASSERT_EQ(CreateFileDropSource(new FakeNotifier(true, &asked), nullptr, nullptr, &source), S_OK);
  IDropSource* sameSource = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IDropSource, reinterpret_cast<void**>(&sameSource)), S_OK);
  EXPECT_EQ(source->QueryInterface(IID_IDataObject, &other), E_NOINTERFACE);
  EXPECT_EQ(sameSource->Release(), 1u);
  EXPECT_EQ(source->Release(), 0u);
}

TEST(DragDataObject, FileListInUtf16) {
  ProviderLog log;
  // A name no ANSI code page holds whole, and one of 259 characters (the longest a path may be).
  const std::wstring greek = L"C:\\t\\\u03a9\u4e2d\u00e9.txt";
  // 3 + 256 = 259 characters, the longest path that fits MAX_PATH together with its terminator.
  const std::wstring longest = L"C:\\" + std::wstring(256, L'n');
  IDataObject* data = nullptr;
  ASSERT_EQ(CreateFileDataObject(new FakeProvider({greek, L"C:\\t\\b", longest}, &log), &data), S_OK);
  FORMATETC hdrop = Format(CF_HDROP);
  STGMEDIUM first{}, second{};
  ASSERT_EQ(data->GetData(&hdrop, &first), S_OK);
  ASSERT_EQ(first.tymed, DWORD(TYMED_HGLOBAL));
  EXPECT_EQ(first.pUnkForRelease, nullptr);
  const auto* header = static_cast<const DROPFILES*>(GlobalLock(first.hGlobal));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->pFiles, sizeof(DROPFILES));
  EXPECT_TRUE(header->fWide);
  GlobalUnlock(first.hGlobal);
  // The block is the header followed by each name and its terminator, plus one closing terminator:
  // greek+1, then 6+1 for "C:\t\b", then 259+1 for the long name (written 256+3+1), then a final
  // 1, all in wide characters.
  EXPECT_EQ(GlobalSize(first.hGlobal), sizeof(DROPFILES) + (greek.size() + 1 + 7 + 256 + 3 + 1 + 1) * sizeof(wchar_t));
  EXPECT_EQ(DroppedNames(first.hGlobal), (std::vector<std::wstring>{greek, L"C:\\t\\b", longest}));
  // Each request gets a block of its own: the target frees it.
  ASSERT_EQ(data->GetData(&hdrop, &second), S_OK);
  EXPECT_NE(first.hGlobal, second.hGlobal);
  ReleaseStgMedium(&first);
  EXPECT_EQ(DroppedNames(second.hGlobal).size(), 3u);
  ReleaseStgMedium(&second);
  // Building CF_HDROP never calls Render: the paths are only named, not written.
  EXPECT_EQ(log.renders, 0);  // the file list alone writes nothing
  data->Release();

  // A provider without a name for a file gives no list.
  IDataObject* broken = nullptr;
  // The second file's name is empty, so the whole list is refused with E_FAIL instead of handing
  // out a partial list.
  ASSERT_EQ(CreateFileDataObject(new FakeProvider({L"C:\\t\\a", L""}, &log), &broken), S_OK);
  STGMEDIUM medium{};
  EXPECT_EQ(broken->GetData(&hdrop, &medium), E_FAIL);
  broken->Release();
}

TEST(DragDataObject, ShellIdListOnlyOfWrittenFilesAndOnce) {
  const std::wstring folder = TempFolder();
  const std::wstring names[2] = {folder + L"\\one.txt", folder + L"\\two.txt"};
  for (const std::wstring& name : names) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  ProviderLog log;
  auto* provider = new FakeProvider({names[0], names[1]}, &log);
  IDataObject* data = nullptr;
  ASSERT_EQ(CreateFileDataObject(provider, &data), S_OK);
  FORMATETC idList = Format(ShellIdListFormat());
  STGMEDIUM medium{};
  // The provider is not ready yet, so the shell id list is refused.
  EXPECT_EQ(data->GetData(&idList, &medium), E_FAIL);  // not written yet
  // After a successful Render the same request succeeds.
  ASSERT_TRUE(provider->Render());
  ASSERT_EQ(data->GetData(&idList, &medium), S_OK);
  ASSERT_EQ(medium.tymed, DWORD(TYMED_HGLOBAL));
  const auto* ids = static_cast<const CIDA*>(GlobalLock(medium.hGlobal));
  ASSERT_NE(ids, nullptr);
  // One item id for each file the provider names.
  EXPECT_EQ(ids->cidl, 2u);
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  // A second request after a successful one is refused, even though the files still exist.
  EXPECT_EQ(data->GetData(&idList, &medium), E_FAIL);  // handed out once
  data->Release();
  // Files whose writing failed are never named in the shell's format.
  auto* failing = new FakeProvider({names[0]}, &log, false);
  ASSERT_EQ(CreateFileDataObject(failing, &data), S_OK);
  EXPECT_FALSE(failing->Render());
  EXPECT_EQ(data->GetData(&idList, &medium), E_FAIL);
  data->Release();
  for (const std::wstring& name : names) DeleteFileW(name.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(FormatEnumerator, NextSkipResetClone) {
  DVTARGETDEVICE device{};
  device.tdSize = sizeof device;
  // The second record carries a target device so the test can check that Next hands out a copy of
  // it.
  const FORMATETC records[3] = {Format(CF_HDROP), {CF_TEXT, &device, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                                Format(CF_UNICODETEXT)};
  IEnumFORMATETC* walk = nullptr;
  ASSERT_EQ(CreateFormatEtcEnumerator(records, 3, &walk), S_OK);
  FORMATETC got[4] = {};
  ULONG fetched = 0;
  // A null array is refused. A null fetched pointer is allowed when a single record is asked for.
  EXPECT_EQ(walk->Next(1, nullptr, &fetched), E_INVALIDARG);
  ASSERT_EQ(walk->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0].cfFormat, CF_HDROP);
  ASSERT_EQ(walk->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  // The target device is copied, not shared.
  ASSERT_NE(got[0].ptd, nullptr);
  EXPECT_NE(got[0].ptd, &device);
  EXPECT_EQ(got[0].ptd->tdSize, device.tdSize);
  // The copy belongs to the caller, who frees it with CoTaskMemFree.
  CoTaskMemFree(got[0].ptd);

  IEnumFORMATETC* copy = nullptr;
  EXPECT_EQ(walk->Clone(nullptr), E_INVALIDARG);
  // The clone starts at the original's position, after two records, so only CF_UNICODETEXT is left
  // for it.
  ASSERT_EQ(walk->Clone(&copy), S_OK);  // at the same place
  ASSERT_EQ(copy->Next(4, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].cfFormat, CF_UNICODETEXT);
  EXPECT_EQ(copy->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  ASSERT_EQ(walk->Reset(), S_OK);
  EXPECT_EQ(walk->Skip(2), S_OK);
  ASSERT_EQ(walk->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0].cfFormat, CF_UNICODETEXT);
  walk->Reset();
  // Skipping past the end stops at the end and answers S_FALSE. A later Skip(0) still succeeds
  // there.
  EXPECT_EQ(walk->Skip(5), S_FALSE);  // fewer left than asked: at the end
  EXPECT_EQ(walk->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(walk->Skip(0), S_OK);

  IEnumFORMATETC* asked = nullptr;
  ASSERT_EQ(walk->QueryInterface(IID_IEnumFORMATETC, reinterpret_cast<void**>(&asked)), S_OK);
  void* other = nullptr;
  EXPECT_EQ(walk->QueryInterface(IID_IDataObject, &other), E_NOINTERFACE);
  // walk holds 1 reference and QueryInterface added the second, so AddRef reports 3.
  EXPECT_EQ(asked->AddRef(), 3u);
  EXPECT_EQ(asked->Release(), 2u);
  EXPECT_EQ(asked->Release(), 1u);
  EXPECT_EQ(walk->Release(), 0u);
  // The clone has a reference count of its own and survives the original's last Release.
  EXPECT_EQ(copy->Release(), 0u);  // the clone owns its own records
  EXPECT_EQ(CreateFormatEtcEnumerator(records, 3, nullptr), E_INVALIDARG);
}

// Escape cancels whatever the buttons and the feedback are. A held left button continues the drag.
// Once the buttons are released, a COPY or MOVE feedback asks the notifier and its answer decides
// between drop and cancel, while NONE or LINK cancels without asking.
TEST(FileDropSource, DropsOnlyOverATargetAndAfterTheNotifierAgrees) {
  HCURSOR drop = LoadCursorA(nullptr, IDC_HAND), refused = LoadCursorA(nullptr, IDC_NO);
  struct Case {
    DWORD feedback;  // the last effect the target answered
    BOOL escape;
    DWORD keys;
    bool notifierAgrees;
    HRESULT expected;
    int asked;
  } cases[] = {
      {DROPEFFECT_MOVE, FALSE, MK_LBUTTON, true, S_OK, 0},
      {DROPEFFECT_MOVE, TRUE, MK_LBUTTON, true, DRAGDROP_S_CANCEL, 0},
      {DROPEFFECT_MOVE, TRUE, 0, true, DRAGDROP_S_CANCEL, 0},  // Escape wins: nothing is written
      {DROPEFFECT_MOVE, FALSE, 0, true, DRAGDROP_S_DROP, 1},
      {DROPEFFECT_COPY, FALSE, MK_SHIFT, true, DRAGDROP_S_DROP, 1},
      {DROPEFFECT_MOVE, FALSE, 0, false, DRAGDROP_S_CANCEL, 1},  // a failed render cancels
      {DROPEFFECT_NONE, FALSE, 0, true, DRAGDROP_S_CANCEL, 0},   // released over nothing that takes files
      {DROPEFFECT_LINK, FALSE, 0, true, DRAGDROP_S_CANCEL, 0},
  };
  for (const Case& c : cases) {
    int asked = 0;
    IDropSource* source = nullptr;
    ASSERT_EQ(CreateFileDropSource(new FakeNotifier(c.notifierAgrees, &asked), drop, refused, &source), S_OK);
    EXPECT_EQ(source->GiveFeedback(c.feedback), S_OK);
    // The drop cursor is shown only while the target's effect includes copy or move; any other
    // effect shows the refused cursor.
    EXPECT_EQ(GetCursor(), (c.feedback & (DROPEFFECT_COPY | DROPEFFECT_MOVE)) ? drop : refused);
    EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.expected) << c.feedback << " " << c.escape << " " << c.keys;
    EXPECT_EQ(asked, c.asked);
    source->Release();
  }
  // Without cursors of its own the system's show.
  int asked = 0;
  IDropSource* plain = nullptr;
  ASSERT_EQ(CreateFileDropSource(new FakeNotifier(true, &asked), nullptr, nullptr, &plain), S_OK);
  // With null cursors GiveFeedback sets no cursor and asks for the system's default ones.
  EXPECT_EQ(plain->GiveFeedback(DROPEFFECT_MOVE), DRAGDROP_S_USEDEFAULTCURSORS);
  plain->Release();
}

}  // namespace
}  // namespace kesgui
