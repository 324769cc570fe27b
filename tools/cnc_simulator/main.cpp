// cnc_simulator: a CNC at the other end of a pseudo-terminal. Prints the device path to give a
// port (map a COM port to it under HKCU "Software\Zorvanta\DNC\Ports"), then reads commands:
//   load NAME | save NAME FILE | send FILE | cancel | xon | xoff | stall | resume | noise N |
//   hangup | dump FILE | quit
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/cnc_simulator/cnc_simulator.h"
#include "tools/tool_arguments.h"

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: cnc_simulator\n"
        "Prints the path of its pseudo-terminal, then reads commands from standard input:\n"
        "  load NAME | save NAME FILE | send FILE | cancel | xon | xoff | stall | resume | noise N |\n"
        "  hangup | dump FILE | quit\n";
    int exitCode = 0;
    const auto operands = tool_arguments::Operands(argc, argv, kUsage, exitCode);
    if (!operands)
        return exitCode;
    if (!operands->empty()) {
        std::fputs(kUsage, stderr);
        return tool_arguments::kUsageError;
    }
    cnc::Simulator sim;
    std::cout << sim.SlavePath() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, a, b;
        in >> command >> a >> b;
        auto readFile = [](const std::string& path) {
            std::ifstream file(path, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        };
        if (command == "load")
            sim.RequestLoad(a);
        else if (command == "save") {
            sim.AnnounceSave(a);
            sim.Send(readFile(b));
        } else if (command == "send")
            sim.Send(readFile(a));
        else if (command == "cancel")
            sim.RequestCancel();
        else if (command == "xon")
            sim.SendXon();
        else if (command == "xoff")
            sim.SendXoff();
        else if (command == "stall")
            sim.Stall();
        else if (command == "resume")
            sim.Resume();
        else if (command == "noise")
            sim.SetNoise(static_cast<unsigned>(std::stoul(a.empty() ? "0" : a)));
        else if (command == "hangup")
            sim.HangUp();
        else if (command == "dump") {
            std::ofstream(a, std::ios::binary) << sim.Received();
            sim.ClearReceived();
        } else if (command == "quit")
            break;
        else
            std::cerr << "unknown command: " << command << std::endl;
    }
    return 0;
}
