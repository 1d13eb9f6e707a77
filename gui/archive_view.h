// The open archive in the main window: the version tree, the list of versions or of one version's files
// (an owner-data list view), and the status text.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "main_window.h"

namespace kesgui {

void FillVersionTree(MainWindow& main, int versionToSelect);
void FillList(MainWindow& main, bool force);
void SetupListColumns(MainWindow& main, bool versionMode);
LRESULT OnArchiveTreeNotify(MainWindow& main, NMHDR* header);
LRESULT OnArchiveListNotify(MainWindow& main, NMHDR* header);
// The index of the file a row of the file list shows (0xFFFFFFFF for no row).
std::uint32_t FileOfRow(int row);
// Digits of a size grouped as the user's locale groups them, without decimals.
std::string FormatSizeText(unsigned long long value);

}  // namespace kesgui
