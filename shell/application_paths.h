#pragma once
// Where the start-up finds the programs and folders it needs beside the running program.

#include <string>

// The protocol host beside the program ("Kestrun" in the program folder); empty when the
// program folder is unknown.
std::string GetKestrunPath();
