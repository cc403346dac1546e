// The engine state and the settings, in one unit so that they are constructed in this
// order (and destroyed in the reverse one). Both are constant-initialised; the log
// manager, constructed before them and destroyed after them, is in the library.
#include "MainWindow.h"
#include "ConfigMng.h"

CGPlexidoscope g_stereogram;
CConfigMng g_config;
