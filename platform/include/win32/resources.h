// Resource tables. On Windows the resource compiler links menus, accelerators, dialog
// templates, strings and icons into the program file; here the program registers the same
// tables at start, before it loads any resource (LoadStringA, LoadMenuA, LoadIconA,
// LoadAcceleratorsA, DialogBoxParamA, and the menu of a window class). Registration is
// process-wide (the program is one module, so the instance handle is not consulted) and may
// happen during static initialisation. The tables must outlive every use (static storage).
#pragma once

#include <cstddef>

#include "win32/types.h"

// ---- Menus -------------------------------------------------------------------------
// Flags as in a menu resource script.
#define MF_STRING 0x00000000
#define MF_GRAYED 0x00000001
#define MF_DISABLED 0x00000002
#define MF_CHECKED 0x00000008
#define MF_POPUP 0x00000010
#define MF_SEPARATOR 0x00000800
#define MF_END 0x00000080  // last item of its level, as in a binary menu template

// One item of a menu template, in resource-script order: a popup is followed directly by
// its children; the last item of each level carries MF_END.
struct PlxMenuTemplateItem {
  UINT flags;        // MF_STRING or MF_POPUP or MF_SEPARATOR, with MF_GRAYED/MF_CHECKED/MF_END
  UINT id;           // command id of an item; 0 for popups and separators
  const char* text;  // UTF-8, "&" marks the mnemonic; null for separators
};
struct PlxMenuResource {
  UINT id;
  const PlxMenuTemplateItem* items;
  int count;
};

// ---- Accelerators ------------------------------------------------------------------
#define FVIRTKEY 0x01  // key is a virtual-key code; otherwise a character code
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

typedef struct tagACCEL {
  BYTE fVirt;  // FVIRTKEY, FSHIFT, FCONTROL, FALT
  WORD key;    // virtual-key code or character code
  WORD cmd;    // command id sent with WM_COMMAND (high word 1)
} ACCEL, *LPACCEL;

struct PlxAccelResource {
  UINT id;
  const ACCEL* entries;
  int count;
};

// ---- Dialog templates --------------------------------------------------------------
// One control, in dialog units, as a DIALOGEX script line gives it.
struct PlxDialogItem {
  const char* windowClass;  // "STATIC" or "BUTTON"
  const char* text;         // UTF-8
  int id;                   // control id (IDOK is 1, IDC_STATIC is -1)
  DWORD style;              // WS_*, SS_*, BS_* styles (SS_NOPREFIX, BS_DEFPUSHBUTTON, ...)
  short x, y, cx, cy;       // dialog units
};
struct PlxDialogResource {
  UINT id;
  DWORD style;              // DS_MODALFRAME, WS_CAPTION, WS_SYSMENU, ...
  const char* caption;      // UTF-8
  const char* fontFace;     // e.g. "MS UI Gothic"; mapped to an installed face
  WORD pointSize;
  short x, y, cx, cy;       // dialog units
  const PlxDialogItem* items;
  int count;
};

// ---- Strings and icons -------------------------------------------------------------
struct PlxStringResource {
  UINT id;
  const char* text;  // UTF-8
};
struct PlxIconResource {
  UINT id;
  const unsigned char* png;  // the bytes of a PNG file
  size_t size;
};

struct PlxResourceTable {
  const PlxMenuResource* menus;
  int menuCount;
  const PlxAccelResource* accelerators;
  int acceleratorCount;
  const PlxDialogResource* dialogs;
  int dialogCount;
  const PlxStringResource* strings;
  int stringCount;
  const PlxIconResource* icons;
  int iconCount;
};

// Adds the tables to the process's resources; a later table with the same id wins.
void PlxRegisterResources(const PlxResourceTable* table);
