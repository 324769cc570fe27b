#pragma once
// Lets cell-tree files and node clipboard blocks hold schedules and schedule files. Called once at
// start, before the first load (the engine's node-class registration calls it); calling it again
// does no harm.
void RegisterScheduleNodeClasses();
