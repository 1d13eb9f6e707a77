/*
 * Runs the modal dialog that pairs old and new names. Each list row carries, as item data, its
 * name's index in the vectors passed in, and RenameLinks holds the pairs by those indices. Linking
 * moves one row from each side list into the link list, whose row keeps the old index, and
 * removing a link moves both names back. OK copies the RenameLinks result for the caller, while
 * Cancel leaves it untouched.
 */
#include "link_renamed_dialog.h"

#include "anchored_dialog.h"
#include "dialog_objects.h"
#include "lang/resource_ids.h"
#include "logic/add_version_rules.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {

// This table is passed to anchors_.Start without a length, and the all-zero row ends it.
const AnchorSpec kLinkAnchors[] = {
    {IDC_LINK_TEXT, 0, 0, 4096, 0, 0},        {IDC_LINK_OLD_LABEL, 0, 0, 2048, 0, 0},
    {IDC_LINK_OLD_LIST, 0, 0, 2048, 2560, 0}, {IDC_LINK_REMOVE, 2048, 2048, 0, 0, 0},
    {IDC_LINK_ADD, 2048, 2048, 0, 0, 0},      {IDC_LINK_NEW_LABEL, 2048, 0, 2048, 0, 0},
    {IDC_LINK_NEW_LIST, 2048, 0, 2048, 2560, 0}, {IDC_LINK_LINKS, 0, 2560, 4096, 1536, 0},
    {IDOK, 4096, 4096, 0, 0, 0},              {IDCANCEL, 4096, 4096, 0, 0, 0},
    {0, 0, 0, 0, 0, 0}};

class LinkRenamedFilesDialog : public DialogHandler {
 public:
  LinkRenamedFilesDialog(const std::vector<std::u16string>& oldNames, const std::vector<std::u16string>& newNames)
      : oldNames_(oldNames), newNames_(newNames), links_(oldNames, newNames) {}

  // Every WM_COMMAND other than OK and Cancel, whichever control sent it, ends in UpdateButtons.
  INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG: Init(window); return TRUE;
      case WM_SIZE:
      case WM_GETMINMAXINFO: anchors_.OnMessage(message, lParam); return TRUE;
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          // The result is copied before EndDialog, because ShowLinkRenamedFilesDialog reads it
          // only after a return of 1.
          case IDOK: result = links_.Result(); EndDialog(window, 1); return TRUE;
          case IDCANCEL: EndDialog(window, 0); return TRUE;
          case IDC_LINK_ADD: AddLink(); break;
          case IDC_LINK_REMOVE: RemoveLink(); break;
          default: break;
        }
        UpdateButtons();
        return TRUE;
      default: return FALSE;
    }
  }

  std::vector<std::int32_t> result;

 private:
  // Item data is set only when the row was added, since LB_ERR and LB_ERRSPACE are negative.
  static void AddRow(HWND list, const std::u16string& text, std::size_t data) {
    const LRESULT row = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (row >= 0) SendMessageW(list, LB_SETITEMDATA, WPARAM(row), LPARAM(data));
  }

  void Init(HWND window) {
    ShowWindow(GetDlgItem(window, IDC_LINK_TYPE_LABEL), SW_HIDE);
    ShowWindow(GetDlgItem(window, IDC_LINK_TYPE_COMBO), SW_HIDE);
    oldList_ = GetDlgItem(window, IDC_LINK_OLD_LIST);
    newList_ = GetDlgItem(window, IDC_LINK_NEW_LIST);
    linkList_ = GetDlgItem(window, IDC_LINK_LINKS);
    // Names that RenameLinks already paired at construction, and empty new names, get no row in
    // the side lists.
    for (std::size_t i = 0; i < oldNames_.size(); ++i)
      if (links_.PartnerOfOld(i) < 0) AddRow(oldList_, oldNames_[i], i);
    for (std::size_t i = 0; i < newNames_.size(); ++i)
      if (links_.PartnerOfNew(i) < 0 && !newNames_[i].empty()) AddRow(newList_, newNames_[i], i);
    anchors_.Start(window, kLinkAnchors);
    UpdateButtons();
  }

  // *row is written even when the result is false; true needs a non-empty list with a selection.
  static bool CurrentRow(HWND list, LRESULT* row) {
    *row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    return SendMessageW(list, LB_GETCOUNT, 0, 0) > 0 && *row >= 0;
  }

  void AddLink() {
    LRESULT oldRow = 0, newRow = 0;
    if (!CurrentRow(oldList_, &oldRow) || !CurrentRow(newList_, &newRow)) return;
    const std::size_t o = std::size_t(SendMessageW(oldList_, LB_GETITEMDATA, WPARAM(oldRow), 0));
    const std::size_t n = std::size_t(SendMessageW(newList_, LB_GETITEMDATA, WPARAM(newRow), 0));
    // Rows are deleted only after RenameLinks accepts the pair, so a refused link leaves both
    // lists unchanged.
    if (!links_.Link(o, n)) return;
    SendMessageW(oldList_, LB_DELETESTRING, WPARAM(oldRow), 0);
    SendMessageW(newList_, LB_DELETESTRING, WPARAM(newRow), 0);
    AddRow(linkList_, LinkRowText(oldNames_[o], newNames_[n]), o);
  }

  void RemoveLink() {
    if (SendMessageW(linkList_, LB_GETSELCOUNT, 0, 0) <= 0 && SendMessageW(linkList_, LB_GETCURSEL, 0, 0) < 0) return;
    const LRESULT row = SendMessageW(linkList_, LB_GETCURSEL, 0, 0);
    if (row < 0) return;
    // The link row's data is the old index, and its partner is looked up in links_ before Unlink.
    const std::size_t o = std::size_t(SendMessageW(linkList_, LB_GETITEMDATA, WPARAM(row), 0));
    const std::int32_t n = o < oldNames_.size() ? links_.PartnerOfOld(o) : -1;
    if (n < 0 || !links_.Unlink(o)) return;
    SendMessageW(linkList_, LB_DELETESTRING, WPARAM(row), 0);
    AddRow(oldList_, oldNames_[o], o);
    AddRow(newList_, newNames_[std::size_t(n)], std::size_t(n));
  }

  void UpdateButtons() {
    LRESULT row = 0;
    // Add needs a selection in both side lists; row is only scratch space.
    EnableWindow(GetDlgItem(window_, IDC_LINK_ADD), CurrentRow(oldList_, &row) && CurrentRow(newList_, &row));
    EnableWindow(GetDlgItem(window_, IDC_LINK_REMOVE), CurrentRow(linkList_, &row));
  }

  // These are references to the caller's vectors, and they stay valid because the dialog object
  // lives only inside ShowLinkRenamedFilesDialog.
  const std::vector<std::u16string>& oldNames_;
  const std::vector<std::u16string>& newNames_;
  RenameLinks links_;
  AnchorLayoutWindow anchors_;
  HWND oldList_ = nullptr, newList_ = nullptr, linkList_ = nullptr;
};
}  // namespace

bool ShowLinkRenamedFilesDialog(HWND owner, const std::vector<std::u16string>& oldNames,
                                const std::vector<std::u16string>& newNames, std::vector<std::int32_t>* links) {
  LinkRenamedFilesDialog dialog(oldNames, newNames);
  // Any result other than 1, including Cancel's 0, leaves *links unwritten.
  if (RunObjectDialog(owner, IDD_LINK_RENAMED, &dialog) != 1) return false;
  *links = dialog.result;
  return true;
}

}  // namespace kesgui
