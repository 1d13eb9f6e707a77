// Dialog objects: a dialog procedure per family finds the object in the dialog's user data and forwards
// every message to its virtual handler.
#pragma once
#include <windows.h>

namespace kesgui {

// Family of objects that receive their dialog window; the starter deletes the object afterwards.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  virtual INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};

// Family of objects built on the starter's stack that outlive their dialog (property dialogs).
class DialogObject {
 public:
  virtual ~DialogObject() = default;
  virtual INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// Family of modal dialogs owned by their starter.
class ModalDialog {
 public:
  virtual ~ModalDialog() = default;
  virtual INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

INT_PTR CALLBACK ObjectDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ModalDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PropertiesDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A dialog template of the current language module, or the program's own when the module lacks it.
INT_PTR ShowDialogAnyModule(HWND owner, UINT templateId, DLGPROC procedure, LPARAM parameter);
// Runs a dialog template (as ShowDialogAnyModule) with an object of a family.
INT_PTR RunObjectDialog(HWND owner, UINT templateId, DialogHandler* object);
INT_PTR RunModalDialog(HWND owner, UINT templateId, ModalDialog* object);
INT_PTR RunPropertiesDialog(HWND owner, UINT templateId, DialogObject* object);

// Small operations the drag-and-drop objects use.
bool EqualInterfaceIds(const GUID& a, const GUID& b);
HGLOBAL CopyGlobalBlock(HGLOBAL block);

}  // namespace kesgui
