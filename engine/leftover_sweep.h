// What a receive or backup killed midway left in the folders a document's commands write to: a
// hidden private copy of a program that would stay until that folder is written again, which may
// be never. Swept when the document is opened, by the writers' own rule (leftover_files.h): only
// this user's regular files named as our temporaries whose writer is gone.
#pragma once

class CCellNodeBase;

// Sweeps, for every command below root, the folders its receives write to (its folder, the folder
// of a full-path default file, the shared data folder) and its backup folder. How many went.
int SweepCommandLeftovers(CCellNodeBase& root);
