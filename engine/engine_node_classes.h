#pragma once
// Registers the node kinds of the engine (machines, ...) and of the cell tree's schedule and
// folder libraries in the cell tree's class registry, so that a .zxp holding them loads, the
// maker of remote folders' private commands and the zip reader's factory. Call once at start-up,
// before the first document is read; calling it again changes nothing.

void RegisterEngineNodeClasses();
