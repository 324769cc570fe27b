/*
 * Registers the dynamic, live and zip node classes by name; the live names are the strings their
 * GetArchiveClassName returns, so both must change together.
 */
#include "celltree/folders/folder_node_classes.h"

#include "celltree/folders/dynamic_folder_node.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_class_registry.h"

void RegisterFolderNodeClasses() {
    RegisterCellNodeClass<CDynamicFolderNode>("CDynamicFolderNode");
    RegisterCellNodeClass<CLiveFolderNode>("CLiveFolderNode");
    RegisterCellNodeClass<CLiveFileNode>("CLiveFileNode");
    RegisterCellNodeClass<CZipFolderNode>("CZipFolderNode");
    RegisterCellNodeClass<CZipFileNode>("CZipFileNode");
}
