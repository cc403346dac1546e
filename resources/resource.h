// Resource ids of the program: menu, accelerators, dialog, strings, icons and commands.
#pragma once

#define IDS_APP_TITLE 103
#define IDD_ABOUTBOX 103
#define IDI_PLEXIDOSCOPE 107
#define IDI_SMALL 108
#define IDC_PLEXIDOSCOPE 109  // menu, accelerator table and class-name string

#define CMD_ABOUT 104
#define CMD_EXIT 105
#define CMD_PAUSE 32771
#define CMD_RECREATE 32773
#define CMD_LOAD_DEPTH 32776

// Adds the program's resource tables to the process; call once before loading any of
// them. Calling again changes nothing.
void RegisterPlexidoscopeResources();
