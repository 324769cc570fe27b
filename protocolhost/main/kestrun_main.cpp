// Kestrun: hosts one protocol plug-in in a process of its own and serves its entry points over
// a local socket. See protocolhost/README.md for the wire format.
#include "protocolhost/kestrun_host.h"

int main(int argc, char** argv) { return KestrunMain(argc, argv); }
