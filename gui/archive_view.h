// The open archive in the main window: the version tree, the list of versions or of one version's files
// (an owner-data list view), and the status text.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>

#include "main_state.h"

namespace kesgui {

void FillVersionTree(MainWindow& main, int versionToSelect);
void FillList(MainWindow& main, bool force);
void SetupListColumns(MainWindow& main, bool versionMode);
// The column headers and the status text again in the current language; the rows and their selection stay.
void RetitleListColumns(MainWindow& main);
// The version list's columns (of the main view's version mode, with its saved widths) in another list.
void SetupVersionColumns(MainWindow& main, HWND list);
// A cell of the version list: version `row`, column 0 to 7 of the version mode.
std::string VersionCellText(const MainWindow& main, int row, int column);
// The bitmaps of the file list's sort mark on systems whose headers draw none (5.0 and older): loaded at
// start, freed at exit.
void LoadSortMarkBitmaps(HINSTANCE instance);
void FreeSortMarkBitmaps();
// Copies the widths of the list's present columns (set by the user) into the saved widths of its mode.
void SaveColumnWidths(MainWindow& main);
LRESULT OnArchiveTreeNotify(MainWindow& main, NMHDR* header);
LRESULT OnArchiveListNotify(MainWindow& main, NMHDR* header);
// The index of the file a row of the file list shows (0xFFFFFFFF for no row).
std::uint32_t FileOfRow(int row);
// Digits of a size grouped as the user's locale groups them, without decimals.
std::string FormatSizeText(unsigned long long value);
// A date as the user's locale shows it: short date, a blank, the time without seconds.
std::string FormatDateTimeText(int year, int month, int day, int hour, int minute);
// A version's text in the tree: its name, or the unnamed-version text with its index; a blank and the
// base folder behind it when one is known for the version.
std::string VersionTreeText(const MainWindow& main, unsigned index);
// The tree item of a version: the root's first child, then as many next siblings as the version's index.
HTREEITEM VersionTreeItem(HWND tree, unsigned version);
// The type name shown for a file name: the extension's description, else the extension in capitals
// followed by " File" (the system's form for a type without description).
std::string FileTypeText(const char* name);
// The system icon of a file name's extension. Type texts and icons are looked up once per extension and
// kept until ClearFileTypeCache (an archive is closed).
int FileIconIndex(const char* name);
void ClearFileTypeCache();

}  // namespace kesgui
