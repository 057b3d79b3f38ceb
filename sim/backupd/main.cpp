// backupd-sim --access-key-file F --state DIR [--listen 127.0.0.1:0] [--port-file F]
//             [--tls-cert F --tls-key F]
#include "sim/backupd/backupd_simulator.h"
#include "sim/common/simulator_main.h"

int main(int argc, char** argv) {
  Backupd_Simulator simulator;
  return run_simulator(argc, argv, simulator);
}
