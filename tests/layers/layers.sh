# The kit's production folders and, for each, the folders below it that it may include from.
# Sourced by check_includes.sh and its test; a folder of sources missing here fails the check.
declare -A below=(
  [base]=""
  [pc_facts]=""
  [pc]="pc_facts base"
  [core]="pc_facts base"
  [record]="pc_facts base"
  [providers]="core pc pc_facts base"
  [console]="core pc_facts base"
  [terminal]="console providers core pc_facts base"
  [sensorreport]="record core pc_facts base"
  [sensorlog]="record providers core pc_facts base"
  [portcheck]="providers core pc_facts base"
  [station]="terminal console providers core pc_facts base"
  [thermo]="terminal console providers core pc_facts base"
  [fixture]="terminal console providers core pc_facts base"
  [calentry]="terminal console providers core pc_facts base"
)
# A provider's own folder (providers/sim/, providers/serial/) is included from providers/ alone;
# the folders above see providers/provider.h, and those named here also the one header given.
declare -A provider_face=(
  [portcheck]="providers/serial/port_check.h"
)
# Folders that may include from any: they are no layer.
not_layers="tests bench docs examples man packaging"
