#pragma once
// Zip folders and zip files. A zip folder (type 15, mode 3) shows the entries of a zip archive; a
// zip file (type 16) is one entry of it, extracted into the settings object's unzip folder
// before it is sent or viewed. Every archive operation runs on the one zip reader of the settings
// object (Cduzactxctrl) between LockUnzipControl and UnlockUnzipControl. Passwords live in the
// nodes' memory only and are never stored.
//
// The password prompt and the error messages are shown with the reader's lock released (the
// reader's settings are put back afterwards), so a prompt shown on the window thread can never
// wait for a lock a worker holds.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "celltree/folders/live_folder_node.h"
#include "foundation/installed_service.h"

class Cduzactxctrl;

// The unzip password dialog: the window program implements it, tests fake it. With nothing
// installed nobody is asked (as if the user cancelled).
class IUnzipPasswordPrompt {
public:
    virtual ~IUnzipPasswordPrompt() = default;
    // True with the entered text when the user confirmed.
    virtual bool AskPassword(std::string& password) = 0;
};

class NullUnzipPasswordPrompt : public IUnzipPasswordPrompt {
public:
    bool AskPassword(std::string&) override { return false; }
};

template <>
IUnzipPasswordPrompt& NullServiceOf<IUnzipPasswordPrompt>();
using ScopedUnzipPasswordPrompt = InstalledService<IUnzipPasswordPrompt>::Scope;

// What reading a zip folder's archive on another thread needs: copies of the folder's settings,
// so the reading thread never touches the node.
struct ZipListingRequest {
    unsigned flags = 0;  // as ListContents
    std::string zipPath;
    std::string password;
    FolderExtensionFilter filter;
    // The reader's code that made the folder ask for a password (0 before the first one was
    // entered): a listing read again with an entered password.
    int firstCode = 0;
    // A folder inside the archive ('/' separated): only what lies beneath it is listed.
    std::string entryFolder;
};

// The result of a listing whose reader failed.
inline constexpr int kZipListingFailed = 110;

// What the reading found: the result as ListContents answers it (0, 2 no archive, 110 the reader
// failed) with the reader's code for 110 (0 when the reader itself broke down), and the lists for 0.
struct ZipListing {
    int result = 0;
    int readerCode = 0;
    DynamicFolderLists lists;
    int count = 0;
};

class CZipFolderNode : public CDynamicFolderNode {
public:
    static constexpr uint32_t kZipFolderRecordVersion = 1;

    CZipFolderNode() { SetMode(kDynamicFolderZip); }
    CZipFolderNode(const std::string& path, const std::string& include, const std::string& exclude)
        : CDynamicFolderNode(path, include, exclude) {
        SetMode(kDynamicFolderZip);
    }

    std::string_view GetArchiveClassName() const override { return "CZipFolderNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_ZIPFOLDER; }

    void SetZipPath(const std::string& path) { m_ZipPath = path; }
    std::string GetZipPath() const { return m_ZipPath; }
    const std::string& GetPassword() const { return m_Password; }
    void SetPassword(const std::string& password) { m_Password = password; }
    // A folder inside the archive ("mill/old"), empty for the archive itself: the folder lists the
    // entries beneath it, named in full. Listed sub-folders only; never stored.
    void SetEntryFolder(const std::string& folder) { m_EntryFolder = folder; }
    const std::string& GetEntryFolder() const { return m_EntryFolder; }
    // Copies of what listing the archive elsewhere needs.
    ZipListingRequest MakeListingRequest(unsigned flags) const;

    // The entry names of every accepted file (ListContents with flag 2); its result.
    virtual int GetFileNames(std::vector<std::string>* names);
    void GetListedFileNames(CellFileList* names) override { GetFileNames(names); }
    // Lists the archive: folders (flag 1) and accepted files with date, time and size (flag 2).
    // 87 bad arguments, 2 no archive, 110 the reader reported an error (after its message), 0.
    virtual int ListContents(unsigned flags, std::vector<std::string>* folders, std::vector<std::string>* files,
                             std::vector<std::string>* dates, std::vector<std::string>* times,
                             std::vector<std::string>* sizes, int* count);

private:
    std::string m_ZipPath;
    std::string m_Password;  // never stored
    std::string m_EntryFolder;
};

class CZipFileNode : public CFileNode {
public:
    static constexpr uint32_t kZipFileRecordVersion = 1;

    CZipFileNode() = default;
    // The zip path comes from the owner (a zip folder); its password does not.
    explicit CZipFileNode(CCellNodeBase* owner);

    std::string_view GetArchiveClassName() const override { return "CZipFileNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_ZIPFILE; }
    // An entry of an archive that is only ever read: it can be neither deleted nor renamed here.
    bool CanDelete() const override { return false; }
    bool CanRename() const override { return false; }
    bool IsDynamic() const override { return true; }
    // Empties the list, then the full paths of the extracted entry.
    void GetSendPaths(CellFileList* paths) override;

    // ExtractZipEntries with this file's archive and password.
    int Extract(unsigned flags, const char* entry, std::vector<std::string>* out);

    CCellNodeBase* GetOwner() const { return m_Owner; }
    void SetZipPath(const std::string& path) { m_ZipPath = path; }
    std::string GetZipPath() const { return m_ZipPath; }
    const std::string& GetPassword() const { return m_Password; }

private:
    CCellNodeBase* m_Owner = nullptr;  // not owned
    std::string m_ZipPath;
    std::string m_Password;  // never stored
};

// Lists the archive as ListContents does, on any thread; it shows nothing and asks nothing (the
// window thread takes a failure with TakeZipListingFailure).
ZipListing ReadZipListing(const ZipListingRequest& request);
// On the user-interface thread, for a listing read elsewhere: a failure is reported as
// ListContents reports it. A password code asks for a password ("Wrong password!" first when the
// listing had one entered) and answers the entered text: the listing is to be read again with it.
// Cancelled, the message of the code that started the asking shows. Nothing for a listing that
// needs no message.
std::optional<std::string> TakeZipListingFailure(const ZipListingRequest& request, const ZipListing& listing);

// Extracts the matching entries into the unzip folder and appends the full paths of the
// extracted folders (flag 1) and files (flag 2) to out; returns how many were appended. Entries
// refused as unsafe or too large are reported in a message and left out; the rest still come out.
int ExtractZipEntries(unsigned flags, const char* zipPath, const char* entry, std::string* password,
                      std::vector<std::string>* out);
// Reports an error code of the reader. Password codes (41, 44, 49) ask for a password and run
// retryAction again with it ("Wrong password!" after each wrong one) until it works (0) or the
// user cancels. Every other non-zero code shows its message. 0 resolved, 87 otherwise. Call with
// the reader's lock held once (it is let go while the user is asked).
int HandleUnzipError(Cduzactxctrl* control, int code, std::string* password, short retryAction = 8);
// The message text of a reader's error code.
std::string UnzipErrorText(int code);

// Makes the settings object create its zip reader as a Cduzactxctrl.
void InstallZipReaderFactory();
