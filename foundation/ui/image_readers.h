#pragma once
// The image readers the program decodes its pictures with (node icons, machine picture strips,
// resource pictures), registered once at start, before any window draws.

// Registers the PNG reader unless it is there already.
void RegisterImageReaders();
