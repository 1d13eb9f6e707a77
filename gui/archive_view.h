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
// The column headers and the status text again in the current language; the rows and their selection stay.
void RetitleListColumns(MainWindow& main);
LRESULT OnArchiveTreeNotify(MainWindow& main, NMHDR* header);
LRESULT OnArchiveListNotify(MainWindow& main, NMHDR* header);
// The index of the file a row of the file list shows (0xFFFFFFFF for no row).
std::uint32_t FileOfRow(int row);
// Digits of a size grouped as the user's locale groups them, without decimals.
std::string FormatSizeText(unsigned long long value);
// A date as the user's locale shows it: short date, a blank, the time without seconds.
std::string FormatDateTimeText(int year, int month, int day, int hour, int minute);
// A version's text in the tree: its name, or the unnamed-version text with its index.
std::string VersionTreeText(const ArchiveVersionRow& version, unsigned index);
// The type name shown for a file name: the extension's description, else the extension in capitals
// followed by " File" (the system's form for a type without description).
std::string FileTypeText(const char* name);

}  // namespace kesgui
