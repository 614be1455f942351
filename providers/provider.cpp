/*
 * Hands the settings check to whichever provider the program is linked with.
 */
#include "providers/provider.h"

void CheckHardwareSettings() { TheProvider().check_settings(); }
