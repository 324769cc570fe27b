#pragma once
// The one way a node leaves the tree for good when it is not the user's Delete command: a
// completed schedule file, the files a schedule refresh replaces, the source of a paste that
// moves a node. Inside a document the removal goes through the document's delete path (which
// purges what points into the subtree and is carried out on the document's thread); a node of
// no document is taken out of its parent and destroyed at once.

class CCellNodeBase;

// False when the node has no parent to leave. Off the document's thread the removal is queued:
// the node stays in the tree until the document's next drain.
bool RemoveNodeFromTree(CCellNodeBase* node);
