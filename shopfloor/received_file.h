#pragma once
// A file being received: the bytes go to a hidden temporary file beside the target, which takes
// the target's name only when the transfer is complete. An incomplete transfer leaves the old
// file untouched; what did arrive is kept as "<target>.partial" so nothing is lost.

#include <cstddef>
#include <string>

class CSerialReceivedFile {
public:
    CSerialReceivedFile() = default;
    ~CSerialReceivedFile();
    CSerialReceivedFile(const CSerialReceivedFile&) = delete;
    CSerialReceivedFile& operator=(const CSerialReceivedFile&) = delete;

    // Creates the temporary file; false (errno set) when the folder cannot take it.
    bool Create(const std::string& targetPath);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& TargetPath() const { return target_; }
    bool Write(const void* data, size_t count);
    size_t BytesWritten() const { return written_; }
    // Flushes and renames the temporary file over the target.
    bool Commit();
    // Ends an incomplete transfer: the data (if any) moves to "<target>.partial".
    void Abandon();

    static std::string PartialPath(const std::string& targetPath) { return targetPath + ".partial"; }

private:
    void CloseDescriptor();

    int fd_ = -1;
    std::string target_;
    std::string temp_;
    size_t written_ = 0;
};
