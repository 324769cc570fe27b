#pragma once
// Node type codes of the cell tree, as GetNodeType answers them. The codes are stored nowhere,
// but the views, the request pipe and the text export all key on them.

enum CellNodeType : int {
    CELLNODE_ABSTRACT = 0,  // the base classes and the group node
    CELLNODE_ROOT = 1,
    CELLNODE_BUILDING = 2,
    CELLNODE_CELL = 3,
    CELLNODE_MACHINE = 4,
    CELLNODE_SCHEDULE = 5,
    CELLNODE_STATUS = 6,
    CELLNODE_COMMAND = 7,  // a protocol header
    CELLNODE_FOLDER = 8,   // dynamic folders answer 8 too
    CELLNODE_FILE = 9,
    CELLNODE_PROTOCOL = 10,
    CELLNODE_URL = 11,
    CELLNODE_SCHEDULE_FILE = 12,
    CELLNODE_LIVEFOLDER = 13,
    CELLNODE_LIVEFILE = 14,
    CELLNODE_ZIPFOLDER = 15,
    CELLNODE_ZIPFILE = 16,
};

// Display state a node takes while it works; the others belong to machines and commands.
inline constexpr int kCellNodeStateIdle = 0;
inline constexpr int kCellNodeStateBusy = 8;
