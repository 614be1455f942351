/*
 * Takes device paths for --port: the platform's serial code gets each as COM1's device.
 */
#include "platform/serial/serial_pc.h"
#include "sensorlog/port_device.h"

const char PORT_VALUES[] =
    "1 to 4 for COM1 to COM4, or the path of a serial device, which then stands in for COM1";

bool UseDeviceForCom1(const std::string& path) {
  UseCom1Device(path);
  return true;
}
