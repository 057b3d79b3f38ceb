// xvn-sim --seed FILE --state DIR [--listen 127.0.0.1:0] [--port-file F]
//         [--tls-cert F --tls-key F] [--ca-cert F]
#include "sim/common/simulator_main.h"
#include "sim/xvn/xvn_simulator.h"

int main(int argc, char** argv) {
  Xvn_Simulator simulator;
  return run_simulator(argc, argv, simulator);
}
