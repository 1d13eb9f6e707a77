/*
 * Three dialog procedures attach an object to a dialog by storing the WM_INITDIALOG parameter in
 * the window's DWLP_USER slot, then pass every later message to that object's virtual handler. The
 * Run functions give the object pointer as that parameter and show the template through
 * ShowDialogAnyModule, which picks the language module or the program's own instance. Messages
 * that come before WM_INITDIALOG find no object and get 0. Two small helpers serve the
 * drag-and-drop objects.
 */
#include "dialog_objects.h"

#include <cstring>

#include "language_modules.h"
#include "logic/dialog_source.h"
#include "win32_helpers.h"

namespace kesgui {

// The base handlers answer 0 to every message, so the system's default dialog processing applies.
INT_PTR DialogHandler::HandleMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
INT_PTR DialogObject::DialogProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

INT_PTR CALLBACK ObjectDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return GuardedCall(FALSE, [&]() -> LRESULT {
    if (message == WM_INITDIALOG) {
      auto* object = reinterpret_cast<DialogHandler*>(lParam);
      // window_ is set before the handler sees WM_INITDIALOG, so the handler can already use it
      // there.
      if (object) object->window_ = window;
      SetWindowLongPtrA(window, DWLP_USER, lParam);
    }
    auto* object = reinterpret_cast<DialogHandler*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!object) return 0;
    const INT_PTR result = object->HandleMessage(window, message, wParam, lParam);
    // The slot is cleared after the handler has seen WM_DESTROY, so any later message returns 0
    // without reaching the object.
    if (message == WM_DESTROY) SetWindowLongPtrA(window, DWLP_USER, 0);
    return result;
  });
}

INT_PTR CALLBACK ModalDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return GuardedCall(FALSE, [&]() -> LRESULT {
    if (message == WM_INITDIALOG) {
      // With a null parameter nothing is stored, so this message and every later one return 0.
      if (!lParam) return 0;
      SetWindowLongPtrA(window, DWLP_USER, lParam);
    }
    auto* object = reinterpret_cast<ModalDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!object) return 0;
    const INT_PTR result = object->DialogProc(window, message, wParam, lParam);
    if (message == WM_DESTROY) SetWindowLongPtrA(window, DWLP_USER, 0);
    return result;
  });
}

INT_PTR CALLBACK PropertiesDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return GuardedCall(FALSE, [&]() -> LRESULT {
    // Unlike the other two procedures, this one stores the parameter even when it is null and
    // never clears the slot.
    if (message == WM_INITDIALOG) SetWindowLongPtrA(window, DWLP_USER, lParam);
    auto* object = reinterpret_cast<DialogObject*>(GetWindowLongPtrA(window, DWLP_USER));
    return object ? object->DialogProc(window, message, wParam, lParam) : 0;
  });
}

INT_PTR ShowDialogAnyModule(HWND owner, UINT templateId, DLGPROC procedure, LPARAM parameter) {
  const HINSTANCE module = GetCurrentStringModule();
  // The first argument tells whether the current string module is the program itself; the lambda
  // loads from the program's instance when asked for the built-in template and from the current
  // module otherwise.
  return ShowDialogFromEitherTemplate(module == GetProgramInstance(), [&](bool builtIn) -> std::intptr_t {
    return DialogBoxParamA(builtIn ? GetProgramInstance() : module, MAKEINTRESOURCEA(templateId), owner, procedure,
                           parameter);
  });
}

INT_PTR RunObjectDialog(HWND owner, UINT templateId, DialogHandler* object) {
  return ShowDialogAnyModule(owner, templateId, ObjectDialogProc, reinterpret_cast<LPARAM>(object));
}
INT_PTR RunModalDialog(HWND owner, UINT templateId, ModalDialog* object) {
  return ShowDialogAnyModule(owner, templateId, ModalDialogProc, reinterpret_cast<LPARAM>(object));
}
INT_PTR RunPropertiesDialog(HWND owner, UINT templateId, DialogObject* object) {
  return ShowDialogAnyModule(owner, templateId, PropertiesDialogProc, reinterpret_cast<LPARAM>(object));
}

// Compares all bytes of the two GUIDs.
bool EqualInterfaceIds(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The copy has the block's full GlobalSize and belongs to the caller; a null block or a failed
// allocation gives null, and if either lock fails the zero-filled copy is still returned.
HGLOBAL CopyGlobalBlock(HGLOBAL block) {
  if (!block) return nullptr;
  const SIZE_T size = GlobalSize(block);
  HGLOBAL copy = GlobalAlloc(GMEM_ZEROINIT, size);
  if (!copy) return nullptr;
  const void* from = GlobalLock(block);
  void* to = GlobalLock(copy);
  if (from && to) std::memcpy(to, from, size);
  GlobalUnlock(copy);
  GlobalUnlock(block);
  return copy;
}

}  // namespace kesgui
