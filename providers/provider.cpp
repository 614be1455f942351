#include "providers/provider.h"

void CheckHardwareSettings() { TheProvider().check_settings(); }

const char* const PORT_VALUES = TheProvider().port_values;

bool UseDeviceForCom1(const std::string& path) { return TheProvider().use_device_for_com1(path); }
