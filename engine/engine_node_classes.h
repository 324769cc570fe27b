#pragma once
// Registers the node kinds of the engine (machines, ...) in the cell tree's class registry, so
// that a .zxp holding them loads. Call once at start-up, before the first document is read;
// calling it again changes nothing.

void RegisterEngineNodeClasses();
