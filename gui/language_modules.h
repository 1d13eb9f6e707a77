// User-interface language modules: the table of languages (built-in English and the "kstrwn*.t32" files
// beside the program), the choice at start, and switching the module that texts, menu and dialogs come from.
#pragma once
#include <windows.h>

#include <string>

#include "logic/language_table.h"

namespace kesgui {

int EnumerateLanguageModules();
bool AddBuiltInLanguage();
bool AddLanguageModule(const char* path);
int FindLanguageForUser();
bool FindLanguageByCode(int* index, const char* codes);
// Makes the entry (-1: the user's language) the current UI language and sets its menu 167 on the window.
int SelectLanguageModule(HWND mainWindow, int index, bool replaceMenu);
void ReloadUiCodePage();

int GetLanguageCount();
std::string GetLanguageName(int index);
std::string GetLanguageCodes(int index);
int GetCurrentLanguageIndex();
std::string GetCurrentLanguageAbbreviation();
// The module that dialog templates and menus come from (the program while English is current).
HINSTANCE GetCurrentStringModule();
void FreeLanguageTable();

}  // namespace kesgui
