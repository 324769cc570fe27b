#pragma once
// Live folders and live files. A live folder (type 13) shows the current contents of a local
// directory, or of a remote folder listed through its private command (mode 2). A live file
// (type 14) is one file a live folder listed; the views make live file nodes from a listing with
// the folder as owner. Listings are sorted by name without regard to case; walks never follow
// linked folders; hidden entries are names that begin with '.'.

#include <memory>
#include <string>
#include <vector>

#include "celltree/folders/dynamic_folder_node.h"

// The listing of ListContents: flag 1 asks for folders, flag 2 for files.
inline constexpr unsigned kListFolders = 1;
inline constexpr unsigned kListFiles = 2;

// The start of every ListContents: a list the flags ask for must be given (else 87), and every
// list given is emptied. 0 when the listing may go on.
int BeginListContents(unsigned flags, std::vector<std::string>* folders, std::vector<std::string>* files,
                      std::vector<std::string>* dates, std::vector<std::string>* times,
                      std::vector<std::string>* sizes);

class CLiveFolderNode : public CDynamicFolderNode {
public:
    static constexpr uint32_t kLiveFolderRecordVersion = 2;
    // How long a remote listing asked for by the tree stays fresh.
    static constexpr uint32_t kRemoteListingIntervalMs = 10000;

    CLiveFolderNode() = default;
    CLiveFolderNode(const std::string& path, const std::string& include, const std::string& exclude)
        : CDynamicFolderNode(path, include, exclude) {}
    ~CLiveFolderNode() override;

    std::string_view GetArchiveClassName() const override { return "CLiveFolderNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_LIVEFOLDER; }

    // Every accepted file below the folder's path (full paths, depth first, sorted per folder).
    // Always a local walk, also for a remote folder.
    virtual void GetFileNames(std::vector<std::string>* names);
    void GetListedFileNames(CellFileList* names) override { GetFileNames(names); }
    // Lists the folder: sub-folders and zip files as folders (full paths, sorted), other
    // accepted files with date ("%x"), time ("%X") and size. 87 bad arguments, 3 not a
    // directory, 2 gone while listed, 5 not readable, 0 listed; a remote folder answers with
    // RefreshListing (the listing then lands in the published lists).
    virtual int ListContents(unsigned flags, std::vector<std::string>* folders, std::vector<std::string>* files,
                             std::vector<std::string>* dates, std::vector<std::string>* times,
                             std::vector<std::string>* sizes, int* count);

protected:
    // The folder's own identity ("DYN"...), not the base record's.
    void WriteXmlTypeLines(std::FILE* file, int depth) const override;
};

// What LoadToTempFile reads of a live file's owner: a copy a worker keeps, so a fetch can end
// after the node and its folder are gone.
class CLiveFileSource {
public:
    CLiveFileSource() = default;
    CLiveFileSource(std::shared_ptr<CDynamicFolderListing> listing, int mode)
        : m_Listing(std::move(listing)), m_Mode(mode) {}
    // See CLiveFileNode::LoadToTempFile.
    int LoadToTempFile(const char* name, std::string* localPath, const platform::Event* stop) const;

private:
    std::shared_ptr<CDynamicFolderListing> m_Listing;
    int m_Mode = 0;
};

class CLiveFileNode : public CFileNode {
public:
    CLiveFileNode() = default;
    explicit CLiveFileNode(CCellNodeBase* owner);

    std::string_view GetArchiveClassName() const override { return "CLiveFileNode"; }
    int GetNodeType() const override { return CELLNODE_LIVEFILE; }
    bool CanDelete() const override { return false; }
    bool IsDynamic() const override { return true; }

    CDynamicFolderNode* GetOwner() const { return m_Owner; }

    // Fetches a file of the owner's connected remote folder into a new numbered file of the copy
    // folder (emptied first) and names it in localPath: 0; 1223 when stop is set; 13 bad
    // arguments; 3 no copy folder; 2 a wildcard in a remote name; else the fetch's code. Without
    // a connected remote owner the name is copied as a local file (never moved). Runs on the
    // owner's task-queue worker.
    int LoadToTempFile(const char* name, std::string* localPath, const platform::Event* stop);
    CLiveFileSource GetSource() const { return CLiveFileSource(m_OwnerListing, m_OwnerMode); }
    // Moves a freshly extracted file into a new numbered file of the copy folder: 0, 13, 3, or
    // the system's code of the failing copy. A source outside the temporary unzip folders is
    // copied, never deleted.
    int MoveToTempFile(const char* path, std::string* newPath);

private:
    CDynamicFolderNode* m_Owner = nullptr;  // not owned
    // What LoadToTempFile reads of the owner, kept so a worker never needs the owner node.
    std::shared_ptr<CDynamicFolderListing> m_OwnerListing;
    int m_OwnerMode = 0;
};

// The extension (with its dot) a temporary copy of name gets: taken from the last path component,
// kept only when it is a short run of letters, digits, '_' and '-'; else empty.
std::string SafeCopyExtension(const std::string& name);
// A new numbered file name in the copy folder for name (the folder emptied first); empty when
// there is no copy folder.
std::string NextTemporaryCopyName(const std::string& name);
// Copies the file `from` names over `to` by the rules every replaced file follows: the source is
// opened without waiting (a FIFO fails at once), the copy takes `to`'s name only when complete,
// replaces a link there instead of writing through it, and is never set-ID nor wider than the
// source. A failed copy leaves `to` as it was. 0 or a result code.
int CopyLiveFileOver(const std::string& from, const std::string& to);
