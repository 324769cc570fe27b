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
    bool IsOpen() const { return m_Fd >= 0; }
    const std::string& TargetPath() const { return m_Target; }
    bool Write(const void* data, size_t count);
    size_t BytesWritten() const { return m_Written; }
    // Flushes and renames the temporary file over the target.
    bool Commit();
    // Ends an incomplete transfer: the data (if any) moves to "<target>.partial".
    void Abandon();

    static std::string PartialPath(const std::string& targetPath) { return targetPath + ".partial"; }

private:
    void CloseDescriptor();

    int m_Fd = -1;
    std::string m_Target;
    std::string m_Temp;
    size_t m_Written = 0;
};
