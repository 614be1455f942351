// The controls of the serial build's hardware operations besides core/hw.h, for the provider's
// own providers/provider.h, the port check, the benchmarks and the tests; the programs reach
// them only through providers/provider.h.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "providers/serial/count_audit.h"
#include "providers/serial/modem_device.h"
#include "providers/serial/report_pace.h"

// The device of COM1 to COM4 (index 0 to 3): SENSORKIT_COM1 ... SENSORKIT_COM4 from the
// environment where set and not empty, otherwise the one the build configured.
std::string ComDevicePath(int index);

// COM1 is the device at path instead, or the given device (a stand-in). Before the first access
// to one of COM1's registers.
void UseCom1Device(std::string path);
void UseCom1Device(std::unique_ptr<ModemDevice> device);

// The last count of the sampling loop, as its check saw it.
const CountWindow& LastCountWindow();

// How often the driver of COM(index + 1) reports its lines, as measured when its device was
// opened; nothing before.
std::optional<ReportPace> PaceOfCom(int index);
