#pragma once
// Writes the zip archives the zip reader and zip folder tests read: entries ending in '/' are
// folders, an entry may be stored as a symbolic link or encrypted with AES-256. Also the password
// prompt those tests answer from a script.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "celltree/folders/zip_folder_node.h"

namespace celltree_test {

struct ZipEntry {
    std::string name;
    std::string data;
    bool symlink = false;
    const char* password = nullptr;  // AES-256
    bool stored = false;             // not compressed: thousands of entries are written at once
    time_t written = 0;              // the entry's time (0: when the archive is written)
};

inline void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const ZipEntry& entry : entries) {
        zip_int64_t index;
        if (!entry.name.empty() && entry.name.back() == '/') {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
        }
        ASSERT_GE(index, 0) << entry.name;
        if (entry.symlink)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        if (entry.written != 0) {
            ASSERT_EQ(zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), entry.written, 0), 0);
        }
        if (entry.stored) {
            ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
        }
        if (entry.password != nullptr) {
            ASSERT_EQ(
                zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, entry.password), 0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Answers each password question with the next scripted answer (none left: cancelled) and notes
// the thread that asked.
class ScriptedPasswords : public IUnzipPasswordPrompt {
public:
    bool AskPassword(std::string& password) override {
        ++asked;
        askedOn.push_back(std::this_thread::get_id());
        if (answers.empty())
            return false;
        password = answers.front();
        answers.pop_front();
        return true;
    }
    std::deque<std::string> answers;
    int asked = 0;
    std::vector<std::thread::id> askedOn;
};

}  // namespace celltree_test
