#include "providers/provider.h"

void CheckHardwareSettings() { TheProvider().check_settings(); }

void InstallProvider() {
  static bool switched_on = false;
  if (!switched_on) {
    TheProvider().switch_on();
    switched_on = true;
  }
  UseHardware(*TheProvider().hardware);
}

const char* const PORT_VALUES = TheProvider().port_values;

bool UseDeviceForCom1(const std::string& path) { return TheProvider().use_device_for_com1(path); }
